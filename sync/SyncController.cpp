// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncController.h"

#include "store/NoteStore.h"
#include "sync/NoteFile.h"
#include "sync/SecretStore.h"
#include "sync/SyncWorker.h"
#include "sync/Target.h"
#include "sync/backends/BackendKind.h"

#include <QFileInfo>
#include <QLocale>

#include <utility>

namespace corkwren {

namespace {

const QString passwordSecret = QStringLiteral("password");
const QString keySecret = QStringLiteral("key");
constexpr unsigned long stopTimeoutMs = 5000;

bool keepsPassword(const QString &kind)
{
    const BackendKind *found = findBackendKind(kind);
    return found && found->keepsPassword;
}

} // namespace

SyncController::SyncController(NoteStore *store, QObject *parent)
    : QObject(parent)
    , store(store)
    , ledger(*store)
    , secrets(new SecretStore(QFileInfo(store->databasePath()).absolutePath(), store->keychainId(), this))
    , worker(new SyncWorker(store->databasePath()))
    , plainFileConsent(
          [this] {
              return plainFileQuestion &&
                     plainFileQuestion(tr("CorkWren couldn't save your sync password to the system keychain.\n\nKeep "
                                          "it in a plain file in CorkWren's data folder instead? Anyone who can read "
                                          "that file can read your synced notes. If you choose No, sync works until "
                                          "you quit, and asks for the password again next time."));
          },
          [this](const QString &name, const QString &value) {
              // The secret store logs a failure; the secret still serves this run, and the next start asks for
              // the password again, as after a No.
              static_cast<void>(secrets->writePlainSecret(name, value));
          })
{
    qRegisterMetaType<SyncConnection>();
    qRegisterMetaType<ConnectOptions>();
    qRegisterMetaType<ConnectResult>();
    qRegisterMetaType<SyncKeys>();
    qRegisterMetaType<SyncReport>();

    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &SyncWorker::connected, this, &SyncController::onConnected);
    connect(worker, &SyncWorker::syncFinished, this, &SyncController::onSyncFinished);
    thread.setObjectName(QStringLiteral("CorkWren sync"));
    thread.start();

    debounceTimer.setSingleShot(true);
    connect(&debounceTimer, &QTimer::timeout, this, [this] { requestSync(false); });
    connect(&periodicTimer, &QTimer::timeout, this, [this] { requestSync(false); });
    connect(&statusTimer, &QTimer::timeout, this, &SyncController::statusChanged);
    setIntervals(Intervals());
}

SyncController::~SyncController()
{
    worker->cancel();
    thread.quit();
    if (!thread.wait(stopTimeoutMs)) {
        // Something below the pass ignores the cancel (a file call on a network share that hangs, say).
        // Waiting longer would keep the program from ever ending.
        qWarning("CorkWren: sync did not stop in time");
        thread.terminate();
        thread.wait();
    }
}

void SyncController::setClock(Clock clock)
{
    this->clock = clock;
    worker->setClock(std::move(clock));
}

void SyncController::setIntervals(const Intervals &intervals)
{
    debounceTimer.setInterval(intervals.debounceMs);
    periodicTimer.setInterval(intervals.periodicMs);
    statusTimer.setInterval(intervals.statusMs);
}

void SyncController::start()
{
    updateTimers();
    loadSecrets();
}

void SyncController::updateTimers()
{
    if (ledger.syncState().kind.isEmpty()) {
        periodicTimer.stop();
        statusTimer.stop();
        return;
    }
    if (!periodicTimer.isActive())
        periodicTimer.start();
    if (!statusTimer.isActive())
        statusTimer.start();
}

bool SyncController::isReady() const
{
    return targetState() == State::Ready || targetState() == State::Syncing;
}

void SyncController::syncNow()
{
    requestSync(true);
}

void SyncController::scheduleSync()
{
    if (isReady())
        debounceTimer.start();
}

SyncState SyncController::syncState() const
{
    return ledger.syncState();
}

void SyncController::requestSync(bool manual)
{
    if (state == State::Syncing) {
        rerunRequested = true;
        manualPass = manualPass || manual;
        return;
    }
    // Dropped while a connect runs: the pass that follows a successful connect answers it.
    if (state != State::Ready)
        return;
    const SyncState record = ledger.syncState();
    if (record.kind.isEmpty())
        return;

    debounceTimer.stop();
    state = State::Syncing;
    manualPass = manual;
    // This pass answers every request made before it.
    rerunRequested = false;
    // Both run here, synchronously: the windows' pending edits are in the database before the worker starts.
    emit aboutToSync();
    emit statusChanged();
    const SyncConnection connection{record.kind, record.location, record.username, password};
    const SyncKeys passKeys{record.encrypted, record.keyId, key};
    QMetaObject::invokeMethod(
        worker, [worker = worker, connection, passKeys] { worker->runSync(connection, passKeys); },
        Qt::QueuedConnection);
}

void SyncController::onSyncFinished(const SyncReport &report)
{
    // A pass that outlived its target (syncing was stopped meanwhile) says nothing about the current one.
    State &target = targetState();
    if (target == State::Syncing) {
        target = report.status == SyncStatus::SyncNeedsPassword ? State::NeedsPassword : State::Ready;
        unreadableCount = report.unreadable;
        // A pass that stopped early may not have looked at every note: what the last whole one found stands.
        if (report.status == SyncStatus::Synced)
            tooLong = report.tooLong;
    }
    if ((report.status == SyncStatus::SyncFailed || report.status == SyncStatus::SyncNeedsPassword) && manualPass)
        emit manualSyncFailed(report.message);
    // A manual request made during the pass was answered by it; the pass that follows counts as automatic.
    manualPass = false;
    emit syncFinished(report.changedNotes);
    emit statusChanged();
    if (rerunRequested)
        requestSync(false);
}

void SyncController::connectTarget(const SyncConnection &connection, const ConnectOptions &asked)
{
    SyncConnection target = connection;
    target.location = normalisedLocation(target.kind, target.location);
    // A target this device keeps as encrypted stays encrypted for it, whatever its info.json says now.
    ConnectOptions options = asked;
    options.deviceId = store->deviceId();
    const SyncState record = ledger.syncState();
    const bool sameTarget =
        record.kind == target.kind && normalisedLocation(record.kind, record.location) == target.location;
    if (sameTarget && (record.encrypted || !key.isEmpty()))
        options.knownEncrypted = true;
    // Connecting again to the target set up here, to change its login say, needs no encryption password.
    if (sameTarget && record.encrypted && !key.isEmpty()) {
        options.heldKeyId = record.keyId;
        options.heldKey = key;
    }
    if (state == State::Connecting) {
        // Only one connect is ever on the worker: the answer of the one in flight could not be told apart
        // from the answer to this one. The first is cut short and this one follows it.
        queuedConnect = QueuedConnect{target, options};
        worker->cancel();
        return;
    }
    stateUnderConnect = state;
    state = State::Connecting;
    emit statusChanged();
    startConnect(target, options);
}

void SyncController::startConnect(const SyncConnection &connection, const ConnectOptions &options)
{
    pending = connection;
    // The worker would start the connect only once a running pass has ended, and that pass is no longer
    // wanted.
    worker->cancel();
    QMetaObject::invokeMethod(
        worker, [worker = worker, connection, options] { worker->connectToTarget(connection, options); },
        Qt::QueuedConnection);
}

void SyncController::onConnected(const ConnectResult &result)
{
    if (queuedConnect) {
        // Superseded: nobody waits for this answer any more. A stop meanwhile was about this connect only.
        const QueuedConnect next = *std::exchange(queuedConnect, std::nullopt);
        connectStopped = false;
        startConnect(next.connection, next.options);
        return;
    }

    const SyncConnection target = std::exchange(pending, SyncConnection());
    state = stateUnderConnect;
    ConnectResult answer = result;
    // The user stopped syncing while this connect ran; setting the target up now would undo that.
    if (std::exchange(connectStopped, false)) {
        answer = ConnectResult();
        answer.message = tr("Syncing was stopped before the connection was set up.");
    }
    if (answer.status == ConnectStatus::Connected && !adoptTarget(target, answer)) {
        // Without the record the next start would know nothing of this target; better to say so now than to
        // sync until then.
        const QString reason = store->lastError();
        answer = ConnectResult();
        answer.message = tr("Could not save the sync settings: %1").arg(reason);
    }

    updateTimers();
    emit connectFinished(answer);
    emit statusChanged();
    if (answer.status == ConnectStatus::Connected)
        requestSync(false);
}

// Records the target of a successful connect, then takes its secrets in. Nothing changes when the store
// refuses the record: the earlier target, if any, stays configured.
bool SyncController::adoptTarget(const SyncConnection &connection, const ConnectResult &result)
{
    const SyncState previous = ledger.syncState();
    const bool sameTarget =
        connection.kind == previous.kind && connection.location == normalisedLocation(previous.kind, previous.location);
    SyncState record;
    record.kind = connection.kind;
    record.location = connection.location;
    record.username = connection.username;
    record.encrypted = result.encrypted;
    record.keyId = result.keyId;
    record.lastSyncAt = sameTarget ? previous.lastSyncAt : 0;
    if (!ledger.saveSyncState(record))
        return false;

    password = connection.password;
    key = result.key;
    // The worker answers in the order it was asked, so a pass that ran when the connect began has reported.
    state = State::Ready;
    plainFileConsent.reset();
    if (keepsPassword(connection.kind))
        saveSecret(passwordSecret, password);
    else
        secrets->removeSecret(passwordSecret);
    if (result.encrypted)
        saveSecret(keySecret, secretValue(keySecret));
    else
        secrets->removeSecret(keySecret);
    return true;
}

QString SyncController::secretValue(const QString &name) const
{
    if (name == passwordSecret)
        return password;
    return key.isEmpty() ? QString() : QString::fromLatin1(key.toBase64());
}

void SyncController::saveSecret(const QString &name, const QString &value)
{
    secrets->writeSecret(name, value, [this, name, value](bool stored) {
        // Only a secret that the configured target still uses is worth a question: after a stop, or a connect
        // that brought another password or key, this one is gone. An empty one needs no keeping at all.
        if (!stored && !value.isEmpty() && secretValue(name) == value)
            plainFileConsent.refused(name, value);
    });
}

void SyncController::loadSecrets()
{
    const SyncState record = ledger.syncState();
    if (record.kind.isEmpty())
        return;
    targetState() = State::LoadingSecrets;
    const bool encrypted = record.encrypted;
    if (!keepsPassword(record.kind)) {
        finishLoading(encrypted);
        return;
    }
    // Each answer checks that the target is still loading: a connect or a stop in the meantime replaced what
    // these secrets belong to.
    secrets->readSecret(passwordSecret, [this, encrypted](const QString &text) {
        if (targetState() != State::LoadingSecrets)
            return;
        // A password found nowhere is used as it is: the pass will say what the server thinks of it.
        password = text;
        finishLoading(encrypted);
    });
}

void SyncController::finishLoading(bool encrypted)
{
    if (!encrypted) {
        secretsLoaded(State::Ready);
        return;
    }
    secrets->readSecret(keySecret, [this](const QString &text) {
        if (targetState() != State::LoadingSecrets)
            return;
        key = QByteArray::fromBase64(text.toLatin1());
        // Anything but a whole data key is no key: the password has to unlock the target again.
        if (key.size() != dataKeyLength)
            key.clear();
        secretsLoaded(key.isEmpty() ? State::NeedsPassword : State::Ready);
    });
}

void SyncController::secretsLoaded(State loaded)
{
    targetState() = loaded;
    emit statusChanged();
    requestSync(false);
}

bool SyncController::stopSyncing(QString *error)
{
    if (!ledger.clearSyncState()) {
        if (error)
            *error = store->lastError();
        return false;
    }
    if (state == State::Connecting) {
        connectStopped = true;
        queuedConnect.reset();
    }
    targetState() = State::NotConfigured;
    worker->cancel();
    debounceTimer.stop();
    updateTimers();
    rerunRequested = false;
    secrets->removeSecret(passwordSecret);
    secrets->removeSecret(keySecret);
    plainFileConsent.dropRefused();
    password.clear();
    key.clear();
    unreadableCount = 0;
    tooLong.clear();
    emit statusChanged();
    return true;
}

QString SyncController::statusText() const
{
    return statusTextFor(state, ledger.syncState(), store->conflictCount(), unreadableCount, clock(), tooLong);
}

bool SyncController::needsAttention() const
{
    const SyncState record = ledger.syncState();
    return !record.kind.isEmpty() && (targetState() == State::NeedsPassword || !record.lastError.isEmpty());
}

QString SyncController::statusTextFor(State state, const SyncState &record, int conflicts, int unreadable, qint64 now,
                                      const QHash<QString, qint64> &tooLong)
{
    // The stored record speaks first: during the very first connect of a device nothing is set up yet.
    if (record.kind.isEmpty())
        return tr("Sync is not set up");
    if (state == State::Syncing || state == State::Connecting)
        return tr("Syncing…");
    if (state == State::NeedsPassword)
        return tr("Sync needs your password");

    QString text;
    if (!record.lastError.isEmpty()) {
        text = tr("Sync failed: %1").arg(record.lastError);
    } else if (record.lastSyncAt != 0) {
        const qint64 elapsed = now - record.lastSyncAt;
        // Minutes only, however long ago: after two hours the text says 120.
        text = elapsed > 59999 ? tr("Synced %1 min ago").arg(elapsed / 60000) : tr("Synced just now");
    } else {
        text = tr("Not synced yet");
    }

    if (conflicts == 1)
        text += tr(", 1 conflict");
    else if (conflicts > 1)
        text += tr(", %1 conflicts").arg(conflicts);
    if (unreadable == 1)
        text += tr(", 1 unreadable note");
    else if (unreadable > 1)
        text += tr(", %1 unreadable notes").arg(unreadable);
    // Sizes as the target takes them, sealed and in Base64 on an encrypted one, against the largest a note
    // may take; the note's own window says the same.
    if (tooLong.size() == 1) {
        const QLocale locale;
        text +=
            tr(", 1 note too long to sync (%1 of at most %2)")
                .arg(locale.formattedDataSize(tooLong.cbegin().value()), locale.formattedDataSize(noteContentLimit));
    } else if (tooLong.size() > 1) {
        text += tr(", %1 notes too long to sync").arg(tooLong.size());
    }
    return text;
}

} // namespace corkwren
