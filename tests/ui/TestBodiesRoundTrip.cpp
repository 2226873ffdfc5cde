// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncTestDevice.h"
#include "ui/NoteWindow.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace corkwren;

// The text is the format, so nothing but the user's own keys may change it: whatever a body holds, showing
// it (painted, then in the editor), typing somewhere else in it and syncing it to another device, which
// shows it in turn, keeps every other character of it.
class TestBodiesRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void bodiesSurviveShowEditAndSync_data();
    void bodiesSurviveShowEditAndSync();
};

// There is no column for an expected result: what must come out is the body itself, and after the
// edit the body with one "!" at its end.
void TestBodiesRoundTrip::bodiesSurviveShowEditAndSync_data()
{
    QTest::addColumn<QString>("body");

    QTest::newRow("checklist") << "Packing\n- [ ] passport\n- [x] charger\n  * [X] adapter\n- [ ] ";
    QTest::newRow("bullets") << "- oat milk\n* eggs\n\t- nested\n- ";
    QTest::newRow("emphasis") << "**bold**, *italic* and ~~struck~~; **bold *italic* bold**";
    QTest::newRow("links") << "see https://example.org/a_(b). or ada@example.org, (http://x.org/y)";
    QTest::newRow("half a box") << "- [\n- [ ]\n- [y] maybe\n-[x] no space\n[] not yet";
    QTest::newRow("unclosed and crossing") << "**unclosed\n*a **b* c**\n***both***\n** spaced **\n2*3*4";
    // The last line holds an "a" between two invisible direction marks, U+202B and U+202C, which
    // have to survive as well.
    QTest::newRow("right to left") << QString::fromUtf8("- [ ] שלום עולם\nمرحبا **بالعالم**\n\u202ba\u202c");
    QTest::newRow("emoji") << QString::fromUtf8("😀 **Party** 🎉\n- [x] 🍰 👩‍👩‍👧 🇩🇪");
    QTest::newRow("CR LF") << "Shopping\r\n- [ ] milk\r\n- **eggs**\r\n";
    QTest::newRow("mixed line ends") << "one\r\ntwo\nthree\rfour\r\n";
    // The null character is appended on its own because fromUtf8 reads a plain literal only up to
    // the first null, which would cut off "end".
    QTest::newRow("characters a document cannot hold")
        << QString::fromUtf8("12\u00a0km\u2029para\u2028line\ufdd0frame\ufdd1") + QChar(0) + QStringLiteral("end");
    QTest::newRow("blank lines and trailing spaces") << "\n\n  - a  \n\t\n";
}

void TestBodiesRoundTrip::bodiesSurviveShowEditAndSync()
{
    QFETCH(QString, body);

    SyncTestTarget target(SyncTestTarget::Folder);
    SyncTestDevice here(target);
    SyncTestDevice there(target);
    QVERIFY(here.connect(false));
    QVERIFY(there.connect(false));
    const Note note = here.add(body);
    // The store has to keep the body unchanged to begin with, or the later comparisons would blame
    // the window for it.
    QCOMPARE(note.body, body);

    NoteWindow window(note);
    QSignalSpy reported(&window, &NoteWindow::bodyChanged);
    window.resize(240, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Puts the cursor behind the last character and opens the editor without typing. The flush
    // that follows must find nothing to report, since opening a note is not an edit.
    window.focusText(body.size());
    window.flushPendingEdit();
    QCOMPARE(reported.size(), 0);
    QCOMPARE(window.currentText(), body);

    // The key goes to whichever widget has the focus, which is why focusText has to come first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Exclam);
    window.flushPendingEdit();
    const QString edited = body + u'!';
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.last().at(1).toString(), edited);
    // No manager is attached to this window, so the test stores the reported text itself. Without
    // this line the sync would carry the unedited body.
    QVERIFY(here.store->setBody(note.id, edited));

    // The order counts: this device has to send its edit before the other one can pull it.
    QCOMPARE(here.sync().status, SyncStatus::Synced);
    QCOMPARE(there.sync().pulled, 1);
    const std::optional<Note> arrived = there.store->note(note.id);
    QVERIFY(arrived);
    QCOMPARE(arrived->body, edited);

    NoteWindow shown(*arrived);
    QSignalSpy reportedThere(&shown, &NoteWindow::bodyChanged);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    // The second device opens the text at its start and types nothing, so neither a signal nor a
    // changed body in its store may follow.
    shown.focusText(0);
    shown.flushPendingEdit();
    QCOMPARE(reportedThere.size(), 0);
    QCOMPARE(shown.currentText(), edited);
    QCOMPARE(there.store->note(note.id)->body, edited);
}

QTEST_MAIN(TestBodiesRoundTrip)
#include "TestBodiesRoundTrip.moc"
