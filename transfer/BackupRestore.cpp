// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/BackupRestore.h"

#include "store/Identifiers.h"
#include "store/NoteStore.h"
#include "store/WriteTransaction.h"
#include "transfer/NoteImport.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace corkwren {

namespace {

// Finds what a backup holds that today's notes lack, and writes it back through the store.
// readBackupNotes() supplies the backup's notes, backupChanges() picks those whose text no live
// note has, and restoreFromBackup() looks each one up again in the store, so it acts on the note's
// state at that moment and not on the kind recorded earlier. Failures come back as text.
QString said(const char *text)
{
    return QCoreApplication::translate("Backups", text);
}

} // namespace

std::optional<QList<Note>> readBackupNotes(const QString &path, QString *error)
{
    // Qt keeps connections by name, and adding one under a name in use replaces the older; a new
    // id each time prevents that.
    const QString connection = QStringLiteral("corkwren-restore-") + newId();
    std::optional<QList<Note>> notes;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("SELECT id, body, color, created_at, updated_at, conflict_of FROM notes "
                                           "WHERE deleted = 0 ORDER BY updated_at DESC"))) {
                *error = said(QT_TRANSLATE_NOOP("Backups", "This file is no backup of notes: %1"))
                             .arg(query.lastError().text());
            } else {
                // Set before the first row, so a backup without live notes gives an empty list,
                // which is not the same as no value.
                notes.emplace();
                while (query.next()) {
                    Note note;
                    note.id = query.value(0).toString();
                    note.body = query.value(1).toString();
                    note.color = query.value(2).toString();
                    note.createdAt = utcFromMSecs(query.value(3).toLongLong());
                    note.updatedAt = utcFromMSecs(query.value(4).toLongLong());
                    note.conflictOf = query.value(5).toString();
                    notes->append(note);
                }
                // next() returns false at the end and on a failure alike. A list cut short is
                // dropped, or it would pass for the whole backup.
                if (query.lastError().type() != QSqlError::NoError) {
                    *error = query.lastError().text();
                    notes.reset();
                }
            }
            query.finish();
            db.close();
        }
    }
    // The database and query objects must be gone before the connection is removed, hence the
    // block above.
    QSqlDatabase::removeDatabase(connection);
    return notes;
}

QList<BackupChange> backupChanges(const QList<Note> &backup, const QList<Note> &today)
{
    QHash<QString, const Note *> byId;
    QSet<QString> liveTexts;
    for (const Note &note : today) {
        // The hash points into the caller's list, which stays unchanged while this function runs.
        byId.insert(note.id, &note);
        if (!note.deleted)
            liveTexts.insert(note.body);
    }
    QList<BackupChange> changes;
    for (const Note &note : backup) {
        // If note A had "milk" in the backup and has "bread" today, but a live note B says "milk",
        // A is skipped.
        if (note.body.isEmpty() || liveTexts.contains(note.body))
            continue;
        BackupChange change;
        change.backup = note;
        // An unknown id gives a null pointer, and the kind stays Missing.
        if (const Note *now = byId.value(note.id)) {
            change.kind = now->deleted ? BackupChange::Kind::DeletedSince : BackupChange::Kind::OtherText;
            if (!now->deleted)
                change.todayText = now->body;
        }
        changes.append(change);
    }
    std::stable_sort(changes.begin(), changes.end(), [](const BackupChange &a, const BackupChange &b) {
        return a.backup.updatedAt > b.backup.updatedAt;
    });
    return changes;
}

RestoreOutcome restoreFromBackup(NoteStore &store, const QList<BackupChange> &changes)
{
    RestoreOutcome outcome;
    for (const BackupChange &change : changes) {
        const std::optional<Note> now = store.note(change.backup.id);
        QString shown;
        bool written = false;
        if (now && now->deleted) {
            // The text first, then the note back, in one transaction: no pass sees the note back with the
            // text it was deleted with. Should the store refuse the last step, the tombstone keeps the
            // backup's text, which stays on this device like any deleted note's.
            WriteTransaction batch(store.database());
            if (!batch)
                break;
            // Each step runs only if the one before it succeeded, and a text or colour that
            // already matches is not written again.
            written = (now->body == change.backup.body || store.setBody(now->id, change.backup.body)) &&
                      (now->color == change.backup.color || store.setColor(now->id, change.backup.color)) &&
                      store.restoreNote(now->id, &shown) == ApplyResult::Applied;
            // commit() stands on the left so that it runs even after a refused step; success needs
            // both.
            written = batch.commit() && written;
        } else if (now) {
            // Today's text stays; the backup's opens beside it, marked as the other version.
            shown = newId();
            written = store.createConflictCopy(*now, change.backup.body, shown);
        } else {
            QString error;
            shown = createNoteWithText(store, change.backup.color, change.backup.body, &error);
            if (shown.isEmpty()) {
                // This branch has its own error text, so it leaves before the general check below
                // would replace it with the store's.
                outcome.error = error;
                break;
            }
            written = true;
        }
        if (!written) {
            outcome.error = store.lastError();
            break;
        }
        outcome.shown.append(shown);
    }
    // A transaction that did not begin ends the loop without an error text. The count tells: with
    // three changes and one id shown, the store's last error is taken.
    if (outcome.error.isEmpty() && outcome.shown.size() < changes.size())
        outcome.error = store.lastError();
    return outcome;
}

} // namespace corkwren
