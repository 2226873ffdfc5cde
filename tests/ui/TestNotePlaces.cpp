// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NotePlaces.h"

#include <QSet>
#include <QTest>

#include <algorithm>

using namespace corkwren;

namespace {

// Notes made one after another on an empty work area, each placed with the ones before it there.
QList<QRect> madeOneByOne(const QRect &area, int count)
{
    QList<QRect> notes;
    for (int i = 0; i < count; ++i)
        notes.append(NotePlaces(area, notes).next());
    return notes;
}

} // namespace

class TestNotePlaces : public QObject
{
    Q_OBJECT

private slots:
    void newNoteOnAScreenWithNotes_data();
    void newNoteOnAScreenWithNotes();
    void firstPlacesGoLeftToRightThenDown();
    void notesMovedByTheUserBlockTheirPlaces();
    void aBatchPlacesLikeOneAtATime();
    void crowdedScreenKeepsCornersApart();
    void tinyOrMissingWorkArea();
};

void TestNotePlaces::newNoteOnAScreenWithNotes_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("existing");
    // The work areas of a 1280 x 800 screen with a panel at the bottom and of a full 1920 x 1080 one:
    // 12 and 28 free places.
    for (const QRect &area : {QRect(0, 0, 1280, 776), QRect(0, 0, 1920, 1080)}) {
        for (const int existing : {0, 1, 10, 30, 100})
            QTest::addRow("%dx%d, %d notes", area.width(), area.height(), existing) << area << existing;
    }
}

void TestNotePlaces::newNoteOnAScreenWithNotes()
{
    QFETCH(QRect, area);
    QFETCH(int, existing);
    const QList<QRect> before = madeOneByOne(area, existing);
    const QRect placed = NotePlaces(area, before).next();

    QCOMPARE(placed.size(), NotePlaces::noteSize);
    QVERIFY(area.contains(placed));
    QSet<QPoint> corners;
    for (const QRect &note : before)
        corners.insert(note.topLeft());
    QCOMPARE(corners.size(), existing);
    QVERIFY2(!corners.contains(placed.topLeft()), "a new note lands exactly on another");

    const int columns = (area.width() - NotePlaces::margin + NotePlaces::gap) / (240 + NotePlaces::gap);
    const int rows = (area.height() - NotePlaces::margin + NotePlaces::gap) / (220 + NotePlaces::gap);
    if (existing < columns * rows) {
        for (const QRect &note : before)
            QVERIFY2(!note.intersects(placed), "a free place was there, and the note covers another");
        return;
    }
    // A full screen: the note goes a step over one that is there, just below that note's header (26
    // pixels), which stays in view with the start of the header's row.
    QVERIFY(std::any_of(before.cbegin(), before.cend(), [&](const QRect &note) {
        const QPoint offset = placed.topLeft() - note.topLeft();
        return offset.y() == NotePlaces::step && offset.x() >= NotePlaces::step && offset.x() < 2 * NotePlaces::step;
    }));
    QVERIFY(NotePlaces::step > 26);
}

void TestNotePlaces::firstPlacesGoLeftToRightThenDown()
{
    const QRect area(0, 24, 1280, 776);
    const QList<QRect> notes = madeOneByOne(area, 6);
    QCOMPARE(notes.at(0), QRect(80, 104, 240, 220));
    QCOMPARE(notes.at(1), QRect(336, 104, 240, 220));
    QCOMPARE(notes.at(3), QRect(848, 104, 240, 220));
    // The fifth does not fit beside the fourth: the next row.
    QCOMPARE(notes.at(4), QRect(80, 340, 240, 220));
    QCOMPARE(notes.at(5), QRect(336, 340, 240, 220));
}

// A place with any note over it, moved there by the user or from another screen, is not free; a place
// freed by a note moved away is used again.
void TestNotePlaces::notesMovedByTheUserBlockTheirPlaces()
{
    const QRect area(0, 0, 1280, 800);
    const QRect firstPlace(80, 80, 240, 220);
    const QList<QRect> notes = {QRect(200, 150, 240, 220), QRect(1100, 700, 300, 300)};
    QCOMPARE(NotePlaces(area, notes).next(), QRect(592, 80, 240, 220));
    QCOMPARE(NotePlaces(area, {QRect(2000, 0, 240, 220)}).next(), firstPlace);
    QList<QRect> full = madeOneByOne(area, 12);
    full[5].moveTo(2000, 0);
    QCOMPARE(NotePlaces(area, full).next(), QRect(336, 316, 240, 220));
}

// A sync pass that brings many notes at once gives them the places they would get one by one.
void TestNotePlaces::aBatchPlacesLikeOneAtATime()
{
    const QRect area(0, 0, 1920, 1080);
    const QList<QRect> existing = madeOneByOne(area, 5);
    NotePlaces batch(area, existing);
    QList<QRect> all = existing;
    for (int i = 0; i < 300; ++i) {
        const QRect one = NotePlaces(area, all).next();
        QCOMPARE(batch.next(), one);
        all.append(one);
    }
}

// Far more notes than a screen has places for: still none exactly on another.
void TestNotePlaces::crowdedScreenKeepsCornersApart()
{
    const QRect area(0, 0, 1280, 776);
    NotePlaces places(area, {});
    QSet<QPoint> corners;
    for (int i = 0; i < 1000; ++i)
        corners.insert(places.next().topLeft());
    QCOMPARE(corners.size(), 1000);
}

void TestNotePlaces::tinyOrMissingWorkArea()
{
    const QRect tiny(0, 0, 300, 250);
    for (const QRect &place : madeOneByOne(tiny, 20))
        QVERIFY(tiny.contains(place));
    QCOMPARE(NotePlaces(QRect(), {}).next().size(), NotePlaces::noteSize);
}

QTEST_APPLESS_MAIN(TestNotePlaces)
#include "TestNotePlaces.moc"
