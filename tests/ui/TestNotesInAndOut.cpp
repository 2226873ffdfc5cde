// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"
#include "transfer/BackupKeeper.h"
#include "transfer/DatabaseBackup.h"
#include "transfer/NoteImport.h"
#include "ui/BackupRestoreDialog.h"
#include "ui/ExportDialog.h"
#include "ui/ImportDialog.h"
#include "ui/NearestNoteColor.h"
#include "ui/NoteListModel.h"
#include "ui/NoteListWindow.h"
#include "ui/NoteManager.h"
#include "ui/NotePlaces.h"
#include "ui/NoteWindow.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace corkwren;

namespace {

// A whole running program on a store of its own, so no test sees the notes of another. The order
// of the members matters: the path of the store is made from dir, so dir comes first, and
// destruction runs backwards, so the manager goes before the store it points to and the store
// before the folder that holds its file.
struct Program
{
    Program()
        : store(dir.filePath(QStringLiteral("corkwren.sqlite")))
    {
        // A store that does not open is only warned of, and the manager starts all the same; the
        // checks of the test then show the failure.
        if (!store.open())
            qWarning() << "store:" << store.lastError();
        manager = std::make_unique<NoteManager>(&store);
        manager->start();
    }

    // The icon is looked up among the manager's children, so it is null when the manager has made
    // none.
    QSystemTrayIcon *tray() const { return manager->findChild<QSystemTrayIcon *>(); }

    // The bodies of the notes not marked as deleted, sorted so that a comparison does not depend
    // on the order the store gives. Equal bodies stay in as often as they occur, which lets a test
    // notice a note imported twice.
    QStringList liveBodies() const
    {
        QStringList bodies;
        for (const Note &note : store.allNotes()) {
            if (!note.deleted)
                bodies.append(note.body);
        }
        bodies.sort();
        return bodies;
    }

    QTemporaryDir dir;
    NoteStore store;
    std::unique_ptr<NoteManager> manager;
};

// Copies a tree, so that a test works on files it may lose. It stops at the first failure and
// leaves what is copied so far. Hidden entries are not copied, as the filter does not ask for
// them, and a file already at the target counts as a failure because QFile::copy does not
// overwrite.
bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString path = it.next();
        // The rest of the path keeps its leading slash: from "/a/xpad" the entry "/a/xpad/sub/x"
        // gives "/sub/x", which is put after the target. For this, the source folder must be named
        // without a slash at its end.
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

// Every file below a folder with a hash of its bytes: what an import must leave as it found.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden entries are included, so that a lock or temporary file left behind by a reader shows
    // up as a difference.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray hash;
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        // The modification time goes in beside the hash, so a file rewritten with the same bytes
        // differs too. A folder has no hash, only its time, which changes when an entry is added
        // or removed.
        files.insert(path, hash + QByteArray::number(it.fileInfo().lastModified().toMSecsSinceEpoch()));
    }
    return files;
}

// Sorted like liveBodies(), so that the texts read from files and the bodies in the store can be
// compared directly.
QStringList sortedTexts(const ImportResult &result)
{
    QStringList texts;
    for (const ImportedNote &note : result.notes)
        texts.append(note.text);
    texts.sort();
    return texts;
}

// The label is found by its object name, so renaming it in the dialog breaks the tests that read
// the report.
QString report(ImportDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("reportLabel"))->text();
}

// The environment variable as it was, again once the test is done.
class EnvironmentOverride
{
public:
    // The old state is read in the initialiser list, before the body changes the variable. A null
    // value unsets the variable, while an empty one that is not null sets it to an empty text.
    // Only the pointer to the name is kept, so the name must outlive the object; a string literal
    // does.
    EnvironmentOverride(const char *name, const QString &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~EnvironmentOverride()
    {
        // A variable that was set but empty is put back as empty, not removed; m_had tells the two
        // cases apart, which m_value alone could not.
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }
    // A copy would put the old value back a second time, at the end of its own life.
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

// The macro has to expand to a string literal, as it is joined with "/import" by the compiler.
const QString fixtures = QStringLiteral(CORKWREN_TEST_DATA "/import");

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() once before
// them and cleanup() after each. The slot ending in _data is not a test but supplies the rows for
// nearestColor(). The tests that need a program build their own, so they can run singly or in
// another order.
class TestNotesInAndOut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void menuEntries();
    void importOfNamedPaths();
    void dialogListsTheSourcesFound();
    void exportOfThePickedNotes();
    void restoreADeletedNoteFromABackup();
    void backupFailureInTheTrayStatus();
    void nearestColor_data();
    void nearestColor();
};

void TestNotesInAndOut::initTestCase()
{
    // Moves the standard writable locations to ones for tests, so that a run does not touch the
    // settings and data of the user. It has to happen before any test makes a Program.
    QStandardPaths::setTestModeEnabled(true);
}

// Several tests look through all top-level widgets, so a window left over from one would be
// counted in the next.
void TestNotesInAndOut::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->close();
    // Objects given to deleteLater() would otherwise wait for a return to the event loop; sending
    // the events here deletes them before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestNotesInAndOut::menuEntries()
{
    Program program;
    QMenu *menu = program.tray()->contextMenu();
    // One text for each action, separators included, so an index in this list is also the index of
    // the action in the menu.
    QStringList entries;
    for (QAction *action : menu->actions())
        entries.append(action->text());
    const qsizetype import = entries.indexOf(QStringLiteral("Import notes…"));
    // An entry that is missing gives -1 and fails here, before the index is used; 0 fails as well,
    // so the import entry must not be the first of the menu.
    QVERIFY(import > 0);
    QCOMPARE(entries.mid(import, 3), (QStringList{"Import notes…", "Export notes…", "Restore from a backup…"}));

    menu->actions().at(import)->trigger();
    // Polls with the event loop running, so the dialog may also open after trigger() has returned.
    // The pointer is tested first, for it may still be null on the first tries.
    QTRY_VERIFY(program.manager->importer() && program.manager->importer()->isVisible());
    menu->actions().at(import + 1)->trigger();
    QTRY_VERIFY(program.manager->exporter() && program.manager->exporter()->isVisible());
    menu->actions().at(import + 2)->trigger();
    QTRY_VERIFY(program.manager->backupRestorer() && program.manager->backupRestorer()->isVisible());
}

// As from "corkwren --import PATH…": the paths are read at once, their notes come over once however often
// they are named, a file that cannot be read is said and adds nothing, and the source is left as it was.
void TestNotesInAndOut::importOfNamedPaths()
{
    Program program;
    const QStringList before = program.liveBodies();
    QTemporaryDir sources;
    const QString xpad = sources.filePath(QStringLiteral("xpad"));
    QVERIFY(copyFolder(fixtures + QStringLiteral("/xpad"), xpad));
    // Gnote keeps no places: its notes go to free ones.
    const QString gnote = sources.filePath(QStringLiteral("gnote"));
    QVERIFY(copyFolder(fixtures + QStringLiteral("/gnote"), gnote));
    // The third source is XML cut off in the middle of its title, so it cannot be parsed.
    const QString damaged = sources.filePath(QStringLiteral("cut.note"));
    {
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><note version=\"0.3\"><title>Cut");
    }
    const QMap<QString, QByteArray> untouched = snapshot(sources.path());
    const ImportResult read = readNotesFrom(xpad);
    // Without this, a fixture folder that gave nothing would let the comparisons below pass with
    // empty lists.
    QVERIFY(read.notes.size() >= 2);
    ImportResult all = read;
    all.append(readNotesFrom(gnote));
    const QStringList expected = sortedTexts(all);

    program.manager->showImport({xpad, gnote, damaged});
    ImportDialog *dialog = program.manager->importer();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->checkedPaths(), (QStringList{xpad, gnote, damaged}));
    QStringList now = program.liveBodies();
    // Takes out one occurrence for each earlier note, so the rest is what the import added, still
    // in sorted order. A text that came over twice would be left twice and fail the comparison.
    for (const QString &text : before)
        now.removeOne(text);
    QCOMPARE(now, expected);
    QVERIFY2(report(dialog).contains(QStringLiteral("Notes imported: %1.").arg(expected.size())),
             qPrintable(report(dialog)));
    // The one added is cut.note, which is not among the problems of the two folders: if those have
    // none, the report has to say 1.
    QVERIFY2(report(dialog).contains(
                 QStringLiteral("Files of which nothing was imported: %1.").arg(all.problems.size() + 1)),
             qPrintable(report(dialog)));
    QVERIFY2(report(dialog).contains(QStringLiteral("cut.note")), qPrintable(report(dialog)));
    // Each comes as a window of its own.
    QStringList shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The cast gives null for other widgets, such as the dialog itself, and these are passed
        // over.
        if (auto *window = qobject_cast<NoteWindow *>(widget); window && window->isVisible())
            shown.append(program.store.note(window->noteId())->body);
    }
    for (const QString &text : expected)
        QVERIFY2(shown.contains(text), qPrintable(text));

    // The notes without a place of their own go to free places, clear also of the places that notes of the
    // same import brought.
    QSet<QString> unplaced;
    for (const ImportedNote &note : std::as_const(all.notes)) {
        if (!note.position)
            unplaced.insert(note.text);
    }
    // If every note had a place, the loop below would skip them all and check nothing.
    QVERIFY(!unplaced.isEmpty());
    QList<Note> imported;
    for (const Note &note : program.store.loadNotes()) {
        if (!before.contains(note.body))
            imported.append(note);
    }
    QCOMPARE(imported.size(), expected.size());
    // Only notes without a place are checked in the outer loop, but against all the imported ones.
    // Two notes that both brought their places may overlap, as the import keeps those where they
    // were.
    for (const Note &free : std::as_const(imported)) {
        if (!unplaced.contains(free.body))
            continue;
        QCOMPARE(free.geometry.size(), NotePlaces::noteSize);
        // A note is not compared with itself, since its rectangle would intersect its own.
        for (const Note &other : std::as_const(imported))
            QVERIFY2(other.id == free.id || !free.geometry.intersects(other.geometry), qPrintable(other.body));
    }

    // A second start asking the same again: nothing new, and the dialog says why.
    program.manager->showImport({xpad});
    // The dialog already open is used again rather than a second one made.
    QCOMPARE(program.manager->importer(), dialog);
    QCOMPARE(program.liveBodies().size(), before.size() + expected.size());
    QVERIFY2(report(dialog).contains(QStringLiteral("Notes imported: 0.")), qPrintable(report(dialog)));
    QVERIFY2(report(dialog).contains(QStringLiteral("their text is in a note already: %1.").arg(read.notes.size())),
             qPrintable(report(dialog)));
    // Compared at the very end, so that it covers both imports and the direct reads.
    QCOMPARE(snapshot(sources.path()), untouched);
}

void TestNotesInAndOut::dialogListsTheSourcesFound()
{
    // A home made for the test, with the sources where the two programs keep them. It is declared
    // before the overrides and the program, so it is removed last.
    QTemporaryDir home;
    QVERIFY(copyFolder(fixtures + QStringLiteral("/xpad"), home.filePath(QStringLiteral(".config/xpad"))));
    QVERIFY(copyFolder(fixtures + QStringLiteral("/gnote"), home.filePath(QStringLiteral(".local/share/gnote"))));
    const EnvironmentOverride homeVariable("HOME", home.path());
    // With the two XDG variables unset, their defaults below HOME apply, ~/.config and
    // ~/.local/share; a value from the session of the user would lead elsewhere.
    const EnvironmentOverride config("XDG_CONFIG_HOME", QString());
    const EnvironmentOverride data("XDG_DATA_HOME", QString());
    const ImportResult gnote = readNotesFrom(home.filePath(QStringLiteral(".local/share/gnote")));
    const ImportResult xpad = readNotesFrom(home.filePath(QStringLiteral(".config/xpad")));
    QVERIFY(gnote.notes.size() >= 2);

    Program program;
    // One of Gnote's notes is here already: it is counted apart, and it is not taken again.
    QString error;
    // An empty id means the note was not made. It is made before the dialog opens, so that the
    // count of notes already here includes it.
    QVERIFY(!createNoteWithText(program.store, QStringLiteral("yellow"), gnote.notes.first().text, &error).isEmpty());
    const qsizetype before = program.liveBodies().size();
    program.manager->showImport();
    ImportDialog *dialog = program.manager->importer();
    QVERIFY(dialog);
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("sourceList"));
    QStringList rows;
    for (int row = 0; row < list->count(); ++row)
        rows.append(list->item(row)->text().section(QLatin1Char('\n'), 0, 0));
    QCOMPARE(rows, (QStringList{QStringLiteral("Xpad, notes: %1").arg(xpad.notes.size()),
                                QStringLiteral("Gnote, notes: %1 (already in CorkWren: 1)").arg(gnote.notes.size())}));
    QCOMPARE(list->item(1)->text().section(QLatin1Char('\n'), 1), QStringLiteral("~/.local/share/gnote"));

    // Only the ticked source comes over.
    list->item(0)->setCheckState(Qt::Unchecked);
    auto *import = dialog->findChild<QPushButton *>(QStringLiteral("importButton"));
    QVERIFY(import->isEnabled());
    QTest::mouseClick(import, Qt::LeftButton);
    // One text less than was read, because the first is in the store already: with 3 notes in the
    // source, 2 are added.
    QCOMPARE(program.liveBodies().size(), before + gnote.notes.size() - 1);
    QVERIFY2(report(dialog).contains(QStringLiteral("their text is in a note already: 1.")),
             qPrintable(report(dialog)));
    // Now no source is ticked, so there is nothing the button could import.
    list->item(1)->setCheckState(Qt::Unchecked);
    QVERIFY(!import->isEnabled());
}

// Two of the three notes share their first line, from which the file name comes, so the export has
// to keep the names apart. "Plans" is not picked and must not appear among the files.
void TestNotesInAndOut::exportOfThePickedNotes()
{
    Program program;
    QString error;
    for (const QString &text :
         {QStringLiteral("Groceries\nmilk"), QStringLiteral("Plans"), QStringLiteral("Groceries\nbread")})
        QVERIFY(!createNoteWithText(program.store, QStringLiteral("green"), text, &error).isEmpty());
    program.manager->showList();
    NoteListWindow *list = program.manager->list();
    QVERIFY(list);
    // Lets the window handle its pending events before rows are selected in it.
    QCoreApplication::processEvents();
    auto *view = list->findChild<QListView *>();
    // The two shopping lists, picked as Ctrl and a click pick them.
    QStringList picked;
    for (const Note &note : program.store.allNotes()) {
        if (note.body.startsWith(QLatin1String("Groceries")))
            picked.append(note.id);
    }
    QCOMPARE(picked.size(), 2);
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        // Rows are matched by the id of their note, as the order of the list is not assumed.
        // Select adds to the selection; a flag that clears it first would leave just the last row.
        if (picked.contains(index.data(NoteListModel::IdRole).toString()))
            view->selectionModel()->select(index, QItemSelectionModel::Select);
    }
    const QStringList pickedInList = list->pickedNoteIds();
    // Compared as sets, because the order in which the list gives the picked notes does not
    // matter.
    QCOMPARE(QSet<QString>(pickedInList.cbegin(), pickedInList.cend()), QSet<QString>(picked.cbegin(), picked.cend()));
    // The dialog has a button of the same object name; searching below the list window finds the
    // one that opens the dialog.
    QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("exportButton")), Qt::LeftButton);
    ExportDialog *dialog = program.manager->exporter();
    QVERIFY(dialog);
    QVERIFY(dialog->findChild<QRadioButton *>(QStringLiteral("pickedNotesButton"))->isChecked());

    QTemporaryDir target;
    // The folder does not exist yet, so the export has to make it.
    const QString folder = target.filePath(QStringLiteral("notes"));
    dialog->findChild<QLineEdit *>(QStringLiteral("pathEdit"))->setText(folder);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("exportButton")), Qt::LeftButton);
    // By name, "Groceries (2).md" comes before "Groceries.md", since a space sorts before a full
    // stop.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("Groceries (2).md"), QStringLiteral("Groceries.md")}));
    QCOMPARE(sortedTexts(readNotesFrom(folder)),
             (QStringList{QStringLiteral("Groceries\nbread"), QStringLiteral("Groceries\nmilk")}));

    // Every note as one file, which reads back to the same texts.
    dialog->findChild<QRadioButton *>(QStringLiteral("allNotesButton"))->setChecked(true);
    dialog->findChild<QRadioButton *>(QStringLiteral("jsonButton"))->setChecked(true);
    const QString file = target.filePath(QStringLiteral("all.json"));
    dialog->findChild<QLineEdit *>(QStringLiteral("pathEdit"))->setText(file);
    QVERIFY(dialog->exportNotes());
    QCOMPARE(sortedTexts(readNotesFrom(file)), program.liveBodies());
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("reportLabel"))->text().contains(QLatin1String("exported")));

    // A place that cannot be written is said, not a half export.
    dialog->findChild<QLineEdit *>(QStringLiteral("pathEdit"))->setText(folder + QStringLiteral("/Plans.md/x.json"));
    // The folder holds just the two files named Groceries, so there is no Plans.md for x.json to
    // go into.
    QVERIFY(!dialog->exportNotes());
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("reportLabel"))->text().contains(QLatin1String("stopped")));
}

// The backup is written between making the notes and changing them, so it differs from the store
// in exactly two notes: one deleted since, one with another text.
void TestNotesInAndOut::restoreADeletedNoteFromABackup()
{
    Program program;
    QString error;
    const QString kept = createNoteWithText(program.store, QStringLiteral("yellow"), QStringLiteral("kept"), &error);
    const QString gone =
        createNoteWithText(program.store, QStringLiteral("blue"), QStringLiteral("gone tomorrow"), &error);
    QVERIFY(!kept.isEmpty() && !gone.isEmpty());
    const BackupOutcome backup = writeBackup(program.store.databasePath(), QDate::currentDate());
    QVERIFY2(backup.made, qPrintable(backup.error));
    QVERIFY(program.store.deleteNote(gone));
    QVERIFY(program.store.setBody(kept, QStringLiteral("kept, and changed")));

    program.manager->showBackups();
    BackupRestoreDialog *dialog = program.manager->backupRestorer();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QListWidget *>(QStringLiteral("backupList"))->count(), 1);
    // The deleted note and the changed one; notes that are the same in both are not listed as
    // changes.
    QCOMPARE(dialog->changes().size(), 2);
    // The search narrows the list, but the ticks are of notes, not of rows.
    dialog->setSearchText(QStringLiteral("tomorrow"));
    QCOMPARE(dialog->findChild<QListWidget *>(QStringLiteral("noteList"))->count(), 1);
    auto *restore = dialog->findChild<QPushButton *>(QStringLiteral("restoreButton"));
    // Opening the dialog or searching in it ticks nothing, so at first there is nothing to
    // restore.
    QVERIFY(!restore->isEnabled());
    dialog->setTicked(gone, true);
    QVERIFY(restore->isEnabled());
    QTest::mouseClick(restore, Qt::LeftButton);

    const std::optional<Note> back = program.store.note(gone);
    // The note returns under its old id, with the text and the colour it had in the backup.
    QVERIFY(back && !back->deleted);
    QCOMPARE(back->body, QStringLiteral("gone tomorrow"));
    QCOMPARE(back->color, QStringLiteral("blue"));
    // This note was not ticked, so it keeps its newer text although the backup has an older one.
    QCOMPARE(program.store.note(kept)->body, QStringLiteral("kept, and changed"));
    bool shown = false;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<NoteWindow *>(widget); window && window->noteId() == gone)
            shown = window->isVisible();
    }
    QVERIFY(shown);
    // What is back is no longer a difference; the other one still is.
    QCOMPARE(dialog->changes().size(), 1);
    QCOMPARE(dialog->changes().first().backup.id, kept);
}

// Drives the keeper through a failure and then a success, and checks that the tray shows the first
// and withdraws it after the second.
void TestNotesInAndOut::backupFailureInTheTrayStatus()
{
    Program program;
    {
        // Something else stands where the backups' folder would be.
        QFile blocker(program.dir.filePath(QStringLiteral("backups")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // The warning is expected and kept out of the output; the test fails if it does not come.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^CorkWren: could not make the daily backup")));
    BackupKeeper keeper(program.store.databasePath());
    program.manager->setBackupKeeper(&keeper);
    // The spy has to exist before start(), or a change of status could go by unseen.
    QSignalSpy status(&keeper, &BackupKeeper::statusChanged);
    keeper.start();
    QVERIFY(status.wait(30000));
    QVERIFY2(program.tray()->toolTip().contains(QLatin1String("The daily backup failed")),
             qPrintable(program.tray()->toolTip()));
    // The list is kept in a variable because the iterator found in it is used again at the end of
    // the test.
    const QList<QAction *> actions = program.tray()->contextMenu()->actions();
    const auto failure = std::find_if(actions.cbegin(), actions.cend(), [](const QAction *action) {
        return action->text().startsWith(QLatin1String("The daily backup failed"));
    });
    QVERIFY(failure != actions.cend());
    QVERIFY((*failure)->isVisible());
    // No dialog says it.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QDialog *>(widget) || !widget->isVisible());

    // Once a backup succeeds, the status is as before.
    QVERIFY(QFile::remove(program.dir.filePath(QStringLiteral("backups"))));
    keeper.setClock([] { return QDateTime::currentMSecsSinceEpoch(); });
    keeper.backUpIfDue();
    QVERIFY(status.wait(30000));
    QVERIFY(!program.tray()->toolTip().contains(QLatin1String("backup")));
    // The same action is looked at as before: the entry is hidden, not taken out of the menu.
    QVERIFY(!(*failure)->isVisible());
    // The keeper is a local declared after the program and so is destroyed first; the manager must
    // let go of it before that.
    program.manager->setBackupKeeper(nullptr);
}

// The column names and types have to match the QFETCH lines in nearestColor(). The rows cover
// clear hues, then colours with little or no hue, which fall back to yellow.
void TestNotesInAndOut::nearestColor_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("key");
    QTest::newRow("a saturated red is the pale pink") << QColor(220, 20, 30) << QStringLiteral("pink");
    QTest::newRow("a pale yellow") << QColor(255, 250, 200) << QStringLiteral("yellow");
    // Its hue is 60 * (190 - 60) / (255 - 60) = 40 degrees, which is closer to pure yellow at 60
    // than to pure red at 0.
    QTest::newRow("orange is nearer yellow") << QColor(255, 190, 60) << QStringLiteral("yellow");
    QTest::newRow("a dark green") << QColor(20, 100, 30) << QStringLiteral("green");
    QTest::newRow("sky blue") << QColor(120, 190, 255) << QStringLiteral("blue");
    QTest::newRow("violet") << QColor(140, 90, 220) << QStringLiteral("purple");
    QTest::newRow("white has no hue") << QColor(Qt::white) << QStringLiteral("yellow");
    // By hue alone this would be green, at 120 degrees, but the channels differ by only 2 in 130,
    // too little to count.
    QTest::newRow("grey has hardly any") << QColor(128, 130, 128) << QStringLiteral("yellow");
    // A default QColor is invalid, which must give a key as well rather than an empty text.
    QTest::newRow("none given") << QColor() << QStringLiteral("yellow");
}

// Runs once for each row, so a colour that fails does not keep the others from being checked.
void TestNotesInAndOut::nearestColor()
{
    QFETCH(QColor, color);
    QFETCH(QString, key);
    QCOMPARE(nearestNoteColorKey(color), key);
}

// Makes the QApplication that the windows need and runs the slots. The moc file is included below
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestNotesInAndOut)

#include "TestNotesInAndOut.moc"
