// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"
#include "sync/NoteVersion.h"
#include "sync/PassContext.h"
#include "sync/PushedNote.h"
#include "sync/backends/SyncBackend.h"

#include <QList>
#include <QString>

namespace corkwren {

class TargetLocks;

// One push: every note that may hold something its file on the target does not is judged by decidePush,
// and what is due is written in batches, each write conditional on the tag this device last agreed on
// (or under the target's write lock, where the target takes conditions for decoration). A write that
// another device's write beat is not retried here: the next cycle's pull reads that version and merges it.
class PushPhase
{
public:
    PushPhase(PassContext &pass, TargetLocks &locks);

    PhaseResult run();

    // Why the last run left local edits off the target, for the pass's last word.
    // A write was refused: the file changed on the target under it.
    bool writesRefused() const { return m_writesRefused; }
    // Nothing was written: another device held the write lock for longer than this one waits.
    bool writesBlocked() const { return m_writesBlocked; }
    // A write was answered with success, but the server stored nothing.
    bool writesLost() const { return m_writesLost; }

private:
    // A note push is about to write, and the version its file will carry.
    struct Outgoing
    {
        Note note;
        QString hash;
        WriteCondition condition;
        NoteVersion version;
        bool newContent; // a version of its own, recorded before the write; else the one the note has
    };

    // What decidePush says of every candidate: the writes that are due, in order.
    PhaseResult plan(QList<Outgoing> &due);
    PhaseResult writeBatch(const QList<Outgoing> &batch, QList<PushedNote> &written);
    PhaseResult keepUnchangedUnderLock(QList<Outgoing> &due);
    // What note's file takes against noteContentLimit: its size without the version vector, for which
    // the limit keeps room. 0 for a note that is far from the limit.
    qint64 noteFileWeight(const Note &note) const;

    PassContext &m_pass;
    TargetLocks &m_locks;
    bool m_writesRefused = false;
    bool m_writesBlocked = false;
    bool m_writesLost = false;
};

} // namespace corkwren
