// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace corkwren {

// Outcome of a write that holds only if the note is still the version the caller read: a remote version
// from a pass, or a deletion from a note's window.
enum class ApplyResult : int
{
    Applied = 0,    // written (for a remote version, together with its sync item)
    Stale = 1,      // the note moved on (or vanished) since it was read; nothing was written
    ApplyFailed = 2 // a database error; nothing was written
};

} // namespace corkwren
