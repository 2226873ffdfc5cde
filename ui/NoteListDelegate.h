// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStyledItemDelegate>

namespace corkwren {

// Draws a row of the notes list: a swatch of the note's colour, its first line in bold and the start of
// the rest below it, the words that match the search marked, and on the right when it was edited (and
// whether it is a conflict copy). The "Recently deleted" heading is drawn as a heading.
class NoteListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace corkwren
