// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMargins>
#include <QPlainTextEdit>

namespace corkwren {

// The editor of a note's text: dark grey 14 pixel text on the note's colour (from the window's palette)
// with six pixels of room around it. NoteTextView paints text the same way while there is no editor.
class NoteEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit NoteEditor(QWidget *parent = nullptr);

    static QFont textFont(const QFont &base);
    static QMargins textMargins() { return {6, 6, 6, 6}; }
    // The document's margin around the text inside the editor's area (Qt's default, kept as it is).
    static constexpr int documentMargin = 4;

protected:
    // A menu asked for with the keyboard is the note's menu, which the window opens; a right click
    // still brings the editing menu (cut, copy, paste).
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace corkwren
