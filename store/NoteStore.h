// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/ApplyResult.h"
#include "store/Clock.h"
#include "store/Note.h"
#include "store/PushedNote.h"
#include "store/SyncItem.h"
#include "store/SyncState.h"

#include <QHash>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>

class QSqlDatabase;
class QSqlQuery;

namespace corkwren {

// The notes database. Each store has its own named connection and is used only on the thread that
// opened it; the main thread and the sync thread each keep one on the same file, and SQLite's
// write-ahead log arbitrates between them.
class NoteStore
{
public:
    explicit NoteStore(const QString &databasePath);
    ~NoteStore();

    NoteStore(const NoteStore &) = delete;
    NoteStore &operator=(const NoteStore &) = delete;

    bool open();
    QString deviceId() const { return m_deviceId; }
    QString lastError() const { return m_lastError; }
    QString connectionName() const { return m_connectionName; }
    QString databasePath() const { return m_databasePath; }
    // The time that notes, change rows and conflict copies are stamped with.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Notes, geometry and the change log.
    Note createNote(const QString &color);
    std::optional<Note> note(const QString &id) const;
    QList<Note> loadNotes() const;
    QList<Note> allNotes() const;
    bool setBody(const QString &id, const QString &body);
    // setBody only if the stored body is still expectedBody: Stale when a sync pass replaced the note
    // since the caller last saw it, so that the caller's text cannot silently overwrite that version.
    ApplyResult setBodyIfUnchanged(const QString &id, const QString &expectedBody, const QString &body);
    bool setColor(const QString &id, const QString &color);
    bool deleteNote(const QString &id);
    bool clearConflict(const QString &id);
    bool saveGeometry(const QString &id, const QRect &rect);
    // Only the size of the stored rectangle, for a window system that tells no positions; a note with
    // no rectangle on this device is left without one.
    bool saveSize(const QString &id, const QSize &size);
    int conflictCount() const;
    bool createConflictCopy(const Note &source, const QString &body);

    // Sync bookkeeping and remote versions.
    SyncState syncState() const;
    bool saveSyncState(const SyncState &state);
    bool recordSyncResult(qint64 at, const QString &error);
    bool clearSyncState();
    QHash<QString, SyncItem> syncItems() const;
    bool saveSyncItem(const QString &noteId, const SyncItem &item);
    bool markChangesSynced(const QString &noteId, const QDateTime &upTo);
    // saveSyncItem and markChangesSynced for several notes in one transaction.
    bool recordPushed(const QList<PushedNote> &notes);
    ApplyResult applyRemoteVersion(const Note &remote, qint64 expectedRev, const SyncItem &item);
    ApplyResult applyRemoteWithConflictCopy(const Note &remote, const Note &local, const SyncItem &item);

private:
    enum class Column
    {
        Body,
        Color,
        Deleted,
        ConflictOf
    };

    QSqlDatabase database() const;
    qint64 nowMSecs() const;
    bool ensureSchema();
    bool exec(const QString &statement);
    bool updateField(const QString &id, Column column, const QString &value, const QString *expectedBody = nullptr,
                     bool *stale = nullptr);
    bool logChange(const QString &id, const QString &field, const QString &value, qint64 at, QString *error);
    bool insertConflictCopy(const Note &source, const QString &body, qint64 at);
    ApplyResult writeRemoteVersion(const Note &remote, qint64 expectedRev);
    bool beginWrite();
    bool commit();
    void rollback();
    void recordError(const QSqlQuery &query);

    QString m_connectionName;
    QString m_databasePath;
    QString m_deviceId;
    QString m_lastError;
    Clock m_clock = systemClock();
};

} // namespace corkwren
