// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"
#include "sync/NoteVersion.h"
#include "sync/SyncItem.h"
#include "sync/backends/SyncBackend.h"

#include <QString>

#include <optional>

namespace corkwren {

// What a push does with a note that may hold something its file on the target does not.
enum class PushAction : int
{
    Skip = 0,      // nothing to write: never on the target and deleted or still empty, or its file is unreadable
    InSync = 1,    // it holds what the target holds; its item is recorded at the note's revision if that moved
    Write = 2,     // its file is written with the condition and carries the version
    Unsendable = 3 // no file can carry it: the note stays here, counted as unreadable
};

// Why no file can carry a note.
enum class Unsendable : int
{
    None = 0,
    DamagedId = 1,  // its id is no note id, so no file name can carry it (a damaged database)
    FullHistory = 2 // a peer's history left no room for a version of this device's own
};

// Everything the decision looks at, for one note.
struct PushFacts
{
    Note note;
    // The note's sync item, when it has one.
    std::optional<SyncItem> item;
    // The target holds a version of the note that this device cannot read: writing over it would
    // destroy that version.
    bool unreadable = false;
    // The version the note's content builds on, when this device knows one. Only asked for where the
    // note is written (needsVersion).
    std::optional<NoteVersion> base;
    // The device id this pass writes under.
    QString writer;
};

struct PushDecision
{
    PushAction action = PushAction::Skip;
    QString hash; // the note's content hash
    // For Write: the condition of the write, and the version the file carries.
    WriteCondition condition;
    NoteVersion version;
    // For Write: the version is new (recorded before the write), rather than the one the note has.
    bool newContent = false;
    Unsendable reason = Unsendable::None;
};

// The whole rule of a push, in one place. A note that never reached the target is created, unless it
// is deleted or still empty; one whose content is what was last agreed is in sync; any other
// overwrites the version last agreed (or creates the file again where it went missing). A new content
// is a new version, raised above everything the note has seen; the content the note already builds
// on, written again, is that same version.
PushDecision decidePush(const PushFacts &facts);

// Whether decidePush needs base for these facts, so that the versions are read only for notes that
// are written.
bool needsVersion(const PushFacts &facts);

} // namespace corkwren
