// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteEditor.h"

#include <QContextMenuEvent>
#include <QTextDocument>

namespace corkwren {

NoteEditor::NoteEditor(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Margins of the frame itself are taken back by the frame whenever it lays itself out.
    setViewportMargins(textMargins());
    setFont(textFont(font()));
    document()->setDocumentMargin(documentMargin);
}

void NoteEditor::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        event->ignore();
        return;
    }
    QPlainTextEdit::contextMenuEvent(event);
}

QFont NoteEditor::textFont(const QFont &base)
{
    QFont text = base;
    text.setPixelSize(14);
    return text;
}

} // namespace corkwren
