// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/PullPhase.h"

#include "store/NoteStore.h"
#include "store/WriteTransaction.h"
#include "sync/PullDecision.h"
#include "sync/SyncLedger.h"
#include "sync/TargetLocks.h"
#include "sync/TargetPaths.h"

#include <QRegularExpression>
#include <QStringList>

namespace corkwren {

namespace {

// Reads are asked for a batch at a time, so that a backend can have several under way.
constexpr qsizetype pullBatchSize = 100;

} // namespace

PullPhase::PullPhase(PassContext &pass, TargetLocks &locks)
    : m_pass(pass)
    , m_locks(locks)
    , m_copies(pass, locks)
{}

PhaseResult PullPhase::run()
{
    // The items are read while the server lists the notes: at 10,000 notes reading them takes a fifth
    // as long as the listing.
    bool ok = false;
    const BackendResult listing = m_pass.backend.listWhile(targetNotesPath, noteFileNamePattern(), noteFileSizeCap,
                                                           [&] { m_items = m_pass.ledger.syncItems(&ok); });
    if (listing.status != BackendStatus::Ok) {
        m_pass.backendFailure(listing.status, listing.message);
        return PhaseResult::Stopped;
    }
    // An empty answer to a failed read would make every note look changed here, or never synced.
    if (!ok)
        return m_pass.storeFailure();
    Listing sorted = sortListing(listing.entries);

    const PhaseResult result = readChanged(sorted.changed, sorted.seen);
    if (result == PhaseResult::Stopped)
        return PhaseResult::Stopped;
    if (!m_pass.ledger.saveSyncItems(sorted.retagged))
        return m_pass.storeFailure();
    if (m_copies.foldArtefacts(sorted.artefacts) == PhaseResult::Stopped)
        return PhaseResult::Stopped;
    if (forgetGone(sorted.seen, sorted.changed.isEmpty() && sorted.artefacts.isEmpty()) == PhaseResult::Stopped)
        return PhaseResult::Stopped;
    return result;
}

PullPhase::Listing PullPhase::sortListing(const QList<RemoteEntry> &entries)
{
    Listing sorted;
    sorted.seen.reserve(entries.size());
    for (const RemoteEntry &entry : entries) {
        const QString id = noteIdOfFileName(entry.name);
        if (id.isEmpty()) {
            if (!conflictArtefactNoteId(entry.name).isEmpty())
                sorted.artefacts.append(entry);
            continue;
        }
        sorted.seen.insert(id);
        if (entry.unreadable) {
            m_pass.unreadable.insert(id);
            continue;
        }
        const auto known = m_items.constFind(id);
        if (known != m_items.constEnd() && m_pass.backend.isSameVersion(known->remoteEtag, entry.etag)) {
            // The file is as it was, under another form of its tag: keep the listed form, the one the
            // server will compare a conditional write with.
            if (known->remoteEtag != entry.etag)
                sorted.retagged.insert(id, SyncItem{known->syncedHash, entry.etag, known->syncedRev});
            continue;
        }
        sorted.changed.append(std::pair{id, entry.etag});
    }
    return sorted;
}

PhaseResult PullPhase::readChanged(const QList<std::pair<QString, QString>> &changed, QSet<QString> &seen)
{
    PhaseResult result = PhaseResult::Settled;
    bool ok = false;
    // A batch at a time, so that a backend can have several reads under way; what was read is taken in
    // in the listing's order, as if it had been read file by file.
    for (qsizetype first = 0; first < changed.size(); first += pullBatchSize) {
        QStringList paths;
        for (qsizetype i = first; i < qMin(first + pullBatchSize, changed.size()); ++i)
            paths.append(notePath(changed[i].first));
        bool refused = false;
        const QList<BackendResult> files = m_pass.backend.readFiles(paths, noteFileSizeCap, [&] {
            if (m_pass.mustStop()) {
                refused = true;
                return false;
            }
            m_locks.refresh();
            return true;
        });
        if (!m_locals) {
            const QList<Note> notes = m_pass.store.allNotes(&ok);
            if (!ok)
                return m_pass.storeFailure();
            m_locals.emplace();
            for (const Note &note : notes)
                m_locals->insert(note.id, note);
        }
        if (m_pass.beforeApply) {
            for (qsizetype i = 0; i < files.size(); ++i)
                m_pass.beforeApply(changed[first + i].first);
        }
        // The notes of a batch are written in one transaction, each still against the revision it had
        // when it was read: an edit made since leaves that note alone, as before.
        WriteTransaction batch(m_pass.store.database());
        if (!batch)
            return m_pass.storeFailure();
        for (qsizetype i = 0; i < files.size(); ++i) {
            const auto &[id, listedEtag] = changed[first + i];
            const PhaseResult taken = takeIn(id, listedEtag, files[i]);
            if (taken == PhaseResult::Stopped) {
                // A batch that cannot be committed takes back what came before the failure too: that
                // is what the user must hear of.
                if (!batch.commit())
                    m_pass.storeFailure();
                return PhaseResult::Stopped;
            }
            if (files[i].status == BackendStatus::NotFound)
                seen.remove(id);
            if (taken == PhaseResult::Unsettled)
                result = PhaseResult::Unsettled;
        }
        if (!batch.commit())
            return m_pass.storeFailure();
        if (refused)
            return PhaseResult::Stopped;
    }
    return result;
}

PhaseResult PullPhase::forgetGone(const QSet<QString> &seen, bool untouched)
{
    // A file that is gone from the target is written again by the next push, tombstones included.
    // A cycle that read and folded nothing left the items as they were loaded, but for the retagged
    // ones, which were all seen and are passed over below: a pass with nothing to do need not read
    // every item twice.
    bool ok = false;
    QHash<QString, SyncItem> reloaded;
    if (!untouched) {
        reloaded = m_pass.ledger.syncItems(&ok);
        if (!ok)
            return m_pass.storeFailure();
    }
    const QHash<QString, SyncItem> &after = untouched ? m_items : reloaded;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (seen.contains(it.key()))
            continue;
        if (it->syncedHash.isEmpty() && it->remoteEtag.isEmpty())
            continue;
        if (!m_pass.ledger.saveSyncItem(it.key(), SyncItem{}))
            return m_pass.storeFailure();
    }
    return PhaseResult::Settled;
}

// One changed file as it was read: merged into the store, or left for another look. A file that
// vanished after the listing (NotFound) is Settled here; the caller forgets that it saw it.
PhaseResult PullPhase::takeIn(const QString &id, const QString &listedEtag, const BackendResult &file)
{
    if (file.status == BackendStatus::NotFound)
        return PhaseResult::Settled;
    if (file.status == BackendStatus::TooLarge) {
        m_pass.unreadable.insert(id);
        return PhaseResult::Settled;
    }
    if (file.status != BackendStatus::Ok) {
        m_pass.backendFailure(file.status, file.message);
        return PhaseResult::Stopped;
    }
    const DecodedNoteFile decoded = decodeNoteFile(file.data, id, m_pass.keys);
    if (!decoded.note) {
        m_pass.unreadable.insert(id);
        return PhaseResult::Settled;
    }
    m_pass.unreadable.remove(id);
    return merge(decoded, file.etag.isEmpty() ? listedEtag : file.etag);
}

PhaseResult PullPhase::merge(const DecodedNoteFile &file, const QString &etag)
{
    const Note &remote = *file.note;
    const QString &id = remote.id;
    bool ok = false;
    PullFacts facts;
    // A note this pass has written already is read again: it may be a conflict copy made a moment ago.
    if (m_locals && !m_pass.report.changedNotes.contains(id)) {
        const auto local = m_locals->constFind(id);
        if (local != m_locals->constEnd())
            facts.local = *local;
    } else {
        facts.local = m_pass.store.note(id, &ok);
        if (!ok)
            return m_pass.storeFailure();
    }
    facts.remote = remote;
    facts.remoteVector = file.vector;
    const auto item = m_items.constFind(id);
    // An item without a hash names no version: it only says that the file went missing.
    if (item != m_items.constEnd() && !item->syncedHash.isEmpty())
        facts.agreed = *item;
    if (!m_versions) {
        m_versions = m_pass.ledger.noteVersions(&ok);
        if (!ok)
            return m_pass.storeFailure();
    }
    const auto base = m_versions->constFind(id);
    if (base != m_versions->constEnd())
        facts.base = *base;
    if (needsChangeLog(facts)) {
        if (!m_unsynced) {
            m_unsynced = m_pass.ledger.notesWithUnsyncedChanges(&ok);
            if (!ok)
                return m_pass.storeFailure();
        }
        facts.unsyncedEdits = m_unsynced->contains(id);
    }

    const PullDecision decision = decidePull(facts);
    SyncItem newItem{contentHash(remote), etag};
    // A note that keeps what the target holds is in sync at the revision that was read; one that keeps
    // other content still has something to send.
    if (decision.action == PullAction::Keep && decision.localOnTarget)
        newItem.syncedRev = facts.local->rev;
    ApplyResult applied = ApplyResult::Applied;
    QString copyId;
    switch (decision.action) {
    case PullAction::Insert:
        applied = m_pass.ledger.applyRemoteVersion(remote, -1, newItem, decision.version);
        ++m_pass.report.pulled;
        break;
    case PullAction::Keep: {
        // A version the note already had need not be written again.
        const std::optional<NoteVersion> version = decision.version && facts.base &&
                                                           decision.version->vector == facts.base->vector &&
                                                           decision.version->contentHash == facts.base->contentHash
                                                       ? std::nullopt
                                                       : decision.version;
        if (!m_pass.ledger.recordAgreement(id, newItem, version,
                                           decision.localOnTarget ? facts.local->updatedAt : QDateTime()))
            applied = ApplyResult::ApplyFailed;
        break;
    }
    case PullAction::Apply:
        applied = m_pass.ledger.applyRemoteVersion(remote, facts.local->rev, newItem, decision.version);
        ++m_pass.report.pulled;
        break;
    case PullAction::ApplyKeepingCopy: {
        const ConflictCopies::Plan plan = m_copies.planFor(*facts.local, &ok);
        if (!ok)
            return m_pass.storeFailure();
        if (!plan.needed) {
            applied = m_pass.ledger.applyRemoteVersion(remote, facts.local->rev, newItem, decision.version);
            ++m_pass.report.pulled;
            break;
        }
        applied = m_pass.ledger.applyRemoteWithConflictCopy(remote, *facts.local, newItem, decision.version,
                                                            plan.copyId, &copyId);
        ++m_pass.report.pulled;
        if (applied == ApplyResult::Applied)
            ++m_pass.report.conflicts;
        break;
    }
    }

    if (applied == ApplyResult::ApplyFailed)
        return m_pass.storeFailure();
    if (applied == ApplyResult::Stale)
        return PhaseResult::Unsettled;
    // Only the apply operations change the note's row.
    if (decision.action != PullAction::Keep) {
        m_pass.report.changedNotes.insert(id);
        if (!copyId.isEmpty())
            m_pass.report.changedNotes.insert(copyId);
    }
    if (decision.version)
        m_versions->insert(id, *decision.version);
    return PhaseResult::Settled;
}

} // namespace corkwren
