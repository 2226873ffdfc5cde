// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/ApplyResult.h"
#include "store/Clock.h"
#include "store/Database.h"
#include "store/Note.h"
#include "store/NoteListItem.h"
#include "store/SaveResult.h"
#include "store/SearchQuery.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

#include <optional>

class QSqlQuery;

namespace corkwren {

// The notes of the notes database: the notes, their places on this device, the change log of local
// edits, conflict copies, what was deleted recently, and the database's device id. Each store has its
// own named connection and is used only on the thread that opened it; the main thread and the sync
// thread each keep one on the same file, and SQLite's write-ahead log arbitrates between them. What the
// sync side keeps in the same file is its ledger's (SyncLedger), over the same connection.
//
// Every read that can fail says so the same way: an ok flag, false (with lastError set) when the database
// failed, as distinct from a table or a note that is not there. The answer is then empty, or for a
// value that must not be empty the best one known.
class NoteStore
{
public:
    explicit NoteStore(const QString &databasePath);
    ~NoteStore();

    NoteStore(const NoteStore &) = delete;
    NoteStore &operator=(const NoteStore &) = delete;

    bool open();
    // This database's device id as it is now: read afresh, since the other connection on the file may
    // have taken a new one (renewDeviceId) since this one opened. Should the read fail, the id last read,
    // and *ok is false.
    QString deviceId(bool *ok = nullptr) const;
    QString lastError() const { return m_db.lastError(); }
    QString connectionName() const { return m_db.connectionName(); }
    QString databasePath() const { return m_db.path(); }
    // The time that notes, change rows and conflict copies are stamped with.
    void setClock(Clock clock) { m_db.setClock(std::move(clock)); }
    // The connection, for what writes other tables of this file in the same transactions as the notes
    // (WriteTransaction), and for a caller that puts many writes into one commit.
    Database &database() { return m_db; }

    // Notes, geometry and the change log.
    Note createNote(const QString &color);
    std::optional<Note> note(const QString &id, bool *ok = nullptr) const;
    QList<Note> loadNotes(bool *ok = nullptr) const;
    QList<Note> allNotes(bool *ok = nullptr) const;
    // The notes with these ids as loadNotes reads them, oldest first, but deleted ones included: what a
    // window needs to follow its note after a sync pass changed it.
    QList<Note> notesById(const QSet<QString> &ids, bool *ok = nullptr) const;
    [[nodiscard]] bool setBody(const QString &id, const QString &body);
    // Saves text that was typed on typedOn, the body the note had when its window last heard from the
    // store. If a sync pass has replaced or deleted the note since, writing the text over it would drop
    // that version: the text becomes a conflict copy of the note as it now is instead, in the same
    // transaction, and *copyId names the copy. On Failed nothing was written.
    [[nodiscard]] SaveResult saveTypedBody(const QString &id, const QString &typedOn, const QString &body,
                                           QString *copyId = nullptr);
    [[nodiscard]] bool setColor(const QString &id, const QString &color);
    [[nodiscard]] bool deleteNote(const QString &id);
    // deleteNote only if the note still has shownBody, the body its window shows: Stale when a sync pass
    // has replaced it since, so that nobody deletes a version they have not seen. A note that is already
    // deleted stays as it is and counts as Applied.
    [[nodiscard]] ApplyResult deleteNoteIfUnchanged(const QString &id, const QString &shownBody);
    // The colour and the conflict mark chosen in a window, written only if the note still has shownBody,
    // like deleteNoteIfUnchanged: Stale when a pass replaced or deleted it since.
    [[nodiscard]] ApplyResult setColorIfUnchanged(const QString &id, const QString &shownBody, const QString &color);
    [[nodiscard]] ApplyResult clearConflictIfUnchanged(const QString &id, const QString &shownBody);
    [[nodiscard]] bool clearConflict(const QString &id);
    // The deleted notes that still hold text, most recently deleted first, at most limit of them. A
    // tombstone keeps the note's last text here on this device only; the note files carry none.
    // Ordered by when this device learnt of each deletion, never by another device's clock. A note whose
    // text a live note of its own (the note it copies, or a conflict copy) holds already is not listed:
    // bringing it back would keep one text twice.
    QList<Note> recentlyDeleted(int limit, bool *ok = nullptr) const;
    // Brings a deleted note back with the text and colour its row still holds: a local edit like any
    // other, which the next pass writes over the tombstone on the target. Applied also when the note is
    // live already; Stale when there is no such note. When a live note of its own holds that text already
    // (the copy that an edit made when it met the deletion), the note stays deleted and *shownId names that
    // note instead; otherwise *shownId is id.
    [[nodiscard]] ApplyResult restoreNote(const QString &id, QString *shownId = nullptr);
    // A live note of noteId's own that holds body: the note it copies, or one of that note's conflict
    // copies, never noteId itself. Empty when there is none.
    QString nearbyNoteHolding(const QString &noteId, const QString &body, bool *ok = nullptr) const;
    // Whether this device made the note (its creation is in this device's change log), rather than
    // receiving it from a target.
    bool createdHere(const QString &id, bool *ok = nullptr) const;
    [[nodiscard]] bool saveGeometry(const QString &id, const QRect &rect);
    // saveGeometry for several notes in one transaction.
    [[nodiscard]] bool saveGeometries(const QHash<QString, QRect> &rects);
    // Only the size of the stored rectangle, for a window system that tells no positions; a note with
    // no rectangle on this device is left without one.
    [[nodiscard]] bool saveSize(const QString &id, const QSize &size);
    int conflictCount(bool *ok = nullptr) const;
    // Whether this device keeps the note's window above other windows. A note with no rectangle on this
    // device gets place with it, where place is valid; without one there is nothing to keep it in.
    [[nodiscard]] bool setKeepOnTop(const QString &id, bool keepOnTop, const QRect &place = QRect());
    // The size of the note's text on this device (0: the default), with place as setKeepOnTop has it.
    [[nodiscard]] bool setTextSize(const QString &id, int textSize, const QRect &place = QRect());

    // The notes list: the live notes that match the query, most recently edited first, then the deleted
    // ones that still hold text and match, most recently deleted first. An empty query matches every note.
    QList<NoteListItem> listNotes(const SearchQuery &query, bool *ok = nullptr) const;
    // How many characters of a note's text the list gets: a first line and the start of the rest.
    static constexpr int listTextLength = 300;
    // Whether the list is searched through the database's full-text index. Without one (a SQLite built
    // without it) every note is read and compared, which gives the same answer more slowly; false also
    // makes an index that is there go unused, which is how that way is tested.
    bool hasSearchIndex() const { return m_db.hasFullTextIndex() && m_useSearchIndex; }
    void useSearchIndex(bool use) { m_useSearchIndex = use; }

    // This device's own choices, kept with its notes rather than in a file of their own: a null string
    // when none was made, or when the read failed (then *ok is false).
    QString setting(const QString &key, bool *ok = nullptr) const;
    [[nodiscard]] bool saveSetting(const QString &key, const QString &value);
    // A conflict copy of source holding body; copyId names it when not empty (it must not exist yet), and
    // the copy then bears source's creation time.
    [[nodiscard]] bool createConflictCopy(const Note &source, const QString &body, const QString &copyId = QString());

    // The device id belongs to one database on one machine. Two databases that write under one id (a data
    // folder copied to another computer, a backup restored) would make versions that every device takes
    // for the same one, and one of them would be lost. bindToMachine, once at start-up, ties the id to the
    // machine (a database that finds itself on another one takes a new id); a pass compares the device
    // record on the target with the records this database wrote (SyncLedger::devicePasses), and one that finds another
    // database's record there takes a new id before it writes anything.
    //
    // A database without a binding (new, or from before bindings) is bound to machineId as it is. *renewed
    // says whether the device id changed.
    [[nodiscard]] bool bindToMachine(const QByteArray &machineId, bool *renewed = nullptr);
    // Takes a new device id, with a new instance value and no recorded passes, and moves this device's
    // window places and the change log with it. Version vectors keep the old id's counters: they are the
    // notes' history. One connection renews at most once: a second call fails (a target that claims the
    // new id at once is not to be followed round after round). A notice is left for takeIdentityNotice.
    [[nodiscard]] bool renewDeviceId();
    // Whether this connection has taken a new device id already.
    bool renewedDeviceId() const { return m_renewed; }
    // A random value of this database, written into the device record; a byte copy shares it, another
    // database under the same id (copied before bindings existed) has its own.
    QString deviceInstance(bool *ok = nullptr) const;
    // True once after the device id was renewed, until the notice was taken.
    [[nodiscard]] bool takeIdentityNotice();
    // The name the credential store keeps this database's secrets under: the device id it first had, so
    // that a new device id finds them where they are.
    QString keychainId(bool *ok = nullptr) const;

    // Parts of a write that changes the notes together with another layer's tables, for a caller that
    // holds a WriteTransaction on database() around them (the sync ledger, writing a remote version
    // with its bookkeeping). Neither begins a transaction of its own.
    //
    // A remote version of a note: inserted when expectedRev is negative (the note is new here; an id
    // that exists fails), otherwise written over the row only while it is still at expectedRev, and
    // Stale when it is not. No change row is appended: a remote version is no local edit.
    [[nodiscard]] ApplyResult writeRemoteVersion(const Note &remote, qint64 expectedRev);
    // A conflict copy of source holding body, last changed at at; copyId names it when not empty. The
    // new copy's id, or an empty one on failure.
    [[nodiscard]] QString insertConflictCopy(const Note &source, const QString &body, qint64 at,
                                             const QString &copyId = QString());

private:
    // Sets one per-device column of the note's geometry row, making the row at place when there is none.
    bool saveDeviceGeometry(const QString &id, const QString &column, int value, const QRect &place);
    enum class Column
    {
        Body,
        Color,
        Deleted,
        ConflictOf
    };

    // "SELECT <every note column>, x, y, w, h" of the notes with this device's rectangles, WHERE condition.
    static QString placedNotesSelect(const QString &condition);
    QList<Note> readNotes(QSqlQuery &query, bool executed, bool *ok) const;
    bool insertNote(const Note &note);
    bool updateField(const QString &id, Column column, const QString &value);
    bool writeField(const QString &id, Column column, const QString &value, qint64 at);
    ApplyResult writeFieldIfShown(const QString &id, const QString &shownBody, Column column, const QString &value);
    bool logChange(const QString &id, const QString &field, const QString &value, qint64 at);
    bool noteDeletionSeen(const QString &noteId, bool deleted);
    bool writeNewDeviceId(QString *fresh);
    void tookNewDeviceId(const QString &fresh);

    Database m_db;
    // The id as last read; deviceId() reads it afresh.
    mutable QString m_deviceId;
    bool m_renewed = false;
    bool m_useSearchIndex = true;
};

} // namespace corkwren
