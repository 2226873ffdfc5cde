// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QWindow;

namespace corkwren {

// On X11 the window manager keeps the stacking: asks it to keep the window below ordinary windows
// (the EWMH "below" state), or with below false, to let it go. Returns false, doing nothing, when the
// application does not run on X11.
bool requestX11BelowState(QWindow *window, bool below = true);

// Marks a window that is about to be mapped as one that task bars and pagers leave out. Every map needs
// it again: the window manager drops the states of a window that is unmapped.
bool setX11SkipTaskbarStates(QWindow *window);

} // namespace corkwren
