// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncRecords.h"

#include <QMetaType>
#include <QObject>
#include <QTest>
#include <QThread>

using namespace corkwren;

namespace {

// Emits every record from whichever thread it lives on; the test receives them on the main thread.
class RecordSender : public QObject
{
    Q_OBJECT

signals:
    // The parameter types are spelt with their namespace although the file has a using directive.
    // The moc tool stores a signature as it is written, and the registered names checked in
    // metaTypeNames() are the qualified ones, such as corkwren::SyncConnection.
    void connectionSent(const corkwren::SyncConnection &connection);
    void optionsSent(const corkwren::ConnectOptions &options);
    void resultSent(const corkwren::ConnectResult &result);
    void keysSent(const corkwren::SyncKeys &keys);
    void reportSent(const corkwren::SyncReport &report);
};

// Key bytes that a text conversion on the way would mangle: a zero, a high byte, an invalid UTF-8 run.
QByteArray awkwardKey()
{
    // The formula gives 0xf0, 0x15, 0x3a, 0x5f, 0x84 and so on. 0xf0 opens a four-byte UTF-8
    // sequence that 0x15 cannot continue, so a detour through QString would change the bytes.
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char((i * 37 + 0xf0) & 0xff));
    // The formula yields no zero for an index below 32, so one is set by hand in place of 0x5f. A
    // copy that stopped at a terminator would keep three bytes.
    key[3] = '\0';
    return key;
}

} // namespace

// Qt Test runs initTestCase() before the other slots, so the types are registered by the time a
// test looks them up or queues them. A slot ending in _data fills the table for the test of the
// same name, which then runs once for each row.
class TestSyncRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults_data();
    void defaults();
    void metaTypeNames_data();
    void metaTypeNames();
    void survivesQueuedSignalsBetweenThreads();
};

void TestSyncRecords::initTestCase()
{
    // What the sync controller does before its first queued call.
    qRegisterMetaType<SyncConnection>();
    qRegisterMetaType<ConnectOptions>();
    qRegisterMetaType<ConnectResult>();
    qRegisterMetaType<SyncKeys>();
    qRegisterMetaType<SyncReport>();
}

// Only the defaults that something relies on: a record nobody filled in reports a failure, and a new
// target gets the moderate key derivation that the format names as the default.
void TestSyncRecords::defaults_data()
{
    // Both columns are QVariant so that one table can hold integers, a bool and 64-bit numbers.
    // The enums are cast to int on both sides, which lets plain variant comparison work and prints
    // numbers on a failure.
    QTest::addColumn<QVariant>("actual");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("report status") << QVariant::fromValue(int(SyncReport().status))
                                   << QVariant(int(SyncStatus::SyncFailed));
    QTest::newRow("connect status") << QVariant::fromValue(int(ConnectResult().status))
                                    << QVariant(int(ConnectStatus::ConnectFailed));
    QTest::newRow("connect encrypts") << QVariant(ConnectOptions().encrypt) << QVariant(true);
    QTest::newRow("derivation passes") << QVariant(ConnectOptions().kdf.ops) << QVariant(quint64(3));
    QTest::newRow("derivation memory") << QVariant(ConnectOptions().kdf.mem) << QVariant(quint64(268435456));
}

void TestSyncRecords::defaults()
{
    QFETCH(QVariant, actual);
    QFETCH(QVariant, expected);
    QCOMPARE(actual, expected);
}

void TestSyncRecords::metaTypeNames_data()
{
    QTest::addColumn<QMetaType>("type");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("SyncConnection") << QMetaType::fromType<SyncConnection>() << QByteArray("corkwren::SyncConnection");
    QTest::newRow("ConnectOptions") << QMetaType::fromType<ConnectOptions>() << QByteArray("corkwren::ConnectOptions");
    QTest::newRow("ConnectResult") << QMetaType::fromType<ConnectResult>() << QByteArray("corkwren::ConnectResult");
    QTest::newRow("SyncKeys") << QMetaType::fromType<SyncKeys>() << QByteArray("corkwren::SyncKeys");
    QTest::newRow("SyncReport") << QMetaType::fromType<SyncReport>() << QByteArray("corkwren::SyncReport");
}

void TestSyncRecords::metaTypeNames()
{
    QFETCH(QMetaType, type);
    QFETCH(QByteArray, name);
    // The name is copied into a QByteArray because comparing the bare pointers would not compare
    // the text.
    QCOMPARE(QByteArray(type.name()), name);
    // Queued calls look the type up by the name in the signal's signature.
    QCOMPARE(QMetaType::fromName(name), type);
}

void TestSyncRecords::survivesQueuedSignalsBetweenThreads()
{
    QThread thread;
    RecordSender sender;
    // The object has no parent, which moveToThread() requires. From here on its signals are
    // emitted on the other thread while the test object stays on the main one, so the automatic
    // connections below become queued and each record is copied into an event.
    sender.moveToThread(&thread);

    SyncConnection gotConnection;
    ConnectOptions gotOptions;
    ConnectResult gotResult;
    SyncKeys gotKeys;
    SyncReport gotReport;
    // The lambdas run on the main thread, with the test object as their context, so the counter
    // and the records need no lock.
    int received = 0;
    Qt::HANDLE receiverThread = nullptr;
    connect(&sender, &RecordSender::connectionSent, this, [&](const SyncConnection &value) {
        gotConnection = value;
        // Noted for this signal alone. The other four connections use the same sender and context
        // object, so one sample stands for them.
        receiverThread = QThread::currentThreadId();
        ++received;
    });
    connect(&sender, &RecordSender::optionsSent, this, [&](const ConnectOptions &value) {
        gotOptions = value;
        ++received;
    });
    connect(&sender, &RecordSender::resultSent, this, [&](const ConnectResult &value) {
        gotResult = value;
        ++received;
    });
    connect(&sender, &RecordSender::keysSent, this, [&](const SyncKeys &value) {
        gotKeys = value;
        ++received;
    });
    connect(&sender, &RecordSender::reportSent, this, [&](const SyncReport &value) {
        gotReport = value;
        ++received;
    });

    const QByteArray key = awkwardKey();
    thread.start();
    // The functor is posted to the thread of the sender and runs once the event loop there has
    // started. The key is captured by value, which gives the other thread its own QByteArray
    // object.
    QMetaObject::invokeMethod(&sender, [&sender, key] {
        const SyncConnection connection{QStringLiteral("webdav"), QStringLiteral("https://dav.example/é"),
                                        QStringLiteral("ann"), QStringLiteral("pässword")};
        emit sender.connectionSent(connection);

        ConnectOptions options;
        // The values differ from the defaults where defaults() pins one: encrypt is true there and
        // the derivation passes are 3. A record that arrived freshly constructed would therefore
        // be noticed.
        options.encrypt = false;
        options.password = QStringLiteral("one");
        options.confirmPassword = QStringLiteral("two");
        options.kdf = KdfParams{5, 9999999};
        emit sender.optionsSent(options);

        ConnectResult result;
        result.status = ConnectStatus::PasswordMismatch;
        result.message = QStringLiteral("why");
        result.encrypted = true;
        result.keyId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
        result.key = key;
        result.created = true;
        emit sender.resultSent(result);

        // Aggregate initialisation follows the order of the fields: the encryption flag, the key
        // id, the key bytes. A reordered struct has to be matched here.
        SyncKeys keys{true, QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"), key};
        emit sender.keysSent(keys);

        SyncReport report;
        report.status = SyncStatus::SyncNeedsPassword;
        report.message = QStringLiteral("Sync needs the encryption password.");
        // Four different counts, so that two swapped fields would show as well as a lost one.
        report.pushed = 1;
        report.pulled = 2;
        report.conflicts = 3;
        report.unreadable = 4;
        emit sender.reportSent(report);
    });
    // The macro keeps processing events while it waits, and this is what delivers the queued
    // signals. The thread is stopped after the fifth has arrived, and wait() makes sure that it
    // has ended before the sender and the thread object go out of scope.
    QTRY_COMPARE(received, 5);
    thread.quit();
    thread.wait();

    QCOMPARE(receiverThread, QThread::currentThreadId());
    QCOMPARE(gotConnection.kind, QStringLiteral("webdav"));
    QCOMPARE(gotConnection.location, QStringLiteral("https://dav.example/é"));
    QCOMPARE(gotConnection.username, QStringLiteral("ann"));
    QCOMPARE(gotConnection.password, QStringLiteral("pässword"));

    QVERIFY(!gotOptions.encrypt);
    QCOMPARE(gotOptions.password, QStringLiteral("one"));
    QCOMPARE(gotOptions.confirmPassword, QStringLiteral("two"));
    QCOMPARE(gotOptions.kdf.ops, quint64(5));
    QCOMPARE(gotOptions.kdf.mem, quint64(9999999));

    QCOMPARE(gotResult.status, ConnectStatus::PasswordMismatch);
    QCOMPARE(gotResult.message, QStringLiteral("why"));
    QVERIFY(gotResult.encrypted);
    QCOMPARE(gotResult.keyId, QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"));
    QCOMPARE(gotResult.key, key);
    QVERIFY(gotResult.created);

    QVERIFY(gotKeys.encrypted);
    QCOMPARE(gotKeys.keyId, QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"));
    QCOMPARE(gotKeys.key, key);
    // The size is checked apart from the bytes, so the test also pins that awkwardKey() made a key
    // of full length.
    QCOMPARE(gotKeys.key.size(), 32);

    QCOMPARE(gotReport.status, SyncStatus::SyncNeedsPassword);
    QCOMPARE(gotReport.message, QStringLiteral("Sync needs the encryption password."));
    QCOMPARE(gotReport.pushed, 1);
    QCOMPARE(gotReport.pulled, 2);
    QCOMPARE(gotReport.conflicts, 3);
    QCOMPARE(gotReport.unreadable, 4);
}

// A QCoreApplication is enough: the test needs an event loop for the queued calls but no windows.
QTEST_GUILESS_MAIN(TestSyncRecords)
#include "TestSyncRecords.moc"
