// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncController.h"

#include "store/NoteStore.h"
#include "sync/SecretStore.h"
#include "sync/SyncWorker.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <utility>

namespace corkwren {

namespace {

const QString passwordSecret = QStringLiteral("password");
const QString keySecret = QStringLiteral("key");
constexpr int dataKeyLength = 32;
constexpr unsigned long stopTimeoutMs = 5000;

// The backend sends credentials from the user name and password fields alone, so a password typed into
// the address is never used; it must not end up in the database in the clear either.
SyncConnection withoutAddressPassword(SyncConnection connection)
{
    if (connection.kind != QLatin1String("webdav"))
        return connection;
    QUrl url(connection.location);
    if (url.password().isEmpty())
        return connection;
    url.setPassword(QString());
    connection.location = url.toString();
    return connection;
}

} // namespace

SyncController::SyncController(NoteStore *store, QObject *parent)
    : QObject(parent)
    , store(store)
    , secrets(new SecretStore(QFileInfo(store->databasePath()).absolutePath(), store->deviceId(), this))
    , worker(new SyncWorker(store->databasePath()))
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
    periodicTimer.start();
    statusTimer.start();
    loadSecrets();
}

bool SyncController::isReady() const
{
    return ready && !needsPassword && !current.kind.isEmpty();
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
    return store->syncState();
}

void SyncController::requestSync(bool manual)
{
    if (connecting)
        return;
    if (syncing) {
        rerunRequested = true;
        manualPass = manualPass || manual;
        return;
    }
    if (!isReady())
        return;

    debounceTimer.stop();
    syncing = true;
    manualPass = manual;
    // Both run here, synchronously: the windows' pending edits are in the database before the worker starts.
    emit aboutToSync();
    emit statusChanged();
    QMetaObject::invokeMethod(
        worker, [worker = worker, connection = current, passKeys = keys] { worker->runSync(connection, passKeys); },
        Qt::QueuedConnection);
}

void SyncController::onSyncFinished(const SyncReport &report)
{
    syncing = false;
    unreadableCount = report.unreadable;
    if (report.status == SyncStatus::SyncNeedsPassword)
        needsPassword = true;
    if ((report.status == SyncStatus::SyncFailed || report.status == SyncStatus::SyncNeedsPassword) && manualPass)
        emit manualSyncFailed(report.message);
    // A manual request made during the pass was answered by it; the pass that follows counts as automatic.
    manualPass = false;
    emit syncFinished();
    emit statusChanged();
    if (rerunRequested && !connecting) {
        rerunRequested = false;
        requestSync(false);
    }
}

void SyncController::connectTarget(const SyncConnection &connection, const ConnectOptions &options)
{
    const SyncConnection target = withoutAddressPassword(connection);
    if (connecting) {
        // Only one connect is ever on the worker: the answer of the one in flight could not be told apart
        // from the answer to this one. The first is cut short and this one follows it.
        queuedConnect = QueuedConnect{target, options};
        worker->cancel();
        return;
    }
    connecting = true;
    emit statusChanged();
    startConnect(target, options);
}

void SyncController::startConnect(const SyncConnection &connection, const ConnectOptions &options)
{
    pending = connection;
    // A connect queued behind a running pass would wait for all of it, or run nested inside one of its
    // network waits; either way the pass is no longer wanted.
    worker->cancel();
    QMetaObject::invokeMethod(
        worker, [worker = worker, connection, options] { worker->connectToTarget(connection, options); },
        Qt::QueuedConnection);
}

void SyncController::onConnected(const ConnectResult &result)
{
    if (queuedConnect) {
        // Superseded: nobody waits for this answer any more.
        const QueuedConnect next = *std::exchange(queuedConnect, std::nullopt);
        startConnect(next.connection, next.options);
        return;
    }

    connecting = false;
    // The user stopped syncing while this connect ran; setting the target up now would undo that.
    ConnectResult answer = result;
    if (std::exchange(connectStopped, false)) {
        answer = ConnectResult();
        answer.message = tr("Syncing was stopped before the connection was set up.");
    }
    const bool success = answer.status == ConnectStatus::Connected;
    if (success) {
        const SyncState previous = store->syncState();
        const bool sameTarget = pending.kind == previous.kind && pending.location == previous.location;
        SyncState state;
        state.kind = pending.kind;
        state.location = pending.location;
        state.username = pending.username;
        state.encrypted = answer.encrypted;
        state.keyId = answer.keyId;
        state.lastSyncAt = sameTarget ? previous.lastSyncAt : 0;
        store->saveSyncState(state);

        ++targetGeneration;
        refusedSecrets.clear();
        current = pending;
        keys = SyncKeys{answer.encrypted, answer.keyId, answer.key};
        ready = true;
        needsPassword = false;
        plainFileDeclined = false;
        plainFileAccepted = false;

        if (current.kind == QLatin1String("webdav"))
            saveSecret(passwordSecret, current.password);
        else
            secrets->removeSecret(passwordSecret);
        if (keys.encrypted)
            saveSecret(keySecret, QString::fromLatin1(keys.key.toBase64()));
        else
            secrets->removeSecret(keySecret);
    }

    pending = SyncConnection();
    emit connectFinished(answer);
    emit statusChanged();
    if (success)
        requestSync(false);
}

void SyncController::saveSecret(const QString &name, const QString &value)
{
    const quint64 generation = targetGeneration;
    secrets->writeSecret(name, value, [this, name, value, generation](bool stored) {
        if (stored || generation != targetGeneration || plainFileDeclined)
            return;
        if (plainFileAccepted) {
            secrets->writePlainSecret(name, value);
            return;
        }
        refusedSecrets.append({name, value});
        // A question box runs an event loop of its own, in which the other secret's refusal may arrive; it
        // joins the question already on screen.
        if (!askingAboutPlainFile)
            askAboutPlainFile();
    });
}

void SyncController::askAboutPlainFile()
{
    askingAboutPlainFile = true;
    const QPointer<SyncController> self(this);
    const bool yes =
        plainFileQuestion &&
        plainFileQuestion(tr("CorkWren couldn't save your sync password to the system keychain.\n\nKeep it in a plain "
                             "file in CorkWren's data folder instead? Anyone who can read that file can read your "
                             "synced notes. If you choose No, sync works until you quit, and asks for the password "
                             "again next time."));
    if (!self)
        return;
    askingAboutPlainFile = false;
    plainFileAccepted = yes;
    plainFileDeclined = !yes;
    // Secrets of a target that was stopped or replaced while the question was open were dropped meanwhile.
    const QList<QPair<QString, QString>> refused = std::exchange(refusedSecrets, {});
    if (!yes)
        return;
    for (const auto &[name, value] : refused)
        secrets->writePlainSecret(name, value);
}

void SyncController::loadSecrets()
{
    const SyncState state = store->syncState();
    if (state.kind.isEmpty())
        return;
    current = SyncConnection{state.kind, state.location, state.username, QString()};
    keys = SyncKeys{state.encrypted, state.keyId, QByteArray()};

    if (current.kind != QLatin1String("webdav")) {
        finishLoading();
        return;
    }
    const quint64 generation = targetGeneration;
    secrets->readSecret(passwordSecret, [this, generation](const QString &password) {
        if (generation != targetGeneration)
            return;
        // A password found nowhere is used as it is: the pass will say what the server thinks of it.
        current.password = password;
        finishLoading();
    });
}

void SyncController::finishLoading()
{
    if (!keys.encrypted) {
        ready = true;
        needsPassword = false;
        emit statusChanged();
        requestSync(false);
        return;
    }
    const quint64 generation = targetGeneration;
    secrets->readSecret(keySecret, [this, generation](const QString &text) {
        if (generation != targetGeneration)
            return;
        keys.key = QByteArray::fromBase64(text.toLatin1());
        // Anything but a whole data key is no key: the password has to unlock the target again.
        if (keys.key.size() != dataKeyLength)
            keys.key.clear();
        ready = true;
        needsPassword = keys.key.isEmpty();
        emit statusChanged();
        requestSync(false);
    });
}

void SyncController::stopSyncing()
{
    if (connecting) {
        connectStopped = true;
        queuedConnect.reset();
    }
    worker->cancel();
    debounceTimer.stop();
    rerunRequested = false;
    store->clearSyncState();
    secrets->removeSecret(passwordSecret);
    secrets->removeSecret(keySecret);

    ++targetGeneration;
    refusedSecrets.clear();
    current = SyncConnection();
    keys = SyncKeys();
    ready = false;
    needsPassword = false;
    unreadableCount = 0;
    emit statusChanged();
}

QString SyncController::statusText() const
{
    const SyncState state = store->syncState();
    if (state.kind.isEmpty())
        return tr("Sync is not set up");
    if (syncing || connecting)
        return tr("Syncing…");
    if (needsPassword)
        return tr("Sync needs your password");

    QString text;
    if (!state.lastError.isEmpty()) {
        text = tr("Sync failed: %1").arg(state.lastError);
    } else if (state.lastSyncAt != 0) {
        const qint64 elapsed = clock() - state.lastSyncAt;
        // Minutes only, however long ago: after two hours the text says 120.
        text = elapsed > 59999 ? tr("Synced %1 min ago").arg(elapsed / 60000) : tr("Synced just now");
    } else {
        text = tr("Not synced yet");
    }

    const int conflicts = store->conflictCount();
    if (conflicts == 1)
        text += tr(", 1 conflict");
    else if (conflicts > 1)
        text += tr(", %1 conflicts").arg(conflicts);
    if (unreadableCount == 1)
        text += tr(", 1 unreadable note");
    else if (unreadableCount > 1)
        text += tr(", %1 unreadable notes").arg(unreadableCount);
    return text;
}

} // namespace corkwren
