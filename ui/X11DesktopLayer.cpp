// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/X11DesktopLayer.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace corkwren {

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

bool requestX11BelowState(QWindow *window)
{
    // The offscreen platform answers to the X11 interface too, without a connection of its own.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || !window)
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;

    // One connection for the application's life, so the atoms are looked up once.
    static const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    static const xcb_atom_t below = internAtom(connection, "_NET_WM_STATE_BELOW");
    if (state == XCB_ATOM_NONE || below == XCB_ATOM_NONE)
        return false;

    // The window manager owns _NET_WM_STATE of a mapped window: ask it by a client message to the root.
    // Qt sends the window's map request before this on the same connection, so the manager has taken
    // the window on by the time it reads the message.
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = state;
    event.data.data32[0] = 1; // _NET_WM_STATE_ADD
    event.data.data32[1] = below;
    event.data.data32[2] = 0;
    event.data.data32[3] = 1; // the request comes from an ordinary application
    // The message goes to the root window of the window's screen. Asking the server which one that is
    // would cost a round trip per window; a window manager ignores messages about windows it does not
    // manage, so every screen's root gets it (nearly always there is one).
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem; xcb_screen_next(&roots)) {
        xcb_send_event(connection, 0, roots.data->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
    return true;
}

} // namespace corkwren
