// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteTextView.h"

#include "ui/NoteEditor.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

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

    // Paragraph by paragraph and line by line, as the editor's plain-text layout places them.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const qreal lineWidth = area.width() - 2 * margin;
    qreal y = margin;
    for (const QString &paragraph : shownText.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font(), this);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        layout.beginLayout();
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(margin, height));
            height += line.height();
            if (line.leading() < 0)
                height += std::ceil(line.leading());
        }
        layout.endLayout();
        if (y < event->rect().bottom() - area.top())
            layout.draw(&painter, QPointF(area.left(), area.top() + y));
        y += height;
    }
    // With a margin to spare: a scroll bar that the editor would show and this view does not is worse than
    // an editor made a little early.
    if (y + 2 * margin + 1 > area.height())
        emit overflowed();
}

} // namespace corkwren
