// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"
#include "support/ScriptedDavFolder.h"
#include "support/ScriptedHttpServer.h"
#include "sync/NoteFile.h"
#include "sync/SyncEngine.h"
#include "sync/Target.h"
#include "sync/TargetProbe.h"
#include "sync/backends/DavLock.h"
#include "sync/backends/WebDavBackend.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace corkwren;

namespace {

// One device against a scripted WebDAV folder, connected, with what its connect learnt of the target.
struct ScriptedDevice
{
    ScriptedHttpServer server;
    std::unique_ptr<ScriptedDavFolder> dav;
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store;
    TargetChecks checks;

    bool connect(const QByteArray &davHeader)
    {
        if (!server.start())
            return false;
        dav = std::make_unique<ScriptedDavFolder>(server);
        dav->davHeader = davHeader;
        store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("corkwren.sqlite")));
        if (!store->open())
            return false;
        WebDavBackend backend(dav->url(), QString(), QString());
        ConnectOptions options;
        options.encrypt = false;
        options.deviceId = store->deviceId();
        const ConnectResult result = prepareTarget(backend, options, &checks);
        if (result.status != ConnectStatus::Connected)
            qWarning("connect failed: %s", qPrintable(result.message));
        return result.status == ConnectStatus::Connected;
    }

    // A pass as the sync worker runs it, with a transfer time-out short enough for an answer that never
    // comes, and a short wait for another device's lock.
    SyncReport sync()
    {
        WebDavBackend backend(dav->url(), QString(), QString(), 800);
        SyncEngine engine(*store, backend, SyncKeys{});
        engine.setTargetChecks(checks);
        engine.setLockWait(300);
        const SyncReport report = engine.run();
        checks = engine.targetChecks();
        return report;
    }

    QString bodyOnTarget(const QString &id) const
    {
        const std::optional<Note> note = decodeNoteFile(dav->files.value(notePath(id)), id, SyncKeys{}).note;
        return note ? note->body : QStringLiteral("unreadable");
    }

    QList<ScriptedRequest> requests(const QByteArray &method, const QString &path) const
    {
        QList<ScriptedRequest> found;
        for (const ScriptedRequest &request : server.requests()) {
            if (request.method == method && request.target == "/dav/" + QUrl::toPercentEncoding(path, "/"))
                found << request;
        }
        return found;
    }
};

} // namespace

// WebDAV servers that answer in ways Apache and rclone do not on demand: an upload that is answered
// with success and stores nothing, and a LOCK whose answer is lost.
class TestDavServerFaults : public QObject
{
    Q_OBJECT

private slots:
    void uploadThatStoresNothingIsMadeAgain_data();
    void uploadThatStoresNothingIsMadeAgain();
    void ownLockIsFoundAndUsed_data();
    void ownLockIsFoundAndUsed();
};

void TestDavServerFaults::uploadThatStoresNothingIsMadeAgain_data()
{
    QTest::addColumn<QByteArray>("davHeader");
    QTest::addColumn<bool>("putAnswersEtag"); // with the file's tag, unchanged; else none, as Apache
    QTest::addColumn<int>("storingNothing");  // uploads of the note answered with success, unstored
    for (const bool locked : {true, false}) {
        for (const bool tagged : {true, false}) {
            const char *how = locked ? "under the lock" : "without locks";
            const char *tag = tagged ? "old tag in the answer" : "no tag in the answer";
            const QByteArray dav = locked ? "1,2" : "1";
            QTest::addRow("%s, %s, once", how, tag) << dav << tagged << 1;
            QTest::addRow("%s, %s, every time", how, tag) << dav << tagged << 1000;
        }
    }
}

// The server says yes and keeps the old file; the file's tag after the upload is the tag before it. The
// write did not happen: it is made again in the next cycle, and a pass in which it never lands says so
// instead of "Synced".
void TestDavServerFaults::uploadThatStoresNothingIsMadeAgain()
{
    QFETCH(QByteArray, davHeader);
    QFETCH(bool, putAnswersEtag);
    QFETCH(int, storingNothing);
    ScriptedDevice device;
    QVERIFY(device.connect(davHeader));
    device.dav->putAnswersEtag = putAnswersEtag;
    const Note note = device.store->createNote(QStringLiteral("yellow"));
    QVERIFY(device.store->setBody(note.id, QStringLiteral("first text")));
    QCOMPARE(device.sync().status, SyncStatus::Synced);
    const QByteArray first = device.dav->files.value(notePath(note.id));

    // Of the same length, so that the size of what is listed tells nothing either.
    QVERIFY(device.store->setBody(note.id, QStringLiteral("later text")));
    device.dav->putsStoringNothing = storingNothing;
    const qsizetype putsBefore = device.requests("PUT", notePath(note.id)).size();
    const SyncReport report = device.sync();
    const qsizetype puts = device.requests("PUT", notePath(note.id)).size() - putsBefore;
    if (storingNothing == 1) {
        QVERIFY2(report.status == SyncStatus::Synced, qPrintable(report.message));
        QCOMPARE(report.pushed, 1);
        QCOMPARE(puts, 2);
        QCOMPARE(device.bodyOnTarget(note.id), QStringLiteral("later text"));
    } else {
        QCOMPARE(report.status, SyncStatus::SyncFailed);
        QCOMPARE(report.message, QStringLiteral("The server said it saved some notes but kept their old files, again "
                                                "and again. Sync tries again shortly."));
        QCOMPARE(report.pushed, 0);
        QCOMPARE(puts, 3); // once in each cycle
        QCOMPARE(device.dav->files.value(notePath(note.id)), first);
        device.dav->putsStoringNothing = 0;
        const SyncReport healed = device.sync();
        QCOMPARE(healed.status, SyncStatus::Synced);
        QCOMPARE(healed.pushed, 1);
        QCOMPARE(device.bodyOnTarget(note.id), QStringLiteral("later text"));
    }
    // In sync now: the next pass writes nothing.
    QCOMPARE(device.sync().pushed, 0);
    QVERIFY(device.dav->locks.isEmpty());
}

void TestDavServerFaults::ownLockIsFoundAndUsed_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("own");
    // The server granted the LOCK, but its answer never arrived.
    QTest::newRow("answer lost") << QStringLiteral("answer lost") << true;
    // An earlier pass's lock: its grant went unheard, or its release never arrived.
    QTest::newRow("left by this device") << QStringLiteral("left behind") << true;
    QTest::newRow("held by another device") << QStringLiteral("another device") << false;
}

// A lock whose owner names this device is this device's: found in the folder's lock discovery, it is
// refreshed and used, so that neither this device nor any other waits for it to lapse. Another device's
// lock is never taken over.
void TestDavServerFaults::ownLockIsFoundAndUsed()
{
    QFETCH(QString, situation);
    QFETCH(bool, own);
    ScriptedDevice device;
    QVERIFY(device.connect("1,2"));
    QVERIFY(device.checks.conditionsHonoured);
    QCOMPARE(device.checks.writeLocks, std::optional<bool>(true));
    const Note note = device.store->createNote(QStringLiteral("yellow"));
    QVERIFY(device.store->setBody(note.id, QStringLiteral("written under a found lock")));
    const QString notesFolder = targetNotesPath + QLatin1Char('/');
    QByteArray token;
    if (situation == QLatin1String("answer lost")) {
        device.dav->unansweredLocks = 1;
    } else {
        const QString owner = own ? device.store->deviceId() : QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
        token = device.dav->lock(targetNotesPath, lockOwnerText(owner));
    }

    const SyncReport report = device.sync();
    const QList<ScriptedRequest> locks = device.requests("LOCK", notesFolder);
    QVERIFY(!locks.isEmpty());
    QVERIFY(locks.first().body.contains(lockOwnerText(device.store->deviceId()).toUtf8()));
    if (!own) {
        QCOMPARE(report.status, SyncStatus::SyncFailed);
        QVERIFY2(report.message.contains(QStringLiteral("another device kept it locked")), qPrintable(report.message));
        QVERIFY(device.requests("PUT", notePath(note.id)).isEmpty());
        QCOMPARE(device.dav->locks.size(), 1);
        QCOMPARE(device.dav->locks.first().token, token);
        return;
    }
    QVERIFY2(report.status == SyncStatus::Synced, qPrintable(report.message));
    QCOMPARE(report.pushed, 1);
    QCOMPARE(device.bodyOnTarget(note.id), QStringLiteral("written under a found lock"));
    // One LOCK that asked for it (lost, or refused for the lock already there), one that refreshed it.
    QCOMPARE(locks.size(), 2);
    QVERIFY(locks[1].body.isEmpty());
    if (token.isEmpty())
        token = locks[1].header("If").mid(2).chopped(2); // "(<token>)"
    QVERIFY(locks[1].header("If").contains('<' + token + '>'));
    const QList<ScriptedRequest> puts = device.requests("PUT", notePath(note.id));
    QCOMPARE(puts.size(), 1);
    QVERIFY(puts.first().header("If").contains('<' + token + '>'));
    const QList<ScriptedRequest> unlocks = device.requests("UNLOCK", notesFolder);
    QCOMPARE(unlocks.size(), 1);
    QCOMPARE(unlocks.first().header("Lock-Token"), '<' + token + '>');
    QVERIFY(device.dav->locks.isEmpty());
}

QTEST_GUILESS_MAIN(TestDavServerFaults)
#include "TestDavServerFaults.moc"
