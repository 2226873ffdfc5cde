// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/ConflictCopyPlace.h"

#include <QTest>

using namespace corkwren;

// Checks where a conflict copy's window is put next to the note it came from. Each row gives a
// work area, the original's rectangle and the expected place; the single test asks
// conflictCopyBeside for a 240 by 220 window and compares.
class TestConflictCopyPlace : public QObject
{
    Q_OBJECT

private slots:
    void besideTheOriginal_data();
    void besideTheOriginal();
};

void TestConflictCopyPlace::besideTheOriginal_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QRect>("original");
    QTest::addColumn<QRect>("beside");

    const QRect screen(0, 0, 1280, 800);
    // The gap is 12 pixels: 100 + 240 + 12 = 352.
    QTest::newRow("room on the right") << screen << QRect(100, 100, 240, 220) << QRect(352, 100, 240, 220);
    // On the right it would end at 1492, past 1280, so it goes left: 1000 - 12 - 240 = 748.
    QTest::newRow("right edge: on the left") << screen << QRect(1000, 100, 240, 220) << QRect(748, 100, 240, 220);
    QTest::newRow("bottom edge: slides up, still beside")
        << screen << QRect(100, 700, 240, 100) << QRect(352, 580, 240, 220);
    QTest::newRow("narrow screen: below")
        << QRect(0, 0, 500, 800) << QRect(130, 100, 240, 220) << QRect(130, 332, 240, 220);
    QTest::newRow("narrow and short: above")
        << QRect(0, 0, 500, 600) << QRect(130, 300, 240, 220) << QRect(130, 68, 240, 220);
    // Neither side, below nor above fits, so it overlaps: 400 - 240 = 160.
    QTest::newRow("no room anywhere: as far right as it goes")
        << QRect(0, 0, 400, 300) << QRect(50, 40, 240, 220) << QRect(160, 40, 240, 220);
    QTest::newRow("second screen: stays on it")
        << QRect(1280, 0, 1024, 768) << QRect(2000, 100, 240, 220) << QRect(1748, 100, 240, 220);
    // A window on no screen that tells its area: to the right, wherever that is.
    QTest::newRow("no work area") << QRect() << QRect(1100, 100, 240, 220) << QRect(1352, 100, 240, 220);
}

void TestConflictCopyPlace::besideTheOriginal()
{
    QFETCH(QRect, workArea);
    QFETCH(QRect, original);
    QFETCH(QRect, beside);
    const QRect place = conflictCopyBeside(original, QSize(240, 220), workArea);
    QCOMPARE(place, beside);
    // An empty work area contains nothing, so that row skips the containment check.
    QVERIFY(workArea.isEmpty() || workArea.contains(place));
}

QTEST_APPLESS_MAIN(TestConflictCopyPlace)
#include "TestConflictCopyPlace.moc"
