// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteDressing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace corkwren {

namespace {

// Turns a parsed line into what is seen of it, in steps that rely on one another. The formats make
// an item's marker transparent, and the painting puts a bullet or checkbox over the same
// characters. The marker's place is measured from the first laid-out line, so the layout has to be
// done before anything asks for it. Emphasis, links and ticked tasks are gathered as overlapping
// layers and then flattened into separate runs.
struct Layer
{
    int start;
    int end;
    QTextCharFormat format;
};

// A direction set on the layout decides; only with an automatic one does the text itself tell.
bool isRightToLeft(const QTextLayout &layout)
{
    switch (layout.textOption().textDirection()) {
    case Qt::LeftToRight:
        return false;
    case Qt::RightToLeft:
        return true;
    default:
        return layout.text().isRightToLeft();
    }
}

} // namespace

QList<QTextLayout::FormatRange> dressingFormats(const MarkupLine &markup, int length, const QPalette &palette)
{
    const QColor dim = palette.color(QPalette::PlaceholderText);
    // In the order they apply: a later layer wins where two set the same property.
    QList<Layer> layers;
    // Links go in first, so that later layers can override their colour: inside a ticked task a
    // link turns dim but keeps its underline.
    for (const MarkupSpan &span : markup.spans) {
        if (span.kind != MarkupSpan::Kind::Link)
            continue;
        QTextCharFormat link;
        link.setFontUnderline(true);
        link.setForeground(palette.color(QPalette::Link));
        layers.append({span.start, span.end(), link});
    }
    for (const MarkupSpan &span : markup.spans) {
        QTextCharFormat text;
        switch (span.kind) {
        case MarkupSpan::Kind::Link:
            continue;
        case MarkupSpan::Kind::Bold:
            text.setFontWeight(QFont::Bold);
            break;
        case MarkupSpan::Kind::Italic:
            text.setFontItalic(true);
            break;
        case MarkupSpan::Kind::Struck:
            text.setFontStrikeOut(true);
            break;
        }
        layers.append({span.textStart(), span.textEnd(), text});
        QTextCharFormat marker;
        marker.setForeground(dim);
        layers.append({span.start, span.textStart(), marker});
        layers.append({span.textEnd(), span.end(), marker});
    }
    if (markup.item == MarkupLine::Item::Task && markup.checked) {
        QTextCharFormat done;
        done.setForeground(dim);
        done.setFontStrikeOut(true);
        layers.append({markup.textStart, length, done});
    }
    // Added last, so that transparency wins over any colour an earlier layer gave the marker.
    if (markup.isItem()) {
        QTextCharFormat hidden;
        hidden.setForeground(QColor(Qt::transparent));
        layers.append({markup.markerStart, markup.markerStart + markup.markerLength, hidden});
    }

    // The line is cut wherever a layer begins or ends. For "a **b** c", nine characters with a
    // bold span from 2 to 7 around text from 4 to 5, the edges are 0, 2, 4, 5, 7 and 9: dimmed
    // runs at 2 and 5, a bold one at 4, and nothing for the plain ends.
    QList<int> edges{0, length};
    for (const Layer &layer : std::as_const(layers))
        edges << std::clamp(layer.start, 0, length) << std::clamp(layer.end, 0, length);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    QList<QTextLayout::FormatRange> runs;
    for (qsizetype i = 0; i + 1 < edges.size(); ++i) {
        const int from = edges[i];
        const int to = edges[i + 1];
        QTextCharFormat format;
        for (const Layer &layer : std::as_const(layers)) {
            // With a cut at each edge, a layer covers a piece wholly or not at all, so this test
            // needs no case for partial overlap.
            if (layer.start <= from && to <= layer.end)
                format.merge(layer.format);
        }
        if (format.properties().isEmpty())
            continue;
        // Neighbouring pieces that came out alike are joined again, as when a cut belonged to a
        // layer that changed nothing there.
        if (!runs.isEmpty() && runs.last().start + runs.last().length == from && runs.last().format == format)
            runs.last().length += to - from;
        else
            runs.append({from, to - from, format});
    }
    return runs;
}

qreal layOutNoteLine(QTextLayout &layout, const MarkupLine &markup, qreal width, qreal margin)
{
    const bool rightToLeft = markup.isItem() && isRightToLeft(layout);
    qreal indent = 0;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        // The indent is known only once the first line has been laid out, so that line takes the
        // full width. With width 200 and indent 20 the others get 180: left to right they start 20
        // further in, right to left they keep the margin and end 20 earlier.
        const bool hanging = line.lineNumber() > 0 && indent > 0;
        line.setLineWidth(hanging ? width - indent : width);
        line.setPosition(QPointF(hanging && !rightToLeft ? margin + indent : margin, height));
        // A negative leading moves the next line up, rounded towards zero: -1.5 takes off 1.
        height += line.height();
        if (line.leading() < 0)
            height += std::ceil(line.leading());
        // An item's text starts on its first line, after the marker: that is where the rest of it hangs. In
        // a window too narrow for it the text wraps as any other.
        if (line.lineNumber() == 0 && markup.isItem() && markup.textStart <= line.textStart() + line.textLength()) {
            const qreal start = line.cursorToX(markup.textStart);
            // The indent is measured from the side where reading starts, which is the line's right
            // edge in right-to-left text.
            indent = rightToLeft ? line.x() + line.width() - start : start - line.x();
            if (indent > width / 2)
                indent = 0;
        }
    }
    layout.endLayout();
    return height;
}

// Needs a layout that already has lines, and gives a null rectangle also when the marker does not
// fit on the first one. In right-to-left text the marker's end lies left of its start, hence the
// minimum and the absolute width.
QRectF itemMarkerRect(const QTextLayout &layout, const MarkupLine &markup)
{
    if (!markup.isItem() || layout.lineCount() == 0)
        return {};
    const QTextLine line = layout.lineAt(0);
    if (markup.markerStart + markup.markerLength > line.textStart() + line.textLength())
        return {};
    const qreal from = line.cursorToX(markup.markerStart);
    const qreal to = line.cursorToX(markup.markerStart + markup.markerLength);
    return QRectF(std::min(from, to), line.y(), std::abs(to - from), line.height());
}

void paintItemMarker(QPainter &painter, const QTextLayout &layout, const MarkupLine &markup, const QPointF &position,
                     const QFont &font, const QPalette &palette, bool selected)
{
    const QRectF area = itemMarkerRect(layout, markup).translated(position);
    if (area.isNull())
        return;
    const QTextLine line = layout.lineAt(0);
    const QFontMetricsF metrics(font);
    // Centred on the middle of the small letters, where a reader's eye runs along the line.
    const qreal middle = position.y() + line.y() + line.ascent() - metrics.xHeight() / 2;
    const QColor dim = palette.color(QPalette::PlaceholderText);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected)
        painter.fillRect(area, palette.color(QPalette::Highlight));
    if (markup.item == MarkupLine::Item::Bullet) {
        // The radius grows with the font but stays at least 2: a font height of 20 gives 2.4.
        const qreal radius = std::max(2.0, metrics.height() * 0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Text));
        painter.drawEllipse(QPointF(area.center().x(), middle), radius, radius);
    } else {
        // Side and corner are rounded to whole units. A font height of 20 gives 14.4, so a box of
        // 14.
        const qreal side = std::round(std::max(9.0, metrics.height() * 0.72));
        const qreal stroke = std::max(1.0, side / 9);
        const QRectF box(std::round(area.center().x() - side / 2), std::round(middle - side / 2), side, side);
        const qreal corner = side * 0.18;
        if (markup.checked) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(dim);
            painter.drawRoundedRect(box, corner, corner);
            QPainterPath tick;
            tick.moveTo(box.left() + side * 0.24, box.top() + side * 0.52);
            tick.lineTo(box.left() + side * 0.43, box.top() + side * 0.71);
            tick.lineTo(box.left() + side * 0.77, box.top() + side * 0.31);
            painter.setPen(
                QPen(palette.color(QPalette::Base), stroke * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        } else {
            painter.setPen(QPen(dim, stroke));
            painter.setBrush(QColor(255, 255, 255, 120));
            // A pen is centred on its outline; half a stroke inwards keeps the open box within the
            // same square as the filled one.
            const qreal inset = stroke / 2;
            painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), corner, corner);
        }
    }
    painter.restore();
}

} // namespace corkwren
