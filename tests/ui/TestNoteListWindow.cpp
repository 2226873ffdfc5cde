// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteListWindow.h"

#include "store/NoteStore.h"
#include "ui/NoteListModel.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace corkwren;

namespace {

// A fixed moment in milliseconds since the epoch. The clocks below count from it, so the ages in
// the list do not depend on when the test runs.
constexpr qint64 now = 1800000000000;
constexpr qint64 minute = 60 * 1000;

// A store with notes edited at known times, and the list on it.
struct Fixture
{
    // Fills the store first and opens the window last, so the list starts with all the notes in
    // it. A step that fails prints a warning and the rest goes on; the test then meets it in its
    // own checks.
    Fixture()
        : store(dir.filePath(QStringLiteral("corkwren.sqlite")))
    {
        if (!store.open())
            qWarning() << store.lastError();
        // Made oldest first, so the list shows them the other way round.
        add(QStringLiteral("Gate code 4711"), QStringLiteral("blue"), 3 * 24 * 60);
        add(QStringLiteral("Café Ada\nTuesday at ten"), QStringLiteral("yellow"), 90);
        // An empty body: add leaves setBody out, and the list shows the note as "Empty note".
        add(QString(), QStringLiteral("green"), 5);
        add(QStringLiteral("Cancel the cab\nand call Cathy"), QStringLiteral("pink"), 2);
        gone = add(QStringLiteral("Old café receipt"), QStringLiteral("purple"), 1);
        // add leaves the store's clock in the past, so it is set to now before the deletion;
        // otherwise the note would count as deleted a minute earlier.
        store.setClock([] { return now; });
        if (!store.deleteNote(gone))
            qWarning() << store.lastError();
        window = std::make_unique<NoteListWindow>(&store);
        // Half a minute later than the store's clock, so that ages have to be rounded down: the
        // note of 2 minutes ago is 2.5 minutes old and reads "2 min ago", and the deletion, 30
        // seconds old, reads "just now".
        window->setClock([] { return now + 30000; });
        window->showAndSearch();
    }

    QString add(const QString &body, const QString &color, int minutesAgo)
    {
        // Creation and text are both saved under this clock, so the note's last edit lies exactly
        // minutesAgo before now. The number is captured by value, because the store keeps the
        // clock after this call returns.
        store.setClock([minutesAgo] { return now - minutesAgo * minute; });
        const QString id = store.createNote(color).id;
        if (!body.isEmpty() && !store.setBody(id, body))
            qWarning() << store.lastError();
        // The key is the whole body with its line breaks, not the first line the list shows. Two
        // notes with the same body would share one entry, and the later id would win.
        ids.insert(body, id);
        return id;
    }

    QListView *view() const { return window->findChild<QListView *>(); }
    QLineEdit *field() const { return window->findChild<QLineEdit *>(); }
    QString summary() const { return window->findChild<QLabel *>(QStringLiteral("summary"))->text(); }
    // The rows as the user reads them: first lines, the heading in brackets.
    QStringList rows() const
    {
        QStringList shown;
        NoteListModel *model = window->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            // The heading is a row of the model like any note, so it counts in rowCount and takes
            // an index. The brackets keep it apart from a note with the same text.
            const QModelIndex index = model->index(row);
            const QString text = index.data().toString();
            shown << (index.data(NoteListModel::HeadingRole).toBool() ? QStringLiteral("[%1]").arg(text) : text);
        }
        return shown;
    }
    QString current() const { return window->currentNoteId(); }
    void type(const QString &text)
    {
        QTest::keyClicks(field(), text);
        // The search runs once the typed keys are handled.
        QCoreApplication::processEvents();
    }

    // Declared before the store, because members are built in this order and the store's path
    // comes from it. Destruction runs the other way round: first the window, which holds a pointer
    // to the store, then the store, and the folder with the database file last.
    QTemporaryDir dir;
    NoteStore store;
    QHash<QString, QString> ids;
    QString gone;
    std::unique_ptr<NoteListWindow> window;
};

} // namespace

// Each test that needs a window builds its own Fixture, so no store, search text or selection
// passes from one to the next. The window is driven with key and mouse events, and its effects are
// read from the model, the summary label and the signals it emits.
class TestNoteListWindow : public QObject
{
    Q_OBJECT

private slots:
    void opensWithEveryNoteAndTheSearchField();
    void typingFilters_data();
    void typingFilters();
    void keysOfTheList();
    void deletingMovesToTheNextNote();
    void matchesAreMarked();
    void screenReaderNames();
    void editedTimes_data();
    void editedTimes();
};

void TestNoteListWindow::opensWithEveryNoteAndTheSearchField()
{
    Fixture f;
    // The window has to be on screen before the focus can be asked for.
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QCOMPARE(f.window->windowTitle(), QStringLiteral("All notes"));
    QCOMPARE(QApplication::focusWidget(), f.field());
    // Newest edit first; the deleted note that still holds text under its heading.
    QCOMPARE(f.rows(), (QStringList{"Cancel the cab", "Empty note", "Café Ada", "Gate code 4711", "[Recently deleted]",
                                    "Old café receipt"}));
    QCOMPARE(f.window->model()->index(0).data(NoteListModel::RestRole).toString(), QStringLiteral("and call Cathy"));
    // Row 4 is the heading, after the four live notes in rows 0 to 3; it must not be selectable,
    // as there is no note behind it.
    QVERIFY(!(f.window->model()->flags(f.window->model()->index(4)) & Qt::ItemIsSelectable));
    QCOMPARE(f.current(), f.ids.value(QStringLiteral("Cancel the cab\nand call Cathy")));
    // Four live notes and the deleted one; the heading is not counted.
    QCOMPARE(f.summary(), QStringLiteral("5 notes"));
}

void TestNoteListWindow::typingFilters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("summary");
    // Deleted notes are searched too and count as matches, here one live and one deleted. The
    // heading is shown but not counted.
    QTest::newRow("accent-insensitive") << "cafe" << QStringList{"Café Ada", "[Recently deleted]", "Old café receipt"}
                                        << "2 notes match";
    // The typed letters have to begin a word: "Cancel", "Café" and "café" match, while "Gate code
    // 4711" has no word starting with "ca".
    QTest::newRow("as far as typed") << "ca"
                                     << QStringList{"Cancel the cab", "Café Ada", "[Recently deleted]",
                                                    "Old café receipt"}
                                     << "3 notes match";
    QTest::newRow("a later line") << "tues" << QStringList{"Café Ada"} << "1 note matches";
    // Both words have to be found in the same note. "Old café receipt" has "ca" but no "ada", so
    // it drops out.
    QTest::newRow("every word") << "ca ada" << QStringList{"Café Ada"} << "1 note matches";
    // Without a deleted note among the matches the heading goes as well, so the list is quite
    // empty.
    QTest::newRow("nothing") << "zebra" << QStringList() << "No note matches “zebra”";
}

void TestNoteListWindow::typingFilters()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    QFETCH(QString, summary);
    Fixture f;
    f.type(typed);
    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.summary(), summary);
    // The row without matches has no first entry, and first() must not be called on an empty list.
    if (!rows.isEmpty())
        QCOMPARE(f.window->model()->index(0).data().toString(), rows.first());
    // Taken back, every note is there again.
    f.field()->clear();
    // The search does not run inside clear() but once events are handled, so without this the old
    // rows would still be there.
    QCoreApplication::processEvents();
    // Four live notes, the heading and one deleted note.
    QCOMPARE(f.rows().size(), 6);
}

// The keyboard never has to leave the field: the arrows move through the results, Enter opens (or, for a
// deleted note, brings back), and the list takes Delete; Escape closes.
void TestNoteListWindow::keysOfTheList()
{
    Fixture f;
    // The window only asks for these actions through signals. Nothing is connected to them here
    // except the spies, so no note is really opened, restored or deleted, and the counts show
    // exactly what was asked.
    QSignalSpy open(f.window.get(), &NoteListWindow::openRequested);
    QSignalSpy restore(f.window.get(), &NoteListWindow::restoreRequested);
    QSignalSpy remove(f.window.get(), &NoteListWindow::deleteRequested);
    QSignalSpy undo(f.window.get(), &NoteListWindow::undoRequested);
    f.type(QStringLiteral("ca"));
    QTest::keyClick(f.field(), Qt::Key_Down);
    QCOMPARE(f.current(), f.ids.value(QStringLiteral("Café Ada\nTuesday at ten")));
    QTest::keyClick(f.field(), Qt::Key_Return);
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first().at(0).toString(), f.ids.value(QStringLiteral("Café Ada\nTuesday at ten")));
    // The search goes along with the note's id, so the receiver can find the match in the text.
    QCOMPARE(open.first().at(1).value<SearchQuery>().terms(), QStringList{"ca"});
    // Down steps over the heading to the deleted note.
    QTest::keyClick(f.field(), Qt::Key_Down);
    QCOMPARE(f.current(), f.gone);
    // Key_Enter is the key on the number pad, Key_Return the main one; both have to work.
    QTest::keyClick(f.field(), Qt::Key_Enter);
    QCOMPARE(restore.size(), 1);
    QCOMPARE(restore.first().at(0).toString(), f.gone);
    // On the way back up the heading is stepped over as well, from the deleted note straight to
    // "Café Ada".
    QTest::keyClick(f.field(), Qt::Key_Up);
    QCOMPARE(f.current(), f.ids.value(QStringLiteral("Café Ada\nTuesday at ten")));

    // Delete in the field edits the search; in the list it deletes the note, and Ctrl+Z asks for it back.
    f.field()->setCursorPosition(0);
    // With the cursor at the start, Delete removes the "c" of "ca".
    QTest::keyClick(f.field(), Qt::Key_Delete);
    QCOMPARE(f.field()->text(), QStringLiteral("a"));
    QVERIFY(remove.isEmpty());
    f.view()->setFocus();
    QTest::keyClick(f.view(), Qt::Key_Delete);
    QCOMPARE(remove.size(), 1);
    QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(undo.size(), 1);
    // A deleted note cannot be deleted again.
    f.view()->setCurrentIndex(f.window->model()->index(f.window->model()->rowOf(f.gone)));
    QTest::keyClick(f.view(), Qt::Key_Delete);
    QCOMPARE(remove.size(), 1);

    // Typing in the list goes on with the search.
    f.field()->setText(QStringLiteral("g"));
    f.view()->setFocus();
    // Both keys are sent to the list itself, even after the first has moved the focus, so both
    // have to be passed on to the field and land behind the "g".
    QTest::keyClicks(f.view(), QStringLiteral("at"));
    QCOMPARE(QApplication::focusWidget(), f.field());
    QCOMPARE(f.field()->text(), QStringLiteral("gat"));
    QCoreApplication::processEvents();
    QCOMPARE(f.rows(), QStringList{"Gate code 4711"});
    // A double click: press, release, then the window system's double-click press.
    const QPoint onRow = f.view()->visualRect(f.window->model()->index(0)).center();
    QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, onRow);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(onRow),
                            f.view()->viewport()->mapToGlobal(QPointF(onRow)), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QCoreApplication::sendEvent(f.view()->viewport(), &doubleClick);
    // One request from Return earlier and one from the double click. The single click before it
    // must not open the note, or there would be three.
    QCOMPARE(open.size(), 2);

    QTest::keyClick(f.field(), Qt::Key_Escape);
    QVERIFY(!f.window->isVisible());
}

void TestNoteListWindow::deletingMovesToTheNextNote()
{
    Fixture f;
    // A minute after the Fixture's own deletion, so the notes deleted here come first under the
    // heading, before "Old café receipt".
    f.store.setClock([] { return now + minute; });
    // Plays the part of the program: the window asks, and the store deletes. The test never tells
    // the list to reload, so it has to follow the store by itself.
    connect(f.window.get(), &NoteListWindow::deleteRequested, this,
            [&](const QString &id) { QVERIFY(f.store.deleteNote(id)); });
    f.view()->setFocus();
    QTest::keyClick(f.view(), Qt::Key_Delete);
    QCOMPARE(f.rows().first(), QStringLiteral("Empty note"));
    QCOMPARE(f.current(), f.window->model()->index(0).data(NoteListModel::IdRole).toString());
    // No selection in between: the current note has moved on to "Empty note", so the same key
    // deletes that one.
    QTest::keyClick(f.view(), Qt::Key_Delete);
    // The deleted empty note is missing under the heading, as it has no text to bring back. That
    // leaves two live and two deleted notes, hence "4 notes" below.
    QCOMPARE(f.rows(),
             (QStringList{"Café Ada", "Gate code 4711", "[Recently deleted]", "Cancel the cab", "Old café receipt"}));
    QCOMPARE(f.summary(), QStringLiteral("4 notes"));
}

// The matched beginnings of words are marked, in the first line and in the rest.
void TestNoteListWindow::matchesAreMarked()
{
    Fixture f;
    f.window->resize(460, 400);
    f.type(QStringLiteral("cat"));
    QCOMPARE(f.rows().first(), QStringLiteral("Cancel the cab"));
    const QModelIndex first = f.window->model()->index(0);
    // In "and call Cathy" the word "Cathy" starts at index 9, and the three typed letters are
    // marked. The title has "Cancel" and "cab" but no word beginning with "cat", so it gets no
    // range.
    QCOMPARE(first.data(NoteListModel::RestMatchesRole).value<QList<TextRange>>(), (QList<TextRange>{{9, 3}}));
    QVERIFY(first.data(NoteListModel::TitleMatchesRole).value<QList<TextRange>>().isEmpty());

    // The marker colour is on screen only where a match is shown.
    const auto marked = [&] {
        const QImage image = f.view()->viewport()->grab(f.view()->visualRect(first)).toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == QColor(255, 214, 92);
        }
        return count;
    };
    // A loose lower limit, since the size of the marked patch depends on the font.
    QVERIFY(marked() > 20);
    f.field()->clear();
    QCoreApplication::processEvents();
    QCOMPARE(marked(), 0);
}

// A screen reader reads each row as colour, first line and when it was edited.
void TestNoteListWindow::screenReaderNames()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(f.view());
    QVERIFY(list);
    QStringList names;
    // The accessible children of the list are its rows, the heading included, which is read as its
    // text alone.
    for (int i = 0; i < list->childCount(); ++i)
        names << list->child(i)->text(QAccessible::Name);
    QVERIFY2(names.contains(QStringLiteral("Pink, Cancel the cab, edited 2 min ago")), qPrintable(names.join('|')));
    QVERIFY(names.contains(QStringLiteral("Green, Empty note, edited 5 min ago")));
    QVERIFY(names.contains(QStringLiteral("Yellow, Café Ada, edited 1 h ago")));
    QVERIFY(names.contains(QStringLiteral("Recently deleted")));
    QVERIFY(names.contains(QStringLiteral("Purple, Old café receipt, deleted just now")));
    QCOMPARE(f.field()->accessibleName(), QStringLiteral("Search notes"));
}

void TestNoteListWindow::editedTimes_data()
{
    QTest::addColumn<qint64>("ago");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << qint64(20 * 1000) << "just now";
    // An edit time in the future, as from a device whose clock runs ahead, must not give a
    // negative age.
    QTest::newRow("a clock ahead") << qint64(-5 * minute) << "just now";
    QTest::newRow("one minute") << qint64(minute) << "1 min ago";
    // 59 minutes and 59 seconds, one second short of an hour: minutes are rounded down, never up
    // to "60 min ago".
    QTest::newRow("59 minutes") << qint64(59 * minute + 59000) << "59 min ago";
    QTest::newRow("one hour") << qint64(60 * minute) << "1 h ago";
    // From 24 hours on the date is shown instead of an age. The expected text is built with the
    // machine's own locale and time zone, so the row holds wherever the test runs.
    QTest::newRow("a day") << qint64(24 * 60 * minute)
                           << QLocale().toString(utcFromMSecs(now - 24 * 60 * minute).toLocalTime().date(),
                                                 QLocale::ShortFormat);
}

void TestNoteListWindow::editedTimes()
{
    QFETCH(qint64, ago);
    QFETCH(QString, text);
    // Both times are passed in, so this needs neither a store nor a window.
    QCOMPARE(NoteListModel::editedText(now - ago, now), text);
}

QTEST_MAIN(TestNoteListWindow)
#include "TestNoteListWindow.moc"
