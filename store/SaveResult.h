// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace corkwren {

// Outcome of saving text that the user typed into a note.
enum class SaveResult : int
{
    Saved = 0,      // the note holds the text
    KeptAsCopy = 1, // the note had moved on or was deleted meanwhile: the text is a new conflict copy
    Failed = 2      // a database error; nothing was written, the text exists only where it was typed
};

} // namespace corkwren
