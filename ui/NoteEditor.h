// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/NoteMarkup.h"

#include <QMargins>
#include <QPlainTextEdit>

#include <optional>

class QTextBlock;

namespace corkwren {

class NoteHighlighter;

// The editor of a note's text: dark grey text on the note's colour (from the window's palette) with six
// pixels of room around it, dressed as its markup says (NoteMarkup): lists with their bullets and
// checkboxes, emphasis, links. NoteTextView paints text the same way while there is no editor.
//
// The text is the format: what the user sees is the body itself, and only the user's own keys and clicks
// change it. A click on a checkbox, Ctrl+Enter, Enter in a list, "[] " at the start of a line and the
// emphasis keys are such edits, each one step of the undo history.
class NoteEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit NoteEditor(QWidget *parent = nullptr);

    // The size of a note's text unless the note has one of its own, and the sizes the keys step through.
    static constexpr int defaultTextSize = 14;
    static QFont textFont(const QFont &base, int pixelSize = defaultTextSize);
    // The next size up or down from size (0: the default), within what a note can show; size itself at
    // either end.
    static int largerTextSize(int size);
    static int smallerTextSize(int size);
    static QMargins textMargins() { return {6, 6, 6, 6}; }
    // The document's margin around the text inside the editor's area (Qt's default, kept as it is).
    static constexpr int documentMargin = 4;

    // The note's text, character for character (NoteText): what setBody put in, as the user edited it.
    void setBody(const QString &body);
    QString body() const;

    // The address of the link at the text cursor; empty where there is none.
    QString linkAtCursor() const;
    // Ticks or unticks the tasks of the lines the cursor or the selection is on; false when there is none.
    bool toggleTasks();
    // Wraps the selection in the markers of emphasis of this kind, or takes them away where it has them.
    void toggleEmphasis(MarkupSpan::Kind kind);
    // Opens a link's address with the desktop's handler for it.
    static void openLink(const QString &url);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    // A menu asked for with the keyboard is the note's menu, which the window opens; a right click
    // still brings the editing menu (cut, copy, paste), with the link's entries over a link.
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Hit
    {
        int blockPosition = 0;
        MarkupLine markup;
        std::optional<MarkupSpan> link; // the link under the point
        bool onMarker = false;          // the point is on the item's bullet or checkbox
    };

    // What is under a point of the viewport.
    Hit hitAt(const QPoint &point) const;
    void toggleTask(const QTextBlock &block, const MarkupLine &markup);
    // Enter in a list item: the next item, or the end of the list on an empty one.
    bool continueList();
    // "[] " at the start of a line: a task.
    bool startTask();
    void updatePointer(const QPoint &point, Qt::KeyboardModifiers modifiers);

    NoteHighlighter *highlighter = nullptr;
    // A press the editor took for itself (a tick, a link opened): its release and moves are its own too.
    bool pressTaken = false;
};

} // namespace corkwren
