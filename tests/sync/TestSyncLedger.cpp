// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncLedger.h"

#include "store/NoteStore.h"
#include "store/WriteTransaction.h"
#include "support/DatabaseInspector.h"
#include "support/FailingStatements.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace corkwren;

namespace {

// Runs the SyncLedger against a real SQLite file in a temporary folder, with a fresh store and
// ledger for each test. The tests make local edits through NoteStore, let the ledger apply, record
// or migrate something, and then compare what both read back. What these two don't show, such as
// rows of the change log, is read with SQL through a DatabaseInspector on the same file. Two tests
// take tables or columns away and lower the schema version, so that reopening the store has to
// migrate. Others use a second connection, a second thread or statements made to fail.
QSet<QString> candidateIds(const SyncLedger &ledger)
{
    bool ok = false;
    QSet<QString> ids;
    // The range expression is evaluated once, before the first step of the loop, so ok already
    // holds the outcome of the read when it is checked below.
    for (const PushCandidate &candidate : ledger.pushCandidates(&ok))
        ids.insert(candidate.note.id);
    // Many tests expect an empty set, and a failed read would give one too. The extra entry makes
    // such a comparison fail and shows the reason in its output.
    if (!ok)
        ids.insert(QStringLiteral("read failed"));
    return ids;
}

} // namespace

// Qt Test calls init and cleanup around each test function, and around each row of those with a
// _data function, so no test finds notes, items or a target left by another.
class TestSyncLedger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void migrationTiesSyncedFlagsToTheTarget_data();
    void migrationTiesSyncedFlagsToTheTarget();
    void applyRemoteVersionChecksRev();
    void applyRemoteVersionInsertsOnlyNewNotes();
    void batchKeepsEachWriteWhole();
    void applyRemoteWithConflictCopyKeepsBoth();
    void syncStateAndItems();
    void recordSyncResult();
    void markChangesSynced();
    void pushCandidatesFollowEveryChange_data();
    void pushCandidatesFollowEveryChange();
    void migrationMakesEveryNoteACandidate();
    void twoConnectionsNeverLoseAnEdit();
    void sameTargetKeepsItemsOnlyWhenRead();
    void readsReportFailures_data();
    void readsReportFailures();

private:
    // Valid only between init and cleanup, since it goes through m_dir. Tests use it to open
    // further connections to the file that m_store has open.
    QString path() const { return m_dir->filePath(QStringLiteral("corkwren.sqlite")); }
    // Members are destroyed in reverse order, so the declaration order folder, store, ledger gives
    // the same teardown as cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<NoteStore> m_store;
    std::unique_ptr<SyncLedger> m_ledger;
};

void TestSyncLedger::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A check that fails in init makes Qt Test skip the test function, so the tests can use the
    // store and ledger without testing for null.
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<NoteStore>(path());
    QVERIFY2(m_store->open(), qPrintable(m_store->lastError()));
    m_ledger = std::make_unique<SyncLedger>(*m_store);
}

void TestSyncLedger::cleanup()
{
    // The ledger works on the store, and the store keeps a file open in the folder that
    // QTemporaryDir deletes, so they go in this order.
    m_ledger.reset();
    m_store.reset();
    m_dir.reset();
}

void TestSyncLedger::migrationTiesSyncedFlagsToTheTarget_data()
{
    QTest::addColumn<bool>("connected");
    // A database from before the flags named their target: they speak of the target set up then.
    QTest::newRow("target set up at the upgrade") << true;
    // With none set up, nobody can tell which target they speak of: they count for none.
    QTest::newRow("no target at the upgrade") << false;
}

// A note whose edits all reached the target counts as unchanged after the same target is set up again,
// however the database got there; on any other target none of its edits has arrived yet.
void TestSyncLedger::migrationTiesSyncedFlagsToTheTarget()
{
    QFETCH(bool, connected);
    const SyncState target{QStringLiteral("folder"), QStringLiteral("/a"), QString(), false, QString(), 0, QString()};
    // The target has to be set up before the edit is marked as synced, because the test is about
    // which target that mark belongs to.
    QVERIFY(m_ledger->saveSyncState(target));
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("on the target")));
    // Marks the changes up to the note's latest time, which covers both its creation and the body,
    // so nothing of the note is left unsynced.
    QVERIFY(m_ledger->markChangesSynced(note.id, m_store->note(note.id)->updatedAt));
    // In this row the database reaches the upgrade with its changes flagged as synced but no
    // target on record.
    if (!connected)
        QVERIFY(m_ledger->clearSyncState());
    // The store must be closed first: the schema is altered behind its back, and only a new open()
    // runs the migration.
    m_ledger.reset();
    m_store.reset();
    {
        DatabaseInspector db(path());
        // These three statements take the database back to version 2: no note_versions table, no
        // synced_target entry and the lower number. The notes and the synced flags of their
        // changes stay as they were.
        QVERIFY(db.exec(QStringLiteral("DROP TABLE note_versions")));
        QVERIFY(db.exec(QStringLiteral("DELETE FROM meta WHERE key = 'synced_target'")));
        QVERIFY(db.exec(QStringLiteral("UPDATE meta SET value = '2' WHERE key = 'schema_version'")));
    }
    m_store = std::make_unique<NoteStore>(path());
    QVERIFY2(m_store->open(), qPrintable(m_store->lastError()));
    m_ledger = std::make_unique<SyncLedger>(*m_store);
    bool ok = false;
    // The read succeeds only if the migration has created the table again. An empty answer alone
    // would not show that, since a failed read may be empty too, hence the check of ok.
    QVERIFY(m_ledger->noteVersions(&ok).isEmpty());
    QVERIFY(ok);

    QVERIFY(m_ledger->clearSyncState());
    QVERIFY(m_ledger->saveSyncState(target));
    // Clearing and saving the same target gives the flags back their meaning if they were tied to
    // it: with connected true the note is not listed, with connected false it is.
    QCOMPARE(m_ledger->notesWithUnsyncedChanges(&ok).contains(note.id), !connected);
    QVERIFY(ok);
    SyncState other = target;
    // A different location is enough to make it another target, even with the same kind. The note
    // then has unsynced changes in both rows.
    other.location = QStringLiteral("/b");
    QVERIFY(m_ledger->saveSyncState(other));
    QVERIFY(m_ledger->notesWithUnsyncedChanges().contains(note.id));
}

void TestSyncLedger::applyRemoteVersionChecksRev()
{
    const Note local = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(local.id, QStringLiteral("local")));
    // Read again after setBody, because the edit raised the revision beyond the one that
    // createNote returned.
    const Note read = *m_store->note(local.id);
    DatabaseInspector db(path());
    // Rows in changes stand for local edits still to be sent. The count is taken here to show at
    // the end that applying a remote version adds none.
    const int changesBefore = db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt();

    Note remote = remoteVersion(local.id, QStringLiteral("remote"));
    remote.conflictOf = QStringLiteral("origin");
    // One revision too low plays a sync pass that read the note before its last edit. The answer
    // must be Stale, with the body unchanged and no item saved, or the next pass would take the
    // remote version for applied.
    QCOMPARE(m_ledger->applyRemoteVersion(remote, read.rev - 1, {QStringLiteral("h1"), QStringLiteral("e1")}),
             ApplyResult::Stale);
    QCOMPARE(m_store->note(local.id)->body, QStringLiteral("local"));
    QVERIFY(m_ledger->syncItems().isEmpty());

    QCOMPARE(m_ledger->applyRemoteVersion(remote, read.rev, {QStringLiteral("h2"), QStringLiteral("e2")}),
             ApplyResult::Applied);
    const Note applied = *m_store->note(local.id);
    QCOMPARE(applied.body, remote.body);
    QCOMPARE(applied.color, remote.color);
    QCOMPARE(applied.createdAt, remote.createdAt);
    QCOMPARE(applied.updatedAt, remote.updatedAt);
    QCOMPARE(applied.deleted, false);
    QCOMPARE(applied.conflictOf, QStringLiteral("origin"));
    // Applying counts as a change of the note, so the revision goes up by one and whoever still
    // holds read.rev is stale in turn.
    QCOMPARE(applied.rev, read.rev + 1);
    QCOMPARE(m_ledger->syncItems().value(local.id).syncedHash, QStringLiteral("h2"));
    QCOMPARE(m_ledger->syncItems().value(local.id).remoteEtag, QStringLiteral("e2"));
    // Had the apply logged a change, the text that just came from the target would look like a
    // local edit.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), changesBefore);
}

void TestSyncLedger::applyRemoteVersionInsertsOnlyNewNotes()
{
    const Note remote = remoteVersion(QStringLiteral("0190a000-0000-7000-8000-000000000001"), QStringLiteral("new"));
    // A revision of -1 says that the caller found no note with this id. The note is then inserted
    // and starts at revision 1.
    QCOMPARE(m_ledger->applyRemoteVersion(remote, -1, {QStringLiteral("h"), QStringLiteral("e")}),
             ApplyResult::Applied);
    const auto stored = m_store->note(remote.id);
    QVERIFY(stored);
    QCOMPARE(stored->rev, 1);
    QCOMPARE(stored->body, QStringLiteral("new"));

    const Note existing = m_store->createNote(QStringLiteral("yellow"));
    // The same -1 for a note that does exist is a failure, not Stale: the insert must not replace
    // the note, an error is reported and no item is left behind.
    QCOMPARE(m_ledger->applyRemoteVersion(remoteVersion(existing.id, QStringLiteral("x")), -1,
                                          {QStringLiteral("h"), QStringLiteral("e")}),
             ApplyResult::ApplyFailed);
    QVERIFY(!m_store->lastError().isEmpty());
    QCOMPARE(m_store->note(existing.id)->body, QStringLiteral(""));
    QVERIFY(!m_ledger->syncItems().contains(existing.id));
}

// In a batch, a write that fails or finds its note moved leaves nothing of itself, and the others of the
// batch are committed; another connection sees none of them before the batch ends.
void TestSyncLedger::batchKeepsEachWriteWhole()
{
    const Note existing = m_store->createNote(QStringLiteral("yellow"));
    const Note edited = m_store->createNote(QStringLiteral("yellow"));
    // Taken before the edit on the next line, so this revision is out of date by the time the
    // batch uses it.
    const qint64 seenRev = m_store->note(edited.id)->rev;
    QVERIFY(m_store->setBody(edited.id, QStringLiteral("edited meanwhile")));
    const Note first = remoteVersion(QStringLiteral("0190a000-0000-7000-8000-000000000001"), QStringLiteral("one"));
    const Note last = remoteVersion(QStringLiteral("0190a000-0000-7000-8000-000000000002"), QStringLiteral("two"));
    const SyncItem item{QStringLiteral("h"), QStringLiteral("e")};

    // A second connection to the same file, which sees only what has been committed.
    NoteStore other(path());
    QVERIFY(other.open());
    {
        // The ledger's writes below run inside this outer transaction. Each must therefore be able
        // to undo its own part without ending the batch.
        WriteTransaction batch(m_store->database());
        QVERIFY(batch);
        QCOMPARE(m_ledger->applyRemoteVersion(first, -1, item), ApplyResult::Applied);
        QCOMPARE(m_ledger->applyRemoteVersion(remoteVersion(existing.id, QStringLiteral("x")), -1, item),
                 ApplyResult::ApplyFailed);
        // Everything but the revision is current, so the revision alone can be what makes this
        // write stale.
        Note stale = *m_store->note(edited.id);
        stale.rev = seenRev;
        QCOMPARE(m_ledger->applyRemoteWithConflictCopy(remoteVersion(edited.id, QStringLiteral("y")), stale, item),
                 ApplyResult::Stale);
        // A good write after the two refused ones shows that they left the transaction usable.
        QCOMPARE(m_ledger->applyRemoteVersion(last, -1, item), ApplyResult::Applied);
        // The first note is already written on the store's connection but must stay invisible here
        // until the commit.
        QVERIFY(!other.note(first.id));
        QVERIFY(batch.commit());
    }

    QCOMPARE(m_store->note(first.id)->body, QStringLiteral("one"));
    QCOMPARE(m_store->note(last.id)->body, QStringLiteral("two"));
    QCOMPARE(m_store->note(existing.id)->body, QString());
    QCOMPARE(m_store->note(edited.id)->body, QStringLiteral("edited meanwhile"));
    // The four are existing, edited, first and last. A copy left over from the stale write would
    // make five.
    QCOMPARE(m_store->loadNotes().size(), 4); // no conflict copy of the stale write
    const QHash<QString, SyncItem> items = m_ledger->syncItems();
    // Only the two applied writes may leave an item. One for a refused write would claim a sync
    // that never took place.
    QCOMPARE(QSet<QString>(items.keyBegin(), items.keyEnd()), (QSet<QString>{first.id, last.id}));
}

void TestSyncLedger::applyRemoteWithConflictCopyKeepsBoth()
{
    const Note created = m_store->createNote(QStringLiteral("green"));
    QVERIFY(m_store->setBody(created.id, QStringLiteral("mine")));
    QVERIFY(m_store->saveGeometry(created.id, QRect(100, 100, 240, 220)));
    const Note local = *m_store->note(created.id);

    const Note remote = remoteVersion(created.id, QStringLiteral("theirs"));
    // The local note serves twice: its revision is checked against the stored one, and its content
    // becomes the copy.
    QCOMPARE(m_ledger->applyRemoteWithConflictCopy(remote, local, {QStringLiteral("h"), QStringLiteral("e")}),
             ApplyResult::Applied);
    const auto notes = m_store->loadNotes();
    QCOMPARE(notes.size(), 2);
    // The remote text takes over the original id, while the local text moves to a new note whose
    // conflictOf names the original.
    QCOMPARE(notes[0].body, QStringLiteral("theirs"));
    QCOMPARE(notes[1].body, QStringLiteral("mine"));
    QCOMPARE(notes[1].color, QStringLiteral("green"));
    QCOMPARE(notes[1].conflictOf, created.id);
    QCOMPARE(notes[1].updatedAt, local.updatedAt);
    // The copy keeps its size but moves by 28 in both directions, from 100, 100 to 128, 128, so
    // that it does not cover the original exactly.
    QCOMPARE(notes[1].geometry, QRect(128, 128, 240, 220));

    // A local edit after the read makes the whole operation stale: no copy, no overwrite.
    const Note again = *m_store->note(created.id);
    // This edit raises the revision past the one held in again.
    QVERIFY(m_store->setBody(created.id, QStringLiteral("typed meanwhile")));
    QCOMPARE(m_ledger->applyRemoteWithConflictCopy(remoteVersion(created.id, QStringLiteral("later")), again,
                                                   {QStringLiteral("h2"), QStringLiteral("e2")}),
             ApplyResult::Stale);
    QCOMPARE(m_store->loadNotes().size(), 2);
    QCOMPARE(m_store->note(created.id)->body, QStringLiteral("typed meanwhile"));
    // Still the tag of the first apply: the stale one must not touch the item either.
    QCOMPARE(m_ledger->syncItems().value(created.id).remoteEtag, QStringLiteral("e"));
}

void TestSyncLedger::syncStateAndItems()
{
    QCOMPARE(m_ledger->syncState().kind, QString());
    QCOMPARE(m_ledger->syncState().lastSyncAt, 0);
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    // Saved while no target is set up, to show that the first saveSyncState drops such an item.
    QVERIFY(m_ledger->saveSyncItem(note.id, {QStringLiteral("h"), QStringLiteral("e")}));

    SyncState state{QStringLiteral("folder"), QStringLiteral("/a"), QString(), false, QString(), 0, QString()};
    QVERIFY(m_ledger->saveSyncState(state));
    QVERIFY2(m_ledger->syncItems().isEmpty(), "a first target starts without items");

    QVERIFY(m_ledger->saveSyncItem(note.id, {QStringLiteral("h"), QStringLiteral("e")}));
    state.username = QStringLiteral("someone");
    state.encrypted = true;
    state.keyId = QStringLiteral("k1");
    // User name, encryption and key id may change without making it another target: kind and
    // location are the same, so the item stays.
    QVERIFY(m_ledger->saveSyncState(state));
    QCOMPARE(m_ledger->syncItems().size(), 1);
    const SyncState read = m_ledger->syncState();
    QCOMPARE(read.kind, QStringLiteral("folder"));
    QCOMPARE(read.location, QStringLiteral("/a"));
    QCOMPARE(read.username, QStringLiteral("someone"));
    QVERIFY(read.encrypted);
    QCOMPARE(read.keyId, QStringLiteral("k1"));

    state.location = QStringLiteral("/b");
    // A new location does make it another target, and what was known of the old one must not be
    // applied to it.
    QVERIFY(m_ledger->saveSyncState(state));
    QVERIFY(m_ledger->syncItems().isEmpty());

    QVERIFY(m_ledger->saveSyncItem(note.id, {QStringLiteral("h"), QStringLiteral("e")}));
    QVERIFY(m_store->saveGeometry(note.id, QRect(1, 2, 3, 4)));
    // Stopping sync forgets the target and its items but leaves the notes and their geometry
    // alone.
    QVERIFY(m_ledger->clearSyncState());
    QCOMPARE(m_ledger->syncState().kind, QString());
    QVERIFY(m_ledger->syncItems().isEmpty());
    QCOMPARE(m_store->loadNotes().size(), 1);
    QCOMPARE(m_store->loadNotes()[0].geometry, QRect(1, 2, 3, 4));
    DatabaseInspector db(path());
    // The one row comes from createNote. Saving geometry, items or the target logs nothing, and
    // clearing the state does not empty the log.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes")).toInt(), 1);
}

void TestSyncLedger::recordSyncResult()
{
    QVERIFY2(m_ledger->recordSyncResult(5, QString()), "no row yet is still a success");
    QVERIFY(m_ledger->saveSyncState(
        {QStringLiteral("webdav"), QStringLiteral("https://x/"), QStringLiteral("u"), false, QString(), 0, QString()}));
    QVERIFY(m_ledger->recordSyncResult(1000, QString()));
    QCOMPARE(m_ledger->syncState().lastSyncAt, 1000);
    // A failed pass stores its message but not its time: lastSyncAt stays at 1000, the last
    // success, and not 2000. The next success moves the time to 3000 and removes the message.
    QVERIFY(m_ledger->recordSyncResult(2000, QStringLiteral("server gone")));
    QCOMPARE(m_ledger->syncState().lastSyncAt, 1000);
    QCOMPARE(m_ledger->syncState().lastError, QStringLiteral("server gone"));
    QVERIFY(m_ledger->recordSyncResult(3000, QString()));
    QCOMPARE(m_ledger->syncState().lastSyncAt, 3000);
    QCOMPARE(m_ledger->syncState().lastError, QString());
}

void TestSyncLedger::markChangesSynced()
{
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    // The waits keep the times of the edits apart. Changes are marked by time, so if "two" had the
    // same time as "one" it would be marked along with it.
    QTest::qWait(3);
    QVERIFY(m_store->setBody(note.id, QStringLiteral("one")));
    const Note pushed = *m_store->note(note.id);
    QTest::qWait(3);
    QVERIFY(m_store->setBody(note.id, QStringLiteral("two")));
    const Note other = m_store->createNote(QStringLiteral("pink"));

    // Plays a push that sent "one" while the user already typed "two".
    QVERIFY(m_ledger->markChangesSynced(note.id, pushed.updatedAt));
    DatabaseInspector db(path());
    const auto rows = db.rows(QStringLiteral("SELECT note_id, value, synced FROM changes ORDER BY seq"));
    // In order: the creation of the note, "one", "two" and the creation of the pink note. The
    // first two are covered by the push, the third came later, and the fourth belongs to another
    // note.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0].value(2).toInt(), 1);
    QCOMPARE(rows[1].value(2).toInt(), 1);
    QCOMPARE(rows[2].value(2).toInt(), 0);
    QCOMPARE(rows[3].value(0).toString(), other.id);
    QCOMPARE(rows[3].value(2).toInt(), 0);
}

void TestSyncLedger::pushCandidatesFollowEveryChange_data()
{
    // The name selects a branch in the test below, so a new row needs a branch of the same name.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("candidate");
    QTest::newRow("edit") << "setBody" << true;
    QTest::newRow("deletion") << "deleteNote" << true;
    QTest::newRow("item saved without a revision") << "saveSyncItem" << true;
    QTest::newRow("another target set up") << "saveSyncState elsewhere" << true;
    QTest::newRow("sync stopped") << "clearSyncState" << true;
    QTest::newRow("remote version applied") << "applyRemoteVersion" << false;
    QTest::newRow("remote version applied over an edit") << "applyRemoteWithConflictCopy" << false;
    QTest::newRow("same target set up again") << "saveSyncState same" << false;
    QTest::newRow("window moved") << "saveGeometry" << false;
    QTest::newRow("pass recorded") << "recordSyncResult" << false;
}

// A note is left out only while it is at the revision its item was recorded with.
void TestSyncLedger::pushCandidatesFollowEveryChange()
{
    QFETCH(QString, change);
    QFETCH(bool, candidate);
    const SyncState target{QStringLiteral("folder"), QStringLiteral("/a"), QString(), false, QString(), 0, QString()};
    QVERIFY(m_ledger->saveSyncState(target));
    // Never edited, so there is nothing to send.
    const Note empty = m_store->createNote(QStringLiteral("yellow"));
    // Edited and deleted without ever having an item, so the target has nothing to delete.
    const Note gone = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(gone.id, QStringLiteral("deleted before any pass")));
    QVERIFY(m_store->deleteNote(gone.id));
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QCOMPARE(candidateIds(*m_ledger), QSet<QString>());
    QVERIFY(m_store->setBody(note.id, QStringLiteral("synced")));
    QCOMPARE(candidateIds(*m_ledger), QSet<QString>{note.id});
    const Note synced = *m_store->note(note.id);
    // The revision in the item is what takes the note off the list. It must be the one read after
    // the edit, since the one from createNote is already outdated.
    QVERIFY(m_ledger->saveSyncItem(note.id, SyncItem{QStringLiteral("hash"), QStringLiteral("tag"), synced.rev}));
    QCOMPARE(candidateIds(*m_ledger), QSet<QString>());

    if (change == QLatin1String("setBody")) {
        QVERIFY(m_store->setBody(note.id, QStringLiteral("edited")));
    } else if (change == QLatin1String("deleteNote")) {
        QVERIFY(m_store->deleteNote(note.id));
    } else if (change == QLatin1String("saveSyncItem")) {
        // Same hash and tag, but no revision given. The item can then no longer vouch for the
        // note's present state, and the note is looked at again.
        QVERIFY(m_ledger->saveSyncItem(note.id, SyncItem{QStringLiteral("hash"), QStringLiteral("tag")}));
    } else if (change == QLatin1String("saveSyncState elsewhere")) {
        SyncState other = target;
        other.location = QStringLiteral("/b");
        // Another target starts without items, so the note has to be sent there as well.
        QVERIFY(m_ledger->saveSyncState(other));
    } else if (change == QLatin1String("clearSyncState")) {
        QVERIFY(m_ledger->clearSyncState());
    } else if (change == QLatin1String("applyRemoteVersion")) {
        // The item passed in names no revision, and the note moves to synced.rev + 1. The ledger
        // has to record that new revision itself, or the text just received would be offered for
        // sending.
        QCOMPARE(m_ledger->applyRemoteVersion(remoteVersion(note.id, QStringLiteral("remote")), synced.rev,
                                              SyncItem{QStringLiteral("remote hash"), QStringLiteral("tag 2")}),
                 ApplyResult::Applied);
    } else if (change == QLatin1String("applyRemoteWithConflictCopy")) {
        QString copyId;
        QCOMPARE(m_ledger->applyRemoteWithConflictCopy(remoteVersion(note.id, QStringLiteral("remote")), synced,
                                                       SyncItem{QStringLiteral("remote hash"), QStringLiteral("tag 2")},
                                                       std::nullopt, QString(), &copyId),
                 ApplyResult::Applied);
        // The copy is new: it has everything still to send.
        QCOMPARE(candidateIds(*m_ledger), QSet<QString>{copyId});
    } else if (change == QLatin1String("saveSyncState same")) {
        QVERIFY(m_ledger->saveSyncState(target));
    } else if (change == QLatin1String("saveGeometry")) {
        QVERIFY(m_store->saveGeometry(note.id, QRect(1, 2, 200, 100)));
    } else if (change == QLatin1String("recordSyncResult")) {
        QVERIFY(m_ledger->recordSyncResult(5, QString()));
    } else {
        // Catches a row whose name has no branch, which would otherwise test nothing.
        QFAIL("unknown change");
    }
    QCOMPARE(candidateIds(*m_ledger).contains(note.id), candidate);
    // Whatever the change, even a new target or none, these two notes never become candidates.
    QVERIFY(!candidateIds(*m_ledger).contains(empty.id));
    QVERIFY(!candidateIds(*m_ledger).contains(gone.id));
}

// Items of a database from before the revisions were kept name none: every synced note is looked at
// once, and recordInSync settles only the items that still say what was found.
void TestSyncLedger::migrationMakesEveryNoteACandidate()
{
    QList<Note> notes;
    for (const char *body : {"one", "two", "three"}) {
        Note note = m_store->createNote(QStringLiteral("yellow"));
        QVERIFY(m_store->setBody(note.id, QString::fromLatin1(body)));
        // Fetched again for the revision after setBody; the item has to name that one for the note
        // to count as settled.
        note = *m_store->note(note.id);
        QVERIFY(m_ledger->saveSyncItem(note.id, SyncItem{QStringLiteral("hash"), QStringLiteral("tag"), note.rev}));
        notes << note;
    }
    QCOMPARE(candidateIds(*m_ledger), QSet<QString>());
    m_ledger.reset();
    m_store.reset();
    {
        DatabaseInspector db(path());
        // Without the column and with the version set to 3, the items keep their hash and tag but
        // no longer say at which revision they were recorded.
        QVERIFY(db.exec(QStringLiteral("ALTER TABLE sync_items DROP COLUMN synced_rev")));
        QVERIFY(db.exec(QStringLiteral("UPDATE meta SET value = '3' WHERE key = 'schema_version'")));
    }
    m_store = std::make_unique<NoteStore>(path());
    QVERIFY2(m_store->open(), qPrintable(m_store->lastError()));
    m_ledger = std::make_unique<SyncLedger>(*m_store);
    QCOMPARE(candidateIds(*m_ledger), QSet<QString>({notes[0].id, notes[1].id, notes[2].id}));
    // The migration must not solve this by dropping the items: their hashes are still needed for
    // the comparison below.
    QCOMPARE(m_ledger->syncItems().value(notes[0].id).syncedHash, QStringLiteral("hash"));

    // The first entry has the stored hash, so its revision is recorded and the note is settled.
    // The second brings another hash and is passed over, and the third note is not mentioned, so
    // both stay candidates.
    QVERIFY(m_ledger->recordInSync(
        {{notes[0].id, SyncItem{QStringLiteral("hash"), QStringLiteral("tag"), notes[0].rev}},
         {notes[1].id, SyncItem{QStringLiteral("other hash"), QStringLiteral("tag"), notes[1].rev}}}));
    QCOMPARE(candidateIds(*m_ledger), QSet<QString>({notes[1].id, notes[2].id}));
    DatabaseInspector db(path());
    // Opening went through all the steps from version 3 to the current one. This number has to be
    // raised with each new schema version.
    QCOMPARE(db.value(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")).toString(),
             QStringLiteral("7"));
}

// The main thread types while the sync thread applies remote versions on its own connection: every edit
// must commit (no "database is locked"), and the revision check must keep each committed edit.
void TestSyncLedger::twoConnectionsNeverLoseAnEdit()
{
    const Note typed = m_store->createNote(QStringLiteral("yellow"));
    QStringList remoteIds;
    for (int i = 0; i < 40; ++i)
        remoteIds << m_store->createNote(QStringLiteral("blue")).id;
    const int edits = 300;
    // The counters are written on the sync thread and read here, and typing goes the other way,
    // hence the atomics.
    std::atomic<int> syncFailures{0};
    std::atomic<int> staleApplies{0};
    std::atomic<bool> typing{true};

    // The lambda captures the locals by reference, so the thread has to end before this function
    // returns.
    QThread *syncThread = QThread::create([&] {
        // Opened inside the thread, because a Qt SQL connection may only be used on the thread
        // that created it.
        NoteStore syncStore(path());
        if (!syncStore.open()) {
            ++syncFailures;
            return;
        }
        SyncLedger syncLedger(syncStore);
        int round = 0;
        while (typing.load()) {
            // Read the typed note, then try to overwrite it with a remote version: only a stale result
            // or an applied one that no edit raced are acceptable outcomes.
            const auto before = syncStore.note(typed.id);
            if (!before) {
                ++syncFailures;
                continue;
            }
            // It writes back the body it has just read. With no edit in between the text stays the
            // same; with one, a missing revision check would bring back the older text.
            const ApplyResult result =
                syncLedger.applyRemoteVersion(remoteVersion(typed.id, before->body), before->rev,
                                              {QStringLiteral("h%1").arg(round), QStringLiteral("e%1").arg(round)});
            if (result == ApplyResult::ApplyFailed)
                ++syncFailures;
            else if (result == ApplyResult::Stale)
                ++staleApplies;
            // Goes round the 40 blue notes in turn, adding writes that compete for the database
            // without touching the typed note.
            const QString other = remoteIds[round % remoteIds.size()];
            const auto otherNote = syncStore.note(other);
            if (!otherNote ||
                syncLedger.applyRemoteVersion(remoteVersion(other, QStringLiteral("r%1").arg(round)), otherNote->rev,
                                              {QStringLiteral("h"), QStringLiteral("e")}) == ApplyResult::ApplyFailed)
                ++syncFailures;
            // The typed note and the 40 blue ones. Another count means a failed read, or a note
            // added or lost by an apply.
            if (syncStore.loadNotes().size() != 41)
                ++syncFailures;
            ++round;
        }
    });
    syncThread->start();
    for (int i = 1; i <= edits; ++i)
        QVERIFY2(m_store->setBody(typed.id, QStringLiteral("edit %1").arg(i)), qPrintable(m_store->lastError()));
    // Ends the loop after the round that is running.
    typing = false;
    // The thread must have finished before it is deleted and before its counters are final. The
    // limit of one minute turns a deadlock into a failed test.
    QVERIFY(syncThread->wait(60000));
    delete syncThread;

    QCOMPARE(syncFailures.load(), 0);
    QCOMPARE(m_store->note(typed.id)->body, QStringLiteral("edit %1").arg(edits));
    DatabaseInspector db(path());
    // Each of the 300 edits must have logged exactly one body change, and the applies none,
    // although they write the same note.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM changes WHERE note_id = ? AND field = 'body'"), {typed.id})
                 .toInt(),
             edits);
}

// Setting up the target that is set up already keeps what this device knows of it, and only when the
// current one could be read: a failed read does not count as another target.
void TestSyncLedger::sameTargetKeepsItemsOnlyWhenRead()
{
    const SyncState target{QStringLiteral("folder"), QStringLiteral("/a"), QString(), false, QString(), 0, QString()};
    QVERIFY(m_ledger->saveSyncState(target));
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_ledger->saveSyncItem(note.id, {QStringLiteral("h"), QStringLiteral("e")}));
    {
        // Until the end of this block, statements on the store's connection that contain this
        // fragment fail, which hits the read of the current target inside saveSyncState.
        const FailingStatements failing(m_store->connectionName(), "last_error FROM sync_state");
        // Without that read the ledger can't tell whether the target is the same one. It must
        // refuse to save, as going on would mean dropping the items.
        QVERIFY(!m_ledger->saveSyncState(target));
        // Shows that the refusal came from the planned failure and not from something else.
        QVERIFY(failing.failed() > 0);
    }
    QCOMPARE(m_ledger->syncItems().size(), 1);
    QVERIFY(m_ledger->saveSyncState(target));
    QCOMPARE(m_ledger->syncItems().size(), 1);
}

void TestSyncLedger::readsReportFailures_data()
{
    QTest::addColumn<QString>("read");
    // Each fragment must match the SQL the ledger really runs, so rewording a query means changing
    // its row here.
    QTest::addColumn<QByteArray>("statement"); // a fragment of the statement that fails
    QTest::newRow("syncState") << "syncState" << QByteArray("last_error FROM sync_state");
    QTest::newRow("syncItems") << "syncItems" << QByteArray("FROM sync_items");
    QTest::newRow("pushCandidates") << "pushCandidates" << QByteArray("has_item");
    QTest::newRow("notesWithUnsyncedChanges") << "notesWithUnsyncedChanges" << QByteArray("DISTINCT note_id");
    QTest::newRow("noteVersions") << "noteVersions" << QByteArray("FROM note_versions");
    QTest::newRow("devicePasses") << "devicePasses" << QByteArray("FROM device_records");
}

// A read that fails says so: a pass must not take an empty answer for a target it never synced with.
void TestSyncLedger::readsReportFailures()
{
    QFETCH(QString, read);
    QFETCH(QByteArray, statement);
    const Note note = m_store->createNote(QStringLiteral("yellow"));
    QVERIFY(m_store->setBody(note.id, QStringLiteral("text")));
    // The results are dropped on purpose, as only the flag counts. A QFAIL in here returns from
    // the lambda alone, not from the test.
    const auto run = [&](bool *ok) {
        if (read == QLatin1String("syncState"))
            static_cast<void>(m_ledger->syncState(ok));
        else if (read == QLatin1String("syncItems"))
            static_cast<void>(m_ledger->syncItems(ok));
        else if (read == QLatin1String("pushCandidates"))
            static_cast<void>(m_ledger->pushCandidates(ok));
        else if (read == QLatin1String("notesWithUnsyncedChanges"))
            static_cast<void>(m_ledger->notesWithUnsyncedChanges(ok));
        else if (read == QLatin1String("noteVersions"))
            static_cast<void>(m_ledger->noteVersions(ok));
        else if (read == QLatin1String("devicePasses"))
            static_cast<void>(m_ledger->devicePasses(ok));
        else
            QFAIL("unknown read");
    };

    bool ok = false;
    // First without the fault, to show that the read works and sets the flag. Otherwise a read
    // that always reports failure would pass.
    run(&ok);
    QVERIFY2(ok, qPrintable(m_ledger->lastError()));
    const FailingStatements failing(m_store->connectionName(), statement);
    QVERIFY(failing.isValid());
    // Clears any earlier message, so that the last check can only be met by an error of the
    // failing read.
    m_store->database().setLastError(QString());
    // Starts from true, so a read that fails without touching the flag is caught.
    ok = true;
    run(&ok);
    // If the fragment no longer matched, nothing would have failed. This message points to the row
    // in the data function and not to the ledger.
    QVERIFY2(failing.failed() > 0, "the statement of the read did not run");
    QVERIFY(!ok);
    QVERIFY(!m_ledger->lastError().isEmpty());
}

// The guiless main creates only a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSyncLedger)
#include "TestSyncLedger.moc"
