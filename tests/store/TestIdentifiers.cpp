// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/Identifiers.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

using namespace corkwren;

// Checks that new ids have the UUID version 7 form, do not repeat, carry their creation time and
// sort by it as plain text.
class TestIdentifiers : public QObject
{
    Q_OBJECT

private slots:
    void hasVersion7Form();
    void carriesCreationTime();
    void sortsByCreationTime();
};

void TestIdentifiers::hasVersion7Form()
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = newId();
        QCOMPARE(id.size(), 36);
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // The set drops duplicates, so a repeated id would leave fewer than 2000.
    QCOMPARE(seen.size(), 2000);
}

void TestIdentifiers::carriesCreationTime()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString id = newId();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // The time is in the first 48 bits: eight hex digits, then four more after the dash at index
    // 8.
    const QString hex = id.left(8) + id.mid(9, 4);
    bool ok = false;
    const qint64 stamp = hex.toLongLong(&ok, 16);
    QVERIFY(ok);
    QVERIFY(stamp >= before);
    QVERIFY(stamp <= after);
}

void TestIdentifiers::sortsByCreationTime()
{
    QString previous = newId();
    for (int i = 0; i < 5; ++i) {
        // Two milliseconds give each id a later time stamp, so the order does not rest on the
        // remaining digits.
        QThread::msleep(2);
        const QString next = newId();
        QVERIFY2(previous < next, qPrintable(previous + QStringLiteral(" / ") + next));
        previous = next;
    }
}

QTEST_GUILESS_MAIN(TestIdentifiers)
#include "TestIdentifiers.moc"
