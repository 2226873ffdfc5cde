// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncEngine.h"

#include "store/NoteStore.h"
#include "sync/JsonNumbers.h"
#include "sync/NoteFile.h"
#include "sync/Target.h"
#include "sync/backends/SyncBackend.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSysInfo>

namespace corkwren {

namespace {

constexpr int maxCycles = 3;
constexpr qsizetype pushBatchSize = 100;

QString timeLimitText()
{
    return QCoreApplication::translate("SyncEngine",
                                       "The sync took too long and was stopped; the server may be answering very "
                                       "slowly. What it finished is kept, and the next sync goes on from there.");
}

} // namespace

SyncEngine::SyncEngine(NoteStore &store, SyncBackend &backend, const SyncKeys &keys)
    : m_store(store)
    , m_backend(backend)
    , m_keys(keys)
    , m_clock(systemClock())
{}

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
    if (!openTarget(report) || !checkLocks(report)) {
        explain(report);
        return report;
    }

    bool stopped = false;
    bool settled = false;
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
    }
    // After the last cycle whatever is still unsettled waits for the next pass; this one still counts
    // as complete.
    if (!stopped) {
        writeDeviceRecord();
        report.status = SyncStatus::Synced;
        report.message.clear();
    }
    removeSyncLock();
    report.unreadable = int(m_unreadable.size());
    explain(report);
    return report;
}

bool SyncEngine::openTarget(SyncReport &report)
{
    return corkwren::openTarget(m_backend, m_keys, report);
}

PhaseResult SyncEngine::pull(SyncReport &report)
{
    PhaseResult result = PhaseResult::Settled;
    const BackendResult listing = m_backend.list(targetNotesPath, noteFileNamePattern(), noteFileSizeCap);
    if (listing.status != BackendStatus::Ok) {
        stopWithBackendFailure(report, listing.status, listing.message);
        return PhaseResult::Stopped;
    }

    const QHash<QString, SyncItem> items = m_store.syncItems();
    QSet<QString> seen;
    for (const RemoteEntry &entry : listing.entries) {
        const QRegularExpressionMatch match = noteFileNamePattern().match(entry.name);
        if (!match.hasMatch())
            continue;
        const QString id = match.captured(1);
        seen.insert(id);
        if (entry.unreadable) {
            m_unreadable.insert(id);
            continue;
        }
        const auto known = items.constFind(id);
        if (known != items.constEnd() && known->remoteEtag == entry.etag)
            continue;

        if (mustStop(report))
            return PhaseResult::Stopped;
        writeSyncLock();
        const BackendResult file = m_backend.read(notePath(id), noteFileSizeCap);
        if (file.status == BackendStatus::NotFound) {
            seen.remove(id);
            continue;
        }
        if (file.status == BackendStatus::TooLarge) {
            m_unreadable.insert(id);
            continue;
        }
        if (file.status != BackendStatus::Ok) {
            stopWithBackendFailure(report, file.status, file.message);
            return PhaseResult::Stopped;
        }
        const std::optional<Note> remote = parseNoteFile(file.data, id);
        if (!remote) {
            m_unreadable.insert(id);
            continue;
        }
        m_unreadable.remove(id);

        const QString remoteHash = contentHash(*remote);
        const SyncItem item{remoteHash, file.etag.isEmpty() ? entry.etag : file.etag};
        const std::optional<Note> local = m_store.note(id);
        if (m_beforeApply)
            m_beforeApply(id);

        ApplyResult applied = ApplyResult::Applied;
        const int pulledBefore = report.pulled;
        QString copyId;
        if (!local) {
            applied = m_store.applyRemoteVersion(*remote, -1, item);
            ++report.pulled;
        } else if (known != items.constEnd() && remoteHash == known->syncedHash) {
            // Only the file's tag moved (a server turning a weak tag strong, a tool rewriting the same
            // bytes): the target holds what was last agreed, so a local edit is not a conflict. Remember
            // the new tag and let the push write the edit against it.
            if (!m_store.saveSyncItem(id, SyncItem{known->syncedHash, item.remoteEtag}))
                applied = ApplyResult::ApplyFailed;
        } else {
            const QString localHash = contentHash(*local);
            const bool localChanged = known == items.constEnd() || localHash != known->syncedHash;
            if (localHash == remoteHash) {
                if (!m_store.saveSyncItem(id, item))
                    applied = ApplyResult::ApplyFailed;
            } else if (localChanged && !local->deleted && !local->body.isEmpty() && local->body != remote->body) {
                applied = m_store.applyRemoteWithConflictCopy(*remote, *local, item, &copyId);
                ++report.pulled;
                if (applied == ApplyResult::Applied)
                    ++report.conflicts;
            } else {
                applied = m_store.applyRemoteVersion(*remote, local->rev, item);
                ++report.pulled;
            }
        }

        // Only the apply operations count as pulled, and only they change the note's row.
        if (applied == ApplyResult::Applied && report.pulled != pulledBefore) {
            report.changedNotes.insert(id);
            if (!copyId.isEmpty())
                report.changedNotes.insert(copyId);
        }
        if (applied == ApplyResult::Stale) {
            result = PhaseResult::Unsettled;
        } else if (applied == ApplyResult::ApplyFailed) {
            report.message = m_store.lastError();
            return PhaseResult::Stopped;
        }
    }

    // A file that is gone from the target is written again by the next push, tombstones included.
    const QHash<QString, SyncItem> after = m_store.syncItems();
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (seen.contains(it.key()))
            continue;
        if (it->syncedHash.isEmpty() && it->remoteEtag.isEmpty())
            continue;
        if (!m_store.saveSyncItem(it.key(), SyncItem{})) {
            report.message = m_store.lastError();
            return PhaseResult::Stopped;
        }
    }
    return result;
}

PhaseResult SyncEngine::push(SyncReport &report)
{
    // What was written is recorded in batches: one transaction for many notes instead of two for each.
    // Should the pass die before a batch is recorded, the next one meets its own files as Changed, reads
    // them back, finds the same content and records them then, so nothing is lost or duplicated.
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
    bool prepared = false;

    PhaseResult result = PhaseResult::Settled;
    const QHash<QString, SyncItem> items = m_store.syncItems();
    const QList<Note> notes = m_store.allNotes();
    for (const Note &note : notes) {
        if (m_unreadable.contains(note.id))
            continue;
        const QString hash = contentHash(note);
        WriteCondition condition;
        const auto known = items.constFind(note.id);
        if (known == items.constEnd()) {
            // Never on the target: nothing to say about a note that is already gone or still empty.
            if (note.deleted || note.body.isEmpty())
                continue;
            condition.mode = WriteMode::CreateOnly;
        } else if (known->syncedHash == hash) {
            continue;
        } else if (known->remoteEtag.isEmpty()) {
            condition.mode = WriteMode::CreateOnly;
        } else {
            condition.mode = WriteMode::IfMatch;
            condition.etag = known->remoteEtag;
        }

        if (mustStop(report))
            return stop();
        if (!prepared) {
            prepared = true;
            const WriteAccess access = prepareWrites(report);
            if (access == WriteAccess::Stopped)
                return stop();
            if (access == WriteAccess::HeldElsewhere) {
                // Every write would be refused like a failed condition; a later cycle or pass writes them.
                result = PhaseResult::Unsettled;
                break;
            }
        }
        writeSyncLock();
        const QByteArray data = noteFileData(note);
        if (data.isEmpty()) {
            report.message = QCoreApplication::translate("SyncEngine", "Could not encrypt a note.");
            return stop();
        }
        const BackendResult write = m_backend.write(notePath(note.id), data, condition);
        if (write.status == BackendStatus::Changed) {
            result = PhaseResult::Unsettled;
            continue;
        }
        if (write.status != BackendStatus::Ok) {
            stopWithBackendFailure(report, write.status, write.message);
            return stop();
        }
        QString etag = write.etag;
        if (condition.mode == WriteMode::IfMatch && !write.underWriteLock) {
            // Some servers test If-Match and store the body as two steps, so two devices overwriting the
            // same version can both hear success. Only what is now on the target counts: if it is not
            // what this device wrote, the other device's version is read and merged in the next cycle,
            // as if the write had been refused. This narrows the gap without closing it; a write made
            // under the write lock has no gap to narrow.
            const BackendResult stored = m_backend.read(notePath(note.id), noteFileSizeCap);
            if (stored.status == BackendStatus::NotFound || stored.status == BackendStatus::TooLarge ||
                (stored.status == BackendStatus::Ok && stored.data != data)) {
                result = PhaseResult::Unsettled;
                continue;
            }
            if (stored.status != BackendStatus::Ok) {
                stopWithBackendFailure(report, stored.status, stored.message);
                return stop();
            }
            if (!stored.etag.isEmpty())
                etag = stored.etag;
        }
        ++report.pushed;
        written.append(PushedNote{note.id, SyncItem{hash, etag}, note.updatedAt});
        if (written.size() >= pushBatchSize && !record())
            return PhaseResult::Stopped;
    }
    if (!record())
        return PhaseResult::Stopped;
    return result;
}

SyncEngine::WriteAccess SyncEngine::prepareWrites(SyncReport &report)
{
    const ProbeResult probe = verifyTarget(m_backend, m_store.deviceId(), m_checks);
    if (probe.failure.status != BackendStatus::Ok) {
        stopWithBackendFailure(report, probe.failure.status, probe.failure.message);
        return WriteAccess::Stopped;
    }
    if (!probe.honoured()) {
        report.message = probeRefusalText(probe);
        return WriteAccess::Stopped;
    }
    if (!m_writeLocksEnabled || !m_checks.writeLocks.value_or(false))
        return WriteAccess::Open;

    const BackendResult locked = m_backend.beginWrites(targetNotesPath);
    if (locked.status == BackendStatus::Ok) {
        m_holdingWriteLock = true;
        return WriteAccess::Open;
    }
    if (locked.status == BackendStatus::Changed)
        return WriteAccess::HeldElsewhere;
    if (locked.status == BackendStatus::Cancelled) {
        stopWithBackendFailure(report, locked.status, locked.message);
        return WriteAccess::Stopped;
    }
    // The lock is a safeguard on top of the conditions, never a reason for a pass to fail: without it
    // every write is read back, as on a target that offers no locks.
    return WriteAccess::Open;
}

QByteArray SyncEngine::noteFileData(const Note &note) const
{
    return encodeNoteFile(note, m_store.deviceId(), m_keys);
}

std::optional<Note> SyncEngine::parseNoteFile(const QByteArray &data, const QString &id) const
{
    return decodeNoteFile(data, id, m_keys).note;
}

QString SyncEngine::syncLockPath() const
{
    return targetLocksPath + QStringLiteral("/sync_") + m_store.deviceId() + QStringLiteral(".json");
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
    lock.insert(QStringLiteral("deviceId"), m_store.deviceId());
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

void SyncEngine::writeDeviceRecord()
{
    QJsonObject record;
    record.insert(QStringLiteral("deviceId"), m_store.deviceId());
    record.insert(QStringLiteral("os"), QSysInfo::productType());
    record.insert(QStringLiteral("appVersion"), QCoreApplication::applicationVersion());
    record.insert(QStringLiteral("lastSync"), double(m_clock()));
    m_backend.write(targetDevicesPath + QLatin1Char('/') + m_store.deviceId() + QStringLiteral(".json"),
                    QJsonDocument(record).toJson(QJsonDocument::Indented), WriteCondition{});
}

} // namespace corkwren
