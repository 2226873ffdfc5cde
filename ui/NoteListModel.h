// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"
#include "store/NoteListItem.h"
#include "store/SearchQuery.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <vector>

namespace corkwren {

// The rows of the notes list: the live notes as the store lists them, then, under a "Recently deleted"
// heading, the deleted ones. A row's texts are made when a view asks for them, so that a search over
// thousands of notes costs little more than the store's answer.
class NoteListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        // The text after the first line, lines joined.
        RestRole,
        ColorRole,
        // When the note was last edited (or deleted), in words.
        EditedRole,
        DeletedRole,
        ConflictRole,
        // The "Recently deleted" heading: no note, never selectable.
        HeadingRole,
        // The row's words that match the search, as TextRange lists for the first line and the rest.
        TitleMatchesRole,
        RestMatchesRole
    };

    explicit NoteListModel(QObject *parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setItems(const QList<NoteListItem> &items, const SearchQuery &query);
    const SearchQuery &query() const { return m_query; }
    int noteCount() const { return m_live + m_deleted; }
    int liveCount() const { return m_live; }
    // The row of a note, or -1.
    int rowOf(const QString &id) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // "just now", "5 min ago", "3 h ago", then the date: how long ago at was, seen at now.
    static QString editedText(qint64 at, qint64 now);
    // A note colour's name in words, for a screen reader.
    static QString colorName(const QString &key);

private:
    const NoteListItem *itemAt(int row) const;

    QList<NoteListItem> m_items;
    SearchQuery m_query;
    int m_live = 0;
    int m_deleted = 0;
    Clock m_clock = systemClock();
};

} // namespace corkwren
