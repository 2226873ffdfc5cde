// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"
#include "store/WriteTransaction.h"
#include "sync/SyncLedger.h"
#include "transfer/BackupKeeper.h"
#include "transfer/BackupRestore.h"
#include "transfer/DatabaseBackup.h"

#include "support/LogRecorder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace corkwren;

namespace {

// Masks with 07777, so the set-id and sticky bits count in a comparison as well as the nine
// permission bits. A path that can't be read gives -1, which equals no expected mode: a missing
// backup fails the check instead of passing it by chance.
int modeOf(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Hashes the whole content in memory. A file that can't be opened gives an empty array, which no
// real digest equals, as those are 32 bytes long.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// Asks SQLite itself whether the file is sound: "ok" is its answer for an intact database. If the
// file can't be opened or the query gives no row, the result stays empty and so differs from "ok".
QString integrityOf(const QString &path)
{
    // The address of the caller's string makes the name, which keeps this connection apart from
    // the default one and from those the store opens.
    const QString name = QStringLiteral("integrity-%1").arg(quintptr(&path));
    QString result;
    {
        // The inner block matters: the handle and the query have to be gone before
        // removeDatabase() is called, or Qt warns that the connection is still in use and its
        // queries stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so looking at a copy can't alter it, and a missing file is an error instead
        // of being created empty.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
                result = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QStringList bodiesOf(const QList<Note> &notes)
{
    QStringList bodies;
    for (const Note &note : notes)
        bodies.append(note.body);
    // Sorted, so that a comparison does not depend on the order in which the store or a backup
    // lists its notes.
    bodies.sort();
    return bodies;
}

// Makes a note and gives it its text in two steps, as the store does for a user. Failure of either
// step gives a default Note, whose empty id is what the callers look for.
Note noteWithText(NoteStore &store, const QString &text, const QString &color = QStringLiteral("yellow"))
{
    const Note note = store.createNote(color);
    if (note.id.isEmpty() || !store.setBody(note.id, text))
        return {};
    // The note createNote() returned dates from before the text was set, so the current one is
    // fetched again. It is there to dereference, because setBody() has just succeeded for this id.
    return *store.note(note.id);
}

} // namespace

// Covers the daily backup from end to end: which days are kept, how a copy is written and old ones
// removed, when the keeper runs, and how a backup is compared with today's notes and restored. The
// tests that need files make a temporary folder and a store of their own, so no state passes from
// one slot to the next. Qt Test calls a slot ending in _data first and then runs its partner once
// for each row.
class TestBackups : public QObject
{
    Q_OBJECT

private slots:
    void rotationKeepsDaysAndWeeks_data();
    void rotationKeepsDaysAndWeeks();
    void backupIsAPrivateSnapshot();
    void rotationRemovesTheRest();
    void keeperBacksUpOnceADay();
    void failureGoesToTheLogAndStatus();
    void changesAgainstToday();
    void restoreBringsNotesBackAsEdits();
    void damagedBackup();
};

void TestBackups::rotationKeepsDaysAndWeeks_data()
{
    QTest::addColumn<QList<QDate>>("days");
    QTest::addColumn<QList<QDate>>("kept");

    // 29 March 2026 is a Sunday, the last day of a week that starts on Monday. Offsets 0 to 6 are
    // therefore one whole week, with Monday at 6, and 7 to 13 are the week before.
    const QDate sunday(2026, 3, 29);
    const auto daysBefore = [sunday](std::initializer_list<int> offsets) {
        QList<QDate> days;
        for (int offset : offsets)
            days.append(sunday.addDays(-offset));
        return days;
    };
    QTest::newRow("fewer than a week") << daysBefore({0, 1, 2}) << daysBefore({0, 1, 2});
    // Every day for seven weeks: the last seven days, and the Mondays of the four newest weeks (of which
    // this week's is among the days already).
    QList<int> everyDay;
    for (int i = 0; i < 49; ++i)
        everyDay.append(i);
    QList<QDate> all;
    for (int i : everyDay)
        all.append(sunday.addDays(-i));
    // Offsets 6, 13, 20 and 27 are the Mondays 23, 16, 9 and 2 March. Offset 6 counts under both
    // rules, which makes ten days and not eleven.
    QTest::newRow("every day") << all << daysBefore({0, 1, 2, 3, 4, 5, 6, 13, 20, 27});
    // The program ran only now and then: a week's first copy is whichever day it ran first.
    QTest::newRow("now and then") << daysBefore({0, 3, 9, 11, 12, 16, 23, 24, 30, 40, 50})
                                  << daysBefore({0, 3, 9, 11, 12, 16, 23, 24});
    // The seven are copies, not calendar days: here they reach back 42 days. The first copies of
    // the four newest weeks (0, 7, 14, 21) are among them already, so the weekly rule adds nothing
    // and 49 and 56 go.
    QTest::newRow("weeks apart") << daysBefore({0, 7, 14, 21, 28, 35, 42, 49, 56})
                                 << daysBefore({0, 7, 14, 21, 28, 35, 42});
    // A day is kept or not as a whole, so listing it twice neither uses up two of the seven places
    // nor shows up twice in the result.
    QTest::newRow("the same day twice") << daysBefore({0, 0}) << daysBefore({0});
    QTest::newRow("none") << QList<QDate>() << QList<QDate>();
}

// The comparison is between sets, so order plays no part. In the row "now and then" the seven
// newest copies are offsets 0, 3, 9, 11, 12, 16 and 23; the week of offsets 21 to 27 adds 24, its
// earliest, while 30, 40 and 50 fall under neither rule.
void TestBackups::rotationKeepsDaysAndWeeks()
{
    QFETCH(QList<QDate>, days);
    QFETCH(QList<QDate>, kept);
    QCOMPARE(backupsToKeep(days), QSet<QDate>(kept.cbegin(), kept.cend()));
}

void TestBackups::backupIsAPrivateSnapshot()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("corkwren.sqlite"));
    NoteStore store(database);
    QVERIFY(store.open());
    for (int i = 0; i < 50; ++i)
        QVERIFY(!noteWithText(store, QStringLiteral("note %1").arg(i)).id.isEmpty());
    // A write under way (begun, not committed) when the copy is made is no part of it: the copy is of one
    // moment, the last commit before it.
    WriteTransaction underWay(store.database());
    // If the transaction had not begun, the next note could be committed before the copy is made,
    // and the check for its absence would mean nothing.
    QVERIFY(underWay);
    QVERIFY(!noteWithText(store, QStringLiteral("not committed yet")).id.isEmpty());
    const QDate day(2026, 3, 29);
    // The backup gets the database's path, not the open store, so it has to read the file beside a
    // connection that is in the middle of a write. The day is passed in, which fixes the file name
    // whatever the clock says.
    const BackupOutcome outcome = writeBackup(database, day);
    // Committed only after the copy is made. From here the live store holds 51 notes, while the
    // copy must hold 50.
    QVERIFY(underWay.commit());
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QVERIFY(outcome.made);
    QCOMPARE(outcome.path, QDir(dir.path()).filePath(QStringLiteral("backups/corkwren-2026-03-29.sqlite")));
    // Notes are private: neither the group nor others may read the copy or list the folder it lies
    // in.
    QCOMPARE(modeOf(outcome.path), 0600);
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("backups"))), 0700);
    QCOMPARE(integrityOf(outcome.path), QStringLiteral("ok"));
    QString error;
    const std::optional<QList<Note>> backedUp = readBackupNotes(outcome.path, &error);
    // An empty optional means the backup could not be read, with the reason in error. It has to be
    // ruled out before the list is used.
    QVERIFY2(backedUp, qPrintable(error));
    QCOMPARE(backedUp->size(), 50);
    QVERIFY(!bodiesOf(*backedUp).contains(QStringLiteral("not committed yet")));
    // No temporary file is left; the live database is untouched, and a second look the same day keeps the
    // copy made.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("backups"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("corkwren-2026-03-29.sqlite")});
    // The 50 notes and the one whose transaction was open during the copy: the backup neither
    // blocked nor undid that write.
    QCOMPARE(store.loadNotes().size(), 51);
    const QByteArray first = digestOf(outcome.path);
    const BackupOutcome again = writeBackup(database, day);
    QVERIFY(again.error.isEmpty());
    // An empty error together with made being false is how "today's copy is there already" differs
    // from a failure. The equal digests show that the file was not written anew.
    QVERIFY(!again.made);
    QCOMPARE(digestOf(outcome.path), first);
}

void TestBackups::rotationRemovesTheRest()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("corkwren.sqlite"));
    NoteStore store(database);
    QVERIFY(store.open());
    const QString folder = dir.filePath(QStringLiteral("backups"));
    // An older version's folder, open to everyone, with a backup of every day for two months, a file of
    // the user's and one left by a crash.
    QVERIFY(QDir().mkpath(folder));
    // Set outright, because the mode mkpath() gives depends on the umask. The last check expects
    // 0700, so an existing folder has to be tightened too, not only a new one.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QDate today(2026, 3, 29);
    // Starts at 1, so today's copy is missing and has to be made. The 59 files are empty: the
    // rotation has nothing but their names to tell the day by.
    for (int i = 1; i < 60; ++i) {
        QFile file(QDir(folder).filePath(backupFileName(today.addDays(-i))));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Neither name is that of a finished backup. The user's file must stay, and the leftover
    // temporary file must go.
    for (const char *name : {"my-notes.txt", ".corkwren-2026-03-28.sqlite.abc.tmp"}) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const BackupOutcome outcome = writeBackup(database, today);
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    // 59 old copies and today's make 60, of which the rotation keeps ten. The temporary file is
    // cleared away too, but is not counted here.
    QCOMPARE(outcome.removed.size(), 60 - 10);
    QStringList expected;
    for (const int back : {0, 1, 2, 3, 4, 5, 6, 13, 20, 27})
        expected.append(backupFileName(today.addDays(-back)));
    expected.append(QStringLiteral("my-notes.txt"));
    // Hidden files are listed as well, or a leftover whose name starts with a dot would go
    // unnoticed.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    expected.sort();
    left.sort();
    QCOMPARE(left, expected);
    QCOMPARE(modeOf(folder), 0700);
}

void TestBackups::keeperBacksUpOnceADay()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("corkwren.sqlite"));
    NoteStore store(database);
    QVERIFY(store.open());
    QVERIFY(!noteWithText(store, QStringLiteral("first")).id.isEmpty());

    BackupKeeper keeper(database);
    // Two minutes before midnight in local time, so that a small step of the clock leads into the
    // next day.
    qint64 now = QDateTime(QDate(2026, 3, 29), QTime(23, 58)).toMSecsSinceEpoch();
    // The clock reads the variable by reference: changing now below moves the keeper's time
    // without any waiting.
    keeper.setClock([&now] { return now; });
    // Connected before start(), so that the signal can't be missed.
    QSignalSpy finished(&keeper, &BackupKeeper::backupFinished);
    keeper.start(60 * 60 * 1000);
    // start() returns while the first backup is still under way. It ends during the wait below,
    // which runs the event loop.
    QVERIFY(keeper.running());
    QVERIFY(finished.wait(30000));
    QCOMPARE(keeper.lastDay(), QDate(2026, 3, 29));
    QVERIFY(keeper.lastError().isEmpty());

    // Looks on the same day make nothing; the first look of the next day makes the next copy.
    keeper.backUpIfDue();
    // Checked straight after the call: a look that finds the day's copy made starts no work at
    // all.
    QVERIFY(!keeper.running());
    QVERIFY(!noteWithText(store, QStringLiteral("second")).id.isEmpty());
    // Five minutes on it is 00:03 on 30 March, a new day although hardly any time has passed.
    now += 5 * 60 * 1000;
    keeper.backUpIfDue();
    QVERIFY(finished.wait(30000));
    QCOMPARE(keeper.lastDay(), QDate(2026, 3, 30));
    QCOMPARE(listBackups(keeper.folder()).size(), 2);
    QString error;
    // The list begins with the newest copy. It holds both notes, as the second was written after
    // the first day's copy.
    QCOMPARE(bodiesOf(*readBackupNotes(listBackups(keeper.folder()).first().path, &error)),
             (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

void TestBackups::failureGoesToTheLogAndStatus()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("corkwren.sqlite"));
    NoteStore store(database);
    QVERIFY(store.open());
    // Something else stands where the folder would be.
    {
        QFile blocker(dir.filePath(QStringLiteral("backups")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // Set up before the keeper starts, so that it is there when the failure is logged.
    LogRecorder log;
    BackupKeeper keeper(database);
    QSignalSpy status(&keeper, &BackupKeeper::statusChanged);
    QSignalSpy finished(&keeper, &BackupKeeper::backupFinished);
    keeper.start();
    QVERIFY(finished.wait(30000));
    // One failure is one change of status and one line in the log. The day stays invalid, as no
    // copy was made for it.
    QCOMPARE(status.size(), 1);
    QVERIFY(keeper.lastError().contains(QLatin1String("backups")));
    QVERIFY(!keeper.lastDay().isValid());
    QVERIFY(LogRecorder::lines().filter(QStringLiteral("CorkWren: could not make the daily backup")).size() == 1);

    // The next look tries again, and a success clears the status.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("backups"))));
    // Still the same day, but the failed look recorded none, so a backup is due.
    keeper.backUpIfDue();
    QVERIFY(finished.wait(30000));
    // The second change is the error being cleared.
    QCOMPARE(status.size(), 2);
    QVERIFY(keeper.lastError().isEmpty());
}

void TestBackups::changesAgainstToday()
{
    QTemporaryDir dir;
    NoteStore store(dir.filePath(QStringLiteral("corkwren.sqlite")));
    QVERIFY(store.open());
    qint64 now = 1'800'000'000'000;
    // Each reading moves the clock on by a second, so no two changes carry the same time and their
    // order is certain.
    store.setClock([&now] { return now += 1000; });
    const Note same = noteWithText(store, QStringLiteral("the same today"));
    const Note deleted = noteWithText(store, QStringLiteral("deleted since"));
    const Note changed = noteWithText(store, QStringLiteral("changed since"));
    const Note copied = noteWithText(store, QStringLiteral("its text lives on in a copy"));
    const Note empty = store.createNote(QStringLiteral("yellow"));
    // The list in memory stands in for a backup file, as the comparison takes two lists of notes
    // and needs no database of its own.
    QList<Note> backup = store.allNotes();
    Note elsewhere;
    elsewhere.id = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    elsewhere.body = QStringLiteral("from another database");
    // One millisecond after the epoch, older than every other note here. That is why it comes last
    // in the expected list, which runs from the newest to the oldest.
    elsewhere.updatedAt = utcFromMSecs(1);
    backup.append(elsewhere);

    QVERIFY(store.deleteNote(deleted.id));
    QVERIFY(store.setBody(changed.id, QStringLiteral("changed today")));
    // The original is deleted next, but its text lives on in the copy, so there is nothing to
    // offer for restoring.
    QVERIFY(store.createConflictCopy(copied, copied.body));
    QVERIFY(store.deleteNote(copied.id));
    // An empty note that was deleted has no text to bring back, so it must not be listed either.
    QVERIFY(store.deleteNote(empty.id));

    const QList<BackupChange> changes = backupChanges(backup, store.allNotes());
    QStringList seen;
    for (const BackupChange &change : changes)
        seen.append(QStringLiteral("%1 %2 %3").arg(change.backup.body).arg(int(change.kind)).arg(change.todayText));
    // Three of the backup's six notes are listed. The number is the kind: 1 for a note whose text
    // differs today, 0 for one deleted since, 2 for one the store does not know. The last two have
    // no text of today, hence the space at the end.
    QCOMPARE(seen, (QStringList{QStringLiteral("changed since 1 changed today"), QStringLiteral("deleted since 0 "),
                                QStringLiteral("from another database 2 ")}));
    // Its absence from the list only means something if the note was really made.
    QVERIFY(!same.id.isEmpty());
}

void TestBackups::restoreBringsNotesBackAsEdits()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("corkwren.sqlite"));
    NoteStore store(database);
    QVERIFY(store.open());
    const Note deleted = noteWithText(store, QStringLiteral("deleted since"), QStringLiteral("green"));
    const Note edited = noteWithText(store, QStringLiteral("edited, then deleted"), QStringLiteral("blue"));
    const Note changed = noteWithText(store, QStringLiteral("changed since"), QStringLiteral("pink"));
    QVERIFY(writeBackup(database, QDate(2026, 3, 29)).error.isEmpty());
    const QString backupPath = listBackups(backupFolderFor(database)).first().path;
    const QByteArray backupBefore = digestOf(backupPath);

    QVERIFY(store.deleteNote(deleted.id));
    // Changed in text and colour before it is deleted, so that restoring the backup's version can
    // be told from merely undoing the deletion.
    QVERIFY(store.setBody(edited.id, QStringLiteral("a later text")));
    QVERIFY(store.setColor(edited.id, QStringLiteral("yellow")));
    QVERIFY(store.deleteNote(edited.id));
    QVERIFY(store.setBody(changed.id, QStringLiteral("today's text")));
    // A day ahead, so that the time lies after every change made above. With the ledger empty
    // before the restore, whatever is unsynced afterwards comes from the restore itself.
    QVERIFY(SyncLedger(store).markChangesSynced(deleted.id, QDateTime::currentDateTimeUtc().addDays(1)));
    QVERIFY(SyncLedger(store).markChangesSynced(edited.id, QDateTime::currentDateTimeUtc().addDays(1)));
    QVERIFY(SyncLedger(store).markChangesSynced(changed.id, QDateTime::currentDateTimeUtc().addDays(1)));
    QVERIFY(SyncLedger(store).notesWithUnsyncedChanges().isEmpty());

    QString error;
    const QList<BackupChange> changes = backupChanges(*readBackupNotes(backupPath, &error), store.allNotes());
    QCOMPARE(changes.size(), 3);
    const RestoreOutcome outcome = restoreFromBackup(store, changes);
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    // One id for each change: the two notes that are back under their own ids, and the new
    // conflict copy.
    QCOMPARE(outcome.shown.size(), 3);

    // The deleted notes are back, with the backup's text and colour, under their own ids.
    const Note back = *store.note(deleted.id);
    QVERIFY(!back.deleted);
    QCOMPARE(back.body, QStringLiteral("deleted since"));
    const Note backEdited = *store.note(edited.id);
    QVERIFY(!backEdited.deleted);
    QCOMPARE(backEdited.body, QStringLiteral("edited, then deleted"));
    QCOMPARE(backEdited.color, QStringLiteral("blue"));
    // Today's text stays; the backup's is a conflict copy beside it.
    QCOMPARE(store.note(changed.id)->body, QStringLiteral("today's text"));
    // The copy has a new id that the test can't know beforehand, so it is found by the note it
    // belongs to.
    QList<Note> copies;
    for (const Note &note : store.loadNotes()) {
        if (note.conflictOf == changed.id)
            copies.append(note);
    }
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().body, QStringLiteral("changed since"));
    QVERIFY(outcome.shown.contains(copies.first().id));
    // Edits for every device: each restored note has changes no target has been sent yet.
    const QSet<QString> unsynced = SyncLedger(store).notesWithUnsyncedChanges();
    QVERIFY(unsynced.contains(deleted.id));
    QVERIFY(unsynced.contains(edited.id));
    QVERIFY(unsynced.contains(copies.first().id));
    // The backup is only read; now nothing of it differs from today.
    QCOMPARE(digestOf(backupPath), backupBefore);
    // The changed note counts as settled although its own text still differs, because the conflict
    // copy holds the backup's text. A second restore would therefore add no further copy.
    QVERIFY(backupChanges(*readBackupNotes(backupPath, &error), store.allNotes()).isEmpty());
}

void TestBackups::damagedBackup()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corkwren-2026-03-29.sqlite"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two pages' worth of bytes without the header an SQLite file starts with, so the file
        // exists and opens but is no database.
        file.write(QByteArray(8192, 'x'));
    }
    QString error;
    QVERIFY(!readBackupNotes(path, &error));
    QVERIFY(!error.isEmpty());
    // Reading a damaged backup must leave it as it is, neither emptied nor replaced by a new
    // database.
    QCOMPARE(QFileInfo(path).size(), 8192);
}

// Starts a core application without a GUI. The event loop is needed, as the keeper's tests wait
// for signals.
QTEST_GUILESS_MAIN(TestBackups)

#include "TestBackups.moc"
