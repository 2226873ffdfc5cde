// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteColumns.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corkwren {

namespace {

using Role = NoteColumn::Role;

qint64 msecs(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

// A rectangle column as read from a file that may be damaged or written by someone else: any integer
// (or a real, or text) fits in it. Clamped so that building the rectangle cannot overflow; whether the
// place is any good on this desktop is the window side's call.
int geometryValue(const QVariant &value)
{
    // With x and w both at the limit of 16777216, the right edge is 33554431, far inside an int.
    constexpr qint64 limit = 1 << 24;
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        // A NaN would pass through std::clamp unchanged, since each comparison with it is false,
        // and converting it to int is undefined. Other reals are clamped while still doubles for
        // the same reason: 1e300 has no int value to convert to.
        if (std::isnan(number))
            return 0;
        return int(std::clamp(number, double(-limit), double(limit)));
    }
    // The clamp works on 64 bits and the narrowing comes after it, so 5000000000 becomes 16777216
    // instead of wrapping round. Text that is no number reads as 0.
    return int(std::clamp(value.toLongLong(), -limit, limit));
}

} // namespace

// The list is built on the first call and never changes afterwards. The statement builders and
// their bind functions walk it separately and agree only through its order, and NoteRowReader
// keeps its positions by index into it.
const QList<NoteColumn> &noteColumns()
{
    // Times are milliseconds since the epoch, flags 0 or 1.
    static const QList<NoteColumn> columns = {
        {"id", Role::Id, nullptr, false, [](const Note &n) { return QVariant(notNull(n.id)); },
         [](Note &n, const QVariant &v) { n.id = v.toString(); }},
        {"body", Role::Value, nullptr, true, [](const Note &n) { return QVariant(notNull(n.body)); },
         [](Note &n, const QVariant &v) { n.body = v.toString(); }},
        {"color", Role::Value, nullptr, false, [](const Note &n) { return QVariant(notNull(n.color)); },
         [](Note &n, const QVariant &v) { n.color = v.toString(); }},
        {"created_at", Role::Value, nullptr, false, [](const Note &n) { return QVariant(msecs(n.createdAt)); },
         [](Note &n, const QVariant &v) { n.createdAt = utcFromMSecs(v.toLongLong()); }},
        {"updated_at", Role::Value, nullptr, false, [](const Note &n) { return QVariant(msecs(n.updatedAt)); },
         [](Note &n, const QVariant &v) { n.updatedAt = utcFromMSecs(v.toLongLong()); }},
        {"deleted", Role::Value, nullptr, false, [](const Note &n) { return QVariant(n.deleted ? 1 : 0); },
         [](Note &n, const QVariant &v) { n.deleted = v.toLongLong() != 0; }},
        {"rev", Role::Revision, nullptr, false, [](const Note &n) { return QVariant(n.rev); },
         [](Note &n, const QVariant &v) { n.rev = v.toLongLong(); }},
        // Since schema version 2.
        {"conflict_of", Role::Value, "TEXT NOT NULL DEFAULT ''", false,
         [](const Note &n) { return QVariant(notNull(n.conflictOf)); },
         [](Note &n, const QVariant &v) { n.conflictOf = v.toString(); }},
    };
    return columns;
}

QString noteColumnList(const QString &table)
{
    QStringList list;
    for (const NoteColumn &column : noteColumns()) {
        const QString name = QString::fromLatin1(column.name);
        // The alias fixes the name in the result: SQLite promises none for a column without AS,
        // and NoteRowReader finds columns by name.
        list << (table.isEmpty() ? name : table + QLatin1Char('.') + name + QStringLiteral(" AS ") + name);
    }
    return list.join(QStringLiteral(", "));
}

// Built once, at the first call; later calls from either thread get the same text. It has seven
// placeholders, one for each entry except rev.
QString noteInsertStatement()
{
    static const QString statement = [] {
        QStringList names;
        QStringList values;
        for (const NoteColumn &column : noteColumns()) {
            if (column.role == Role::Revision)
                continue;
            names << QString::fromLatin1(column.name);
            values << QStringLiteral("?");
        }
        return QStringLiteral("INSERT INTO notes (%1) VALUES (%2)")
            .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
    }();
    return statement;
}

// Values are bound by position, so this loop must skip exactly what noteInsertStatement skips. One
// value more or less would shift those after it into the wrong columns.
void bindNoteInsert(QSqlQuery &query, const Note &note)
{
    for (const NoteColumn &column : noteColumns()) {
        if (column.role != Role::Revision)
            query.addBindValue(column.get(note));
    }
}

// Builds the update in one walk: value columns become assignments, while the names of the key and
// the counter are set aside for the WHERE clause, wherever they stand in the table.
QString remoteUpdateStatement()
{
    static const QString statement = [] {
        QStringList sets;
        QString id;
        QString revision;
        for (const NoteColumn &column : noteColumns()) {
            const QString name = QString::fromLatin1(column.name);
            switch (column.role) {
            case Role::Id:
                id = name;
                break;
            case Role::Revision:
                revision = name;
                break;
            case Role::Value:
                // A kept column takes two placeholders, first the tombstone flag and then the
                // value. For body this gives "body = CASE WHEN ? != 0 THEN body ELSE ? END", so a
                // deletion assigns the row's own text back to it.
                sets << (column.keptUnderTombstone
                             ? QStringLiteral("%1 = CASE WHEN ? != 0 THEN %1 ELSE ? END").arg(name)
                             : name + QStringLiteral(" = ?"));
                break;
            }
        }
        sets << QStringLiteral("%1 = %1 + 1").arg(revision);
        // The WHERE clause sees the counter as it was before the update. With 7 expected, a row at
        // 7 is written and goes to 8; a row already at 8 matches nothing, and writeRemoteVersion
        // reports the zero affected rows as Stale.
        return QStringLiteral("UPDATE notes SET %1 WHERE %2 = ? AND %3 = ?")
            .arg(sets.join(QStringLiteral(", ")), id, revision);
    }();
    return statement;
}

// Binds in the order of remoteUpdateStatement's placeholders, nine in all: the flag and the text
// for body, one each for the five other value columns, then id and expectedRev. The id comes first
// in the table but belongs to the WHERE clause, so it is held back until the loop is done.
void bindRemoteUpdate(QSqlQuery &query, const Note &remote, qint64 expectedRev)
{
    QVariant id;
    for (const NoteColumn &column : noteColumns()) {
        if (column.role == Role::Id)
            id = column.get(remote);
        if (column.role != Role::Value)
            continue;
        // Must come before the value, as the CASE tests the flag first. The text is bound even for
        // a tombstone, to fill its placeholder.
        if (column.keptUnderTombstone)
            query.addBindValue(remote.deleted ? 1 : 0);
        query.addBindValue(column.get(remote));
    }
    query.addBindValue(id);
    query.addBindValue(expectedRev);
}

// Looks the names up once, so that reading many rows costs no search per row. The positions hold
// only for results with the same columns; indexOf gives -1 for a name that is not there.
NoteRowReader::NoteRowReader(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    for (const NoteColumn &column : noteColumns())
        m_positions.append(record.indexOf(QString::fromLatin1(column.name)));
    m_x = record.indexOf(QStringLiteral("x"));
    m_y = record.indexOf(QStringLiteral("y"));
    m_w = record.indexOf(QStringLiteral("w"));
    m_h = record.indexOf(QStringLiteral("h"));
    m_onTop = record.indexOf(QStringLiteral("on_top"));
    m_textSize = record.indexOf(QStringLiteral("text_size"));
}

// The query must stand on a row, so next() has to have returned true before.
Note NoteRowReader::read(const QSqlQuery &query) const
{
    Note note;
    const QList<NoteColumn> &columns = noteColumns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (m_positions[i] >= 0)
            columns[i].set(note, query.value(m_positions[i]));
    }
    // A note without a rectangle on this device has NULL there (the join found no row).
    if (m_x >= 0 && m_y >= 0 && m_w >= 0 && m_h >= 0 && !query.isNull(m_x)) {
        note.geometry = QRect(geometryValue(query.value(m_x)), geometryValue(query.value(m_y)),
                              geometryValue(query.value(m_w)), geometryValue(query.value(m_h)));
    }
    if (m_onTop >= 0)
        note.keepOnTop = query.value(m_onTop).toLongLong() != 0;
    // Written by this program as a pixel size in a sane range; anything else (a damaged file) is the
    // default, not a note too small to read or too large to show.
    if (m_textSize >= 0) {
        // The range is checked before the narrowing to int, as 4294967308 would otherwise turn
        // into a plausible 12. Sizes 6 and 200 are kept, 5 and 201 become 0, and so does the NULL
        // of a note without a geometry row.
        const qint64 size = query.value(m_textSize).toLongLong();
        note.textSize = size >= 6 && size <= 200 ? int(size) : 0;
    }
    return note;
}

} // namespace corkwren
