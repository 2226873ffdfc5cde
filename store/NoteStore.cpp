// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"

#include "store/ConflictCopyPlace.h"
#include "store/Identifiers.h"
#include "store/NoteColumns.h"
#include "store/Schema.h"
#include "store/WriteTransaction.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace corkwren {

NoteStore::NoteStore(const QString &databasePath)
    : m_db(databasePath)
{}

NoteStore::~NoteStore() = default;

bool NoteStore::open()
{
    if (!m_db.open())
        return false;
    bool ok = false;
    m_deviceId = m_db.metaValue(QStringLiteral("device_id"), &ok);
    return ok;
}

// A note that becomes deleted is learnt to be at this moment; one that comes back forgets it, so that its
// next deletion counts from then.
bool NoteStore::noteDeletionSeen(const QString &noteId, bool deleted)
{
    QSqlQuery query(m_db.connection());
    if (deleted) {
        query.prepare(QStringLiteral("INSERT OR IGNORE INTO note_deletions (note_id, seen_at) VALUES (?, ?)"));
        query.addBindValue(noteId);
        query.addBindValue(m_db.now());
    } else {
        query.prepare(QStringLiteral("DELETE FROM note_deletions WHERE note_id = ?"));
        query.addBindValue(noteId);
    }
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

QString NoteStore::deviceId(bool *ok) const
{
    bool read = false;
    const QString current = m_db.metaValue(QStringLiteral("device_id"), &read);
    if (read && !current.isEmpty())
        m_deviceId = current;
    if (ok)
        *ok = read && !current.isEmpty();
    return m_deviceId;
}

QString NoteStore::deviceInstance(bool *ok) const
{
    return m_db.metaValue(QStringLiteral("instance"), ok);
}

QString NoteStore::keychainId(bool *ok) const
{
    const QString id = m_db.metaValue(QStringLiteral("keychain_id"), ok);
    // Every open writes the row, so only a failed read finds none: the device id is the best guess then.
    return id.isEmpty() ? m_deviceId : id;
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
    const QString bound = m_db.metaValue(QStringLiteral("machine"), &ok);
    if (!ok)
        return false;
    // A machine that cannot name itself tells nothing either way; the device record still does.
    if (machine.isEmpty() || bound == machine)
        return true;
    // A database from before bindings, or a new one: whatever happened to it before, only the device
    // record can tell now.
    if (bound.isEmpty())
        return m_db.setMetaValue(QStringLiteral("machine"), machine);
    if (m_renewed)
        return false;
    WriteTransaction write(m_db);
    QString fresh;
    if (!write || !m_db.setMetaValue(QStringLiteral("machine"), machine) || !writeNewDeviceId(&fresh) ||
        !write.commit())
        return false;
    if (renewed)
        *renewed = true;
    tookNewDeviceId(fresh);
    return true;
}

bool NoteStore::renewDeviceId()
{
    if (m_renewed) {
        m_db.setLastError(QStringLiteral("The device id was renewed once already."));
        return false;
    }
    WriteTransaction write(m_db);
    QString fresh;
    if (!write || !writeNewDeviceId(&fresh) || !write.commit())
        return false;
    tookNewDeviceId(fresh);
    return true;
}

bool NoteStore::writeNewDeviceId(QString *fresh)
{
    *fresh = newId();
    // The old id is named by the meta row that is replaced last, inside the caller's transaction: the other
    // connection cannot change it in between.
    QSqlQuery geometry(m_db.connection());
    geometry.prepare(QStringLiteral("UPDATE note_geometry SET device_id = ? WHERE device_id = (SELECT value FROM meta "
                                    "WHERE key = 'device_id')"));
    geometry.addBindValue(*fresh);
    QSqlQuery changes(m_db.connection());
    changes.prepare(QStringLiteral(
        "UPDATE changes SET device_id = ? WHERE device_id = (SELECT value FROM meta WHERE key = 'device_id')"));
    changes.addBindValue(*fresh);
    for (QSqlQuery *query : {&geometry, &changes}) {
        if (!query->exec()) {
            m_db.recordError(*query);
            return false;
        }
    }
    // The passes recorded were the old id's; the new one has no record anywhere yet.
    return m_db.setMetaValue(QStringLiteral("device_id"), *fresh) &&
           m_db.setMetaValue(QStringLiteral("instance"), newId()) &&
           m_db.setMetaValue(QStringLiteral("identity_notice"), QStringLiteral("1")) &&
           m_db.exec(QStringLiteral("DELETE FROM device_records"));
}

void NoteStore::tookNewDeviceId(const QString &fresh)
{
    m_deviceId = fresh;
    m_renewed = true;
    qWarning("CorkWren: another copy of this notes database used its device id; it now syncs as %s",
             qUtf8Printable(fresh));
}

bool NoteStore::takeIdentityNotice()
{
    QSqlQuery query(m_db.connection());
    if (!query.exec(QStringLiteral("DELETE FROM meta WHERE key = 'identity_notice'"))) {
        m_db.recordError(query);
        return false;
    }
    return query.numRowsAffected() > 0;
}

bool NoteStore::logChange(const QString &id, const QString &field, const QString &value, qint64 at)
{
    QSqlQuery query(m_db.connection());
    query.prepare(
        QStringLiteral("INSERT INTO changes (note_id, field, value, changed_at, device_id) VALUES (?, ?, ?, ?, (SELECT "
                       "value FROM meta WHERE key = 'device_id'))"));
    query.addBindValue(id);
    query.addBindValue(field);
    query.addBindValue(value.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value));
    query.addBindValue(at);
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

Note NoteStore::createNote(const QString &color)
{
    const qint64 t = m_db.now();
    Note note;
    note.id = newId();
    note.color = color;
    note.createdAt = utcFromMSecs(t);
    note.updatedAt = note.createdAt;
    note.rev = 1;

    WriteTransaction write(m_db);
    if (!write)
        return Note();
    if (!insertNote(note) || !logChange(note.id, QStringLiteral("create"), color, t) || !write.commit())
        return Note();
    return note;
}

std::optional<Note> NoteStore::note(const QString &id, bool *ok) const
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("SELECT %1 FROM notes WHERE id = ?").arg(noteColumnList()));
    query.addBindValue(id);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!m_db.readSucceeded(query, executed, ok) || !found)
        return std::nullopt;
    return NoteRowReader(query).read(query);
}

QString NoteStore::placedNotesSelect(const QString &condition)
{
    return QStringLiteral("SELECT %1, g.x, g.y, g.w, g.h, g.on_top, g.text_size FROM notes n LEFT JOIN note_geometry g "
                          "ON g.note_id = n.id AND g.device_id = (SELECT value FROM meta WHERE key = 'device_id') "
                          "WHERE %2")
        .arg(noteColumnList(QStringLiteral("n")), condition);
}

QList<Note> NoteStore::readNotes(QSqlQuery &query, bool executed, bool *ok) const
{
    QList<Note> notes;
    if (executed) {
        const NoteRowReader reader(query);
        while (query.next())
            notes.append(reader.read(query));
    }
    if (!m_db.readSucceeded(query, executed, ok))
        return {};
    return notes;
}

bool NoteStore::insertNote(const Note &note)
{
    QSqlQuery insert(m_db.connection());
    insert.prepare(noteInsertStatement());
    bindNoteInsert(insert, note);
    if (insert.exec())
        return true;
    m_db.recordError(insert);
    return false;
}

QList<Note> NoteStore::loadNotes(bool *ok) const
{
    QSqlQuery query(m_db.connection());
    query.setForwardOnly(true);
    query.prepare(placedNotesSelect(QStringLiteral("n.deleted = 0 ORDER BY n.created_at")));
    return readNotes(query, query.exec(), ok);
}

QList<Note> NoteStore::notesById(const QSet<QString> &ids, bool *ok) const
{
    if (ok)
        *ok = true;
    if (ids.isEmpty())
        return {};
    // The ids travel as one bound JSON array, so however many there are, no text of theirs is spliced in.
    // Notes made in the same millisecond come in the order they were made, as new windows cascade in it.
    QJsonArray list;
    for (const QString &id : ids)
        list.append(id);
    QSqlQuery query(m_db.connection());
    query.setForwardOnly(true);
    query.prepare(
        placedNotesSelect(QStringLiteral("n.id IN (SELECT value FROM json_each(?)) ORDER BY n.created_at, n.rowid")));
    query.addBindValue(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    return readNotes(query, query.exec(), ok);
}

QList<Note> NoteStore::allNotes(bool *ok) const
{
    QSqlQuery query(m_db.connection());
    query.setForwardOnly(true);
    const bool executed = query.exec(QStringLiteral("SELECT %1 FROM notes ORDER BY created_at").arg(noteColumnList()));
    return readNotes(query, executed, ok);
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

    QSqlQuery update(m_db.connection());
    update.prepare(QStringLiteral("UPDATE notes SET %1 = ?, updated_at = ?, rev = rev + 1 WHERE id = ?").arg(name));
    update.addBindValue(notNull(value));
    update.addBindValue(at);
    update.addBindValue(id);
    if (!update.exec()) {
        m_db.recordError(update);
        return false;
    }
    if (update.numRowsAffected() != 1) {
        m_db.setLastError(update.lastError().text());
        return false;
    }
    return logChange(id, name, value, at) &&
           (column != Column::Deleted || noteDeletionSeen(id, value != QLatin1String("0")));
}

bool NoteStore::updateField(const QString &id, Column column, const QString &value)
{
    WriteTransaction write(m_db);
    return write && writeField(id, column, value, m_db.now()) && write.commit();
}

bool NoteStore::setBody(const QString &id, const QString &body)
{
    return updateField(id, Column::Body, body);
}

SaveResult NoteStore::saveTypedBody(const QString &id, const QString &typedOn, const QString &body, QString *copyId)
{
    WriteTransaction write(m_db);
    if (!write)
        return SaveResult::Failed;
    // Read inside the write transaction: the other connection cannot move the note between this look and
    // the write below. A look that failed tells nothing about the note.
    bool read = false;
    std::optional<Note> current = note(id, &read);
    if (!read)
        return SaveResult::Failed;
    if (!current) {
        // Notes are never removed from the table, so only a damaged database gets here. The text still
        // needs a home: like a deleted note's, it goes into a copy that points at the lost id.
        current = Note();
        current->id = id;
        current->deleted = true;
    }

    const qint64 t = m_db.now();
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
    if (!written || !write.commit())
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
    WriteTransaction write(m_db);
    if (!write)
        return ApplyResult::ApplyFailed;
    bool read = false;
    const std::optional<Note> current = note(id, &read);
    if (!read)
        return ApplyResult::ApplyFailed;
    if (!current || (!current->deleted && current->body != shownBody))
        return ApplyResult::Stale;
    if (current->deleted)
        return ApplyResult::Applied;
    if (!writeField(id, Column::Deleted, QStringLiteral("1"), m_db.now()) || !write.commit())
        return ApplyResult::ApplyFailed;
    return ApplyResult::Applied;
}

ApplyResult NoteStore::writeFieldIfShown(const QString &id, const QString &shownBody, Column column,
                                         const QString &value)
{
    WriteTransaction write(m_db);
    if (!write)
        return ApplyResult::ApplyFailed;
    bool read = false;
    const std::optional<Note> current = note(id, &read);
    if (!read)
        return ApplyResult::ApplyFailed;
    if (!current || current->deleted || current->body != shownBody)
        return ApplyResult::Stale;
    // Dismissing a mark that is gone already changes nothing and is no edit to sync.
    if (column == Column::ConflictOf && current->conflictOf.isEmpty())
        return ApplyResult::Applied;
    if (!writeField(id, column, value, m_db.now()) || !write.commit())
        return ApplyResult::ApplyFailed;
    return ApplyResult::Applied;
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

QList<Note> NoteStore::recentlyDeleted(int limit, bool *ok) const
{
    QSqlQuery query(m_db.connection());
    query.setForwardOnly(true);
    // A tombstone without text has nothing to bring back: a note deleted while empty, or one that was
    // deleted elsewhere before this device ever had it. Nor has one whose text lives on in a note of its
    // own: an edit that met the deletion, kept as a conflict copy.
    query.prepare(
        QStringLiteral("SELECT %1 FROM notes n LEFT JOIN note_deletions d ON d.note_id = n.id WHERE n.deleted != 0 "
                       "AND n.body != '' AND NOT EXISTS (SELECT 1 FROM notes c WHERE c.deleted = 0 AND c.body "
                       "= n.body AND (c.id = CASE WHEN n.conflict_of = '' THEN n.id ELSE n.conflict_of END "
                       "OR c.conflict_of = CASE WHEN n.conflict_of = '' THEN n.id ELSE n.conflict_of END)) "
                       "ORDER BY COALESCE(d.seen_at, n.updated_at) DESC, n.rowid DESC LIMIT ?")
            .arg(noteColumnList(QStringLiteral("n"))));
    query.addBindValue(limit);
    return readNotes(query, query.exec(), ok);
}

QString NoteStore::nearbyNoteHolding(const QString &noteId, const QString &body, bool *ok) const
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("SELECT c.id FROM notes c, (SELECT conflict_of AS root FROM notes WHERE id = ?) n "
                                 "WHERE c.deleted = 0 AND c.body = ? AND c.id != ? AND (c.id = CASE WHEN n.root = '' "
                                 "THEN ? ELSE n.root END OR c.conflict_of = CASE WHEN n.root = '' THEN ? ELSE n.root "
                                 "END) ORDER BY c.created_at, c.rowid LIMIT 1"));
    for (const QString &value : {noteId, notNull(body), noteId, noteId, noteId})
        query.addBindValue(value);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!m_db.readSucceeded(query, executed, ok) || !found)
        return {};
    return query.value(0).toString();
}

ApplyResult NoteStore::restoreNote(const QString &id, QString *shownId)
{
    if (shownId)
        *shownId = id;
    WriteTransaction write(m_db);
    if (!write)
        return ApplyResult::ApplyFailed;
    bool read = false;
    const std::optional<Note> current = note(id, &read);
    if (!read)
        return ApplyResult::ApplyFailed;
    if (!current || !current->deleted)
        return current ? ApplyResult::Applied : ApplyResult::Stale;
    // The text is here already, in the conflict copy that an edit made when it met the deletion (or in the
    // note this one copies): bringing the note back would keep it twice.
    bool ok = false;
    const QString holder = nearbyNoteHolding(id, current->body, &ok);
    if (!ok || !holder.isEmpty()) {
        if (!ok)
            return ApplyResult::ApplyFailed;
        if (shownId)
            *shownId = holder;
        return ApplyResult::Applied;
    }
    // Only the flag changes: body, colour and conflict mark are what the note had when it was deleted.
    // The raised rev and the new content hash make the next pass write the note over its tombstone,
    // under the tombstone's entity tag.
    if (!writeField(id, Column::Deleted, QStringLiteral("0"), m_db.now()) || !write.commit())
        return ApplyResult::ApplyFailed;
    return ApplyResult::Applied;
}

bool NoteStore::createdHere(const QString &id, bool *ok) const
{
    QSqlQuery query(m_db.connection());
    query.prepare(
        QStringLiteral("SELECT 1 FROM changes WHERE note_id = ? AND field = 'create' AND device_id = (SELECT value "
                       "FROM meta WHERE key = 'device_id') LIMIT 1"));
    query.addBindValue(id);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    return m_db.readSucceeded(query, executed, ok) && found;
}

bool NoteStore::saveGeometry(const QString &id, const QRect &rect)
{
    QSqlQuery query(m_db.connection());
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
    m_db.recordError(query);
    return false;
}

bool NoteStore::saveGeometries(const QHash<QString, QRect> &rects)
{
    return writeEach(m_db, rects.asKeyValueRange(),
                     [this](const auto &rect) { return saveGeometry(rect.first, rect.second); });
}

bool NoteStore::saveSize(const QString &id, const QSize &size)
{
    QSqlQuery query(m_db.connection());
    query.prepare(
        QStringLiteral("UPDATE note_geometry SET w = ?, h = ? WHERE note_id = ? AND device_id = (SELECT value "
                       "FROM meta WHERE key = 'device_id')"));
    query.addBindValue(size.width());
    query.addBindValue(size.height());
    query.addBindValue(id);
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

int NoteStore::conflictCount(bool *ok) const
{
    QSqlQuery query(m_db.connection());
    const bool executed =
        query.exec(QStringLiteral("SELECT COUNT(*) FROM notes WHERE conflict_of != '' AND deleted = 0"));
    const bool found = executed && query.next();
    if (!m_db.readSucceeded(query, executed, ok) || !found)
        return 0;
    return query.value(0).toInt();
}

bool NoteStore::setKeepOnTop(const QString &id, bool keepOnTop, const QRect &place)
{
    return saveDeviceGeometry(id, QStringLiteral("on_top"), keepOnTop ? 1 : 0, place);
}

bool NoteStore::setTextSize(const QString &id, int textSize, const QRect &place)
{
    return saveDeviceGeometry(id, QStringLiteral("text_size"), textSize, place);
}

bool NoteStore::saveDeviceGeometry(const QString &id, const QString &column, int value, const QRect &place)
{
    // column is one of this class's own names, never outside input.
    QSqlQuery update(m_db.connection());
    update.prepare(QStringLiteral("UPDATE note_geometry SET %1 = ? WHERE note_id = ? AND device_id = (SELECT "
                                  "value FROM meta WHERE key = 'device_id')")
                       .arg(column));
    update.addBindValue(value);
    update.addBindValue(id);
    if (!update.exec()) {
        m_db.recordError(update);
        return false;
    }
    if (update.numRowsAffected() == 1 || !place.isValid())
        return true;
    QSqlQuery insert(m_db.connection());
    insert.prepare(QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h, %1) VALUES (?, "
                                  "(SELECT value FROM meta WHERE key = 'device_id'), ?, ?, ?, ?, ?)")
                       .arg(column));
    insert.addBindValue(id);
    insert.addBindValue(place.x());
    insert.addBindValue(place.y());
    insert.addBindValue(place.width());
    insert.addBindValue(place.height());
    insert.addBindValue(value);
    if (insert.exec())
        return true;
    m_db.recordError(insert);
    return false;
}

QList<NoteListItem> NoteStore::listNotes(const SearchQuery &search, bool *ok) const
{
    QList<NoteListItem> items;
    QSqlQuery query(m_db.connection());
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
    if (!m_db.readSucceeded(query, executed, ok))
        return {};
    return items;
}

QString NoteStore::setting(const QString &key, bool *ok) const
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("SELECT value FROM settings WHERE key = ?"));
    query.addBindValue(key);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!m_db.readSucceeded(query, executed, ok) || !found)
        return {};
    return query.value(0).toString();
}

bool NoteStore::saveSetting(const QString &key, const QString &value)
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    query.addBindValue(key);
    query.addBindValue(notNull(value));
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

QString NoteStore::insertConflictCopy(const Note &source, const QString &body, qint64 at, const QString &wantedId)
{
    // The copy is the source as it is but for what makes it a copy: everything else the source holds
    // (its colour, and any other value of it) the copy holds too.
    Note copy = source;
    copy.id = wantedId.isEmpty() ? newId() : wantedId;
    copy.body = body;
    // A copy under a given id, one derived from what it keeps, may be made by several devices before any of
    // them has heard of the others' copy: each creates it at its source's creation, so that they agree on
    // the time, which a copy later made of this copy takes its id from.
    copy.createdAt = wantedId.isEmpty() || !source.createdAt.isValid() ? utcFromMSecs(m_db.now()) : source.createdAt;
    copy.updatedAt = utcFromMSecs(at);
    copy.deleted = false;
    copy.conflictOf = source.conflictOf.isEmpty() ? source.id : source.conflictOf;
    if (!insertNote(copy) || !logChange(copy.id, QStringLiteral("create"), source.color, at))
        return {};
    const QString &copyId = copy.id;
    // Where the original is placed on this device, the copy is placed near it (ConflictCopyPlace.h).
    QSqlQuery geometry(m_db.connection());
    // In the same size of text, so that the two read alike.
    geometry.prepare(QStringLiteral("INSERT INTO note_geometry (note_id, device_id, x, y, w, h, text_size) SELECT ?, "
                                    "device_id, x + ?, y + ?, w, h, text_size FROM note_geometry WHERE note_id = ? AND "
                                    "device_id = (SELECT value FROM meta WHERE key = 'device_id')"));
    geometry.addBindValue(copyId);
    geometry.addBindValue(conflictCopyOffset);
    geometry.addBindValue(conflictCopyOffset);
    geometry.addBindValue(source.id);
    if (!geometry.exec()) {
        m_db.recordError(geometry);
        return {};
    }
    return copyId;
}

bool NoteStore::createConflictCopy(const Note &source, const QString &body, const QString &copyId)
{
    WriteTransaction write(m_db);
    return write && !insertConflictCopy(source, body, m_db.now(), copyId).isEmpty() && write.commit();
}

ApplyResult NoteStore::writeRemoteVersion(const Note &remote, qint64 expectedRev)
{
    // The remote's own rev is never written: rev counts the changes of the local row. Its times are
    // taken over as they are.
    if (expectedRev < 0) {
        // An id that exists already fails here: a note that was not read is not overwritten.
        if (!insertNote(remote))
            return ApplyResult::ApplyFailed;
    } else {
        QSqlQuery query(m_db.connection());
        query.prepare(remoteUpdateStatement());
        bindRemoteUpdate(query, remote, expectedRev);
        if (!query.exec()) {
            m_db.recordError(query);
            return ApplyResult::ApplyFailed;
        }
        if (query.numRowsAffected() != 1)
            return ApplyResult::Stale;
    }
    // A deletion from elsewhere is learnt now, whatever time its writer's clock gave it.
    return noteDeletionSeen(remote.id, remote.deleted) ? ApplyResult::Applied : ApplyResult::ApplyFailed;
}

} // namespace corkwren
