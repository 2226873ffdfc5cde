// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteManager.h"

#include "store/NoteStore.h"
#include "support/NoteState.h"
#include "sync/NoteFile.h"
#include "sync/SyncController.h"
#include "sync/SyncLedger.h"
#include "sync/Target.h"
#include "sync/backends/FolderBackend.h"
#include "ui/DeletionNotice.h"
#include "ui/DesktopLayering.h"
#include "ui/GlobalShortcut.h"
#include "ui/LoginStart.h"
#include "ui/NoteListModel.h"
#include "ui/NoteListWindow.h"
#include "ui/NotePlaces.h"
#include "ui/NoteWindow.h"
#include "ui/ScreenPlacement.h"
#include "ui/ShortcutDialog.h"

#include "SimulatedZOrder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace corkwren;

namespace {

// A store in a temporary folder and a manager on it, started as the program starts it.
struct Program
{
    Program()
        : store(dir.filePath(QStringLiteral("corkwren.sqlite")))
    {
        if (!store.open())
            qWarning() << "store:" << store.lastError();
    }

    void start()
    {
        manager = std::make_unique<NoteManager>(&store);
        manager->start();
    }

    SyncController *controller() const { return manager->findChild<SyncController *>(); }
    QSystemTrayIcon *tray() const { return manager->findChild<QSystemTrayIcon *>(); }

    QTemporaryDir dir;
    NoteStore store;
    std::unique_ptr<NoteManager> manager;
};

QList<NoteWindow *> noteWindows()
{
    QList<NoteWindow *> result;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<NoteWindow *>(widget); window && window->isVisible())
            result.append(window);
    }
    return result;
}

NoteWindow *windowFor(const QString &id)
{
    for (NoteWindow *window : noteWindows()) {
        if (window->noteId() == id)
            return window;
    }
    return nullptr;
}

QPoint workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry().topLeft();
}

// The test runs on two screens side by side, the second one shorter (main below).
QRect secondScreen()
{
    return QRect(1024, 0, 800, 600);
}

QRect storedGeometry(const NoteStore &store, const QString &id)
{
    for (const Note &note : store.loadNotes()) {
        if (note.id == id)
            return note.geometry;
    }
    return {};
}

// The note's text as the keyboard finds it: the editor once there is one, else the painted text.
QWidget *textOf(NoteWindow *window)
{
    if (auto *editor = window->findChild<QPlainTextEdit *>())
        return editor;
    return window->findChild<QWidget *>(QStringLiteral("textView"));
}

void type(NoteWindow *window, const QString &text)
{
    // Into the text first, as the user does: the editor comes with the click.
    if (!window->findChild<QPlainTextEdit *>())
        QTest::mouseClick(window->findChild<QWidget *>(QStringLiteral("textView")), Qt::LeftButton, {}, QPoint(1, 1));
    auto *editor = window->findChild<QPlainTextEdit *>();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, text);
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs one statement on a connection of its own, as another program or a damaged file would.
bool rawSql(const QString &databasePath, const QString &statement)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(databasePath);
        ok = db.open() && QSqlQuery(db).exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return ok;
}

// What a sync pass does to a note on the sync thread's own connection: another device's version, or its
// tombstone (whose body is empty), applied against the revision it read.
void applyRemote(const NoteStore &mainStore, const QString &id, const QString &body, bool deleted = false)
{
    NoteStore syncThread(mainStore.databasePath());
    QVERIFY(syncThread.open());
    Note remote = *syncThread.note(id);
    remote.body = deleted ? QString() : body;
    remote.deleted = deleted;
    QCOMPARE(SyncLedger(syncThread).applyRemoteVersion(remote, remote.rev, SyncItem{}), ApplyResult::Applied);
}

QAction *menuEntry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The way of a platform to a global shortcut, played by the test: every grab is taken at once.
class GrantingBackend : public GlobalShortcut::Backend
{
public:
    explicit GrantingBackend(GlobalShortcut *owner)
        : owner(owner)
    {}
    bool isAvailable() const override { return true; }
    void grab(const QKeySequence &key) override
    {
        owner->reportStatus(key.isEmpty() ? GlobalShortcut::Status::Off : GlobalShortcut::Status::Active);
    }

private:
    GlobalShortcut *owner;
};

Note onlyCopyOf(const NoteStore &store, const QString &id)
{
    Note copy;
    for (const Note &note : store.loadNotes()) {
        if (note.conflictOf == id) {
            if (!copy.id.isEmpty())
                return Note();
            copy = note;
        }
    }
    return copy;
}

} // namespace

class TestNoteManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void firstStartShowsOneYellowNote();
    void storedNotesOpenAsTheyWere();
    void refusedSaveKeepsTheText_data();
    void refusedSaveKeepsTheText();
    void typingDuringAPassNeverOverwritesIt();
    void startWritesNoUnchangedPlaces();
    void newNotesGoToFreePlaces();
    void newNoteFromANoteOpensOnItsScreen();
    void notesOnNoScreenMoveOntoOne_data();
    void notesOnNoScreenMoveOntoOne();
    void showAllBringsEveryNoteIntoView();
    void editsReachTheStore();
    void deletingClosesTheWindowAndKeepsATombstone();
    void deletingFollowsTheShownVersion_data();
    void deletingFollowsTheShownVersion();
    void deletionCanBeUndone();
    void keyboardMakesDeletesAndUndoes();
    void recentlyDeletedMenu();
    void restoringShowsTheCopyThatHoldsTheText();
    void newDeviceIdIsToldOnce();
    void damagedGeometryFallsBackToAFreePlace_data();
    void damagedGeometryFallsBackToAFreePlace();
    void dismissingAConflict();
    void keepingThisOneDeletesTheOtherWithUndo();
    void conflictCopyOpensBesideItsOriginal_data();
    void conflictCopyOpensBesideItsOriginal();
    void queuedConflictCopyOpensBesideItsOriginal_data();
    void queuedConflictCopyOpensBesideItsOriginal();
    void colourAndMarkFollowTheShownVersion_data();
    void colourAndMarkFollowTheShownVersion();

    void reloadAppliesChangedNotes();
    void noteTooLongToSyncSaysSo();
    void aFloodOfNotesOpensInBatches();
    void startAsksForTheFirstPassBeforeTheWindows();
    void reloadOpensNewNotesAtFreePlaces();
    void reloadClosesDeletedNotes();
    void reloadRescuesTypingAsAConflictCopy_data();
    void reloadRescuesTypingAsAConflictCopy();
    void reloadKeepsTypingWhenTheNoteDidNotChange();
    void pendingEditsAreFlushedBeforeASync();
    void pendingEditsAreSavedWhenTheProgramEnds();

    void trayMenu();
    void trayStatusFollowsTheStore();
    void trayActivation_data();
    void trayActivation();
    void notesComeInFrontAndGoBack_data();
    void notesComeInFrontAndGoBack();
    void hiddenNotesStayHiddenAcrossARestart();
    void keepOnTopIsStoredForThisDevice();
    void listOpensTheNoteAtTheFirstMatch_data();
    void listOpensTheNoteAtTheFirstMatch();
    void deletingFromTheListCanBeUndone();
    void listBringsBackADeletedNote();
    void listFollowsEditsAndPasses();
    void globalShortcutMakesANoteInFront();
    void globalShortcutIsChosenAndKept();
    void startAtLogin();
    void olderLoginEntryIsRenewedAtStart();
    void startAtLoginFailureIsShown();
    void noteMenuHoldsTheNotesEntriesAndTheTrays_data();
    void noteMenuHoldsTheNotesEntriesAndTheTrays();
    void keyboardMenuOpensTheLinkAtTheCursor();
    void textSizeIsKeptForTheNextStart();
};

void TestNoteManager::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkYellow);
    QGuiApplication::setWindowIcon(QIcon(pixmap));
}

void TestNoteManager::cleanup()
{
    setNativeZOrder(nullptr);
    flushDeletes();
    QVERIFY(noteWindows().isEmpty());
}

void TestNoteManager::firstStartShowsOneYellowNote()
{
    Program program;
    program.start();

    const QList<Note> notes = program.store.loadNotes();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().color, QStringLiteral("yellow"));
    const QRect expected(workArea() + QPoint(80, 80), QSize(240, 220));
    QCOMPARE(notes.first().geometry, expected);

    const QList<NoteWindow *> windows = noteWindows();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->noteId(), notes.first().id);
    QCOMPARE(windows.first()->geometry(), expected);
    // The new note waits on the desktop; it does not take the focus from what the user is doing.
    QVERIFY(windows.first()->testAttribute(Qt::WA_ShowWithoutActivating));
}

void TestNoteManager::storedNotesOpenAsTheyWere()
{
    Program program;
    const Note placed = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.setBody(placed.id, QStringLiteral("placed")));
    QVERIFY(program.store.saveGeometry(placed.id, QRect(400, 300, 260, 180)));
    const Note unplaced = program.store.createNote(QStringLiteral("blue"));
    const Note gone = program.store.createNote(QStringLiteral("pink"));
    QVERIFY(program.store.deleteNote(gone.id));
    program.start();

    QCOMPARE(noteWindows().size(), 2);
    QCOMPARE(windowFor(placed.id)->geometry(), QRect(400, 300, 260, 180));
    QCOMPARE(windowFor(placed.id)->currentText(), QStringLiteral("placed"));
    QCOMPARE(windowFor(placed.id)->colorKey(), QStringLiteral("green"));
    QCOMPARE(windowFor(unplaced.id)->size(), QSize(240, 220));
    QVERIFY(!windowFor(gone.id));
    QCOMPARE(program.store.loadNotes().size(), 2);
}

// Every window is moved and resized once as it is mapped; where that leaves it at its stored place,
// nothing is written (with hundreds of notes that was a commit per note at every start).
void TestNoteManager::startWritesNoUnchangedPlaces()
{
    Program program;
    const QString database = program.store.databasePath();
    for (int i = 0; i < 3; ++i) {
        const Note note = program.store.createNote(QStringLiteral("yellow"));
        QVERIFY(program.store.saveGeometry(note.id, QRect(100 + 30 * i, 100, 240, 220)));
    }
    QVERIFY(rawSql(database, QStringLiteral("CREATE TABLE geometry_writes (note_id TEXT)")));
    for (const char *kind : {"INSERT", "UPDATE"}) {
        QVERIFY(rawSql(database, QStringLiteral("CREATE TRIGGER count_%1 AFTER %1 ON note_geometry BEGIN INSERT INTO "
                                                "geometry_writes VALUES (NEW.note_id); END")
                                     .arg(QLatin1String(kind))));
    }
    auto writes = [&] {
        QSqlQuery query(QSqlDatabase::database(program.store.connectionName()));
        return query.exec(QStringLiteral("SELECT COUNT(*) FROM geometry_writes")) && query.next()
                   ? query.value(0).toInt()
                   : -1;
    };
    program.start();
    QCOMPARE(noteWindows().size(), 3);
    QTest::qWait(600);
    QCOMPARE(writes(), 0);

    NoteWindow *moved = noteWindows().first();
    moved->move(moved->pos() + QPoint(5, 5));
    QTRY_COMPARE(writes(), 1);
    QCOMPARE(storedGeometry(program.store, moved->noteId()), moved->geometry());
}

void TestNoteManager::newNotesGoToFreePlaces()
{
    Program program;
    program.start();
    QSet<QString> known;
    // The offset of the note that the last step created.
    auto newestOffset = [&] {
        QPoint offset(-1, -1);
        for (const Note &note : program.store.loadNotes()) {
            if (known.contains(note.id))
                continue;
            known.insert(note.id);
            offset = note.geometry.topLeft() - workArea();
            if (note.geometry.size() != QSize(240, 220) || windowFor(note.id)->geometry() != note.geometry)
                return QPoint(-2, -2);
        }
        return offset;
    };

    QList<QPoint> offsets;
    offsets.append(newestOffset());
    auto create = [&] {
        program.manager->createNote();
        offsets.append(newestOffset());
    };
    create();
    create();
    // Six places on the 1024 x 768 screen, left to right, then down.
    QCOMPARE(offsets, (QList<QPoint>{{80, 80}, {336, 80}, {592, 80}}));
    const QList<Note> notes = program.store.loadNotes();
    // A note moved away leaves its place free; a window the user closed still counts, so that the next
    // note does not land where it comes back.
    windowFor(notes.at(1).id)->move(workArea() + QPoint(500, 600));
    create();
    windowFor(notes.at(2).id)->close();
    flushDeletes();
    create();
    create();
    create();
    // The screen is full: a step over the first place.
    create();
    QCOMPARE(offsets.mid(3), (QList<QPoint>{{336, 80}, {80, 316}, {336, 316}, {592, 316}, {108, 108}}));
}

// "+" on a note opens the new note on that note's screen; the first note of all goes to the primary one.
void TestNoteManager::newNoteFromANoteOpensOnItsScreen()
{
    Program program;
    const Note onSecond = program.store.createNote(QStringLiteral("blue"));
    QVERIFY(
        program.store.saveGeometry(onSecond.id, QRect(secondScreen().topLeft() + QPoint(300, 200), QSize(240, 220))));
    program.start();
    NoteWindow *window = windowFor(onSecond.id);
    QCOMPARE(window->screen()->geometry(), secondScreen());

    QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("newNoteButton")), Qt::LeftButton);
    QCOMPARE(noteWindows().size(), 2);
    const QList<Note> notes = program.store.loadNotes();
    const QRect expected(secondScreen().topLeft() + QPoint(108, 108), QSize(240, 220));
    QCOMPARE(notes.last().geometry, expected);
    QCOMPARE(windowFor(notes.last().id)->geometry(), expected);
}

void TestNoteManager::notesOnNoScreenMoveOntoOne_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("shown");
    const QRect second = secondScreen();
    QTest::newRow("on the primary screen") << QRect(100, 100, 240, 220) << QRect(100, 100, 240, 220);
    QTest::newRow("on the second screen")
        << QRect(second.x() + 50, 300, 240, 220) << QRect(second.x() + 50, 300, 240, 220);
    // Where a taller second monitor reached.
    QTest::newRow("below the second screen")
        << QRect(second.x() + 400, 900, 240, 220) << QRect(second.x() + 400, second.bottom() + 1 - 220, 240, 220);
    // A third monitor to the right was removed.
    QTest::newRow("right of every screen")
        << QRect(4000, 100, 240, 220) << QRect(second.right() + 1 - 240, 100, 240, 220);
    QTest::newRow("header above every screen") << QRect(300, -150, 240, 220) << QRect(300, 0, 240, 220);
}

// A note whose stored place lies on no screen of this desktop opens on the nearest one. The stored place
// stays as it is (the next run may have the screen again) until the user moves the note.
void TestNoteManager::notesOnNoScreenMoveOntoOne()
{
    QFETCH(QRect, stored);
    QFETCH(QRect, shown);
    Program program;
    const Note note = program.store.createNote(QStringLiteral("yellow"));
    QVERIFY(program.store.saveGeometry(note.id, stored));
    program.start();
    NoteWindow *window = windowFor(note.id);
    QCOMPARE(window->geometry(), shown);
    QTest::qWait(600);
    QCOMPARE(storedGeometry(program.store, note.id), stored);

    window->move(window->pos() + QPoint(10, 10));
    QTRY_COMPARE(storedGeometry(program.store, note.id), shown.translated(10, 10));
}

// A window closed through the window system (Alt+F4) comes back with "Show all notes" and a tray click,
// where it was and with its text; a window that lies on no screen any more is moved onto one.
void TestNoteManager::showAllBringsEveryNoteIntoView()
{
    Program program;
    const Note closed = program.store.createNote(QStringLiteral("pink"));
    QVERIFY(program.store.setBody(closed.id, QStringLiteral("closed by the window manager")));
    QVERIFY(program.store.saveGeometry(closed.id, QRect(500, 300, 240, 220)));
    const Note lost = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.saveGeometry(lost.id, QRect(200, 100, 240, 220)));
    program.start();
    type(windowFor(closed.id), QStringLiteral(" and typed into"));
    QTRY_COMPARE(program.store.note(closed.id)->body, QStringLiteral("closed by the window manager and typed into"));
    windowFor(closed.id)->windowHandle()->close(); // as the window system closes it
    flushDeletes();
    QVERIFY(!windowFor(closed.id));
    // The screen the note was on went away while the program ran.
    windowFor(lost.id)->setGeometry(QRect(5000, 100, 240, 220));

    emit program.tray()->activated(QSystemTrayIcon::Trigger);
    NoteWindow *back = windowFor(closed.id);
    QVERIFY(back);
    QCOMPARE(back->currentText(), QStringLiteral("closed by the window manager and typed into"));
    QCOMPARE(back->geometry(), QRect(500, 300, 240, 220));
    QCOMPARE(back->colorKey(), QStringLiteral("pink"));
    QCOMPARE(windowFor(lost.id)->geometry(), QRect(secondScreen().right() + 1 - 240, 100, 240, 220));
    QCOMPARE(noteWindows().size(), 2);

    // Once more, from the menu; nothing is opened twice.
    windowFor(closed.id)->close();
    flushDeletes();
    program.manager->showAll();
    program.manager->showAll();
    QCOMPARE(noteWindows().size(), 2);
    QVERIFY(windowFor(closed.id));
}

void TestNoteManager::refusedSaveKeepsTheText_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("edit refused") << "UPDATE" << false;
    QTest::newRow("copy refused, note replaced by a pass") << "INSERT" << true;
}

// The database refuses a save for a while (here a trigger plays the full disk): the typed text must stay
// in the window as unsaved, survive a reload, and reach the store once writing works again, in the note
// or, when a pass replaced the note meanwhile, as a conflict copy.
void TestNoteManager::refusedSaveKeepsTheText()
{
    QFETCH(QString, refused);
    QFETCH(bool, replaced);
    Program program;
    program.start();
    NoteWindow *window = noteWindows().first();
    const QString id = window->noteId();
    const QString database = program.store.databasePath();
    QVERIFY(rawSql(database, QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON notes BEGIN SELECT RAISE(ABORT, "
                                            "'database or disk is full'); END")
                                 .arg(refused)));
    if (replaced)
        applyRemote(program.store, id, QStringLiteral("their text"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: could not save a note: .*full")));
    type(window, QStringLiteral("do not lose me"));
    QTest::qWait(1500); // several tries, one warning
    QCOMPARE(program.store.loadNotes().size(), 1);
    QVERIFY(window->hasUnsavedEdit());

    emit program.controller()->syncFinished({id});
    QCOMPARE(window->currentText(), QStringLiteral("do not lose me"));
    QVERIFY(window->hasUnsavedEdit());

    QVERIFY(rawSql(database, QStringLiteral("DROP TRIGGER refuse")));
    if (!replaced) {
        QTRY_COMPARE(program.store.note(id)->body, QStringLiteral("do not lose me"));
        QTRY_VERIFY(!window->hasUnsavedEdit());
        return;
    }
    QTRY_COMPARE(program.store.loadNotes().size(), 2);
    QCOMPARE(onlyCopyOf(program.store, id).body, QStringLiteral("do not lose me"));
    QCOMPARE(program.store.note(id)->body, QStringLiteral("their text"));
    QCOMPARE(window->currentText(), QStringLiteral("their text"));
    QVERIFY(windowFor(onlyCopyOf(program.store, id).id));
}

// The user types, and before the pause that saves the text is over a sync pass (here a second connection,
// as the sync thread has) replaces the note with another device's version. Saving the typed text over it
// would drop that version without a trace: both must stay, the typed text as a conflict copy.
void TestNoteManager::typingDuringAPassNeverOverwritesIt()
{
    Program program;
    const Note shared = program.store.createNote(QStringLiteral("yellow"));
    QVERIFY(program.store.setBody(shared.id, QStringLiteral("milk")));
    program.start();
    NoteWindow *window = windowFor(shared.id);
    QVERIFY(window);

    type(window, QStringLiteral(", eggs"));
    applyRemote(program.store, shared.id, QStringLiteral("milk, bread"));

    QTRY_COMPARE(program.store.loadNotes().size(), 2);
    QCOMPARE(program.store.note(shared.id)->body, QStringLiteral("milk, bread"));
    const QList<Note> notes = program.store.loadNotes();
    const Note copy = notes[0].id == shared.id ? notes[1] : notes[0];
    QCOMPARE(copy.body, QStringLiteral("milk, eggs"));
    QCOMPARE(copy.conflictOf, shared.id);
    QTRY_COMPARE(window->currentText(), QStringLiteral("milk, bread"));
    QTRY_VERIFY(windowFor(copy.id));
    QCOMPARE(windowFor(copy.id)->currentText(), QStringLiteral("milk, eggs"));
}

void TestNoteManager::editsReachTheStore()
{
    Program program;
    program.start();
    NoteWindow *window = noteWindows().first();
    const QString id = window->noteId();
    const qint64 rev = program.store.note(id)->rev;

    type(window, QStringLiteral("shopping list"));
    QTRY_COMPARE(program.store.note(id)->body, QStringLiteral("shopping list"));

    window->colorMenu()->actions().at(1)->trigger();
    QCOMPARE(program.store.note(id)->color, QStringLiteral("green"));
    QCOMPARE(program.store.note(id)->rev, rev + 2);

    // A move is stored once the window has come to rest; it is no change of the note.
    window->move(window->pos() + QPoint(33, 44));
    const QRect moved = window->geometry();
    QTRY_COMPARE(storedGeometry(program.store, id), moved);
    QCOMPARE(program.store.note(id)->rev, rev + 2);
}

void TestNoteManager::deletingClosesTheWindowAndKeepsATombstone()
{
    Program program;
    program.start();
    program.manager->createNote();
    QCOMPARE(noteWindows().size(), 2);
    NoteWindow *window = noteWindows().first();
    const QString id = window->noteId();

    QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    QCOMPARE(noteWindows().size(), 1);
    QVERIFY(!windowFor(id));
    QVERIFY(program.store.note(id)->deleted);
    QCOMPARE(program.store.loadNotes().size(), 1);
}

void TestNoteManager::deletingFollowsTheShownVersion_data()
{
    QTest::addColumn<QString>("pass");
    QTest::addColumn<bool>("typing");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("note as shown") << "" << false << true;
    QTest::newRow("note replaced by a pass") << "edit" << false << false;
    QTest::newRow("note replaced by a pass, typing pending") << "edit" << true << false;
    QTest::newRow("note deleted by a pass") << "delete" << false << true;
}

// The user deletes a note whose window still shows the version before a running pass replaced it (the
// window follows only when the pass ends). Deleting what they never saw would remove it on every device:
// nothing is deleted, and the window shows the new version.
void TestNoteManager::deletingFollowsTheShownVersion()
{
    QFETCH(QString, pass);
    QFETCH(bool, typing);
    QFETCH(bool, deleted);
    Program program;
    const Note note = program.store.createNote(QStringLiteral("yellow"));
    QVERIFY(program.store.setBody(note.id, QStringLiteral("milk")));
    program.start();
    const QPointer<NoteWindow> window = windowFor(note.id);
    if (typing)
        type(window, QStringLiteral(", eggs"));
    if (!pass.isEmpty())
        applyRemote(program.store, note.id, QStringLiteral("milk, bread"), pass == QLatin1String("delete"));

    QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    QCOMPARE(program.store.note(note.id)->deleted, deleted);
    QCOMPARE(bool(windowFor(note.id)), !deleted);
    if (deleted)
        return;
    QCOMPARE(program.store.note(note.id)->body, QStringLiteral("milk, bread"));
    QCOMPARE(window->currentText(), QStringLiteral("milk, bread"));
    QVERIFY(!window->hasUnsavedEdit());
    QCOMPARE(onlyCopyOf(program.store, note.id).body, typing ? QStringLiteral("milk, eggs") : QString());
    QCOMPARE(program.store.loadNotes().size(), typing ? 2 : 1);
}

namespace {

DeletionNotice *shownNotice()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *notice = qobject_cast<DeletionNotice *>(widget); notice && notice->isVisible())
            return notice;
    }
    return nullptr;
}

QMenu *deletedNotesMenu(Program &program)
{
    QMenu *menu = program.tray()->contextMenu();
    emit menu->aboutToShow();
    return menu->findChild<QMenu *>(QStringLiteral("recentlyDeletedMenu"));
}

} // namespace

// One click on "×" deletes a note everywhere; the notice that follows brings it back as it was, and the
// pass after that writes it over its tombstone like any edit.
void TestNoteManager::deletionCanBeUndone()
{
    Program program;
    const Note note = program.store.createNote(QStringLiteral("purple"));
    QVERIFY(program.store.setBody(note.id, QStringLiteral("phone numbers")));
    QVERIFY(program.store.saveGeometry(note.id, QRect(300, 200, 260, 200)));
    program.start();
    const QPointer<NoteWindow> window = windowFor(note.id);
    QVERIFY(window);

    QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    QVERIFY(program.store.note(note.id)->deleted);
    QVERIFY(!windowFor(note.id));
    DeletionNotice *notice = shownNotice();
    QVERIFY(notice);
    QCOMPARE(notice->findChild<QLabel *>(QStringLiteral("deletionLabel"))->text(), QStringLiteral("Note deleted"));
    // Where the note was, so that the eye finds it.
    QVERIFY(QRect(300, 200, 260, 200).contains(notice->geometry().topLeft()));
    const qint64 deletedRev = program.store.note(note.id)->rev;

    QTest::mouseClick(notice->findChild<QPushButton *>(QStringLiteral("undoButton")), Qt::LeftButton);
    QVERIFY(!notice->isVisible());
    const Note back = *program.store.note(note.id);
    QVERIFY(!back.deleted);
    QCOMPARE(back.body, QStringLiteral("phone numbers"));
    QCOMPARE(back.color, QStringLiteral("purple"));
    QCOMPARE(back.rev, deletedRev + 1);
    NoteWindow *restored = windowFor(note.id);
    QVERIFY(restored);
    QCOMPARE(restored->currentText(), QStringLiteral("phone numbers"));
    QCOMPARE(restored->colorKey(), QStringLiteral("purple"));
    QCOMPARE(restored->geometry(), QRect(300, 200, 260, 200));

    // The notice goes away by itself; the note can still be brought back from the menu.
    QTest::mouseClick(restored->findChild<QToolButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    QVERIFY(shownNotice());
    QTRY_VERIFY_WITH_TIMEOUT(!shownNotice(), DeletionNotice::shownForMs + 2000);
    QMenu *deleted = deletedNotesMenu(program);
    QCOMPARE(deleted->actions().size(), 1);
    deleted->actions().first()->trigger();
    QVERIFY(!program.store.note(note.id)->deleted);
    QVERIFY(windowFor(note.id));
}

// The keyboard alone: Ctrl+N makes a note, Ctrl+D deletes one and leaves the keyboard with the notice, so
// that Ctrl+Z brings the note back.
void TestNoteManager::keyboardMakesDeletesAndUndoes()
{
    Program program;
    const Note note = program.store.createNote(QStringLiteral("pink"));
    QVERIFY(program.store.setBody(note.id, QStringLiteral("typed only")));
    QVERIFY(program.store.saveGeometry(note.id, QRect(200, 150, 240, 220)));
    program.start();
    NoteWindow *window = windowFor(note.id);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    textOf(window)->setFocus();

    // Whether or not the text has its editor yet (it may come while the event loop runs).
    QTest::keyClick(textOf(window), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(noteWindows().size(), 2);
    QCOMPARE(program.store.loadNotes().size(), 2);
    // The new note takes the next keys in its text, not on its own "+".
    NoteWindow *created = nullptr;
    for (NoteWindow *each : noteWindows()) {
        if (each != window)
            created = each;
    }
    QVERIFY(QTest::qWaitForWindowActive(created));
    for (const char key : {'n', 'e', 'w'})
        QTest::keyClick(created->windowHandle(), key);
    QCOMPARE(created->currentText(), QStringLiteral("new"));
    QCOMPARE(noteWindows().size(), 2);

    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(textOf(window), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(program.store.note(note.id)->deleted);
    QVERIFY(!windowFor(note.id));
    DeletionNotice *notice = shownNotice();
    QVERIFY(notice);
    QVERIFY(QTest::qWaitForWindowActive(notice));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!program.store.note(note.id)->deleted);
    QVERIFY(windowFor(note.id));
    QCOMPARE(windowFor(note.id)->currentText(), QStringLiteral("typed only"));

    // Enter, on the notice's Undo, does the same.
    window = windowFor(note.id);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    textOf(window)->setFocus();
    QTest::keyClick(textOf(window), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(program.store.note(note.id)->deleted);
    notice = shownNotice();
    QVERIFY(notice);
    QVERIFY(QTest::qWaitForWindowActive(notice));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!program.store.note(note.id)->deleted);
    QVERIFY(windowFor(note.id));
}

void TestNoteManager::recentlyDeletedMenu()
{
    Program program;
    // Today, so that the menu gives the time of day only.
    qint64 now = QDateTime(QDate::currentDate(), QTime(1, 0)).toMSecsSinceEpoch();
    program.store.setClock([&now] { return now; });
    QStringList ids;
    for (int i = 0; i < 22; ++i) {
        const QString id = program.store.createNote(QStringLiteral("yellow")).id;
        QVERIFY(program.store.setBody(id, QStringLiteral("\n  note   %1 & co\nsecond line").arg(i)));
        ids << id;
    }
    const QString empty = program.store.createNote(QStringLiteral("blue")).id;
    for (const QString &id : std::as_const(ids)) {
        now += 1000;
        QVERIFY(program.store.deleteNote(id));
    }
    QVERIFY(program.store.deleteNote(empty));
    // Deleted on another device: the row keeps the text this device had.
    const Note remote = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.setBody(remote.id, QStringLiteral("deleted elsewhere")));
    now += 1000;
    applyRemote(program.store, remote.id, QString(), true);
    program.store.setClock(systemClock());
    program.start();

    QMenu *deleted = deletedNotesMenu(program);
    QVERIFY(deleted->menuAction()->isEnabled());
    const QList<QAction *> entries = deleted->actions();
    QCOMPARE(entries.size(), 20);
    // Newest first; the first line of the text as one line, an "&" shown as it is, and the time of day.
    QVERIFY2(entries[0]->text().startsWith(QStringLiteral("deleted elsewhere — ")), qPrintable(entries[0]->text()));
    QVERIFY2(entries[1]->text().startsWith(QStringLiteral("note 21 && co — ")), qPrintable(entries[1]->text()));
    QCOMPARE(entries[1]->text().mid(entries[1]->text().indexOf(QStringLiteral(" — ")) + 3),
             QLocale().toString(program.store.note(ids[21])->updatedAt.toLocalTime().time(), QLocale::ShortFormat));
    QVERIFY(entries.last()->text().startsWith(QStringLiteral("note 3 && co — ")));

    entries[0]->trigger();
    const Note back = *program.store.note(remote.id);
    QVERIFY(!back.deleted);
    QCOMPARE(back.body, QStringLiteral("deleted elsewhere"));
    QVERIFY(windowFor(remote.id));
    QCOMPARE(windowFor(remote.id)->currentText(), QStringLiteral("deleted elsewhere"));
    // The list moves up; every tombstone stays in the database for the other devices.
    deleted = deletedNotesMenu(program);
    QVERIFY(deleted->actions().last()->text().startsWith(QStringLiteral("note 2 && co — ")));
    const QList<Note> all = program.store.allNotes();
    QCOMPARE(std::count_if(all.cbegin(), all.cend(), [](const Note &note) { return note.deleted; }), 23);
}

// A note whose text a conflict copy of it holds already is not brought back a second time: the undo of its
// deletion shows the copy, and the note stays deleted.
void TestNoteManager::restoringShowsTheCopyThatHoldsTheText()
{
    Program program;
    const Note note = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.setBody(note.id, QStringLiteral("kept twice?")));
    QVERIFY(program.store.createConflictCopy(*program.store.note(note.id), QStringLiteral("kept twice?")));
    const QString copy = program.store.loadNotes().last().id;
    program.start();
    QVERIFY(windowFor(copy));
    windowFor(copy)->close();
    flushDeletes();
    QVERIFY(!windowFor(copy));

    QTest::mouseClick(windowFor(note.id)->findChild<QToolButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    DeletionNotice *notice = shownNotice();
    QVERIFY(notice);
    QTest::mouseClick(notice->findChild<QPushButton *>(QStringLiteral("undoButton")), Qt::LeftButton);
    QVERIFY(program.store.note(note.id)->deleted);
    QVERIFY(!windowFor(note.id));
    QVERIFY(windowFor(copy));
    QCOMPARE(windowFor(copy)->currentText(), QStringLiteral("kept twice?"));
}

QMessageBox *newDeviceIdNotice()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget);
            box && box->isVisible() && box->objectName() == QLatin1String("newDeviceIdNotice"))
            return box;
    }
    return nullptr;
}

// The database took a new device id (another copy of it used the old one): the user hears of it once, at
// the next start or after the pass that took it, and not again.
void TestNoteManager::newDeviceIdIsToldOnce()
{
    Program program;
    QVERIFY(program.store.renewDeviceId());
    program.start();
    QMessageBox *box = newDeviceIdNotice();
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("new device")), qPrintable(box->text()));
    box->close();
    flushDeletes();
    program.manager.reset();
    flushDeletes();
    program.start();
    QVERIFY(!newDeviceIdNotice());
}

void TestNoteManager::damagedGeometryFallsBackToAFreePlace_data()
{
    QTest::addColumn<QString>("values");
    QTest::addColumn<QRect>("expected"); // null: the first free place, stored
    QTest::addColumn<QRect>("stored");   // what the store gives back afterwards, when not the free place
    QTest::newRow("position beyond 32 bits") << "9000000000000000000, 5, 240, 220" << QRect() << QRect();
    QTest::newRow("position at the 32-bit limit") << "2147483647, 5, 240, 220" << QRect() << QRect();
    QTest::newRow("most negative position") << "-2147483648, -2147483648, 240, 220" << QRect() << QRect();
    QTest::newRow("position as a huge real") << "1e300, 5, 240, 220" << QRect() << QRect();
    QTest::newRow("negative size") << "5, 5, -5, -7" << QRect() << QRect();
    // A place a window can have, only not on this desktop: shown where it fits, and left as it is.
    QTest::newRow("width at the 32-bit limit")
        << "5, 5, 2147483647, 220" << QRect(5, 5, 8192, 220) << QRect(5, 5, 1 << 24, 220);
    QTest::newRow("width beyond any screen")
        << "100, 100, 100000, 300" << QRect(100, 100, 8192, 300) << QRect(100, 100, 100000, 300);
    QTest::newRow("far off every screen")
        << "-5000, 9000, 300, 180" << QRect(0, 768 - 180, 300, 180) << QRect(-5000, 9000, 300, 180);
}

// A damaged or foreign database can hold any number as a window's place. The program must start, and
// the window must be where a user can see it.
void TestNoteManager::damagedGeometryFallsBackToAFreePlace()
{
    QFETCH(QString, values);
    QFETCH(QRect, expected);
    QFETCH(QRect, stored);
    if (expected.isNull())
        expected = stored = QRect(workArea() + QPoint(80, 80), QSize(240, 220));
    Program program;
    const Note note = program.store.createNote(QStringLiteral("yellow"));
    QVERIFY(rawSql(program.store.databasePath(),
                   QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h) VALUES ('%1', '%2', %3)")
                       .arg(note.id, program.store.deviceId(), values)));
    program.start();
    QCOMPARE(noteWindows().size(), 1);
    QCOMPARE(windowFor(note.id)->geometry(), expected);
    QTest::qWait(600);
    QCOMPARE(storedGeometry(program.store, note.id), stored);
}

void TestNoteManager::dismissingAConflict()
{
    Program program;
    const Note original = program.store.createNote(QStringLiteral("yellow"));
    QVERIFY(program.store.createConflictCopy(*program.store.note(original.id), QStringLiteral("lost version")));
    program.start();
    QCOMPARE(program.store.conflictCount(), 1);

    QString copyId;
    for (const Note &note : program.store.loadNotes()) {
        if (!note.conflictOf.isEmpty())
            copyId = note.id;
    }
    auto *marker = windowFor(copyId)->findChild<QToolButton *>(QStringLiteral("conflictButton"));
    QVERIFY(marker->isVisible());
    QTest::mouseClick(marker, Qt::LeftButton);
    QCOMPARE(program.store.conflictCount(), 0);
    QVERIFY(program.store.note(copyId)->conflictOf.isEmpty());
    QCOMPARE(program.store.note(copyId)->body, QStringLiteral("lost version"));
}

// "Keep this one": the copy becomes an ordinary note and its original goes, as a deletion the user can
// take back; a copy that a pass changed meanwhile keeps both.
void TestNoteManager::keepingThisOneDeletesTheOtherWithUndo()
{
    Program program;
    const Note original = program.store.createNote(QStringLiteral("yellow"));
    QVERIFY(program.store.setBody(original.id, QStringLiteral("their version")));
    QVERIFY(program.store.saveGeometry(original.id, QRect(300, 200, 240, 220)));
    const QString copyId = QStringLiteral("0194a1b2-0000-7000-8000-0000000000c1");
    QVERIFY(program.store.createConflictCopy(*program.store.note(original.id), QStringLiteral("my version"), copyId));
    program.start();
    // Made here, so the copy is this computer's version.
    const QString label = windowFor(copyId)->findChild<QLabel *>(QStringLiteral("conflictLabel"))->text();
    QVERIFY2(label.startsWith(QStringLiteral("From %1, edited ").arg(QSysInfo::machineHostName())), qPrintable(label));

    QTest::mouseClick(windowFor(copyId)->findChild<QToolButton *>(QStringLiteral("keepThisButton")), Qt::LeftButton);
    QCOMPARE(program.store.conflictCount(), 0);
    QVERIFY(program.store.note(copyId)->conflictOf.isEmpty());
    QCOMPARE(program.store.note(copyId)->body, QStringLiteral("my version"));
    QVERIFY(program.store.note(original.id)->deleted);
    QVERIFY(!windowFor(original.id));
    DeletionNotice *notice = shownNotice();
    QVERIFY(notice);
    QVERIFY(QRect(300, 200, 240, 220).contains(notice->geometry().topLeft()));
    QTest::mouseClick(notice->findChild<QPushButton *>(QStringLiteral("undoButton")), Qt::LeftButton);
    QVERIFY(!program.store.note(original.id)->deleted);
    QCOMPARE(windowFor(original.id)->currentText(), QStringLiteral("their version"));
    QVERIFY(program.store.note(copyId)->conflictOf.isEmpty());

    // A copy that a pass changed after the window showed it: the choice was made on a version the user
    // has not seen, so nothing is deleted and the window shows the new one.
    const QString second = QStringLiteral("0194a1b2-0000-7000-8000-0000000000c2");
    QVERIFY(program.store.createConflictCopy(*program.store.note(original.id), QStringLiteral("older"), second));
    emit program.controller()->syncFinished({second});
    QVERIFY(windowFor(second));
    {
        NoteStore syncThread(program.store.databasePath());
        QVERIFY(syncThread.open());
        QVERIFY(syncThread.setBody(second, QStringLiteral("changed by a pass")));
    }
    QTest::mouseClick(windowFor(second)->findChild<QToolButton *>(QStringLiteral("keepThisButton")), Qt::LeftButton);
    QVERIFY(!program.store.note(original.id)->deleted);
    QCOMPARE(program.store.note(second)->conflictOf, original.id);
    QCOMPARE(windowFor(second)->currentText(), QStringLiteral("changed by a pass"));
}

void TestNoteManager::conflictCopyOpensBesideItsOriginal_data()
{
    QTest::addColumn<QRect>("original");
    QTest::addColumn<QRect>("copy");
    const QRect second = secondScreen();
    QTest::newRow("room on the right") << QRect(100, 100, 240, 220) << QRect(352, 100, 240, 220);
    QTest::newRow("at the right edge: on the left") << QRect(760, 300, 240, 220) << QRect(508, 300, 240, 220);
    // The second screen begins right of it, but the copy stays on the screen of its original.
    QTest::newRow("second screen, right edge")
        << QRect(second.right() + 1 - 260, 50, 240, 220) << QRect(second.right() + 1 - 260 - 252, 50, 240, 220);
    QTest::newRow("a narrow note's copy is as narrow") << QRect(100, 100, 150, 300) << QRect(262, 100, 150, 300);
}

// A pass keeps this device's edit of a note changed on another device as a conflict copy. The copy opens
// beside its original, on the same screen and not over it, so both versions are in view.
void TestNoteManager::conflictCopyOpensBesideItsOriginal()
{
    QFETCH(QRect, original);
    QFETCH(QRect, copy);
    Program program;
    const Note note = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.setBody(note.id, QStringLiteral("mine")));
    QVERIFY(program.store.saveGeometry(note.id, original));
    program.start();
    NoteWindow *originalWindow = windowFor(note.id);

    NoteStore syncThread(program.store.databasePath());
    QVERIFY(syncThread.open());
    const Note local = *syncThread.note(note.id);
    Note remote = local;
    remote.body = QStringLiteral("theirs");
    QString copyId;
    QCOMPARE(
        SyncLedger(syncThread).applyRemoteWithConflictCopy(remote, local, SyncItem{}, std::nullopt, QString(), &copyId),
        ApplyResult::Applied);
    emit program.controller()->syncFinished({note.id, copyId});

    NoteWindow *copyWindow = windowFor(copyId);
    QVERIFY(copyWindow);
    QCOMPARE(copyWindow->currentText(), QStringLiteral("mine"));
    QCOMPARE(originalWindow->currentText(), QStringLiteral("theirs"));
    QCOMPARE(copyWindow->geometry(), copy);
    QCOMPARE(storedGeometry(program.store, copyId), copy);
    QVERIFY(!copy.intersects(original));
    QCOMPARE(copyWindow->screen(), originalWindow->screen());
    // The original keeps its place.
    QCOMPARE(originalWindow->geometry(), original);
    const auto label = [](NoteWindow *window) {
        return window->findChild<QLabel *>(QStringLiteral("conflictLabel"))->text();
    };
    QVERIFY2(label(copyWindow).startsWith(QStringLiteral("From %1, edited ").arg(QSysInfo::machineHostName())),
             qPrintable(label(copyWindow)));

    // Another device's copy of the same note, as a pass brings it.
    Note theirs = remote;
    theirs.id = QStringLiteral("0194a1b2-0000-7000-8000-0000000000c0");
    theirs.body = QStringLiteral("their copy");
    theirs.conflictOf = note.id;
    SyncLedger ledger(syncThread);
    QCOMPARE(ledger.applyRemoteVersion(theirs, -1, SyncItem{}), ApplyResult::Applied);
    // The pass learnt the other device's name from its record on the target.
    const QString other = QStringLiteral("0194a1b2-0000-7000-8000-0000000000d0");
    QVERIFY(ledger.saveNoteVersions({{theirs.id, NoteVersion{VersionVector().raised(other), QString()}}}));
    QVERIFY(ledger.saveDeviceName(other, QStringLiteral("work-laptop")));
    emit program.controller()->syncFinished({theirs.id});
    QVERIFY(windowFor(theirs.id));
    QVERIFY2(label(windowFor(theirs.id)).startsWith(QStringLiteral("From work-laptop, edited ")),
             qPrintable(label(windowFor(theirs.id))));
}

void TestNoteManager::queuedConflictCopyOpensBesideItsOriginal_data()
{
    QTest::addColumn<bool>("originalOpen");
    QTest::newRow("copy in a later batch, original open") << true;
    QTest::newRow("original queued after its copy") << false;
}

// A pass brings more notes than open at once. Whichever of a conflict copy and its original is queued
// first, the copy opens beside the original.
void TestNoteManager::queuedConflictCopyOpensBesideItsOriginal()
{
    QFETCH(bool, originalOpen);
    const QRect originalPlace(100, 100, 240, 220);
    Program program;
    Note original;
    if (originalOpen) {
        original = program.store.createNote(QStringLiteral("green"));
        QVERIFY(program.store.saveGeometry(original.id, originalPlace));
    }
    program.start();

    NoteStore syncThread(program.store.databasePath());
    QVERIFY(syncThread.open());
    QSet<QString> brought;
    for (int i = 0; i < 30; ++i)
        brought.insert(syncThread.createNote(QStringLiteral("blue")).id);
    if (!originalOpen) {
        original = syncThread.createNote(QStringLiteral("green"));
        brought.insert(original.id);
    }
    Note copy = *syncThread.note(original.id);
    copy.id = QStringLiteral("0194a1b2-0000-7000-8000-0000000000c1");
    copy.body = QStringLiteral("their copy");
    copy.conflictOf = original.id;
    // Made before every other note of the pass, or after all of them: first in the queue, or last.
    copy.createdAt = originalOpen ? QDateTime::currentDateTimeUtc().addSecs(60) : original.createdAt.addSecs(-60);
    QCOMPARE(SyncLedger(syncThread).applyRemoteVersion(copy, -1, SyncItem{}), ApplyResult::Applied);
    brought.insert(copy.id);
    emit program.controller()->syncFinished(brought);

    QTRY_COMPARE(noteWindows().size(), brought.size() + 1);
    NoteWindow *originalWindow = windowFor(original.id);
    QVERIFY(originalWindow);
    if (originalOpen)
        QCOMPARE(originalWindow->geometry(), originalPlace);
    const QRect originalAt = originalWindow->geometry();
    const QRect copyAt = windowFor(copy.id)->geometry();
    QCOMPARE(copyAt.top(), originalAt.top());
    QCOMPARE(copyAt.left(), originalAt.right() + 13);
    QCOMPARE(storedGeometry(program.store, copy.id), copyAt);
    QCOMPARE(storedGeometry(program.store, original.id), originalAt);
}

void TestNoteManager::colourAndMarkFollowTheShownVersion_data()
{
    QTest::addColumn<bool>("colour"); // else the conflict mark
    QTest::addColumn<bool>("replaced");
    QTest::newRow("colour, note as shown") << true << false;
    QTest::newRow("colour, note replaced by a pass") << true << true;
    QTest::newRow("mark, note as shown") << false << false;
    QTest::newRow("mark, note replaced by a pass") << false << true;
}

// A colour is picked, or a conflict copy's mark dismissed, in a window that still shows the version before
// a running pass replaced the note. Writing the choice over that version would change what the user never
// saw: nothing is written, and the window shows the pass's version.
void TestNoteManager::colourAndMarkFollowTheShownVersion()
{
    QFETCH(bool, colour);
    QFETCH(bool, replaced);
    Program program;
    const Note original = program.store.createNote(QStringLiteral("yellow"));
    QVERIFY(program.store.createConflictCopy(*program.store.note(original.id), QStringLiteral("mine")));
    const QString id = onlyCopyOf(program.store, original.id).id;
    program.start();
    const QPointer<NoteWindow> window = windowFor(id);
    QVERIFY(window);
    if (replaced) {
        NoteStore syncThread(program.store.databasePath());
        QVERIFY(syncThread.open());
        Note remote = *syncThread.note(id);
        remote.body = QStringLiteral("theirs");
        remote.color = QStringLiteral("pink");
        QCOMPARE(SyncLedger(syncThread).applyRemoteVersion(remote, remote.rev, SyncItem{}), ApplyResult::Applied);
    }
    const qint64 rev = program.store.note(id)->rev;

    if (colour)
        window->colorMenu()->actions().at(1)->trigger();
    else
        QTest::mouseClick(window->findChild<QAbstractButton *>(QStringLiteral("conflictButton")), Qt::LeftButton);

    const Note stored = *program.store.note(id);
    if (!replaced) {
        QCOMPARE(stored.rev, rev + 1);
        QCOMPARE(stored.color, colour ? QStringLiteral("green") : QStringLiteral("yellow"));
        QCOMPARE(stored.conflictOf, colour ? original.id : QString());
        return;
    }
    QCOMPARE(stored.rev, rev);
    QCOMPARE(stored.color, QStringLiteral("pink"));
    QCOMPARE(stored.conflictOf, original.id);
    QCOMPARE(window->currentText(), QStringLiteral("theirs"));
    QCOMPARE(window->colorKey(), QStringLiteral("pink"));
    QVERIFY(window->findChild<QAbstractButton *>(QStringLiteral("conflictButton"))->isVisible());
    QCOMPARE(program.store.conflictCount(), 1);
}

// A pass reports the notes it wrote, and only their windows follow: a window whose note the pass did not
// touch is left as it is, however many there are.
// A note too long to sync says so in its window and in the tray's status line, with the size its file
// would take; the other notes sync. Once the user shortens it, it syncs too and the notice goes.
void TestNoteManager::noteTooLongToSyncSaysSo()
{
    QTemporaryDir target;
    FolderBackend backend(target.path());
    ConnectOptions plain;
    plain.encrypt = false;
    QCOMPARE(prepareTarget(backend, plain).status, ConnectStatus::Connected);
    Program program;
    SyncState state;
    state.kind = QStringLiteral("folder");
    state.location = target.path();
    QVERIFY(SyncLedger(program.store).saveSyncState(state));
    const Note tooLong = program.store.createNote(QStringLiteral("yellow"));
    // In lines, as a long text is: one line of a million characters takes the editor minutes to lay out.
    QVERIFY(program.store.setBody(tooLong.id, (QString(79, QLatin1Char('x')) + QLatin1Char('\n')).repeated(14000)));
    const Note other = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.setBody(other.id, QStringLiteral("short")));
    const qint64 size = encodeNoteFile(*program.store.note(tooLong.id), program.store.deviceId(), SyncKeys{}).size();

    program.start();
    QSignalSpy passes(program.controller(), &SyncController::syncFinished);
    QVERIFY(passes.wait(20000));
    const QLocale locale;
    const QString notice = QStringLiteral("This note is too long to sync (%1 of at most %2). Shorten it, and it syncs "
                                          "again.")
                               .arg(locale.formattedDataSize(size), locale.formattedDataSize(noteContentLimit));
    NoteWindow *window = windowFor(tooLong.id);
    QVERIFY(window);
    auto *label = window->findChild<QLabel *>(QStringLiteral("syncNotice"));
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->text(), notice);
    QVERIFY(!windowFor(other.id)->findChild<QLabel *>(QStringLiteral("syncNotice")));
    // The tooltip is wrapped into lines at spaces.
    QVERIFY(QString(program.tray()->toolTip())
                .replace(QLatin1Char('\n'), QLatin1Char(' '))
                .endsWith(QStringLiteral(", 1 note too long to sync (%1 of at most %2)")
                              .arg(locale.formattedDataSize(size), locale.formattedDataSize(noteContentLimit))));
    QCOMPARE(noteFileNames(target.path()), QStringList{other.id + QStringLiteral(".json")});

    type(window, QString());
    auto *editor = window->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("shortened"));
    QTRY_COMPARE(program.store.note(tooLong.id)->body, QStringLiteral("shortened"));
    program.controller()->syncNow();
    QVERIFY(passes.wait(20000));
    QVERIFY(!label->isVisible());
    QVERIFY(!program.tray()->toolTip().contains(QStringLiteral("too long")));
    QCOMPARE(noteFileNames(target.path()).size(), 2);
}

void TestNoteManager::reloadAppliesChangedNotes()
{
    Program program;
    program.start();
    program.manager->createNote();
    NoteWindow *window = noteWindows().first();
    NoteWindow *untouched = noteWindows().last();
    const QString id = window->noteId();
    type(window, QStringLiteral("hello world"));
    QTRY_COMPARE(program.store.note(id)->body, QStringLiteral("hello world"));

    // What a pass does on the sync thread's own connection, and something it did not do (the store changed
    // behind its back) to show that the reload looks at nothing else.
    NoteStore other(program.store.databasePath());
    QVERIFY(other.open());
    QVERIFY(other.setBody(id, QStringLiteral("hello")));
    QVERIFY(other.setColor(id, QStringLiteral("purple")));
    QVERIFY(other.setBody(untouched->noteId(), QStringLiteral("not from this pass")));
    const Note unreported = other.createNote(QStringLiteral("green"));
    const qint64 revAfterSync = other.note(id)->rev;
    emit program.controller()->syncFinished({id});

    QCOMPARE(window->currentText(), QStringLiteral("hello"));
    QCOMPARE(window->colorKey(), QStringLiteral("purple"));
    QCOMPARE(window->findChild<QPlainTextEdit *>()->textCursor().position(), 5);
    QCOMPARE(untouched->currentText(), QString());
    QCOMPARE(noteWindows().size(), 2);
    // Applying a synced note is no edit of its own.
    QTest::qWait(600);
    QCOMPARE(program.store.note(id)->rev, revAfterSync);

    emit program.controller()->syncFinished({untouched->noteId(), unreported.id});
    QCOMPARE(untouched->currentText(), QStringLiteral("not from this pass"));
    QCOMPARE(noteWindows().size(), 3);
    QVERIFY(windowFor(unreported.id));
}

// A pass that brings thousands of notes (a target anyone can write to may hold any number) must not open
// thousands of windows in one go: they open in bounded batches while the event loop keeps turning, and
// every one of them in the end.
void TestNoteManager::aFloodOfNotesOpensInBatches()
{
    Program program;
    program.start();
    QSet<QString> brought;
    {
        NoteStore syncThread(program.store.databasePath());
        QVERIFY(syncThread.open());
        for (int i = 0; i < 150; ++i)
            brought.insert(syncThread.createNote(QStringLiteral("blue")).id);
    }
    QList<int> seen;
    QTimer turn;
    connect(&turn, &QTimer::timeout, this, [&] { seen.append(int(noteWindows().size())); });
    turn.start(0);
    emit program.controller()->syncFinished(brought);
    const int first = int(noteWindows().size());
    QVERIFY2(first > 1 && first < 60, qPrintable(QString::number(first)));

    QTRY_COMPARE(noteWindows().size(), 151);
    turn.stop();
    // The loop turned between batches, and no batch was larger than the first.
    QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
    int before = first;
    for (int count : std::as_const(seen)) {
        QVERIFY(count - before <= first - 1);
        before = count;
    }
    // Each new note has a free place, stored, as if they had opened one by one: the places after the
    // first window's, each once.
    const auto byPosition = [](const QRect &a, const QRect &b) {
        return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y());
    };
    QList<QRect> places;
    QList<QRect> expected;
    NotePlaces oneByOne(QGuiApplication::primaryScreen()->availableGeometry(),
                        {QRect(workArea() + QPoint(80, 80), QSize(240, 220))});
    for (const QString &id : std::as_const(brought)) {
        QCOMPARE(windowFor(id)->geometry(), storedGeometry(program.store, id));
        places.append(storedGeometry(program.store, id));
        expected.append(oneByOne.next());
    }
    std::sort(places.begin(), places.end(), byPosition);
    std::sort(expected.begin(), expected.end(), byPosition);
    QCOMPARE(places, expected);

    // A note deleted by the next pass before its window opened gets none.
    QSet<QString> more;
    NoteStore syncThread(program.store.databasePath());
    QVERIFY(syncThread.open());
    for (int i = 0; i < 60; ++i)
        more.insert(syncThread.createNote(QStringLiteral("pink")).id);
    emit program.controller()->syncFinished(more);
    const QString late = *std::find_if(more.cbegin(), more.cend(), [](const QString &id) { return !windowFor(id); });
    applyRemote(program.store, late, QString(), true);
    emit program.controller()->syncFinished({late});
    QTRY_COMPARE(noteWindows().size(), 151 + 59);
    QVERIFY(!windowFor(late));
}

// Reading the secrets and the first pass start before the windows open, so the pass runs beside their
// creation instead of waiting behind it; the stored notes open in batches after the first.
void TestNoteManager::startAsksForTheFirstPassBeforeTheWindows()
{
    Program program;
    for (int i = 0; i < 60; ++i)
        program.store.createNote(QStringLiteral("green"));
    QTemporaryDir target;
    SyncState state;
    state.kind = QStringLiteral("folder");
    state.location = target.path();
    QVERIFY(SyncLedger(program.store).saveSyncState(state));

    program.manager = std::make_unique<NoteManager>(&program.store);
    int windowsAtFirstPass = -1;
    connect(program.controller(), &SyncController::aboutToSync, this, [&] {
        if (windowsAtFirstPass < 0)
            windowsAtFirstPass = int(noteWindows().size());
    });
    bool passEnded = false;
    connect(program.controller(), &SyncController::syncFinished, this, [&] { passEnded = true; });
    program.manager->start();
    QCOMPARE(windowsAtFirstPass, 0);
    QVERIFY(noteWindows().size() < 60);
    QTRY_COMPARE(noteWindows().size(), 60);
    QTRY_VERIFY(passEnded);
}

void TestNoteManager::reloadOpensNewNotesAtFreePlaces()
{
    Program program;
    program.start();
    const Note first = program.store.createNote(QStringLiteral("blue"));
    const Note second = program.store.createNote(QStringLiteral("pink"));
    const Note placed = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.saveGeometry(placed.id, QRect(500, 500, 200, 150)));
    emit program.controller()->syncFinished({first.id, second.id, placed.id});

    QCOMPARE(noteWindows().size(), 4);
    const QRect firstPlace(workArea() + QPoint(336, 80), QSize(240, 220));
    const QRect secondPlace(workArea() + QPoint(592, 80), QSize(240, 220));
    QCOMPARE(windowFor(first.id)->geometry(), firstPlace);
    QCOMPARE(storedGeometry(program.store, first.id), firstPlace);
    QCOMPARE(windowFor(second.id)->geometry(), secondPlace);
    QCOMPARE(storedGeometry(program.store, second.id), secondPlace);
    QCOMPARE(windowFor(placed.id)->geometry(), QRect(500, 500, 200, 150));
    QCOMPARE(windowFor(second.id)->colorKey(), QStringLiteral("pink"));
}

void TestNoteManager::reloadClosesDeletedNotes()
{
    Program program;
    program.start();
    program.manager->createNote();
    const QString id = noteWindows().first()->noteId();
    applyRemote(program.store, id, QString(), true);
    emit program.controller()->syncFinished({id});
    QCOMPARE(noteWindows().size(), 1);
    QVERIFY(!windowFor(id));

    // With no live note left every window closes, and none is created in its place.
    const QString last = noteWindows().first()->noteId();
    applyRemote(program.store, last, QString(), true);
    emit program.controller()->syncFinished({last});
    QVERIFY(noteWindows().isEmpty());
    QVERIFY(program.store.loadNotes().isEmpty());
}

void TestNoteManager::reloadRescuesTypingAsAConflictCopy_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("deletedRemotely");
    QTest::addColumn<bool>("savedDuringThePass");
    QTest::newRow("changed remotely") << "draft" << false << false;
    QTest::newRow("deleted remotely") << "draft" << true << false;
    QTest::newRow("changed remotely, saved during the pass") << "draft" << false << true;
    QTest::newRow("deleted remotely, saved during the pass") << "draft" << true << true;
    // The tombstone's body is empty like the note's: the save must still not go into it.
    QTest::newRow("empty note deleted remotely, saved during the pass") << "" << true << true;
}

// The user types while a pass replaces or deletes the note; the text is saved either when the pass ends
// or, after the usual pause, while it still runs. Either way it survives as a conflict copy in a window
// of its own, and the note keeps what the pass brought.
void TestNoteManager::reloadRescuesTypingAsAConflictCopy()
{
    QFETCH(QString, stored);
    QFETCH(bool, deletedRemotely);
    QFETCH(bool, savedDuringThePass);
    Program program;
    const Note note = program.store.createNote(QStringLiteral("blue"));
    QVERIFY(program.store.setBody(note.id, stored));
    QVERIFY(program.store.saveGeometry(note.id, QRect(200, 200, 240, 220)));
    program.start();
    const QPointer<NoteWindow> window = windowFor(note.id);

    type(window, QStringLiteral(" and more"));
    applyRemote(program.store, note.id, QStringLiteral("their draft"), deletedRemotely);
    if (savedDuringThePass)
        QTRY_VERIFY(!onlyCopyOf(program.store, note.id).id.isEmpty());
    emit program.controller()->syncFinished({note.id});

    const Note copy = onlyCopyOf(program.store, note.id);
    QVERIFY(!copy.id.isEmpty());
    QCOMPARE(copy.body, stored + QStringLiteral(" and more"));
    QCOMPARE(copy.color, QStringLiteral("blue"));
    NoteWindow *copyWindow = windowFor(copy.id);
    QVERIFY(copyWindow);
    QCOMPARE(copyWindow->currentText(), copy.body);
    // Beside the note it was typed in; where that note is gone, where the store put it.
    QCOMPARE(copyWindow->geometry(), deletedRemotely ? QRect(228, 228, 240, 220) : QRect(452, 200, 240, 220));
    QVERIFY(copyWindow->findChild<QToolButton *>(QStringLiteral("conflictButton"))->isVisible());

    if (deletedRemotely) {
        QVERIFY(!windowFor(note.id));
    } else {
        QCOMPARE(window->currentText(), QStringLiteral("their draft"));
        QVERIFY(!window->hasUnsavedEdit());
    }
    // The typed text lives on in the copy only; the synced note keeps what the pass brought (a tombstone
    // keeps the text last stored, which a restore would bring back).
    QTest::qWait(600);
    QCOMPARE(program.store.note(note.id)->deleted, deletedRemotely);
    QCOMPARE(program.store.note(note.id)->body, deletedRemotely ? stored : QStringLiteral("their draft"));
    QVERIFY(!onlyCopyOf(program.store, note.id).id.isEmpty());
}

void TestNoteManager::reloadKeepsTypingWhenTheNoteDidNotChange()
{
    Program program;
    program.start();
    NoteWindow *window = noteWindows().first();
    type(window, QStringLiteral("still typing"));
    emit program.controller()->syncFinished({});

    QCOMPARE(noteWindows().size(), 1);
    QCOMPARE(program.store.conflictCount(), 0);
    QCOMPARE(window->currentText(), QStringLiteral("still typing"));
    QTRY_COMPARE(program.store.note(window->noteId())->body, QStringLiteral("still typing"));
}

void TestNoteManager::pendingEditsAreFlushedBeforeASync()
{
    Program program;
    program.start();
    NoteWindow *window = noteWindows().first();
    type(window, QStringLiteral("now"));
    emit program.controller()->aboutToSync();
    QCOMPARE(program.store.note(window->noteId())->body, QStringLiteral("now"));
}

void TestNoteManager::pendingEditsAreSavedWhenTheProgramEnds()
{
    Program program;
    program.start();
    const QString id = noteWindows().first()->noteId();
    type(noteWindows().first(), QStringLiteral("last words"));
    program.manager.reset();
    flushDeletes();
    QVERIFY(noteWindows().isEmpty());
    QCOMPARE(program.store.note(id)->body, QStringLiteral("last words"));
}

void TestNoteManager::trayMenu()
{
    Program program;
    program.start();
    QSystemTrayIcon *tray = program.tray();
    QVERIFY(tray);
    QVERIFY(tray->isVisible());
    QCOMPARE(tray->icon().cacheKey(), QGuiApplication::windowIcon().cacheKey());

    QStringList entries;
    const QList<QAction *> actions = tray->contextMenu()->actions();
    for (QAction *action : actions)
        entries.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    // The offscreen platform has no global shortcuts, and the entry says so.
    QCOMPARE(entries, (QStringList{"New note", "All notes", "Show all notes", "Hide all notes", "Recently deleted",
                                   "Start at login", "Global shortcut: not available on this desktop", "---",
                                   "Import notes…", "Export notes…", "Restore from a backup…", "", "---",
                                   "Sync is not set up", "Sync now", "Sync settings…", "---", "Quit CorkWren"}));
    // The line for a failing backup is there only while one fails.
    QVERIFY(!actions.at(11)->isVisible());
    // Nothing deleted yet: the submenu has nothing to offer.
    emit tray->contextMenu()->aboutToShow();
    for (QAction *action : actions)
        QCOMPARE(action->isEnabled(), action != actions.at(4) && action != actions.at(6) && action != actions.at(11) &&
                                          action != actions.at(13));
    QCOMPARE(tray->toolTip(), QStringLiteral("CorkWren\nSync is not set up"));

    actions.at(0)->trigger();
    QCOMPARE(noteWindows().size(), 2);
    QCOMPARE(program.store.loadNotes().size(), 2);

    // Sync is not set up, so "Sync now" starts no pass.
    bool passStarted = false;
    connect(program.controller(), &SyncController::aboutToSync, this, [&] { passStarted = true; });
    actions.at(14)->trigger();
    QVERIFY(!passStarted);
}

void TestNoteManager::trayStatusFollowsTheStore()
{
    Program program;
    program.start();
    SyncState state;
    state.kind = QStringLiteral("folder");
    state.location = QStringLiteral("/srv/notes");
    state.lastError = QStringLiteral("The folder is gone");
    QVERIFY(SyncLedger(program.store).saveSyncState(state));
    const Note original = program.store.createNote(QStringLiteral("yellow"));
    QVERIFY(program.store.createConflictCopy(*program.store.note(original.id), QStringLiteral("copy")));

    // The menu refreshes its status line whenever it opens.
    QMenu *menu = program.tray()->contextMenu();
    emit menu->aboutToShow();
    const QString expected = QStringLiteral("Sync failed: The folder is gone, 1 conflict");
    QCOMPARE(menu->actions().at(13)->text(), expected);
    QCOMPARE(menu->actions().at(13)->toolTip(), expected);
    QCOMPARE(program.tray()->toolTip(), QStringLiteral("CorkWren\n") + expected);

    // A long failure keeps the menu narrow; the whole text is in the entry's tooltip, shown by the menu.
    const QString longError = QStringLiteral("The server https://cloud.example.com/remote.php/dav/files/somebody/Notes/"
                                             "CorkWren/notes/ did not answer within 30 seconds. Try again later.");
    QVERIFY(SyncLedger(program.store).recordSyncResult(0, longError));
    emit menu->aboutToShow();
    QAction *status = menu->actions().at(13);
    const QString whole = QStringLiteral("Sync failed: ") + longError + QStringLiteral(", 1 conflict");
    // The tooltip shows it in lines (TestTrayStatus looks at how).
    QCOMPARE(QString(status->toolTip()).replace(QLatin1Char('\n'), QLatin1Char(' ')), whole);
    QVERIFY(status->toolTip().contains(QLatin1Char('\n')));
    QVERIFY(status->text().endsWith(QChar(0x2026)));
    QVERIFY(whole.startsWith(status->text().chopped(1)));
    QVERIFY(QFontMetrics(menu->font()).horizontalAdvance(status->text()) <= 320);
    // The menu shows it over the entry, although the entry is disabled.
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QPoint onEntry = menu->actionGeometry(status).center();
    QHelpEvent hover(QEvent::ToolTip, onEntry, menu->mapToGlobal(onEntry));
    QCoreApplication::sendEvent(menu, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), status->toolTip());
    QToolTip::hideText();
    menu->hide();
    QCOMPARE(QString(program.tray()->toolTip()).replace(QLatin1Char('\n'), QLatin1Char(' ')),
             QStringLiteral("CorkWren ") + whole);
}

void TestNoteManager::trayActivation_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true << false;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true << false;
    QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false << false;
    // The middle button hides every note, and shows them again the next time.
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false << true;
}

void TestNoteManager::trayActivation()
{
    QFETCH(int, reason);
    QFETCH(bool, shown);
    QFETCH(bool, hidden);
    Program program;
    program.start();
    program.manager->createNote();
    NoteWindow *minimised = noteWindows().at(0);
    NoteWindow *hiddenWindow = noteWindows().at(1);
    minimised->showMinimized();
    hiddenWindow->hide();
    QVERIFY(minimised->isMinimized());

    emit program.tray()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(!minimised->isMinimized(), shown);
    QCOMPARE(hiddenWindow->isVisible(), shown);
    QCOMPARE(program.manager->notesInFront(), shown);
    QCOMPARE(program.manager->notesHidden(), hidden);
    if (hidden) {
        QVERIFY(!minimised->isVisible());
        emit program.tray()->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(!program.manager->notesHidden());
        QVERIFY(minimised->isVisible() && hiddenWindow->isVisible());
    }
}

// "Show all notes", a click on the tray icon and a second start bring every note in front of the other
// programs' windows, the one used last with the keyboard; they stay there, whatever the layering would
// do, until the user turns to another program or clicks the icon again.
void TestNoteManager::notesComeInFrontAndGoBack_data()
{
    QTest::addColumn<QString>("back");
    QTest::newRow("another program takes over") << "deactivated";
    QTest::newRow("second click on the icon") << "click";
}

void TestNoteManager::notesComeInFrontAndGoBack()
{
    QFETCH(QString, back);
    Program program;
    program.start();
    program.manager->createNote();
    program.manager->sendNotesBack();
    NoteWindow *first = noteWindows().at(0);
    NoteWindow *second = noteWindows().at(1);
    second->setKeepOnTop(true);
    SimulatedZOrder zOrder(QStringLiteral("A Progman"));
    zOrder.addOwnWindow(first->winId(), QStringLiteral("first"), 1);
    zOrder.addOwnWindow(second->winId(), QStringLiteral("second"), 0);
    setNativeZOrder(&zOrder);
    first->activateWindow();
    QTRY_VERIFY(first->isActiveWindow());
    QTRY_COMPARE(zOrder.order(), QStringLiteral("second A first Progman"));

    emit program.tray()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(program.manager->notesInFront());
    QCOMPARE(noteLayer(first), NoteLayer::Front);
    // Kept on top already: it stays where it is.
    QCOMPARE(noteLayer(second), NoteLayer::Top);
    QTRY_VERIFY(first->isActiveWindow());
    zOrder.stack.move(2, 0);
    zOrder.placements.clear();
    QTest::qWait(600);
    QVERIFY2(zOrder.placements.isEmpty(), "the layering pushed a note in front back down");

    if (back == QLatin1String("deactivated"))
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    else
        emit program.tray()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!program.manager->notesInFront());
    QCOMPARE(noteLayer(first), NoteLayer::Desktop);
    QCOMPARE(noteLayer(second), NoteLayer::Top);
    QCOMPARE(zOrder.order(), QStringLiteral("second A first Progman"));
    setNativeZOrder(nullptr);
}

// "Hide all notes" hides every window, also for the next run, until "Show all notes" (or the entry again).
void TestNoteManager::hiddenNotesStayHiddenAcrossARestart()
{
    Program program;
    const Note note = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.saveGeometry(note.id, QRect(300, 300, 240, 220)));
    program.start();
    type(windowFor(note.id), QStringLiteral("typed just before"));
    QAction *hide = menuEntry(program.tray()->contextMenu(), QStringLiteral("Hide all notes"));
    QVERIFY(hide && hide->isCheckable());
    hide->trigger();
    QVERIFY(noteWindows().isEmpty());
    QCOMPARE(program.store.note(note.id)->body, QStringLiteral("typed just before"));

    program.manager.reset();
    flushDeletes();
    program.start();
    QCOMPARE(program.manager->notesHidden(), true);
    QVERIFY(noteWindows().isEmpty());
    hide = menuEntry(program.tray()->contextMenu(), QStringLiteral("Hide all notes"));
    emit program.tray()->contextMenu()->aboutToShow();
    QVERIFY(hide->isChecked());
    // A new note is asked for: it shows, the others stay hidden.
    program.manager->createNote();
    QCOMPARE(noteWindows().size(), 1);
    QVERIFY(!windowFor(note.id));

    program.manager->showAll();
    QVERIFY(windowFor(note.id));
    QCOMPARE(windowFor(note.id)->geometry(), QRect(300, 300, 240, 220));
    QVERIFY(!hide->isChecked());
    program.manager.reset();
    flushDeletes();
    program.start();
    QVERIFY(!program.manager->notesHidden());
    QCOMPARE(noteWindows().size(), 2);

    // Hidden, and then every note deleted: the next start's first note shows.
    program.manager->setNotesHidden(true);
    for (const Note &live : program.store.loadNotes())
        QVERIFY(program.store.deleteNote(live.id));
    program.manager.reset();
    flushDeletes();
    program.start();
    QCOMPARE(noteWindows().size(), 1);
}

// "Keep on top" belongs to this device's window, like its place: stored without an edit of the note, and
// there again at the next start.
void TestNoteManager::keepOnTopIsStoredForThisDevice()
{
    Program program;
    const Note note = program.store.createNote(QStringLiteral("blue"));
    QVERIFY(program.store.saveGeometry(note.id, QRect(200, 200, 240, 220)));
    program.start();
    windowFor(note.id)->keepOnTopAction()->trigger();
    QVERIFY(program.store.loadNotes().first().keepOnTop);
    QCOMPARE(program.store.note(note.id)->rev, note.rev);

    program.manager.reset();
    flushDeletes();
    program.start();
    NoteWindow *window = windowFor(note.id);
    QVERIFY(window->keepsOnTop());
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    window->keepOnTopAction()->trigger();
    QVERIFY(!program.store.loadNotes().first().keepOnTop);
}

namespace {

// A private XDG_CONFIG_HOME for the autostart entry, put back afterwards.
struct ConfigHome
{
    ConfigHome()
        : previous(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", previous); }
    QString entry() const { return dir.filePath(QStringLiteral("autostart/org.ombrevale.CorkWren.desktop")); }

    QTemporaryDir dir;
    QByteArray previous;
};

} // namespace

void TestNoteManager::startAtLogin()
{
    ConfigHome config;
    Program program;
    program.start();
    QMenu *menu = program.tray()->contextMenu();
    QAction *entry = menuEntry(menu, QStringLiteral("Start at login"));
    QVERIFY(entry && entry->isCheckable());
    emit menu->aboutToShow();
    QVERIFY(!entry->isChecked());

    entry->trigger();
    QVERIFY(entry->isChecked());
    QFile file(config.entry());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + '\n'));
    file.close();

    // What the menu shows is what is there, also when someone else changed it.
    QVERIFY(QFile::remove(config.entry()));
    emit menu->aboutToShow();
    QVERIFY(!entry->isChecked());
    entry->trigger();
    QVERIFY(QFile::exists(config.entry()));
    entry->trigger();
    QVERIFY(!entry->isChecked());
    QVERIFY(!QFile::exists(config.entry()));
}

void TestNoteManager::olderLoginEntryIsRenewedAtStart()
{
    ConfigHome config;
    // An older version's entry: an absolute path that may no longer be there, no TryExec, English only.
    QVERIFY(QDir().mkpath(QFileInfo(config.entry()).path()));
    QFile older(config.entry());
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("[Desktop Entry]\nType=Application\nName=CorkWren\nExec=/usr/local/bin/corkwren\n");
    older.close();

    Program program;
    program.start();
    QFile file(config.entry());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), LoginStart::autostartEntry(QCoreApplication::applicationFilePath()));
}

void TestNoteManager::startAtLoginFailureIsShown()
{
    ConfigHome config;
    // A file where the autostart folder should be.
    QFile blocker(config.dir.filePath(QStringLiteral("autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Program program;
    program.start();
    QAction *entry = menuEntry(program.tray()->contextMenu(), QStringLiteral("Start at login"));
    entry->trigger();
    QVERIFY(!entry->isChecked());
    QMessageBox *box = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<QMessageBox *>(widget); candidate && candidate->isVisible())
            box = candidate;
    }
    QVERIFY(box);
    QVERIFY2(box->text().startsWith(QLatin1String("CorkWren could not change whether it starts at login:\n")),
             qPrintable(box->text()));
    box->close();
}

void TestNoteManager::listOpensTheNoteAtTheFirstMatch_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("window open") << "open";
    QTest::newRow("window closed by the window system") << "closed";
    QTest::newRow("all notes hidden") << "hidden";
}

// Enter in the list brings the note in front with the keyboard in its text, at the first word found.
void TestNoteManager::listOpensTheNoteAtTheFirstMatch()
{
    QFETCH(QString, window);
    Program program;
    const QString body = QStringLiteral("Shopping\nmilk, Crème fraîche, more crème");
    const Note note = program.store.createNote(QStringLiteral("yellow"));
    QVERIFY(program.store.setBody(note.id, body));
    QVERIFY(program.store.saveGeometry(note.id, QRect(300, 200, 240, 220)));
    const Note other = program.store.createNote(QStringLiteral("blue"));
    QVERIFY(program.store.setBody(other.id, QStringLiteral("nothing to see")));
    program.start();
    if (window == QLatin1String("closed")) {
        windowFor(note.id)->windowHandle()->close();
        flushDeletes();
    } else if (window == QLatin1String("hidden")) {
        program.manager->setNotesHidden(true);
    }
    QVERIFY(!program.manager->list());
    program.manager->showList();
    NoteListWindow *list = program.manager->list();
    QVERIFY(list && list->isVisible());
    auto *field = list->findChild<QLineEdit *>();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("creme"));
    QTest::keyClick(field, Qt::Key_Return);

    NoteWindow *opened = windowFor(note.id);
    QVERIFY(opened);
    QTRY_VERIFY(opened->isActiveWindow());
    QCOMPARE(noteLayer(opened), NoteLayer::Front);
    QCOMPARE(opened->geometry(), QRect(300, 200, 240, 220));
    auto *editor = opened->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    QCOMPARE(QApplication::focusWidget(), editor);
    QCOMPARE(editor->textCursor().position(), body.indexOf(QStringLiteral("Crème")));
    // Only the note asked for comes into view.
    QCOMPARE(bool(windowFor(other.id)), window != QLatin1String("hidden"));
    list->close();
}

// Delete in the list deletes like the note's own button, with the same notice, and Ctrl+Z in the list
// brings the note back; the keyboard stays in the list throughout.
void TestNoteManager::deletingFromTheListCanBeUndone()
{
    Program program;
    const Note note = program.store.createNote(QStringLiteral("pink"));
    QVERIFY(program.store.setBody(note.id, QStringLiteral("Delete me from the list")));
    program.start();
    program.manager->showList();
    NoteListWindow *list = program.manager->list();
    QVERIFY(QTest::qWaitForWindowActive(list));
    auto *view = list->findChild<QListView *>();
    view->setFocus();
    QCOMPARE(list->currentNoteId(), note.id);
    QTest::keyClick(view, Qt::Key_Delete);

    QVERIFY(program.store.note(note.id)->deleted);
    QVERIFY(!windowFor(note.id));
    DeletionNotice *notice = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<DeletionNotice *>(widget); candidate && candidate->isVisible())
            notice = candidate;
    }
    QVERIFY(notice);
    QCOMPARE(notice->noteId(), note.id);
    QVERIFY(!notice->isActiveWindow());
    // Its only note gone, the list starts with the heading.
    QVERIFY(list->model()->index(0).data(NoteListModel::HeadingRole).toBool());
    QVERIFY(list->model()->index(list->model()->rowOf(note.id)).data(NoteListModel::DeletedRole).toBool());

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!program.store.note(note.id)->deleted);
    QVERIFY(windowFor(note.id));
    QVERIFY(!list->model()->index(list->model()->rowOf(note.id)).data(NoteListModel::DeletedRole).toBool());
    QTRY_VERIFY(list->isActiveWindow());
    list->close();
}

void TestNoteManager::listBringsBackADeletedNote()
{
    Program program;
    const Note note = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.setBody(note.id, QStringLiteral("Passwort vom Wlan: Käsebrot")));
    QVERIFY(program.store.deleteNote(note.id));
    program.start();
    program.manager->showList();
    NoteListWindow *list = program.manager->list();
    list->setSearchText(QStringLiteral("kase"));
    QCOMPARE(list->currentNoteId(), note.id);
    QTest::keyClick(list->findChild<QLineEdit *>(), Qt::Key_Return);

    QVERIFY(!program.store.note(note.id)->deleted);
    NoteWindow *window = windowFor(note.id);
    QVERIFY(window);
    QTRY_VERIFY(window->isActiveWindow());
    QCOMPARE(window->findChild<QPlainTextEdit *>()->textCursor().position(), 19);
    QVERIFY(!list->model()->index(0).data(NoteListModel::DeletedRole).toBool());
    list->close();
}

// An open list shows the notes as they are now: after typing in a note, and after a sync pass.
void TestNoteManager::listFollowsEditsAndPasses()
{
    Program program;
    program.start();
    const QString id = noteWindows().first()->noteId();
    program.manager->showList();
    NoteListWindow *list = program.manager->list();
    type(windowFor(id), QStringLiteral("typed here"));
    QTRY_COMPARE(list->model()->index(0).data().toString(), QStringLiteral("typed here"));
    applyRemote(program.store, id, QStringLiteral("from another device"));
    emit program.controller()->syncFinished({id});
    QCOMPARE(list->model()->index(0).data().toString(), QStringLiteral("from another device"));
    list->close();
}

// The key from any program makes a new note in front of it, with the keyboard in the note's text.
void TestNoteManager::globalShortcutMakesANoteInFront()
{
    Program program;
    program.start();
    program.manager->sendNotesBack();
    auto *shortcut = program.manager->findChild<GlobalShortcut *>();
    QVERIFY(shortcut);
    QCOMPARE(shortcut->key(), GlobalShortcut::defaultKey());
    shortcut->setBackend(std::make_unique<GrantingBackend>(shortcut));
    shortcut->setKey(shortcut->key());
    QCOMPARE(shortcut->status(), GlobalShortcut::Status::Active);
    QAction *entry = program.tray()->contextMenu()->actions().at(6);
    QCOMPARE(entry->text(), QStringLiteral("Global shortcut: Ctrl+Alt+N…"));
    QVERIFY(entry->isEnabled());

    shortcut->reportActivation();
    QCOMPARE(noteWindows().size(), 2);
    const QList<Note> notes = program.store.loadNotes();
    NoteWindow *made = windowFor(notes.last().id);
    QTRY_VERIFY(made->isActiveWindow());
    QCOMPARE(noteLayer(made), NoteLayer::Front);
    QCOMPARE(QApplication::focusWidget(), made->findChild<QPlainTextEdit *>());

    // Held by another program: said in the log and in the menu entry, and the key makes nothing.
    QTest::ignoreMessage(QtWarningMsg, "CorkWren: the global shortcut Ctrl+Alt+N is held by another program");
    shortcut->reportStatus(GlobalShortcut::Status::Taken);
    QCOMPARE(entry->text(), QStringLiteral("Global shortcut: Ctrl+Alt+N is in use by another program…"));
    shortcut->reportActivation();
    QCOMPARE(noteWindows().size(), 2);
}

void TestNoteManager::globalShortcutIsChosenAndKept()
{
    Program program;
    program.start();
    auto *shortcut = program.manager->findChild<GlobalShortcut *>();
    shortcut->setBackend(std::make_unique<GrantingBackend>(shortcut));
    shortcut->setKey(shortcut->key());
    program.tray()->contextMenu()->actions().at(6)->trigger();
    ShortcutDialog *dialog = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<ShortcutDialog *>(widget); candidate && candidate->isVisible())
            dialog = candidate;
    }
    QVERIFY(dialog);
    emit dialog->keyChosen(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
    QCOMPARE(shortcut->key(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
    QCOMPARE(program.store.setting(QStringLiteral("global_shortcut")), QStringLiteral("Ctrl+Alt+J"));
    dialog->close();

    program.manager.reset();
    flushDeletes();
    program.start();
    QCOMPARE(program.manager->findChild<GlobalShortcut *>()->key(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
    // Turned off, it stays off.
    QVERIFY(program.store.saveSetting(QStringLiteral("global_shortcut"), QString()));
    program.manager.reset();
    flushDeletes();
    program.start();
    QVERIFY(program.manager->findChild<GlobalShortcut *>()->key().isEmpty());
}

void TestNoteManager::noteMenuHoldsTheNotesEntriesAndTheTrays_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("right click on the header") << "click";
    QTest::newRow("Shift+F10 in the text") << "keys";
}

void TestNoteManager::noteMenuHoldsTheNotesEntriesAndTheTrays()
{
    QFETCH(QString, how);
    Program program;
    program.start();
    NoteWindow *window = noteWindows().first();
    QWidget *header = window->findChild<QWidget *>(QStringLiteral("header"));
    if (how == QLatin1String("click")) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(60, 10), header->mapToGlobal(QPoint(60, 10)));
        QCoreApplication::sendEvent(header, &click);
    } else {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->focusText(0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    }

    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QCOMPARE(menu->objectName(), QStringLiteral("noteMenu"));
    if (how == QLatin1String("click"))
        QCOMPARE(menu->pos(), header->mapToGlobal(QPoint(60, 10)));
    QStringList entries;
    for (QAction *action : menu->actions())
        entries.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    QCOMPARE(entries.mid(0, 5), (QStringList{"Colour", "Keep on top", "Delete note", "---", "New note"}));
    QCOMPARE(entries.last(), QStringLiteral("Quit CorkWren"));
    QVERIFY(menuEntry(menu, QStringLiteral("Keep on top"))->isCheckable());
    QVERIFY(menuEntry(menu, QStringLiteral("Delete note"))->shortcut() == NoteWindow::deleteKey());
    menuEntry(menu, QStringLiteral("New note"))->trigger();
    QCOMPARE(noteWindows().size(), 2);
    menu->close();
    flushDeletes();
    // The shared entries stay with the tray menu and the window.
    QCOMPARE(program.tray()->contextMenu()->actions().size(), 18);
    QVERIFY(window->keepOnTopAction());
}

// Where the desktop would have opened an address.
class OpenedLinks : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// The keyboard's way to a link: the note's menu, opened with the text cursor on one, offers it first,
// chosen already, so that Enter opens it; elsewhere in the text there is no such entry.
void TestNoteManager::keyboardMenuOpensTheLinkAtTheCursor()
{
    Program program;
    const Note note = program.store.createNote(QStringLiteral("yellow"));
    const QString body = QStringLiteral("Tickets:\r\nsee https://example.org/trains now");
    QVERIFY(program.store.setBody(note.id, body));
    program.start();
    NoteWindow *window = noteWindows().first();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    OpenedLinks links;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");

    window->focusText(body.indexOf(u'h') + 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QCOMPARE(menu->actions().value(0)->text(), QStringLiteral("Open link"));
    QCOMPARE(menu->activeAction(), menu->actions().value(0));
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_COMPARE(links.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/trains"))});
    QTRY_VERIFY(!QApplication::activePopupWidget());

    window->focusText(2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QCOMPARE(menu->actions().value(0)->text(), QStringLiteral("Colour"));
    menu->close();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(program.store.note(note.id)->body, body);
}

// The size the user chose is this device's, as the note's place is: kept for the next start, and no edit.
void TestNoteManager::textSizeIsKeptForTheNextStart()
{
    Program program;
    const Note note = program.store.createNote(QStringLiteral("green"));
    QVERIFY(program.store.setBody(note.id, QStringLiteral("Large print")));
    const qint64 rev = program.store.note(note.id)->rev;
    program.start();
    NoteWindow *window = noteWindows().first();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->focusText(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(program.store.loadNotes().first().textSize, 18);

    program.manager.reset();
    flushDeletes();
    program.start();
    window = noteWindows().first();
    QCOMPARE(window->textSize(), 18);
    QCOMPARE(window->findChild<QWidget *>(QStringLiteral("textView"))->font().pixelSize(), 18);
    QCOMPARE(program.store.note(note.id)->rev, rev);
}

int main(int argc, char **argv)
{
    // Two screens, as on a desk with a laptop and a monitor: the primary one of 1024 x 768, and one of
    // 800 x 600 to its right.
    QTemporaryDir dir;
    const QString layout = dir.filePath(QStringLiteral("screens.json"));
    QFile file(layout);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [
        {"name": "primary", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBpi": 96, "dpr": 1},
        {"name": "second", "x": 1024, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBpi": 96, "dpr": 1}
    ]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(layout));
    QApplication app(argc, argv);
    if (QGuiApplication::screens().size() != 2 || QGuiApplication::screens().at(1)->geometry() != secondScreen()) {
        qWarning("the offscreen platform did not take the screen layout");
        return 1;
    }
    TestNoteManager test;
    return QTest::qExec(&test, argc, argv);
}
#include "TestNoteManager.moc"
