// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"
#include "sync/PlainFileConsent.h"
#include "sync/SyncLedger.h"
#include "sync/SyncRecords.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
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
// in flight, records the configured target in the store and keeps its secrets, and makes the status line
// for the tray.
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

    // Exactly one at a time. A connect may begin in any of them; while it runs, the state it began in is
    // kept aside, so that a connect that fails changes nothing.
    enum class State
    {
        NotConfigured,  // no target on this device
        LoadingSecrets, // a stored target whose password or key is still on its way from the secret store
        Ready,          // passes may run; none is in flight
        Syncing,        // a pass is in flight
        NeedsPassword,  // the data key is missing or the target refused it; no pass until the next connect
        Connecting      // a connect is in flight
    };
    Q_ENUM(State)

    explicit SyncController(NoteStore *store, QObject *parent = nullptr);
    ~SyncController() override;

    void start();
    bool isReady() const;
    State currentState() const { return state; }
    void syncNow();
    void scheduleSync();
    void connectTarget(const corkwren::SyncConnection &connection, const corkwren::ConnectOptions &options);
    // False, with the store's reason in error, when the database kept the target: sync then goes on as
    // before, since a device that forgot its target only until the next start would be worse.
    bool stopSyncing(QString *error = nullptr);
    SyncState syncState() const;
    // The WebDAV password of the configured target as this device keeps it; empty until it has been read.
    QString savedPassword() const { return password; }
    // Whether this device keeps the configured target's data key, with which a connect to the same target
    // needs no encryption password.
    bool holdsKey() const { return !key.isEmpty(); }
    QString statusText() const;
    // The last pass failed, or the password is needed: sync waits for the user. Stays so while the next
    // pass runs, until its outcome is in.
    bool needsAttention() const;

    // The notes that the last completed pass did not write because they are too long, each with the size
    // its file would take (SyncReport::tooLong).
    QHash<QString, qint64> tooLongNotes() const { return tooLong; }

    // The tray's line for a state, the stored record of the target and its last outcome, the number of
    // conflict copies and of unreadable notes of the last pass, at the time now, and the notes too long to
    // sync.
    static QString statusTextFor(State state, const SyncState &record, int conflicts, int unreadable, qint64 now,
                                 const QHash<QString, qint64> &tooLong = {});

    void setPlainFileQuestion(PlainFileQuestion question) { plainFileQuestion = std::move(question); }
    // The status line's time and the worker's, so that the outcome it records ages by the same clock. Set it
    // before the first connect or pass.
    void setClock(Clock clock);
    // Tests shorten the timers; the defaults are the program's.
    void setIntervals(const Intervals &intervals);

signals:
    void aboutToSync();
    // changedNotes: the notes whose rows the pass wrote (SyncReport::changedNotes).
    void syncFinished(const QSet<QString> &changedNotes);
    void statusChanged();
    void manualSyncFailed(const QString &error);
    void connectFinished(const corkwren::ConnectResult &result);

private:
    struct QueuedConnect
    {
        SyncConnection connection;
        ConnectOptions options;
    };

    // The state apart from a connect in flight: the one it will return to.
    State &targetState() { return state == State::Connecting ? stateUnderConnect : state; }
    const State &targetState() const { return state == State::Connecting ? stateUnderConnect : state; }
    void requestSync(bool manual);
    void saveSecret(const QString &name, const QString &value);
    QString secretValue(const QString &name) const;
    void loadSecrets();
    void finishLoading(bool encrypted);
    void secretsLoaded(State loaded);
    void startConnect(const SyncConnection &connection, const ConnectOptions &options);
    bool adoptTarget(const SyncConnection &connection, const ConnectResult &result);
    void onConnected(const corkwren::ConnectResult &result);
    void onSyncFinished(const corkwren::SyncReport &report);
    // The periodic pass and the ageing status line run only while a target is set up: without one
    // they would wake the program for nothing.
    void updateTimers();

    NoteStore *store;
    SyncLedger ledger; // over store's connection
    SecretStore *secrets;
    QThread thread;
    SyncWorker *worker;
    QTimer debounceTimer;
    QTimer periodicTimer;
    QTimer statusTimer;

    State state = State::NotConfigured;
    State stateUnderConnect = State::NotConfigured;
    // The target itself is the store's sync_state row; memory holds only what the database must not.
    QString password;
    QByteArray key;
    SyncConnection pending;                     // the target of the connect in flight
    std::optional<QueuedConnect> queuedConnect; // asked for while another connect was in flight
    bool connectStopped = false;                // syncing was stopped while the connect ran: its answer is void
    bool rerunRequested = false;                // a pass was asked for while one ran
    bool manualPass = false;                    // a failure of the pass in flight is shown to the user
    int unreadableCount = 0;                    // of the last pass
    QHash<QString, qint64> tooLong;             // of the last pass that ran to its end

    PlainFileQuestion plainFileQuestion;
    PlainFileConsent plainFileConsent;
    Clock clock = systemClock();
};

} // namespace corkwren
