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
#include "sync/Target.h"
#include "sync/backends/WebDavBackend.h"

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

// Gives the text expected for a server with these two faults. It is empty when both flags are
// false, which the tests below use to tell an accepted server from a refused one.
QString refusalFor(bool ignoresIfNoneMatch, bool ignoresIfMatch)
{
    ProbeResult result;
    result.ignoresIfNoneMatch = ignoresIfNoneMatch;
    result.ignoresIfMatch = ignoresIfMatch;
    return probeRefusalText(result);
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
    // Qt Test calls this before scriptedServer() and then runs that slot once for each row added
    // here, with init-free fresh locals each time.
    void scriptedServer_data();
    void scriptedServer();
    void apacheHonoursConditions();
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
    for (const QString &text : {refusalFor(true, false), refusalFor(false, true), refusalFor(true, true)})
        QVERIFY(text.contains(QStringLiteral("notes could be overwritten")));
}

void TestTargetProbe::scriptedServer_data()
{
    QTest::addColumn<bool>("atConnect"); // else before the first note write of a pass
    QTest::addColumn<bool>("ignoresIfNoneMatch");
    QTest::addColumn<bool>("ignoresIfMatch");
    // Two moments times four kinds of server make eight rows.
    for (const bool atConnect : {true, false}) {
        const char *when = atConnect ? "connect" : "pass";
        QTest::addRow("%s, honours both", when) << atConnect << false << false;
        QTest::addRow("%s, takes a second create-only", when) << atConnect << true << false;
        QTest::addRow("%s, takes a stale if-match", when) << atConnect << false << true;
        QTest::addRow("%s, takes both", when) << atConnect << true << true;
    }
}

// Runs one kind of server through either prepareTarget() or a whole engine pass, then checks the
// outcome, what was left on the server and which probe requests were sent.
void TestTargetProbe::scriptedServer()
{
    QFETCH(bool, atConnect);
    QFETCH(bool, ignoresIfNoneMatch);
    QFETCH(bool, ignoresIfMatch);
    const QString refusal = refusalFor(ignoresIfNoneMatch, ignoresIfMatch);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    ScriptedDavFolder dav(server);
    QTemporaryDir dir;
    NoteStore store(dir.filePath(QStringLiteral("corkwren.sqlite")));
    QVERIFY(store.open());
    ConnectOptions options;
    options.encrypt = false;
    // The store's own id is used so that the probe file looked for at the end is the one this
    // device would write.
    options.deviceId = store.deviceId();

    if (!atConnect) {
        // Set up while the server behaved; by the program's next start it takes conditions as decoration.
        WebDavBackend setup(dav.url(), QString(), QString());
        QCOMPARE(prepareTarget(setup, options).status, ConnectStatus::Connected);
    }
    // Set only after the setup above, which has to see a server that honours both conditions in
    // order to connect.
    dav.ignoreIfNoneMatch = ignoresIfNoneMatch;
    dav.ignoreIfMatch = ignoresIfMatch;
    // Taken after the setup, so in the pass rows it already holds what connecting wrote, and a
    // refused pass must leave exactly that.
    const QMap<QString, QByteArray> before = dav.files;
    // Connecting probes too: in the pass rows the setup has already sent its three uploads, so
    // only the difference counts for the run under test.
    const int probePutsBefore = dav.count("PUT", QStringLiteral("CorkWren/locks/probe_"));

    WebDavBackend backend(dav.url(), QString(), QString());
    if (atConnect) {
        const ConnectResult result = prepareTarget(backend, options);
        if (!refusal.isEmpty()) {
            QCOMPARE(result.status, ConnectStatus::ConnectFailed);
            QCOMPARE(result.message, refusal);
            QCOMPARE(dav.files, before); // no info.json, and the probe file is gone again
            // The refusal comes before anything is read from the target.
            QCOMPARE(dav.count("GET"), 0);
        } else {
            QCOMPARE(result.status, ConnectStatus::Connected);
            QVERIFY(dav.files.contains(targetInfoPath));
        }
    } else {
        const Note note = store.createNote(QStringLiteral("yellow"));
        QVERIFY(store.setBody(note.id, QStringLiteral("not for a careless server")));
        SyncEngine engine(store, backend, SyncKeys{});
        const SyncReport report = engine.run();
        if (!refusal.isEmpty()) {
            QCOMPARE(report.status, SyncStatus::SyncFailed);
            QCOMPARE(report.message, refusal);
            // Counting requests catches more than comparing files would: an upload that was later
            // removed would leave the files equal.
            QCOMPARE(dav.count("PUT", targetNotesPath), 0);
            QCOMPARE(dav.count("PUT", targetDevicesPath), 0);
            QCOMPARE(dav.files, before); // the sync lock came and went
            QVERIFY(store.syncItems().isEmpty());
        } else {
            QCOMPARE(report.status, SyncStatus::Synced);
            QCOMPARE(report.pushed, 1);
            QVERIFY(dav.files.contains(notePath(note.id)));
        }
    }
    // One probe: create-only, create-only again, if-match with a tag nobody has; then the file is removed.
    QCOMPARE(dav.count("PUT", QStringLiteral("CorkWren/locks/probe_")) - probePutsBefore, 3);
    QVERIFY(!dav.files.contains(probeFilePath(store.deviceId())));
    // The loop keeps the last match, so in the pass rows this is the request of the engine's probe
    // and not the setup's.
    const ScriptedRequest *stale = nullptr;
    for (const ScriptedRequest &request : server.requests()) {
        if (request.method == "PUT" && request.hasHeader("If-Match") && request.target.contains("probe_"))
            stale = &request;
    }
    QVERIFY(stale);
    QCOMPARE(stale->header("If-Match"), probeUnmatchableEtag.toLatin1());
    QCOMPARE(server.unscripted(), 0);
}

// Runs the same probe against a real Apache, to show that a server which honours the conditions
// passes it.
void TestTargetProbe::apacheHonoursConditions()
{
    QString error;
    const std::optional<ApacheServer> apache = ApacheServer::fromEnvironment(&error);
    QVERIFY2(apache, qPrintable(error));
    // A random folder name keeps runs against the same server from meeting each other's files.
    const QString run = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    WebDavBackend root(apache->url, apache->user, apache->password);
    QCOMPARE(root.makeDirectory(run).status, BackendStatus::Ok);
    // The trailing slash matters: without it, resolving a relative path against the URL would
    // replace the run folder instead of going below it.
    WebDavBackend dav(apache->url.resolved(QUrl(run + QLatin1Char('/'))), apache->user, apache->password);
    // The top folder comes first, since WebDAV does not create missing parents.
    for (const QString &folder : {targetTopFolder, targetNotesPath, targetLocksPath})
        QCOMPARE(dav.makeDirectory(folder).status, BackendStatus::Ok);

    // Filled by the first verifyTarget() call and passed again to the second, which is how the
    // later call knows the answer.
    TargetChecks checks;
    const ProbeResult result = verifyTarget(dav, exampleDevice, checks);
    QVERIFY2(result.honoured(), qPrintable(result.failure.message));
    QVERIFY(checks.conditionsHonoured);
    QCOMPARE(checks.writeLocks, std::optional<bool>(true)); // DAV: 1,2 with a lock database
    const BackendResult locks = dav.list(targetLocksPath);
    QCOMPARE(locks.status, BackendStatus::Ok);
    QVERIFY(locks.entries.isEmpty());

    // Settled for the run: asked again, nothing is sent.
    InstrumentedBackend watched(dav);
    // The wrapper is a new backend object, so the silence checked next comes from what checks
    // holds and not from anything remembered in dav.
    QVERIFY(verifyTarget(watched, exampleDevice, checks).honoured());
    QVERIFY(watched.calls().isEmpty());
}

QTEST_GUILESS_MAIN(TestTargetProbe)
#include "TestTargetProbe.moc"
