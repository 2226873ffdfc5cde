// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/X11KeyGrab.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace corkwren {

namespace {

// Caps Lock and Num Lock change the state the server compares with the grab: the key is grabbed with
// each of them on and off, and they are left out when a press is matched.
constexpr std::uint16_t lockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t comparedMasks = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr std::uint8_t badAccess = 10;

std::uint16_t maskFor(Qt::KeyboardModifiers modifiers)
{
    std::uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

X11KeyGrab::X11KeyGrab(GlobalShortcut *owner)
    : owner(owner)
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // The first screen's root: the one every program's windows share on an ordinary desktop.
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11KeyGrab::~X11KeyGrab()
{
    if (!connection)
        return;
    release();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

std::optional<std::uint32_t> X11KeyGrab::keysymFor(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return std::uint32_t('a' + (key - Qt::Key_A));
    // The printable ASCII keys are their own keysyms.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return std::uint32_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return std::uint32_t(0xffbe + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Delete:
        return 0xffff;
    case Qt::Key_Pause:
        return 0xff13;
    case Qt::Key_Print:
        return 0xff61;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    case Qt::Key_End:
        return 0xff57;
    default:
        return std::nullopt;
    }
}

std::uint8_t X11KeyGrab::keycodeFor(std::uint32_t keysym) const
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, xcb_keycode_t(first), std::uint8_t(count)), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    std::uint8_t found = 0;
    // The key that gives the keysym unshifted first; one that gives it in another column only otherwise.
    for (int column = 0; column < perCode && !found; ++column) {
        for (int i = 0; i < count; ++i) {
            if (syms[i * perCode + column] == keysym) {
                found = std::uint8_t(first + i);
                break;
            }
        }
    }
    std::free(reply);
    return found;
}

void X11KeyGrab::release()
{
    if (!grabbed)
        return;
    for (const std::uint16_t lock : lockMasks)
        xcb_ungrab_key(connection, keycode, root, modifiers | lock);
    xcb_flush(connection);
    grabbed = false;
}

void X11KeyGrab::grab(const QKeySequence &key)
{
    release();
    if (key.isEmpty()) {
        owner->reportStatus(GlobalShortcut::Status::Off);
        return;
    }
    const QKeyCombination combination = key[0];
    const std::optional<std::uint32_t> keysym = keysymFor(combination.key());
    modifiers = maskFor(combination.keyboardModifiers());
    // A key without Ctrl, Alt or the logo key would be taken from every program's typing.
    const bool function = combination.key() >= Qt::Key_F1 && combination.key() <= Qt::Key_F35;
    const bool withModifier = modifiers & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    keycode = keysym ? keycodeFor(*keysym) : 0;
    if (!keycode || (!withModifier && !function)) {
        owner->reportStatus(GlobalShortcut::Status::Refused);
        return;
    }

    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint16_t lock : lockMasks) {
        cookies.push_back(xcb_grab_key_checked(connection, 1, root, modifiers | lock, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    bool failed = false;
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            failed = true;
            taken = taken || error->error_code == badAccess;
            std::free(error);
        }
    }
    grabbed = true;
    if (failed) {
        // Whatever part of it was had goes back: half a grab would take the key only with Caps Lock on.
        release();
        owner->reportStatus(taken ? GlobalShortcut::Status::Taken : GlobalShortcut::Status::Refused);
        return;
    }
    owner->reportStatus(GlobalShortcut::Status::Active);
}

bool X11KeyGrab::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!grabbed || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (press->event != root || press->detail != keycode || (press->state & comparedMasks) != modifiers)
        return false;
    // Later, once Qt has taken the press's time as the user's last action: the window the press makes
    // may take the keyboard only with a time that recent.
    QTimer::singleShot(0, owner, &GlobalShortcut::reportActivation);
    return false;
}

} // namespace corkwren
