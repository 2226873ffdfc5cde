// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"
#include "store/SyncState.h"
#include "sync/SyncRecords.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>
#include <optional>

namespace corkwren {

class NoteStore;
class SecretStore;
class SyncWorker;

// The main thread's side of sync. It owns the sync thread and its worker, decides when a pass runs (after
// local edits, periodically, at start, after a connect, or on request), keeps at most one pass or connect
// in flight, keeps the configured target and its secrets, and makes the status line for the tray.
class SyncController : public QObject
{
    Q_OBJECT

public:
    // Asked when the keychain refused a secret: may it go into the plain file? True means yes. The user
    // interface shows the question box; without one, the answer is no.
    using PlainFileQuestion = std::function<bool(const QString &question)>;

    struct Intervals
    {
        int debounceMs = 10000; // after the last local edit
        int periodicMs = 300000;
        int statusMs = 60000; // so that "Synced %1 min ago" advances
    };

    explicit SyncController(NoteStore *store, QObject *parent = nullptr);
    ~SyncController() override;

    void start();
    bool isReady() const;
    void syncNow();
    void scheduleSync();
    void connectTarget(const corkwren::SyncConnection &connection, const corkwren::ConnectOptions &options);
    void stopSyncing();
    SyncState syncState() const;
    QString statusText() const;

    void setPlainFileQuestion(PlainFileQuestion question) { plainFileQuestion = std::move(question); }
    // The status line's time and the worker's, so that the outcome it records ages by the same clock. Set it
    // before the first connect or pass.
    void setClock(Clock clock);
    // Tests shorten the timers; the defaults are the program's.
    void setIntervals(const Intervals &intervals);

signals:
    void aboutToSync();
    void syncFinished();
    void statusChanged();
    void manualSyncFailed(const QString &error);
    void connectFinished(const corkwren::ConnectResult &result);

private:
    struct QueuedConnect
    {
        SyncConnection connection;
        ConnectOptions options;
    };

    void requestSync(bool manual);
    void saveSecret(const QString &name, const QString &value);
    void askAboutPlainFile();
    void loadSecrets();
    void finishLoading();
    void startConnect(const SyncConnection &connection, const ConnectOptions &options);
    void onConnected(const corkwren::ConnectResult &result);
    void onSyncFinished(const corkwren::SyncReport &report);

    NoteStore *store;
    SecretStore *secrets;
    QThread thread;
    SyncWorker *worker;
    QTimer debounceTimer;
    QTimer periodicTimer;
    QTimer statusTimer;
    SyncConnection current;
    SyncConnection pending;
    SyncKeys keys;
    bool ready = false;
    bool needsPassword = false;
    bool syncing = false;
    bool connecting = false;
    bool connectStopped = false; // syncing was stopped while the connect ran: its answer is void
    bool rerunRequested = false;
    bool manualPass = false;
    bool plainFileDeclined = false;
    int unreadableCount = 0;

    // A connect asked for while another is in flight waits here until the first one answers.
    std::optional<QueuedConnect> queuedConnect;
    // The user's Yes to the plain file holds, like a No, until the next successful connect, so that the
    // password and the key of one connect are asked about once.
    bool plainFileAccepted = false;
    // Secrets refused by the keychain while the question is on screen; they share its answer.
    bool askingAboutPlainFile = false;
    QList<QPair<QString, QString>> refusedSecrets;
    // Changes whenever the configured target changes (connect, stop), so that a secret read or refused for
    // an earlier target is not applied to, or written for, the current one.
    quint64 targetGeneration = 0;

    PlainFileQuestion plainFileQuestion;
    Clock clock = systemClock();
};

} // namespace corkwren
