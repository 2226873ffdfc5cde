// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"
#include "sync/NoteVersion.h"
#include "sync/SyncItem.h"
#include "sync/VersionVector.h"

#include <QString>

#include <optional>

namespace corkwren {

// What a pull does with a note file that changed since this device last saw it.
enum class PullAction : int
{
    Insert = 0,          // there is no local note: the remote version becomes it
    Keep = 1,            // the local note stays as it is; what the file holds and its tag are remembered
    Apply = 2,           // the remote version replaces the local one
    ApplyKeepingCopy = 3 // the remote version replaces the local one, which lives on as a conflict copy
};

// Everything the decision looks at, for one note file that was read and decoded.
struct PullFacts
{
    std::optional<Note> local;
    Note remote;
    std::optional<VersionVector> remoteVector;
    // The note's sync item, when it names a version this device and the target agreed on.
    std::optional<SyncItem> agreed;
    // The version the local content builds on, when this device knows one.
    std::optional<NoteVersion> base;
    // Whether the change log holds an edit of the note that no target has been sent. Only asked for
    // where neither an agreed version nor the vectors can tell (needsChangeLog).
    bool unsyncedEdits = false;
};

struct PullDecision
{
    PullAction action = PullAction::Keep;
    // The note's version to record with the action; nothing when it stays as it is.
    std::optional<NoteVersion> version;
    // The local note holds what the file holds: its edits so far count as synced.
    bool localOnTarget = false;
};

// The whole rule of a pull, in one place. A version that builds on what the local note builds on
// replaces it, unless the note was changed here too; one that is older than that is not taken (the push
// writes the local version again, on top of both); one that neither builds on the local version nor is
// older takes the note, and the local version becomes a conflict copy. Files and notes without a
// history fall back to the sync item, or, where there is none (after a reconnect), to the change log.
PullDecision decidePull(const PullFacts &facts);

// Whether decidePull needs unsyncedEdits for these facts, so that the change log is read only then.
bool needsChangeLog(const PullFacts &facts);

} // namespace corkwren
