// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/TargetProbe.h"

#include "store/NoteStore.h"
#include "support/ApacheServer.h"
#include "support/InstrumentedBackend.h"
#include "support/ScriptedDavFolder.h"
#include "support/ScriptedHttpServer.h"
#include "sync/NoteFile.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLedger.h"
#include "sync/Target.h"
#include "sync/backends/WebDavBackend.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace corkwren;

namespace {

// Has to be the device id used in the worked example of docs/FORMAT.md, because the probe path and
// bytes built from it are compared with that example exactly.
const QString exampleDevice = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");

// What a target without usable locks is refused with.
QString refusalFor(bool ignoresIfNoneMatch, bool ignoresIfMatch)
{
    TargetChecks checks;
    checks.conditionsHonoured = !ignoresIfNoneMatch && !ignoresIfMatch;
    checks.ignoresIfNoneMatch = ignoresIfNoneMatch;
    checks.ignoresIfMatch = ignoresIfMatch;
    checks.writeLocks = false;
    return probeRefusalText(checks);
}

} // namespace

// A server that takes a create-only or if-match upload as a plain one must be found out before this
// device writes anything there, at connect and before the first note write of a program run.
class TestTargetProbe : public QObject
{
    Q_OBJECT

private slots:
    void probeFileIsTheDocumentedOne();
    void refusalTexts();
    void scriptedServer_data();
    void scriptedServer();
    void realServers_data();
    void realServers();
};

// Ties the code to the published format: path, bytes, step names and the unmatchable tag must all
// appear in the document, so changing either side alone fails here.
void TestTargetProbe::probeFileIsTheDocumentedOne()
{
    const QString documentPath = QFINDTESTDATA("../../docs/FORMAT.md");
    QVERIFY(!documentPath.isEmpty());
    QFile file(documentPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString document = QString::fromUtf8(file.readAll());
    // The lazy matches, with the dot also matching newlines, stop at the first path and the first
    // json block after the heading. Group 1 is the path. Group 2 runs up to the closing fence, so
    // a line break before that fence counts in the byte comparison.
    const QRegularExpressionMatch example =
        QRegularExpression(
            QStringLiteral("### Probe file\\s.*?`(CorkWren/locks/probe_[0-9a-f-]{36}\\.json)`.*?```json\\n(.*?)```"),
            QRegularExpression::DotMatchesEverythingOption)
            .match(document);
    QVERIFY(example.hasMatch());
    QCOMPARE(example.captured(1), probeFilePath(exampleDevice));
    QCOMPARE(example.captured(2).toUtf8(), probeFileData(exampleDevice, ProbeStep::Create));
    for (const ProbeStep step : {ProbeStep::Create, ProbeStep::CreateAgain, ProbeStep::StaleIfMatch}) {
        const QString name = QJsonDocument::fromJson(probeFileData(exampleDevice, step))
                                 .object()
                                 .value(QLatin1String("probe"))
                                 .toString();
        QVERIFY2(document.contains(QLatin1Char('`') + name + QLatin1Char('`')), qPrintable(name));
    }
    QVERIFY(document.contains(QLatin1Char('`') + probeUnmatchableEtag + QLatin1Char('`')));
}

void TestTargetProbe::refusalTexts()
{
    QCOMPARE(refusalFor(false, false), QString());
    QVERIFY(refusalFor(true, false).contains(QStringLiteral("If-None-Match")));
    QVERIFY(!refusalFor(true, false).contains(QStringLiteral("If-Match ")));
    QVERIFY(refusalFor(false, true).contains(QStringLiteral("If-Match")));
    QVERIFY(!refusalFor(false, true).contains(QStringLiteral("If-None-Match")));
    QVERIFY(refusalFor(true, true).contains(QStringLiteral("If-Match and If-None-Match")));
    for (const QString &text : {refusalFor(true, false), refusalFor(false, true), refusalFor(true, true)}) {
        QVERIFY(text.contains(QStringLiteral("notes could be overwritten")));
        // What the server would need to be used.
        QVERIFY(text.contains(QStringLiteral("supports neither conditional writes nor WebDAV locks")));
    }
}

void TestTargetProbe::scriptedServer_data()
{
    QTest::addColumn<bool>("atConnect"); // else before the first note write of a pass
    QTest::addColumn<bool>("ignoresIfNoneMatch");
    QTest::addColumn<bool>("ignoresIfMatch");
    QTest::addColumn<QString>("locks"); // "none", "enforced", or "not enforced": granted, but nobody kept out
    for (const bool atConnect : {true, false}) {
        const char *when = atConnect ? "connect" : "pass";
        for (const char *locks : {"none", "enforced", "not enforced"}) {
            QTest::addRow("%s, locks %s, honours both", when, locks) << atConnect << false << false << locks;
            QTest::addRow("%s, locks %s, takes a second create-only", when, locks)
                << atConnect << true << false << locks;
            QTest::addRow("%s, locks %s, takes a stale if-match", when, locks) << atConnect << false << true << locks;
            QTest::addRow("%s, locks %s, takes both", when, locks) << atConnect << true << true << locks;
        }
    }
}

// A target that ignores a condition is used only where its locks keep other writers out, and then every
// note goes to it under the lock; a lock that keeps nobody out is no lock.
void TestTargetProbe::scriptedServer()
{
    QFETCH(bool, atConnect);
    QFETCH(bool, ignoresIfNoneMatch);
    QFETCH(bool, ignoresIfMatch);
    QFETCH(QString, locks);
    const bool enforced = locks == QLatin1String("enforced");
    const bool ignores = ignoresIfNoneMatch || ignoresIfMatch;
    const QString refusal = enforced ? QString() : refusalFor(ignoresIfNoneMatch, ignoresIfMatch);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    ScriptedDavFolder dav(server);
    dav.davHeader = locks == QLatin1String("none") ? "1" : "1,2";
    dav.enforceLocks = enforced;
    QTemporaryDir dir;
    NoteStore store(dir.filePath(QStringLiteral("corkwren.sqlite")));
    QVERIFY(store.open());
    ConnectOptions options;
    options.encrypt = false;
    options.deviceId = store.deviceId();

    if (!atConnect) {
        // Set up while the server behaved; by the program's next start it takes conditions as decoration.
        WebDavBackend setup(dav.url(), QString(), QString());
        QCOMPARE(prepareTarget(setup, options).status, ConnectStatus::Connected);
    }
    dav.ignoreIfNoneMatch = ignoresIfNoneMatch;
    dav.ignoreIfMatch = ignoresIfMatch;
    const QMap<QString, QByteArray> before = dav.files;
    const int probePutsBefore = dav.count("PUT", probeFilePath(store.deviceId()));
    const int lockProbePutsBefore = dav.count("PUT", lockProbeFilePath(store.deviceId()));
    const int lockProbeLocksBefore = dav.count("LOCK", lockProbeFolder(store.deviceId()));

    WebDavBackend backend(dav.url(), QString(), QString());
    if (atConnect) {
        const ConnectResult result = prepareTarget(backend, options);
        if (!refusal.isEmpty()) {
            QCOMPARE(result.status, ConnectStatus::ConnectFailed);
            QCOMPARE(result.message, refusal);
            QCOMPARE(dav.files, before); // no info.json, and the probe file is gone again
            QCOMPARE(dav.count("GET"), 0);
        } else {
            QCOMPARE(result.status, ConnectStatus::Connected);
            QVERIFY(dav.files.contains(targetInfoPath));
            // Where only the lock keeps devices apart, info.json is made under a lock on the top folder.
            int topLocks = 0;
            for (const ScriptedRequest &request : server.requests())
                topLocks += request.method == "LOCK" && request.target == "/dav/" + targetTopFolder.toUtf8() + '/';
            QCOMPARE(topLocks, ignores && enforced ? 1 : 0);
        }
    } else {
        const Note note = store.createNote(QStringLiteral("yellow"));
        QVERIFY(store.setBody(note.id, QStringLiteral("not for a careless server")));
        SyncEngine engine(store, backend, SyncKeys{});
        const SyncReport report = engine.run();
        if (!refusal.isEmpty()) {
            QCOMPARE(report.status, SyncStatus::SyncFailed);
            QCOMPARE(report.message, refusal);
            QCOMPARE(dav.count("PUT", targetNotesPath), 0);
            QCOMPARE(dav.count("PUT", targetDevicesPath), 0);
            QCOMPARE(dav.files, before); // the sync lock came and went
            QVERIFY(SyncLedger(store).syncItems().isEmpty());
        } else {
            QCOMPARE(report.status, SyncStatus::Synced);
            QCOMPARE(report.pushed, 1);
            QVERIFY(dav.files.contains(notePath(note.id)));
            // The note went under the notes folder's lock where the locks hold, and never otherwise.
            const QByteArray notesFolder = "/dav/" + targetNotesPath.toUtf8() + '/';
            int notesLocks = 0;
            for (const ScriptedRequest &request : server.requests()) {
                notesLocks += request.method == "LOCK" && request.target == notesFolder;
                if (request.method == "PUT" && request.target.startsWith(notesFolder))
                    QCOMPARE(request.hasHeader("If"), enforced);
            }
            QCOMPARE(notesLocks, enforced ? 1 : 0);
        }
        QCOMPARE(engine.targetChecks().writesOnlyUnderLock(), ignores);
        QCOMPARE(engine.targetChecks().usable(), refusal.isEmpty());
    }
    QVERIFY(dav.locks.isEmpty());
    // Where locks are offered, they were tried on a folder of the device's own, which is gone again.
    QCOMPARE(dav.count("LOCK", lockProbeFolder(store.deviceId())) - lockProbeLocksBefore,
             locks == QLatin1String("none") ? 0 : 1);
    QVERIFY(!dav.folders.contains(lockProbeFolder(store.deviceId())));
    // One probe: create-only, create-only again, if-match with a tag nobody has; then the file is removed.
    QCOMPARE(dav.count("PUT", probeFilePath(store.deviceId())) - probePutsBefore, 3);
    // Without the token, with it, and without it onto the file that is there now; a lock that lets the
    // first through is found out at once.
    QCOMPARE(dav.count("PUT", lockProbeFilePath(store.deviceId())) - lockProbePutsBefore,
             enforced                         ? 3
             : locks == QLatin1String("none") ? 0
                                              : 1);
    QVERIFY(!dav.files.contains(probeFilePath(store.deviceId())));
    const ScriptedRequest *stale = nullptr;
    for (const ScriptedRequest &request : server.requests()) {
        if (request.method == "PUT" && request.hasHeader("If-Match") && request.target.contains("probe_"))
            stale = &request;
    }
    QVERIFY(stale);
    QCOMPARE(stale->header("If-Match"), probeUnmatchableEtag.toLatin1());
    QCOMPARE(server.unscripted(), 0);
}

void TestTargetProbe::realServers_data()
{
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<bool>("honoursConditions");
    QTest::newRow("Apache") << QByteArray("CORKWREN_APACHE_ENV") << true;
    // It takes If-Match and If-None-Match as plain uploads, but keeps writers without the token out.
    QTest::newRow("rclone") << QByteArray("CORKWREN_RCLONE_ENV") << false;
}

// Both servers enforce their locks; only Apache checks the conditions.
void TestTargetProbe::realServers()
{
    QFETCH(QByteArray, environment);
    QFETCH(bool, honoursConditions);
    QString error;
    const std::optional<ApacheServer> apache = ApacheServer::fromEnvironment(&error, environment.constData());
    QVERIFY2(apache, qPrintable(error));
    const QString run = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    WebDavBackend root(apache->url, apache->user, apache->password);
    QCOMPARE(root.makeDirectory(run).status, BackendStatus::Ok);
    WebDavBackend dav(apache->url.resolved(QUrl(run + QLatin1Char('/'))), apache->user, apache->password);
    for (const QString &folder : {targetTopFolder, targetNotesPath, targetLocksPath})
        QCOMPARE(dav.makeDirectory(folder).status, BackendStatus::Ok);

    TargetChecks checks;
    const ProbeResult result = verifyTarget(dav, exampleDevice, checks);
    QVERIFY2(result.failure.status == BackendStatus::Ok, qPrintable(result.failure.message));
    QCOMPARE(result.honoured(), honoursConditions);
    QCOMPARE(checks.conditionsHonoured, honoursConditions);
    QCOMPARE(checks.ignoresIfNoneMatch, !honoursConditions);
    QCOMPARE(checks.ignoresIfMatch, !honoursConditions);
    QCOMPARE(checks.writeLocks, std::optional<bool>(true));
    QVERIFY(checks.usable());
    QCOMPARE(checks.writesOnlyUnderLock(), !honoursConditions);
    QCOMPARE(probeRefusalText(checks), QString());
    // Neither the probe file nor the folder of the lock probe is left, nor a lock.
    QVERIFY(QDir(apache->dataFolder + QLatin1Char('/') + run + QLatin1Char('/') + targetLocksPath)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty());

    // Settled for the run: asked again, nothing is sent.
    InstrumentedBackend watched(dav);
    QVERIFY(verifyTarget(watched, exampleDevice, checks).failure.status == BackendStatus::Ok);
    QVERIFY(checks.usable());
    QVERIFY(watched.calls().isEmpty());
}

QTEST_GUILESS_MAIN(TestTargetProbe)
#include "TestTargetProbe.moc"
