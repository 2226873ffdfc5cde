// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/NoteMarkup.h"

#include <QList>
#include <QRectF>
#include <QTextLayout>

class QFont;
class QPainter;
class QPalette;

namespace corkwren {

// How the markup of a line of a note is drawn: the same for the editor's blocks and for the text a window
// paints before anyone edits it, so that a note looks the same before and after it is clicked. Everything
// here is drawn over the line's own characters; none is added to or taken from them.

// The formats of the line's length characters, in runs that do not overlap, each holding everything that
// applies to it: emphasis with its markers dimmed, links, a ticked task struck through and dimmed, and an
// item's marker hidden, for its symbol is painted in its place. Colours come from palette: Text,
// PlaceholderText for what is dimmed, Link.
QList<QTextLayout::FormatRange> dressingFormats(const MarkupLine &markup, int length, const QPalette &palette);

// Lays out one line in width (the text's width inside the document's margin, margin) as the plain-text
// editor does, with the wrapped lines of an item hanging below the item's text. Returns the height.
qreal layOutNoteLine(QTextLayout &layout, const MarkupLine &markup, qreal width, qreal margin);

// Where an item's marker is, in layout coordinates: what a click on a task ticks it through. Null for a
// line that is no item.
QRectF itemMarkerRect(const QTextLayout &layout, const MarkupLine &markup);

// Paints the bullet or the checkbox of an item in place of its marker, for a layout drawn at position in
// font. selected: the marker is inside the selection, whose colour stays under the symbol.
void paintItemMarker(QPainter &painter, const QTextLayout &layout, const MarkupLine &markup, const QPointF &position,
                     const QFont &font, const QPalette &palette, bool selected);

} // namespace corkwren
