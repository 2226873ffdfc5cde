// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncWorker.h"

#include "store/NoteStore.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLedger.h"
#include "sync/Target.h"
#include "sync/backends/FolderBackend.h"
#include "sync/backends/WebDavBackend.h"

#include <QMutexLocker>
#include <QUrl>

namespace corkwren {

namespace {

std::unique_ptr<SyncBackend> makeBackend(const SyncConnection &connection)
{
    if (connection.kind == QLatin1String("webdav"))
        return std::make_unique<WebDavBackend>(QUrl(connection.location), connection.username, connection.password);
    return std::make_unique<FolderBackend>(connection.location);
}

QString targetKey(const SyncConnection &connection)
{
    return connection.kind + QLatin1Char('\n') + connection.location + QLatin1Char('\n') + connection.username;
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
    const std::unique_ptr<SyncBackend> backend = makeBackend(connection);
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
        checkedTargets.insert(targetKey(connection), learnt);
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

    const std::unique_ptr<SyncBackend> backend = makeBackend(connection);
    SyncEngine engine(*store, *backend, keys);
    engine.setClock(clock);
    engine.setTargetChecks(checkedTargets.value(targetKey(connection)));
    {
        const QMutexLocker locker(&mutex);
        activeEngine = &engine;
    }
    const SyncReport report = engine.run();
    {
        const QMutexLocker locker(&mutex);
        activeEngine = nullptr;
    }
    checkedTargets.insert(targetKey(connection), engine.targetChecks());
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
