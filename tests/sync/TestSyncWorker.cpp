// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncWorker.h"

#include "store/NoteStore.h"
#include "support/NoteState.h"
#include "support/ScriptedDavFolder.h"
#include "support/ScriptedHttpServer.h"
#include "sync/SyncLedger.h"
#include "sync/Target.h"
#include "sync/backends/FolderBackend.h"

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace corkwren;

namespace {

// Kept below the 30 seconds after which a hanging transfer ends by itself. If a cancel had no
// effect, the wait would run out first and the test would fail instead of passing late.
constexpr int answerTimeoutMs = 20000;

// A worker on a thread of its own, driven as the sync controller drives it: queued calls by name, so the
// records travel through the meta-type system, and answers received on the main thread.
class WorkerThread
{
public:
    explicit WorkerThread(const QString &databasePath)
        : worker(new SyncWorker(databasePath))
    {
        // The worker is created without a parent because an object with one cannot change threads.
        // Nothing else deletes it: finished() leads to deleteLater(), so it is destroyed as its
        // thread winds down, along with what it holds there.
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        // The receiver lives on the main thread, so these lambdas are queued to it and may touch
        // the lists without a lock. They run when the test processes events, for instance inside
        // qWaitFor().
        QObject::connect(worker, &SyncWorker::connected, &receiver, [this](const ConnectResult &result) {
            results.append(result);
            answers << QStringLiteral("connect %1").arg(int(result.status));
        });
        QObject::connect(worker, &SyncWorker::syncFinished, &receiver, [this](const SyncReport &report) {
            reports.append(report);
            answers << QStringLiteral("pass %1").arg(int(report.status));
            // Called after the report is recorded but before a waiting sync() returns, so a test
            // can look at the state exactly as it is when the report arrives.
            if (onReport)
                onReport(report);
        });
        thread.start();
    }
    ~WorkerThread() { stop(); }

    void stop()
    {
        // After a first stop the worker has been deleted and the pointer is stale. This check
        // keeps a second call, such as the one from the destructor after an explicit stop(), from
        // touching it.
        if (!thread.isRunning())
            return;
        // The order matters. The cancel ends a job that still waits for a server, then quit() ends
        // the event loop, and wait() blocks until the thread is done. Without the cancel the wait
        // could last as long as the hung request.
        worker->cancel();
        thread.quit();
        thread.wait();
    }

    void queueConnect(const SyncConnection &connection, const ConnectOptions &options)
    {
        // The method is found by its name at run time, so a renamed slot or a changed parameter
        // type is not caught by the compiler. The type names in Q_ARG have to match the signatures
        // listed in metaObjectMethods().
        QMetaObject::invokeMethod(worker, "connectToTarget", Qt::QueuedConnection,
                                  Q_ARG(corkwren::SyncConnection, connection),
                                  Q_ARG(corkwren::ConnectOptions, options));
    }
    void queueSync(const SyncConnection &connection, const SyncKeys &keys)
    {
        QMetaObject::invokeMethod(worker, "runSync", Qt::QueuedConnection, Q_ARG(corkwren::SyncConnection, connection),
                                  Q_ARG(corkwren::SyncKeys, keys));
    }

    std::optional<ConnectResult> connect(const SyncConnection &connection, const ConnectOptions &options)
    {
        // The count is taken before queueing, and the wait ends when it has grown. This pairs the
        // answer with the call only if no other connect is pending; tests that overlap jobs use
        // the queue functions and read the lists themselves. No answer in time gives nullopt.
        const qsizetype before = results.size();
        queueConnect(connection, options);
        if (!QTest::qWaitFor([&] { return results.size() > before; }, answerTimeoutMs))
            return std::nullopt;
        return results.last();
    }
    std::optional<SyncReport> sync(const SyncConnection &connection, const SyncKeys &keys)
    {
        const qsizetype before = reports.size();
        queueSync(connection, keys);
        if (!QTest::qWaitFor([&] { return reports.size() > before; }, answerTimeoutMs))
            return std::nullopt;
        return reports.last();
    }

    QThread thread;
    // Owned by the thread through deleteLater(), so it must not be used after stop(). Tests call
    // its cancel() directly from the main thread.
    SyncWorker *worker;
    QObject receiver;
    QList<ConnectResult> results;
    QList<SyncReport> reports;
    QStringList answers; // both kinds, in the order they arrived
    // Empty unless a test sets it, and checked before each call.
    std::function<void(const SyncReport &)> onReport;
};

// Leaves the user name and password empty. The kind can be replaced to show how the worker treats
// names it does not know.
SyncConnection folder(const QString &path, const QString &kind = QStringLiteral("folder"))
{
    return SyncConnection{kind, path, QString(), QString()};
}

ConnectOptions options(bool encrypt, const QString &password = QStringLiteral("winter moss"))
{
    ConnectOptions options;
    options.encrypt = encrypt;
    // A plain target gets no password at all, and the confirmation is copied from the password, so
    // these options never cause a mismatch.
    options.password = encrypt ? password : QString();
    options.confirmPassword = options.password;
    options.kdf = testKdf();
    return options;
}

// Carries what a connect returned into the next pass, since runSync() takes the keys as an
// argument with each call.
SyncKeys keysOf(const ConnectResult &result)
{
    return SyncKeys{result.encrypted, result.keyId, result.key};
}

QString describe(const SyncReport &report)
{
    return QStringLiteral("status %1: %2").arg(int(report.status)).arg(report.message);
}

int storeConnections()
{
    int count = 0;
    // Qt lists the connections of the whole process, whichever thread opened them. The result is
    // therefore compared with a count taken earlier in the same test rather than with a fixed
    // number.
    for (const QString &name : QSqlDatabase::connectionNames())
        count += name.startsWith(QLatin1String("corkwren-"));
    return count;
}

// A device as the program has it: a database with a configured target, the main thread's store on it.
struct Device
{
    // Declared before the store, whose path is built from it. Destruction runs the other way
    // round, so the store goes before the directory is removed.
    QTemporaryDir dir;
    NoteStore store{dir.filePath(QStringLiteral("corkwren.sqlite"))};

    Device() { store.open(); }
    QString path() const { return dir.filePath(QStringLiteral("corkwren.sqlite")); }
    void configure(const SyncConnection &connection, const ConnectResult &result)
    {
        SyncState state;
        state.kind = connection.kind;
        state.location = connection.location;
        state.encrypted = result.encrypted;
        state.keyId = result.keyId;
        QVERIFY(SyncLedger(store).saveSyncState(state));
    }
};

} // namespace

class TestSyncWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void metaObjectMethods();
    void devicesMeetThroughQueuedCalls_data();
    void devicesMeetThroughQueuedCalls();
    void onlyKnownKindsSync_data();
    void onlyKnownKindsSync();
    void queuedPassesShareOneStoreConnection();
    void probesATargetOncePerRun();
    void unopenableDatabaseFailsThePassUntilFixed();
    void cancelCutsOffHangingWork_data();
    void cancelCutsOffHangingWork();
    void jobsNeverRunInsideEachOther_data();
    void jobsNeverRunInsideEachOther();
};

void TestSyncWorker::initTestCase()
{
    // Sends the standard paths to test locations, so that code which looks them up stays away from
    // the files of the user.
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<SyncConnection>();
    qRegisterMetaType<ConnectOptions>();
    qRegisterMetaType<ConnectResult>();
    qRegisterMetaType<SyncKeys>();
    qRegisterMetaType<SyncReport>();
}

// The controller, and anything else that talks to the worker by name, relies on these exact methods.
void TestSyncWorker::metaObjectMethods()
{
    const QMetaObject &meta = SyncWorker::staticMetaObject;
    QCOMPARE(QByteArray(meta.className()), QByteArray("corkwren::SyncWorker"));
    QStringList methods;
    // Starting at methodOffset() skips what QObject itself declares. The list then has signals
    // before slots, each in the order of declaration, so a reordered header changes it too.
    // Anything that is not a signal is labelled a slot, and cancel() is absent because it is
    // called directly.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        methods << QStringLiteral("%1 %2 [%3]")
                       .arg(method.methodType() == QMetaMethod::Signal ? QStringLiteral("signal")
                                                                       : QStringLiteral("slot"),
                            QString::fromLatin1(method.methodSignature()),
                            QString::fromLatin1(method.parameterNames().join(',')));
    }
    QCOMPARE(methods,
             (QStringList{
                 "signal connected(corkwren::ConnectResult) [result]",
                 "signal syncFinished(corkwren::SyncReport) [report]",
                 "slot connectToTarget(corkwren::SyncConnection,corkwren::ConnectOptions) [connection,options]",
                 "slot runSync(corkwren::SyncConnection,corkwren::SyncKeys) [connection,keys]",
             }));
}

void TestSyncWorker::devicesMeetThroughQueuedCalls_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::newRow("encrypted") << true;
    QTest::newRow("plain") << false;
}

// Device A creates the target and pushes a note; device B joins with the same password and pulls it. Every
// record crosses the threads both ways: B can read what A sealed only if A's key arrived byte for byte.
void TestSyncWorker::devicesMeetThroughQueuedCalls()
{
    QFETCH(bool, encrypt);
    QTemporaryDir target;
    const SyncConnection connection = folder(target.path());
    Device a;
    Device b;
    WorkerThread workerA(a.path());
    WorkerThread workerB(b.path());

    // A cancel while nothing runs reaches nothing, not even the work queued right behind it.
    workerA.worker->cancel();
    const std::optional<ConnectResult> created = workerA.connect(connection, options(encrypt));
    QVERIFY(created);
    QCOMPARE(created->status, ConnectStatus::Connected);
    QVERIFY(created->created);
    QCOMPARE(created->encrypted, encrypt);
    QCOMPARE(created->key.size(), encrypt ? 32 : 0);
    QVERIFY(QFile::exists(target.filePath(QStringLiteral("CorkWren/info.json"))));
    // The connect touches no database.
    QCOMPARE(SyncLedger(a.store).syncState().kind, QString());

    a.configure(connection, *created);
    const Note note = a.store.createNote(QStringLiteral("green"));
    QVERIFY(a.store.setBody(note.id, QStringLiteral("Buy lamp oil")));

    // The outcome is in the database by the time the report arrives, since the status line reads it there.
    SyncState stateAtReport;
    workerA.onReport = [&](const SyncReport &) { stateAtReport = SyncLedger(a.store).syncState(); };
    workerA.worker->cancel();
    const std::optional<SyncReport> pushed = workerA.sync(connection, keysOf(*created));
    QVERIFY(pushed);
    QVERIFY2(pushed->status == SyncStatus::Synced, qPrintable(describe(*pushed)));
    QCOMPARE(pushed->pushed, 1);
    QVERIFY(stateAtReport.lastSyncAt > 0);
    QCOMPARE(stateAtReport.lastError, QString());

    const std::optional<ConnectResult> joined = workerB.connect(connection, options(encrypt));
    QVERIFY(joined);
    QCOMPARE(joined->status, ConnectStatus::Connected);
    QVERIFY(!joined->created);
    QCOMPARE(joined->keyId, created->keyId);
    QCOMPARE(joined->key, created->key);
    b.configure(connection, *joined);
    const std::optional<SyncReport> pulled = workerB.sync(connection, keysOf(*joined));
    QVERIFY(pulled);
    QVERIFY2(pulled->status == SyncStatus::Synced, qPrintable(describe(*pulled)));
    QCOMPARE(pulled->pulled, 1);
    QCOMPARE(pulled->unreadable, 0);
    QCOMPARE(noteState(b.store), noteState(a.store));
    QCOMPARE(b.store.note(note.id)->body, QStringLiteral("Buy lamp oil"));
}

void TestSyncWorker::onlyKnownKindsSync_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("known");
    QTest::newRow("folder") << QStringLiteral("folder") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("other") << QStringLiteral("ftp") << false;
    QTest::newRow("webdav in capitals") << QStringLiteral("WebDAV") << false;
}

// A kind no backend has is neither connected nor synced, and nothing of it reaches the folder that its
// location names: taken for another kind, the notes would go where the user never pointed them.
void TestSyncWorker::onlyKnownKindsSync()
{
    QFETCH(QString, kind);
    QFETCH(bool, known);
    QTemporaryDir target;
    Device device;
    WorkerThread worker(device.path());
    const SyncConnection connection = folder(target.path(), kind);
    const QString named = QLatin1Char('"') + kind + QLatin1Char('"');

    const std::optional<ConnectResult> result = worker.connect(connection, options(false));
    QVERIFY(result);
    QCOMPARE(result->status, known ? ConnectStatus::Connected : ConnectStatus::ConnectFailed);
    QCOMPARE(QFile::exists(target.filePath(QStringLiteral("CorkWren/info.json"))), known);
    if (!known)
        QVERIFY2(result->message.contains(named), qPrintable(result->message));

    QVERIFY(device.store.setBody(device.store.createNote(QStringLiteral("blue")).id, QStringLiteral("Feed the cat")));
    const std::optional<SyncReport> report = worker.sync(connection, keysOf(*result));
    QVERIFY(report);
    QCOMPARE(report->status, known ? SyncStatus::Synced : SyncStatus::SyncFailed);
    QCOMPARE(noteFileNames(target.path()).size(), known ? 1 : 0);
    if (!known) {
        QVERIFY2(report->message.contains(named), qPrintable(report->message));
        QCOMPARE(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
}

// The pass keeps the connection it opened first; the worker closes it when it goes with its thread.
void TestSyncWorker::queuedPassesShareOneStoreConnection()
{
    QTemporaryDir target;
    Device device;
    const int before = storeConnections();
    FolderBackend backend(target.path());
    const ConnectResult prepared = prepareTarget(backend, options(false));
    QCOMPARE(prepared.status, ConnectStatus::Connected);
    device.configure(folder(target.path()), prepared);
    QVERIFY(device.store.setBody(device.store.createNote(QStringLiteral("pink")).id, QStringLiteral("Call Ida")));

    WorkerThread worker(device.path());
    QCOMPARE(storeConnections(), before);
    worker.queueSync(folder(target.path()), {});
    worker.queueSync(folder(target.path()), {});
    QTRY_COMPARE_WITH_TIMEOUT(worker.reports.size(), 2, answerTimeoutMs);
    QVERIFY2(worker.reports.at(0).status == SyncStatus::Synced, qPrintable(describe(worker.reports.at(0))));
    QVERIFY2(worker.reports.at(1).status == SyncStatus::Synced, qPrintable(describe(worker.reports.at(1))));
    QCOMPARE(worker.reports.at(0).pushed, 1);
    QCOMPARE(worker.reports.at(1).pushed, 0);
    QCOMPARE(storeConnections(), before + 1);

    worker.stop();
    QCOMPARE(storeConnections(), before);
}

// The worker lives as long as the program. A target is probed, and asked whether it offers write locks,
// at connect and then once per run before the first note write; passes that write nothing ask nothing.
void TestSyncWorker::probesATargetOncePerRun()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    ScriptedDavFolder dav(server);
    const SyncConnection connection{QStringLiteral("webdav"), dav.url().toString(), QString(), QString()};
    const QString probes = QStringLiteral("CorkWren/locks/probe_");
    Device device;
    std::optional<SyncKeys> keys;
    {
        WorkerThread worker(device.path());
        const std::optional<ConnectResult> connected = worker.connect(connection, options(false));
        QVERIFY(connected);
        QCOMPARE(connected->status, ConnectStatus::Connected);
        QCOMPARE(dav.count("PUT", probes), 3);
        QCOMPARE(dav.count("OPTIONS"), 1);
        device.configure(connection, *connected);
        keys = keysOf(*connected);

        const Note note = device.store.createNote(QStringLiteral("blue"));
        QVERIFY(device.store.setBody(note.id, QStringLiteral("first")));
        std::optional<SyncReport> report = worker.sync(connection, *keys);
        QVERIFY(report);
        QVERIFY2(report->status == SyncStatus::Synced, qPrintable(describe(*report)));
        QCOMPARE(report->pushed, 1);
        QVERIFY(device.store.setBody(note.id, QStringLiteral("second")));
        report = worker.sync(connection, *keys);
        QVERIFY(report);
        QCOMPARE(report->pushed, 1);
        QCOMPARE(dav.count("PUT", probes), 3);
        QCOMPARE(dav.count("OPTIONS"), 1);
    }

    // The program starts again: a pass with nothing to write does not probe, the first that writes does,
    // and only once.
    WorkerThread restarted(device.path());
    std::optional<SyncReport> report = restarted.sync(connection, *keys);
    QVERIFY(report);
    QCOMPARE(report->status, SyncStatus::Synced);
    QCOMPARE(dav.count("PUT", probes), 3);
    for (int edit = 0; edit < 2; ++edit) {
        QVERIFY(device.store.setBody(device.store.createNote(QStringLiteral("pink")).id,
                                     QStringLiteral("edit %1").arg(edit)));
        report = restarted.sync(connection, *keys);
        QVERIFY(report);
        QVERIFY2(report->status == SyncStatus::Synced, qPrintable(describe(*report)));
        QCOMPARE(report->pushed, 1);
        QCOMPARE(dav.count("PUT", probes), 6);
        QCOMPARE(dav.count("OPTIONS"), 2);
    }
    QCOMPARE(server.unscripted(), 0);
}

void TestSyncWorker::unopenableDatabaseFailsThePassUntilFixed()
{
    QTemporaryDir target;
    QTemporaryDir base;
    // The path is named but the directory is not created. SQLite can create a database file but
    // not the directory above it, so opening fails.
    const QString folderPath = base.filePath(QStringLiteral("not yet"));
    FolderBackend backend(target.path());
    QCOMPARE(prepareTarget(backend, options(false)).status, ConnectStatus::Connected);
    WorkerThread worker(folderPath + QStringLiteral("/corkwren.sqlite"));

    // Has to be set up before the pass runs. Besides accepting the warning, it makes the test fail
    // if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: sync could not open the "
                                                                         "database: .+")));
    const std::optional<SyncReport> failed = worker.sync(folder(target.path()), {});
    QVERIFY(failed);
    QCOMPARE(failed->status, SyncStatus::SyncFailed);
    QCOMPARE(failed->message, QStringLiteral("Could not open the notes database."));
    QCOMPARE(failed->pushed + failed->pulled + failed->conflicts + failed->unreadable, 0);
    QVERIFY(noteFileNames(target.path()).isEmpty());

    // The next pass tries again.
    QVERIFY(QDir().mkpath(folderPath));
    // The same worker is used again, which shows that a failed open is not remembered. The pass
    // also creates the database file that was missing.
    const std::optional<SyncReport> synced = worker.sync(folder(target.path()), {});
    QVERIFY(synced);
    QVERIFY2(synced->status == SyncStatus::Synced, qPrintable(describe(*synced)));
    QVERIFY(QFile::exists(folderPath + QStringLiteral("/corkwren.sqlite")));
}

void TestSyncWorker::cancelCutsOffHangingWork_data()
{
    QTest::addColumn<bool>("pass");
    QTest::newRow("connect") << false;
    QTest::newRow("pass") << true;
}

// A server that takes the request and never answers. Left alone, the request would end after the transfer
// time-out of 30 seconds as a server that stopped answering; the worker's cancel ends it at once.
void TestSyncWorker::cancelCutsOffHangingWork()
{
    QFETCH(bool, pass);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    server.enqueue(ScriptedAnswer::of(ScriptedAnswer::Hang));
    Device device;
    WorkerThread worker(device.path());
    const SyncConnection connection{QStringLiteral("webdav"), server.url(QStringLiteral("/dav/")).toString(),
                                    QStringLiteral("ann"), QStringLiteral("pw")};

    // A cancelled pass is no outcome: what the last real pass left on record stays.
    SyncState before;
    before.kind = connection.kind;
    before.location = connection.location;
    before.lastSyncAt = 1234;
    before.lastError = QStringLiteral("the earlier pass failed");
    QVERIFY(SyncLedger(device.store).saveSyncState(before));

    if (pass)
        worker.queueSync(connection, {});
    else
        worker.queueConnect(connection, options(false));
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, answerTimeoutMs);
    worker.worker->cancel();

    if (pass) {
        QTRY_COMPARE_WITH_TIMEOUT(worker.reports.size(), 1, answerTimeoutMs);
        QCOMPARE(worker.reports.first().status, SyncStatus::SyncCancelled);
        QCOMPARE(worker.reports.first().message, QStringLiteral("Cancelled."));
        QCOMPARE(SyncLedger(device.store).syncState().lastSyncAt, 1234);
        QCOMPARE(SyncLedger(device.store).syncState().lastError, QStringLiteral("the earlier pass failed"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(worker.results.size(), 1, answerTimeoutMs);
        QCOMPARE(worker.results.first().status, ConnectStatus::ConnectFailed);
        QCOMPARE(worker.results.first().message, QStringLiteral("Cancelled."));
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, answerTimeoutMs);
    QCOMPARE(server.requests().size(), 1);
}

void TestSyncWorker::jobsNeverRunInsideEachOther_data()
{
    QTest::addColumn<bool>("secondIsPass");
    QTest::newRow("connect behind a pass") << false;
    QTest::newRow("pass behind a pass") << true;
}

// A pass waits for a server that does not answer, in the event loop of its WebDAV request, which also
// delivers the call queued meanwhile. That job starts only once the pass has ended: its answer comes
// second, and the cancel that ends the pass leaves it alone.
void TestSyncWorker::jobsNeverRunInsideEachOther()
{
    QFETCH(bool, secondIsPass);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    server.enqueue(ScriptedAnswer::of(ScriptedAnswer::Hang));
    QTemporaryDir target;
    // The second job goes to a folder that is ready beforehand, so it can succeed without the
    // hanging server and its answer is known in advance.
    FolderBackend backend(target.path());
    QCOMPARE(prepareTarget(backend, options(false)).status, ConnectStatus::Connected);
    Device device;
    WorkerThread worker(device.path());
    const SyncConnection hanging{QStringLiteral("webdav"), server.url(QStringLiteral("/dav/")).toString(),
                                 QStringLiteral("ann"), QStringLiteral("pw")};

    worker.queueSync(hanging, {});
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, answerTimeoutMs);
    if (secondIsPass)
        worker.queueSync(folder(target.path()), {});
    else
        worker.queueConnect(folder(target.path()), options(false));
    // Leaves time for the second call to be delivered while the first still waits. A local folder
    // job that started inside the pass could answer in this window, so the list must still be
    // empty.
    QTest::qWait(500);
    QCOMPARE(worker.answers, QStringList());

    worker.worker->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(worker.answers.size(), 2, answerTimeoutMs);
    const QString second = secondIsPass ? QStringLiteral("pass %1").arg(int(SyncStatus::Synced))
                                        : QStringLiteral("connect %1").arg(int(ConnectStatus::Connected));
    // The combined list keeps the order across both kinds of answer, which the separate lists of
    // results and reports cannot show. The cancelled pass comes first, and the second job ends in
    // success.
    QCOMPARE(worker.answers, (QStringList{QStringLiteral("pass %1").arg(int(SyncStatus::SyncCancelled)), second}));
    QCOMPARE(server.requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestSyncWorker)

#include "TestSyncWorker.moc"
