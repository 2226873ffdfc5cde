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

xcb_connection_t *x11Connection(QWindow *window)
{
    // The offscreen platform answers to the X11 interface too, without a connection of its own.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || !window)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

bool requestX11BelowState(QWindow *window, bool below)
{
    xcb_connection_t *connection = x11Connection(window);
    if (!connection)
        return false;

    // One connection for the application's life, so the atoms are looked up once.
    static const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    static const xcb_atom_t belowState = internAtom(connection, "_NET_WM_STATE_BELOW");
    if (state == XCB_ATOM_NONE || belowState == XCB_ATOM_NONE)
        return false;

    // The window manager owns _NET_WM_STATE of a mapped window: ask it by a client message to the root.
    // Qt sends the window's map request before this on the same connection, so the manager has taken
    // the window on by the time it reads the message.
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = state;
    event.data.data32[0] = below ? 1 : 0; // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    event.data.data32[1] = belowState;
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

bool setX11SkipTaskbarStates(QWindow *window)
{
    xcb_connection_t *connection = x11Connection(window);
    if (!connection)
        return false;
    static const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    static const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    static const xcb_atom_t skipPager = internAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE || skipPager == XCB_ATOM_NONE)
        return false;
    // Before the map the property is the client's to write. Appended, so that nothing is read back from
    // the server; Qt merges its own states (such as "below") into what it finds there as it maps.
    const xcb_atom_t states[] = {skipTaskbar, skipPager};
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()), state,
                        XCB_ATOM_ATOM, 32, 2, states);
    return true;
}

} // namespace corkwren
