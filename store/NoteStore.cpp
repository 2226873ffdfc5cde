// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"

#include "store/Identifiers.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace corkwren {

namespace {

const QString noteColumns = QStringLiteral("id, body, color, created_at, updated_at, rev, deleted, conflict_of");
// The same of a table named n in a join.
const QString joinedNoteColumns =
    QStringLiteral("n.id, n.body, n.color, n.created_at, n.updated_at, n.rev, n.deleted, n.conflict_of");

const char *const createStatements[] = {
    "CREATE TABLE IF NOT EXISTS meta ( key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS notes ( id TEXT PRIMARY KEY, body TEXT NOT NULL DEFAULT '', color TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, rev INTEGER NOT "
    "NULL DEFAULT 1)",
    "CREATE TABLE IF NOT EXISTS note_geometry ( note_id TEXT NOT NULL REFERENCES notes(id), device_id TEXT NOT NULL, "
    "x INTEGER NOT NULL, y INTEGER NOT NULL, w INTEGER NOT NULL, h INTEGER NOT NULL, PRIMARY KEY (note_id, "
    "device_id))",
    "CREATE TABLE IF NOT EXISTS changes ( seq INTEGER PRIMARY KEY AUTOINCREMENT, note_id TEXT NOT NULL, field TEXT "
    "NOT NULL, value TEXT, changed_at INTEGER NOT NULL, device_id TEXT NOT NULL, synced INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS sync_items ( note_id TEXT PRIMARY KEY, synced_hash TEXT NOT NULL, remote_etag TEXT "
    "NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_state ( id INTEGER PRIMARY KEY CHECK (id = 1), kind TEXT NOT NULL, location "
    "TEXT NOT NULL, username TEXT NOT NULL DEFAULT '', encrypted INTEGER NOT NULL, key_id TEXT NOT NULL DEFAULT '', "
    "last_sync_at INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL DEFAULT '')",
    // Since schema version 3.
    "CREATE TABLE IF NOT EXISTS note_versions ( note_id TEXT PRIMARY KEY, version_vector TEXT NOT NULL, content_hash "
    "TEXT NOT NULL)",
    // Since schema version 5: per target (targetKey), the device records this database wrote there.
    "CREATE TABLE IF NOT EXISTS device_records ( target TEXT PRIMARY KEY, confirmed_pass INTEGER NOT NULL, "
    "confirmed_id TEXT NOT NULL, sent_pass INTEGER NOT NULL, sent_id TEXT NOT NULL)",
};

const QString schemaVersion = QStringLiteral("7");

// The target that the change log's synced flags speak of, as meta's "synced_target": its kind and
// location, one line each. A flag says that an edit reached that target, and only that one.
QString targetKey(const QString &kind, const QString &location)
{
    return kind + QLatin1Char('\n') + location;
}

// The ids that a file name can carry, as a GLOB pattern: a note id is 36 lower-case hex digits and dashes.
const QString noteIdPattern = QStringLiteral("[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]-"
                                             "[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-"
                                             "[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]"
                                             "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]");

// A revision of 0 names none; it is stored as NULL, which no note's revision equals.
QVariant revisionValue(qint64 rev)
{
    return rev > 0 ? QVariant(rev) : QVariant(QMetaType::fromType<qint64>());
}

// The notes table accepts no NULL text; a null string is stored as ''.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Columns 0 to 5, the same in every select of notes: id, body, color, created_at, updated_at, rev.
Note leadingColumns(const QSqlQuery &query)
{
    Note note;
    note.id = query.value(0).toString();
    note.body = query.value(1).toString();
    note.color = query.value(2).toString();
    note.createdAt = utcFromMSecs(query.value(3).toLongLong());
    note.updatedAt = utcFromMSecs(query.value(4).toLongLong());
    note.rev = query.value(5).toLongLong();
    return note;
}

// Reads a row selected with noteColumns.
Note noteFromRow(const QSqlQuery &query)
{
    Note note = leadingColumns(query);
    note.deleted = query.value(6).toLongLong() != 0;
    note.conflictOf = query.value(7).toString();
    return note;
}

// A rectangle column as read from a file that may be damaged or written by someone else: any integer
// (or a real, or text) fits in it. Clamped so that building the rectangle cannot overflow; whether the
// place is any good on this desktop is the window side's call.
int geometryValue(const QVariant &value)
{
    constexpr qint64 limit = 1 << 24;
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        if (std::isnan(number))
            return 0;
        return int(std::clamp(number, double(-limit), double(limit)));
    }
    return int(std::clamp(value.toLongLong(), -limit, limit));
}

// Reads a row of the joined select of loadNotes and notesById: columns 0 to 5, the rectangle in 6 to 9, the
// conflict mark in 10, whether the window stays on top in 11 and the text's size in 12.
Note placedNoteFromRow(const QSqlQuery &query)
{
    Note note = leadingColumns(query);
    if (!query.isNull(6)) {
        note.geometry = QRect(geometryValue(query.value(6)), geometryValue(query.value(7)),
                              geometryValue(query.value(8)), geometryValue(query.value(9)));
    }
    note.conflictOf = query.value(10).toString();
    note.keepOnTop = query.value(11).toLongLong() != 0;
    // Written by this program as a pixel size in a sane range; anything else (a damaged file) is the
    // default, not a note too small to read or too large to show.
    const qint64 size = query.value(12).toLongLong();
    note.textSize = size >= 6 && size <= 200 ? int(size) : 0;
    return note;
}

} // namespace

NoteStore::NoteStore(const QString &databasePath)
    : m_connectionName(QStringLiteral("corkwren-") + newId())
    , m_databasePath(databasePath)
{}

NoteStore::~NoteStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

qint64 NoteStore::nowMSecs() const
{
    return m_clock();
}

QSqlDatabase NoteStore::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool NoteStore::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_databasePath);
    // Two connections share the file; a writer waits for the other one's transaction rather than failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open()) {
        m_lastError = db.lastError().text();
        return false;
    }
    {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return ensureSchema();
}

void NoteStore::recordError(const QSqlQuery &query) const
{
    m_lastError = query.lastError().text();
}

bool NoteStore::readSucceeded(const QSqlQuery &query, bool executed, bool *ok) const
{
    // A step that fails after the first row ends the loop like the last row would; only the error tells.
    const bool succeeded = executed && query.lastError().type() == QSqlError::NoError;
    if (!succeeded)
        recordError(query);
    if (ok)
        *ok = succeeded;
    return succeeded;
}

bool NoteStore::exec(const QString &statement)
{
    QSqlQuery query(database());
    if (query.exec(statement))
        return true;
    recordError(query);
    return false;
}

bool NoteStore::ensureSchema()
{
    for (const char *statement : createStatements) {
        if (!exec(QString::fromLatin1(statement)))
            return false;
    }

    QSqlDatabase db = database();
    bool hasConflictOf = false;
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('notes') WHERE name = 'conflict_of'")) &&
            query.next())
            hasConflictOf = query.value(0).toLongLong() > 0;
    }
    if (!hasConflictOf && !exec(QStringLiteral("ALTER TABLE notes ADD COLUMN conflict_of TEXT NOT NULL DEFAULT ''")))
        return false;

    // Since schema version 4. Items of an older database name no revision, so the first pass after the
    // upgrade looks at every note once, as every pass did before.
    bool hasSyncedRev = false;
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('sync_items') WHERE name = "
                                       "'synced_rev'")) ||
            !query.next()) {
            recordError(query);
            return false;
        }
        hasSyncedRev = query.value(0).toLongLong() > 0;
    }
    if (!hasSyncedRev && !exec(QStringLiteral("ALTER TABLE sync_items ADD COLUMN synced_rev INTEGER")))
        return false;

    // Marking a pushed note's changes as synced looks them up by note; without an index each mark reads
    // the whole, ever-growing log.
    if (!exec(QStringLiteral("CREATE INDEX IF NOT EXISTS changes_by_note ON changes (note_id, changed_at)")))
        return false;
    if (!migrateToVersion5())
        return false;

    if (!ensureListSchema())
        return false;
    if (!ensureTextSizes())
        return false;

    QString deviceId;
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'device_id'")) && query.next())
            deviceId = query.value(0).toString();
    }
    if (deviceId.isEmpty()) {
        deviceId = newId();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES ('device_id', ?)"));
        insert.addBindValue(deviceId);
        if (!insert.exec()) {
            recordError(insert);
            return false;
        }
    }
    m_deviceId = deviceId;
    // The instance value and the name of the secrets come with the database: made once, with its first
    // device id. A database from before them keeps its secrets where they are, under the id it has now.
    {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT OR IGNORE INTO meta (key, value) VALUES ('instance', ?), "
                                      "('keychain_id', (SELECT value FROM meta WHERE key = 'device_id'))"));
        insert.addBindValue(newId());
        if (!insert.exec()) {
            recordError(insert);
            return false;
        }
    }

    // A database from before the synced flags were tied to a target: they speak of the target configured
    // now, if there is one, and of none that can be named otherwise.
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'synced_target'"))) {
            recordError(query);
            return false;
        }
        if (!query.next()) {
            const SyncState state = syncState();
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES ('synced_target', ?)"));
            insert.addBindValue(state.kind.isEmpty() ? QStringLiteral("") : targetKey(state.kind, state.location));
            if (!insert.exec()) {
                recordError(insert);
                return false;
            }
        }
    }

    QSqlQuery version(db);
    version.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('schema_version', ?)"));
    version.addBindValue(schemaVersion);
    if (!version.exec()) {
        recordError(version);
        return false;
    }
    return true;
}

// Since schema version 5: when this device learnt that a note was deleted, which orders "Recently deleted";
// and an index to find a note's conflict copies. A database from before it knows only the deletion times that
// the writers' clocks gave, and none of those is taken as later than the upgrade.
bool NoteStore::migrateToVersion5()
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                   "'note_deletions'")) ||
        !query.next()) {
        recordError(query);
        return false;
    }
    if (query.value(0).toLongLong() == 0) {
        if (!beginWrite())
            return false;
        if (!exec(
                QStringLiteral("CREATE TABLE note_deletions ( note_id TEXT PRIMARY KEY, seen_at INTEGER NOT NULL)"))) {
            rollback();
            return false;
        }
        QSqlQuery seen(database());
        seen.prepare(QStringLiteral("INSERT INTO note_deletions (note_id, seen_at) SELECT id, MIN(updated_at, ?) FROM "
                                    "notes WHERE deleted != 0"));
        seen.addBindValue(nowMSecs());
        if (!seen.exec()) {
            recordError(seen);
            rollback();
            return false;
        }
        if (!commit())
            return false;
    }
    return exec(QStringLiteral("CREATE INDEX IF NOT EXISTS notes_by_conflict_of ON notes (conflict_of)"));
}

// A note that becomes deleted is learnt to be at this moment; one that comes back forgets it, so that its
// next deletion counts from then.
bool NoteStore::noteDeletionSeen(const QString &noteId, bool deleted)
{
    QSqlQuery query(database());
    if (deleted) {
        query.prepare(QStringLiteral("INSERT OR IGNORE INTO note_deletions (note_id, seen_at) VALUES (?, ?)"));
        query.addBindValue(noteId);
        query.addBindValue(nowMSecs());
    } else {
        query.prepare(QStringLiteral("DELETE FROM note_deletions WHERE note_id = ?"));
        query.addBindValue(noteId);
    }
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

QString NoteStore::metaValue(const QString &key, bool *ok) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    query.addBindValue(key);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!readSucceeded(query, executed, ok) || !found)
        return {};
    return query.value(0).toString();
}

bool NoteStore::setMetaValue(const QString &key, const QString &value)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    query.addBindValue(key);
    query.addBindValue(value);
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

QString NoteStore::deviceId(bool *ok) const
{
    bool read = false;
    const QString current = metaValue(QStringLiteral("device_id"), &read);
    if (read && !current.isEmpty())
        m_deviceId = current;
    if (ok)
        *ok = read && !current.isEmpty();
    return m_deviceId;
}

QString NoteStore::deviceInstance(bool *ok) const
{
    return metaValue(QStringLiteral("instance"), ok);
}

QString NoteStore::keychainId() const
{
    const QString id = metaValue(QStringLiteral("keychain_id"));
    return id.isEmpty() ? deviceId() : id;
}

bool NoteStore::bindToMachine(const QByteArray &machineId, bool *renewed)
{
    if (renewed)
        *renewed = false;
    // Only a digest: the machine's own id has no business in a file that the user may copy or share.
    const QString machine =
        machineId.isEmpty()
            ? QString()
            : QString::fromLatin1(QCryptographicHash::hash(QByteArrayLiteral("corkwren-machine|") + machineId,
                                                           QCryptographicHash::Sha256)
                                      .toHex());
    bool ok = false;
    const QString bound = metaValue(QStringLiteral("machine"), &ok);
    if (!ok)
        return false;
    // A machine that cannot name itself tells nothing either way; the device record still does.
    if (machine.isEmpty() || bound == machine)
        return true;
    // A database from before bindings, or a new one: whatever happened to it before, only the device
    // record can tell now.
    if (bound.isEmpty())
        return setMetaValue(QStringLiteral("machine"), machine);
    if (m_renewed || !beginWrite())
        return false;
    QString fresh;
    if (!setMetaValue(QStringLiteral("machine"), machine) || !writeNewDeviceId(&fresh)) {
        rollback();
        return false;
    }
    if (!commit())
        return false;
    if (renewed)
        *renewed = true;
    tookNewDeviceId(fresh);
    return true;
}

bool NoteStore::renewDeviceId()
{
    if (m_renewed) {
        m_lastError = QStringLiteral("The device id was renewed once already.");
        return false;
    }
    if (!beginWrite())
        return false;
    QString fresh;
    if (!writeNewDeviceId(&fresh)) {
        rollback();
        return false;
    }
    if (!commit())
        return false;
    tookNewDeviceId(fresh);
    return true;
}

bool NoteStore::writeNewDeviceId(QString *fresh)
{
    *fresh = newId();
    // The old id is named by the meta row that is replaced last, inside the caller's transaction: the other
    // connection cannot change it in between.
    QSqlQuery geometry(database());
    geometry.prepare(QStringLiteral("UPDATE note_geometry SET device_id = ? WHERE device_id = (SELECT value FROM meta "
                                    "WHERE key = 'device_id')"));
    geometry.addBindValue(*fresh);
    QSqlQuery changes(database());
    changes.prepare(QStringLiteral(
        "UPDATE changes SET device_id = ? WHERE device_id = (SELECT value FROM meta WHERE key = 'device_id')"));
    changes.addBindValue(*fresh);
    for (QSqlQuery *query : {&geometry, &changes}) {
        if (!query->exec()) {
            recordError(*query);
            return false;
        }
    }
    // The passes recorded were the old id's; the new one has no record anywhere yet.
    return setMetaValue(QStringLiteral("device_id"), *fresh) && setMetaValue(QStringLiteral("instance"), newId()) &&
           setMetaValue(QStringLiteral("identity_notice"), QStringLiteral("1")) &&
           exec(QStringLiteral("DELETE FROM device_records"));
}

void NoteStore::tookNewDeviceId(const QString &fresh)
{
    m_deviceId = fresh;
    m_renewed = true;
    qWarning("CorkWren: another copy of this notes database used its device id; it now syncs as %s",
             qUtf8Printable(fresh));
}

QString NoteStore::configuredTargetKey(bool *ok) const
{
    QSqlQuery query(database());
    const bool executed = query.exec(QStringLiteral("SELECT kind, location FROM sync_state WHERE id = 1"));
    const bool found = executed && query.next();
    if (!readSucceeded(query, executed, ok))
        return {};
    return found ? targetKey(query.value(0).toString(), query.value(1).toString()) : targetKey(QString(), QString());
}

DevicePasses NoteStore::devicePasses(bool *ok) const
{
    bool read = false;
    const QString target = configuredTargetKey(&read);
    if (!read) {
        if (ok)
            *ok = false;
        return {};
    }
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("SELECT confirmed_pass, confirmed_id, sent_pass, sent_id FROM device_records WHERE target = ?"));
    query.addBindValue(target);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!readSucceeded(query, executed, ok) || !found)
        return {};
    return DevicePasses{DevicePass{query.value(0).toLongLong(), query.value(1).toString()},
                        DevicePass{query.value(2).toLongLong(), query.value(3).toString()}};
}

bool NoteStore::saveDevicePasses(const DevicePasses &passes)
{
    bool read = false;
    const QString target = configuredTargetKey(&read);
    if (!read)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO device_records (target, confirmed_pass, confirmed_id, "
                                 "sent_pass, sent_id) VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(target);
    query.addBindValue(passes.confirmed.number);
    query.addBindValue(notNull(passes.confirmed.id));
    query.addBindValue(passes.sent.number);
    query.addBindValue(notNull(passes.sent.id));
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

bool NoteStore::takeIdentityNotice()
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("DELETE FROM meta WHERE key = 'identity_notice'"))) {
        recordError(query);
        return false;
    }
    return query.numRowsAffected() > 0;
}

namespace {

const char *const searchTriggers[] = {"note_search_insert", "note_search_update", "note_search_delete"};

} // namespace

// Since schema version 7: the size of each note's text, per device beside its place, and the names of the
// devices whose conflict copies came from a target.
bool NoteStore::ensureTextSizes()
{
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS device_names ( device_id TEXT PRIMARY KEY, host_name TEXT "
                             "NOT NULL)")))
        return false;
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('note_geometry') WHERE name = "
                                   "'text_size'")) ||
        !query.next()) {
        recordError(query);
        return false;
    }
    return query.value(0).toLongLong() > 0 ||
           exec(QStringLiteral("ALTER TABLE note_geometry ADD COLUMN text_size INTEGER NOT NULL DEFAULT 0"));
}

// Since schema version 6, in one step of its own.
bool NoteStore::ensureListSchema()
{
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS settings ( key TEXT PRIMARY KEY, value TEXT NOT NULL)")))
        return false;

    QSqlDatabase db = database();
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('note_geometry') WHERE name = "
                                       "'on_top'")) ||
            !query.next()) {
            recordError(query);
            return false;
        }
        if (query.value(0).toLongLong() == 0 &&
            !exec(QStringLiteral("ALTER TABLE note_geometry ADD COLUMN on_top INTEGER NOT NULL DEFAULT 0")))
            return false;
    }

    // The full-text index is SQLite's own (FTS5), where the library has it. Triggers keep it in step with
    // the notes, inside the very transaction of each write, whichever connection makes it. The index is
    // keyed by the notes' rowids: notes are never removed, so nothing renumbers them.
    m_searchIndex = QSqlQuery(db).exec(QStringLiteral("SELECT fts5(NULL)"));
    if (!m_searchIndex) {
        // A library without FTS5 cannot write an index made elsewhere, and its triggers would make every
        // edit of a note fail: they go. Where an index can be used again, it is filled anew.
        for (const char *trigger : searchTriggers) {
            if (!exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger))))
                return false;
        }
        return true;
    }

    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
                                       "('note_search_insert', 'note_search_update', 'note_search_delete')")) ||
            !query.next()) {
            recordError(query);
            return false;
        }
        if (query.value(0).toLongLong() == qint64(std::size(searchTriggers)))
            return true;
    }
    // Made or filled anew with its triggers in one transaction: the index is either whole and kept in
    // step, or not there at all.
    if (!beginWrite())
        return false;
    bool made = exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS note_search USING fts5(body, tokenize = "
                                    "'unicode61 remove_diacritics 2')")) &&
                exec(QStringLiteral("DELETE FROM note_search")) &&
                exec(QStringLiteral("INSERT INTO note_search (rowid, body) SELECT rowid, body FROM notes"));
    for (const char *trigger : searchTriggers)
        made = made && exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    made = made &&
           exec(QStringLiteral("CREATE TRIGGER note_search_insert AFTER INSERT ON notes BEGIN INSERT INTO note_search "
                               "(rowid, body) VALUES (new.rowid, new.body); END")) &&
           exec(QStringLiteral("CREATE TRIGGER note_search_update AFTER UPDATE OF body ON notes WHEN new.body IS NOT "
                               "old.body BEGIN UPDATE note_search SET body = new.body WHERE rowid = old.rowid; END")) &&
           exec(QStringLiteral("CREATE TRIGGER note_search_delete AFTER DELETE ON notes BEGIN DELETE FROM note_search "
                               "WHERE rowid = old.rowid; END"));
    if (!made) {
        rollback();
        return false;
    }
    return commit();
}

// Write transactions take the write lock up front: a deferred transaction that has read a snapshot
// cannot wait for the other connection's writer and would fail with "database is locked" instead.
// Inside a batch each write is a savepoint of the batch's transaction: it still succeeds or fails as a
// whole, and the batch commits whatever succeeded.
bool NoteStore::beginWrite()
{
    if (!exec(m_writeDepth == 0 ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT write")))
        return false;
    ++m_writeDepth;
    return true;
}

bool NoteStore::commit()
{
    if (exec(m_writeDepth == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE write"))) {
        --m_writeDepth;
        return true;
    }
    rollback();
    return false;
}

void NoteStore::rollback()
{
    QSqlQuery query(database());
    if (m_writeDepth > 1) {
        query.exec(QStringLiteral("ROLLBACK TO write"));
        query.exec(QStringLiteral("RELEASE write"));
    } else {
        query.exec(QStringLiteral("ROLLBACK"));
    }
    m_writeDepth = qMax(0, m_writeDepth - 1);
}

bool NoteStore::beginBatch()
{
    return beginWrite();
}

bool NoteStore::endBatch()
{
    return commit();
}

bool NoteStore::logChange(const QString &id, const QString &field, const QString &value, qint64 at, QString *error)
{
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("INSERT INTO changes (note_id, field, value, changed_at, device_id) VALUES (?, ?, ?, ?, (SELECT "
                       "value FROM meta WHERE key = 'device_id'))"));
    query.addBindValue(id);
    query.addBindValue(field);
    query.addBindValue(value.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value));
    query.addBindValue(at);
    if (query.exec())
        return true;
    if (error)
        *error = query.lastError().text();
    return false;
}

Note NoteStore::createNote(const QString &color)
{
    const qint64 t = nowMSecs();
    Note note;
    note.id = newId();
    note.color = color;
    note.createdAt = utcFromMSecs(t);
    note.updatedAt = note.createdAt;
    note.rev = 1;

    if (!beginWrite())
        return Note();
    QSqlQuery insert(database());
    insert.prepare(
        QStringLiteral("INSERT INTO notes (id, body, color, created_at, updated_at) VALUES (?, '', ?, ?, ?)"));
    insert.addBindValue(note.id);
    insert.addBindValue(notNull(color));
    insert.addBindValue(t);
    insert.addBindValue(t);
    QString changeError;
    if (!insert.exec()) {
        recordError(insert);
    } else if (!logChange(note.id, QStringLiteral("create"), color, t, &changeError)) {
        m_lastError = changeError;
    } else if (commit()) {
        return note;
    } else {
        return Note();
    }
    rollback();
    return Note();
}

std::optional<Note> NoteStore::note(const QString &id, bool *ok) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT %1 FROM notes WHERE id = ?").arg(noteColumns));
    query.addBindValue(id);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!readSucceeded(query, executed, ok) || !found)
        return std::nullopt;
    return noteFromRow(query);
}

QList<Note> NoteStore::loadNotes() const
{
    QList<Note> notes;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT n.id, n.body, n.color, n.created_at, n.updated_at, n.rev,       g.x, g.y, "
                       "g.w, g.h, n.conflict_of, g.on_top, g.text_size FROM notes n LEFT JOIN note_geometry g ON "
                       "g.note_id = n.id AND g.device_id = (SELECT value FROM meta WHERE key = 'device_id') "
                       "WHERE n.deleted = 0 ORDER BY n.created_at"));
    if (!query.exec())
        return notes;
    while (query.next())
        notes.append(placedNoteFromRow(query));
    return notes;
}

QList<Note> NoteStore::notesById(const QSet<QString> &ids, bool *ok) const
{
    QList<Note> notes;
    if (ok)
        *ok = true;
    if (ids.isEmpty())
        return notes;
    // The ids travel as one bound JSON array, so however many there are, no text of theirs is spliced in.
    // Notes made in the same millisecond come in the order they were made, as new windows cascade in it.
    QJsonArray list;
    for (const QString &id : ids)
        list.append(id);
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT n.id, n.body, n.color, n.created_at, n.updated_at, n.rev, g.x, g.y, g.w, "
                       "g.h, n.conflict_of, g.on_top, g.text_size, n.deleted FROM notes n LEFT JOIN note_geometry g ON "
                       "g.note_id = n.id AND g.device_id = (SELECT value FROM meta WHERE key = 'device_id') "
                       "WHERE n.id IN (SELECT value FROM json_each(?)) ORDER BY n.created_at, n.rowid"));
    query.addBindValue(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    const bool executed = query.exec();
    while (executed && query.next()) {
        Note note = placedNoteFromRow(query);
        note.deleted = query.value(13).toLongLong() != 0;
        notes.append(std::move(note));
    }
    if (!readSucceeded(query, executed, ok))
        return {};
    return notes;
}

QList<Note> NoteStore::allNotes(bool *ok) const
{
    QList<Note> notes;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    const bool executed = query.exec(QStringLiteral("SELECT %1 FROM notes ORDER BY created_at").arg(noteColumns));
    while (executed && query.next())
        notes.append(noteFromRow(query));
    if (!readSucceeded(query, executed, ok))
        return {};
    return notes;
}

// The column name is the only text spliced into the statement, and it comes from this fixed set.
bool NoteStore::writeField(const QString &id, Column column, const QString &value, qint64 at)
{
    QString name;
    switch (column) {
    case Column::Body:
        name = QStringLiteral("body");
        break;
    case Column::Color:
        name = QStringLiteral("color");
        break;
    case Column::Deleted:
        name = QStringLiteral("deleted");
        break;
    case Column::ConflictOf:
        name = QStringLiteral("conflict_of");
        break;
    }

    QSqlQuery update(database());
    update.prepare(QStringLiteral("UPDATE notes SET %1 = ?, updated_at = ?, rev = rev + 1 WHERE id = ?").arg(name));
    update.addBindValue(notNull(value));
    update.addBindValue(at);
    update.addBindValue(id);
    QString changeError;
    if (!update.exec()) {
        recordError(update);
    } else if (update.numRowsAffected() != 1) {
        m_lastError = update.lastError().text();
    } else if (!logChange(id, name, value, at, &changeError)) {
        m_lastError = changeError;
    } else {
        return column != Column::Deleted || noteDeletionSeen(id, value != QLatin1String("0"));
    }
    return false;
}

bool NoteStore::updateField(const QString &id, Column column, const QString &value)
{
    if (!beginWrite())
        return false;
    if (!writeField(id, column, value, nowMSecs())) {
        rollback();
        return false;
    }
    return commit();
}

bool NoteStore::setBody(const QString &id, const QString &body)
{
    return updateField(id, Column::Body, body);
}

SaveResult NoteStore::saveTypedBody(const QString &id, const QString &typedOn, const QString &body, QString *copyId)
{
    if (!beginWrite())
        return SaveResult::Failed;
    // Read inside the write transaction: the other connection cannot move the note between this look and
    // the write below.
    std::optional<Note> current = note(id);
    if (!current) {
        // Notes are never removed from the table, so only a damaged database gets here. The text still
        // needs a home: like a deleted note's, it goes into a copy that points at the lost id.
        current = Note();
        current->id = id;
        current->deleted = true;
    }

    const qint64 t = nowMSecs();
    QString copy;
    SaveResult result = SaveResult::Saved;
    bool written = true;
    if (current->deleted ? body.isEmpty() : current->body == body) {
        // The note holds this text already (a deleted note holds none): nothing to write, nothing to keep.
    } else if (!current->deleted && current->body == typedOn) {
        written = writeField(id, Column::Body, body, t);
    } else {
        // Never into a tombstone, never over a version the typist did not see.
        copy = insertConflictCopy(*current, body, t);
        written = !copy.isEmpty();
        result = SaveResult::KeptAsCopy;
    }
    if (!written) {
        rollback();
        return SaveResult::Failed;
    }
    if (!commit())
        return SaveResult::Failed;
    if (copyId)
        *copyId = copy;
    return result;
}

bool NoteStore::setColor(const QString &id, const QString &color)
{
    return updateField(id, Column::Color, color);
}

bool NoteStore::deleteNote(const QString &id)
{
    return updateField(id, Column::Deleted, QStringLiteral("1"));
}

ApplyResult NoteStore::deleteNoteIfUnchanged(const QString &id, const QString &shownBody)
{
    if (!beginWrite())
        return ApplyResult::ApplyFailed;
    const std::optional<Note> current = note(id);
    if (!current || (!current->deleted && current->body != shownBody)) {
        rollback();
        return ApplyResult::Stale;
    }
    if (current->deleted) {
        rollback();
        return ApplyResult::Applied;
    }
    if (!writeField(id, Column::Deleted, QStringLiteral("1"), nowMSecs())) {
        rollback();
        return ApplyResult::ApplyFailed;
    }
    return commit() ? ApplyResult::Applied : ApplyResult::ApplyFailed;
}

ApplyResult NoteStore::writeFieldIfShown(const QString &id, const QString &shownBody, Column column,
                                         const QString &value)
{
    if (!beginWrite())
        return ApplyResult::ApplyFailed;
    const std::optional<Note> current = note(id);
    if (!current || current->deleted || current->body != shownBody) {
        rollback();
        return ApplyResult::Stale;
    }
    // Dismissing a mark that is gone already changes nothing and is no edit to sync.
    if (column == Column::ConflictOf && current->conflictOf.isEmpty()) {
        rollback();
        return ApplyResult::Applied;
    }
    if (!writeField(id, column, value, nowMSecs())) {
        rollback();
        return ApplyResult::ApplyFailed;
    }
    return commit() ? ApplyResult::Applied : ApplyResult::ApplyFailed;
}

ApplyResult NoteStore::setColorIfUnchanged(const QString &id, const QString &shownBody, const QString &color)
{
    return writeFieldIfShown(id, shownBody, Column::Color, color);
}

ApplyResult NoteStore::clearConflictIfUnchanged(const QString &id, const QString &shownBody)
{
    return writeFieldIfShown(id, shownBody, Column::ConflictOf, QString());
}

bool NoteStore::clearConflict(const QString &id)
{
    return updateField(id, Column::ConflictOf, QString());
}

QList<Note> NoteStore::recentlyDeleted(int limit) const
{
    QList<Note> notes;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // A tombstone without text has nothing to bring back: a note deleted while empty, or one that was
    // deleted elsewhere before this device ever had it. Nor has one whose text lives on in a note of its
    // own: an edit that met the deletion, kept as a conflict copy.
    query.prepare(
        QStringLiteral("SELECT %1 FROM notes n LEFT JOIN note_deletions d ON d.note_id = n.id WHERE deleted != 0 "
                       "AND body != '' AND NOT EXISTS (SELECT 1 FROM notes c WHERE c.deleted = 0 AND c.body "
                       "= n.body AND (c.id = CASE WHEN n.conflict_of = '' THEN n.id ELSE n.conflict_of END "
                       "OR c.conflict_of = CASE WHEN n.conflict_of = '' THEN n.id ELSE n.conflict_of END)) "
                       "ORDER BY COALESCE(d.seen_at, n.updated_at) DESC, n.rowid DESC LIMIT ?")
            .arg(joinedNoteColumns));
    query.addBindValue(limit);
    if (!query.exec())
        return notes;
    while (query.next())
        notes.append(noteFromRow(query));
    return notes;
}

QString NoteStore::nearbyNoteHolding(const QString &noteId, const QString &body, bool *ok) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT c.id FROM notes c, (SELECT conflict_of AS root FROM notes WHERE id = ?) n "
                                 "WHERE c.deleted = 0 AND c.body = ? AND c.id != ? AND (c.id = CASE WHEN n.root = '' "
                                 "THEN ? ELSE n.root END OR c.conflict_of = CASE WHEN n.root = '' THEN ? ELSE n.root "
                                 "END) ORDER BY c.created_at, c.rowid LIMIT 1"));
    for (const QString &value : {noteId, notNull(body), noteId, noteId, noteId})
        query.addBindValue(value);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!readSucceeded(query, executed, ok) || !found)
        return {};
    return query.value(0).toString();
}

ApplyResult NoteStore::restoreNote(const QString &id, QString *shownId)
{
    if (shownId)
        *shownId = id;
    if (!beginWrite())
        return ApplyResult::ApplyFailed;
    const std::optional<Note> current = note(id);
    if (!current || !current->deleted) {
        rollback();
        return current ? ApplyResult::Applied : ApplyResult::Stale;
    }
    // The text is here already, in the conflict copy that an edit made when it met the deletion (or in the
    // note this one copies): bringing the note back would keep it twice.
    bool ok = false;
    const QString holder = nearbyNoteHolding(id, current->body, &ok);
    if (!ok || !holder.isEmpty()) {
        rollback();
        if (!ok)
            return ApplyResult::ApplyFailed;
        if (shownId)
            *shownId = holder;
        return ApplyResult::Applied;
    }
    // Only the flag changes: body, colour and conflict mark are what the note had when it was deleted.
    // The raised rev and the new content hash make the next pass write the note over its tombstone,
    // under the tombstone's entity tag.
    if (!writeField(id, Column::Deleted, QStringLiteral("0"), nowMSecs())) {
        rollback();
        return ApplyResult::ApplyFailed;
    }
    return commit() ? ApplyResult::Applied : ApplyResult::ApplyFailed;
}

bool NoteStore::createdHere(const QString &id) const
{
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("SELECT 1 FROM changes WHERE note_id = ? AND field = 'create' AND device_id = (SELECT value "
                       "FROM meta WHERE key = 'device_id') LIMIT 1"));
    query.addBindValue(id);
    return query.exec() && query.next();
}

bool NoteStore::saveGeometry(const QString &id, const QRect &rect)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h) VALUES (?, (SELECT value "
                                 "FROM meta WHERE key = 'device_id'), ?, ?, ?, ?) ON CONFLICT (note_id, device_id) DO "
                                 "UPDATE SET x = excluded.x, y = excluded.y, w = excluded.w, h = excluded.h"));
    query.addBindValue(id);
    query.addBindValue(rect.x());
    query.addBindValue(rect.y());
    query.addBindValue(rect.width());
    query.addBindValue(rect.height());
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

template<typename Items, typename Write>
bool NoteStore::writeEach(const Items &items, Write write)
{
    if (items.begin() == items.end())
        return true;
    if (!beginWrite())
        return false;
    for (const auto &item : items) {
        if (!write(item)) {
            rollback();
            return false;
        }
    }
    return commit();
}

bool NoteStore::saveGeometries(const QHash<QString, QRect> &rects)
{
    return writeEach(rects.asKeyValueRange(),
                     [this](const auto &rect) { return saveGeometry(rect.first, rect.second); });
}

bool NoteStore::saveSize(const QString &id, const QSize &size)
{
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("UPDATE note_geometry SET w = ?, h = ? WHERE note_id = ? AND device_id = (SELECT value "
                       "FROM meta WHERE key = 'device_id')"));
    query.addBindValue(size.width());
    query.addBindValue(size.height());
    query.addBindValue(id);
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

bool NoteStore::setKeepOnTop(const QString &id, bool keepOnTop, const QRect &place)
{
    QSqlQuery update(database());
    update.prepare(QStringLiteral("UPDATE note_geometry SET on_top = ? WHERE note_id = ? AND device_id = (SELECT "
                                  "value FROM meta WHERE key = 'device_id')"));
    update.addBindValue(keepOnTop ? 1 : 0);
    update.addBindValue(id);
    if (!update.exec()) {
        recordError(update);
        return false;
    }
    if (update.numRowsAffected() == 1 || !place.isValid())
        return true;
    QSqlQuery insert(database());
    insert.prepare(QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h, on_top) VALUES (?, "
                                  "(SELECT value FROM meta WHERE key = 'device_id'), ?, ?, ?, ?, ?)"));
    insert.addBindValue(id);
    insert.addBindValue(place.x());
    insert.addBindValue(place.y());
    insert.addBindValue(place.width());
    insert.addBindValue(place.height());
    insert.addBindValue(keepOnTop ? 1 : 0);
    if (insert.exec())
        return true;
    recordError(insert);
    return false;
}

bool NoteStore::saveDeviceName(const QString &deviceId, const QString &name)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO device_names (device_id, host_name) VALUES (?, ?) ON CONFLICT "
                                 "(device_id) DO UPDATE SET host_name = excluded.host_name"));
    query.addBindValue(deviceId);
    query.addBindValue(name);
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

QStringList NoteStore::versionDevices(const QString &noteId, bool *ok) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT version_vector FROM note_versions WHERE note_id = ?"));
    query.addBindValue(noteId);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!readSucceeded(query, executed, ok) || !found)
        return {};
    const std::optional<VersionVector> vector = VersionVector::fromText(query.value(0).toString());
    return vector ? QStringList(vector->counters().keys()) : QStringList();
}

QString NoteStore::deviceName(const QString &deviceId, bool *ok) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT host_name FROM device_names WHERE device_id = ?"));
    query.addBindValue(deviceId);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!readSucceeded(query, executed, ok) || !found)
        return {};
    return query.value(0).toString();
}

QString NoteStore::conflictCopyOrigin(const QString &copyId) const
{
    // The copy was written first by the device whose version it keeps; a later edit elsewhere adds its
    // device to the vector, and then any of the named ones will do.
    for (const QString &device : versionDevices(copyId)) {
        if (device == m_deviceId)
            continue;
        if (const QString name = deviceName(device); !name.isEmpty())
            return name;
    }
    return {};
}

bool NoteStore::setTextSize(const QString &id, int textSize, const QRect &place)
{
    QSqlQuery update(database());
    update.prepare(QStringLiteral("UPDATE note_geometry SET text_size = ? WHERE note_id = ? AND device_id = (SELECT "
                                  "value FROM meta WHERE key = 'device_id')"));
    update.addBindValue(textSize);
    update.addBindValue(id);
    if (!update.exec()) {
        recordError(update);
        return false;
    }
    if (update.numRowsAffected() == 1 || !place.isValid())
        return true;
    QSqlQuery insert(database());
    insert.prepare(QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h, text_size) VALUES (?, "
                                  "(SELECT value FROM meta WHERE key = 'device_id'), ?, ?, ?, ?, ?)"));
    insert.addBindValue(id);
    insert.addBindValue(place.x());
    insert.addBindValue(place.y());
    insert.addBindValue(place.width());
    insert.addBindValue(place.height());
    insert.addBindValue(textSize);
    if (insert.exec())
        return true;
    recordError(insert);
    return false;
}

QList<NoteListItem> NoteStore::listNotes(const SearchQuery &search, bool *ok) const
{
    QList<NoteListItem> items;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // Live notes first, then the deleted ones; each part newest first. A tombstone without text has
    // nothing to show or bring back.
    const QString order = QStringLiteral(" AND (n.deleted = 0 OR n.body != '') ORDER BY n.deleted != 0, "
                                         "n.updated_at DESC, n.rowid DESC");
    const bool scan = !search.isEmpty() && !hasSearchIndex();
    if (search.isEmpty() || scan) {
        query.prepare(QStringLiteral("SELECT n.id, %1, n.color, n.updated_at, n.deleted, n.conflict_of != '' FROM "
                                     "notes n WHERE 1")
                          .arg(scan ? QStringLiteral("n.body") : QStringLiteral("substr(n.body, 1, ?)")) +
                      order);
        if (!scan)
            query.addBindValue(listTextLength);
    } else {
        query.prepare(QStringLiteral("SELECT n.id, substr(n.body, 1, ?), n.color, n.updated_at, n.deleted, "
                                     "n.conflict_of != '' FROM note_search s JOIN notes n ON n.rowid = s.rowid WHERE "
                                     "note_search MATCH ?") +
                      order);
        query.addBindValue(listTextLength);
        query.addBindValue(search.matchExpression());
    }
    const bool executed = query.exec();
    while (executed && query.next()) {
        NoteListItem item;
        item.text = query.value(1).toString();
        if (scan) {
            if (!search.matches(item.text))
                continue;
            item.text.truncate(listTextLength);
        }
        item.id = query.value(0).toString();
        item.color = query.value(2).toString();
        item.updatedAt = query.value(3).toLongLong();
        item.deleted = query.value(4).toLongLong() != 0;
        item.conflictCopy = query.value(5).toLongLong() != 0;
        items.append(std::move(item));
    }
    if (!readSucceeded(query, executed, ok))
        return {};
    return items;
}

QString NoteStore::setting(const QString &key) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT value FROM settings WHERE key = ?"));
    query.addBindValue(key);
    if (query.exec() && query.next())
        return query.value(0).toString();
    return {};
}

bool NoteStore::saveSetting(const QString &key, const QString &value)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    query.addBindValue(key);
    query.addBindValue(notNull(value));
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

int NoteStore::conflictCount() const
{
    QSqlQuery query(database());
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM notes WHERE conflict_of != '' AND deleted = 0")) &&
        query.next())
        return query.value(0).toInt();
    return 0;
}

QString NoteStore::insertConflictCopy(const Note &source, const QString &body, qint64 at, const QString &wantedId)
{
    const QString copyId = wantedId.isEmpty() ? newId() : wantedId;
    const QString conflictOf = source.conflictOf.isEmpty() ? source.id : source.conflictOf;
    QSqlDatabase db = database();
    {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO notes (id, body, color, created_at, updated_at, conflict_of) "
                                      "VALUES (?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(copyId);
        insert.addBindValue(notNull(body));
        insert.addBindValue(notNull(source.color));
        // A copy under a given id, one derived from what it keeps, may be made by several devices before any
        // of them has heard of the others' copy: each creates it at its source's creation, so that they agree
        // on the time, which a copy later made of this copy takes its id from.
        insert.addBindValue(wantedId.isEmpty() || !source.createdAt.isValid() ? nowMSecs()
                                                                              : source.createdAt.toMSecsSinceEpoch());
        insert.addBindValue(at);
        insert.addBindValue(conflictOf);
        if (!insert.exec()) {
            recordError(insert);
            return {};
        }
        QString changeError;
        if (!logChange(copyId, QStringLiteral("create"), source.color, at, &changeError)) {
            m_lastError = changeError;
            return {};
        }
    }
    // The copy opens beside its source on this device, so the user sees the two versions together.
    QSqlQuery geometry(db);
    // In the same size of text, so that the two read alike.
    geometry.prepare(QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h, text_size) SELECT ?, "
                                    "device_id, x + ?, y + ?, w, h, text_size FROM note_geometry WHERE note_id = ? AND "
                                    "device_id = (SELECT value FROM meta WHERE key = 'device_id')"));
    geometry.addBindValue(copyId);
    geometry.addBindValue(28);
    geometry.addBindValue(28);
    geometry.addBindValue(source.id);
    if (!geometry.exec()) {
        recordError(geometry);
        return {};
    }
    return copyId;
}

bool NoteStore::createConflictCopy(const Note &source, const QString &body, const QString &copyId)
{
    if (!beginWrite())
        return false;
    if (insertConflictCopy(source, body, nowMSecs(), copyId).isEmpty()) {
        rollback();
        return false;
    }
    return commit();
}

SyncState NoteStore::syncState() const
{
    SyncState state;
    QSqlQuery query(database());
    if (query.exec(QStringLiteral("SELECT kind, location, username, encrypted, key_id, last_sync_at, last_error FROM "
                                  "sync_state WHERE id = 1")) &&
        query.next()) {
        state.kind = query.value(0).toString();
        state.location = query.value(1).toString();
        state.username = query.value(2).toString();
        state.encrypted = query.value(3).toLongLong() != 0;
        state.keyId = query.value(4).toString();
        state.lastSyncAt = query.value(5).toLongLong();
        state.lastError = query.value(6).toString();
    }
    return state;
}

bool NoteStore::saveSyncState(const SyncState &state)
{
    const SyncState previous = syncState();
    if (!beginWrite())
        return false;
    {
        QSqlQuery query(database());
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO sync_state (id, kind, location, username, encrypted, "
                                     "key_id, last_sync_at, last_error) VALUES (1, ?, ?, ?, ?, ?, ?, ?)"));
        query.addBindValue(notNull(state.kind));
        query.addBindValue(notNull(state.location));
        query.addBindValue(notNull(state.username));
        query.addBindValue(state.encrypted ? 1 : 0);
        query.addBindValue(notNull(state.keyId));
        query.addBindValue(state.lastSyncAt);
        query.addBindValue(notNull(state.lastError));
        if (!query.exec()) {
            recordError(query);
            rollback();
            return false;
        }
    }
    // Entity tags and hashes of another target mean nothing for the new one.
    const bool sameTarget =
        !previous.kind.isEmpty() && state.kind == previous.kind && state.location == previous.location;
    if (!sameTarget && !exec(QStringLiteral("DELETE FROM sync_items"))) {
        rollback();
        return false;
    }
    // The synced flags say which edits reached a target. Setting up the same target again (after a stop)
    // keeps them; on another target no edit has arrived yet, and a flag left set would let that
    // target's older copy of a note count as the note's newest version.
    QString flagsTarget;
    {
        QSqlQuery query(database());
        if (!query.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'synced_target'"))) {
            recordError(query);
            rollback();
            return false;
        }
        if (query.next())
            flagsTarget = query.value(0).toString();
    }
    const QString newTarget = targetKey(notNull(state.kind), notNull(state.location));
    if (flagsTarget != newTarget) {
        QSqlQuery reset(database());
        QSqlQuery remember(database());
        remember.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('synced_target', ?)"));
        remember.addBindValue(newTarget);
        if (!reset.exec(QStringLiteral("UPDATE changes SET synced = 0 WHERE synced != 0"))) {
            recordError(reset);
            rollback();
            return false;
        }
        if (!remember.exec()) {
            recordError(remember);
            rollback();
            return false;
        }
    }
    return commit();
}

bool NoteStore::recordSyncResult(qint64 at, const QString &error)
{
    QSqlQuery query(database());
    if (error.isEmpty()) {
        query.prepare(QStringLiteral("UPDATE sync_state SET last_sync_at = ?, last_error = '' WHERE id = 1"));
        query.addBindValue(at);
    } else {
        query.prepare(QStringLiteral("UPDATE sync_state SET last_error = ? WHERE id = 1"));
        query.addBindValue(error);
    }
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

bool NoteStore::clearSyncState()
{
    if (!beginWrite())
        return false;
    if (!exec(QStringLiteral("DELETE FROM sync_state")) || !exec(QStringLiteral("DELETE FROM sync_items"))) {
        rollback();
        return false;
    }
    return commit();
}

QHash<QString, SyncItem> NoteStore::syncItems(bool *ok) const
{
    QHash<QString, SyncItem> items;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    const bool executed =
        query.exec(QStringLiteral("SELECT note_id, synced_hash, remote_etag, synced_rev FROM sync_items"));
    while (executed && query.next()) {
        items.insert(query.value(0).toString(),
                     SyncItem{query.value(1).toString(), query.value(2).toString(), query.value(3).toLongLong()});
    }
    if (!readSucceeded(query, executed, ok))
        return {};
    return items;
}

bool NoteStore::saveSyncItem(const QString &noteId, const SyncItem &item)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO sync_items (note_id, synced_hash, remote_etag, synced_rev) VALUES (?, ?, ?, ?)"));
    query.addBindValue(notNull(noteId));
    query.addBindValue(notNull(item.syncedHash));
    query.addBindValue(notNull(item.remoteEtag));
    query.addBindValue(revisionValue(item.syncedRev));
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

bool NoteStore::markChangesSynced(const QString &noteId, const QDateTime &upTo)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE changes SET synced = 1 WHERE note_id = ? AND changed_at <= ?"));
    query.addBindValue(notNull(noteId));
    query.addBindValue(upTo.toMSecsSinceEpoch());
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

bool NoteStore::markAllChangesSynced(const QString &noteId)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE changes SET synced = 1 WHERE note_id = ? AND synced = 0"));
    query.addBindValue(notNull(noteId));
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

QSet<QString> NoteStore::notesWithUnsyncedChanges(bool *ok) const
{
    QSet<QString> ids;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    const bool executed = query.exec(QStringLiteral("SELECT DISTINCT note_id FROM changes WHERE synced = 0"));
    while (executed && query.next())
        ids.insert(query.value(0).toString());
    if (!readSucceeded(query, executed, ok))
        return {};
    return ids;
}

QList<PushCandidate> NoteStore::pushCandidates(bool *ok) const
{
    QList<PushCandidate> candidates;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // A superset of what push writes: a note whose columns a damaged file gave odd types is a candidate,
    // and push judges it as it judges every other. What is left out is only what push would skip: a note
    // at the revision its item was recorded with, and one never synced that is empty or deleted. Only a
    // note without an item can have a damaged id (items are made for ids of note files), and only those
    // are matched against the pattern, which would cost more than the rest of the query for every note.
    query.prepare(QStringLiteral("SELECT n.id, n.body, n.color, n.created_at, n.updated_at, n.rev, n.deleted, "
                                 "n.conflict_of, s.note_id IS NOT NULL, s.synced_hash, s.remote_etag, s.synced_rev "
                                 "FROM notes n LEFT JOIN sync_items s ON s.note_id = n.id WHERE (s.note_id IS NULL "
                                 "AND ((n.body != '' AND NOT (typeof(n.deleted) = 'integer' AND n.deleted != 0)) OR "
                                 "n.id NOT GLOB ?)) OR (s.note_id IS NOT NULL AND s.synced_rev IS NOT n.rev) ORDER "
                                 "BY n.created_at"));
    query.addBindValue(noteIdPattern);
    const bool executed = query.exec();
    while (executed && query.next()) {
        PushCandidate candidate{noteFromRow(query), std::nullopt};
        if (query.value(8).toLongLong() != 0) {
            candidate.item =
                SyncItem{query.value(9).toString(), query.value(10).toString(), query.value(11).toLongLong()};
        }
        candidates.append(std::move(candidate));
    }
    if (!readSucceeded(query, executed, ok))
        return {};
    return candidates;
}

bool NoteStore::recordInSync(const QList<std::pair<QString, SyncItem>> &items)
{
    return writeEach(items, [this](const std::pair<QString, SyncItem> &entry) {
        const auto &[noteId, item] = entry;
        QSqlQuery query(database());
        query.prepare(QStringLiteral("UPDATE sync_items SET synced_rev = ? WHERE note_id = ? AND synced_hash = ? AND "
                                     "remote_etag = ?"));
        query.addBindValue(revisionValue(item.syncedRev));
        query.addBindValue(notNull(noteId));
        query.addBindValue(notNull(item.syncedHash));
        query.addBindValue(notNull(item.remoteEtag));
        if (query.exec())
            return true;
        recordError(query);
        return false;
    });
}

QHash<QString, NoteVersion> NoteStore::noteVersions(bool *ok) const
{
    QHash<QString, NoteVersion> versions;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    const bool executed = query.exec(QStringLiteral("SELECT note_id, version_vector, content_hash FROM note_versions"));
    while (executed && query.next()) {
        // A row this program did not write whole (a damaged file) names no version: the note is then
        // treated as one whose history is unknown.
        const std::optional<VersionVector> vector = VersionVector::fromText(query.value(1).toString());
        if (vector)
            versions.insert(query.value(0).toString(), NoteVersion{*vector, query.value(2).toString()});
    }
    if (!readSucceeded(query, executed, ok))
        return {};
    return versions;
}

bool NoteStore::saveNoteVersion(const QString &noteId, const NoteVersion &version)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO note_versions (note_id, version_vector, content_hash) VALUES (?, ?, ?)"));
    query.addBindValue(notNull(noteId));
    query.addBindValue(version.vector.toText());
    query.addBindValue(notNull(version.contentHash));
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

bool NoteStore::saveNoteVersions(const QHash<QString, NoteVersion> &versions)
{
    return writeEach(versions.asKeyValueRange(),
                     [this](const auto &version) { return saveNoteVersion(version.first, version.second); });
}

bool NoteStore::saveSyncItems(const QHash<QString, SyncItem> &items)
{
    return writeEach(items.asKeyValueRange(),
                     [this](const auto &item) { return saveSyncItem(item.first, item.second); });
}

bool NoteStore::recordAgreement(const QString &noteId, const SyncItem &item, const std::optional<NoteVersion> &version,
                                const QDateTime &syncedUpTo)
{
    if (!beginWrite())
        return false;
    const bool written = saveSyncItem(noteId, item) && (!version || saveNoteVersion(noteId, *version)) &&
                         (!syncedUpTo.isValid() || markChangesSynced(noteId, syncedUpTo));
    if (!written) {
        rollback();
        return false;
    }
    return commit();
}

bool NoteStore::recordPushed(const QList<PushedNote> &notes)
{
    return writeEach(notes, [this](const PushedNote &pushed) {
        return saveSyncItem(pushed.noteId, pushed.item) && markChangesSynced(pushed.noteId, pushed.updatedAt);
    });
}

ApplyResult NoteStore::writeRemoteVersion(const Note &remote, qint64 expectedRev)
{
    QSqlQuery query(database());
    if (expectedRev < 0) {
        query.prepare(QStringLiteral("INSERT INTO notes (id, body, color, created_at, updated_at, deleted, "
                                     "conflict_of) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        query.addBindValue(notNull(remote.id));
    } else {
        // A tombstone carries no text, and the row keeps the last text this device had: it plays no part in
        // sync (a tombstone's content hash is "deleted"), and with it the note can still be brought back.
        query.prepare(QStringLiteral("UPDATE notes SET body = CASE WHEN ? != 0 THEN body ELSE ? END, color = ?, "
                                     "created_at = ?, updated_at = ?, deleted = ?, conflict_of = ?, rev = rev + 1 "
                                     "WHERE id = ? AND rev = ?"));
        query.addBindValue(remote.deleted ? 1 : 0);
    }
    query.addBindValue(notNull(remote.body));
    query.addBindValue(notNull(remote.color));
    query.addBindValue(remote.createdAt.toMSecsSinceEpoch());
    query.addBindValue(remote.updatedAt.toMSecsSinceEpoch());
    query.addBindValue(remote.deleted ? 1 : 0);
    query.addBindValue(notNull(remote.conflictOf));
    if (expectedRev >= 0) {
        query.addBindValue(notNull(remote.id));
        query.addBindValue(expectedRev);
    }
    if (!query.exec()) {
        recordError(query);
        return ApplyResult::ApplyFailed;
    }
    if (query.numRowsAffected() != 1)
        return ApplyResult::Stale;
    // A deletion from elsewhere is learnt now, whatever time its writer's clock gave it.
    return noteDeletionSeen(remote.id, remote.deleted) ? ApplyResult::Applied : ApplyResult::ApplyFailed;
}

ApplyResult NoteStore::applyRemoteVersion(const Note &remote, qint64 expectedRev, const SyncItem &item,
                                          const std::optional<NoteVersion> &version)
{
    if (!beginWrite())
        return ApplyResult::ApplyFailed;
    const ApplyResult written = writeRemoteVersion(remote, expectedRev);
    if (written != ApplyResult::Applied) {
        rollback();
        return written;
    }
    // The revision held, so every edit of the note is older than this version, which replaces them.
    SyncItem applied = item;
    applied.syncedRev = expectedRev < 0 ? 1 : expectedRev + 1;
    if (!saveSyncItem(remote.id, applied) || (version && !saveNoteVersion(remote.id, *version)) ||
        !markAllChangesSynced(remote.id)) {
        rollback();
        return ApplyResult::ApplyFailed;
    }
    return commit() ? ApplyResult::Applied : ApplyResult::ApplyFailed;
}

ApplyResult NoteStore::applyRemoteWithConflictCopy(const Note &remote, const Note &local, const SyncItem &item,
                                                   const std::optional<NoteVersion> &version, const QString &copyId,
                                                   QString *madeCopyId)
{
    if (!beginWrite())
        return ApplyResult::ApplyFailed;
    const ApplyResult written = writeRemoteVersion(remote, local.rev);
    if (written != ApplyResult::Applied) {
        rollback();
        return written;
    }
    // The note's own edits now live in the copy, whose creation is its own change to push.
    const QString copy = insertConflictCopy(local, local.body, local.updatedAt.toMSecsSinceEpoch(), copyId);
    SyncItem applied = item;
    applied.syncedRev = local.rev + 1;
    if (copy.isEmpty() || !saveSyncItem(remote.id, applied) || (version && !saveNoteVersion(remote.id, *version)) ||
        !markAllChangesSynced(remote.id)) {
        rollback();
        return ApplyResult::ApplyFailed;
    }
    if (!commit())
        return ApplyResult::ApplyFailed;
    if (madeCopyId)
        *madeCopyId = copy;
    return ApplyResult::Applied;
}

} // namespace corkwren
