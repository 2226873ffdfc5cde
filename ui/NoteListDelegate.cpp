// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteListDelegate.h"

#include "store/SearchQuery.h"
#include "ui/NoteListModel.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace corkwren {

namespace {

// Paints a row of the list from the model's roles, in a height that sizeHint derives from the font
// alone. A heading row is drawn first and leaves early; any other row gets its background and
// swatch, then the side text, then its two lines through drawLine. The side text is measured
// before the title because its width decides how much room the title has. The painter's state is
// saved on entry and restored on both ways out.
constexpr int padding = 7;
constexpr int swatchWidth = 14;

// The marker behind matched words: the same on every row, selected or not, dark text on it.
const QColor markColor(255, 214, 92);

// One line of text in rect, shortened at its end where it does not fit, with the ranges marked.
void drawLine(QPainter *painter, const QRect &rect, const QString &text, const QList<TextRange> &ranges,
              const QFont &font, const QColor &color)
{
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    // Elision keeps the beginning: the ranges still point at the same characters, up to where it cut.
    const qsizetype kept = shown == text ? text.size() : std::max<qsizetype>(0, shown.size() - 1);
    QList<QTextLayout::FormatRange> formats;
    for (const TextRange &range : ranges) {
        // Leaving the loop here needs ranges sorted by their start. With 7 characters kept, a
        // range at 5 of length 8 is cut to 2, and one at 9 ends the loop.
        if (range.start >= kept)
            break;
        QTextLayout::FormatRange format;
        format.start = int(range.start);
        format.length = int(std::min(range.length, kept - range.start));
        format.format.setBackground(markColor);
        format.format.setForeground(QColor(0x22, 0x22, 0x22));
        formats.append(format);
    }
    QTextLayout layout(shown, font);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A character's width of slack: text that just fits by the font metrics could otherwise be
    // broken by the layout, and as a single line is created, what wrapped would not be drawn.
    line.setLineWidth(rect.width() + metrics.averageCharWidth());
    layout.endLayout();
    // The pen colours the text outside the marked ranges; those bring their own foreground.
    painter->setPen(color);
    layout.draw(painter, QPointF(rect.left(), rect.top() + (rect.height() - line.height()) / 2));
}

} // namespace

QSize NoteListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // One height for every row, the heading's too, so that the view lays out thousands of rows at once.
    const QFontMetrics metrics(option.font);
    // With a line spacing of 17 this is 34 + 14 + 2 = 50 pixels. paint places its lines by the
    // same padding and spacing, so change the two together.
    return QSize(320, 2 * metrics.lineSpacing() + 2 * padding + 2);
}

void NoteListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect rect = option.rect;
    const QPalette &palette = option.palette;
    const QFontMetrics metrics(option.font);

    if (index.data(NoteListModel::HeadingRole).toBool()) {
        QFont heading = option.font;
        heading.setBold(true);
        painter->setFont(heading);
        painter->setPen(palette.color(QPalette::Disabled, QPalette::Text));
        // The row is as tall as a note's, so the heading is set against its lower edge, right
        // above the rule.
        const QRect text(rect.left() + padding, rect.bottom() - metrics.lineSpacing() - padding,
                         rect.width() - 2 * padding, metrics.lineSpacing() + padding);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        painter->setPen(palette.color(QPalette::Mid));
        painter->drawLine(text.left(), rect.bottom(), text.right(), rect.bottom());
        painter->restore();
        return;
    }

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    if (selected)
        painter->fillRect(rect, palette.color(group, QPalette::Highlight));
    const QColor text = palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor dim = text;
    // Made from the text colour chosen above, so that it stays readable on the highlight as well.
    dim.setAlphaF(0.7f);

    const QRect swatch(rect.left() + padding, rect.top() + padding, swatchWidth, rect.height() - 2 * padding);
    painter->fillRect(swatch, index.data(NoteListModel::ColorRole).value<QColor>());
    painter->setPen(QColor(0, 0, 0, 60));
    // With a one pixel pen drawRect reaches one pixel beyond the rectangle's width and height; the
    // adjustment keeps the outline on the swatch.
    painter->drawRect(swatch.adjusted(0, 0, -1, -1));

    // QRect::right() is the last column inside, hence the + 1: in a row starting at 0 the swatch
    // covers 7 to 20 and the text starts at 28.
    const int left = swatch.right() + 1 + padding;
    const int lineHeight = metrics.lineSpacing();
    const QRect firstLine(left, rect.top() + padding, rect.right() - padding - left, lineHeight);
    const QRect secondLine(left, firstLine.bottom() + 2, firstLine.width(), lineHeight);

    // On the right of the first line: when, and what kind of note.
    QFont small = option.font;
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.9));
    const QFontMetrics smallMetrics(small);
    QString side = index.data(NoteListModel::EditedRole).toString();
    if (index.data(NoteListModel::ConflictRole).toBool())
        side = NoteListModel::tr("Conflict copy") + QStringLiteral(" · ") + side;
    const int sideWidth = smallMetrics.horizontalAdvance(side);
    painter->setFont(small);
    painter->setPen(dim);
    painter->drawText(QRect(firstLine.right() - sideWidth, firstLine.top(), sideWidth, lineHeight),
                      Qt::AlignRight | Qt::AlignVCenter, side);

    QFont bold = option.font;
    bold.setBold(true);
    // The title ends one padding before the side text, so a long one is elided instead of running
    // under it.
    drawLine(painter, firstLine.adjusted(0, 0, -sideWidth - padding, 0), index.data().toString(),
             index.data(NoteListModel::TitleMatchesRole).value<QList<TextRange>>(), bold, text);
    drawLine(painter, secondLine, index.data(NoteListModel::RestRole).toString(),
             index.data(NoteListModel::RestMatchesRole).value<QList<TextRange>>(), option.font, dim);

    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(palette.color(group, QPalette::Highlight).darker(130), 1, Qt::DotLine));
        // Stays one pixel inside the row on every side, again counting the pixel drawRect adds.
        painter->drawRect(rect.adjusted(1, 1, -2, -2));
    }
    painter->restore();
}

} // namespace corkwren
