// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncController.h"

#include "store/Identifiers.h"
#include "store/NoteStore.h"
#include "support/ApacheServer.h"
#include "support/KeyringTestMain.h"
#include "support/LogRecorder.h"
#include "support/NoteState.h"
#include "support/RefusedWrites.h"
#include "support/ScriptedHttpServer.h"
#include "sync/NoteFile.h"
#include "sync/SecretStore.h"
#include "sync/SyncLedger.h"
#include "sync/Target.h"
#include "sync/backends/FolderBackend.h"
#include "sync/backends/WebDavBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace corkwren;

// This one executable runs in two settings, like the secret store's test. Under tests/support/with-keyring.sh
// it talks to a private, unlocked gnome-keyring; started any other way it cuts itself off from every
// session bus, so the keychain refuses every write and the plain-file question comes up.

namespace {

constexpr int waitMs = 30000;

const QString plainFileQuestionText = QStringLiteral(
    "CorkWren couldn't save your sync password to the system keychain.\n\nKeep it in a plain file in CorkWren's data "
    "folder instead? Anyone who can read that file can read your synced notes. If you choose No, sync works until "
    "you quit, and asks for the password again next time.");

int modeOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

ConnectOptions connectOptions(bool encrypt, const QString &password = QStringLiteral("juniper tea"))
{
    ConnectOptions options;
    options.encrypt = encrypt;
    options.password = encrypt ? password : QString();
    options.confirmPassword = options.password;
    options.kdf = testKdf();
    return options;
}

SyncConnection folderTarget(const QString &path)
{
    return SyncConnection{QStringLiteral("folder"), path, QString(), QString()};
}

// A target made ready by another device, and this device's row for it, as if it had connected earlier.
bool configureFolder(NoteStore &store, const QString &path, bool encrypt = false)
{
    FolderBackend backend(path);
    const ConnectResult result = prepareTarget(backend, connectOptions(encrypt));
    SyncState state;
    state.kind = QStringLiteral("folder");
    state.location = path;
    state.encrypted = result.encrypted;
    state.keyId = result.keyId;
    return result.status == ConnectStatus::Connected && SyncLedger(store).saveSyncState(state);
}

// Rewrites the kind of the stored target as another program version would, behind the store's back.
bool storeKind(const QString &databasePath, const QString &kind)
{
    const QString connection = QStringLiteral("kind-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("UPDATE sync_state SET kind = ?"));
            query.addBindValue(kind);
            done = query.exec() && query.numRowsAffected() == 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

QString addNote(NoteStore &store, const QString &body)
{
    const Note note = store.createNote(QStringLiteral("yellow"));
    if (!store.setBody(note.id, body))
        qFatal("could not write a note to set up the test: %s", qPrintable(store.lastError()));
    return note.id;
}

// One device: its database with the main thread's store, and the sync controller as the note manager makes
// it, with every signal counted and the plain-file question answered by the test.
struct Program
{
    QTemporaryDir dir;
    NoteStore store{dir.filePath(QStringLiteral("corkwren.sqlite"))};
    std::unique_ptr<SyncController> controller;
    SyncController::Intervals intervals;
    Clock clock;

    bool answer = false;
    bool answerInsideEventLoop = false; // like a real question box, which runs one while it waits
    QStringList questions;
    int started = 0;
    int finished = 0;
    QStringList statusLines; // the status text at every statusChanged
    QStringList manualFailures;
    QList<ConnectResult> connects;
    QList<SyncState> statesAtConnect;
    QStringList statusAtStart;

    Program() { store.open(); }

    QString plainFile() const { return dir.filePath(QStringLiteral("sync-secrets.ini")); }
    QVariant plainEntry(const QString &name) const { return QSettings(plainFile(), QSettings::IniFormat).value(name); }

    void launch(bool start = true)
    {
        controller = std::make_unique<SyncController>(&store);
        SyncController *c = controller.get();
        c->setIntervals(intervals);
        if (clock)
            c->setClock(clock);
        c->setPlainFileQuestion([this](const QString &question) {
            questions << question;
            if (answerInsideEventLoop)
                QTest::qWait(500);
            return answer;
        });
        QObject::connect(c, &SyncController::aboutToSync, c, [this, c] {
            ++started;
            statusAtStart << c->statusText();
        });
        QObject::connect(c, &SyncController::syncFinished, c, [this] { ++finished; });
        QObject::connect(c, &SyncController::statusChanged, c, [this, c] { statusLines << c->statusText(); });
        QObject::connect(c, &SyncController::manualSyncFailed, c,
                         [this](const QString &error) { manualFailures << error; });
        QObject::connect(c, &SyncController::connectFinished, c, [this](const ConnectResult &result) {
            connects << result;
            statesAtConnect << SyncLedger(store).syncState();
        });
        if (start)
            c->start();
    }
    void quit() { controller.reset(); }

    // Waits until every pass that started has reported.
    bool idle()
    {
        return QTest::qWaitFor([this] { return finished == started; }, waitMs);
    }
    bool passes(int count)
    {
        return QTest::qWaitFor([&] { return finished >= count; }, waitMs) && idle();
    }

    // Connects and, on success, waits for the first pass that follows.
    std::optional<ConnectResult> connectTo(const SyncConnection &connection, const ConnectOptions &options)
    {
        const qsizetype before = connects.size();
        controller->connectTarget(connection, options);
        if (!QTest::qWaitFor([&] { return connects.size() > before; }, waitMs))
            return std::nullopt;
        if (!idle())
            return std::nullopt;
        return connects.last();
    }
};

// A folder of its own on the Apache fixture's server.
std::optional<QUrl> apacheFolder(const ApacheServer &server)
{
    WebDavBackend root(server.url, server.user, server.password);
    const QString name = QStringLiteral("controller-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (root.makeDirectory(name).status != BackendStatus::Ok)
        return std::nullopt;
    return server.url.resolved(QUrl(name + QLatin1Char('/')));
}

} // namespace

class TestSyncController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void nothingRunsWithoutATarget();
    void connectsSaveTheTargetAndStartOnePass();
    void aConnectDuringAConnectReplacesIt();
    void aConnectWhileSecretsLoadWins();
    void aFolderIsStoredInOneSpelling();
    void aStoredKindOfNoKnownBackendFails();
    void aTargetTurnedPlainIsRefused_data();
    void aTargetTurnedPlainIsRefused();
    void refusedStoreWritesChangeNothing();
    void editsAreDebounced();
    void periodicPassesRun();
    void statusAgesBetweenPasses();
    void syncNowDuringAPass_data();
    void syncNowDuringAPass();
    void needsPasswordStopsPassesUntilConnect();
    void statusTextFor_data();
    void statusTextFor();
    void statusTextReadsTheStoreAndTheClock();
    void suffixesFollowInOrder_data();
    void suffixesFollowInOrder();
    void keychainRefusal_data();
    void keychainRefusal();
    void passwordInTheAddressIsNotStored();
    void stopSyncingForgetsTheTarget();
    void stopBeforeTheKeychainAnswers();
    void stopDuringAConnectWins_data();
    void stopDuringAConnectWins();
    void quitWhileTheKeychainIsBusy();
    void hangingWorkIsCutOffAtQuit_data();
    void hangingWorkIsCutOffAtQuit();
    void unstoppableWorkIsAbandonedAfterFiveSeconds();
};

void TestSyncController::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
}

void TestSyncController::nothingRunsWithoutATarget()
{
    Program program;
    program.intervals = {50, 50, 50};
    program.launch();
    program.controller->syncNow();
    program.controller->scheduleSync();
    QTest::qWait(300);
    QCOMPARE(program.started, 0);
    // Not even the status line ticks: without a target the program has no reason to wake.
    QCOMPARE(program.statusLines, QStringList());
    QVERIFY(!program.controller->isReady());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Sync is not set up"));
    QCOMPARE(program.controller->syncState().kind, QString());
}

// The first connect of a device, a connect to the same target again and one to another target.
void TestSyncController::connectsSaveTheTargetAndStartOnePass()
{
    QTemporaryDir target;
    QTemporaryDir otherTarget;
    Program program;
    program.launch();
    const QString id = addNote(program.store, QStringLiteral("Pick up the parcel"));

    program.controller->connectTarget(folderTarget(target.path()), connectOptions(false));
    // Nothing is stored before the connect answers, so the status still says so.
    QCOMPARE(program.controller->statusText(), QStringLiteral("Sync is not set up"));
    QVERIFY(program.passes(1));
    QCOMPARE(program.connects.size(), 1);
    QCOMPARE(program.connects.last().status, ConnectStatus::Connected);
    const SyncState saved = program.statesAtConnect.last();
    QCOMPARE(saved.kind, QStringLiteral("folder"));
    QCOMPARE(saved.location, target.path());
    QCOMPARE(saved.username, QString());
    QVERIFY(!saved.encrypted);
    QCOMPARE(saved.lastSyncAt, 0);
    QCOMPARE(program.started, 1);
    QCOMPARE(program.statusAtStart, QStringList{QStringLiteral("Syncing…")});
    QVERIFY(program.controller->isReady());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
    QCOMPARE(noteFileNames(target.path()), QStringList{id + QStringLiteral(".json")});
    const qint64 lastSyncAt = SyncLedger(program.store).syncState().lastSyncAt;
    QVERIFY(lastSyncAt > 0);

    // Requests while a connect is in flight are dropped; the pass after the connect is the only one.
    program.controller->connectTarget(folderTarget(target.path()), connectOptions(false));
    QCOMPARE(program.controller->statusText(), QStringLiteral("Syncing…"));
    program.controller->syncNow();
    program.controller->scheduleSync();
    QCOMPARE(program.started, 1);
    QVERIFY(program.passes(2));
    QTest::qWait(300);
    QCOMPARE(program.started, 2);
    QCOMPARE(program.statesAtConnect.last().lastSyncAt, lastSyncAt);

    program.controller->connectTarget(folderTarget(otherTarget.path()), connectOptions(false));
    QVERIFY(program.passes(3));
    QCOMPARE(program.statesAtConnect.last().location, otherTarget.path());
    QCOMPARE(program.statesAtConnect.last().lastSyncAt, 0);
    QCOMPARE(noteFileNames(otherTarget.path()), QStringList{id + QStringLiteral(".json")});
    QCOMPARE(program.manualFailures, QStringList());
}

void TestSyncController::aTargetTurnedPlainIsRefused_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::newRow("encryption asked") << true;
    QTest::newRow("encryption not asked") << false;
}

// Someone rewrites the info.json of a target this device set up as encrypted to say it is plain. Setting
// the same target up again is refused, and nothing, least of all a note in the clear, is written to it.
void TestSyncController::aTargetTurnedPlainIsRefused()
{
    QFETCH(bool, encrypt);
    QTemporaryDir target;
    Program program;
    program.launch();
    addNote(program.store, QStringLiteral("Only for the encrypted target"));
    const std::optional<ConnectResult> first = program.connectTo(folderTarget(target.path()), connectOptions(true));
    QVERIFY(first && first->status == ConnectStatus::Connected && first->encrypted);
    QVERIFY(program.controller->isReady());

    QFile info(target.filePath(targetInfoPath));
    QVERIFY(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
    info.write(targetInfoJson(TargetInfo{1, false, QString(), {}}));
    info.close();
    const QStringList notesBefore = noteFileNames(target.path());
    QByteArray filesBefore;
    for (const QString &name : notesBefore) {
        QFile file(target.filePath(targetNotesPath + QLatin1Char('/') + name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        filesBefore += file.readAll();
    }

    const std::optional<ConnectResult> again = program.connectTo(folderTarget(target.path()), connectOptions(encrypt));
    QVERIFY(again);
    QCOMPARE(again->status, ConnectStatus::ConnectFailed);
    QCOMPARE(again->message,
             QStringLiteral("This target was set up with encryption on this device, but it now says it isn't "
                            "encrypted, so nothing was written to it. If that is expected, stop syncing on this "
                            "device first, then set the target up again."));
    QVERIFY(SyncLedger(program.store).syncState().encrypted);
    // A pass refuses the target as well.
    program.controller->syncNow();
    QVERIFY(program.idle());
    QVERIFY(SyncLedger(program.store)
                .syncState()
                .lastError.startsWith(QStringLiteral("The target now says it isn't encrypted")));
    QCOMPARE(noteFileNames(target.path()), notesBefore);
    QByteArray filesAfter;
    for (const QString &name : notesBefore) {
        QFile file(target.filePath(targetNotesPath + QLatin1Char('/') + name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        filesAfter += file.readAll();
    }
    QCOMPARE(filesAfter, filesBefore);
    QVERIFY(!filesAfter.contains("Only for the encrypted target"));
}

// The settings dialog can be closed while it connects and opened again for a second connect. Only the
// second one's answer counts, and it must not be mistaken for the first's.
void TestSyncController::aConnectDuringAConnectReplacesIt()
{
    QTemporaryDir first;
    QTemporaryDir second;
    Program program;
    program.launch();
    const QString id = addNote(program.store, QStringLiteral("Water the fern"));

    program.controller->connectTarget(folderTarget(first.path()), connectOptions(false));
    program.controller->connectTarget(folderTarget(second.path()), connectOptions(false));
    QVERIFY(program.passes(1));
    QTest::qWait(300);
    QCOMPARE(program.connects.size(), 1);
    QCOMPARE(program.connects.first().status, ConnectStatus::Connected);
    QCOMPARE(program.controller->syncState().location, second.path());
    QCOMPARE(program.started, 1);
    QCOMPARE(noteFileNames(second.path()), QStringList{id + QStringLiteral(".json")});
    QCOMPARE(noteFileNames(first.path()), QStringList());
}

// The stored target's secrets are still on their way when a connect to another target answers. What
// arrives late belongs to the old target and must not touch the new one: here the old target's missing key
// would otherwise make the new one ask for a password it never had.
void TestSyncController::aConnectWhileSecretsLoadWins()
{
    QTemporaryDir oldTarget;
    QTemporaryDir newTarget;
    Program program;
    QVERIFY(configureFolder(program.store, oldTarget.path(), true));
    program.launch(false);
    program.controller->connectTarget(folderTarget(newTarget.path()), connectOptions(false));
    // The connect's answer is queued for the main thread before the secrets are even asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program.controller->start();

    QTRY_COMPARE_WITH_TIMEOUT(program.connects.size(), 1, waitMs);
    QCOMPARE(program.connects.first().status, ConnectStatus::Connected);
    QVERIFY(program.idle());
    QTest::qWait(500);
    QCOMPARE(program.controller->syncState().location, newTarget.path());
    QVERIFY(program.controller->isReady());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
    QCOMPARE(program.started, 1);
}

// However a folder is typed, it is one target: stored in one spelling, and met again with its last sync.
void TestSyncController::aFolderIsStoredInOneSpelling()
{
    QTemporaryDir target;
    Program program;
    program.launch();
    addNote(program.store, QStringLiteral("Sharpen the saw"));

    QVERIFY(program.connectTo(folderTarget(target.path() + QStringLiteral("/")), connectOptions(false)));
    QCOMPARE(program.connects.last().status, ConnectStatus::Connected);
    QCOMPARE(program.statesAtConnect.last().location, target.path());
    const qint64 lastSyncAt = SyncLedger(program.store).syncState().lastSyncAt;
    QVERIFY(lastSyncAt > 0);

    const QString respelled = QDir::current().relativeFilePath(target.path()) + QStringLiteral("/./gone/..");
    QVERIFY(program.connectTo(folderTarget(respelled), connectOptions(false)));
    QCOMPARE(program.connects.last().status, ConnectStatus::Connected);
    QCOMPARE(program.statesAtConnect.last().location, target.path());
    QCOMPARE(program.statesAtConnect.last().lastSyncAt, lastSyncAt);
}

// Settings that name a kind this version has no backend for (written by a newer one, or damaged) are not
// taken for a folder at the stored location: each pass fails, and the status line says why.
void TestSyncController::aStoredKindOfNoKnownBackendFails()
{
    QTemporaryDir target;
    Program program;
    QVERIFY(configureFolder(program.store, target.path()));
    QVERIFY(storeKind(program.store.databasePath(), QStringLiteral("bucket")));
    addNote(program.store, QStringLiteral("Water the ferns"));

    program.launch();
    QVERIFY(program.passes(1));
    QCOMPARE(noteFileNames(target.path()), QStringList());
    QVERIFY(program.controller->needsAttention());
    const QString status = program.controller->statusText();
    QVERIFY2(status.startsWith(QStringLiteral("Sync failed: ")) && status.contains(QStringLiteral("\"bucket\"")),
             qPrintable(status));
}

// A target the database will not record must not look set up: the connect is answered as failed, none of
// its secrets is kept, no pass runs for it, and the earlier target goes on as before. A stop the database
// refuses likewise leaves sync running, and says why.
void TestSyncController::refusedStoreWritesChangeNothing()
{
    QTemporaryDir oldTarget;
    QTemporaryDir newTarget;
    Program program;
    QVERIFY(configureFolder(program.store, oldTarget.path()));
    program.launch();
    QVERIFY(program.passes(1));
    const QString databasePath = program.store.databasePath();

    QVERIFY(refuseWrites(databasePath, QStringLiteral("sync_state"), QStringLiteral("INSERT")));
    const std::optional<ConnectResult> refused =
        program.connectTo(folderTarget(newTarget.path()), connectOptions(true));
    QVERIFY(refused);
    QCOMPARE(refused->status, ConnectStatus::ConnectFailed);
    QVERIFY2(refused->message.startsWith(QStringLiteral("Could not save the sync settings: ")) &&
                 refused->message.contains(QStringLiteral("refused by the test")),
             qPrintable(refused->message));
    QTest::qWait(300);
    QCOMPARE(program.started, 1);
    // The new target's key was never offered to the plain file.
    QCOMPARE(program.questions, QStringList());
    QCOMPARE(SyncLedger(program.store).syncState().location, oldTarget.path());
    QVERIFY(program.controller->isReady());
    program.controller->syncNow();
    QVERIFY(program.passes(2));
    QCOMPARE(program.manualFailures, QStringList());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
    QVERIFY(refuseWrites(databasePath, QStringLiteral("sync_state"), QStringLiteral("INSERT"), false));

    QVERIFY(refuseWrites(databasePath, QStringLiteral("sync_state"), QStringLiteral("DELETE")));
    QString error;
    QVERIFY(!program.controller->stopSyncing(&error));
    QVERIFY2(error.contains(QStringLiteral("refused by the test")), qPrintable(error));
    QCOMPARE(SyncLedger(program.store).syncState().location, oldTarget.path());
    QVERIFY(program.controller->isReady());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
    program.controller->syncNow();
    QVERIFY(program.passes(3));

    QVERIFY(refuseWrites(databasePath, QStringLiteral("sync_state"), QStringLiteral("DELETE"), false));
    QVERIFY(program.controller->stopSyncing(&error));
    QCOMPARE(program.controller->statusText(), QStringLiteral("Sync is not set up"));
}

// Every edit starts the quiet time again. The edits come closer together than the debounce, but spread
// over more than it: one pass follows, after the last of them.
void TestSyncController::editsAreDebounced()
{
    constexpr int debounceMs = 2500;
    constexpr int gapMs = 1500;
    QTemporaryDir target;
    Program program;
    QVERIFY(configureFolder(program.store, target.path()));
    program.intervals.debounceMs = debounceMs;
    program.launch();
    QVERIFY(program.passes(1));

    const QString id = addNote(program.store, QStringLiteral("Draft"));
    program.controller->scheduleSync();
    for (int edit = 1; edit <= 3; ++edit) {
        QTest::qWait(gapMs);
        // A debounce that ran from the first edit alone would have started a pass by the second wait.
        QCOMPARE(program.started, 1);
        QVERIFY(program.store.setBody(id, QStringLiteral("Draft %1").arg(edit)));
        program.controller->scheduleSync();
    }
    QTest::qWait(gapMs);
    QCOMPARE(program.started, 1);
    QVERIFY(program.passes(2));
    QCOMPARE(program.started, 2);
    QFile file(target.filePath(QStringLiteral("CorkWren/notes/%1.json").arg(id)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Draft 3"));
}

void TestSyncController::periodicPassesRun()
{
    QTemporaryDir target;
    Program program;
    QVERIFY(configureFolder(program.store, target.path()));
    program.intervals = {60000, 200, 60000};
    program.launch();
    QVERIFY(program.passes(3));
    QCOMPARE(program.manualFailures, QStringList());
}

// Between passes the status line still ages: with no pass for minutes, "Synced %1 min ago" moves on by
// the status timer alone. The pass records its time by the same clock that the status line reads.
void TestSyncController::statusAgesBetweenPasses()
{
    QTemporaryDir target;
    Program program;
    QVERIFY(configureFolder(program.store, target.path()));
    program.intervals = {600000, 600000, 100};
    std::atomic<qint64> now{1765000000000};
    program.clock = [&now] { return now.load(); };
    program.launch();
    QVERIFY(program.passes(1));
    QCOMPARE(SyncLedger(program.store).syncState().lastSyncAt, now.load());
    QCOMPARE(program.statusLines.last(), QStringLiteral("Synced just now"));

    now += 60000;
    QTRY_COMPARE_WITH_TIMEOUT(program.statusLines.last(), QStringLiteral("Synced 1 min ago"), waitMs);
    now += 60000;
    QTRY_COMPARE_WITH_TIMEOUT(program.statusLines.last(), QStringLiteral("Synced 2 min ago"), waitMs);
    QCOMPARE(program.started, 1);
}

void TestSyncController::syncNowDuringAPass_data()
{
    QTest::addColumn<bool>("firstIsManual");
    QTest::addColumn<bool>("targetBroken");
    QTest::addColumn<int>("manualFailures");
    QTest::newRow("now during a manual pass, failing") << true << true << 1;
    QTest::newRow("now during an automatic pass, failing") << false << true << 1;
    QTest::newRow("now during a manual pass") << true << false << 0;
    QTest::newRow("now during an automatic pass") << false << false << 0;
}

// "Sync now" during a pass starts no second pass at once but exactly one after it; the manual request is
// answered by the pass that was running, and a failure of it is reported once.
void TestSyncController::syncNowDuringAPass()
{
    QFETCH(bool, firstIsManual);
    QFETCH(bool, targetBroken);
    QFETCH(int, manualFailures);
    QTemporaryDir target;
    Program program;
    QVERIFY(configureFolder(program.store, target.path()));
    if (targetBroken)
        QVERIFY(QDir(target.filePath(QStringLiteral("CorkWren"))).removeRecursively());

    // Start-up asks for an automatic pass straight away, and the target needs no secret, so it is running.
    program.launch();
    QCOMPARE(program.started, 1);
    if (firstIsManual) {
        QVERIFY(program.passes(1));
        program.controller->syncNow();
    }
    const int before = program.started;
    program.controller->syncNow();
    program.controller->syncNow();
    QCOMPARE(program.started, before);
    QVERIFY(program.passes(before + 1));
    QTest::qWait(300);
    QCOMPARE(program.started, before + 1);

    const QString missing =
        QStringLiteral("The sync target wasn't found. If it is a network folder, check that it is mounted.");
    QCOMPARE(program.manualFailures, QStringList(manualFailures, missing));
    if (targetBroken)
        QCOMPARE(program.controller->statusText(), QStringLiteral("Sync failed: ") + missing);
    else
        QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
}

// The target was set up afresh with a new key: this device's key no longer fits, and only a new connect
// with the password brings sync back.
void TestSyncController::needsPasswordStopsPassesUntilConnect()
{
    QTemporaryDir target;
    Program program;
    program.launch();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: keychain write failed: ")));
    QVERIFY(program.connectTo(folderTarget(target.path()), connectOptions(true)));
    QCOMPARE(program.connects.last().status, ConnectStatus::Connected);
    QTRY_COMPARE_WITH_TIMEOUT(program.questions.size(), 1, waitMs);

    QVERIFY(QDir(target.filePath(QStringLiteral("CorkWren"))).removeRecursively());
    FolderBackend other(target.path());
    QCOMPARE(prepareTarget(other, connectOptions(true, QStringLiteral("new password"))).status,
             ConnectStatus::Connected);
    const Note original = program.store.createNote(QStringLiteral("blue"));
    QVERIFY(program.store.createConflictCopy(original, QStringLiteral("copy")));

    program.manualFailures.clear();
    program.controller->syncNow();
    QVERIFY(program.idle());
    QCOMPARE(program.manualFailures, QStringList{QStringLiteral("Sync needs the encryption password.")});
    QCOMPARE(program.controller->statusText(), QStringLiteral("Sync needs your password"));
    QVERIFY(!program.controller->isReady());

    // Neither the timers nor the edits nor "Sync now" start a pass now.
    program.controller->setIntervals({50, 100, 60000});
    const int passes = program.started;
    program.controller->scheduleSync();
    program.controller->syncNow();
    QTest::qWait(600);
    QCOMPARE(program.started, passes);
    QCOMPARE(program.controller->statusText(), QStringLiteral("Sync needs your password"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: keychain write failed: ")));
    QVERIFY(program.connectTo(folderTarget(target.path()), connectOptions(true, QStringLiteral("new password"))));
    QCOMPARE(program.connects.last().status, ConnectStatus::Connected);
    // A successful connect asks again about the plain file, since the earlier No was for the earlier key.
    QTRY_COMPARE_WITH_TIMEOUT(program.questions.size(), 2, waitMs);
    QVERIFY(program.started > passes);
    QVERIFY(program.controller->isReady());
    QVERIFY(program.idle());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now, 1 conflict"));
}

void TestSyncController::statusTextFor_data()
{
    using State = SyncController::State;
    QTest::addColumn<SyncController::State>("state");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("lastSyncAt");
    QTest::addColumn<QString>("lastError");
    QTest::addColumn<int>("conflicts");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("text");
    const qint64 at = 1765000000000;
    const QString folder = QStringLiteral("folder");
    const QString none;

    // The stored record speaks first, then the state; neither takes suffixes.
    QTest::newRow("nothing stored") << State::NotConfigured << none << qint64(0) << none << 2 << 1 << qint64(0)
                                    << "Sync is not set up";
    QTest::newRow("first connect") << State::Connecting << none << qint64(0) << none << 0 << 0 << qint64(0)
                                   << "Sync is not set up";
    QTest::newRow("connect, target stored")
        << State::Connecting << folder << at << none << 1 << 1 << qint64(0) << "Syncing…";
    QTest::newRow("syncing") << State::Syncing << folder << at << "It failed." << 2 << 2 << qint64(0) << "Syncing…";
    QTest::newRow("needs password") << State::NeedsPassword << folder << at << "It failed." << 2 << 2 << qint64(0)
                                    << "Sync needs your password";
    QTest::newRow("loading secrets") << State::LoadingSecrets << folder << at << none << 0 << 0 << qint64(90000)
                                     << "Synced 1 min ago";

    // The last outcome, by the clock.
    QTest::newRow("59 999 ms") << State::Ready << folder << at << none << 0 << 0 << qint64(59999) << "Synced just now";
    QTest::newRow("60 000 ms") << State::Ready << folder << at << none << 0 << 0 << qint64(60000) << "Synced 1 min ago";
    QTest::newRow("119 999 ms") << State::Ready << folder << at << none << 0 << 0 << qint64(119999)
                                << "Synced 1 min ago";
    QTest::newRow("120 000 ms") << State::Ready << folder << at << none << 0 << 0 << qint64(120000)
                                << "Synced 2 min ago";
    QTest::newRow("two hours") << State::Ready << folder << at << none << 0 << 0 << qint64(7200000)
                               << "Synced 120 min ago";
    QTest::newRow("clock went back") << State::Ready << folder << at << none << 0 << 0 << qint64(-5000)
                                     << "Synced just now";
    QTest::newRow("never synced") << State::Ready << folder << qint64(0) << none << 0 << 0 << qint64(0)
                                  << "Not synced yet";
    QTest::newRow("failed") << State::Ready << folder << at << "The folder is gone." << 0 << 0 << qint64(0)
                            << "Sync failed: The folder is gone.";

    // Suffixes, conflicts before unreadable notes.
    QTest::newRow("one conflict") << State::Ready << folder << at << none << 1 << 0 << qint64(0)
                                  << "Synced just now, 1 conflict";
    QTest::newRow("two conflicts, one unreadable") << State::Ready << folder << at << none << 2 << 1 << qint64(0)
                                                   << "Synced just now, 2 conflicts, 1 unreadable note";
    QTest::newRow("three unreadable") << State::Ready << folder << at << none << 0 << 3 << qint64(0)
                                      << "Synced just now, 3 unreadable notes";
    QTest::newRow("never synced, one of each") << State::Ready << folder << qint64(0) << none << 1 << 1 << qint64(0)
                                               << "Not synced yet, 1 conflict, 1 unreadable note";
    QTest::newRow("failed, conflicts") << State::Ready << folder << at << "Offline." << 3 << 0 << qint64(0)
                                       << "Sync failed: Offline., 3 conflicts";
}

void TestSyncController::statusTextFor()
{
    QFETCH(SyncController::State, state);
    QFETCH(QString, kind);
    QFETCH(qint64, lastSyncAt);
    QFETCH(QString, lastError);
    QFETCH(int, conflicts);
    QFETCH(int, unreadable);
    QFETCH(qint64, elapsed);
    QFETCH(QString, text);
    SyncState record;
    record.kind = kind;
    record.location = QStringLiteral("/srv/notes");
    record.lastSyncAt = lastSyncAt;
    record.lastError = lastError;
    QCOMPARE(SyncController::statusTextFor(state, record, conflicts, unreadable, lastSyncAt + elapsed), text);
}

// The controller's line is made afresh at every call, from the stored record, the store's conflict count
// and the controller's clock.
void TestSyncController::statusTextReadsTheStoreAndTheClock()
{
    Program program;
    std::atomic<qint64> now{1765000000000};
    SyncController controller(&program.store);
    controller.setClock([&now] { return now.load(); });
    QCOMPARE(controller.statusText(), QStringLiteral("Sync is not set up"));

    SyncState state;
    state.kind = QStringLiteral("folder");
    state.location = program.dir.filePath(QStringLiteral("target"));
    state.lastSyncAt = now - 120000;
    QVERIFY(SyncLedger(program.store).saveSyncState(state));
    QCOMPARE(controller.statusText(), QStringLiteral("Synced 2 min ago"));
    const Note original = program.store.createNote(QStringLiteral("blue"));
    QVERIFY(program.store.createConflictCopy(original, QStringLiteral("copy")));
    QCOMPARE(controller.statusText(), QStringLiteral("Synced 2 min ago, 1 conflict"));
    now += 60000;
    QCOMPARE(controller.statusText(), QStringLiteral("Synced 3 min ago, 1 conflict"));
    QVERIFY(SyncLedger(program.store).recordSyncResult(now, QStringLiteral("The folder is gone.")));
    QCOMPARE(controller.statusText(), QStringLiteral("Sync failed: The folder is gone., 1 conflict"));
}

void TestSyncController::suffixesFollowInOrder_data()
{
    QTest::addColumn<int>("conflicts");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<int>("tooLong");
    QTest::addColumn<QString>("text"); // %1: the size of the one note too long to sync, %2: the limit
    QTest::newRow("none") << 0 << 0 << 0 << "Synced just now";
    QTest::newRow("one conflict") << 1 << 0 << 0 << "Synced just now, 1 conflict";
    QTest::newRow("two conflicts, one unreadable") << 2 << 1 << 0 << "Synced just now, 2 conflicts, 1 unreadable note";
    QTest::newRow("one of each") << 1 << 1 << 1
                                 << "Synced just now, 1 conflict, 1 unreadable note, 1 note too long to sync (%1 of "
                                    "at most %2)";
    QTest::newRow("three unreadable") << 0 << 3 << 0 << "Synced just now, 3 unreadable notes";
    QTest::newRow("two too long") << 0 << 0 << 2 << "Synced just now, 2 notes too long to sync";
}

void TestSyncController::suffixesFollowInOrder()
{
    QFETCH(int, conflicts);
    QFETCH(int, unreadable);
    QFETCH(int, tooLong);
    QFETCH(QString, text);
    QTemporaryDir target;
    Program program;
    QVERIFY(configureFolder(program.store, target.path()));
    for (int i = 0; i < conflicts; ++i) {
        const Note original = program.store.createNote(QStringLiteral("green"));
        QVERIFY(program.store.createConflictCopy(original, QStringLiteral("copy %1").arg(i)));
    }
    for (int i = 0; i < unreadable; ++i) {
        QFile file(target.filePath(QStringLiteral("CorkWren/notes/%1.json").arg(newId())));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a note");
    }
    QStringList tooLongIds;
    for (int i = 0; i < tooLong; ++i)
        tooLongIds << addNote(program.store, QString(1100000 + i, QLatin1Char('x')));
    if (tooLong == 1) {
        // As the note's file would take the target, without its version vector.
        const qint64 size =
            encodeNoteFile(*program.store.note(tooLongIds.first()), program.store.deviceId(), SyncKeys{}).size();
        text = text.arg(QLocale().formattedDataSize(size), QLocale().formattedDataSize(noteContentLimit));
    }
    program.launch();
    QVERIFY(program.passes(1));
    QCOMPARE(program.controller->statusText(), text);
    QCOMPARE(program.controller->tooLongNotes().size(), tooLong);

    // The suffixes are the last pass's: once the files are gone and the notes shortened, so are they.
    for (const QString &name : noteFileNames(target.path()))
        QFile::remove(target.filePath(QStringLiteral("CorkWren/notes/") + name));
    for (const QString &id : std::as_const(tooLongIds))
        QVERIFY(program.store.setBody(id, QStringLiteral("short")));
    program.controller->syncNow();
    QVERIFY(program.passes(2));
    QVERIFY(!program.controller->statusText().contains(QStringLiteral("unreadable")));
    QVERIFY(!program.controller->statusText().contains(QStringLiteral("too long")));
    QVERIFY(program.controller->tooLongNotes().isEmpty());
}

void TestSyncController::keychainRefusal_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("insideEventLoop");
    QTest::newRow("yes") << true << false;
    QTest::newRow("no") << false << false;
    QTest::newRow("yes, answered from an event loop") << true << true;
    QTest::newRow("no, answered from an event loop") << false << true;
}

// No keychain: both secrets of an encrypted WebDAV target are refused, one right after the other. The
// user is asked once. Yes keeps both in the owner-only plain file and the next start syncs on its own; No
// keeps them for this run only, and the next start needs the password.
void TestSyncController::keychainRefusal()
{
    QFETCH(bool, answer);
    QFETCH(bool, insideEventLoop);
    QString error;
    const std::optional<ApacheServer> server = ApacheServer::fromEnvironment(&error);
    QVERIFY2(server, qPrintable(error));
    const ApacheServer &apache = *server;
    const std::optional<QUrl> folder = apacheFolder(apache);
    QVERIFY(folder);
    const QString encryptionPassword = QStringLiteral("sea buckthorn 4711");
    const SyncConnection connection{QStringLiteral("webdav"), folder->toString(), apache.user, apache.password};

    const LogRecorder log;
    Program program;
    program.answer = answer;
    program.answerInsideEventLoop = insideEventLoop;
    program.launch();
    const QString id = addNote(program.store, QStringLiteral("Renew the library card"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: keychain write failed: ")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: keychain write failed: ")));
    const std::optional<ConnectResult> result = program.connectTo(connection, connectOptions(true, encryptionPassword));
    QVERIFY(result);
    QCOMPARE(result->status, ConnectStatus::Connected);
    QVERIFY(result->encrypted);
    QTRY_COMPARE_WITH_TIMEOUT(program.questions.size(), 1, waitMs);
    QTest::qWait(insideEventLoop ? 800 : 300);
    QCOMPARE(program.questions, QStringList{plainFileQuestionText});
    const QString key = QString::fromLatin1(result->key.toBase64());

    if (answer) {
        QCOMPARE(program.plainEntry(QStringLiteral("password")), QVariant(apache.password));
        QCOMPARE(program.plainEntry(QStringLiteral("key")), QVariant(key));
        QCOMPARE(modeOf(program.plainFile()), 0600);
    } else {
        QVERIFY(!QFile::exists(program.plainFile()));
    }

    // Either way sync works for the rest of this run.
    QVERIFY(program.idle());
    program.controller->syncNow();
    QVERIFY(program.idle());
    QCOMPARE(program.manualFailures, QStringList());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
    const QString remoteNote = QStringLiteral("CorkWren/notes/%1.json").arg(id);
    WebDavBackend dav(*folder, apache.user, apache.password);
    QCOMPARE(dav.read(remoteNote).status, BackendStatus::Ok);

    program.quit();
    program.started = program.finished = 0;
    program.questions.clear();
    program.launch();
    if (answer) {
        QVERIFY(program.passes(1));
        QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
        QVERIFY(program.controller->isReady());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(program.controller->statusText(), QStringLiteral("Sync needs your password"), waitMs);
        QTest::qWait(300);
        QCOMPARE(program.started, 0);
        QVERIFY(!program.controller->isReady());
    }
    QCOMPARE(program.questions, QStringList());
    program.quit();

    for (const QString &line : LogRecorder::lines()) {
        QVERIFY2(!line.contains(apache.password), qPrintable(line));
        QVERIFY2(!line.contains(key), qPrintable(line));
        QVERIFY2(!line.contains(encryptionPassword), qPrintable(line));
    }
}

// The password is sent from its own field only; one typed into the address as well must not end up in the
// database in the clear.
void TestSyncController::passwordInTheAddressIsNotStored()
{
    QString error;
    const std::optional<ApacheServer> server = ApacheServer::fromEnvironment(&error);
    QVERIFY2(server, qPrintable(error));
    const std::optional<QUrl> folder = apacheFolder(*server);
    QVERIFY(folder);
    const QString addressPassword = QStringLiteral("typed-into-the-address");
    QUrl typed = *folder;
    typed.setUserName(server->user);
    typed.setPassword(addressPassword);

    Program program;
    program.launch();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: keychain write failed: ")));
    const std::optional<ConnectResult> result =
        program.connectTo(SyncConnection{QStringLiteral("webdav"), typed.toString(), server->user, server->password},
                          connectOptions(false));
    QVERIFY(result);
    QCOMPARE(result->status, ConnectStatus::Connected);
    QTRY_COMPARE_WITH_TIMEOUT(program.questions.size(), 1, waitMs);

    const SyncState state = SyncLedger(program.store).syncState();
    QVERIFY2(!state.location.contains(addressPassword), qPrintable(state.location));
    QUrl expected = *folder;
    expected.setUserName(server->user);
    QCOMPARE(QUrl(state.location), expected);
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
}

// Stopping forgets the target and its secrets on this device and nothing else; a pass already on its way
// still reports.
void TestSyncController::stopSyncingForgetsTheTarget()
{
    QTemporaryDir target;
    Program program;
    program.answer = true;
    program.launch();
    const QString id = addNote(program.store, QStringLiteral("Oil the hinge"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: keychain write failed: ")));
    QVERIFY(program.connectTo(folderTarget(target.path()), connectOptions(true)));
    QTRY_COMPARE_WITH_TIMEOUT(program.questions.size(), 1, waitMs);
    QVERIFY(program.plainEntry(QStringLiteral("key")).isValid());
    QVERIFY(program.idle());
    const QStringList notesBefore = noteState(program.store);

    program.controller->syncNow();
    const int passes = program.started;
    QVERIFY(program.controller->stopSyncing());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Sync is not set up"));
    QVERIFY(program.passes(passes));

    QVERIFY(!program.controller->isReady());
    QCOMPARE(program.controller->syncState().kind, QString());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Sync is not set up"));
    QVERIFY(!program.plainEntry(QStringLiteral("key")).isValid());
    QVERIFY(!program.plainEntry(QStringLiteral("password")).isValid());
    QCOMPARE(noteState(program.store), notesBefore);
    QCOMPARE(noteFileNames(target.path()), QStringList{id + QStringLiteral(".json")});

    const qsizetype statusLines = program.statusLines.size();
    program.controller->setIntervals({50, 100, 50});
    program.controller->scheduleSync();
    program.controller->syncNow();
    QTest::qWait(500);
    QCOMPARE(program.started, passes);
    QCOMPARE(program.statusLines.size(), statusLines);
}

// Stopping right after a connect, before the keychain has answered: the key it refuses belongs to the
// target just forgotten, so nobody is asked about it and it never lands in the plain file.
void TestSyncController::stopBeforeTheKeychainAnswers()
{
    QTemporaryDir target;
    const LogRecorder log;
    LogRecorder::clear();
    Program program;
    program.answer = true;
    program.launch();
    SyncController *controller = program.controller.get();
    bool stopped = false;
    QObject::connect(controller, &SyncController::connectFinished, controller,
                     [&stopped, controller] { stopped = controller->stopSyncing(); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: keychain write failed: ")));
    controller->connectTarget(folderTarget(target.path()), connectOptions(true));
    QTRY_VERIFY_WITH_TIMEOUT(LogRecorder::lines().filter(QStringLiteral("keychain write failed")).size() == 1, waitMs);
    QVERIFY(stopped);
    QCOMPARE(program.connects.first().status, ConnectStatus::Connected);
    QTest::qWait(300);
    QCOMPARE(program.questions, QStringList());
    QVERIFY(!QFile::exists(program.plainFile()));
}

void TestSyncController::stopDuringAConnectWins_data()
{
    QTest::addColumn<bool>("connectAgain");
    QTest::newRow("stop") << false;
    QTest::newRow("stop, then connect again") << true;
}

// Stopping while a connect is still on its way: whatever the connect finds, the device stays without a
// target, and no pass starts. A connect asked for after the stop is a new wish, and is answered for itself.
void TestSyncController::stopDuringAConnectWins()
{
    QFETCH(bool, connectAgain);
    QTemporaryDir target;
    QTemporaryDir otherTarget;
    Program program;
    program.launch();
    const QString id = addNote(program.store, QStringLiteral("Feed the cat"));
    program.controller->connectTarget(folderTarget(target.path()), connectOptions(false));
    QVERIFY(program.controller->stopSyncing());
    if (connectAgain)
        program.controller->connectTarget(folderTarget(otherTarget.path()), connectOptions(false));
    QTRY_COMPARE_WITH_TIMEOUT(program.connects.size(), 1, waitMs);
    QTest::qWait(300);
    QCOMPARE(program.connects.size(), 1);
    QCOMPARE(noteFileNames(target.path()), QStringList());

    if (connectAgain) {
        QCOMPARE(program.connects.first().status, ConnectStatus::Connected);
        QVERIFY(program.passes(1));
        QCOMPARE(program.controller->syncState().location, otherTarget.path());
        QCOMPARE(noteFileNames(otherTarget.path()), QStringList{id + QStringLiteral(".json")});
        return;
    }
    QCOMPARE(program.connects.first().status, ConnectStatus::ConnectFailed);
    QCOMPARE(program.connects.first().message, QStringLiteral("Syncing was stopped before the connection was set up."));
    QVERIFY(!program.controller->isReady());
    QCOMPARE(program.controller->syncState().kind, QString());
    QCOMPARE(program.controller->statusText(), QStringLiteral("Sync is not set up"));
    QCOMPARE(program.started, 0);
}

// Quitting soon after a connect can leave keychain work unfinished (without a session bus, its answers come
// slowly); the keychain's late answer must find nothing of the controller.
void TestSyncController::quitWhileTheKeychainIsBusy()
{
    QTemporaryDir target;
    Program program;
    SecretStore plain(program.dir.path(), program.store.deviceId());
    QVERIFY(plain.writePlainSecret(QStringLiteral("password"), QStringLiteral("pw")));
    program.launch();
    QVERIFY(program.connectTo(folderTarget(target.path()), connectOptions(false)));
    program.quit();
    QTest::qWait(500);
    // A folder target has no password: the copy left from an earlier WebDAV setup went at once.
    QVERIFY(!program.plainEntry(QStringLiteral("password")).isValid());
}

void TestSyncController::hangingWorkIsCutOffAtQuit_data()
{
    QTest::addColumn<bool>("pass");
    QTest::newRow("pass") << true;
    QTest::newRow("connect") << false;
}

// A server that takes the request and never answers: quitting cancels the request, and the thread ends
// well within its five seconds.
void TestSyncController::hangingWorkIsCutOffAtQuit()
{
    QFETCH(bool, pass);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    server.enqueue(ScriptedAnswer::of(ScriptedAnswer::Hang));
    const QString url = server.url(QStringLiteral("/dav/")).toString();
    Program program;
    if (pass) {
        SyncState state;
        state.kind = QStringLiteral("webdav");
        state.location = url;
        state.username = QStringLiteral("ann");
        QVERIFY(SyncLedger(program.store).saveSyncState(state));
    }
    program.launch();
    if (!pass) {
        program.controller->connectTarget(
            SyncConnection{QStringLiteral("webdav"), url, QStringLiteral("ann"), QStringLiteral("pw")},
            connectOptions(false));
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, waitMs);

    QTest::failOnWarning(QRegularExpression(QStringLiteral("did not stop in time")));
    program.quit();
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, waitMs);
    QCOMPARE(server.requests().size(), 1);
}

// Something below the pass that no cancel reaches: a folder target whose info.json is a pipe that nobody
// writes, much like a network share that stopped answering. Quitting gives up on the thread after five
// seconds instead of waiting forever. A thread cut off like that leaves behind what it held, so this case
// runs on its own, where the leak checker is told so (see CMakeLists.txt).
void TestSyncController::unstoppableWorkIsAbandonedAfterFiveSeconds()
{
    if (!qEnvironmentVariableIsSet("CORKWREN_ABANDON_SYNC_THREAD"))
        QSKIP("runs as TestSyncControllerAbandon");
    QTemporaryDir target;
    Program program;
    QVERIFY(configureFolder(program.store, target.path()));
    addNote(program.store, QStringLiteral("to be recorded"));
    // Another program holds the database: the pass's first store write waits in the driver's busy timeout,
    // which no cancel reaches.
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(program.dir.filePath(QStringLiteral("corkwren.sqlite")));
        QVERIFY(holder.open());
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    program.launch();
    QCOMPARE(program.started, 1);
    // Give the pass time to reach its first store write.
    QTest::qWait(500);

    QTest::ignoreMessage(QtWarningMsg, "CorkWren: sync did not stop in time");
    program.quit();
    QCOMPARE(program.finished, 0);
    QSqlDatabase::database(QStringLiteral("holder")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

// With a working keychain the secrets survive a restart without any question, and stopping removes them.
class TestSyncControllerKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secretsComeBackFromTheKeychain();

private:
    ApacheServer m_apache;
};

void TestSyncControllerKeyring::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(qEnvironmentVariableIsSet("CORKWREN_PRIVATE_KEYRING"), "run under tests/support/with-keyring.sh");
    QString error;
    const std::optional<ApacheServer> server = ApacheServer::fromEnvironment(&error);
    QVERIFY2(server, qPrintable(error));
    m_apache = *server;
}

void TestSyncControllerKeyring::secretsComeBackFromTheKeychain()
{
    const std::optional<QUrl> folder = apacheFolder(m_apache);
    QVERIFY(folder);
    const SyncConnection connection{QStringLiteral("webdav"), folder->toString(), m_apache.user, m_apache.password};
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    Program program;
    program.launch();
    addNote(program.store, QStringLiteral("Book the ferry"));
    const std::optional<ConnectResult> result = program.connectTo(connection, connectOptions(true));
    QVERIFY(result);
    QCOMPARE(result->status, ConnectStatus::Connected);
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));

    // The password and the key are read back at the next start; a pass with either missing would fail.
    program.quit();
    program.started = program.finished = 0;
    QVERIFY(SyncLedger(program.store).recordSyncResult(1, QString()));
    program.launch();
    QVERIFY(program.passes(1));
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
    QCOMPARE(program.questions, QStringList());
    QVERIFY(!QFile::exists(program.plainFile()));

    // Under a new device id (another copy of the database used the old one) they are where they were.
    program.quit();
    program.started = program.finished = 0;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: another copy of this notes")));
    QVERIFY(program.store.renewDeviceId());
    program.launch();
    QVERIFY(program.passes(1));
    QCOMPARE(program.controller->statusText(), QStringLiteral("Synced just now"));
    QCOMPARE(program.questions, QStringList());

    QVERIFY(program.controller->stopSyncing());
    SecretStore secrets(program.dir.path(), program.store.keychainId());
    for (const QString &name : {QStringLiteral("password"), QStringLiteral("key")}) {
        std::optional<QString> value;
        secrets.readSecret(name, [&value](const QString &text) { value = text; });
        QTRY_VERIFY_WITH_TIMEOUT(value.has_value(), waitMs);
        QCOMPARE(*value, QString());
    }
}

int main(int argc, char **argv)
{
    return runWithOrWithoutKeyring<TestSyncControllerKeyring, TestSyncController>(argc, argv);
}

#include "TestSyncController.moc"
