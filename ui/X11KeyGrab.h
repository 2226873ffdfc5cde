// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/GlobalShortcut.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace corkwren {

// The global shortcut on X11: a passive grab of the key on the root window, so the X server hands the key
// to this program whichever window has the keyboard. A grab that another client holds already is refused
// by the server (BadAccess): that is how the user learns that another program has the key.
class X11KeyGrab : public GlobalShortcut::Backend, public QAbstractNativeEventFilter
{
public:
    explicit X11KeyGrab(GlobalShortcut *owner);
    ~X11KeyGrab() override;

    bool isAvailable() const override { return connection != nullptr; }
    void grab(const QKeySequence &key) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The X keysym of a Qt key, where there is one this program knows; the letters as lower case.
    static std::optional<std::uint32_t> keysymFor(Qt::Key key);

private:
    void release();
    std::uint8_t keycodeFor(std::uint32_t keysym) const;

    GlobalShortcut *owner;
    xcb_connection_t *connection = nullptr;
    std::uint32_t root = 0;
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;
    bool grabbed = false;
};

} // namespace corkwren
