// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteEditor.h"

namespace corkwren {

NoteEditor::NoteEditor(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Margins of the frame itself are taken back by the frame whenever it lays itself out.
    setViewportMargins(6, 6, 6, 6);
    QFont text = font();
    text.setPixelSize(14);
    setFont(text);
}

} // namespace corkwren
