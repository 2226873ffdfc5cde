// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SyncLedger.h"

#include "store/Database.h"
#include "store/NoteColumns.h"
#include "store/NoteStore.h"
#include "store/Schema.h"
#include "store/WriteTransaction.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace corkwren {

namespace {

// The ids that a file name can carry, as a GLOB pattern: a note id is 36 lower-case hex digits and dashes.
const QString noteIdPattern = QStringLiteral("[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]-"
                                             "[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-"
                                             "[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]"
                                             "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]");

// A revision of 0 names none; it is stored as NULL, which no note's revision equals.
QVariant revisionValue(qint64 rev)
{
    // A revision of 7 is bound as 7, while 0 or less is bound as a typed NULL. A NULL read back
    // with toLongLong() gives 0 again, so an item without a known revision keeps that meaning
    // through a save and a load.
    return rev > 0 ? QVariant(rev) : QVariant(QMetaType::fromType<qint64>());
}

} // namespace

// Both members are references into the store, so the store must outlive the ledger.
SyncLedger::SyncLedger(NoteStore &notes)
    : m_notes(notes)
    , m_db(notes.database())
{}

QString SyncLedger::lastError() const
{
    return m_db.lastError();
}

// With no target configured there is no row, which is not a failure: the key is then built from
// two empty strings and ok reports success. A failed read returns an empty result, so callers have
// to look at ok before using the key.
QString SyncLedger::configuredTargetKey(bool *ok) const
{
    QSqlQuery query(m_db.connection());
    const bool executed = query.exec(QStringLiteral("SELECT kind, location FROM sync_state WHERE id = 1"));
    const bool found = executed && query.next();
    // next() returns false both at the end of the rows and when stepping fails, so the outcome is
    // judged only after it has been called. The other reads here keep the same order.
    if (!m_db.readSucceeded(query, executed, ok))
        return {};
    return found ? storedTargetKey(query.value(0).toString(), query.value(1).toString())
                 : storedTargetKey(QString(), QString());
}

// Takes two reads, first the key of the configured target and then the row filed under it. Default
// passes come back both when a read fails and when nothing has been recorded for this target; only
// ok tells the two apart.
DevicePasses SyncLedger::devicePasses(bool *ok) const
{
    bool read = false;
    const QString target = configuredTargetKey(&read);
    if (!read) {
        // The second query, which would otherwise report through ok, is not reached here, so the
        // failure is passed on by hand. The first read uses a local flag because the caller may
        // give no ok at all.
        if (ok)
            *ok = false;
        return {};
    }
    QSqlQuery query(m_db.connection());
    query.prepare(
        QStringLiteral("SELECT confirmed_pass, confirmed_id, sent_pass, sent_id FROM device_records WHERE target = ?"));
    query.addBindValue(target);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!m_db.readSucceeded(query, executed, ok) || !found)
        return {};
    return DevicePasses{DevicePass{query.value(0).toLongLong(), query.value(1).toString()},
                        DevicePass{query.value(2).toLongLong(), query.value(3).toString()}};
}

// Files both passes under the target configured at this moment. Neither saveSyncState nor
// clearSyncState deletes from device_records, so setting up an earlier target again finds the
// passes recorded for it.
bool SyncLedger::saveDevicePasses(const DevicePasses &passes)
{
    bool read = false;
    const QString target = configuredTargetKey(&read);
    // Without a key that was really read, the passes could be filed under the wrong target.
    if (!read)
        return false;
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO device_records (target, confirmed_pass, confirmed_id, "
                                 "sent_pass, sent_id) VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(target);
    query.addBindValue(passes.confirmed.number);
    query.addBindValue(notNull(passes.confirmed.id));
    query.addBindValue(passes.sent.number);
    query.addBindValue(notNull(passes.sent.id));
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

// Returns a default state both when no target is set up and when the read fails. saveSyncState
// depends on ok to tell these apart, because it decides from the previous state what to delete.
SyncState SyncLedger::syncState(bool *ok) const
{
    SyncState state;
    QSqlQuery query(m_db.connection());
    const bool executed = query.exec(
        QStringLiteral("SELECT kind, location, username, encrypted, key_id, last_sync_at, last_error FROM sync_state "
                       "WHERE id = 1"));
    const bool found = executed && query.next();
    // readSucceeded stands first so that it also runs when no row was found; the other way round,
    // ok would not be set for a device without a target.
    if (m_db.readSucceeded(query, executed, ok) && found) {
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

// Replaces the single row with id 1 and clears what belonged to another target, all under one
// write transaction whose commit is reached only if each step worked. The row is written whole,
// last_sync_at and last_error included, so a caller that changes one setting must pass the other
// values along.
bool SyncLedger::saveSyncState(const SyncState &state)
{
    WriteTransaction write(m_db);
    if (!write)
        return false;
    // Read under the write lock; one that failed tells nothing about which target was set up before.
    bool read = false;
    // This has to come before the replace below, which overwrites the only record of the previous
    // target.
    const SyncState previous = syncState(&read);
    if (!read)
        return false;
    {
        QSqlQuery query(m_db.connection());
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
            m_db.recordError(query);
            return false;
        }
    }
    // Entity tags and hashes of another target mean nothing for the new one.
    const bool sameTarget =
        !previous.kind.isEmpty() && state.kind == previous.kind && state.location == previous.location;
    // Only kind and location decide: a changed username or key keeps the items, a changed location
    // drops them. After clearSyncState the previous kind is empty, so even the same target starts
    // again without items.
    if (!sameTarget && !m_db.exec(QStringLiteral("DELETE FROM sync_items")))
        return false;
    // The synced flags say which edits reached a target. Setting up the same target again (after a stop)
    // keeps them; on another target no edit has arrived yet, and a flag left set would let that
    // target's older copy of a note count as the note's newest version.
    QString flagsTarget;
    {
        QSqlQuery query(m_db.connection());
        // The target that the flags speak of is kept in meta because clearSyncState deletes the
        // sync_state row. Stop syncing with target A and set up A again: the items are dropped,
        // but synced_target still names A, so the flags stay. Set up B instead and they are reset.
        if (!query.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'synced_target'"))) {
            m_db.recordError(query);
            return false;
        }
        if (query.next())
            flagsTarget = query.value(0).toString();
    }
    const QString newTarget = storedTargetKey(notNull(state.kind), notNull(state.location));
    // The reset and the new name belong in the same transaction. If the name were stored without
    // the reset, the next save would find a matching target and leave the old flags standing for
    // good.
    if (flagsTarget != newTarget) {
        QSqlQuery reset(m_db.connection());
        QSqlQuery remember(m_db.connection());
        remember.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('synced_target', ?)"));
        remember.addBindValue(newTarget);
        if (!reset.exec(QStringLiteral("UPDATE changes SET synced = 0 WHERE synced != 0"))) {
            m_db.recordError(reset);
            return false;
        }
        if (!remember.exec()) {
            m_db.recordError(remember);
            return false;
        }
    }
    return write.commit();
}

// An UPDATE, not an insert: if the target was cleared while a pass was running, it matches no row
// and still returns true, so a late result does not bring the target back.
bool SyncLedger::recordSyncResult(qint64 at, const QString &error)
{
    QSqlQuery query(m_db.connection());
    if (error.isEmpty()) {
        query.prepare(QStringLiteral("UPDATE sync_state SET last_sync_at = ?, last_error = '' WHERE id = 1"));
        query.addBindValue(at);
    } else {
        query.prepare(QStringLiteral("UPDATE sync_state SET last_error = ? WHERE id = 1"));
        query.addBindValue(error);
    }
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

// The change log's flags, the note versions, the device records and the synced_target entry in
// meta all stay. saveSyncState needs that entry to recognise the same target when it is set up
// again.
bool SyncLedger::clearSyncState()
{
    WriteTransaction write(m_db);
    return write && m_db.exec(QStringLiteral("DELETE FROM sync_state")) &&
           m_db.exec(QStringLiteral("DELETE FROM sync_items")) && write.commit();
}

QHash<QString, SyncItem> SyncLedger::syncItems(bool *ok) const
{
    QHash<QString, SyncItem> items;
    QSqlQuery query(m_db.connection());
    query.setForwardOnly(true);
    const bool executed =
        query.exec(QStringLiteral("SELECT note_id, synced_hash, remote_etag, synced_rev FROM sync_items"));
    while (executed && query.next()) {
        items.insert(query.value(0).toString(),
                     SyncItem{query.value(1).toString(), query.value(2).toString(), query.value(3).toLongLong()});
    }
    // Items collected before an error are thrown away. A partial map would make the notes missing
    // from it look as if they had never been synced.
    if (!m_db.readSucceeded(query, executed, ok))
        return {};
    return items;
}

// Replaces the whole row and opens no transaction of its own, so the methods that combine it with
// other writes can call it inside theirs.
bool SyncLedger::saveSyncItem(const QString &noteId, const SyncItem &item)
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO sync_items (note_id, synced_hash, remote_etag, synced_rev) VALUES (?, ?, ?, ?)"));
    query.addBindValue(notNull(noteId));
    query.addBindValue(notNull(item.syncedHash));
    query.addBindValue(notNull(item.remoteEtag));
    query.addBindValue(revisionValue(item.syncedRev));
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

// The bound is inclusive. With edits at 1000, 2000 and 3000 and upTo at 2000, the first two are
// marked and the one at 3000 stays unsynced.
bool SyncLedger::markChangesSynced(const QString &noteId, const QDateTime &upTo)
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("UPDATE changes SET synced = 1 WHERE note_id = ? AND changed_at <= ?"));
    query.addBindValue(notNull(noteId));
    query.addBindValue(upTo.toMSecsSinceEpoch());
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

// There is no time bound, so this is right only inside a write transaction that has already
// checked the note's revision, as both apply methods do. Elsewhere it could mark an edit that no
// target has received.
bool SyncLedger::markAllChangesSynced(const QString &noteId)
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("UPDATE changes SET synced = 1 WHERE note_id = ? AND synced = 0"));
    query.addBindValue(notNull(noteId));
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

// An empty set means either that nothing is waiting or that the read failed, so a caller that acts
// on it needs ok.
QSet<QString> SyncLedger::notesWithUnsyncedChanges(bool *ok) const
{
    QSet<QString> ids;
    QSqlQuery query(m_db.connection());
    query.setForwardOnly(true);
    const bool executed = query.exec(QStringLiteral("SELECT DISTINCT note_id FROM changes WHERE synced = 0"));
    while (executed && query.next())
        ids.insert(query.value(0).toString());
    if (!m_db.readSucceeded(query, executed, ok))
        return {};
    return ids;
}

// A note at revision 4 whose item says 4 is left out; at 5 it is a candidate. An item with a NULL
// revision is a candidate as well, because IS NOT treats NULL as different from any number, where
// != would yield NULL and drop the row. A deleted note that has an item is also returned once its
// revision moves, so the deletion can reach push.
QList<PushCandidate> SyncLedger::pushCandidates(bool *ok) const
{
    QList<PushCandidate> candidates;
    QSqlQuery query(m_db.connection());
    query.setForwardOnly(true);
    // A superset of what push writes: a note whose columns a damaged file gave odd types is a candidate,
    // and push judges it as it judges every other. What is left out is only what push would skip: a note
    // at the revision its item was recorded with, and one never synced that is empty or deleted. Only a
    // note without an item can have a damaged id (items are made for ids of note files), and only those
    // are matched against the pattern, which would cost more than the rest of the query for every note.
    query.prepare(QStringLiteral("SELECT %1, s.note_id IS NOT NULL AS has_item, s.synced_hash AS synced_hash, "
                                 "s.remote_etag AS remote_etag, s.synced_rev AS synced_rev FROM notes n LEFT JOIN "
                                 "sync_items s ON s.note_id = n.id WHERE (s.note_id IS NULL AND ((n.body != '' AND "
                                 "NOT (typeof(n.deleted) = 'integer' AND n.deleted != 0)) OR n.id NOT GLOB ?)) OR "
                                 "(s.note_id IS NOT NULL AND s.synced_rev IS NOT n.rev) ORDER BY n.created_at")
                      .arg(noteColumnList(QStringLiteral("n"))));
    // GLOB compares the whole text and respects case, so an id with an upper-case digit or one
    // extra character does not match and its note becomes a candidate even when it is empty.
    query.addBindValue(noteIdPattern);
    const bool executed = query.exec();
    if (executed) {
        const NoteRowReader reader(query);
        const QSqlRecord record = query.record();
        // These columns are looked up by name because they follow the list from noteColumnList,
        // whose length may change without this query changing.
        const int hasItem = record.indexOf(QStringLiteral("has_item"));
        const int hash = record.indexOf(QStringLiteral("synced_hash"));
        const int etag = record.indexOf(QStringLiteral("remote_etag"));
        const int rev = record.indexOf(QStringLiteral("synced_rev"));
        while (query.next()) {
            PushCandidate candidate{reader.read(query), std::nullopt};
            // The outer join gives NULL in each item column when there is no item. The separate
            // has_item column keeps that case apart from an item that exists but has an empty hash
            // or no revision.
            if (query.value(hasItem).toLongLong() != 0) {
                candidate.item =
                    SyncItem{query.value(hash).toString(), query.value(etag).toString(), query.value(rev).toLongLong()};
            }
            candidates.append(std::move(candidate));
        }
    }
    if (!m_db.readSucceeded(query, executed, ok))
        return {};
    return candidates;
}

// The hash and etag in the WHERE clause make this a compare-and-set. If the item was found with
// hash h1 and etag e1 but now holds h1 and e2, no row matches, the revision is not written, and
// the call still counts as a success.
bool SyncLedger::recordInSync(const QList<std::pair<QString, SyncItem>> &items)
{
    return writeEach(m_db, items, [this](const std::pair<QString, SyncItem> &entry) {
        const auto &[noteId, item] = entry;
        QSqlQuery query(m_db.connection());
        query.prepare(QStringLiteral("UPDATE sync_items SET synced_rev = ? WHERE note_id = ? AND synced_hash = ? AND "
                                     "remote_etag = ?"));
        query.addBindValue(revisionValue(item.syncedRev));
        query.addBindValue(notNull(noteId));
        query.addBindValue(notNull(item.syncedHash));
        query.addBindValue(notNull(item.remoteEtag));
        if (query.exec())
            return true;
        m_db.recordError(query);
        return false;
    });
}

QHash<QString, NoteVersion> SyncLedger::noteVersions(bool *ok) const
{
    QHash<QString, NoteVersion> versions;
    QSqlQuery query(m_db.connection());
    query.setForwardOnly(true);
    const bool executed = query.exec(QStringLiteral("SELECT note_id, version_vector, content_hash FROM note_versions"));
    while (executed && query.next()) {
        // A row this program did not write whole (a damaged file) names no version: the note is then
        // treated as one whose history is unknown.
        const std::optional<VersionVector> vector = VersionVector::fromText(query.value(1).toString());
        // Skipping a row does not clear ok: one unreadable vector costs that note its version and
        // leaves the other notes' versions usable.
        if (vector)
            versions.insert(query.value(0).toString(), NoteVersion{*vector, query.value(2).toString()});
    }
    if (!m_db.readSucceeded(query, executed, ok))
        return {};
    return versions;
}

// A device that reports a new host name overwrites its old one. The ON CONFLICT clause needs
// device_id to be unique in the table, or SQLite rejects the statement.
bool SyncLedger::saveDeviceName(const QString &deviceId, const QString &name)
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("INSERT INTO device_names (device_id, host_name) VALUES (?, ?) ON CONFLICT "
                                 "(device_id) DO UPDATE SET host_name = excluded.host_name"));
    query.addBindValue(deviceId);
    query.addBindValue(name);
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

// A note without a version row and one whose vector cannot be parsed both give an empty list with
// ok still true. This device's own id is in the list too if the vector has it.
QStringList SyncLedger::versionDevices(const QString &noteId, bool *ok) const
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("SELECT version_vector FROM note_versions WHERE note_id = ?"));
    query.addBindValue(noteId);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!m_db.readSucceeded(query, executed, ok) || !found)
        return {};
    const std::optional<VersionVector> vector = VersionVector::fromText(query.value(0).toString());
    return vector ? QStringList(vector->counters().keys()) : QStringList();
}

// An unknown device gives an empty name with ok true; only a failed read reports false.
QString SyncLedger::deviceName(const QString &deviceId, bool *ok) const
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral("SELECT host_name FROM device_names WHERE device_id = ?"));
    query.addBindValue(deviceId);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!m_db.readSucceeded(query, executed, ok) || !found)
        return {};
    return query.value(0).toString();
}

QString SyncLedger::conflictCopyOrigin(const QString &copyId) const
{
    // The copy was written first by the device whose version it keeps; a later edit elsewhere adds its
    // device to the vector, and then any of the named ones will do.
    const QString ownDevice = m_notes.deviceId();
    // For a vector that names this device, B and C, with no name stored for B and "desk" for C,
    // the result is "desk". Neither call passes an ok flag, so a failed read simply counts as a
    // name that is not known.
    for (const QString &device : versionDevices(copyId)) {
        if (device == ownDevice)
            continue;
        if (const QString name = deviceName(device); !name.isEmpty())
            return name;
    }
    return {};
}

bool SyncLedger::saveNoteVersion(const QString &noteId, const NoteVersion &version)
{
    QSqlQuery query(m_db.connection());
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO note_versions (note_id, version_vector, content_hash) VALUES (?, ?, ?)"));
    query.addBindValue(notNull(noteId));
    query.addBindValue(version.vector.toText());
    query.addBindValue(notNull(version.contentHash));
    if (query.exec())
        return true;
    m_db.recordError(query);
    return false;
}

// Iterating a QHash directly yields only its values; asKeyValueRange supplies the note id along
// with each version.
bool SyncLedger::saveNoteVersions(const QHash<QString, NoteVersion> &versions)
{
    return writeEach(m_db, versions.asKeyValueRange(),
                     [this](const auto &version) { return saveNoteVersion(version.first, version.second); });
}

bool SyncLedger::saveSyncItems(const QHash<QString, SyncItem> &items)
{
    return writeEach(m_db, items.asKeyValueRange(),
                     [this](const auto &item) { return saveSyncItem(item.first, item.second); });
}

bool SyncLedger::recordAgreement(const QString &noteId, const SyncItem &item, const std::optional<NoteVersion> &version,
                                 const QDateTime &syncedUpTo)
{
    // The chain stops at the first failure, so the commit is reached only when each requested
    // write worked. No revision is checked here because the note itself is not changed, and
    // item.syncedRev is stored as the caller gives it. An invalid syncedUpTo has to be caught,
    // since it names no time to compare edits with.
    WriteTransaction write(m_db);
    return write && saveSyncItem(noteId, item) && (!version || saveNoteVersion(noteId, *version)) &&
           (!syncedUpTo.isValid() || markChangesSynced(noteId, syncedUpTo)) && write.commit();
}

// Each note's updatedAt limits which edits are marked, so one with a later time, made while the
// push was under way, stays unsynced. Versions are not written here; saveNoteVersions records them
// before the writes are sent.
bool SyncLedger::recordPushed(const QList<PushedNote> &notes)
{
    return writeEach(m_db, notes, [this](const PushedNote &pushed) {
        return saveSyncItem(pushed.noteId, pushed.item) && markChangesSynced(pushed.noteId, pushed.updatedAt);
    });
}

ApplyResult SyncLedger::applyRemoteVersion(const Note &remote, qint64 expectedRev, const SyncItem &item,
                                           const std::optional<NoteVersion> &version)
{
    WriteTransaction write(m_db);
    if (!write)
        return ApplyResult::ApplyFailed;
    // The transaction is opened before the revision is checked, so no other connection can edit
    // the note between that check and the commit. Any result other than Applied is handed back
    // before the ledger's own tables are touched.
    const ApplyResult written = m_notes.writeRemoteVersion(remote, expectedRev);
    if (written != ApplyResult::Applied)
        return written;
    // The revision held, so every edit of the note is older than this version, which replaces them.
    SyncItem applied = item;
    // A note expected at revision 6 is at 7 after the write, and a new one (-1) starts at 1. The
    // item must carry that new revision: with the old one, pushCandidates would return the note in
    // the next push although it holds exactly what the target holds.
    applied.syncedRev = expectedRev < 0 ? 1 : expectedRev + 1;
    // Without a version, the row already in note_versions stays as it is. The commit comes last,
    // so the note, its item and its flags change together or not at all.
    if (!saveSyncItem(remote.id, applied) || (version && !saveNoteVersion(remote.id, *version)) ||
        !markAllChangesSynced(remote.id) || !write.commit())
        return ApplyResult::ApplyFailed;
    return ApplyResult::Applied;
}

ApplyResult SyncLedger::applyRemoteWithConflictCopy(const Note &remote, const Note &local, const SyncItem &item,
                                                    const std::optional<NoteVersion> &version, const QString &copyId,
                                                    QString *madeCopyId)
{
    // remote and local must be the same note, because local.rev is the revision checked for
    // remote.id. The remote version is written first, so if the note has moved on since local was
    // read, the method returns before a copy is made. The copy can still be made afterwards
    // because its text comes from the caller's local, not from the row just overwritten.
    WriteTransaction write(m_db);
    if (!write)
        return ApplyResult::ApplyFailed;
    const ApplyResult written = m_notes.writeRemoteVersion(remote, local.rev);
    if (written != ApplyResult::Applied)
        return written;
    // The note's own edits now live in the copy, whose creation is its own change to push.
    const QString copy = m_notes.insertConflictCopy(local, local.body, local.updatedAt.toMSecsSinceEpoch(), copyId);
    SyncItem applied = item;
    // With local at revision 3, the write leaves the note at 4, and the item records 4. This
    // covers the original note only; the copy gets no item here, so pushCandidates finds it as a
    // note not yet synced if its body is not empty.
    applied.syncedRev = local.rev + 1;
    // An empty id means that the copy was not made. Committing anyway would replace the local text
    // with the remote version and keep it nowhere.
    if (copy.isEmpty() || !saveSyncItem(remote.id, applied) || (version && !saveNoteVersion(remote.id, *version)) ||
        !markAllChangesSynced(remote.id) || !write.commit())
        return ApplyResult::ApplyFailed;
    // Set only after the commit, so the caller does not receive the id of a copy that was not
    // kept. On any other result *madeCopyId is left unchanged.
    if (madeCopyId)
        *madeCopyId = copy;
    return ApplyResult::Applied;
}

} // namespace corkwren
