// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SyncTestDevice.h"

#include "sync/NoteFile.h"

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace corkwren;

namespace {

// Holds each of two threads at the same point until the other arrives there too (or a moment has
// passed, should the other never come).
class StartLine
{
public:
    void arrive()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (++m_arrived >= 2) {
            m_ready.notify_all();
            return;
        }
        m_ready.wait_for(lock, std::chrono::seconds(2), [this] { return m_arrived >= 2; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    int m_arrived = 0;
};

// The long form, with a number of trials asked for (scripts/race-trials.sh): each row runs all of them.
int trialsAskedFor()
{
    return qMax(0, qEnvironmentVariableIntValue("CORKWREN_RACE_TRIALS"));
}

} // namespace

// Apache checks an upload's If-Match and stores its body as two separate steps, so two devices that
// overwrite the same version at the same moment can both be told they succeeded; rclone does not check
// it at all, and only its lock keeps them apart. Each trial has two devices push different edits of one
// note at once, with their first write held until both are there; afterwards both texts must be on both
// devices and on the target, as the note and a conflict copy. CORKWREN_RACE_TRIALS=200
// (scripts/race-trials.sh) runs the long form.
class TestConcurrentPush : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void simultaneousEditsAreBothKept_data();
    void simultaneousEditsAreBothKept();

private:
    SyncReport syncInThread(SyncTestDevice &device, bool locking, StartLine &start);
    QStringList targetBodies(SyncTestDevice &reader);
};

void TestConcurrentPush::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("CORKWREN_APACHE_ENV") || qEnvironmentVariableIsEmpty("CORKWREN_RCLONE_ENV"))
        QSKIP("run through ctest for the Apache and rclone fixtures");
}

// One pass on a thread of its own, with its own store connection, as the sync worker runs it.
SyncReport TestConcurrentPush::syncInThread(SyncTestDevice &device, bool locking, StartLine &start)
{
    SyncReport report;
    TargetChecks checks = device.checks;
    const QString path = device.path();
    QThread *thread = QThread::create([&] {
        NoteStore store(path);
        if (!store.open())
            return;
        const std::unique_ptr<SyncBackend> inner = device.target->backend();
        InstrumentedBackend backend(*inner);
        bool held = false;
        backend.setInterceptor([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            const bool firstWrite = call.operation == QLatin1String("beginWrites") ||
                                    (call.operation == QLatin1String("write") && call.path.startsWith(targetNotesPath));
            if (firstWrite && !held) {
                held = true;
                start.arrive();
            }
            return std::nullopt;
        });
        SyncEngine engine(store, backend, device.keys);
        engine.setTargetChecks(checks);
        engine.setWriteLocksEnabled(locking);
        report = engine.run();
        checks = engine.targetChecks();
    });
    thread->start();
    thread->wait();
    delete thread;
    device.checks = checks;
    return report;
}

// What the files behind the server say, read from its folder directly.
QStringList TestConcurrentPush::targetBodies(SyncTestDevice &reader)
{
    QStringList bodies;
    for (const QString &name : noteFileNames(reader.target->localPath())) {
        const QString id = name.chopped(5);
        const std::optional<Note> note = decodeNoteFile(reader.target->readFile(notePath(id)), id, reader.keys).note;
        bodies << (note ? note->body : id + QStringLiteral(" unreadable"));
    }
    return bodies;
}

void TestConcurrentPush::simultaneousEditsAreBothKept_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("locking");
    QTest::addColumn<int>("trials");
    const int asked = trialsAskedFor();
    QTest::newRow("write lock") << int(SyncTestTarget::WebDav) << true << (asked > 0 ? asked : 30);
    // The tags compared under the lock are all that stands between the two.
    QTest::newRow("rclone, write lock") << int(SyncTestTarget::Rclone) << true << (asked > 0 ? asked : 30);
    // The same trials on the earlier safeguard alone, reading each write back: the race gets through
    // now and then (from none to 5 in 100 trials, depending on how busy the machine is), and both
    // edits must survive it all the same. How often it crosses is up to the server's timing, so no
    // form counts on a crossing; the engine's own tests put the other device's bytes on the target
    // before and after the read-back on purpose. The short form stops at the first crossing.
    QTest::newRow("read-back only") << int(SyncTestTarget::WebDav) << false << (asked > 0 ? asked : 60);
}

void TestConcurrentPush::simultaneousEditsAreBothKept()
{
    QFETCH(int, server);
    QFETCH(bool, locking);
    QFETCH(int, trials);
    SyncTestTarget target{SyncTestTarget::Kind(server)};
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    SyncTestDevice a(target);
    SyncTestDevice b(target);
    QVERIFY(a.connect(false));
    QVERIFY(b.connect(false));

    QStringList lost;
    int trial = 0;
    // Writes that crossed: both devices heard success and neither kept a conflict copy in its pass.
    int crossed = 0;
    const bool untilFirstCrossing = !locking && trialsAskedFor() == 0;
    for (; trial < trials && !(untilFirstCrossing && crossed > 0); ++trial) {
        const Note note = a.add(QStringLiteral("trial %1").arg(trial));
        QCOMPARE(a.sync().status, SyncStatus::Synced);
        if (trial % 4 == 3 && server == SyncTestTarget::WebDav) {
            // Apache's tags are weak for a second after a write; these trials race with the strong tag
            // in If-Match, the others with the tag compared just before the upload.
            QTest::qWait(1100);
            QCOMPARE(a.sync().status, SyncStatus::Synced);
        }
        QCOMPARE(b.sync().status, SyncStatus::Synced);
        const QString fromA = QStringLiteral("A's edit in trial %1").arg(trial);
        const QString fromB = QStringLiteral("B's edit in trial %1").arg(trial);
        QVERIFY(a.store->setBody(note.id, fromA));
        QVERIFY(b.store->setBody(note.id, fromB));

        StartLine start;
        SyncReport reportA;
        QThread *other = QThread::create([&] { reportA = syncInThread(a, locking, start); });
        other->start();
        const SyncReport reportB = syncInThread(b, locking, start);
        other->wait();
        delete other;
        QVERIFY2(reportA.status == SyncStatus::Synced, qPrintable(reportA.message));
        QVERIFY2(reportB.status == SyncStatus::Synced, qPrintable(reportB.message));
        if (reportA.conflicts + reportB.conflicts == 0)
            ++crossed;

        bool quiet = false;
        for (int round = 0; round < 5 && !quiet; ++round) {
            const SyncReport ra = a.sync();
            const SyncReport rb = b.sync();
            QVERIFY2(ra.status == SyncStatus::Synced, qPrintable(ra.message));
            QVERIFY2(rb.status == SyncStatus::Synced, qPrintable(rb.message));
            quiet = ra.pushed + ra.pulled + rb.pushed + rb.pulled == 0;
        }
        QVERIFY2(quiet, qPrintable(QStringLiteral("trial %1 did not settle").arg(trial)));
        QCOMPARE(noteState(*a.store), noteState(*b.store));

        const auto bodiesOf = [](NoteStore &store) {
            QStringList bodies;
            for (const Note &n : store.loadNotes())
                bodies << n.body;
            return bodies;
        };
        const QStringList onTarget = targetBodies(a);
        for (const QString &text : {fromA, fromB}) {
            if (!bodiesOf(*a.store).contains(text) || !bodiesOf(*b.store).contains(text) || !onTarget.contains(text))
                lost << text;
        }
    }
    qInfo("%d trials, %d crossed writes, %lld edits lost", trial, crossed, qsizetype(lost.size()));
    // Without the lock Apache still takes both uploads now and then; the version vectors then tell the
    // two versions apart and keep both.
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(TestConcurrentPush)
#include "TestConcurrentPush.moc"
