// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"
#include "store/WriteTransaction.h"
#include "sync/SyncLedger.h"
#include "transfer/ImportSources.h"
#include "transfer/NoteImport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

using namespace corkwren;

namespace {

// Feeds notes from other programs' files, or built by hand, into a store and checks which become
// new notes, with what colour and place, and what the summary reports. The import asks two
// callbacks, one to turn a colour into a colour key and one to give a position, so the tests need
// no window. Another test lays out fixture folders in a made-up home directory and checks which
// sources are found there. Tests that write notes open a database in their own temporary folder.
const QString fixtures = QStringLiteral(CORKWREN_TEST_DATA "/import");

// Left at their defaults, the colour is an invalid QColor and the key is empty: the source said
// nothing about either.
ImportedNote note(const QString &text, const QColor &color = QColor(), const QString &key = QString())
{
    ImportedNote imported;
    imported.text = text;
    imported.color = color;
    imported.colorKey = key;
    return imported;
}

// Colours as the window side maps them: blue for anything bluish, yellow for the rest.
QString bluishOrYellow(const QColor &color)
{
    // Light blue (173, 216, 230) gives blue as 230 > 173; pure red gives yellow, and so does an
    // invalid colour.
    return color.isValid() && color.blue() > color.red() ? QStringLiteral("blue") : QStringLiteral("yellow");
}

// A null rectangle means that no position is proposed.
QRect noPlace(const ImportedNote &)
{
    return {};
}

bool copyInto(const QString &from, const QString &to)
{
    // cp does not create missing parent folders. The target itself must not exist when a folder is
    // copied, or cp would put the copy inside it.
    QDir().mkpath(QFileInfo(to).path());
    // execute() returns a negative number if cp cannot start or crashes, so comparing with 0
    // covers those cases too.
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

} // namespace

class TestNoteImport : public QObject
{
    Q_OBJECT

private slots:
    void importsNewNotesOnce();
    void placesAndColours();
    void storeRefusal();
    void findsSourcesOnThisComputer();
};

void TestNoteImport::importsNewNotesOnce()
{
    QTemporaryDir dir;
    NoteStore store(dir.filePath(QStringLiteral("corkwren.sqlite")));
    QVERIFY(store.open());
    // Being constexpr, the value can be used in the lambda below without a capture.
    constexpr qint64 now = 1'900'000'000'000;
    store.setClock([] { return now; });
    const Note existing = store.createNote(QStringLiteral("green"));
    QVERIFY(store.setBody(existing.id, QStringLiteral("Dentist on Tuesday\nbring the insurance card\n")));
    // A deleted note's text does not count: that note is gone, and the import brings it anew.
    const Note deleted = store.createNote(QStringLiteral("green"));
    QVERIFY(store.setBody(deleted.id, QStringLiteral("Wi-Fi: café-guest\npassword in the drawer")));
    QVERIFY(store.deleteNote(deleted.id));

    const ImportResult read = readNotesFrom(fixtures + QStringLiteral("/xpad"));
    QList<ImportedNote> notes = read.notes;
    notes.append(note(QStringLiteral("Wi-Fi: café-guest\npassword in the drawer"))); // twice in the source
    // Text of white space only is counted as empty, not as skipped.
    notes.append(note(QStringLiteral(" \n\t")));
    // Four notes go in. The dentist note is in the store already and is skipped, the Wi-Fi note is
    // created, its second copy is skipped because the first has just been added, and the blank one
    // is empty.
    const ImportSummary first = addImportedNotes(store, notes, bluishOrYellow, noPlace);
    QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
    QCOMPARE(first.created.size(), 1);
    QCOMPARE(first.skipped, 2);
    QCOMPARE(first.empty, 1);

    const std::optional<Note> made = store.note(first.created.first());
    QVERIFY(made);
    // The deleted note is not revived: the same text gets a new id.
    QVERIFY(made->id != deleted.id);
    QCOMPARE(made->body, QStringLiteral("Wi-Fi: café-guest\npassword in the drawer"));
    // The new note's creation time is the store's clock at the time of the import.
    QCOMPARE(made->createdAt.toMSecsSinceEpoch(), now);
    QVERIFY(!made->deleted);
    QVERIFY(made->conflictOf.isEmpty());
    // A local edit like any other, for the next pass to send.
    QVERIFY(SyncLedger(store).notesWithUnsyncedChanges().contains(made->id));

    // Now both texts from the fixture are in the store, so importing the same source again changes
    // nothing.
    const ImportSummary again = addImportedNotes(store, read.notes, bluishOrYellow, noPlace);
    QCOMPARE(again.created.size(), 0);
    QCOMPARE(again.skipped, 2);
    // The existing note and the imported one; loadNotes() leaves out the deleted note.
    QCOMPARE(store.loadNotes().size(), 2);
}

void TestNoteImport::placesAndColours()
{
    QTemporaryDir dir;
    NoteStore store(dir.filePath(QStringLiteral("corkwren.sqlite")));
    QVERIFY(store.open());
    // The first two have only a colour, which the callback maps. The third has only a key. The
    // last has both, and the key wins: its blue would map to "blue", but it is stored as pink.
    const QList<ImportedNote> notes = {note(QStringLiteral("a"), QColor(173, 216, 230)),
                                       note(QStringLiteral("b"), QColor(255, 0, 0)),
                                       note(QStringLiteral("c"), QColor(), QStringLiteral("purple")),
                                       note(QStringLiteral("d"), QColor(0, 0, 255), QStringLiteral("pink"))};
    int placed = 0;
    const ImportSummary summary = addImportedNotes(store, notes, bluishOrYellow, [&placed](const ImportedNote &n) {
        // Counted before use, so the first note gets x = 10.
        ++placed;
        return n.text == QLatin1String("b") ? QRect() : QRect(10 * placed, 20, 200, 150);
    });
    QCOMPARE(summary.created.size(), 4);
    QHash<QString, Note> byText;
    for (const Note &stored : store.loadNotes())
        byText.insert(stored.body, stored);
    QCOMPARE(byText.value(QStringLiteral("a")).color, QStringLiteral("blue"));
    QCOMPARE(byText.value(QStringLiteral("b")).color, QStringLiteral("yellow"));
    // A key of this program's own comes over as it is.
    QCOMPARE(byText.value(QStringLiteral("c")).color, QStringLiteral("purple"));
    QCOMPARE(byText.value(QStringLiteral("d")).color, QStringLiteral("pink"));
    QCOMPARE(byText.value(QStringLiteral("a")).geometry, QRect(10, 20, 200, 150));
    QVERIFY(byText.value(QStringLiteral("b")).geometry.isNull());
    // x = 40 shows that the callback ran once per note in source order, including for b, which got
    // no place.
    QCOMPARE(byText.value(QStringLiteral("d")).geometry, QRect(40, 20, 200, 150));
    // In the order of the source.
    QCOMPARE(store.note(summary.created.at(1))->body, QStringLiteral("b"));
}

void TestNoteImport::storeRefusal()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corkwren.sqlite"));
    NoteStore store(path);
    QVERIFY(store.open());
    // Another connection holds the write lock longer than the store waits: nothing can be written, and
    // the summary says so rather than counting notes that are not there.
    NoteStore other(path);
    QVERIFY(other.open());
    // Holds the write lock until the commit below; the same connection can still write its own
    // note inside the transaction.
    WriteTransaction holding(other.database());
    QVERIFY(holding);
    const Note held = other.createNote(QStringLiteral("yellow"));
    QVERIFY(!held.id.isEmpty());
    {
        // Connect options take effect only when a connection opens, so it is closed and opened
        // again with a wait of 50 ms, which keeps the test short. The block drops the database
        // handle as soon as this is done.
        QSqlDatabase db = QSqlDatabase::database(store.connectionName());
        db.close();
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
        QVERIFY(db.open());
    }
    const ImportSummary summary = addImportedNotes(store, {note(QStringLiteral("x"))}, bluishOrYellow, noPlace);
    QVERIFY(!summary.error.isEmpty());
    QVERIFY(summary.created.isEmpty());
    QVERIFY(holding.commit());
    // The one note is the one written by the other connection; nothing of the refused import
    // appears after the lock is released.
    QCOMPARE(store.loadNotes().size(), 1);
}

void TestNoteImport::findsSourcesOnThisComputer()
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    // Lies outside the home folder. Sticky is found here and Xpad in the home's own .config, so
    // both places have to be searched.
    const QString config = dir.filePath(QStringLiteral("elsewhere/config"));
    QVERIFY(copyInto(fixtures + QStringLiteral("/xpad"), home + QStringLiteral("/.config/xpad")));
    QVERIFY(copyInto(fixtures + QStringLiteral("/gnote"), home + QStringLiteral("/.local/share/gnote")));
    QVERIFY(copyInto(fixtures + QStringLiteral("/sticky"), config + QStringLiteral("/sticky")));
    QVERIFY(copyInto(fixtures + QStringLiteral("/knotes/notes.ics"),
                     home + QStringLiteral("/.kde/share/apps/knotes/notes.ics")));
    // A program's folder without notes in it is not offered.
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.local/share/tomboy")));
    // The same folder reached twice (the XDG folder is the default one) is offered once.
    QVERIFY(QFile::link(home + QStringLiteral("/.local/share"), dir.filePath(QStringLiteral("data"))));

    // Matches one of Gnote's two notes, which is why that source is expected to show 1/2.
    const QSet<QString> known{QStringLiteral("Recipe & notes\n200 g flour < 250 g sugar")};
    const QList<FoundSource> found =
        findImportSources(SourceRoots{home, config, dir.filePath(QStringLiteral("data"))}, known);
    // Each source becomes one line: program, path relative to home, known/total notes and
    // problems. "Xpad .config/xpad 0/2 1" means two notes, none known, and one problem. Relative
    // paths keep the temporary folder's name out of the comparison, and the list also checks the
    // order of the sources.
    QStringList seen;
    for (const FoundSource &source : found)
        seen.append(QStringLiteral("%1 %2 %3/%4 %5")
                        .arg(source.program, QDir(home).relativeFilePath(source.path))
                        .arg(source.knownCount)
                        .arg(source.noteCount)
                        .arg(source.problemCount));
    // Sticky's empty note is not counted: it is not imported either.
    QCOMPARE(seen, (QStringList{QStringLiteral("Xpad .config/xpad 0/2 1"), QStringLiteral("Gnote ../data/gnote 1/2 0"),
                                QStringLiteral("KNotes .kde/share/apps/knotes/notes.ics 0/3 0"),
                                QStringLiteral("Sticky ../elsewhere/config/sticky/notes.json 0/2 0")}));
}

// Runs without a GUI application, which QColor and QRect do not need, so no display is required.
QTEST_GUILESS_MAIN(TestNoteImport)

#include "TestNoteImport.moc"
