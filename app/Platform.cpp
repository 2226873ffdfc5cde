// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Platform.h"

#include <QtGlobal>

namespace corkwren {

// Takes a snapshot of the environment, decides from that snapshot alone, and writes the decision
// back to the environment on Unix systems other than macOS.
PlatformEnvironment currentPlatformEnvironment()
{
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY")};
}

QByteArray preferredPlatform(const PlatformEnvironment &environment)
{
    if (!environment.qpaPlatform.isEmpty() || environment.x11Display.isEmpty())
        return {};
    // Either sign is enough: an unset session type with WAYLAND_DISPLAY at "wayland-0" counts as
    // Wayland and gives "xcb".
    const bool wayland = environment.sessionType == "wayland" || !environment.waylandDisplay.isEmpty();
    return wayland ? QByteArray("xcb") : QByteArray();
}

bool choosePlatform()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QByteArray platform = preferredPlatform(currentPlatformEnvironment());
    if (!platform.isEmpty())
        return qputenv("QT_QPA_PLATFORM", platform);
#endif
    return false;
}

} // namespace corkwren
