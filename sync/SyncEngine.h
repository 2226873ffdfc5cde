// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"
#include "sync/SyncLedger.h"
#include "sync/SyncRecords.h"
#include "sync/TargetLocks.h"
#include "sync/TargetProbe.h"

#include <QString>

#include <atomic>
#include <functional>

namespace corkwren {

class NoteStore;
class SyncBackend;

// One sync pass between the sync thread's store connection and a target. It never overwrites what it
// has not seen: writes to the target are conditional on the etag last agreed, remote versions reach the
// store only if the note's revision has not moved, and a version that loses becomes a conflict copy.
//
// The pass in order: re-read info.json (openTarget), make sure no other database writes under this
// device id (checkIdentity), honour exclusive locks and write the sync lock (TargetLocks), then up to
// three cycles of a pull (PullPhase) and a push (PushPhase), then this device's record (DeviceRecord)
// and the removal of the sync lock. Everything the phases share is in one PassContext.
class SyncEngine
{
public:
    static constexpr qint64 exclusiveLockLifetime = TargetLocks::exclusiveLockLifetime;
    static constexpr qint64 syncLockRefreshInterval = TargetLocks::syncLockRefreshInterval;
    static constexpr qint64 defaultLockWait = TargetLocks::defaultLockWait;
    // However the target keeps a pass going (a server that trickles its answers, a share that answers
    // every call slowly), the pass ends with a failure after this long; what it finished stays done,
    // and the next pass goes on from there.
    static constexpr qint64 defaultTimeLimit = 600000;

    SyncEngine(NoteStore &store, SyncBackend &backend, const SyncKeys &keys);

    SyncReport run();
    // Safe from any thread: stops the pass at its next operation and aborts the one in flight.
    void cancel();

    // Tests set their own to check the lock ages to the millisecond.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Called between reading a local note and applying a remote version to it: the moment at which an
    // edit on another connection must make the apply stale. Tests put such an edit there.
    void setBeforeApply(std::function<void(const QString &noteId)> hook) { m_beforeApply = std::move(hook); }
    // The time the last pass last wrote its sync lock; 0 when it wrote none.
    qint64 lockWrittenAt() const { return m_lockWrittenAt; }
    void setTimeLimit(qint64 milliseconds) { m_timeLimit = milliseconds; }

    // What this program run already knows about the target; the sync worker carries it from pass to
    // pass. The probe and the question about write locks come before the first note write of a pass
    // for as long as they are not settled.
    void setTargetChecks(const TargetChecks &checks) { m_checks = checks; }
    TargetChecks targetChecks() const { return m_checks; }
    // Tests turn the write lock off to show what happens on a target without one.
    void setWriteLocksEnabled(bool enabled) { m_writeLocksEnabled = enabled; }
    void setLockWait(qint64 milliseconds) { m_lockWait = milliseconds; }

private:
    NoteStore &m_store;
    SyncLedger m_ledger;
    SyncBackend &m_backend;
    SyncKeys m_keys;
    std::atomic<bool> m_cancelled{false};
    qint64 m_timeLimit = defaultTimeLimit;
    TargetChecks m_checks;
    bool m_writeLocksEnabled = true;
    qint64 m_lockWait = defaultLockWait;
    qint64 m_lockWrittenAt = 0;
    Clock m_clock;
    std::function<void(const QString &)> m_beforeApply;
};

} // namespace corkwren
