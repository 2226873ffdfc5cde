// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace corkwren {

// Outcome of writing a remote version into the store.
enum class ApplyResult : int
{
    Applied = 0,    // the remote version and its sync item were written
    Stale = 1,      // the note moved on locally (or vanished) since it was read; nothing was written
    ApplyFailed = 2 // a database error; nothing was written
};

} // namespace corkwren
