// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

namespace corkwren {

// What decides the platform choice, as the environment has it.
struct PlatformEnvironment
{
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM: the user's own choice
    QByteArray sessionType;    // XDG_SESSION_TYPE
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray x11Display;     // DISPLAY
};

PlatformEnvironment currentPlatformEnvironment();

// The Qt platform to start on, or an empty array to leave the choice to Qt. On a Wayland desktop Qt can
// neither place a window nor read its position, and there is no "below" layer: where an X server is
// reachable too (XWayland) and the user has not chosen, the program runs on it.
QByteArray preferredPlatform(const PlatformEnvironment &environment);

// Applies preferredPlatform to this process before the application object exists; returns true when it
// set QT_QPA_PLATFORM, which the caller takes back once the application object has read it, so that
// programs started from here make their own choice.
bool choosePlatform();

} // namespace corkwren
