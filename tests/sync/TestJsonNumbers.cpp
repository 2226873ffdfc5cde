// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/JsonNumbers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <climits>

using namespace corkwren;

// Pins down how three readers turn a QJsonValue into a 64-bit, a plain and an unsigned 64-bit
// integer when a file holds something odd. Each data row gives raw JSON text and three expected
// results; the test splices that text into a small object, parses it and hands the same value to
// all three readers. They differ out of range: 1e300 reads as 0, INT_MAX and ULLONG_MAX.
class TestJsonNumbers : public QObject
{
    Q_OBJECT

private slots:
    void readersNeverOverflow_data();
    void readersNeverOverflow();
};

void TestJsonNumbers::readersNeverOverflow_data()
{
    QTest::addColumn<QByteArray>("json"); // the member's value as written in a file; empty: no member
    QTest::addColumn<qint64>("asInt64");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<quint64>("asUInt64");
    QTest::newRow("one") << QByteArray("1") << qint64(1) << 1 << quint64(1);
    QTest::newRow("time") << QByteArray("1734000999456") << qint64(1734000999456) << INT_MAX << quint64(1734000999456);
    QTest::newRow("exponent") << QByteArray("1.7e12") << qint64(1700000000000) << INT_MAX << quint64(1700000000000);
    QTest::newRow("negative") << QByteArray("-42") << qint64(-42) << -42 << quint64(0);
    // A fraction parts the readers: 1.5 is cut to 1 by the two 64-bit ones, while jsonInt gives 0
    // for it.
    QTest::newRow("fraction") << QByteArray("1.5") << qint64(1) << 0 << quint64(1);
    QTest::newRow("huge") << QByteArray("1e300") << qint64(0) << INT_MAX << quint64(ULLONG_MAX);
    QTest::newRow("huge negative") << QByteArray("-1e300") << qint64(0) << INT_MIN << quint64(0);
    QTest::newRow("-2^63") << QByteArray("-9223372036854775808") << qint64(LLONG_MIN) << INT_MIN << quint64(0);
    // 2^63 is one above LLONG_MAX, so the signed reader gives 0 while the unsigned one still holds
    // the exact value.
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << qint64(0) << INT_MAX
                          << quint64(9223372036854775808ULL);
    QTest::newRow("2^64") << QByteArray("18446744073709551616") << qint64(0) << INT_MAX << quint64(ULLONG_MAX);
    QTest::newRow("text") << QByteArray("\"12\"") << qint64(0) << 0 << quint64(0);
    QTest::newRow("true") << QByteArray("true") << qint64(0) << 0 << quint64(0);
    QTest::newRow("null") << QByteArray("null") << qint64(0) << 0 << quint64(0);
    QTest::newRow("missing") << QByteArray() << qint64(0) << 0 << quint64(0);
}

void TestJsonNumbers::readersNeverOverflow()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, asInt64);
    QFETCH(int, asInt);
    QFETCH(quint64, asUInt64);
    const QJsonObject object =
        QJsonDocument::fromJson(json.isEmpty() ? QByteArray("{}") : "{\"n\": " + json + "}").object();
    // Text that fails to parse would leave an empty object too, and a row that expects zeros would
    // then pass without testing anything.
    QCOMPARE(object.isEmpty(), json.isEmpty());
    const QJsonValue value = object.value(QStringLiteral("n"));
    QCOMPARE(jsonInt64(value), asInt64);
    QCOMPARE(jsonInt(value), asInt);
    QCOMPARE(jsonUInt64(value), asUInt64);
}

QTEST_GUILESS_MAIN(TestJsonNumbers)
#include "TestJsonNumbers.moc"
