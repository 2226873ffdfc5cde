// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ScreenPlacement.h"

#include <QTest>

using namespace corkwren;

// Checks corkwren::reachablePlace, which takes a stored window rectangle and the screens' work
// areas and gives back the rectangle to show. The data function lists both inputs with the
// expected result, and the test function runs once per row and then asks isReachable about that
// result. Coordinates are in pixels with y growing downwards, and the rows share no state. The
// declaration here lets a list of rectangles serve as a QTest column.
Q_DECLARE_METATYPE(QList<QRect>)

class TestScreenPlacement : public QObject
{
    Q_OBJECT

private slots:
    void reachablePlace_data();
    void reachablePlace();
};

void TestScreenPlacement::reachablePlace_data()
{
    QTest::addColumn<QList<QRect>>("workAreas");
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("shown");

    // One screen of 1280 x 800 with a panel of 24 pixels at the top.
    const QList<QRect> one{QRect(0, 24, 1280, 776)};
    QTest::newRow("visible") << one << QRect(100, 100, 240, 220) << QRect(100, 100, 240, 220);
    QTest::newRow("partly off, header still to hand")
        << one << QRect(1200, 700, 240, 220) << QRect(1200, 700, 240, 220);
    // The right edge of the work area is 1280, so a window 240 wide goes back to x = 1280 - 240 =
    // 1040, and y stays.
    QTest::newRow("right of the screen") << one << QRect(1500, 300, 240, 220) << QRect(1040, 300, 240, 220);
    // The work area ends at 24 + 776 = 800, so y becomes 800 - 220 = 580.
    QTest::newRow("below the screen, resolution lowered")
        << one << QRect(100, 900, 240, 220) << QRect(100, 580, 240, 220);
    QTest::newRow("header above the screen") << one << QRect(100, -100, 240, 220) << QRect(100, 24, 240, 220);
    QTest::newRow("header under the panel") << one << QRect(100, 10, 240, 220) << QRect(100, 24, 240, 220);
    // Here 1280 - 1240 = 40 pixels of header remain, which is too little to count as reachable,
    // while the 80 pixels of the "partly off" row are enough.
    QTest::newRow("only a sliver of header on screen")
        << one << QRect(1240, 100, 240, 220) << QRect(1040, 100, 240, 220);
    // A window that exceeds the work area is also cut down to its size.
    QTest::newRow("larger than the screen") << one << QRect(3000, 2000, 2000, 1000) << QRect(0, 24, 1280, 776);

    // A second screen to the right of the first, shorter; then removed.
    const QList<QRect> two{QRect(0, 0, 1024, 768), QRect(1024, 0, 800, 600)};
    QTest::newRow("on the second screen") << two << QRect(1100, 100, 240, 220) << QRect(1100, 100, 240, 220);
    QTest::newRow("across both screens") << two << QRect(900, 700, 240, 220) << QRect(900, 700, 240, 220);
    QTest::newRow("below the shorter screen, nearest is the same")
        << two << QRect(1100, 650, 240, 220) << QRect(1100, 380, 240, 220);
    QTest::newRow("right of both") << two << QRect(2500, 100, 240, 220) << QRect(1584, 100, 240, 220);
    QTest::newRow("second screen removed")
        << QList<QRect>{QRect(0, 0, 1024, 768)} << QRect(1100, 100, 240, 220) << QRect(784, 100, 240, 220);
    QTest::newRow("a screen left of the primary one")
        << QList<QRect>{QRect(0, 0, 1024, 768), QRect(-1280, 0, 1280, 1024)} << QRect(-1500, 300, 240, 220)
        << QRect(-1280, 300, 240, 220);
    QTest::newRow("no screens at all") << QList<QRect>() << QRect(5000, 5000, 240, 220) << QRect(5000, 5000, 240, 220);
}

void TestScreenPlacement::reachablePlace()
{
    QFETCH(QList<QRect>, workAreas);
    QFETCH(QRect, stored);
    QFETCH(QRect, shown);
    QCOMPARE(corkwren::reachablePlace(stored, workAreas), shown);
    // Without a screen the stored place comes back unchanged and cannot be reached, so this check
    // is left out for that row.
    if (!workAreas.isEmpty())
        QVERIFY(isReachable(shown, workAreas));
}

QTEST_APPLESS_MAIN(TestScreenPlacement)
#include "TestScreenPlacement.moc"
