// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/PassContext.h"

#include "store/NoteStore.h"

#include <QCoreApplication>

namespace corkwren {

// Records in the pass's shared report why it must end early; nothing here unwinds, so the caller
// has to return Stopped itself.
bool PassContext::mustStop()
{
    // Tested before the deadline, so a cancelled pass that is also out of time reports
    // SyncCancelled.
    if (cancelled.load()) {
        report.status = SyncStatus::SyncCancelled;
        return true;
    }
    if (deadline.hasExpired()) {
        report.status = SyncStatus::SyncFailed;
        report.message = timeLimitText();
        return true;
    }
    return false;
}

void PassContext::backendFailure(BackendStatus status, const QString &message)
{
    // NotFound or TooLarge would fail the whole pass here, so takeIn() handles them first.
    report.status = status == BackendStatus::Cancelled ? SyncStatus::SyncCancelled : SyncStatus::SyncFailed;
    report.message = message;
}

PhaseResult PassContext::storeFailure()
{
    // Replaces any earlier reason, as readChanged() needs when its commit fails.
    report.status = SyncStatus::SyncFailed;
    report.message = store.lastError();
    return PhaseResult::Stopped;
}

QString PassContext::timeLimitText()
{
    // Translations are looked up by this context and exact text.
    return QCoreApplication::translate("SyncEngine",
                                       "The sync took too long and was stopped; the server may be answering very "
                                       "slowly. What it finished is kept, and the next sync goes on from there.");
}

} // namespace corkwren
