// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncWorker.h"

#include "store/NoteStore.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLedger.h"
#include "sync/Target.h"
#include "sync/backends/BackendKind.h"
#include "sync/backends/SyncBackend.h"

#include <QMutexLocker>

namespace corkwren {

namespace {

// Whose probe results a pass may reuse: the same target under the same login, since another login may
// be granted other things on the same server.
QString targetChecksKey(const SyncConnection &connection)
{
    return connection.kind + QLatin1Char('\n') + connection.location + QLatin1Char('\n') + connection.username;
}

// Settings from a newer version, or damaged ones, may name a kind this program has no backend for. Taken
// for any other kind, the target would be looked for in the wrong place: the user is told instead.
QString unknownKindText(const QString &kind)
{
    return SyncWorker::tr("The sync settings name a kind of target that this version of CorkWren doesn't know "
                          "(\"%1\"). Set up sync again.")
        .arg(kind);
}

} // namespace

SyncWorker::SyncWorker(const QString &databasePath, QObject *parent)
    : QObject(parent)
    , databasePath(databasePath)
{}

SyncWorker::~SyncWorker() = default;

void SyncWorker::cancel()
{
    // Holding the mutex keeps the engine or backend alive for the length of the call.
    const QMutexLocker locker(&mutex);
    if (activeEngine)
        activeEngine->cancel();
    else if (activeBackend)
        activeBackend->cancel();
}

void SyncWorker::connectToTarget(const SyncConnection &connection, const ConnectOptions &options)
{
    enqueue([this, connection, options] { runConnect(connection, options); });
}

void SyncWorker::runSync(const SyncConnection &connection, const SyncKeys &keys)
{
    enqueue([this, connection, keys] { runPass(connection, keys); });
}

void SyncWorker::enqueue(std::function<void()> job)
{
    jobs.push_back(std::move(job));
    runNextJob();
}

void SyncWorker::runNextJob()
{
    // Called inside a job's network wait, this only leaves the new job queued behind the running one.
    if (jobRunning || jobs.empty())
        return;
    const std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    jobRunning = true;
    job();
    jobRunning = false;
    // The next job starts from the thread's own event loop. A thread told to quit meanwhile never gets
    // there, and drops the job like a queued call it never delivered.
    if (!jobs.empty())
        QMetaObject::invokeMethod(this, &SyncWorker::runNextJob, Qt::QueuedConnection);
}

void SyncWorker::runConnect(const SyncConnection &connection, const ConnectOptions &options)
{
    const BackendKind *kind = findBackendKind(connection.kind);
    if (!kind) {
        ConnectResult result;
        result.status = ConnectStatus::ConnectFailed;
        result.message = unknownKindText(connection.kind);
        emit connected(result);
        return;
    }
    const std::unique_ptr<SyncBackend> backend = kind->makeBackend(connection);
    {
        const QMutexLocker locker(&mutex);
        activeBackend = backend.get();
    }
    TargetChecks learnt;
    const ConnectResult result = prepareTarget(*backend, options, &learnt);
    {
        const QMutexLocker locker(&mutex);
        activeBackend = nullptr;
    }
    if (learnt.usable())
        checkedTargets.insert(targetChecksKey(connection), learnt);
    emit connected(result);
}

void SyncWorker::runPass(const SyncConnection &connection, const SyncKeys &keys)
{
    if (!store) {
        auto opened = std::make_unique<NoteStore>(databasePath);
        if (!opened->open()) {
            qWarning("CorkWren: sync could not open the database: %s", opened->lastError().toLocal8Bit().constData());
            SyncReport report;
            report.status = SyncStatus::SyncFailed;
            report.message = tr("Could not open the notes database.");
            emit syncFinished(report);
            return;
        }
        store = std::move(opened);
        store->setClock(clock);
    }

    const BackendKind *kind = findBackendKind(connection.kind);
    SyncReport report;
    if (kind) {
        const std::unique_ptr<SyncBackend> backend = kind->makeBackend(connection);
        SyncEngine engine(*store, *backend, keys);
        engine.setClock(clock);
        engine.setTargetChecks(checkedTargets.value(targetChecksKey(connection)));
        {
            const QMutexLocker locker(&mutex);
            activeEngine = &engine;
        }
        report = engine.run();
        {
            const QMutexLocker locker(&mutex);
            activeEngine = nullptr;
        }
        checkedTargets.insert(targetChecksKey(connection), engine.targetChecks());
    } else {
        report.status = SyncStatus::SyncFailed;
        report.message = unknownKindText(connection.kind);
    }
    // The status line is made from the stored outcome, so it must be in the database before anyone hears of
    // the pass. A cancelled pass (the user quit or stopped syncing) neither succeeded nor failed, so the
    // last real outcome stays on record; only a completed pass counts as a success.
    if (report.status != SyncStatus::SyncCancelled) {
        QString error;
        if (report.status != SyncStatus::Synced)
            error = report.message.isEmpty() ? tr("Sync failed.") : report.message;
        // On failure the status line goes on showing the outcome before this one; the report below still
        // tells the controller what happened.
        static_cast<void>(SyncLedger(*store).recordSyncResult(clock(), error));
    }
    emit syncFinished(report);
}

} // namespace corkwren
