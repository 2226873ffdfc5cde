// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"
#include "sync/PassContext.h"
#include "sync/backends/SyncBackend.h"

#include <QList>
#include <QString>

namespace corkwren {

class TargetLocks;

// Where a version that lost is kept: as a conflict copy, a new note marked as a copy of the note. Every
// device that keeps the same lost version keeps it under the same id (conflictCopyId), so that it
// exists once, not once per device. Versions lost elsewhere arrive the same way: as the conflict files
// that file-sync tools leave beside a note file when two machines changed it at once, folded here into
// conflict copies under that same id.

// The note whose file a file-sync tool kept under another name, when two machines changed it at once:
// "<id> (conflicted copy 2026-12-21 101500).json", "<id> (Computer's conflicted copy 2026-12-21).json",
// "<id>.sync-conflict-20261221-101500-ABCDEFG.json", "<id>-HOSTNAME.json". Empty for every other name,
// the tools' temporary files and this program's own lock and temporary files among them.
QString conflictArtefactNoteId(const QString &fileName);

// The id that a conflict copy of local gets: the same on every device that keeps the same content.
QString conflictCopyId(const Note &local);

class ConflictCopies
{
public:
    ConflictCopies(PassContext &pass, TargetLocks &locks);

    // Where a pull keeps local when a remote version replaces it: the id for a new copy, or nothing when
    // no copy is needed because a live note of its own holds that text already (another device's copy
    // of the same version arrived first, or, for a deleted row, the copy an edit made when it met the
    // deletion). Where the shared id is taken by a copy that was edited or deleted since, the copy goes
    // under the id of that copy's own copy, and so on down a short chain. *ok is false when the store
    // failed.
    struct Plan
    {
        bool needed = true;
        QString copyId; // empty: a copy under an id of its own (every shared one is taken)
    };
    Plan planFor(const Note &local, bool *ok);

    // Folds the conflict artefacts of file-sync tools into conflict copies of their notes, and removes
    // the artefacts from the target.
    PhaseResult foldArtefacts(const QList<RemoteEntry> &artefacts);

private:
    PassContext &m_pass;
    TargetLocks &m_locks;
};

} // namespace corkwren
