// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/PushPhase.h"

#include "store/NoteStore.h"
#include "sync/NoteFile.h"
#include "sync/PushDecision.h"
#include "sync/SyncLedger.h"
#include "sync/TargetLocks.h"
#include "sync/TargetPaths.h"

#include <QCoreApplication>
#include <QHash>
#include <QScopeGuard>

#include <optional>

namespace corkwren {

namespace {

// What was written is recorded this many notes at a time.
constexpr qsizetype pushBatchSize = 100;

} // namespace

PushPhase::PushPhase(PassContext &pass, TargetLocks &locks)
    : m_pass(pass)
    , m_locks(locks)
{}

PhaseResult PushPhase::run()
{
    // What was written is recorded in batches: one transaction for many notes instead of two for each.
    // Before a batch is sent, one more transaction records the new content it is about to write, so that
    // a pass that dies before the batch is recorded, or a write whose answer is lost, leaves a file that
    // this device later recognises as the version its note builds on, not as another device's edit. A note
    // written again as it was needs no such record: its file holds what the note holds.
    SyncReport &report = m_pass.report;
    QList<PushedNote> written;
    const auto record = [&]() {
        if (m_pass.ledger.recordPushed(written)) {
            written.clear();
            return true;
        }
        report.message = m_pass.ledger.lastError();
        return false;
    };
    const auto stop = [&]() {
        const QString reason = report.message;
        if (!record() && !reason.isEmpty())
            report.message = reason;
        return PhaseResult::Stopped;
    };
    // The lock is held for this push's writes only: pulls, and other devices' reads, never wait for it.
    const auto release = qScopeGuard([this] { m_locks.endWrites(); });

    m_writesRefused = false;
    m_writesBlocked = false;
    m_writesLost = false;
    QList<Outgoing> due;
    if (plan(due) == PhaseResult::Stopped)
        return PhaseResult::Stopped;

    PhaseResult result = PhaseResult::Settled;
    if (!due.isEmpty()) {
        if (m_pass.mustStop())
            return stop();
        const TargetLocks::WriteAccess access = m_locks.beginWrites();
        if (access == TargetLocks::WriteAccess::Stopped)
            return stop();
        // Every write would be refused like a failed condition; a later cycle or pass writes them.
        if (access == TargetLocks::WriteAccess::HeldElsewhere) {
            m_writesBlocked = true;
            return PhaseResult::Unsettled;
        }
        if (m_pass.checks.writesOnlyUnderLock()) {
            const PhaseResult compared = keepUnchangedUnderLock(due);
            if (compared == PhaseResult::Stopped)
                return stop();
            if (compared == PhaseResult::Unsettled)
                result = PhaseResult::Unsettled;
        }
    }
    for (qsizetype first = 0; first < due.size(); first += pushBatchSize) {
        const qsizetype end = qMin(first + pushBatchSize, due.size());
        QHash<QString, NoteVersion> intended;
        for (qsizetype i = first; i < end; ++i) {
            if (due[i].newContent)
                intended.insert(due[i].note.id, due[i].version);
        }
        if (!m_pass.ledger.saveNoteVersions(intended))
            return m_pass.storeFailure();

        const PhaseResult batch = writeBatch(due.mid(first, end - first), written);
        if (batch == PhaseResult::Stopped)
            return stop();
        if (batch == PhaseResult::Unsettled)
            result = PhaseResult::Unsettled;
        if (!record())
            return PhaseResult::Stopped;
    }
    return result;
}

// The push's plan: decidePush for every note that may hold something its file does not. What is to be
// written goes into due, in the order of the candidates; notes that turn out to hold what the target
// holds are recorded as in sync, and notes too long for a file are reported.
PhaseResult PushPhase::plan(QList<Outgoing> &due)
{
    SyncReport &report = m_pass.report;
    // A pass pushes up to three times; the last push says which notes are too long now (one the user
    // shortened meanwhile is not).
    report.tooLong.clear();
    bool ok = false;
    // Only the notes that moved since their items were recorded: a pass with nothing to write reads and
    // hashes none of the others.
    const QList<PushCandidate> candidates = m_pass.ledger.pushCandidates(&ok);
    if (!ok)
        return m_pass.storeFailure();
    // Read at the first note to write: a pass with nothing to write parses none.
    std::optional<QHash<QString, NoteVersion>> versions;
    // Candidates that turn out to hold what the target holds (a revision raised without a change of
    // content, or an item that names no revision): recorded, so that the next pass skips them.
    QList<std::pair<QString, SyncItem>> inSync;

    for (const PushCandidate &candidate : candidates) {
        const Note &note = candidate.note;
        PushFacts facts{note, candidate.item, m_pass.unreadable.contains(note.id), std::nullopt, m_pass.deviceId};
        if (needsVersion(facts)) {
            if (!versions) {
                versions = m_pass.ledger.noteVersions(&ok);
                if (!ok)
                    return m_pass.storeFailure();
            }
            const auto base = versions->constFind(note.id);
            if (base != versions->constEnd())
                facts.base = *base;
        }
        const PushDecision decision = decidePush(facts);
        switch (decision.action) {
        case PushAction::Skip:
            continue;
        case PushAction::InSync:
            if (candidate.item->syncedRev != note.rev)
                inSync.append({note.id, SyncItem{candidate.item->syncedHash, candidate.item->remoteEtag, note.rev}});
            continue;
        case PushAction::Unsendable:
            // Said once per pass: the note stays here, counted as unreadable, until it can be carried.
            if (!m_pass.unsendable.contains(note.id)) {
                if (decision.reason == Unsendable::DamagedId)
                    qWarning("CorkWren: a note with a damaged id is not synced");
                else
                    qWarning("CorkWren: a note whose history is full is not synced");
                m_pass.unsendable.insert(note.id);
            }
            continue;
        case PushAction::Write:
            break;
        }
        // Checked before the write: a file beyond the cap would be unreadable for every device, and no
        // later write of the note could ever replace it. The note stays here, and says why.
        if (const qint64 weight = noteFileWeight(note); weight > noteContentLimit) {
            report.tooLong.insert(note.id, weight);
            continue;
        }
        due.append(Outgoing{note, decision.hash, decision.condition, decision.version, decision.newContent});
    }
    if (!m_pass.ledger.recordInSync(inSync))
        return m_pass.storeFailure();
    return PhaseResult::Settled;
}

// Writes the notes of one batch and notes in written what reached the target as this device's version.
// Writes may be under way together, so one that fails need not be the last one made: every other write
// that is known to have landed is still noted, so that no later pass takes this device's own file for
// another device's edit of the note.
PhaseResult PushPhase::writeBatch(const QList<Outgoing> &batch, QList<PushedNote> &written)
{
    QList<FileWrite> writes;
    bool sealed = true;
    for (const Outgoing &out : batch) {
        const QByteArray data = encodeNoteFile(out.note, m_pass.deviceId, m_pass.keys, out.version.vector);
        if (data.isEmpty()) {
            sealed = false;
            break;
        }
        writes.append(FileWrite{notePath(out.note.id), data, out.condition});
    }
    bool refused = false;
    const QList<BackendResult> answers = m_pass.backend.writeFiles(writes, [&] {
        if (m_pass.mustStop()) {
            refused = true;
            return false;
        }
        m_locks.refresh();
        return true;
    });

    // What each overwrite left on the target, read back (below). A failed read-back stops no other: each
    // overwrite that is confirmed is recorded.
    QStringList overwritten;
    QList<qsizetype> overwrites;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (answers[i].status == BackendStatus::Ok && batch[i].condition.mode == WriteMode::IfMatch &&
            !answers[i].underWriteLock) {
            overwritten.append(writes[i].path);
            overwrites.append(i);
        }
    }
    QList<BackendResult> readBack;
    while (readBack.size() < overwritten.size())
        readBack += m_pass.backend.readFiles(overwritten.mid(readBack.size()), noteFileSizeCap, [] { return true; });
    QHash<qsizetype, BackendResult> readBacks;
    for (qsizetype k = 0; k < overwrites.size(); ++k)
        readBacks.insert(overwrites[k], readBack[k]);

    PhaseResult result = PhaseResult::Settled;
    std::optional<BackendResult> failed;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const Outgoing &out = batch[i];
        const BackendResult &write = answers[i];
        if (write.status == BackendStatus::Changed) {
            result = PhaseResult::Unsettled;
            m_writesRefused = true;
            m_writesLost = m_writesLost || write.storedNothing;
            continue;
        }
        if (write.status != BackendStatus::Ok) {
            if (!failed)
                failed = write;
            continue;
        }
        QString etag = write.etag;
        if (out.condition.mode == WriteMode::IfMatch && !write.underWriteLock) {
            // Some servers test If-Match and store the body as two steps, so two devices overwriting the
            // same version can both hear success. Only what is now on the target counts: if it is not
            // what this device wrote, the other device's version is read and merged in the next cycle,
            // as if the write had been refused. This narrows the gap without closing it; a write made
            // under the write lock has no gap to narrow.
            const BackendResult &stored = readBacks.value(i);
            if (stored.status == BackendStatus::NotFound || stored.status == BackendStatus::TooLarge ||
                (stored.status == BackendStatus::Ok && stored.data != writes[i].data)) {
                result = PhaseResult::Unsettled;
                m_writesRefused = true;
                continue;
            }
            if (stored.status != BackendStatus::Ok) {
                if (!failed)
                    failed = stored;
                continue;
            }
            if (!stored.etag.isEmpty())
                etag = stored.etag;
        }
        ++m_pass.report.pushed;
        // A new content's version was recorded before it was sent, and a rewrite's is the one the note
        // had. The item names the revision that was read and written: an edit made since has raised it,
        // and the next pass finds the note again.
        written.append(PushedNote{out.note.id, SyncItem{out.hash, etag, out.note.rev}, out.note.updatedAt});
    }
    if (failed) {
        m_pass.backendFailure(failed->status, failed->message);
        return PhaseResult::Stopped;
    }
    if (refused)
        return PhaseResult::Stopped;
    if (!sealed) {
        m_pass.report.message = QCoreApplication::translate("SyncEngine", "Could not encrypt a note.");
        return PhaseResult::Stopped;
    }
    return result;
}

// The server will not compare the tags, so this side does, while the lock keeps every other device's
// writes out: a note whose file is no longer the version this device last agreed on is not written,
// as if the server had refused it, and the next cycle reads that file and merges it.
PhaseResult PushPhase::keepUnchangedUnderLock(QList<Outgoing> &due)
{
    const BackendResult listing = m_pass.backend.list(targetNotesPath, noteFileNamePattern(), noteFileSizeCap);
    if (listing.status != BackendStatus::Ok) {
        m_pass.backendFailure(listing.status, listing.message);
        return PhaseResult::Stopped;
    }
    QHash<QString, QString> listed;
    for (const RemoteEntry &entry : listing.entries)
        listed.insert(entry.name, entry.etag);
    const qsizetype before = due.size();
    due.removeIf([&](const Outgoing &out) {
        const auto found = listed.constFind(out.note.id + QStringLiteral(".json"));
        if (out.condition.mode == WriteMode::CreateOnly)
            return found != listed.constEnd();
        return found == listed.constEnd() || !m_pass.backend.isSameVersion(out.condition.etag, *found);
    });
    if (due.size() == before)
        return PhaseResult::Settled;
    m_writesRefused = true;
    return PhaseResult::Unsettled;
}

qint64 PushPhase::noteFileWeight(const Note &note) const
{
    // No character takes more than 8 bytes of a file: 6 as a JSON escape, and a third more in Base64. A
    // note that is short by that measure is not encoded twice.
    const qint64 most = 8 * qint64(note.body.size() + note.color.size() + note.conflictOf.size()) + 1024;
    if (most <= noteContentLimit)
        return 0;
    return encodeNoteFile(note, m_pass.deviceId, m_pass.keys).size();
}

} // namespace corkwren
