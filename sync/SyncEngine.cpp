// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncEngine.h"

#include "store/Identifiers.h"
#include "store/NoteStore.h"
#include "sync/Crypto.h"
#include "sync/JsonNumbers.h"
#include "sync/NoteFile.h"
#include "sync/PullDecision.h"
#include "sync/Target.h"
#include "sync/backends/SyncBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

namespace corkwren {

namespace {

constexpr int maxCycles = 3;
constexpr qsizetype pushBatchSize = 100;
constexpr qsizetype pullBatchSize = 100;
// How many copies of copies of one text a pull follows before it gives up on a shared id for its copy.
constexpr int maxDerivedCopySteps = 8;

QString timeLimitText()
{
    return QCoreApplication::translate("SyncEngine",
                                       "The sync took too long and was stopped; the server may be answering very "
                                       "slowly. What it finished is kept, and the next sync goes on from there.");
}

// What a sealed host name is bound to: the record of this one device.
QByteArray deviceNameAad(const QString &deviceId)
{
    return QByteArrayLiteral("device-name|") + deviceId.toUtf8();
}

} // namespace

SyncEngine::SyncEngine(NoteStore &store, SyncBackend &backend, const SyncKeys &keys)
    : m_store(store)
    , m_backend(backend)
    , m_keys(keys)
    , m_clock(systemClock())
{}

QString SyncEngine::writerId() const
{
    return m_deviceId.isEmpty() ? m_store.deviceId() : m_deviceId;
}

void SyncEngine::cancel()
{
    m_cancelled.exchange(true);
    m_backend.cancel();
}

void SyncEngine::stopWithBackendFailure(SyncReport &report, BackendStatus status, const QString &message) const
{
    report.status = status == BackendStatus::Cancelled ? SyncStatus::SyncCancelled : SyncStatus::SyncFailed;
    report.message = message;
}

// Before each read and write: a cancel, or the end of the pass's time.
bool SyncEngine::mustStop(SyncReport &report) const
{
    if (m_cancelled.load()) {
        report.status = SyncStatus::SyncCancelled;
        return true;
    }
    if (m_deadline.hasExpired()) {
        report.status = SyncStatus::SyncFailed;
        report.message = timeLimitText();
        return true;
    }
    return false;
}

SyncReport SyncEngine::run()
{
    SyncReport report;
    if (m_cancelled.load()) {
        report.status = SyncStatus::SyncCancelled;
        return report;
    }
    m_deadline = QDeadlineTimer(m_timeLimit);
    m_backend.setDeadline(m_deadline);
    // Once the time is up the backend refuses every request, so whatever step failed after that failed
    // for want of time, and that is what the user should hear.
    const auto explain = [this](SyncReport &outcome) {
        if (outcome.status == SyncStatus::SyncFailed && m_deadline.hasExpired())
            outcome.message = timeLimitText();
    };
    bool ok = false;
    m_deviceId = m_store.deviceId(&ok);
    if (!ok) {
        storeFailure(report);
        return report;
    }
    if (!openTarget(report) || !checkIdentity(report)) {
        explain(report);
        return report;
    }
    // A write lock names the id this pass writes under, which the identity check may just have renewed:
    // under the old one, a copy of the database would take the original's lock for its own.
    m_backend.setLockOwner(m_deviceId);
    if (!checkLocks(report)) {
        explain(report);
        return report;
    }

    bool stopped = false;
    bool settled = false;
    bool unwritten = false;
    for (int cycle = 0; cycle < maxCycles && !stopped && !settled; ++cycle) {
        const PhaseResult pulled = pull(report);
        if (pulled == PhaseResult::Stopped) {
            stopped = true;
            break;
        }
        const PhaseResult pushed = push(report);
        if (pushed == PhaseResult::Stopped) {
            stopped = true;
            break;
        }
        settled = pulled == PhaseResult::Settled && pushed == PhaseResult::Settled;
        // A write refused while the pull had settled: the target moved under it; or no write at all,
        // because another device held the write lock longer than this one waited. When the pull could
        // not settle (the note kept changing here while the pass applied a remote version), the refusal
        // follows from that, and the typing goes out with the next pass.
        unwritten = (m_writesRefused || m_writesBlocked) && pulled == PhaseResult::Settled;
    }
    if (!stopped && unwritten) {
        // The local edit is still not on the target, and "Synced" would say it is. The next pass tries
        // again.
        report.status = SyncStatus::SyncFailed;
        if (m_writesBlocked)
            report.message = QCoreApplication::translate(
                "SyncEngine", "Some notes could not be saved to the sync target yet, because another "
                              "device kept it locked while saving its own. Sync tries again shortly.");
        else if (m_writesLost)
            report.message = QCoreApplication::translate(
                "SyncEngine", "The server said it saved some notes but kept their old files, again and "
                              "again. Sync tries again shortly.");
        else
            report.message =
                QCoreApplication::translate("SyncEngine", "Some notes could not be saved to the sync target, because "
                                                          "their files kept changing there. Sync tries again shortly.");
    } else if (!stopped) {
        // Whatever else is still unsettled (a note that kept changing here while the pass read it) waits
        // for the next pass; this one still counts as complete.
        if (learnDeviceNames(report) && writeDeviceRecord()) {
            report.status = SyncStatus::Synced;
            report.message.clear();
        } else {
            storeFailure(report);
        }
    }
    removeSyncLock();
    report.unreadable = int(m_unreadable.size() + m_unreadableArtefacts.size() + m_unsendable.size());
    explain(report);
    return report;
}

bool SyncEngine::openTarget(SyncReport &report)
{
    return corkwren::openTarget(m_backend, m_keys, report);
}

PhaseResult SyncEngine::storeFailure(SyncReport &report) const
{
    report.status = SyncStatus::SyncFailed;
    report.message = m_store.lastError();
    return PhaseResult::Stopped;
}

QString SyncEngine::conflictCopyId(const Note &local)
{
    // What makes the kept version the same on two devices is what it holds: the note and its content.
    // Neither the moment of the local change nor the version it builds on goes into the id. Two devices
    // that made the same change (the same colour, the same dismissed mark), each at its own moment, keep
    // the same text; so do two whose writes of it were both refused, although each raised its own counter
    // for it. Under ids of their own they would keep it twice, and every device would get both copies.
    // With one id, the second device meets the first one's copy as its own content. The time part is
    // the note's creation, which every device that has the note agrees on.
    // A deleted note keeps the text its row still holds, which a restore elsewhere would replace.
    Note kept = local;
    kept.deleted = false;
    const QByteArray seed = QByteArrayLiteral("conflict-copy|") + local.id.toUtf8() + '|' + contentHash(kept).toUtf8();
    return derivedId(local.createdAt.toMSecsSinceEpoch(), seed);
}

PhaseResult SyncEngine::pull(SyncReport &report)
{
    PhaseResult result = PhaseResult::Settled;
    // The items are read while the server lists the notes: at 10,000 notes reading them takes a fifth
    // as long as the listing.
    PullContext context;
    bool ok = false;
    const BackendResult listing = m_backend.listWhile(targetNotesPath, noteFileNamePattern(), noteFileSizeCap,
                                                      [&] { context.items = m_store.syncItems(&ok); });
    if (listing.status != BackendStatus::Ok) {
        stopWithBackendFailure(report, listing.status, listing.message);
        return PhaseResult::Stopped;
    }
    // An empty answer to a failed read would make every note look changed here, or never synced.
    if (!ok)
        return storeFailure(report);
    QHash<QString, SyncItem> retagged;
    QList<std::pair<QString, QString>> changed; // id, listed tag
    QSet<QString> seen;
    seen.reserve(listing.entries.size());
    QList<RemoteEntry> artefacts;
    for (const RemoteEntry &entry : listing.entries) {
        const QString id = noteIdOfFileName(entry.name);
        if (id.isEmpty()) {
            if (!conflictArtefactNoteId(entry.name).isEmpty())
                artefacts.append(entry);
            continue;
        }
        seen.insert(id);
        if (entry.unreadable) {
            m_unreadable.insert(id);
            continue;
        }
        const auto known = context.items.constFind(id);
        if (known != context.items.constEnd() && m_backend.isSameVersion(known->remoteEtag, entry.etag)) {
            // The file is as it was, under another form of its tag: keep the listed form, the one the
            // server will compare a conditional write with.
            if (known->remoteEtag != entry.etag)
                retagged.insert(id, SyncItem{known->syncedHash, entry.etag, known->syncedRev});
            continue;
        }
        changed.append(std::pair{id, entry.etag});
    }

    // A batch at a time, so that a backend can have several reads under way; what was read is taken in
    // in the listing's order, as if it had been read file by file.
    for (qsizetype first = 0; first < changed.size(); first += pullBatchSize) {
        QStringList paths;
        for (qsizetype i = first; i < qMin(first + pullBatchSize, changed.size()); ++i)
            paths.append(notePath(changed[i].first));
        bool refused = false;
        const QList<BackendResult> files = m_backend.readFiles(paths, noteFileSizeCap, [&] {
            if (mustStop(report)) {
                refused = true;
                return false;
            }
            writeSyncLock();
            return true;
        });
        if (!context.locals) {
            const QList<Note> notes = m_store.allNotes(&ok);
            if (!ok)
                return storeFailure(report);
            context.locals.emplace();
            for (const Note &note : notes)
                context.locals->insert(note.id, note);
        }
        if (m_beforeApply) {
            for (qsizetype i = 0; i < files.size(); ++i)
                m_beforeApply(changed[first + i].first);
        }
        // The notes of a batch are written in one transaction, each still against the revision it had
        // when it was read: an edit made since leaves that note alone, as before.
        if (!m_store.beginBatch())
            return storeFailure(report);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const auto &[id, listedEtag] = changed[first + i];
            const PhaseResult taken = takeIn(report, context, id, listedEtag, files[i]);
            if (taken == PhaseResult::Stopped) {
                // A batch that cannot be committed takes back what came before the failure too: that
                // is what the user must hear of.
                if (!m_store.endBatch())
                    storeFailure(report);
                return PhaseResult::Stopped;
            }
            if (files[i].status == BackendStatus::NotFound)
                seen.remove(id);
            if (taken == PhaseResult::Unsettled)
                result = PhaseResult::Unsettled;
        }
        if (!m_store.endBatch())
            return storeFailure(report);
        if (refused)
            return PhaseResult::Stopped;
    }

    if (!m_store.saveSyncItems(retagged))
        return storeFailure(report);
    if (foldArtefacts(report, artefacts) == PhaseResult::Stopped)
        return PhaseResult::Stopped;

    // A file that is gone from the target is written again by the next push, tombstones included.
    // A cycle that read and folded nothing left the items as they were loaded, but for the retagged
    // ones, which were all seen and are passed over below: a pass with nothing to do need not read
    // every item twice.
    const bool untouched = changed.isEmpty() && artefacts.isEmpty();
    QHash<QString, SyncItem> reloaded;
    if (!untouched) {
        reloaded = m_store.syncItems(&ok);
        if (!ok)
            return storeFailure(report);
    }
    const QHash<QString, SyncItem> &after = untouched ? context.items : reloaded;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (seen.contains(it.key()))
            continue;
        if (it->syncedHash.isEmpty() && it->remoteEtag.isEmpty())
            continue;
        if (!m_store.saveSyncItem(it.key(), SyncItem{}))
            return storeFailure(report);
    }
    return result;
}

// One changed file as it was read: merged into the store, or left for another look. A file that
// vanished after the listing (NotFound) is Settled here; the caller forgets that it saw it.
PhaseResult SyncEngine::takeIn(SyncReport &report, PullContext &context, const QString &id, const QString &listedEtag,
                               const BackendResult &file)
{
    if (file.status == BackendStatus::NotFound)
        return PhaseResult::Settled;
    if (file.status == BackendStatus::TooLarge) {
        m_unreadable.insert(id);
        return PhaseResult::Settled;
    }
    if (file.status != BackendStatus::Ok) {
        stopWithBackendFailure(report, file.status, file.message);
        return PhaseResult::Stopped;
    }
    const DecodedNoteFile decoded = decodeNoteFile(file.data, id, m_keys);
    if (!decoded.note) {
        m_unreadable.insert(id);
        return PhaseResult::Settled;
    }
    m_unreadable.remove(id);
    return merge(report, context, decoded, file.etag.isEmpty() ? listedEtag : file.etag);
}

PhaseResult SyncEngine::merge(SyncReport &report, PullContext &context, const DecodedNoteFile &file,
                              const QString &etag)
{
    const Note &remote = *file.note;
    const QString &id = remote.id;
    bool ok = false;
    PullFacts facts;
    // A note this pass has written already is read again: it may be a conflict copy made a moment ago.
    if (context.locals && !report.changedNotes.contains(id)) {
        const auto local = context.locals->constFind(id);
        if (local != context.locals->constEnd())
            facts.local = *local;
    } else {
        facts.local = m_store.note(id, &ok);
        if (!ok)
            return storeFailure(report);
    }
    facts.remote = remote;
    facts.remoteVector = file.vector;
    const auto item = context.items.constFind(id);
    // An item without a hash names no version: it only says that the file went missing.
    if (item != context.items.constEnd() && !item->syncedHash.isEmpty())
        facts.agreed = *item;
    if (!context.versions) {
        context.versions = m_store.noteVersions(&ok);
        if (!ok)
            return storeFailure(report);
    }
    const auto base = context.versions->constFind(id);
    if (base != context.versions->constEnd())
        facts.base = *base;
    if (needsChangeLog(facts)) {
        if (!context.unsynced) {
            context.unsynced = m_store.notesWithUnsyncedChanges(&ok);
            if (!ok)
                return storeFailure(report);
        }
        facts.unsyncedEdits = context.unsynced->contains(id);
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
        applied = m_store.applyRemoteVersion(remote, -1, newItem, decision.version);
        ++report.pulled;
        break;
    case PullAction::Keep: {
        // A version the note already had need not be written again.
        const std::optional<NoteVersion> version = decision.version && facts.base &&
                                                           decision.version->vector == facts.base->vector &&
                                                           decision.version->contentHash == facts.base->contentHash
                                                       ? std::nullopt
                                                       : decision.version;
        if (!m_store.recordAgreement(id, newItem, version,
                                     decision.localOnTarget ? facts.local->updatedAt : QDateTime()))
            applied = ApplyResult::ApplyFailed;
        break;
    }
    case PullAction::Apply:
        applied = m_store.applyRemoteVersion(remote, facts.local->rev, newItem, decision.version);
        ++report.pulled;
        break;
    case PullAction::ApplyKeepingCopy: {
        const Note &local = *facts.local;
        QString wanted = conflictCopyId(local);
        std::optional<Note> kept = m_store.note(wanted, &ok);
        // The id is taken by something else: the copy was edited or deleted since. The text then goes into
        // the copy that a device makes of that copy as it was, when it meets the change: the id every device
        // derives that keeps this text again, whichever way it learnt of the change, so that it is kept once.
        for (int step = 0; ok && kept && (kept->deleted || kept->body != local.body); ++step) {
            if (step == maxDerivedCopySteps) {
                wanted.clear();
                break;
            }
            Note copy = local;
            copy.id = wanted;
            copy.deleted = false;
            copy.conflictOf = local.conflictOf.isEmpty() ? local.id : local.conflictOf;
            wanted = conflictCopyId(copy);
            kept = m_store.note(wanted, &ok);
        }
        if (!ok)
            return storeFailure(report);
        // A deleted row's text that a note of its own holds already (the copy an edit made when it met the
        // deletion) needs no second copy.
        const bool heldNearby =
            facts.local->deleted && !m_store.nearbyNoteHolding(id, facts.local->body, &ok).isEmpty();
        if (!ok)
            return storeFailure(report);
        if (heldNearby || (kept && !kept->deleted && kept->body == facts.local->body)) {
            // Another device kept this very version already, and its copy arrived first.
            applied = m_store.applyRemoteVersion(remote, facts.local->rev, newItem, decision.version);
            ++report.pulled;
            break;
        }
        applied = m_store.applyRemoteWithConflictCopy(remote, *facts.local, newItem, decision.version, wanted, &copyId);
        ++report.pulled;
        if (applied == ApplyResult::Applied)
            ++report.conflicts;
        break;
    }
    }

    if (applied == ApplyResult::ApplyFailed)
        return storeFailure(report);
    if (applied == ApplyResult::Stale)
        return PhaseResult::Unsettled;
    // Only the apply operations change the note's row.
    if (decision.action != PullAction::Keep) {
        report.changedNotes.insert(id);
        if (!copyId.isEmpty())
            report.changedNotes.insert(copyId);
    }
    if (decision.version)
        context.versions->insert(id, *decision.version);
    return PhaseResult::Settled;
}

PhaseResult SyncEngine::foldArtefacts(SyncReport &report, const QList<RemoteEntry> &artefacts)
{
    if (artefacts.isEmpty())
        return PhaseResult::Settled;
    bool ok = false;
    const QList<Note> notes = m_store.allNotes(&ok);
    if (!ok)
        return storeFailure(report);
    QHash<QString, Note> byId;
    for (const Note &note : notes)
        byId.insert(note.id, note);

    for (const RemoteEntry &entry : artefacts) {
        const QString id = conflictArtefactNoteId(entry.name);
        const auto local = byId.constFind(id);
        // A version of a note this device does not have yet waits for the note's own file.
        if (local == byId.constEnd())
            continue;
        if (entry.unreadable) {
            m_unreadableArtefacts.insert(entry.name);
            continue;
        }
        if (mustStop(report))
            return PhaseResult::Stopped;
        writeSyncLock();
        const QString path = targetNotesPath + QLatin1Char('/') + entry.name;
        const BackendResult file = m_backend.read(path, noteFileSizeCap);
        if (file.status == BackendStatus::NotFound)
            continue;
        if (file.status != BackendStatus::Ok && file.status != BackendStatus::TooLarge) {
            stopWithBackendFailure(report, file.status, file.message);
            return PhaseResult::Stopped;
        }
        const DecodedNoteFile decoded =
            file.status == BackendStatus::Ok ? decodeNoteFile(file.data, id, m_keys) : DecodedNoteFile{};
        if (!decoded.note) {
            m_unreadableArtefacts.insert(entry.name);
            continue;
        }
        m_unreadableArtefacts.remove(entry.name);

        // The version the other machine lost, unless this device holds its text already: in the note or
        // in a live conflict copy of it. A deletion holds no text to keep.
        const Note &version = *decoded.note;
        const QString root = local->conflictOf.isEmpty() ? id : local->conflictOf;
        const bool held = version.deleted || std::any_of(notes.begin(), notes.end(), [&](const Note &note) {
                              return !note.deleted && (note.id == id || note.conflictOf == root) &&
                                     note.body == version.body && note.color == version.color;
                          });
        if (!held) {
            // The id a pull gives a copy of the same version: a machine that finds this version as its own
            // note, and the artefact's text in the note file, keeps it under this id too.
            Note kept = version;
            kept.createdAt = local->createdAt;
            const QString copyId = conflictCopyId(kept);
            // Already folded once (by this device, or by another whose copy arrived): not again.
            const std::optional<Note> folded = m_store.note(copyId, &ok);
            if (!ok)
                return storeFailure(report);
            if (!folded) {
                Note source = *local;
                source.color = version.color;
                if (!m_store.createConflictCopy(source, version.body, copyId))
                    return storeFailure(report);
                ++report.conflicts;
                report.changedNotes.insert(copyId);
            }
        }
        // Folded now or before: the artefact has nothing more to give. Should it stay (a target that
        // refuses), the next pass finds its text held and tries again.
        const BackendResult removed = m_backend.remove(path);
        if (removed.status == BackendStatus::Cancelled) {
            stopWithBackendFailure(report, removed.status, removed.message);
            return PhaseResult::Stopped;
        }
    }
    return PhaseResult::Settled;
}

PhaseResult SyncEngine::push(SyncReport &report)
{
    // What was written is recorded in batches: one transaction for many notes instead of two for each.
    // Before a batch is sent, one more transaction records the new content it is about to write, so that
    // a pass that dies before the batch is recorded, or a write whose answer is lost, leaves a file that
    // this device later recognises as the version its note builds on, not as another device's edit. A note
    // written again as it was needs no such record: its file holds what the note holds.
    QList<PushedNote> written;
    const auto record = [&]() {
        if (m_store.recordPushed(written)) {
            written.clear();
            return true;
        }
        report.message = m_store.lastError();
        return false;
    };
    const auto stop = [&]() {
        const QString reason = report.message;
        if (!record() && !reason.isEmpty())
            report.message = reason;
        return PhaseResult::Stopped;
    };

    // The lock is held for this push's writes only: pulls, and other devices' reads, never wait for it.
    const auto release = qScopeGuard([this] {
        if (m_holdingWriteLock)
            m_backend.endWrites();
        m_holdingWriteLock = false;
    });

    m_writesRefused = false;
    m_writesBlocked = false;
    m_writesLost = false;
    // A pass pushes up to three times; the last push says which notes are too long now (one the user
    // shortened meanwhile is not).
    report.tooLong.clear();
    bool ok = false;
    // Only the notes that moved since their items were recorded: a pass with nothing to write reads and
    // hashes none of the others.
    const QList<PushCandidate> candidates = m_store.pushCandidates(&ok);
    if (!ok)
        return storeFailure(report);
    // Read at the first note to write: a pass with nothing to write parses none.
    std::optional<QHash<QString, NoteVersion>> versions;
    // Candidates that turn out to hold what the target holds (a revision raised without a change of
    // content, or an item that names no revision): recorded, so that the next pass skips them.
    QList<std::pair<QString, SyncItem>> inSync;

    QList<Outgoing> due;
    for (const PushCandidate &candidate : candidates) {
        const Note &note = candidate.note;
        if (m_unreadable.contains(note.id))
            continue;
        if (!isNoteId(note.id)) {
            // A damaged database: no file name could carry this id.
            if (!m_unsendable.contains(note.id)) {
                qWarning("CorkWren: a note with a damaged id is not synced");
                m_unsendable.insert(note.id);
            }
            continue;
        }
        const QString hash = contentHash(note);
        WriteCondition condition;
        const std::optional<SyncItem> &known = candidate.item;
        if (!known) {
            // Never on the target: nothing to say about a note that is already gone or still empty.
            if (note.deleted || note.body.isEmpty())
                continue;
            condition.mode = WriteMode::CreateOnly;
        } else if (known->syncedHash == hash) {
            if (known->syncedRev != note.rev)
                inSync.append({note.id, SyncItem{known->syncedHash, known->remoteEtag, note.rev}});
            continue;
        } else if (known->remoteEtag.isEmpty()) {
            condition.mode = WriteMode::CreateOnly;
        } else {
            condition.mode = WriteMode::IfMatch;
            condition.etag = known->remoteEtag;
        }
        if (!versions) {
            versions = m_store.noteVersions(&ok);
            if (!ok)
                return storeFailure(report);
        }
        // A new content is a new version: raised above everything the note has seen, and above this
        // device's own earlier writes, sent or only meant to be sent. The content the note already builds
        // on, written again (its file vanished from the target, or the target went back to an older
        // version), is that same version and keeps its vector. Raised, it would pass on every other
        // device for an edit made here: concurrent with a deletion made there, which would give way and
        // bring the note back, or with a later edit there, whose text would become a conflict copy. A
        // write whose answer never came back, and a note that builds on a version that replaced its own,
        // are unaffected: their vectors are the ones recorded for the content they hold.
        const auto base = versions->constFind(note.id);
        const bool newContent = base == versions->constEnd() || base->contentHash != hash;
        const VersionVector vector =
            newContent ? (base == versions->constEnd() ? VersionVector() : base->vector).raised(writerId())
                       : base->vector;
        if (!vector.isWritable()) {
            // A peer's history left no room: this device's counter is at the largest one a reader holds
            // exactly, or the vector has every entry a reader accepts. A file with it would be damaged
            // for every reader, so the note is left as it is, like a note whose file cannot be read.
            if (!m_unsendable.contains(note.id)) {
                qWarning("CorkWren: a note whose history is full is not synced");
                m_unsendable.insert(note.id);
            }
            continue;
        }
        // Checked before the write: a file beyond the cap would be unreadable for every device, and no
        // later write of the note could ever replace it. The note stays here, and says why.
        if (const qint64 weight = noteFileWeight(note); weight > noteContentLimit) {
            report.tooLong.insert(note.id, weight);
            continue;
        }
        due.append(Outgoing{note, hash, condition, NoteVersion{vector, hash}, newContent});
    }
    if (!m_store.recordInSync(inSync))
        return storeFailure(report);

    PhaseResult result = PhaseResult::Settled;
    if (!due.isEmpty()) {
        if (mustStop(report))
            return stop();
        const WriteAccess access = prepareWrites(report);
        if (access == WriteAccess::Stopped)
            return stop();
        // Every write would be refused like a failed condition; a later cycle or pass writes them.
        if (access == WriteAccess::HeldElsewhere) {
            m_writesBlocked = true;
            return PhaseResult::Unsettled;
        }
        if (m_checks.writesOnlyUnderLock()) {
            const PhaseResult compared = keepUnchangedUnderLock(report, due);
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
        if (!m_store.saveNoteVersions(intended))
            return storeFailure(report);

        const PhaseResult batch = pushBatch(report, due.mid(first, end - first), written);
        if (batch == PhaseResult::Stopped)
            return stop();
        if (batch == PhaseResult::Unsettled)
            result = PhaseResult::Unsettled;
        if (!record())
            return PhaseResult::Stopped;
    }
    return result;
}

// Writes the notes of one batch and notes in written what reached the target as this device's version.
// Writes may be under way together, so one that fails need not be the last one made: every other write
// that is known to have landed is still noted, so that no later pass takes this device's own file for
// another device's edit of the note.
PhaseResult SyncEngine::pushBatch(SyncReport &report, const QList<Outgoing> &batch, QList<PushedNote> &written)
{
    QList<FileWrite> writes;
    bool sealed = true;
    for (const Outgoing &out : batch) {
        const QByteArray data = noteFileData(out.note, out.version.vector);
        if (data.isEmpty()) {
            sealed = false;
            break;
        }
        writes.append(FileWrite{notePath(out.note.id), data, out.condition});
    }
    bool refused = false;
    const QList<BackendResult> answers = m_backend.writeFiles(writes, [&] {
        if (mustStop(report)) {
            refused = true;
            return false;
        }
        writeSyncLock();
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
        readBack += m_backend.readFiles(overwritten.mid(readBack.size()), noteFileSizeCap, [] { return true; });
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
        ++report.pushed;
        // A new content's version was recorded before it was sent, and a rewrite's is the one the note
        // had. The item names the revision that was read and written: an edit made since has raised it,
        // and the next pass finds the note again.
        written.append(PushedNote{out.note.id, SyncItem{out.hash, etag, out.note.rev}, out.note.updatedAt});
    }
    if (failed) {
        stopWithBackendFailure(report, failed->status, failed->message);
        return PhaseResult::Stopped;
    }
    if (refused)
        return PhaseResult::Stopped;
    if (!sealed) {
        report.message = QCoreApplication::translate("SyncEngine", "Could not encrypt a note.");
        return PhaseResult::Stopped;
    }
    return result;
}

SyncEngine::WriteAccess SyncEngine::prepareWrites(SyncReport &report)
{
    const ProbeResult probe = verifyTarget(m_backend, writerId(), m_checks);
    if (probe.failure.status != BackendStatus::Ok) {
        stopWithBackendFailure(report, probe.failure.status, probe.failure.message);
        return WriteAccess::Stopped;
    }
    TargetChecks usable = m_checks;
    if (!m_writeLocksEnabled)
        usable.writeLocks = false;
    if (!usable.usable()) {
        report.message = probeRefusalText(usable);
        return WriteAccess::Stopped;
    }
    // Where the target takes the conditions as plain uploads, not one note goes out but under the lock.
    const bool lockOnly = m_checks.writesOnlyUnderLock();
    if (lockOnly)
        m_backend.setWritesNeedLock(true);
    if (!usable.writeLocks.value_or(false))
        return WriteAccess::Open;

    BackendResult locked = m_backend.beginWrites(targetNotesPath);
    // Another device holds the lock while its own push runs: wait for it, so that two devices pushing at
    // the same moment both finish in this pass instead of one giving up every cycle.
    QElapsedTimer waited;
    waited.start();
    for (int pause = 50; locked.status == BackendStatus::Changed && waited.elapsed() < m_lockWait;
         pause = qMin(pause * 2, 1000)) {
        for (QDeadlineTimer rest(qMin<qint64>(pause, m_lockWait - waited.elapsed())); !rest.hasExpired();) {
            if (mustStop(report))
                return WriteAccess::Stopped;
            QThread::msleep(quint64(std::clamp<qint64>(rest.remainingTime(), 1, 50)));
        }
        locked = m_backend.beginWrites(targetNotesPath);
    }
    if (locked.status == BackendStatus::Ok) {
        m_holdingWriteLock = true;
        return WriteAccess::Open;
    }
    if (locked.status == BackendStatus::Changed)
        return WriteAccess::HeldElsewhere;
    if (locked.status == BackendStatus::Cancelled || lockOnly) {
        stopWithBackendFailure(report, locked.status, locked.message);
        return WriteAccess::Stopped;
    }
    // Where the conditions hold, the lock is a safeguard on top of them, never a reason for a pass to
    // fail: without it every write is read back, as on a target that offers no locks.
    return WriteAccess::Open;
}

// The server will not compare the tags, so this side does, while the lock keeps every other device's
// writes out: a note whose file is no longer the version this device last agreed on is not written,
// as if the server had refused it, and the next cycle reads that file and merges it.
PhaseResult SyncEngine::keepUnchangedUnderLock(SyncReport &report, QList<Outgoing> &due)
{
    const BackendResult listing = m_backend.list(targetNotesPath, noteFileNamePattern(), noteFileSizeCap);
    if (listing.status != BackendStatus::Ok) {
        stopWithBackendFailure(report, listing.status, listing.message);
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
        return found == listed.constEnd() || !m_backend.isSameVersion(out.condition.etag, *found);
    });
    if (due.size() == before)
        return PhaseResult::Settled;
    m_writesRefused = true;
    return PhaseResult::Unsettled;
}

qint64 SyncEngine::noteFileWeight(const Note &note) const
{
    // No character takes more than 8 bytes of a file: 6 as a JSON escape, and a third more in Base64. A
    // note that is short by that measure is not encoded twice.
    const qint64 most = 8 * qint64(note.body.size() + note.color.size() + note.conflictOf.size()) + 1024;
    if (most <= noteContentLimit)
        return 0;
    return noteFileData(note).size();
}

QByteArray SyncEngine::noteFileData(const Note &note, const VersionVector &vector) const
{
    return encodeNoteFile(note, writerId(), m_keys, vector);
}

std::optional<Note> SyncEngine::parseNoteFile(const QByteArray &data, const QString &id) const
{
    return decodeNoteFile(data, id, m_keys).note;
}

QString SyncEngine::syncLockPath() const
{
    return targetLocksPath + QStringLiteral("/sync_") + writerId() + QStringLiteral(".json");
}

bool SyncEngine::exclusiveLockIsFresh(const QByteArray &lock, qint64 now)
{
    const qint64 updatedAt = jsonInt64(QJsonDocument::fromJson(lock).object().value(QStringLiteral("updatedAt")));
    // Any 64-bit time may stand in the file; one too far from now to subtract is far too old or too new.
    qint64 age = 0;
    if (__builtin_sub_overflow(now, updatedAt, &age))
        return false;
    // A lock from a clock that runs ahead holds for at most one lifetime from now: a date far in the
    // future, written by a broken clock or by anyone who can write the target, must not stop sync for ever.
    return age < exclusiveLockLifetime && age > -exclusiveLockLifetime;
}

bool SyncEngine::checkLocks(SyncReport &report)
{
    const BackendResult locks = m_backend.list(targetLocksPath);
    if (locks.status != BackendStatus::Ok && locks.status != BackendStatus::NotFound) {
        stopWithBackendFailure(report, locks.status, locks.message);
        return false;
    }
    const qint64 now = m_clock();
    for (const RemoteEntry &entry : locks.entries) {
        if (!entry.name.startsWith(QLatin1String("exclusive_")))
            continue;
        const BackendResult lock = m_backend.read(targetLocksPath + QLatin1Char('/') + entry.name, recordSizeCap);
        if (lock.status != BackendStatus::Ok)
            continue;
        if (exclusiveLockIsFresh(lock.data, now)) {
            report.message = QCoreApplication::translate(
                "SyncEngine", "Another device is upgrading the sync target. Try again shortly.");
            return false;
        }
    }
    m_lockWrittenAt = 0;
    writeSyncLock();
    if (m_lockWrittenAt == 0) {
        report.message = QCoreApplication::translate("SyncEngine", "Could not write to the sync target.");
        return false;
    }
    return true;
}

void SyncEngine::writeSyncLock()
{
    const qint64 now = m_clock();
    if (m_lockWrittenAt != 0 && now - m_lockWrittenAt < syncLockRefreshInterval)
        return;
    QJsonObject lock;
    lock.insert(QStringLiteral("deviceId"), writerId());
    lock.insert(QStringLiteral("updatedAt"), double(now));
    const BackendResult written =
        m_backend.write(syncLockPath(), QJsonDocument(lock).toJson(QJsonDocument::Indented), WriteCondition{});
    if (written.status == BackendStatus::Ok)
        m_lockWrittenAt = now;
}

void SyncEngine::removeSyncLock()
{
    m_backend.remove(syncLockPath());
}

QString SyncEngine::deviceRecordPath() const
{
    return targetDevicesPath + QLatin1Char('/') + writerId() + QStringLiteral(".json");
}

// Two databases under one device id make versions that every device takes for the same one: an edit of
// one of them would be judged a copy of the other's, or older than it, and lost. The device record tells:
// this database knows the records it put there, so a record with another instance value, or a later or
// different one than it wrote, was written by another database under its id: a copy of it (a data folder
// copied to another computer, or the database that an older backup of this one replaced). This one then
// takes a new id before it writes anything, and builds on its history under that. A record older than this
// database's own last one is its own, from a target that went back.
bool SyncEngine::checkIdentity(SyncReport &report)
{
    const BackendResult record = m_backend.read(deviceRecordPath(), recordSizeCap);
    // A target that cannot be reached now fails the pass here as it would at its next step; a record that
    // cannot be read (too large, a link where a file should be) tells nothing, like one of an older writer.
    if (record.status == BackendStatus::Cancelled || record.status == BackendStatus::AuthFailed ||
        record.status == BackendStatus::NetworkError) {
        stopWithBackendFailure(report, record.status, record.message);
        return false;
    }
    if (record.status != BackendStatus::Ok)
        return true;
    const QJsonObject fields = QJsonDocument::fromJson(record.data).object();
    const QString instance = fields.value(QStringLiteral("instance")).toString();
    const DevicePass found{jsonInt64(fields.value(QStringLiteral("pass"))),
                           fields.value(QStringLiteral("passId")).toString()};
    // A record of an older writer, or none of this program's: it tells nothing about who else writes.
    if (instance.isEmpty() || found.number <= 0 || found.id.isEmpty())
        return true;
    bool ok = false;
    const QString ownInstance = m_store.deviceInstance(&ok);
    DevicePasses passes = ok ? m_store.devicePasses(&ok) : DevicePasses();
    if (!ok) {
        storeFailure(report);
        return false;
    }
    if (instance == ownInstance && (found == passes.confirmed || found == passes.sent)) {
        // The last record sent did arrive; from now on that is the one to find.
        if (!(found == passes.confirmed)) {
            passes.confirmed = found;
            if (!m_store.saveDevicePasses(passes)) {
                storeFailure(report);
                return false;
            }
        }
        return true;
    }
    if (instance == ownInstance && found.number < passes.confirmed.number)
        return true;
    // Once per program run at most: a target whose record claims the new id straight away is not followed
    // from one id to the next.
    if (m_store.renewedDeviceId()) {
        report.message = QCoreApplication::translate(
            "SyncEngine", "Another copy of this computer's notes database syncs with this target under the same "
                          "device. Sync stops here until CorkWren is started again.");
        return false;
    }
    if (!m_store.renewDeviceId()) {
        storeFailure(report);
        return false;
    }
    m_deviceId = m_store.deviceId();
    report.newDeviceId = true;
    return true;
}

bool SyncEngine::learnDeviceNames(const SyncReport &report)
{
    QSet<QString> asked;
    for (const QString &id : report.changedNotes) {
        bool ok = false;
        const std::optional<Note> note = m_store.note(id, &ok);
        if (!ok)
            return false;
        if (!note || note->deleted || note->conflictOf.isEmpty())
            continue;
        const QStringList devices = m_store.versionDevices(id, &ok);
        if (!ok)
            return false;
        for (const QString &device : devices) {
            if (device == m_deviceId || asked.contains(device))
                continue;
            asked.insert(device);
            const bool known = !m_store.deviceName(device, &ok).isEmpty();
            if (!ok)
                return false;
            // Only a well-formed id names a file: a vector is another device's word.
            if (known || !isNoteId(device))
                continue;
            const BackendResult record =
                m_backend.read(targetDevicesPath + QLatin1Char('/') + device + QStringLiteral(".json"), recordSizeCap);
            if (record.status != BackendStatus::Ok)
                continue;
            const QJsonObject fields = QJsonDocument::fromJson(record.data).object();
            QString name = fields.value(QStringLiteral("hostName")).toString();
            if (m_keys.encrypted) {
                const QByteArray sealed =
                    QByteArray::fromBase64(fields.value(QStringLiteral("sealedHostName")).toString().toLatin1());
                const std::optional<QByteArray> opened = unseal(m_keys.key, sealed, deviceNameAad(device));
                name = opened ? QString::fromUtf8(*opened) : QString();
            }
            // A name for one line of a strip: printable, short; anything else is no name.
            name = name.simplified().left(64);
            if (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isPrint(); }) &&
                !m_store.saveDeviceName(device, name))
                return false;
        }
    }
    return true;
}

bool SyncEngine::writeDeviceRecord()
{
    // The record is noted before it is sent: one whose answer never comes back is still this database's
    // own when the next pass finds it.
    bool ok = false;
    const QString instance = m_store.deviceInstance(&ok);
    DevicePasses passes = ok ? m_store.devicePasses(&ok) : DevicePasses();
    if (!ok)
        return false;
    passes.sent = DevicePass{qMax(passes.confirmed.number, passes.sent.number) + 1, newId()};
    if (!m_store.saveDevicePasses(passes))
        return false;
    QJsonObject record;
    record.insert(QStringLiteral("deviceId"), writerId());
    record.insert(QStringLiteral("os"), QSysInfo::productType());
    record.insert(QStringLiteral("appVersion"), QCoreApplication::applicationVersion());
    record.insert(QStringLiteral("lastSync"), double(m_clock()));
    record.insert(QStringLiteral("instance"), instance);
    record.insert(QStringLiteral("pass"), double(passes.sent.number));
    record.insert(QStringLiteral("passId"), passes.sent.id);
    // The name the user knows the computer by, for the strips of its conflict copies elsewhere. Where the
    // notes are sealed the name is too: the target's host learns no more than before.
    if (const QString host = QSysInfo::machineHostName(); !host.isEmpty()) {
        if (m_keys.encrypted)
            record.insert(QStringLiteral("sealedHostName"),
                          QString::fromLatin1(seal(m_keys.key, host.toUtf8(), deviceNameAad(writerId())).toBase64()));
        else
            record.insert(QStringLiteral("hostName"), host);
    }
    const BackendResult written =
        m_backend.write(deviceRecordPath(), QJsonDocument(record).toJson(QJsonDocument::Indented), WriteCondition{});
    // For a person the record is advisory, and the next pass takes the one sent for its own either way: a
    // write that failed does not fail the pass.
    if (written.status != BackendStatus::Ok)
        return true;
    passes.confirmed = passes.sent;
    return m_store.saveDevicePasses(passes);
}

} // namespace corkwren
