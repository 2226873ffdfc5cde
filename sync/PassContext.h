// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"
#include "sync/SyncRecords.h"
#include "sync/TargetProbe.h"
#include "sync/backends/SyncBackend.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

namespace corkwren {

class NoteStore;
class SyncLedger;

// The outcome of one phase of a pass (a pull or a push).
enum class PhaseResult : int
{
    Settled = 0,   // nothing in this phase needs another look
    Unsettled = 1, // something moved underneath (a note in the store, a file on the target)
    Stopped = 2    // the pass must stop; the report says why
};

// What every phase of one pass works with and fills in: the sync thread's store and its ledger, the
// target, the keys, the pass's time and cancel flag, and its report. The engine makes one for each
// run(); the phases, the locks and the device record share it for the length of the pass.
struct PassContext
{
    NoteStore &store;
    SyncLedger &ledger;
    SyncBackend &backend;
    const SyncKeys &keys;
    SyncReport &report;
    const std::atomic<bool> &cancelled;
    QDeadlineTimer deadline;
    Clock clock;
    // The id this pass writes under: read once at its start, and changed only by the identity check.
    QString deviceId;
    // What this program run knows about the target; the first push of a pass may learn more.
    TargetChecks checks;
    // Called between reading a local note and applying a remote version to it (tests put an edit there).
    std::function<void(const QString &noteId)> beforeApply;

    // Ids of note files this device could not read during the pass, conflict artefacts (by file name)
    // that it could not read, and local notes that no file can carry.
    QSet<QString> unreadable;
    QSet<QString> unreadableArtefacts;
    QSet<QString> unsendable;

    // Before each read and write: true, with the report saying why, after a cancel or once the pass's
    // time is up.
    bool mustStop();
    // Fills the report with a backend's failure: a cancel, or anything else that stopped the pass.
    void backendFailure(BackendStatus status, const QString &message);
    // Fills the report with the store's last error.
    PhaseResult storeFailure();

    // What the user hears when the pass ran out of time.
    static QString timeLimitText();
};

} // namespace corkwren
