// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"
#include "sync/SyncRecords.h"
#include "sync/TargetProbe.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace corkwren {

class NoteStore;
class SyncBackend;
class SyncEngine;

// Runs connects and passes on the sync thread, so that file, network and password-hashing work never
// blocks the user interface. Its slots are meant to be invoked queued; each emits its signal exactly
// once. Only cancel() may be called from another thread.
//
// A WebDAV request waits for its answer in an event loop of its own, which also delivers the calls queued
// meanwhile. So a slot only puts its job in the worker's queue: jobs run one at a time, in the order they
// were asked for, and none ever starts inside another.
class SyncWorker : public QObject
{
    Q_OBJECT

public:
    explicit SyncWorker(const QString &databasePath, QObject *parent = nullptr);
    ~SyncWorker() override;

    // Stops the connect or pass that is running; work still queued behind it is not touched.
    void cancel();
    // The time of the passes, of this worker's store and of every recorded outcome. Set it before the first
    // connect or pass: the sync thread reads it without a lock.
    void setClock(Clock clock) { this->clock = std::move(clock); }

signals:
    void connected(const corkwren::ConnectResult &result);
    void syncFinished(const corkwren::SyncReport &report);

public slots:
    void connectToTarget(const corkwren::SyncConnection &connection, const corkwren::ConnectOptions &options);
    void runSync(const corkwren::SyncConnection &connection, const corkwren::SyncKeys &keys);

private:
    void enqueue(std::function<void()> job);
    void runNextJob();
    void runConnect(const SyncConnection &connection, const ConnectOptions &options);
    void runPass(const SyncConnection &connection, const SyncKeys &keys);

    QString databasePath;
    Clock clock = systemClock();
    std::unique_ptr<NoteStore> store;
    std::deque<std::function<void()>> jobs;
    bool jobRunning = false;
    // Per target (kind, location, user name), for the whole program run: whether its conditional writes
    // were probed and whether it offers write locks, so that each is asked once per run, not per pass.
    QHash<QString, TargetChecks> checkedTargets;
    // Guards the two pointers below, never the work behind them, so that cancel() gets it while a job runs.
    QMutex mutex;
    SyncEngine *activeEngine = nullptr;
    SyncBackend *activeBackend = nullptr;
};

} // namespace corkwren
