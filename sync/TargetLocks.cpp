// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/TargetLocks.h"

#include "sync/JsonNumbers.h"
#include "sync/PassContext.h"
#include "sync/TargetPaths.h"
#include "sync/TargetProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>

namespace corkwren {

TargetLocks::TargetLocks(PassContext &pass)
    : m_pass(pass)
{}

TargetLocks::~TargetLocks()
{
    endWrites();
}

bool TargetLocks::exclusiveLockIsFresh(const QByteArray &lock, qint64 now)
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

bool TargetLocks::begin()
{
    SyncBackend &backend = m_pass.backend;
    const BackendResult locks = backend.list(targetLocksPath);
    if (locks.status != BackendStatus::Ok && locks.status != BackendStatus::NotFound) {
        m_pass.backendFailure(locks.status, locks.message);
        return false;
    }
    const qint64 now = m_pass.clock();
    for (const RemoteEntry &entry : locks.entries) {
        if (!isExclusiveLockName(entry.name))
            continue;
        const BackendResult lock = backend.read(targetLocksPath + QLatin1Char('/') + entry.name, recordSizeCap);
        if (lock.status != BackendStatus::Ok)
            continue;
        if (exclusiveLockIsFresh(lock.data, now)) {
            m_pass.report.message = QCoreApplication::translate(
                "SyncEngine", "Another device is upgrading the sync target. Try again shortly.");
            return false;
        }
    }
    m_lockWrittenAt = 0;
    refresh();
    if (m_lockWrittenAt == 0) {
        m_pass.report.message = QCoreApplication::translate("SyncEngine", "Could not write to the sync target.");
        return false;
    }
    return true;
}

void TargetLocks::refresh()
{
    const qint64 now = m_pass.clock();
    if (m_lockWrittenAt != 0 && now - m_lockWrittenAt < syncLockRefreshInterval)
        return;
    QJsonObject lock;
    lock.insert(QStringLiteral("deviceId"), m_pass.deviceId);
    lock.insert(QStringLiteral("updatedAt"), double(now));
    const BackendResult written = m_pass.backend.write(
        syncLockPath(m_pass.deviceId), QJsonDocument(lock).toJson(QJsonDocument::Indented), WriteCondition{});
    if (written.status == BackendStatus::Ok)
        m_lockWrittenAt = now;
}

void TargetLocks::end()
{
    m_pass.backend.remove(syncLockPath(m_pass.deviceId));
}

TargetLocks::WriteAccess TargetLocks::beginWrites()
{
    SyncBackend &backend = m_pass.backend;
    const ProbeResult probe = verifyTarget(backend, m_pass.deviceId, m_pass.checks);
    if (probe.failure.status != BackendStatus::Ok) {
        m_pass.backendFailure(probe.failure.status, probe.failure.message);
        return WriteAccess::Stopped;
    }
    TargetChecks usable = m_pass.checks;
    if (!m_writeLocksEnabled)
        usable.writeLocks = false;
    if (!usable.usable()) {
        m_pass.report.message = probeRefusalText(usable);
        return WriteAccess::Stopped;
    }
    // Where the target takes the conditions as plain uploads, not one note goes out but under the lock.
    const bool lockOnly = m_pass.checks.writesOnlyUnderLock();
    if (lockOnly)
        backend.setWritesNeedLock(true);
    if (!usable.writeLocks.value_or(false))
        return WriteAccess::Open;

    BackendResult locked = backend.beginWrites(targetNotesPath);
    // Another device holds the lock while its own push runs: wait for it, so that two devices pushing at
    // the same moment both finish in this pass instead of one giving up every cycle.
    QElapsedTimer waited;
    waited.start();
    for (int pause = 50; locked.status == BackendStatus::Changed && waited.elapsed() < m_lockWait;
         pause = qMin(pause * 2, 1000)) {
        for (QDeadlineTimer rest(qMin<qint64>(pause, m_lockWait - waited.elapsed())); !rest.hasExpired();) {
            if (m_pass.mustStop())
                return WriteAccess::Stopped;
            QThread::msleep(quint64(std::clamp<qint64>(rest.remainingTime(), 1, 50)));
        }
        locked = backend.beginWrites(targetNotesPath);
    }
    if (locked.status == BackendStatus::Ok) {
        m_holdingWriteLock = true;
        return WriteAccess::Open;
    }
    if (locked.status == BackendStatus::Changed)
        return WriteAccess::HeldElsewhere;
    if (locked.status == BackendStatus::Cancelled || lockOnly) {
        m_pass.backendFailure(locked.status, locked.message);
        return WriteAccess::Stopped;
    }
    // Where the conditions hold, the lock is a safeguard on top of them, never a reason for a pass to
    // fail: without it every write is read back, as on a target that offers no locks.
    return WriteAccess::Open;
}

void TargetLocks::endWrites()
{
    // The lock is held for one push's writes only: pulls, and other devices' reads, never wait for it.
    if (m_holdingWriteLock)
        m_pass.backend.endWrites();
    m_holdingWriteLock = false;
}

} // namespace corkwren
