// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"
#include "store/WriteTransaction.h"
#include "support/DatabaseInspector.h"
#include "support/FailingStatements.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace corkwren;

namespace {

// The version every open leaves in meta.
const QString currentSchemaVersion = QStringLiteral("7");

} // namespace

// Exercises NoteStore against a real SQLite file in a temporary directory that is made anew for
// every test run. Most tests write through m_store, then look at the result twice: through the
// store's own reads, and through a DatabaseInspector that queries the same file directly. A second
// NoteStore on the same path stands in for the sync thread's connection or for a restart of the
// program. Edits are judged by three things that move together: the note's rev, its updatedAt and
// the rows in the changes table. Failures are brought about with SQL triggers or with
// FailingStatements.
class TestNoteStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newFileGetsSchema();
    void migrationAddsConflictOf();
    void deviceIdSurvivesReopening();
    // Qt Test pairs a test with the slot of the same name plus _data, and runs the test once for
    // each row added there. init and cleanup surround each row, so no row sees the files of the
    // one before.
    void refusesUnusableFiles_data();
    void refusesUnusableFiles();
    void migrationToVersion5_data();
    void migrationToVersion5();
    void deviceIdFollowsTheMachine_data();
    void deviceIdFollowsTheMachine();
    void newDeviceIdSeenByTheOtherConnection();
    void migrationFromEveryEarlierVersion_data();
    void migrationFromEveryEarlierVersion();

    void createNoteLogsCreation();
    void editsRaiseRevAndLog_data();
    void editsRaiseRevAndLog();
    void deletedNotesStayAsTombstones();
    void editOfUnknownIdWritesNothing();
    void geometryIsPerDeviceAndNotAnEdit();
    void savingASizeKeepsThePlace();
    void loadNotesOldestFirst();
    void conflictCopies();
    void typedTextNeverOverwritesAnotherVersion_data();
    void typedTextNeverOverwritesAnotherVersion();
    void refusedSaveWritesNothing_data();
    void refusedSaveWritesNothing();
    void deletionFollowsTheShownVersion_data();
    void deletionFollowsTheShownVersion();
    void colourAndMarkFollowTheShownVersion_data();
    void colourAndMarkFollowTheShownVersion();
    void recentlyDeletedNotes();
    void recentlyDeletedByWhenThisDeviceLearnt();
    void restoringADeletedNote();
    void restoreSeesATextKeptElsewhere();
    void remoteTombstoneKeepsTheLastText();
    void notesByIdIncludeDeletedOnes();
    void listFindsNotesByTheirWords_data();
    void listFindsNotesByTheirWords();
    void listOrderAndDeletedNotes();
    void searchIndexFollowsEveryWrite();
    void refusedWriteLeavesTheIndexAlone();
    void keepOnTopIsPerDeviceAndNoEdit();
    void textSizeIsPerDeviceAndNoEdit();
    void settingsArePerDatabase();

    void uncommittedTransactionKeepsNothing();

    void readsReportFailures_data();
    void readsReportFailures();
    void writesStopAtAFailedRead_data();
    void writesStopAtAFailedRead();

private:
    // The one file that m_store, the second stores and the inspectors in a test share. It lies in
    // m_dir, so it can only be asked for between init and cleanup.
    QString path() const { return m_dir->filePath(QStringLiteral("corkwren.sqlite")); }
    // Declared before m_store, so that it is destroyed after it: the directory has to outlast the
    // store that works in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<NoteStore> m_store;
};

// Runs before every test and every data row, and leaves an opened store on a new file. When a
// check in here fails, Qt Test does not run the test function, so the tests use m_store without
// asking whether it is open.
void TestNoteStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<NoteStore>(path());
    QVERIFY2(m_store->open(), qPrintable(m_store->lastError()));
}

void TestNoteStore::cleanup()
{
    // The store goes before the directory, so that no store is left working on files that are
    // being removed. Tests may have reset m_store already; resetting an empty pointer does
    // nothing.
    m_store.reset();
    m_dir.reset();
}

void TestNoteStore::newFileGetsSchema()
{
    DatabaseInspector db(path());
    // The filter leaves out SQLite's own bookkeeping tables, such as the sqlite_sequence that an
    // AUTOINCREMENT column brings. Ordering by rowid lists the tables as they were entered in the
    // schema, so the comparison below also fixes the order of the first ten.
    const auto tables = db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                               "'sqlite_%' ORDER BY rowid"));
    QStringList names;
    for (const auto &row : tables)
        names << row.value(0).toString();
    QCOMPARE(names.mid(0, 10), QStringList({"meta", "notes", "note_geometry", "changes", "sync_items", "sync_state",
                                            "note_versions", "device_records", "note_deletions", "settings"}));
    // The full-text index and the tables SQLite keeps for it.
    QVERIFY2(names.contains(QStringLiteral("note_search")), qPrintable(names.join(QLatin1Char(' '))));
    const auto columns = db.rows(QStringLiteral("SELECT name FROM pragma_table_info('notes')"));
    // conflict_of has to be the last column. ALTER TABLE ADD COLUMN can only append, so this is
    // the one position that a new table and a migrated one can have in common.
    QCOMPARE(columns.last().value(0).toString(), QStringLiteral("conflict_of"));
    QCOMPARE(db.value(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")).toString(),
             currentSchemaVersion);
    // The pattern of a version 7 UUID in lower case: the third group starts with the version digit
    // 7, the fourth with one of 8, 9, a or b for the variant. Both are fixed by the UUID standard,
    // the other digits are free.
    static const QRegularExpression v7(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QVERIFY(v7.match(m_store->deviceId()).hasMatch());
    QCOMPARE(db.value(QStringLiteral("SELECT value FROM meta WHERE key = 'device_id'")).toString(),
             m_store->deviceId());
    // WAL mode is recorded in the database file itself, so the inspector's separate connection
    // sees what the store chose when it opened the file.
    QCOMPARE(db.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void TestNoteStore::migrationAddsConflictOf()
{
    // The store from init has to let go of the file before it is removed; the test then builds its
    // own database from nothing.
    m_store.reset();
    QFile::remove(path());
    {
        // The inspector lives only in this block, so that its connection does not overlap with the
        // stores opened below. The file gets a notes table without conflict_of and no meta table
        // at all, so there is no recorded version for the store to go by.
        DatabaseInspector db(path());
        QVERIFY(db.exec(QStringLiteral(
            "CREATE TABLE notes ( id TEXT PRIMARY KEY, body TEXT NOT NULL DEFAULT '', color TEXT NOT NULL, created_at "
            "INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, rev INTEGER NOT NULL "
            "DEFAULT 1)")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO notes (id, body, color, created_at, updated_at, rev) VALUES "
                                       "('a', 'kept text', 'pink', 1, 2, 7)")));
    }
    // The first round migrates the file, the second opens one that is migrated already. A step
    // that added the column again without looking would fail in the second round, and the column
    // count at the end would not be 1.
    for (int round = 0; round < 2; ++round) {
        NoteStore store(path());
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        const auto kept = store.note(QStringLiteral("a"));
        QVERIFY(kept);
        QCOMPARE(kept->body, QStringLiteral("kept text"));
        // The rev is the 7 that was inserted: a migration is no edit and must not raise it.
        QCOMPARE(kept->rev, 7);
        // QString compares a null and an empty string as equal, so this accepts either.
        QCOMPARE(kept->conflictOf, QStringLiteral(""));
    }
    DatabaseInspector db(path());
    QCOMPARE(
        db.value(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('notes') WHERE name = 'conflict_of'")).toInt(),
        1);
}

void TestNoteStore::deviceIdSurvivesReopening()
{
    const QString deviceId = m_store->deviceId();
    {
        // Puts the recorded version back to 1 while the tables stay as they are today. The next
        // open therefore takes the file for an old one and runs its steps over tables and columns
        // that exist already; they have to cope with that and leave the device id alone.
        DatabaseInspector db(path());
        QVERIFY(db.exec(QStringLiteral("UPDATE meta SET value = '1' WHERE key = 'schema_version'")));
    }
    NoteStore second(path());
    QVERIFY(second.open());
    // Qt keeps database connections in a registry by name, and adding one under a name in use
    // replaces the earlier one. Two stores on one file therefore need names of their own.
    QVERIFY(second.connectionName() != m_store->connectionName());
    QCOMPARE(second.deviceId(), deviceId);
    // With the first store gone, the third has to read the id from the file. second is still open
    // on it, as another connection may be in practice.
    m_store.reset();
    NoteStore third(path());
    QVERIFY(third.open());
    QCOMPARE(third.deviceId(), deviceId);
    DatabaseInspector db(path());
    QCOMPARE(db.value(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")).toString(),
             currentSchemaVersion);
}

void TestNoteStore::refusesUnusableFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("random bytes") << "random";
    QTest::newRow("folder is a file") << "parent-file";
    QTest::newRow("database is a folder") << "folder";
    QTest::newRow("empty-looking header") << "header";
}

void TestNoteStore::refusesUnusableFiles()
{
    QFETCH(QString, kind);
    QString target = m_dir->filePath(QStringLiteral("bad.sqlite"));
    QByteArray original;
    // Bytes that look random but are the same on every run, since each is computed from its index:
    // the first is 13, the second (7919 + 13) % 251 = 151. A failure can therefore be repeated.
    if (kind == QLatin1String("random")) {
        for (int i = 0; i < 8192; ++i)
            original.append(char((i * 7919 + 13) % 251));
    } else if (kind == QLatin1String("header")) {
        // SQLite's signature is 16 bytes long, these 15 letters and a zero byte. Here the
        // sixteenth byte is 0xff, so the file begins like a database up to the very last byte of
        // the signature.
        original = QByteArray("SQLite format 3") + QByteArray(4096, '\xff');
    }
    if (kind == QLatin1String("parent-file")) {
        QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
        blocker.close();
        // The target's parent is a regular file, so neither the database nor a folder for it can
        // be created there.
        target = blocker.fileName() + QStringLiteral("/corkwren.sqlite");
    } else if (kind == QLatin1String("folder")) {
        // The path that should hold the database is itself a directory.
        QVERIFY(QDir().mkpath(target));
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
    }

    {
        // The block ends the store before the file is read back, so that anything it might still
        // write on closing would show in the comparison too.
        NoteStore store(target);
        QVERIFY(!store.open());
        QVERIFY2(!store.lastError().trimmed().isEmpty(), "a failed open must say why");
    }
    // Only the two kinds that wrote bytes get here; for the other two original stayed empty. A
    // file that the store refuses belongs to somebody, so it must come back byte for byte, with no
    // write-ahead log beside it that holds anything.
    if (!original.isEmpty()) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
        QVERIFY(!QFile::exists(target + QStringLiteral("-wal")) ||
                QFileInfo(target + QStringLiteral("-wal")).size() == 0);
    }
}

void TestNoteStore::migrationToVersion5_data()
{
    // The rows name the version to go back to. The test starts from today's schema each time and
    // takes away what that version did not have yet.
    QTest::addColumn<int>("from");
    QTest::newRow("version 1, before conflict copies") << 1;
    QTest::newRow("version 2, before version vectors") << 2;
    QTest::newRow("version 3, before synced revisions") << 3;
    QTest::newRow("version 4") << 4;
}

// A database of any earlier version keeps its notes and its device id, binds to the machine it first starts
// on without taking a new id (it has never been anywhere else that it knows of), keeps its secrets under its
// id, and lists its deleted notes by the times it had, none later than the upgrade.
void TestNoteStore::migrationToVersion5()
{
    QFETCH(int, from);
    // Taken before any note is written. It is the base for both shifted times below, and for the
    // exact seen_at that is expected at the end.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Note ahead = m_store->createNote(QStringLiteral("yellow"));
    Note earlier = m_store->createNote(QStringLiteral("yellow"));
    // Both notes get a text because recentlyDeleted leaves out notes that have none; without it
    // they would be missing from the order checked below.
    QVERIFY(m_store->setBody(ahead.id, QStringLiteral("deleted by a clock a year ahead")));
    QVERIFY(m_store->setBody(earlier.id, QStringLiteral("deleted an hour ago")));
    QVERIFY(m_store->deleteNote(ahead.id));
    QVERIFY(m_store->deleteNote(earlier.id));
    const QString deviceId = m_store->deviceId();
    m_store.reset();
    {
        DatabaseInspector db(path());
        // What goes for every starting version. The index on conflict_of has to be dropped before
        // the column, because SQLite refuses to drop a column that an index uses.
        QStringList steps = {"DROP TABLE note_deletions", "DROP TABLE device_records",
                             "DROP INDEX notes_by_conflict_of",
                             "DELETE FROM meta WHERE key IN ('machine', 'instance', 'keychain_id')"};
        // The conditions add up. From 4 none of them applies; from 2, synced_rev and note_versions
        // go; from 1, conflict_of goes as well.
        if (from <= 3)
            steps << "ALTER TABLE sync_items DROP COLUMN synced_rev";
        if (from <= 2)
            steps << "DROP TABLE note_versions";
        if (from <= 1)
            steps << "ALTER TABLE notes DROP COLUMN conflict_of";
        // The deletions above were made just now, so their times are moved by hand: 31536000000 ms
        // is 365 days ahead, 3600000 ms one hour back. With note_deletions dropped, updated_at is
        // the only time of deletion that the upgrade finds.
        steps << QStringLiteral("UPDATE notes SET updated_at = %1 WHERE id = '%2'").arg(now + 31536000000).arg(ahead.id)
              << QStringLiteral("UPDATE notes SET updated_at = %1 WHERE id = '%2'").arg(now - 3600000).arg(earlier.id)
              << QStringLiteral("UPDATE meta SET value = '%1' WHERE key = 'schema_version'").arg(from);
        for (const QString &step : std::as_const(steps))
            QVERIFY2(db.exec(step), qPrintable(step));
    }

    // This open performs the migration. The id must still be the one from before, and the key for
    // the secrets must equal it, although the keychain_id row was deleted above.
    m_store = std::make_unique<NoteStore>(path());
    QVERIFY2(m_store->open(), qPrintable(m_store->lastError()));
    QCOMPARE(m_store->deviceId(), deviceId);
    QCOMPARE(m_store->keychainId(), deviceId);
    QVERIFY(!m_store->deviceInstance().isEmpty());
    // Starts out true so that the check below proves that the call wrote false, and did not just
    // leave the variable alone.
    bool renewed = true;
    QVERIFY(m_store->bindToMachine(QByteArrayLiteral("the machine it is on"), &renewed));
    QVERIFY(!renewed);
    QCOMPARE(m_store->deviceId(), deviceId);
    // Binding for the first time is nothing that the user has to be told about.
    QVERIFY(!m_store->takeIdentityNotice());

    // The one from the clock that ran ahead counts as deleted at the upgrade: later than the other one, but
    // not later than what this device deletes from now on.
    Note fresh = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(fresh.id, QStringLiteral("deleted after the upgrade")));
    // Times are kept in milliseconds. Waiting two of them puts this deletion strictly after the
    // upgrade's moment, which is the time the note from the future was given.
    QTest::qWait(2);
    QVERIFY(m_store->deleteNote(fresh.id));
    QStringList order;
    for (const Note &note : m_store->recentlyDeleted(20))
        order << note.body;
    // If the time a year ahead had been taken over unchanged, that note would lead this list and
    // stay there for a year. Cut down to the moment of the upgrade, it falls between the other
    // two.
    QCOMPARE(order,
             QStringList({"deleted after the upgrade", "deleted by a clock a year ahead", "deleted an hour ago"}));
    DatabaseInspector db(path());
    QCOMPARE(db.value(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")).toString(),
             currentSchemaVersion);
    // A time that lies in the past is taken over exactly, not replaced by the moment of the
    // upgrade.
    QCOMPARE(
        db.value(QStringLiteral("SELECT seen_at FROM note_deletions WHERE note_id = ?"), {earlier.id}).toLongLong(),
        now - 3600000);
}

void TestNoteStore::deviceIdFollowsTheMachine_data()
{
    // The test binds the database to "machine one" first, and each row then names the machine it
    // is started on next. renewed says whether that has to count as a move.
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<bool>("renewed");
    QTest::newRow("started on its own machine again") << QByteArray("machine one") << false;
    QTest::newRow("started on another machine") << QByteArray("machine two") << true;
    // Nothing to tell by; the device record still tells at the next pass.
    QTest::newRow("a machine that cannot name itself") << QByteArray() << false;
}

// A database that starts on another machine than the one it is bound to is a copy: it takes a new device id,
// and everything that was this device's follows it. Its window places, the ownership of its edits and its
// secrets stay its own; the version history keeps the old id's counters; the user is told once.
void TestNoteStore::deviceIdFollowsTheMachine()
{
    QFETCH(QByteArray, machine);
    QFETCH(bool, renewed);
    // Starts out true, so that the first binding has to set it to false itself.
    bool changed = true;
    QVERIFY(m_store->bindToMachine(QByteArrayLiteral("machine one"), &changed));
    QVERIFY(!changed);
    const Note note = m_store->createNote(QStringLiteral("green"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("mine")));
    // The place is stored under the device id. It serves below to show that such rows move over to
    // a new id.
    QVERIFY(m_store->saveGeometry(note.id, QRect(10, 20, 240, 220)));
    const QString oldId = m_store->deviceId();
    const QString oldInstance = m_store->deviceInstance();
    // What the sync side keeps of this device: the note's history, and a device record on a target.
    const QString history = QStringLiteral("{\"%1\":1}").arg(oldId);
    {
        DatabaseInspector db(path());
        // Rows of the kind that syncing would leave are written by hand, since no sync takes place
        // in this test.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO note_versions (note_id, version_vector, content_hash) VALUES "
                                       "('%1', '%2', 'h')")
                            .arg(note.id, history)));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO device_records (target, confirmed_pass, confirmed_id, sent_pass, "
                                       "sent_id) VALUES ('folder\n/a', 4, 'p4', 4, 'p4')")));
    }
    m_store.reset();

    // A new store on the same file plays the next start of the program.
    m_store = std::make_unique<NoteStore>(path());
    QVERIFY(m_store->open());
    QVERIFY(m_store->bindToMachine(machine, &changed));
    QCOMPARE(changed, renewed);
    // Comparing the inequality with renewed checks both directions in one line: a move must change
    // the id, and a start on the same or an unnamed machine must not.
    QCOMPARE(m_store->deviceId() != oldId, renewed);
    QCOMPARE(m_store->deviceInstance() != oldInstance, renewed);
    QCOMPARE(m_store->takeIdentityNotice(), renewed);
    // Taking the notice uses it up. The second call finds none, also in the row where the first
    // one did.
    QVERIFY(!m_store->takeIdentityNotice());
    // The secrets stay filed under the first id, whatever the device id is now. If the key changed
    // with the id, a moved database would no longer find them.
    QCOMPARE(m_store->keychainId(), oldId);
    // loadNotes gives the place that belongs to the current device id, so the rectangle shows up
    // only if its row was carried over.
    QCOMPARE(m_store->loadNotes().first().geometry, QRect(10, 20, 240, 220));
    QVERIFY(m_store->createdHere(note.id));
    DatabaseInspector db(path());
    // The records were the old id's; the history stays the note's.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM device_records")).toInt(), renewed ? 0 : 1);
    QCOMPARE(db.value(QStringLiteral("SELECT version_vector FROM note_versions")).toString(), history);
    // The entries already in the log were rewritten to the current id too. createdHere, checked
    // above, would otherwise take this device's own note for someone else's.
    QCOMPARE(
        db.value(QStringLiteral("SELECT COUNT(*) FROM changes WHERE device_id != ?"), {m_store->deviceId()}).toInt(),
        0);
    // Once bound, the new binding holds: the next start on the same machine keeps the id.
    const QString now = m_store->deviceId();
    // For the row that renewed, this is a second start on "machine two": the binding must have
    // moved along with the id, or each start would take yet another one.
    QVERIFY(m_store->bindToMachine(machine, &changed));
    QVERIFY(!changed);
    QCOMPARE(m_store->deviceId(), now);
}

// The sync thread's connection may take the new id while the main thread's is open: the main one writes
// window places and edits under the new id from then on, and the same connection does not renew twice.
void TestNoteStore::newDeviceIdSeenByTheOtherConnection()
{
    const Note note = m_store->createNote(QStringLiteral("green"));
    QVERIFY(m_store->saveGeometry(note.id, QRect(1, 2, 200, 100)));
    // The second store plays the sync thread, with a connection of its own to the same file.
    NoteStore worker(path());
    QVERIFY(worker.open());
    QVERIFY(worker.renewDeviceId());
    // The second call is refused, and with a message. One store renews at most once, so an id that
    // changed during a pass cannot change again in it.
    QVERIFY(!worker.renewDeviceId());
    QVERIFY(!worker.lastError().isEmpty());
    // m_store was open when the id changed and was told nothing. It has to come to the new id by
    // itself, since a remembered old one would split the places and the log between two devices.
    QCOMPARE(m_store->deviceId(), worker.deviceId());
    QCOMPARE(m_store->loadNotes().first().geometry, QRect(1, 2, 200, 100));
    // Places have one row for each pair of note and device. Under the old id this would add a
    // second row, and the worker would go on seeing the old rectangle.
    QVERIFY(m_store->saveGeometry(note.id, QRect(5, 6, 210, 110)));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("after")));
    QCOMPARE(worker.loadNotes().first().geometry, QRect(5, 6, 210, 110));
    QVERIFY(m_store->createdHere(note.id));
    DatabaseInspector db(path());
    // Two log rows were written, the creation before the renewal and the edit after it. One
    // distinct id means that the first was rewritten and the second already used the new id.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(DISTINCT device_id) FROM changes")).toInt(), 1);
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM note_geometry")).toInt(), 1);
}

void TestNoteStore::createNoteLogsCreation()
{
    const Note note = m_store->createNote(QStringLiteral("green"));
    QVERIFY(!note.id.isEmpty());
    QCOMPARE(note.rev, 1);
    QCOMPARE(note.createdAt, note.updatedAt);
    const auto stored = m_store->note(note.id);
    // note returns nothing for an id it cannot find, and QVERIFY leaves the function when it
    // fails. The lines that follow may therefore dereference the result.
    QVERIFY(stored);
    QCOMPARE(stored->body, QStringLiteral(""));
    QCOMPARE(stored->color, QStringLiteral("green"));
    QCOMPARE(stored->rev, 1);
    QCOMPARE(stored->createdAt, stored->updatedAt);
    QCOMPARE(stored->createdAt, note.createdAt);
    DatabaseInspector db(path());
    const auto changes = db.rows(QStringLiteral("SELECT field, value, changed_at, device_id, synced FROM changes"));
    QCOMPARE(changes.size(), 1);
    // A creation is logged as one row whose value is the colour. It carries the note's own
    // creation time and this device's id, and starts as not synced.
    QCOMPARE(changes[0], QVariantList({"create", "green", note.createdAt.toMSecsSinceEpoch(), m_store->deviceId(), 0}));
}

void TestNoteStore::editsRaiseRevAndLog_data()
{
    // The operation picks the call, the other two columns say what the newest log row must hold.
    // An empty body is logged as an empty text, a cleared conflict mark as NULL.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("loggedValue");
    QTest::newRow("body") << "body"
                          << "body" << QVariant(QStringLiteral("hello\nworld"));
    QTest::newRow("empty body") << "empty"
                                << "body" << QVariant(QStringLiteral(""));
    QTest::newRow("color") << "color"
                           << "color" << QVariant(QStringLiteral("purple"));
    QTest::newRow("delete") << "delete"
                            << "deleted" << QVariant(QStringLiteral("1"));
    // The note in the test has no conflict mark, yet clearConflict counts as an edit and is
    // logged. clearConflictIfUnchanged differs: it writes nothing when the mark is gone already.
    QTest::newRow("clear conflict") << "clear"
                                    << "conflict_of" << QVariant();
}

void TestNoteStore::editsRaiseRevAndLog()
{
    QFETCH(QString, operation);
    QFETCH(QString, field);
    QFETCH(QVariant, loggedValue);
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("first")));
    // Makes sure that the clock has moved on since the note was created, so that updatedAt can be
    // compared with a strict greater-than.
    QTest::qWait(3);
    bool ok = false;
    if (operation == QLatin1String("body"))
        ok = m_store->setBody(note.id, QStringLiteral("hello\nworld"));
    else if (operation == QLatin1String("empty"))
        ok = m_store->setBody(note.id, QStringLiteral(""));
    else if (operation == QLatin1String("color"))
        ok = m_store->setColor(note.id, QStringLiteral("purple"));
    else if (operation == QLatin1String("delete"))
        ok = m_store->deleteNote(note.id);
    else
        ok = m_store->clearConflict(note.id);
    QVERIFY2(ok, qPrintable(m_store->lastError()));

    const auto stored = m_store->note(note.id);
    QVERIFY(stored);
    // Creation gives rev 1, the first body 2 and the operation under test 3. The log has a row for
    // each of these steps, which is the count checked below.
    QCOMPARE(stored->rev, 3);
    QVERIFY(stored->updatedAt > note.updatedAt);
    DatabaseInspector db(path());
    const auto last = db.rows(QStringLiteral("SELECT field, value, changed_at FROM changes ORDER BY seq DESC LIMIT 1"));
    QCOMPARE(last[0].value(0).toString(), field);
    // Nullness is compared by itself, because a NULL and an empty text both turn into an empty
    // string and toString could not tell them apart.
    QCOMPARE(last[0].value(1).isNull(), loggedValue.isNull());
    if (!loggedValue.isNull())
        QCOMPARE(last[0].value(1).toString(), loggedValue.toString());
    // The log row and the note carry the same time, so the newest log row of a note tells when the
    // note last changed.
    QCOMPARE(last[0].value(2).toLongLong(), stored->updatedAt.toMSecsSinceEpoch());
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), 3);
    // The notes table itself never holds NULL text, whatever was logged.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM notes WHERE body IS NULL OR conflict_of IS NULL")).toInt(),
             0);
}

void TestNoteStore::deletedNotesStayAsTombstones()
{
    const Note keep = m_store->createNote(QStringLiteral("yellow"));
    const Note gone = m_store->createNote(QStringLiteral("pink"));
    QVERIFY(m_store->createConflictCopy(*m_store->note(gone.id), QStringLiteral("copy")));
    QCOMPARE(m_store->conflictCount(), 1);
    // createConflictCopy is not asked for an id here, so the copy is found by its place: loadNotes
    // goes from oldest to newest, and the copy was made last.
    const QString copyId = m_store->loadNotes().last().id;
    QVERIFY(m_store->deleteNote(gone.id));
    QVERIFY(m_store->deleteNote(copyId));

    const auto visible = m_store->loadNotes();
    QCOMPARE(visible.size(), 1);
    QCOMPARE(visible[0].id, keep.id);
    // The copy still has its row and its mark, but only live copies count as open conflicts.
    QCOMPARE(m_store->conflictCount(), 0);
    // note and allNotes include deleted notes, while loadNotes leaves them out. Three rows remain,
    // two of them marked as deleted.
    QVERIFY(m_store->note(gone.id)->deleted);
    const auto all = m_store->allNotes();
    QCOMPARE(all.size(), 3);
    QCOMPARE(std::count_if(all.begin(), all.end(), [](const Note &n) { return n.deleted; }), 2);
}

void TestNoteStore::editOfUnknownIdWritesNothing()
{
    // An id that matches no row is a failure and not a silent success. It must not leave a log
    // entry either, since that would speak of a note that does not exist.
    QVERIFY(!m_store->setBody(QStringLiteral("no-such-note"), QStringLiteral("text")));
    QVERIFY(!m_store->deleteNote(QStringLiteral("no-such-note")));
    DatabaseInspector db(path());
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), 0);
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM notes")).toInt(), 0);
}

void TestNoteStore::geometryIsPerDeviceAndNotAnEdit()
{
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->saveGeometry(note.id, QRect(10, 20, 240, 220)));
    // The second rectangle replaces the first: the count below finds a single row for this device.
    QVERIFY(m_store->saveGeometry(note.id, QRect(30, 40, 250, 230)));
    {
        DatabaseInspector db(path());
        // A row of another device for the same note. loadNotes must pass it over and give the
        // rectangle that this device saved.
        QVERIFY(db.exec(
            QStringLiteral(
                "INSERT INTO note_geometry (note_id, device_id, x, y, w, h) VALUES ('%1', 'other-device', 1, 2, 3, 4)")
                .arg(note.id)));
        QCOMPARE(
            db.value(QStringLiteral("SELECT COUNT(*) FROM note_geometry WHERE device_id = ?"), {m_store->deviceId()})
                .toInt(),
            1);
        // The only log row is the note's creation. Moving a window twice added nothing, so there
        // is nothing in it to sync.
        QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), 1);
    }
    const auto loaded = m_store->loadNotes();
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded[0].geometry, QRect(30, 40, 250, 230));
    QCOMPARE(loaded[0].rev, 1);
    QCOMPARE(loaded[0].updatedAt, note.updatedAt);

    // A place for a note that does not exist is refused with an error, where saveSize for a note
    // without a place succeeds and stores nothing.
    QVERIFY(!m_store->saveGeometry(QStringLiteral("no-such-note"), QRect(1, 1, 10, 10)));
    QVERIFY(!m_store->lastError().isEmpty());
}

void TestNoteStore::savingASizeKeepsThePlace()
{
    const Note placed = m_store->createNote(QStringLiteral("yellow"));
    const Note unplaced = m_store->createNote(QStringLiteral("green"));
    QVERIFY(m_store->saveGeometry(placed.id, QRect(400, 300, 240, 220)));
    // Only width and height change: from (400, 300) 240 by 220 the note goes to 300 by 250 at the
    // same corner.
    QVERIFY(m_store->saveSize(placed.id, QSize(300, 250)));
    // Without a place there is none to keep: the note stays without geometry.
    QVERIFY(m_store->saveSize(unplaced.id, QSize(300, 250)));
    for (const Note &note : m_store->loadNotes())
        QCOMPARE(note.geometry, note.id == placed.id ? QRect(400, 300, 300, 250) : QRect());
}

void TestNoteStore::loadNotesOldestFirst()
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        ids << m_store->createNote(QStringLiteral("yellow")).id;
        // Puts the creation times at least a millisecond apart, so that the order is decided by
        // time alone.
        QTest::qWait(2);
    }
    // Only the middle note gets a place. The other two must still be loaded, in their order and
    // with a null rectangle, and not drop out for want of a geometry row.
    QVERIFY(m_store->saveGeometry(ids[1], QRect(5, 6, 200, 150)));
    const auto loaded = m_store->loadNotes();
    QCOMPARE(loaded.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(loaded[i].id, ids[i]);
    QVERIFY(loaded[0].geometry.isNull());
    QCOMPARE(loaded[1].geometry, QRect(5, 6, 200, 150));
    QVERIFY(loaded[2].geometry.isNull());
}

void TestNoteStore::conflictCopies()
{
    const Note placed = m_store->createNote(QStringLiteral("pink"));
    QVERIFY(m_store->saveGeometry(placed.id, QRect(100, 100, 240, 220)));
    QVERIFY(m_store->createConflictCopy(*m_store->note(placed.id), QStringLiteral("my version")));
    auto notes = m_store->loadNotes();
    QCOMPARE(notes.size(), 2);
    // Copied by value on purpose: notes is assigned anew below, and a reference into the old list
    // would dangle.
    const Note copy = notes[1];
    QCOMPARE(copy.conflictOf, placed.id);
    QCOMPARE(copy.body, QStringLiteral("my version"));
    QCOMPARE(copy.color, QStringLiteral("pink"));
    QCOMPARE(copy.rev, 1);
    // A copy made by the store is shifted by 28 pixels both ways, so 100 becomes 128, and keeps
    // the original's size.
    QCOMPARE(copy.geometry, QRect(128, 128, 240, 220));

    // A copy of a copy points at the note the first copy came from.
    QVERIFY(m_store->createConflictCopy(copy, QStringLiteral("again")));
    notes = m_store->loadNotes();
    QCOMPARE(notes.size(), 3);
    // The mark names the first original even when the copy was made from a copy, so all versions
    // of one conflict share one id. The place does start from the copy: 128 + 28 = 156.
    QCOMPARE(notes[2].conflictOf, placed.id);
    QCOMPARE(notes[2].geometry, QRect(156, 156, 240, 220));
    QCOMPARE(m_store->conflictCount(), 2);

    const Note unplaced = m_store->createNote(QStringLiteral("blue"));
    // A null text is stored as an empty one, since the body column does not allow NULL. Without a
    // place to start from, the copy gets none.
    QVERIFY(m_store->createConflictCopy(*m_store->note(unplaced.id), QString()));
    notes = m_store->loadNotes();
    QCOMPARE(notes.last().conflictOf, unplaced.id);
    QVERIFY(notes.last().geometry.isNull());
    QCOMPARE(notes.last().body, QStringLiteral(""));

    // There were three copies with a mark; clearing one leaves two.
    QVERIFY(m_store->clearConflict(notes.last().id));
    QCOMPARE(m_store->conflictCount(), 2);
}

void TestNoteStore::typedTextNeverOverwritesAnotherVersion_data()
{
    // Each row follows one save: stored is what the user saw, meanwhile what happened behind the
    // window, and typed what is saved. Whether the store writes the note, a copy or nothing
    // depends on all three.
    QTest::addColumn<QString>("stored");    // the body the window showed when the user typed
    QTest::addColumn<QString>("meanwhile"); // what a sync pass did before the save: "", "edit" or "delete"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<SaveResult>("result");
    QTest::newRow("note unchanged") << "milk"
                                    << ""
                                    << "milk, eggs" << SaveResult::Saved;
    QTest::newRow("note replaced") << "milk"
                                   << "edit"
                                   << "milk, eggs" << SaveResult::KeptAsCopy;
    // The pass brought the very words that the user typed. The note already holds them, so the
    // save counts as done and no copy is made.
    QTest::newRow("note replaced by the same text") << "milk"
                                                    << "edit"
                                                    << "milk, bread" << SaveResult::Saved;
    QTest::newRow("note deleted") << "milk"
                                  << "delete"
                                  << "milk, eggs" << SaveResult::KeptAsCopy;
    // A tombstone from the target has an empty body, like the empty note typed into: the body alone
    // cannot tell them apart.
    QTest::newRow("empty note deleted") << ""
                                        << "delete"
                                        << "first words" << SaveResult::KeptAsCopy;
    // Nothing was typed into the deleted empty note, so there is no text to rescue. The result is
    // Saved, without a copy and without bringing the note back.
    QTest::newRow("empty note deleted, nothing typed") << ""
                                                       << "delete"
                                                       << "" << SaveResult::Saved;
}

void TestNoteStore::typedTextNeverOverwritesAnotherVersion()
{
    QFETCH(QString, stored);
    QFETCH(QString, meanwhile);
    QFETCH(QString, typed);
    QFETCH(SaveResult, result);
    const Note created = m_store->createNote(QStringLiteral("pink"));
    QVERIFY(m_store->setBody(created.id, stored));
    // The place is needed for the check at the end, where the copy has to appear 28 pixels further
    // on.
    QVERIFY(m_store->saveGeometry(created.id, QRect(100, 100, 240, 220)));

    // The pass writes on the sync thread's own connection.
    NoteStore sync(path());
    QVERIFY(sync.open());
    if (!meanwhile.isEmpty()) {
        Note remote =
            remoteVersion(created.id, meanwhile == QLatin1String("edit") ? QStringLiteral("milk, bread") : QString());
        remote.deleted = meanwhile == QLatin1String("delete");
        // The second argument is the rev that the note must still have for the remote version to
        // go in. It is read just before, so the write is expected to apply.
        QCOMPARE(sync.writeRemoteVersion(remote, sync.note(created.id)->rev), ApplyResult::Applied);
    }
    // The state after the pass and before the save. Every later comparison is against this one, so
    // the pass's own changes do not count as changes of the save.
    const Note before = *m_store->note(created.id);
    DatabaseInspector db(path());
    const int changesBefore = db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt();

    QString copyId;
    // stored is passed along so that the store can tell whether the note is still the one the user
    // typed into. In the "note deleted" row the body alone would not show it: a tombstone leaves
    // the last text in place, still "milk", and only the deleted flag differs.
    QCOMPARE(m_store->saveTypedBody(created.id, stored, typed, &copyId), result);
    const Note after = *m_store->note(created.id);
    const QList<Note> live = m_store->loadNotes();
    if (result == SaveResult::KeptAsCopy) {
        // The other version stays exactly as the pass left it; the typed text is a copy beside it.
        QCOMPARE(after.body, before.body);
        QCOMPARE(after.deleted, before.deleted);
        QCOMPARE(after.rev, before.rev);
        const auto copy = m_store->note(copyId);
        QVERIFY(copy);
        QCOMPARE(copy->body, typed);
        QCOMPARE(copy->conflictOf, created.id);
        // The note was created pink. The copy has the colour that the pass brought, as it is made
        // from the stored version and not from the one the window showed.
        QCOMPARE(copy->color, QStringLiteral("blue"));
        QCOMPARE(live.last().id, copyId);
        QCOMPARE(live.last().geometry, QRect(128, 128, 240, 220));
    } else {
        QVERIFY(copyId.isEmpty());
        QCOMPARE(m_store->allNotes().size(), 1);
        QCOMPARE(after.deleted, before.deleted);
        if (!after.deleted)
            QCOMPARE(after.body, typed);
        // Text the note already holds is not written again.
        const bool written = typed != before.body && !before.deleted;
        QCOMPARE(after.rev, before.rev + (written ? 1 : 0));
        QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), changesBefore + (written ? 1 : 0));
    }
}

void TestNoteStore::refusedSaveWritesNothing_data()
{
    // The trigger column is the part of a CREATE TRIGGER statement that says which write is
    // refused. replaced decides whether the save goes the way of an edit or of a copy.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("edit refused") << "BEFORE UPDATE ON notes" << false;
    QTest::newRow("copy refused") << "BEFORE INSERT ON notes" << true;
    // The hardest case of the three: the copy's row in notes is written before its place is
    // refused, so that row has to be taken back as well.
    QTest::newRow("copy's place refused") << "BEFORE INSERT ON note_geometry" << true;
}

// A save that the database refuses halfway leaves no trace, so the caller may keep the text and try again.
void TestNoteStore::refusedSaveWritesNothing()
{
    QFETCH(QString, trigger);
    QFETCH(bool, replaced);
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("milk")));
    QVERIFY(m_store->saveGeometry(note.id, QRect(10, 10, 240, 220)));
    // The note now holds another text than the "milk" that the save below claims to have shown,
    // which sends the save down the path of the copy.
    if (replaced)
        QVERIFY(m_store->setBody(note.id, QStringLiteral("milk, bread")));
    DatabaseInspector db(path());
    // The trigger is part of the schema in the file, so it also applies to the store's connection,
    // although the inspector created it. RAISE(ABORT) makes the statement fail with the given
    // message.
    QVERIFY(
        db.exec(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END").arg(trigger)));
    const int changes = db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt();
    const Note before = *m_store->note(note.id);

    QString copyId;
    QCOMPARE(m_store->saveTypedBody(note.id, QStringLiteral("milk"), QStringLiteral("milk, eggs"), &copyId),
             SaveResult::Failed);
    // The message of the database itself must reach the caller, not just the fact that something
    // failed.
    QVERIFY2(m_store->lastError().contains(QStringLiteral("disk full")), qPrintable(m_store->lastError()));
    // An id handed out for a copy that was rolled back would lead the caller to a note that does
    // not exist.
    QVERIFY(copyId.isEmpty());
    QCOMPARE(m_store->allNotes().size(), 1);
    QCOMPARE(m_store->note(note.id)->body, before.body);
    QCOMPARE(m_store->note(note.id)->rev, before.rev);
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), changes);
    // The one row is the place saved above. A second one would belong to the copy that was given
    // up.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM note_geometry")).toInt(), 1);
}

void TestNoteStore::deletionFollowsTheShownVersion_data()
{
    // Applied means that the note is deleted afterwards, whoever did it; Stale means that it holds
    // a text the user has not seen and stays.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<ApplyResult>("result");
    QTest::newRow("note as shown") << "" << ApplyResult::Applied;
    QTest::newRow("note replaced") << "edit" << ApplyResult::Stale;
    QTest::newRow("note deleted already") << "delete" << ApplyResult::Applied;
}

void TestNoteStore::deletionFollowsTheShownVersion()
{
    QFETCH(QString, meanwhile);
    QFETCH(ApplyResult, result);
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("shown")));
    NoteStore sync(path());
    QVERIFY(sync.open());
    if (!meanwhile.isEmpty()) {
        Note remote = remoteVersion(note.id, meanwhile == QLatin1String("edit") ? QStringLiteral("unseen") : QString());
        remote.deleted = meanwhile == QLatin1String("delete");
        QCOMPARE(sync.writeRemoteVersion(remote, sync.note(note.id)->rev), ApplyResult::Applied);
    }
    const Note before = *m_store->note(note.id);
    DatabaseInspector db(path());
    const int changes = db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt();

    // The text that the window showed goes along with the request. In the "edit" row the note says
    // "unseen" by then, so deleting it would destroy words that nobody here has read.
    QCOMPARE(m_store->deleteNoteIfUnchanged(note.id, QStringLiteral("shown")), result);
    const Note after = *m_store->note(note.id);
    QCOMPARE(after.deleted, result == ApplyResult::Applied);
    // Deleting sets a flag and leaves the body, which is what a later restore brings back.
    QCOMPARE(after.body, before.body);
    // Only a deletion that happened here is a local edit.
    const int written = meanwhile.isEmpty() ? 1 : 0;
    QCOMPARE(after.rev, before.rev + written);
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), changes + written);
    QCOMPARE(m_store->deleteNoteIfUnchanged(QStringLiteral("no-such-note"), QString()), ApplyResult::Stale);
}

void TestNoteStore::colourAndMarkFollowTheShownVersion_data()
{
    QTest::addColumn<bool>("colour"); // else the conflict mark
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<ApplyResult>("result");
    // Six rows, three situations for each of two operations. Unlike a deletion, a colour or a mark
    // for a note deleted meanwhile is Stale, because there is no live note left to carry it.
    for (const bool colour : {true, false}) {
        const char *what = colour ? "colour" : "mark";
        QTest::addRow("%s, note as shown", what) << colour << "" << ApplyResult::Applied;
        QTest::addRow("%s, note replaced", what) << colour << "edit" << ApplyResult::Stale;
        QTest::addRow("%s, note deleted", what) << colour << "delete" << ApplyResult::Stale;
    }
}

// A colour picked, or a conflict mark dismissed, in a window that still shows the version before a pass
// replaced it, must not be written over that version.
void TestNoteStore::colourAndMarkFollowTheShownVersion()
{
    QFETCH(bool, colour);
    QFETCH(QString, meanwhile);
    QFETCH(ApplyResult, result);
    const Note original = m_store->createNote(QStringLiteral("yellow"));
    // A conflict copy is used because it has both things under test, a colour and a mark that can
    // be dismissed.
    QVERIFY(m_store->createConflictCopy(*m_store->note(original.id), QStringLiteral("shown")));
    const QString id = m_store->loadNotes().last().id;
    NoteStore sync(path());
    QVERIFY(sync.open());
    if (!meanwhile.isEmpty()) {
        // The remote version starts from the stored copy, so it keeps the conflict mark. Body and
        // colour are changed to values that can be recognised in the checks below.
        Note remote = *sync.note(id);
        remote.body = QStringLiteral("unseen");
        remote.color = QStringLiteral("pink");
        remote.deleted = meanwhile == QLatin1String("delete");
        QCOMPARE(sync.writeRemoteVersion(remote, remote.rev), ApplyResult::Applied);
    }
    const Note before = *m_store->note(id);

    const ApplyResult written = colour
                                    ? m_store->setColorIfUnchanged(id, QStringLiteral("shown"), QStringLiteral("green"))
                                    : m_store->clearConflictIfUnchanged(id, QStringLiteral("shown"));
    QCOMPARE(written, result);
    const Note after = *m_store->note(id);
    if (result == ApplyResult::Applied) {
        QCOMPARE(after.rev, before.rev + 1);
        QCOMPARE(after.color, colour ? QStringLiteral("green") : before.color);
        // Choosing a colour must leave the mark, and dismissing the mark must leave the colour.
        // QString() equals the stored empty text here, since null and empty compare as equal.
        QCOMPARE(after.conflictOf, colour ? original.id : QString());
    } else {
        QCOMPARE(after.rev, before.rev);
        // The colour and mark are the ones the pass wrote; the refused request left nothing of its
        // own.
        QCOMPARE(after.color, QStringLiteral("pink"));
        QCOMPARE(after.conflictOf, original.id);
    }
    QCOMPARE(after.body, before.body);
    // A mark that is gone already is no edit.
    if (!colour && result == ApplyResult::Applied) {
        // The text is still "shown", so the request is not stale. The mark is gone, though, so it
        // answers Applied and the rev stays.
        QCOMPARE(m_store->clearConflictIfUnchanged(id, QStringLiteral("shown")), ApplyResult::Applied);
        QCOMPARE(m_store->note(id)->rev, after.rev);
    }
    QCOMPARE(m_store->setColorIfUnchanged(QStringLiteral("no-such-note"), QString(), QStringLiteral("blue")),
             ApplyResult::Stale);
}

void TestNoteStore::recentlyDeletedNotes()
{
    qint64 now = 1800000000000;
    // The store asks this function for the time, and it reads now by reference: raising now moves
    // the store's clock. Times become exact and no waiting is needed.
    m_store->setClock([&now] { return now; });
    QStringList ids;
    for (int i = 0; i < 4; ++i) {
        const QString id = m_store->createNote(QStringLiteral("yellow")).id;
        QVERIFY(m_store->setBody(id, QStringLiteral("note %1").arg(i)));
        ids << id;
    }
    const QString empty = m_store->createNote(QStringLiteral("blue")).id;
    const QString live = m_store->createNote(QStringLiteral("blue")).id;
    // A live note with a text, to show that only deleted notes are listed.
    QVERIFY(m_store->setBody(live, QStringLiteral("still here")));
    // Deleted in the order 2, 0, 3, 1, a second apart; the empty note last of all.
    for (const int i : {2, 0, 3, 1}) {
        now += 1000;
        QVERIFY(m_store->deleteNote(ids[i]));
    }
    // The empty note is deleted latest of all and would head the list if notes without a text were
    // offered.
    now += 1000;
    QVERIFY(m_store->deleteNote(empty));

    QStringList order;
    for (const Note &note : m_store->recentlyDeleted(3)) {
        QVERIFY(note.deleted);
        order << note.body;
    }
    // Last deleted first: 1, 3, 0 and then 2, which the limit of three cuts off. With room for
    // twenty there are still only four, since neither the empty nor the live note belongs here.
    QCOMPARE(order, (QStringList{"note 1", "note 3", "note 0"}));
    QCOMPARE(m_store->recentlyDeleted(20).size(), 4);
    // The last step of the clock belonged to the empty note, so note 1 was deleted one second
    // before now.
    QCOMPARE(m_store->recentlyDeleted(20).first().updatedAt, utcFromMSecs(now - 1000));
}

// A deletion from elsewhere counts from when this device took it in, not from the time its writer's clock
// gave it: one a year ahead is not listed above what this device deletes afterwards.
void TestNoteStore::recentlyDeletedByWhenThisDeviceLearnt()
{
    qint64 now = 1800000000000;
    m_store->setClock([&now] { return now; });
    QStringList ids;
    for (const char *body : {"remote, a year ahead", "local, later", "remote, an hour behind"}) {
        ids << m_store->createNote(QStringLiteral("yellow")).id;
        QVERIFY(m_store->setBody(ids.last(), QString::fromLatin1(body)));
    }
    // Writes a deletion as if it came from another device. The text stays in it, only the flag and
    // the time given by that device's clock change, and the rev is the current one so that the
    // write applies.
    const auto tombstone = [&](const QString &id, qint64 updatedAt) {
        Note remote = *m_store->note(id);
        remote.deleted = true;
        remote.updatedAt = utcFromMSecs(updatedAt);
        return m_store->writeRemoteVersion(remote, remote.rev);
    };
    now += 1000;
    // Learnt at second 1 and dated a year ahead. Sorted by its own date it would be on top; sorted
    // by when it arrived it comes last.
    QCOMPARE(tombstone(ids[0], now + 31536000000), ApplyResult::Applied);
    now += 1000;
    QVERIFY(m_store->deleteNote(ids[1]));
    now += 1000;
    QCOMPARE(tombstone(ids[2], now - 3600000), ApplyResult::Applied);
    // A second tombstone of a note that is deleted already changes nothing about when it was learnt.
    now += 1000;
    // Arrives at second 4. If it renewed the time at which the deletion was learnt, this note
    // would move from the end of the list to its head.
    QCOMPARE(tombstone(ids[0], now + 31536000000), ApplyResult::Applied);

    QStringList order;
    for (const Note &note : m_store->recentlyDeleted(20))
        order << note.body;
    QCOMPARE(order, QStringList({"remote, an hour behind", "local, later", "remote, a year ahead"}));

    // Brought back and deleted again: it counts from the new deletion.
    QCOMPARE(m_store->restoreNote(ids[0]), ApplyResult::Applied);
    now += 1000;
    QVERIFY(m_store->deleteNote(ids[0]));
    QCOMPARE(m_store->recentlyDeleted(1).first().id, ids[0]);
}

void TestNoteStore::restoringADeletedNote()
{
    const Note original = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->createConflictCopy(*m_store->note(original.id), QStringLiteral("bring me back")));
    const QString id = m_store->loadNotes().last().id;
    QVERIFY(m_store->setColor(id, QStringLiteral("purple")));
    QVERIFY(m_store->saveGeometry(id, QRect(300, 200, 250, 190)));
    QVERIFY(m_store->deleteNote(id));
    // The note as it was when deleted, kept for comparing rev and time after the restore.
    const Note deleted = *m_store->note(id);
    DatabaseInspector db(path());
    const int changes = db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt();

    QCOMPARE(m_store->restoreNote(id), ApplyResult::Applied);
    const Note restored = *m_store->note(id);
    QVERIFY(!restored.deleted);
    QCOMPARE(restored.body, QStringLiteral("bring me back"));
    QCOMPARE(restored.color, QStringLiteral("purple"));
    QCOMPARE(restored.conflictOf, original.id);
    QCOMPARE(restored.rev, deleted.rev + 1);
    // Deletion and restore may fall into the same millisecond, so the times are allowed to be
    // equal.
    QVERIFY(restored.updatedAt >= deleted.updatedAt);
    // A local edit like any other: one change row, and the note is live where it was.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), changes + 1);
    // Undoing a deletion is logged under the same field as the deletion, with 0 where that had 1.
    QCOMPARE(db.value(QStringLiteral("SELECT field || '=' || value FROM changes ORDER BY seq DESC LIMIT 1")).toString(),
             QStringLiteral("deleted=0"));
    // The place was saved before the deletion and nobody saved it again: deleting a note does not
    // remove its row in note_geometry.
    QCOMPARE(m_store->loadNotes().last().geometry, QRect(300, 200, 250, 190));
    QVERIFY(m_store->recentlyDeleted(20).isEmpty());

    // Live already: nothing to write. No such note: nothing to bring back.
    QCOMPARE(m_store->restoreNote(id), ApplyResult::Applied);
    QCOMPARE(m_store->note(id)->rev, restored.rev);
    QCOMPARE(m_store->restoreNote(QStringLiteral("no-such-note")), ApplyResult::Stale);
}

// A tombstone from another device carries no text; the row keeps the last text this device had, so that
// every device can bring the note back, not only the one that deleted it.
// A deleted note whose text a live note of its own holds (the conflict copy that an edit made when it met
// the deletion, or the note a deleted copy copies) is not offered, and restoring it names that note instead
// of keeping the text twice. Texts held by other notes, or by a deleted copy, do not count.
void TestNoteStore::restoreSeesATextKeptElsewhere()
{
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("the edit")));
    // This copy holds the same words as its note. The next one holds "another", which an unrelated
    // live note holds too, so that the two cases can be told apart.
    QVERIFY(m_store->createConflictCopy(*m_store->note(note.id), QStringLiteral("the edit")));
    const QString copy = m_store->loadNotes().last().id;
    QVERIFY(m_store->createConflictCopy(*m_store->note(note.id), QStringLiteral("another")));
    const QString other = m_store->loadNotes().last().id;
    const Note unrelated = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(unrelated.id, QStringLiteral("another")));
    QVERIFY(m_store->deleteNote(note.id));

    // The copy is live and has the note's text, so there is nothing to offer for the deleted note.
    QVERIFY(m_store->recentlyDeleted(20).isEmpty());
    QString shown;
    // Applied here means that the text is on the board, not that this note came back: shown names
    // the copy, and the note stays deleted.
    QCOMPARE(m_store->restoreNote(note.id, &shown), ApplyResult::Applied);
    QCOMPARE(shown, copy);
    QVERIFY(m_store->note(note.id)->deleted);

    // A deleted copy whose text its note holds; then one whose text only an unrelated note holds.
    QVERIFY(m_store->deleteNote(copy));
    QVERIFY(m_store->deleteNote(other));
    // With both copies deleted, no live relative holds any of the three texts. The unrelated note
    // does hold "another", but it does not belong to this family and so does not hide the second
    // copy.
    QCOMPARE(m_store->recentlyDeleted(20).size(), 3);
    // The same call as before now brings back the note itself, since the copy that stood for it is
    // deleted.
    QCOMPARE(m_store->restoreNote(note.id, &shown), ApplyResult::Applied);
    QCOMPARE(shown, note.id);
    QVERIFY(!m_store->note(note.id)->deleted);
    // The restored note holds "the edit" again, which takes the first copy off the list. Only the
    // copy with the other text remains.
    QCOMPARE(m_store->recentlyDeleted(20).size(), 1);
    QCOMPARE(m_store->recentlyDeleted(20).first().id, other);
    QCOMPARE(m_store->restoreNote(copy, &shown), ApplyResult::Applied);
    QCOMPARE(shown, note.id);
    // An unrelated note with the same words is no substitute, so this copy really comes back.
    QCOMPARE(m_store->restoreNote(other, &shown), ApplyResult::Applied);
    QCOMPARE(shown, other);
    QVERIFY(!m_store->note(other)->deleted);
}

void TestNoteStore::remoteTombstoneKeepsTheLastText()
{
    const Note local = m_store->createNote(QStringLiteral("green"));
    QVERIFY(m_store->setBody(local.id, QStringLiteral("last words")));
    // The version from the other device has an empty text. The body must survive it, while colour
    // and time are taken from the tombstone like those of any remote version.
    Note tombstone = remoteVersion(local.id, QString());
    tombstone.deleted = true;
    QCOMPARE(m_store->writeRemoteVersion(tombstone, m_store->note(local.id)->rev), ApplyResult::Applied);
    const Note applied = *m_store->note(local.id);
    QVERIFY(applied.deleted);
    QCOMPARE(applied.body, QStringLiteral("last words"));
    QCOMPARE(applied.color, tombstone.color);
    QCOMPARE(applied.updatedAt, tombstone.updatedAt);

    // A tombstone of a note this device never had has no text to keep.
    Note unknown = remoteVersion(QStringLiteral("0190a000-0000-7000-8000-0000000000ff"), QString());
    unknown.deleted = true;
    // -1 stands in for the rev of a note that this device does not have. The write creates the
    // row, already deleted.
    QCOMPARE(m_store->writeRemoteVersion(unknown, -1), ApplyResult::Applied);
    // The unknown note has no text, so it is not offered for restoring.
    QCOMPARE(m_store->recentlyDeleted(20).size(), 1);
    QCOMPARE(m_store->recentlyDeleted(20).first().id, local.id);
    QVERIFY(m_store->createdHere(local.id));
    // A note that came from elsewhere has no creation by this device in the log, even though its
    // row was inserted here.
    QVERIFY(!m_store->createdHere(unknown.id));

    // A remote version that is no tombstone brings its own text, as always.
    Note revived = remoteVersion(local.id, QStringLiteral("revived"));
    // applied.rev is the rev that the tombstone left. The deletion kept the old text only because
    // it brought none; a live version replaces it.
    QCOMPARE(m_store->writeRemoteVersion(revived, applied.rev), ApplyResult::Applied);
    QCOMPARE(m_store->note(local.id)->body, QStringLiteral("revived"));
    QVERIFY(!m_store->note(local.id)->deleted);
}

void TestNoteStore::notesByIdIncludeDeletedOnes()
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        ids << m_store->createNote(QStringLiteral("yellow")).id;
        QTest::qWait(2);
    }
    QVERIFY(m_store->saveGeometry(ids[2], QRect(5, 6, 200, 150)));
    QVERIFY(m_store->deleteNote(ids[0]));
    // Asked for the newest first and with an id that does not exist. The answer is ordered by
    // creation and simply lacks the unknown note.
    const QList<Note> notes = m_store->notesById({ids[2], ids[0], QStringLiteral("no-such-note")});
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes[0].id, ids[0]);
    QVERIFY(notes[0].deleted);
    QVERIFY(notes[0].geometry.isNull());
    QCOMPARE(notes[1].id, ids[2]);
    QVERIFY(!notes[1].deleted);
    QCOMPARE(notes[1].geometry, QRect(5, 6, 200, 150));
    // Asking for no ids gives no notes, not all of them.
    QVERIFY(m_store->notesById({}).isEmpty());

    // Notes made in one millisecond come in the order they were made, whatever order the ids are in.
    m_store->setClock([] { return qint64(1800000000000); });
    QStringList sameTime;
    // A QSet has no order of its own, so the order of the result can only come from the store.
    QSet<QString> wanted;
    for (int i = 0; i < 12; ++i) {
        sameTime << m_store->createNote(QStringLiteral("blue")).id;
        wanted.insert(sameTime.last());
    }
    QStringList order;
    for (const Note &note : m_store->notesById(wanted))
        order << note.id;
    QCOMPARE(order, sameTime);
}

namespace {

// The ids the list shows for a query, in its order.
QStringList listedIds(const NoteStore &store, const QString &typed)
{
    QStringList ids;
    bool ok = false;
    for (const NoteListItem &item : store.listNotes(SearchQuery(typed), &ok))
        ids << item.id;
    if (!ok)
        ids << QStringLiteral("(failed: %1)").arg(store.lastError());
    return ids;
}

// A database as each earlier version of the program left it, with the same three notes: a live one with
// accents, a plain one and a deleted one that still holds its text.
void writeEarlierSchema(const DatabaseInspector &db, int version)
{
    QStringList statements = {
        QStringLiteral("CREATE TABLE meta ( key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE notes ( id TEXT PRIMARY KEY, body TEXT NOT NULL DEFAULT '', color TEXT NOT NULL, "
                       "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, "
                       "rev INTEGER NOT NULL DEFAULT 1%1)")
            .arg(version >= 2 ? QStringLiteral(", conflict_of TEXT NOT NULL DEFAULT ''") : QString()),
        QStringLiteral("CREATE TABLE note_geometry ( note_id TEXT NOT NULL REFERENCES notes(id), device_id TEXT NOT "
                       "NULL, x INTEGER NOT NULL, y INTEGER NOT NULL, w INTEGER NOT NULL, h INTEGER NOT NULL, PRIMARY "
                       "KEY (note_id, device_id))"),
        QStringLiteral("CREATE TABLE changes ( seq INTEGER PRIMARY KEY AUTOINCREMENT, note_id TEXT NOT NULL, field "
                       "TEXT NOT NULL, value TEXT, changed_at INTEGER NOT NULL, device_id TEXT NOT NULL, synced "
                       "INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE sync_items ( note_id TEXT PRIMARY KEY, synced_hash TEXT NOT NULL, remote_etag "
                       "TEXT NOT NULL%1)")
            .arg(version >= 4 ? QStringLiteral(", synced_rev INTEGER") : QString()),
        QStringLiteral("CREATE TABLE sync_state ( id INTEGER PRIMARY KEY CHECK (id = 1), kind TEXT NOT NULL, location "
                       "TEXT NOT NULL, username TEXT NOT NULL DEFAULT '', encrypted INTEGER NOT NULL, key_id TEXT NOT "
                       "NULL DEFAULT '', last_sync_at INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL DEFAULT "
                       "'')"),
        QStringLiteral("INSERT INTO meta (key, value) VALUES ('device_id', 'device-one')"),
        QStringLiteral("INSERT INTO meta (key, value) VALUES ('schema_version', '%1')").arg(version),
        QStringLiteral("INSERT INTO notes (id, body, color, created_at, updated_at) VALUES ('plain', 'Buy bread', "
                       "'blue', 1, 10)"),
        QStringLiteral("INSERT INTO notes (id, body, color, created_at, updated_at) VALUES ('accents', 'Café au "
                       "lait\nmit Hafermilch', 'yellow', 2, 20)"),
        QStringLiteral("INSERT INTO notes (id, body, color, created_at, updated_at, deleted, rev) VALUES ('gone', "
                       "'Gelöschte Zeile', 'pink', 3, 30, 1, 2)"),
        QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h) VALUES ('accents', 'device-one', "
                       "300, 200, 240, 220)"),
    };
    if (version >= 3) {
        statements << "CREATE TABLE note_versions ( note_id TEXT PRIMARY KEY, version_vector TEXT NOT NULL, "
                      "content_hash TEXT NOT NULL)";
    }
    if (version >= 4) {
        statements << "CREATE INDEX changes_by_note ON changes (note_id, changed_at)"
                   << "INSERT INTO meta (key, value) VALUES ('synced_target', '')";
    }
    // A failed check leaves this helper only and marks the test as failed; the caller carries on.
    for (const QString &statement : std::as_const(statements))
        QVERIFY2(db.exec(statement), qPrintable(statement));
}

} // namespace

void TestNoteStore::migrationFromEveryEarlierVersion_data()
{
    // Versions 1 to 4 are written out as they were. 5 and 6 are made from a version 4 file that is
    // upgraded to today's schema and then cut back.
    QTest::addColumn<int>("version");
    for (int version = 1; version <= 5; ++version)
        QTest::addRow("version %d", version) << version;
    // Version 6, opened meanwhile by a build whose SQLite has no full-text index: its triggers went, and
    // the index no longer holds what the notes hold.
    QTest::newRow("version 6, its index without triggers") << 6;
}

// Every earlier database is brought up to date with its notes intact and every note found by its words;
// from then on the index follows the notes, and opening again changes nothing.
void TestNoteStore::migrationFromEveryEarlierVersion()
{
    QFETCH(int, version);
    // The store that init opened is not wanted here: its file would already have today's schema.
    m_store.reset();
    QFile::remove(path());
    {
        DatabaseInspector db(path());
        if (version < 5) {
            writeEarlierSchema(db, version);
        } else if (version == 5) {
            // Version 5 as the build before the notes list left it: everything of today's but the list's
            // own step.
            writeEarlierSchema(db, 4);
            {
                // The block upgrades the version 4 file and closes the store again before anything
                // is taken away from it.
                NoteStore current(path());
                QVERIFY2(current.open(), qPrintable(current.lastError()));
            }
            // The triggers are what carries changes of notes over to the index, so they go before
            // the table that they work on.
            for (const char *trigger : {"note_search_insert", "note_search_update", "note_search_delete"})
                QVERIFY(db.exec(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(trigger))));
            QVERIFY(db.exec(QStringLiteral("DROP TABLE note_search")));
            QVERIFY(db.exec(QStringLiteral("DROP TABLE settings")));
            // The two columns came later than version 5. If they stayed, the upgrade would not
            // have to add them.
            QVERIFY(db.exec(QStringLiteral("ALTER TABLE note_geometry DROP COLUMN on_top")));
            QVERIFY(db.exec(QStringLiteral("ALTER TABLE note_geometry DROP COLUMN text_size")));
            QVERIFY(db.exec(QStringLiteral("UPDATE meta SET value = '5' WHERE key = 'schema_version'")));
        } else {
            writeEarlierSchema(db, 4);
            {
                NoteStore current(path());
                QVERIFY2(current.open(), qPrintable(current.lastError()));
            }
            for (const char *trigger : {"note_search_insert", "note_search_update", "note_search_delete"})
                QVERIFY(db.exec(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(trigger))));
            // Without the triggers this change does not reach the index, which still knows the
            // note as "Buy bread". The upgrade has to fill the index anew; just putting the
            // triggers back would leave "butter" unfindable.
            QVERIFY(db.exec(QStringLiteral("UPDATE notes SET body = 'Buy bread and butter' WHERE id = 'plain'")));
            QVERIFY(db.exec(QStringLiteral("ALTER TABLE note_geometry DROP COLUMN text_size")));
            QVERIFY(db.exec(QStringLiteral("UPDATE meta SET value = '6' WHERE key = 'schema_version'")));
        }
    }
    // The first round upgrades the file, the second opens the upgraded one. Both must give the
    // same answers.
    for (int round = 0; round < 2; ++round) {
        NoteStore store(path());
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        QVERIFY(store.hasSearchIndex());
        QCOMPARE(store.deviceId(), QStringLiteral("device-one"));
        // Two half-typed words without the accent find "Café au lait" with "Hafermilch" on its
        // second line: accents are ignored, and the beginning of each word is enough.
        QCOMPARE(listedIds(store, QStringLiteral("cafe hafer")), QStringList{"accents"});
        QCOMPARE(listedIds(store, QStringLiteral("geloscht")), QStringList{"gone"});
        // An empty query lists everything: the live notes by last edit, 20 before 10, and then the
        // deleted one, although its time of 30 is the latest.
        QCOMPARE(listedIds(store, QString()), (QStringList{"accents", "plain", "gone"}));
        // Only the version 6 file had the word added, so the others must not find anything.
        QCOMPARE(listedIds(store, QStringLiteral("butter")), version == 6 ? QStringList{"plain"} : QStringList());
        const QList<Note> live = store.loadNotes();
        QCOMPARE(live.size(), 2);
        // loadNotes orders by creation, where this note's 2 comes after the other one's 1.
        QCOMPARE(live.last().body, QStringLiteral("Café au lait\nmit Hafermilch"));
        QCOMPARE(live.last().geometry, QRect(300, 200, 240, 220));
        QVERIFY(!live.last().keepOnTop);
        QCOMPARE(live.last().textSize, 0);
    }
    NoteStore store(path());
    QVERIFY(store.open());
    QVERIFY(store.setTextSize(QStringLiteral("accents"), 18));
    QCOMPARE(store.loadNotes().last().textSize, 18);
    // A write after the upgrade shows that the triggers are back: the old word is gone from the
    // index and the new one is in it.
    QVERIFY(store.setBody(QStringLiteral("accents"), QStringLiteral("Tee")));
    QCOMPARE(listedIds(store, QStringLiteral("cafe")), QStringList());
    QCOMPARE(listedIds(store, QStringLiteral("tee")), QStringList{"accents"});
    DatabaseInspector db(path());
    QCOMPARE(db.value(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")).toString(),
             currentSchemaVersion);
    // One entry for each note, the deleted one included. An upgrade that filled the index twice
    // would leave more.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM note_search")).toInt(), 3);
}

void TestNoteStore::listFindsNotesByTheirWords_data()
{
    QTest::addColumn<bool>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("bodies");
    // The same answers through the full-text index and through reading every note.
    for (const bool index : {true, false}) {
        const char *way = index ? "index" : "scan";
        QTest::addRow("%s: accent-insensitive", way) << index << "cafe" << QStringList{"Meet at the Café"};
        QTest::addRow("%s: case-insensitive", way) << index << "MEET" << QStringList{"Meet at the Café"};
        // Finds every word that starts this way, with or without the rest, and capital letters do
        // not matter.
        QTest::addRow("%s: a word half typed", way) << index << "rés" << QStringList{"résistance", "Résumé for Ada"};
        // "résistance" starts with res as well, but that note has no word that starts with ada,
        // and all the typed words must be found.
        QTest::addRow("%s: every word, any order", way) << index << "ada res" << QStringList{"Résumé for Ada"};
        // "sume" occurs inside "Résumé" only. Words match from their beginning, in the index as
        // well as in the scan.
        QTest::addRow("%s: no word inside a word", way) << index << "sume" << QStringList();
        QTest::addRow("%s: an operator word", way) << index << "not" << QStringList{"not today"};
        // The quote is left unclosed. It must not be read as part of a query's syntax, and the
        // word after it still counts.
        QTest::addRow("%s: quotes typed", way) << index << "\"today" << QStringList{"not today"};
        QTest::addRow("%s: on a later line", way) << index << "olive" << QStringList{"shopping\n\nolive oil"};
        QTest::addRow("%s: nothing matches", way) << index << "zebra" << QStringList();
    }
}

void TestNoteStore::listFindsNotesByTheirWords()
{
    QFETCH(bool, index);
    QFETCH(QString, typed);
    QFETCH(QStringList, bodies);
    qint64 now = 1800000000000;
    m_store->setClock([&now] { return now; });
    for (const char *body :
         {"résistance", "Meet at the Café", "Résumé for Ada", "not today", "shopping\n\nolive oil"}) {
        // A second between the notes gives each its own time of edit, which decides the order of
        // the list.
        now += 1000;
        const Note note = m_store->createNote(QStringLiteral("yellow"));
        QVERIFY(m_store->setBody(note.id, QString::fromUtf8(body)));
    }
    // Passing false makes the store read every note although the index exists, and hasSearchIndex
    // then says that there is none.
    m_store->useSearchIndex(index);
    QCOMPARE(m_store->hasSearchIndex(), index);
    bool ok = false;
    QStringList found;
    for (const NoteListItem &item : m_store->listNotes(SearchQuery(typed), &ok))
        found << item.text;
    QVERIFY(ok);
    // Newest edit first.
    std::reverse(bodies.begin(), bodies.end());
    QCOMPARE(found, bodies);
}

void TestNoteStore::listOrderAndDeletedNotes()
{
    qint64 now = 1800000000000;
    m_store->setClock([&now] { return now; });
    // Creates a note one second after the previous one and gives its id, or an empty id when the
    // text could not be saved. An empty body is not written at all, so such a note stays as it was
    // created.
    auto make = [&](const QString &body, const QString &color = QStringLiteral("yellow")) {
        now += 1000;
        const QString id = m_store->createNote(color).id;
        if (!body.isEmpty() && !m_store->setBody(id, body))
            return QString();
        return id;
    };
    const QString older = make(QStringLiteral("older"));
    const QString newer = make(QStringLiteral("newer"), QStringLiteral("green"));
    // An empty note that stays live. It is listed, while the empty one that gets deleted below is
    // not.
    const QString empty = make(QString());
    const QString deletedFirst = make(QStringLiteral("deleted first"));
    const QString deletedLast = make(QStringLiteral("deleted last"));
    const QString deletedEmpty = make(QString());
    const QString longNote = make(QString(1000, QLatin1Char('x')));
    for (const QString &id : {deletedFirst, deletedLast, deletedEmpty}) {
        now += 1000;
        QVERIFY(m_store->deleteNote(id));
    }
    now += 1000;
    // The oldest note is edited at second 11 and so moves ahead of everything created after it.
    QVERIFY(m_store->setBody(older, QStringLiteral("older, edited last")));
    QVERIFY(m_store->createConflictCopy(*m_store->note(newer), QStringLiteral("newer, my version")));

    bool ok = false;
    const QList<NoteListItem> items = m_store->listNotes(SearchQuery(), &ok);
    QVERIFY(ok);
    QStringList ids;
    for (const NoteListItem &item : items)
        ids << item.id;
    // The copy's id is read from the head of the list, so the comparison below cannot prove that
    // the copy is there. The conflictCopy flag and the colour checked further down do.
    const QString copy = ids.first();
    // Live notes by their last edit (the copy keeps the time of the edit it holds); then the deleted ones
    // that hold text, last deleted first.
    QCOMPARE(ids, (QStringList{copy, older, longNote, empty, newer, deletedLast, deletedFirst}));
    QCOMPARE(items.at(1).text, QStringLiteral("older, edited last"));
    QCOMPARE(items.at(1).updatedAt, now);
    // The list gets the beginning of a text only. The note's 1000 characters are cut to
    // listTextLength.
    QCOMPARE(items.at(2).text.size(), NoteStore::listTextLength);
    QVERIFY(items.at(0).conflictCopy);
    QCOMPARE(items.at(0).color, QStringLiteral("green"));
    QVERIFY(!items.at(1).conflictCopy);
    QVERIFY(!items.at(4).deleted);
    QVERIFY(items.at(5).deleted);
    QCOMPARE(items.at(5).text, QStringLiteral("deleted last"));
}

// Whatever writes a note, on whichever connection, the list finds it by the words it holds now.
void TestNoteStore::searchIndexFollowsEveryWrite()
{
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    // The word is searched for before it is written, so that finding it later is owed to the edit.
    QCOMPARE(listedIds(*m_store, QStringLiteral("milk")), QStringList());
    QVERIFY(m_store->setBody(note.id, QStringLiteral("milk")));
    QCOMPARE(listedIds(*m_store, QStringLiteral("milk")), QStringList{note.id});

    QCOMPARE(m_store->saveTypedBody(note.id, QStringLiteral("milk"), QStringLiteral("oat milk")), SaveResult::Saved);
    QCOMPARE(listedIds(*m_store, QStringLiteral("oat")), QStringList{note.id});

    // Typed on a version a pass replaced: the typed text is a copy, found by its own words.
    {
        // The change is made on another connection, and m_store must find it at once through the
        // shared file.
        NoteStore syncThread(path());
        QVERIFY(syncThread.open());
        Note remote = *syncThread.note(note.id);
        remote.body = QStringLiteral("soy milk");
        QCOMPARE(syncThread.writeRemoteVersion(remote, remote.rev), ApplyResult::Applied);
    }
    QCOMPARE(listedIds(*m_store, QStringLiteral("soy")), QStringList{note.id});
    QCOMPARE(listedIds(*m_store, QStringLiteral("oat")), QStringList());
    QString copy;
    // The user typed on "oat milk", but the note says "soy milk" by now, so "rice milk" becomes a
    // note of its own.
    QCOMPARE(m_store->saveTypedBody(note.id, QStringLiteral("oat milk"), QStringLiteral("rice milk"), &copy),
             SaveResult::KeptAsCopy);
    QCOMPARE(listedIds(*m_store, QStringLiteral("rice")), QStringList{copy});
    // Both "soy milk" and "rice milk" hold the word.
    QCOMPARE(listedIds(*m_store, QStringLiteral("milk")).size(), 2);

    // Deleted notes stay findable, in their own part of the list, and come back from there.
    QVERIFY(m_store->deleteNote(note.id));
    QList<NoteListItem> found = m_store->listNotes(SearchQuery(QStringLiteral("soy")));
    QCOMPARE(found.size(), 1);
    QVERIFY(found.first().deleted);
    // The live copy says "rice milk", not "soy milk", so it does not stand in for the deleted note
    // and the note itself comes back.
    QCOMPARE(m_store->restoreNote(note.id), ApplyResult::Applied);
    QVERIFY(!m_store->listNotes(SearchQuery(QStringLiteral("soy"))).first().deleted);

    // A tombstone from another device keeps the last text here, so the note is still found by it.
    const Note remote = remoteVersion(QStringLiteral("0190aaaa-0000-7000-8000-000000000001"), QStringLiteral("mango"));
    QCOMPARE(m_store->writeRemoteVersion(remote, -1), ApplyResult::Applied);
    QCOMPARE(listedIds(*m_store, QStringLiteral("mango")), QStringList{remote.id});
    Note tombstone = *m_store->note(remote.id);
    // The tombstone is sent without a text, as another device would send it. The row keeps
    // "mango", and the index has to keep it with the row.
    tombstone.body.clear();
    tombstone.deleted = true;
    QCOMPARE(m_store->writeRemoteVersion(tombstone, tombstone.rev), ApplyResult::Applied);
    found = m_store->listNotes(SearchQuery(QStringLiteral("mango")));
    QCOMPARE(found.size(), 1);
    QVERIFY(found.first().deleted);
}

// The index is written in the edit's own transaction: an edit the database refuses leaves it as it was.
void TestNoteStore::refusedWriteLeavesTheIndexAlone()
{
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("milk")));
    {
        DatabaseInspector db(path());
        // Refuses the log entry that belongs to each edit. The note and its index entry are part
        // of the same transaction, so they must be undone with it.
        QVERIFY(db.exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON changes BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    }
    QVERIFY(!m_store->setBody(note.id, QStringLiteral("eggs")));
    // A note that could not be created comes back without an id, which is how a caller recognises
    // the failure.
    QVERIFY(m_store->createNote(QStringLiteral("blue")).id.isEmpty());
    QCOMPARE(listedIds(*m_store, QStringLiteral("eggs")), QStringList());
    QCOMPARE(listedIds(*m_store, QStringLiteral("milk")), QStringList{note.id});
    DatabaseInspector db(path());
    // Only the first note is in the index; the refused one left no entry behind.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM note_search")).toInt(), 1);
}

void TestNoteStore::keepOnTopIsPerDeviceAndNoEdit()
{
    const Note placed = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->saveGeometry(placed.id, QRect(10, 20, 240, 220)));
    const Note unplaced = m_store->createNote(QStringLiteral("blue"));
    const Note unknown = m_store->createNote(QStringLiteral("pink"));
    DatabaseInspector db(path());
    // Another device's rectangle for the same note, with its own choice.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h, on_top) VALUES ('%1', "
                                   "'other-device', 0, 0, 100, 100, 1)")
                        .arg(placed.id)));
    const int changes = db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt();

    // This note has a place already, so the choice goes into its row.
    QVERIFY(m_store->setKeepOnTop(placed.id, true));
    // The rectangle is for a note that has no place yet: the choice is kept in the row of a place,
    // so one has to be created with it.
    QVERIFY(m_store->setKeepOnTop(unplaced.id, true, QRect(400, 300, 250, 200)));
    // Nowhere to keep the choice: nothing is made up.
    QVERIFY(m_store->setKeepOnTop(unknown.id, true));
    // A later move keeps it.
    QVERIFY(m_store->saveGeometry(placed.id, QRect(50, 60, 240, 220)));

    QHash<QString, Note> loaded;
    for (const Note &note : m_store->loadNotes())
        loaded.insert(note.id, note);
    QVERIFY(loaded[placed.id].keepOnTop);
    QCOMPARE(loaded[placed.id].geometry, QRect(50, 60, 240, 220));
    QVERIFY(loaded[unplaced.id].keepOnTop);
    QCOMPARE(loaded[unplaced.id].geometry, QRect(400, 300, 250, 200));
    // The call succeeded, but with neither a stored place nor a given one there was no row to
    // write to.
    QVERIFY(!loaded[unknown.id].keepOnTop);
    QVERIFY(loaded[unknown.id].geometry.isNull());
    QVERIFY(m_store->notesById({placed.id}).first().keepOnTop);
    // Neither the rev nor the log moved, so no other device hears of the choice.
    QCOMPARE(m_store->note(placed.id)->rev, placed.rev);
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), changes);

    QVERIFY(m_store->setKeepOnTop(placed.id, false));
    QVERIFY(!m_store->notesById({placed.id}).first().keepOnTop);
    // The other device chose to keep its window on top, and switching it off here must not change
    // that.
    QCOMPARE(db.value(QStringLiteral("SELECT on_top FROM note_geometry WHERE device_id = 'other-device'")).toInt(), 1);
}

// Like the place, the size of a note's text is this screen's matter: no edit, no sync, another device's own.
void TestNoteStore::textSizeIsPerDeviceAndNoEdit()
{
    const Note placed = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->saveGeometry(placed.id, QRect(10, 20, 240, 220)));
    const Note unplaced = m_store->createNote(QStringLiteral("blue"));
    const Note unknown = m_store->createNote(QStringLiteral("pink"));
    const Note damaged = m_store->createNote(QStringLiteral("green"));
    DatabaseInspector db(path());
    // Two rows are put in: another device's size for the same note, and one for this device with a
    // size of 100000 that no caller would choose. The device id is looked up in SQL so that the
    // second row counts as this device's own.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h, text_size) VALUES "
                                   "('%1', 'other-device', 0, 0, 100, 100, 30), ('%2', (SELECT value FROM meta WHERE "
                                   "key = 'device_id'), 0, 0, 100, 100, 100000)")
                        .arg(placed.id, damaged.id)));
    const int changes = db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt();

    QVERIFY(m_store->setTextSize(placed.id, 20));
    QVERIFY(m_store->setTextSize(unplaced.id, 11, QRect(400, 300, 250, 200)));
    QVERIFY(m_store->setTextSize(unknown.id, 24));
    // Moving the window and keeping it on top both write to the same row afterwards, and neither
    // may lose the text size.
    QVERIFY(m_store->saveGeometry(placed.id, QRect(50, 60, 240, 220)));
    QVERIFY(m_store->setKeepOnTop(placed.id, true));

    QHash<QString, Note> loaded;
    for (const Note &note : m_store->loadNotes())
        loaded.insert(note.id, note);
    QCOMPARE(loaded[placed.id].textSize, 20);
    QCOMPARE(loaded[placed.id].geometry, QRect(50, 60, 240, 220));
    QCOMPARE(loaded[unplaced.id].textSize, 11);
    QCOMPARE(loaded[unplaced.id].geometry, QRect(400, 300, 250, 200));
    QCOMPARE(loaded[unknown.id].textSize, 0);
    QVERIFY(loaded[unknown.id].geometry.isNull());
    // The stored 100000 is not passed on: the note is loaded with 0, the same as a note without a
    // size of its own.
    QCOMPARE(loaded[damaged.id].textSize, 0);
    QCOMPARE(m_store->notesById({placed.id}).first().textSize, 20);
    QCOMPARE(m_store->note(placed.id)->rev, placed.rev);
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), changes);
    QCOMPARE(db.value(QStringLiteral("SELECT text_size FROM note_geometry WHERE device_id = 'other-device'")).toInt(),
             30);

    // A conflict copy opens beside its note in the same size, to be read side by side.
    const QString copy = QStringLiteral("019400aa-0000-7000-8000-0000000000c0");
    // Here the caller chooses the copy's id, so the copy can be looked up without searching for
    // it.
    QVERIFY(m_store->createConflictCopy(*m_store->note(placed.id), QStringLiteral("other words"), copy));
    QCOMPARE(m_store->notesById({copy}).first().textSize, 20);
    // 0 takes the choice back: the note then reads like one whose size was never set.
    QVERIFY(m_store->setTextSize(placed.id, 0));
    QCOMPARE(m_store->notesById({placed.id}).first().textSize, 0);
}

void TestNoteStore::settingsArePerDatabase()
{
    // A setting that was never saved gives a null string, which a caller can tell from a saved
    // empty one.
    QVERIFY(m_store->setting(QStringLiteral("notes_hidden")).isNull());
    QVERIFY(m_store->saveSetting(QStringLiteral("notes_hidden"), QStringLiteral("1")));
    QVERIFY(m_store->saveSetting(QStringLiteral("global_shortcut"), QString()));
    // The second value for the same name replaces the first and does not fail on the existing row.
    QVERIFY(m_store->saveSetting(QStringLiteral("notes_hidden"), QStringLiteral("0")));
    // The next store has to read the settings from the file, so what is checked below cannot come
    // from the memory of the store that saved them.
    m_store = std::make_unique<NoteStore>(path());
    QVERIFY(m_store->open());
    QCOMPARE(m_store->setting(QStringLiteral("notes_hidden")), QStringLiteral("0"));
    // Chosen empty is not the same as never chosen.
    const QString shortcut = m_store->setting(QStringLiteral("global_shortcut"));
    // isNull is asked directly, because a comparison of strings treats null and empty as equal.
    // The null string that was saved above must come back as an empty one that is not null.
    QVERIFY(!shortcut.isNull());
    QVERIFY(shortcut.isEmpty());
}

// A transaction that ends without a commit takes back everything in it, what inner transactions kept
// included; an inner one that ends so takes back only itself.
void TestNoteStore::uncommittedTransactionKeepsNothing()
{
    const Note kept = m_store->createNote(QStringLiteral("yellow"));
    {
        // The store's own writes below run inside this transaction. Each of them succeeds, yet
        // none is final while the outer one is open.
        WriteTransaction outer(m_store->database());
        QVERIFY(outer);
        QVERIFY(m_store->setBody(kept.id, QStringLiteral("taken back")));
        QVERIFY(!m_store->createNote(QStringLiteral("green")).id.isEmpty());
    }
    QCOMPARE(m_store->loadNotes().size(), 1);
    // A new note has an empty body; the edit and the second note went when the block ended without
    // a commit.
    QCOMPARE(m_store->note(kept.id)->body, QString());

    {
        WriteTransaction outer(m_store->database());
        QVERIFY(outer);
        QVERIFY(m_store->setBody(kept.id, QStringLiteral("kept")));
        {
            WriteTransaction inner(m_store->database());
            QVERIFY(inner);
            // The change of colour succeeds, then inner ends without a commit. Only this change is
            // taken back, and the body written before it stays with outer.
            QVERIFY(m_store->setColor(kept.id, QStringLiteral("pink")));
        }
        QVERIFY(outer.commit());
        // A transaction can be committed once. The second call says no and must not touch what has
        // been written.
        QVERIFY(!outer.commit());
    }
    QCOMPARE(m_store->note(kept.id)->body, QStringLiteral("kept"));
    QCOMPARE(m_store->note(kept.id)->color, QStringLiteral("yellow"));
    // The connection is free again: a write of its own commits by itself.
    QVERIFY(m_store->setColor(kept.id, QStringLiteral("blue")));
    // Read through another connection, which sees committed data only. m_store itself would also
    // show a change that is still waiting in an open transaction.
    NoteStore other(path());
    QVERIFY(other.open());
    QCOMPARE(other.note(kept.id)->color, QStringLiteral("blue"));
}

void TestNoteStore::readsReportFailures_data()
{
    QTest::addColumn<QString>("read");
    // The fragment has to occur in the SQL text that the read runs, so it must be changed together
    // with the store's statements. One that matches nothing is noticed: the test demands that a
    // statement really failed.
    QTest::addColumn<QByteArray>("statement"); // a fragment of the statement that fails
    QTest::newRow("note") << "note" << QByteArray("FROM notes WHERE id =");
    QTest::newRow("loadNotes") << "loadNotes" << QByteArray("WHERE n.deleted = 0");
    QTest::newRow("notesById") << "notesById" << QByteArray("json_each");
    QTest::newRow("allNotes") << "allNotes" << QByteArray("FROM notes ORDER BY created_at");
    QTest::newRow("recentlyDeleted") << "recentlyDeleted" << QByteArray("LEFT JOIN note_deletions");
    QTest::newRow("nearbyNoteHolding") << "nearbyNoteHolding" << QByteArray("AS root");
    QTest::newRow("createdHere") << "createdHere" << QByteArray("field = 'create'");
    QTest::newRow("conflictCount") << "conflictCount" << QByteArray("conflict_of != ''");
    // The three values from meta are read with the same statement, so these rows share one
    // fragment.
    QTest::newRow("deviceId") << "deviceId" << QByteArray("FROM meta WHERE key =");
    QTest::newRow("deviceInstance") << "deviceInstance" << QByteArray("FROM meta WHERE key =");
    QTest::newRow("keychainId") << "keychainId" << QByteArray("FROM meta WHERE key =");
}

// A read that fails says so, and no caller can take its empty answer for an empty table.
void TestNoteStore::readsReportFailures()
{
    QFETCH(QString, read);
    QFETCH(QByteArray, statement);
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("text")));
    QVERIFY(m_store->saveGeometry(note.id, QRect(1, 2, 200, 100)));
    // Runs the read that the row names. The results are thrown away on purpose, because only the
    // ok flag and the error matter. The QFAIL at the end leaves just the lambda, but it marks the
    // test as failed.
    const auto run = [&](bool *ok) {
        if (read == QLatin1String("note"))
            static_cast<void>(m_store->note(note.id, ok));
        else if (read == QLatin1String("loadNotes"))
            static_cast<void>(m_store->loadNotes(ok));
        else if (read == QLatin1String("notesById"))
            static_cast<void>(m_store->notesById({note.id}, ok));
        else if (read == QLatin1String("allNotes"))
            static_cast<void>(m_store->allNotes(ok));
        else if (read == QLatin1String("recentlyDeleted"))
            static_cast<void>(m_store->recentlyDeleted(10, ok));
        else if (read == QLatin1String("nearbyNoteHolding"))
            static_cast<void>(m_store->nearbyNoteHolding(note.id, QStringLiteral("text"), ok));
        else if (read == QLatin1String("createdHere"))
            static_cast<void>(m_store->createdHere(note.id, ok));
        else if (read == QLatin1String("conflictCount"))
            static_cast<void>(m_store->conflictCount(ok));
        else if (read == QLatin1String("deviceId"))
            static_cast<void>(m_store->deviceId(ok));
        else if (read == QLatin1String("deviceInstance"))
            static_cast<void>(m_store->deviceInstance(ok));
        else if (read == QLatin1String("keychainId"))
            static_cast<void>(m_store->keychainId(ok));
        else
            QFAIL("unknown read");
    };

    bool ok = false;
    // A healthy run first, with ok starting as false: the read must set it to true. Without this,
    // a read that always reports failure would pass the test.
    run(&ok);
    QVERIFY2(ok, qPrintable(m_store->lastError()));
    // From here to the end of the test, statements with this fragment fail on the store's
    // connection. The guard must therefore come after the healthy run.
    const FailingStatements failing(m_store->connectionName(), statement);
    QVERIFY(failing.isValid());
    // Clears an older message, so that the one found at the end comes from the failed read.
    m_store->database().setLastError(QString());
    // Starts the other way round this time, so that the read has to set it to false itself.
    ok = true;
    run(&ok);
    QVERIFY2(failing.failed() > 0, "the statement of the read did not run");
    QVERIFY(!ok);
    QVERIFY(!m_store->lastError().isEmpty());
}

void TestNoteStore::writesStopAtAFailedRead_data()
{
    // These are the writes that compare the note with something before they act. Each row makes
    // that first look fail.
    QTest::addColumn<QString>("write");
    QTest::newRow("typed text") << "saveTypedBody";
    QTest::newRow("deletion") << "deleteNoteIfUnchanged";
    QTest::newRow("colour") << "setColorIfUnchanged";
    QTest::newRow("dismissed mark") << "clearConflictIfUnchanged";
    QTest::newRow("restore") << "restoreNote";
}

// A write that first looks at the note it is for fails when that look fails: it neither takes the note
// for one that moved on or vanished (and keeps typed text as a copy of it) nor writes anything.
void TestNoteStore::writesStopAtAFailedRead()
{
    QFETCH(QString, write);
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("shown")));
    QVERIFY(m_store->createConflictCopy(*m_store->note(note.id), QStringLiteral("copy")));
    // The copy has a conflict mark, which clearConflictIfUnchanged needs, and the note deleted
    // below is there for restoreNote. All rows share the same three notes.
    const Note copy = m_store->loadNotes().last();
    const Note gone = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(gone.id, QStringLiteral("deleted text")));
    QVERIFY(m_store->deleteNote(gone.id));
    const QList<Note> before = m_store->allNotes();

    {
        // The failure is limited to this block. The reads afterwards use a healthy connection and
        // can show what is really stored.
        const FailingStatements failing(m_store->connectionName(), "FROM notes WHERE id =");
        QVERIFY(failing.isValid());
        if (write == QLatin1String("saveTypedBody")) {
            // Taking the failed look for "no such note" would make a copy of the typed text each
            // time the database is busy or broken. Failed leaves the text with the caller instead.
            QCOMPARE(m_store->saveTypedBody(note.id, QStringLiteral("shown"), QStringLiteral("typed")),
                     SaveResult::Failed);
        } else if (write == QLatin1String("deleteNoteIfUnchanged")) {
            QCOMPARE(m_store->deleteNoteIfUnchanged(note.id, QStringLiteral("shown")), ApplyResult::ApplyFailed);
        } else if (write == QLatin1String("setColorIfUnchanged")) {
            QCOMPARE(m_store->setColorIfUnchanged(note.id, QStringLiteral("shown"), QStringLiteral("pink")),
                     ApplyResult::ApplyFailed);
        } else if (write == QLatin1String("clearConflictIfUnchanged")) {
            QCOMPARE(m_store->clearConflictIfUnchanged(copy.id, QStringLiteral("copy")), ApplyResult::ApplyFailed);
        } else if (write == QLatin1String("restoreNote")) {
            // ApplyFailed and not Stale: Stale would tell the caller that the note is gone, which
            // nobody knows here.
            QCOMPARE(m_store->restoreNote(gone.id), ApplyResult::ApplyFailed);
        } else {
            QFAIL("unknown write");
        }
        // Proves that the look at the note took place and failed; otherwise the results above
        // would have another cause.
        QVERIFY(failing.failed() > 0);
    }
    QVERIFY(!m_store->lastError().isEmpty());
    const QList<Note> after = m_store->allNotes();
    // The same number of rows means that no copy was made. allNotes has a fixed order, so the
    // notes can then be compared one by one.
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].body, before[i].body);
        QCOMPARE(after[i].color, before[i].color);
        QCOMPARE(after[i].deleted, before[i].deleted);
        QCOMPARE(after[i].conflictOf, before[i].conflictOf);
        // The rev is part of the comparison because a write that put back the same values would
        // still have raised it.
        QCOMPARE(after[i].rev, before[i].rev);
    }
}

// Sets up a QCoreApplication without a user interface. Qt needs one to load its database drivers,
// where the test of window places gets by with no application object at all.
QTEST_GUILESS_MAIN(TestNoteStore)
#include "TestNoteStore.moc"
