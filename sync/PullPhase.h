// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"
#include "sync/ConflictCopies.h"
#include "sync/NoteFile.h"
#include "sync/NoteVersion.h"
#include "sync/PassContext.h"
#include "sync/SyncItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace corkwren {

class TargetLocks;

// One pull: lists the notes folder, reads the note files whose tags moved since this device last saw
// them, and merges each into the store by decidePull; then folds the conflict artefacts of file-sync
// tools, and forgets the tags of files that are gone (the next push writes those notes again). A remote
// version reaches a note only if the note's revision has not moved since it was read; one that has is
// left for the next cycle.
class PullPhase
{
public:
    PullPhase(PassContext &pass, TargetLocks &locks);

    PhaseResult run();

private:
    // The listing, sorted: the files that changed since this device last saw them (id, listed tag), the
    // ones that are as they were under another form of their tag, the ids of every note file listed,
    // and the conflict files of other tools.
    struct Listing
    {
        QList<std::pair<QString, QString>> changed;
        QHash<QString, SyncItem> retagged;
        QSet<QString> seen;
        QList<RemoteEntry> artefacts;
    };
    Listing sortListing(const QList<RemoteEntry> &entries);
    // Reads the changed files a batch at a time and takes each in; a file found gone meanwhile leaves seen.
    PhaseResult readChanged(const QList<std::pair<QString, QString>> &changed, QSet<QString> &seen);
    // Forgets the tags of the files that are gone from the target. untouched: nothing was read or folded,
    // so the items are as they were loaded.
    PhaseResult forgetGone(const QSet<QString> &seen, bool untouched);
    // One changed file as it was read: merged into the store, or left for another look.
    PhaseResult takeIn(const QString &id, const QString &listedEtag, const BackendResult &file);
    // Merges one decoded note file into the store.
    PhaseResult merge(const DecodedNoteFile &file, const QString &etag);

    PassContext &m_pass;
    TargetLocks &m_locks;
    ConflictCopies m_copies;
    // What the pull knows of the store before it reads any file.
    QHash<QString, SyncItem> m_items;
    // Read when a file first needs them: a pass that finds nothing changed parses none.
    std::optional<QHash<QString, NoteVersion>> m_versions;
    std::optional<QSet<QString>> m_unsynced; // read from the change log when first needed
    // The local notes, read once when the first changed file is in.
    std::optional<QHash<QString, Note>> m_locals;
};

} // namespace corkwren
