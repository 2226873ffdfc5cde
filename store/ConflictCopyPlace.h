// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QRect>
#include <QSize>

namespace corkwren {

// Where a conflict copy's window goes on this device: near the note it copies, so that the user sees the
// two versions together, and never exactly over it. Two moments place a copy, and both rules are here:
//
// - When the copy is made, in the store's transaction and most often on the sync thread, no screen is
//   known: it gets the original's rectangle moved by conflictCopyOffset down and to the right, a place
//   from which it opens even when the original's window is not shown.
// - When its window opens while the original's window is on a screen, it goes beside that window instead
//   (conflictCopyBeside), and that place is stored.
inline constexpr int conflictCopyOffset = 28;

// A window of the given size next to original on the same work area without covering it: to the right,
// else to the left, below or above; where none of these fits, as far right as the area allows. With no
// work area known, simply to the right of it.
QRect conflictCopyBeside(const QRect &original, const QSize &size, const QRect &workArea);

} // namespace corkwren
