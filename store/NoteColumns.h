// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"

#include <QList>
#include <QString>
#include <QVariant>

class QSqlQuery;

namespace corkwren {

// One column of the notes table and the member of Note it holds. This table is the one place where the
// two meet: every read of a note, every insert and the write of a remote version go through it, and the
// schema adds a column that an older file lacks. A new member of Note that the table keeps is one more
// entry here; no statement elsewhere lists the columns.
struct NoteColumn
{
    enum class Role
    {
        Id,       // the key: inserted, and what updates find the row by
        Revision, // the local revision counter: counted by the database, never written from a Note
        Value     // inserted, and taken over from a remote version
    };

    const char *name;
    Role role;
    // For a column added after the first schema, how Schema adds it to a file that lacks it (it must
    // have a default, since older rows get it); null for the columns of the first schema.
    const char *added;
    // A remote tombstone leaves the row's value as it is: a deletion carries no text, and the row keeps
    // the last text this device had, so that the note can still be brought back.
    bool keptUnderTombstone;
    QVariant (*get)(const Note &note);
    void (*set)(Note &note, const QVariant &value);
};

// Every column, in the order of the table.
const QList<NoteColumn> &noteColumns();

// The columns for a SELECT, each under its own name: "n.id AS id, n.body AS body, …" for the table
// named n in a join, "id, body, …" without one.
QString noteColumnList(const QString &table = QString());

// Reads rows selected with noteColumnList, finding every column by its name in the result; rows of a
// join with note_geometry's x, y, w and h also get this device's rectangle, with its on_top whether the
// window stays above others, and with its text_size the size of the note's text. A column that is not in
// the result leaves its member at the default.
class NoteRowReader
{
public:
    // After the query has run: the names come from its result.
    explicit NoteRowReader(const QSqlQuery &query);

    Note read(const QSqlQuery &query) const;

private:
    QList<int> m_positions; // per entry of noteColumns(), -1 when not selected
    int m_x = -1;
    int m_y = -1;
    int m_w = -1;
    int m_h = -1;
    int m_onTop = -1;
    int m_textSize = -1;
};

// "INSERT INTO notes (…) VALUES (…)" of every column but the revision counter (a new row starts at 1),
// and its values from note.
QString noteInsertStatement();
void bindNoteInsert(QSqlQuery &query, const Note &note);

// The write of a remote version over the row of remote.id, only while the row is at expectedRev: every
// value column taken from remote (but what a tombstone leaves, see keptUnderTombstone), and the
// revision counter raised by one.
QString remoteUpdateStatement();
void bindRemoteUpdate(QSqlQuery &query, const Note &remote, qint64 expectedRev);

// The tables accept no NULL text; a null string is stored as ''.
inline QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace corkwren
