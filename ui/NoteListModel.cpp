// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteListModel.h"

#include "store/Note.h"
#include "ui/NoteColor.h"
#include "ui/NoteTitle.h"

#include <QDateTime>
#include <QLocale>

namespace corkwren {

// Presents one list of notes, live ones first, as rows, with a heading row between the live and
// the deleted part when there are deleted notes. setItems counts the two parts, and itemAt, rowOf
// and rowCount do their arithmetic on those counts, so they must change together, inside a model
// reset. data looks the note up with itemAt and works out titles, matches and times on each
// request from the stored items and query.
NoteListModel::NoteListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

void NoteListModel::setItems(const QList<NoteListItem> &items, const SearchQuery &query)
{
    beginResetModel();
    m_items = items;
    m_query = query;
    m_live = 0;
    // Counting stops at the first deleted item, so the caller must pass all live notes before the
    // deleted ones; a live note further on would be counted as deleted.
    for (const NoteListItem &item : m_items) {
        if (item.deleted)
            break;
        ++m_live;
    }
    m_deleted = int(m_items.size()) - m_live;
    endResetModel();
}

// With 3 live and 2 deleted notes, rows 0 to 2 are items 0 to 2, row 3 is the heading and gives
// null, and rows 4 and 5 are items 3 and 4. The pointer goes into m_items, so it must not be kept
// across setItems.
const NoteListItem *NoteListModel::itemAt(int row) const
{
    if (row < 0)
        return nullptr;
    if (row < m_live)
        return &m_items.at(row);
    // The heading stands between the two parts.
    if (row > m_live && row <= m_live + m_deleted)
        return &m_items.at(row - 1);
    return nullptr;
}

// The reverse of itemAt: deleted items are moved one row down to make room for the heading. Gives
// -1 for an id that is not in the list.
int NoteListModel::rowOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id)
            return int(i < m_live ? i : i + 1);
    }
    return -1;
}

int NoteListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_live + (m_deleted > 0 ? m_deleted + 1 : 0);
}

Qt::ItemFlags NoteListModel::flags(const QModelIndex &index) const
{
    // The heading has no item, so it can be neither selected nor made current by the user.
    if (!itemAt(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant NoteListModel::data(const QModelIndex &index, int role) const
{
    // The check against rowCount is what lets a null item below mean the heading: with no deleted
    // notes, row m_live is turned away here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const NoteListItem *item = itemAt(index.row());
    if (!item) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return tr("Recently deleted");
        case HeadingRole:
            return true;
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole: {
        const QString first = noteFirstLine(item->text);
        return first.isEmpty() ? tr("Empty note") : first;
    }
    case IdRole:
        return item->id;
    case RestRole:
        return noteTextAfterFirstLine(item->text);
    case ColorRole:
        return noteColorFor(item->color).background;
    case EditedRole:
        return editedText(item->updatedAt, m_clock());
    case DeletedRole:
        return item->deleted;
    case ConflictRole:
        return item->conflictCopy;
    case HeadingRole:
        return false;
    case TitleMatchesRole:
        // The ranges count from the start of this same first line, not of the whole note.
        return QVariant::fromValue(m_query.ranges(noteFirstLine(item->text)));
    case RestMatchesRole:
        return QVariant::fromValue(m_query.ranges(noteTextAfterFirstLine(item->text)));
    case Qt::AccessibleTextRole: {
        // What a screen reader says of the row: the colour, the first line and when it was edited.
        const QString first = noteFirstLine(item->text);
        const QString name = first.isEmpty() ? tr("Empty note") : first;
        const QString when = editedText(item->updatedAt, m_clock());
        QString text = item->deleted ? tr("%1, %2, deleted %3").arg(colorName(item->color), name, when)
                                     : tr("%1, %2, edited %3").arg(colorName(item->color), name, when);
        if (item->conflictCopy)
            text += tr(", conflict copy");
        return text;
    }
    case Qt::ToolTipRole:
        return QLocale().toString(utcFromMSecs(item->updatedAt).toLocalTime(), QLocale::LongFormat);
    default:
        return {};
    }
}

QString NoteListModel::colorName(const QString &key)
{
    // A key this build does not know is drawn yellow, and is called so.
    const QString shown = noteColorFor(key).key;
    if (shown == QLatin1String("green"))
        return tr("Green");
    if (shown == QLatin1String("blue"))
        return tr("Blue");
    if (shown == QLatin1String("pink"))
        return tr("Pink");
    if (shown == QLatin1String("purple"))
        return tr("Purple");
    return tr("Yellow");
}

// Whole units, rounded down: 119 seconds give 1 minute, 7199 give 1 hour, and from 24 hours on the
// local date is shown.
QString NoteListModel::editedText(qint64 at, qint64 now)
{
    const qint64 seconds = (now - at) / 1000;
    // A clock set back, or another device's clock ahead of this one's.
    if (seconds < 60)
        return tr("just now");
    if (seconds < 3600)
        return tr("%n min ago", nullptr, int(seconds / 60));
    if (seconds < 24 * 3600)
        return tr("%n h ago", nullptr, int(seconds / 3600));
    return QLocale().toString(utcFromMSecs(at).toLocalTime().date(), QLocale::ShortFormat);
}

} // namespace corkwren
