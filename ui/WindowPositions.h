// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace corkwren {

// Whether the window system tells the program where its windows are. Wayland does not: Qt reports every
// window at (0, 0) there.
bool windowPositionsKnown();

} // namespace corkwren
