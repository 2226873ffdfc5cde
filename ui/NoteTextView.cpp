// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteTextView.h"

#include "ui/NoteDressing.h"
#include "ui/NoteEditor.h"
#include "ui/NoteMarkup.h"
#include "ui/NoteText.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace corkwren {

NoteTextView::NoteTextView(const QString &text, const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , shownText(text)
    , placeholder(placeholder)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    // Takes the room an editor takes, in its font.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFont(NoteEditor::textFont(font()));
}

void NoteTextView::setText(const QString &text)
{
    if (text == shownText)
        return;
    shownText = text;
    update();
}

void NoteTextView::paintEvent(QPaintEvent *event)
{
    // The editor's text area: inside its margins, then inside the document's own margin.
    const QRect area = rect().marginsRemoved(NoteEditor::textMargins());
    const qreal margin = NoteEditor::documentMargin;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.setPen(palette().color(QPalette::Text));

    if (shownText.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRectF(area).adjusted(margin, margin, 0, 0), Qt::AlignTop | Qt::TextWordWrap, placeholder);
        return;
    }

    // Line by line, as the editor's document layout places its blocks, and dressed as the editor dresses
    // them.
    const qreal lineWidth = area.width() - 2 * margin;
    const QPalette &colours = palette();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = margin;
    for (const QString &line : shownLines(shownText)) {
        const MarkupLine markup = parseMarkupLine(line);
        QTextLayout layout(line, font(), this);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        layout.setFormats(dressingFormats(markup, int(line.size()), colours));
        const qreal height = layOutNoteLine(layout, markup, lineWidth, margin);
        if (y < event->rect().bottom() - area.top()) {
            const QPointF at(area.left(), area.top() + y);
            layout.draw(&painter, at);
            paintItemMarker(painter, layout, markup, at, font(), colours, false);
        }
        y += height;
    }
    // With a margin to spare: a scroll bar that the editor would show and this view does not is worse than
    // an editor made a little early.
    if (y + 2 * margin + 1 > area.height())
        emit overflowed();
}

} // namespace corkwren
