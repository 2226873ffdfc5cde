// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncEngine.h"

#include "store/NoteStore.h"
#include "sync/DeviceRecord.h"
#include "sync/PassContext.h"
#include "sync/PullPhase.h"
#include "sync/PushPhase.h"
#include "sync/Target.h"
#include "sync/backends/SyncBackend.h"

#include <QCoreApplication>

namespace corkwren {

namespace {

constexpr int maxCycles = 3;

// Why local edits are still not on the target after the last cycle: another device's write lock, a
// server that answered success and kept the old files, or files that kept changing there.
QString unwrittenText(bool blocked, bool lost)
{
    if (blocked)
        return QCoreApplication::translate("SyncEngine",
                                           "Some notes could not be saved to the sync target yet, because another "
                                           "device kept it locked while saving its own. Sync tries again shortly.");
    if (lost)
        return QCoreApplication::translate("SyncEngine",
                                           "The server said it saved some notes but kept their old files, again and "
                                           "again. Sync tries again shortly.");
    return QCoreApplication::translate("SyncEngine", "Some notes could not be saved to the sync target, because "
                                                     "their files kept changing there. Sync tries again shortly.");
}

} // namespace

SyncEngine::SyncEngine(NoteStore &store, SyncBackend &backend, const SyncKeys &keys)
    : m_store(store)
    , m_ledger(store)
    , m_backend(backend)
    , m_keys(keys)
    , m_clock(systemClock())
{}

void SyncEngine::cancel()
{
    m_cancelled.exchange(true);
    m_backend.cancel();
}

SyncReport SyncEngine::run()
{
    SyncReport report;
    if (m_cancelled.load()) {
        report.status = SyncStatus::SyncCancelled;
        return report;
    }
    PassContext pass{m_store, m_ledger,  m_backend, m_keys,        report, m_cancelled, QDeadlineTimer(m_timeLimit),
                     m_clock, QString(), m_checks,  m_beforeApply, {},     {},          {}};
    m_backend.setDeadline(pass.deadline);
    // Once the time is up the backend refuses every request, so whatever step failed after that failed
    // for want of time, and that is what the user should hear.
    const auto explain = [&pass](SyncReport &outcome) {
        if (outcome.status == SyncStatus::SyncFailed && pass.deadline.hasExpired())
            outcome.message = PassContext::timeLimitText();
    };
    bool ok = false;
    pass.deviceId = m_store.deviceId(&ok);
    if (!ok) {
        pass.storeFailure();
        return report;
    }
    if (!openTarget(m_backend, m_keys, report) || !checkIdentity(pass)) {
        explain(report);
        return report;
    }
    // A write lock names the id this pass writes under, which the identity check may just have renewed:
    // under the old one, a copy of the database would take the original's lock for its own.
    m_backend.setLockOwner(pass.deviceId);
    TargetLocks locks(pass);
    locks.setWriteLocksEnabled(m_writeLocksEnabled);
    locks.setLockWait(m_lockWait);
    const bool locked = locks.begin();
    m_lockWrittenAt = locks.lockWrittenAt();
    if (!locked) {
        explain(report);
        return report;
    }

    bool stopped = false;
    bool settled = false;
    bool unwritten = false;
    bool blocked = false;
    bool lost = false;
    for (int cycle = 0; cycle < maxCycles && !stopped && !settled; ++cycle) {
        const PhaseResult pulled = PullPhase(pass, locks).run();
        if (pulled == PhaseResult::Stopped) {
            stopped = true;
            break;
        }
        PushPhase push(pass, locks);
        const PhaseResult pushed = push.run();
        m_checks = pass.checks;
        if (pushed == PhaseResult::Stopped) {
            stopped = true;
            break;
        }
        settled = pulled == PhaseResult::Settled && pushed == PhaseResult::Settled;
        // A write refused while the pull had settled: the target moved under it; or no write at all,
        // because another device held the write lock longer than this one waited. When the pull could
        // not settle (the note kept changing here while the pass applied a remote version), the refusal
        // follows from that, and the typing goes out with the next pass.
        unwritten = (push.writesRefused() || push.writesBlocked()) && pulled == PhaseResult::Settled;
        blocked = push.writesBlocked();
        lost = push.writesLost();
    }
    m_checks = pass.checks;
    if (!stopped && unwritten) {
        // The local edit is still not on the target, and "Synced" would say it is. The next pass tries
        // again.
        report.status = SyncStatus::SyncFailed;
        report.message = unwrittenText(blocked, lost);
    } else if (!stopped) {
        // Whatever else is still unsettled (a note that kept changing here while the pass read it) waits
        // for the next pass; this one still counts as complete.
        if (learnDeviceNames(pass) && writeDeviceRecord(pass)) {
            report.status = SyncStatus::Synced;
            report.message.clear();
        } else {
            pass.storeFailure();
        }
    }
    locks.end();
    m_lockWrittenAt = locks.lockWrittenAt();
    report.unreadable = int(pass.unreadable.size() + pass.unreadableArtefacts.size() + pass.unsendable.size());
    explain(report);
    return report;
}

} // namespace corkwren
