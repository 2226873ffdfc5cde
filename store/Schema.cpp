// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/Schema.h"

#include "store/Database.h"
#include "store/Identifiers.h"
#include "store/NoteColumns.h"
#include "store/WriteTransaction.h"

#include <QSqlQuery>
#include <QVariant>

#include <iterator>

namespace corkwren {

const QString schemaVersion = QStringLiteral("7");

namespace {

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
    // Since schema version 5: per target (storedTargetKey), the device records this database wrote there.
    "CREATE TABLE IF NOT EXISTS device_records ( target TEXT PRIMARY KEY, confirmed_pass INTEGER NOT NULL, "
    "confirmed_id TEXT NOT NULL, sent_pass INTEGER NOT NULL, sent_id TEXT NOT NULL)",
};

// Since schema version 5: when this device learnt that a note was deleted, which orders "Recently deleted";
// and an index to find a note's conflict copies. A database from before it knows only the deletion times that
// the writers' clocks gave, and none of those is taken as later than the upgrade.
bool migrateToVersion5(Database &db)
{
    QSqlQuery query(db.connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                   "'note_deletions'")) ||
        !query.next()) {
        db.recordError(query);
        return false;
    }
    if (query.value(0).toLongLong() == 0) {
        WriteTransaction write(db);
        if (!write || !db.exec(QStringLiteral(
                          "CREATE TABLE note_deletions ( note_id TEXT PRIMARY KEY, seen_at INTEGER NOT NULL)")))
            return false;
        QSqlQuery seen(db.connection());
        seen.prepare(QStringLiteral("INSERT INTO note_deletions (note_id, seen_at) SELECT id, MIN(updated_at, ?) FROM "
                                    "notes WHERE deleted != 0"));
        seen.addBindValue(db.now());
        if (!seen.exec()) {
            db.recordError(seen);
            return false;
        }
        if (!write.commit())
            return false;
    }
    return db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS notes_by_conflict_of ON notes (conflict_of)"));
}

const char *const searchTriggers[] = {"note_search_insert", "note_search_update", "note_search_delete"};

// Since schema version 6: the notes list's part of the schema, the settings table, the per-device "keep on
// top" column and the full-text index with the triggers that keep it in step with the notes.
bool migrateToVersion6(Database &db)
{
    if (!db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS settings ( key TEXT PRIMARY KEY, value TEXT NOT NULL)")))
        return false;
    {
        QSqlQuery query(db.connection());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('note_geometry') WHERE name = "
                                       "'on_top'")) ||
            !query.next()) {
            db.recordError(query);
            return false;
        }
        if (query.value(0).toLongLong() == 0 &&
            !db.exec(QStringLiteral("ALTER TABLE note_geometry ADD COLUMN on_top INTEGER NOT NULL DEFAULT 0")))
            return false;
    }

    // The full-text index is SQLite's own (FTS5), where the library has it. Triggers keep it in step with
    // the notes, inside the very transaction of each write, whichever connection makes it. The index is
    // keyed by the notes' rowids: notes are never removed, so nothing renumbers them.
    db.setFullTextIndex(QSqlQuery(db.connection()).exec(QStringLiteral("SELECT fts5(NULL)")));
    if (!db.hasFullTextIndex()) {
        // A library without FTS5 cannot write an index made elsewhere, and its triggers would make every
        // edit of a note fail: they go. Where an index can be used again, it is filled anew.
        for (const char *trigger : searchTriggers) {
            if (!db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger))))
                return false;
        }
        return true;
    }

    {
        QSqlQuery query(db.connection());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
                                       "('note_search_insert', 'note_search_update', 'note_search_delete')")) ||
            !query.next()) {
            db.recordError(query);
            return false;
        }
        if (query.value(0).toLongLong() == qint64(std::size(searchTriggers)))
            return true;
    }
    // Made or filled anew with its triggers in one transaction: the index is either whole and kept in
    // step, or not there at all.
    WriteTransaction write(db);
    if (!write)
        return false;
    bool made = db.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS note_search USING fts5(body, tokenize = "
                                       "'unicode61 remove_diacritics 2')")) &&
                db.exec(QStringLiteral("DELETE FROM note_search")) &&
                db.exec(QStringLiteral("INSERT INTO note_search (rowid, body) SELECT rowid, body FROM notes"));
    for (const char *trigger : searchTriggers)
        made = made && db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    made = made &&
           db.exec(QStringLiteral("CREATE TRIGGER note_search_insert AFTER INSERT ON notes BEGIN INSERT INTO "
                                  "note_search (rowid, body) VALUES (new.rowid, new.body); END")) &&
           db.exec(QStringLiteral("CREATE TRIGGER note_search_update AFTER UPDATE OF body ON notes WHEN new.body IS "
                                  "NOT old.body BEGIN UPDATE note_search SET body = new.body WHERE rowid = old.rowid; "
                                  "END")) &&
           db.exec(QStringLiteral("CREATE TRIGGER note_search_delete AFTER DELETE ON notes BEGIN DELETE FROM "
                                  "note_search WHERE rowid = old.rowid; END"));
    return made && write.commit();
}

// Since schema version 7: the size of each note's text, per device beside its place, and the names of the
// devices whose conflict copies came from a target.
bool migrateToVersion7(Database &db)
{
    if (!db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS device_names ( device_id TEXT PRIMARY KEY, host_name TEXT "
                                "NOT NULL)")))
        return false;
    QSqlQuery query(db.connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('note_geometry') WHERE name = "
                                   "'text_size'")) ||
        !query.next()) {
        db.recordError(query);
        return false;
    }
    return query.value(0).toLongLong() > 0 ||
           db.exec(QStringLiteral("ALTER TABLE note_geometry ADD COLUMN text_size INTEGER NOT NULL DEFAULT 0"));
}

} // namespace

QString storedTargetKey(const QString &kind, const QString &location)
{
    return kind + QLatin1Char('\n') + location;
}

bool updateSchema(Database &db)
{
    for (const char *statement : createStatements) {
        if (!db.exec(QString::fromLatin1(statement)))
            return false;
    }

    // The columns that notes gained since the first schema, in the order they came: a file that lacks one
    // gets it, every row with the column's default.
    for (const NoteColumn &column : noteColumns()) {
        if (!column.added)
            continue;
        const QString name = QString::fromLatin1(column.name);
        QSqlQuery query(db.connection());
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('notes') WHERE name = ?"));
        query.addBindValue(name);
        if (!query.exec() || !query.next()) {
            db.recordError(query);
            return false;
        }
        if (query.value(0).toLongLong() == 0 &&
            !db.exec(QStringLiteral("ALTER TABLE notes ADD COLUMN %1 %2").arg(name, QString::fromLatin1(column.added))))
            return false;
    }

    // Since schema version 4. Items of an older database name no revision, so the first pass after the
    // upgrade looks at every note once, as every pass did before.
    bool hasSyncedRev = false;
    {
        QSqlQuery query(db.connection());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('sync_items') WHERE name = "
                                       "'synced_rev'")) ||
            !query.next()) {
            db.recordError(query);
            return false;
        }
        hasSyncedRev = query.value(0).toLongLong() > 0;
    }
    if (!hasSyncedRev && !db.exec(QStringLiteral("ALTER TABLE sync_items ADD COLUMN synced_rev INTEGER")))
        return false;

    // Marking a pushed note's changes as synced looks them up by note; without an index each mark reads
    // the whole, ever-growing log.
    if (!db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS changes_by_note ON changes (note_id, changed_at)")))
        return false;
    if (!migrateToVersion5(db) || !migrateToVersion6(db) || !migrateToVersion7(db))
        return false;

    // The device id is made once per database file and identifies this installation from then on.
    QString deviceId;
    {
        QSqlQuery query(db.connection());
        if (query.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'device_id'")) && query.next())
            deviceId = query.value(0).toString();
    }
    if (deviceId.isEmpty()) {
        QSqlQuery insert(db.connection());
        insert.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES ('device_id', ?)"));
        insert.addBindValue(newId());
        if (!insert.exec()) {
            db.recordError(insert);
            return false;
        }
    }
    // The instance value and the name of the secrets come with the database: made once, with its first
    // device id. A database from before them keeps its secrets where they are, under the id it has now.
    {
        QSqlQuery insert(db.connection());
        insert.prepare(QStringLiteral("INSERT OR IGNORE INTO meta (key, value) VALUES ('instance', ?), "
                                      "('keychain_id', (SELECT value FROM meta WHERE key = 'device_id'))"));
        insert.addBindValue(newId());
        if (!insert.exec()) {
            db.recordError(insert);
            return false;
        }
    }

    // A database from before the synced flags were tied to a target: they speak of the target configured
    // now, if there is one, and of none that can be named otherwise.
    {
        QSqlQuery query(db.connection());
        if (!query.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'synced_target'"))) {
            db.recordError(query);
            return false;
        }
        if (!query.next()) {
            QString target;
            QSqlQuery configured(db.connection());
            if (configured.exec(QStringLiteral("SELECT kind, location FROM sync_state WHERE id = 1")) &&
                configured.next() && !configured.value(0).toString().isEmpty())
                target = storedTargetKey(configured.value(0).toString(), configured.value(1).toString());
            QSqlQuery insert(db.connection());
            insert.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES ('synced_target', ?)"));
            insert.addBindValue(target.isNull() ? QStringLiteral("") : target);
            if (!insert.exec()) {
                db.recordError(insert);
                return false;
            }
        }
    }

    return db.setMetaValue(QStringLiteral("schema_version"), schemaVersion);
}

} // namespace corkwren
