// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QWindow;

namespace corkwren {

// On X11 the window manager keeps the stacking: asks it to keep the window below ordinary windows
// (the EWMH "below" state). Returns false, doing nothing, when the application does not run on X11.
bool requestX11BelowState(QWindow *window);

} // namespace corkwren
