// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteEditor.h"

#include "ui/NoteDocumentLayout.h"
#include "ui/NoteDressing.h"
#include "ui/NoteHighlighter.h"
#include "ui/NoteText.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace corkwren {

namespace {

// Edits notes as plain text whose markup characters stay in the document, while layout,
// highlighter and painting show them as lists, checkboxes, emphasis and links. Handlers parse the
// line they deal with afresh, so markup offsets count from the start of a block and have the
// block's position added before a cursor uses them. Keys go to the list, task and emphasis
// commands, which report whether they took the key; mouse, tooltip and menu events go through one
// hit test. Edits are grouped into edit blocks, so that one command is one undo step.
QString markerOf(MarkupSpan::Kind kind)
{
    switch (kind) {
    case MarkupSpan::Kind::Bold:
        return QStringLiteral("**");
    case MarkupSpan::Kind::Struck:
        return QStringLiteral("~~");
    default:
        return QStringLiteral("*");
    }
}

std::optional<MarkupSpan> linkIn(const MarkupLine &markup, int position)
{
    for (const MarkupSpan &span : spansAt(markup, position)) {
        if (span.kind == MarkupSpan::Kind::Link)
            return span;
    }
    return std::nullopt;
}

// The innermost span of this kind whose text holds position, its ends included.
std::optional<MarkupSpan> emphasisAround(const MarkupLine &markup, MarkupSpan::Kind kind, int position)
{
    std::optional<MarkupSpan> found;
    for (const MarkupSpan &span : markup.spans) {
        // The last match wins, which is the innermost one as long as an enclosing span is listed
        // before those it holds.
        if (span.kind == kind && span.textStart() <= position && position <= span.textEnd())
            found = span;
    }
    return found;
}

// Ctrl+B, Ctrl+I and Ctrl+Shift+X.
std::optional<MarkupSpan::Kind> emphasisKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Modifiers are compared as a whole, so Ctrl+Shift+B is not taken for Ctrl+B.
    if (modifiers == Qt::ControlModifier && key == Qt::Key_B)
        return MarkupSpan::Kind::Bold;
    if (modifiers == Qt::ControlModifier && key == Qt::Key_I)
        return MarkupSpan::Kind::Italic;
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_X)
        return MarkupSpan::Kind::Struck;
    return std::nullopt;
}

} // namespace

NoteEditor::NoteEditor(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    // A document of its own, laid out so that list items hang; the editor's first one goes with it.
    auto *document = new QTextDocument(this);
    // The layout has to be in place before setDocument, since QPlainTextEdit accepts only a
    // document laid out by a QPlainTextDocumentLayout.
    document->setDocumentLayout(new NoteDocumentLayout(document));
    setDocument(document);
    // NoteDocumentLayout reads its wrapping width from this paint device; without it lines would
    // be laid out with practically no limit.
    document->documentLayout()->setPaintDevice(viewport());
    // Margins of the frame itself are taken back by the frame whenever it lays itself out.
    setViewportMargins(textMargins());
    setFont(textFont(font()));
    document->setDocumentMargin(documentMargin);
    highlighter = new NoteHighlighter(document, this);
    // Without tracking, moves with no button held would not arrive, and the pointer could not
    // change over links and checkboxes.
    viewport()->setMouseTracking(true);
}

// A size of zero or less stands for the default size.
QFont NoteEditor::textFont(const QFont &base, int pixelSize)
{
    QFont text = base;
    text.setPixelSize(pixelSize > 0 ? pixelSize : defaultTextSize);
    return text;
}

namespace {

// Small steps where a pixel shows, larger ones where it does not.
constexpr int textSizes[] = {9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 40, 48};

} // namespace

// Gives the first step above the current size, so a size between steps joins the scale: 13 becomes
// 14. From 48 upwards the size stays as it is. The loop relies on textSizes being in ascending
// order.
int NoteEditor::largerTextSize(int size)
{
    const int current = size > 0 ? size : defaultTextSize;
    for (const int step : textSizes) {
        if (step > current)
            return step;
    }
    return current;
}

int NoteEditor::smallerTextSize(int size)
{
    const int current = size > 0 ? size : defaultTextSize;
    int smaller = current;
    for (const int step : textSizes) {
        // Stops at the first step that is not smaller, leaving the one before it: 13 becomes 12,
        // and at 9 or below the size stays.
        if (step >= current)
            break;
        smaller = step;
    }
    return smaller;
}

void NoteEditor::setBody(const QString &body)
{
    setPlainText(shownText(body));
    // Has to follow setPlainText, which replaces the document's content: the origins belong to the
    // new lines.
    rememberLineOrigins(*document(), body);
}

QString NoteEditor::body() const
{
    return documentBody(*document());
}

// A failure is only logged, without the address; the caller does not learn of it.
void NoteEditor::openLink(const QString &url)
{
    if (!QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)))
        qWarning("CorkWren: the desktop could not open a link");
}

QString NoteEditor::linkAtCursor() const
{
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const MarkupLine markup = parseMarkupLine(block.text());
    const int at = cursor.position() - block.position();
    // Right after a link's last character counts too: that is where the cursor stands once it is typed.
    std::optional<MarkupSpan> link = linkIn(markup, at);
    // Looks back one character only when the cursor is not on a link itself, so at the start of a
    // link that link is taken and not one ending just before it.
    if (!link && at > 0)
        link = linkIn(markup, at - 1);
    return link ? link->url : QString();
}

// Finds what lies under a point given in viewport coordinates. onMarker is set for bullets as well
// as checkboxes, so callers that mean a task have to check the item kind too.
NoteEditor::Hit NoteEditor::hitAt(const QPoint &point) const
{
    Hit hit;
    // This yields the nearest block even for a point below the last line, so the geometry checks
    // further down decide whether anything was really hit.
    const QTextBlock block = cursorForPosition(point).block();
    if (!block.isValid() || !block.layout())
        return hit;
    hit.blockPosition = block.position();
    hit.markup = parseMarkupLine(block.text());
    const QTextLayout *layout = block.layout();
    // Taking off the block's scrolled top left corner turns the point into layout coordinates,
    // which the marker rectangle and the text lines use.
    const QPointF local = QPointF(point) - blockBoundingGeometry(block).translated(contentOffset()).topLeft();
    const QRectF marker = itemMarkerRect(*layout, hit.markup);
    // Two pixels of tolerance on either side make a narrow marker easier to hit.
    hit.onMarker = !marker.isNull() && marker.adjusted(-2, 0, 2, 0).contains(local);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        // Beside the text of the line is no character.
        if (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth())
            break;
        // CursorOnCharacter asks for the character under the point, not the nearest gap between
        // two, so the right half of a link's last letter still belongs to the link.
        hit.link = linkIn(hit.markup, line.xToCursor(local.x(), QTextLine::CursorOnCharacter));
        break;
    }
    return hit;
}

// Swaps the three characters of the box for three others, so positions elsewhere in the document
// stay valid. The markup has to be parsed from the block's present text. Callers open the edit
// block.
void NoteEditor::toggleTask(const QTextBlock &block, const MarkupLine &markup)
{
    QTextCursor box(document());
    box.setPosition(block.position() + markup.boxStart());
    box.setPosition(block.position() + markup.boxStart() + 3, QTextCursor::KeepAnchor);
    box.insertText(markup.checked ? QStringLiteral("[ ]") : QStringLiteral("[x]"));
}

bool NoteEditor::toggleTasks()
{
    const QTextCursor cursor = textCursor();
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    QTextCursor edit(document());
    bool toggled = false;
    // Goes through the lines from the selection's start to its end, or just the cursor's line.
    // Each task flips on its own, so a mixed selection comes out with its ticks reversed. A line
    // at whose very start the selection ends is included.
    for (QTextBlock block = document()->findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
        const MarkupLine markup = parseMarkupLine(block.text());
        if (markup.item == MarkupLine::Item::Task) {
            // The edit block is opened at the first task found, so a selection without tasks
            // leaves nothing to undo and the key goes on to the plain editor.
            if (!toggled)
                edit.beginEditBlock();
            toggleTask(block, markup);
            toggled = true;
        }
        if (block == last)
            break;
    }
    if (toggled)
        edit.endEditBlock();
    return toggled;
}

bool NoteEditor::continueList()
{
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    // A selection reaching over several lines is left to the plain editor.
    if (document()->findBlock(cursor.anchor()) != block)
        return false;
    const QString text = block.text();
    const MarkupLine markup = parseMarkupLine(text);
    // With the cursor before the item's text, in its indentation or marker, Enter is an ordinary
    // line break.
    if (!markup.isItem() || cursor.selectionStart() - block.position() < markup.textStart)
        return false;
    cursor.beginEditBlock();
    if (markup.textStart >= text.size()) {
        // An item with nothing in it: Enter leaves the list, and the line is empty again.
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + int(text.size()), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        // The new item repeats the indentation and marker character, and a task starts unticked:
        // after "  - [x] milk" comes "  - [ ] ".
        QString next = text.left(markup.markerStart) + text[markup.markerStart] + u' ';
        if (markup.item == MarkupLine::Item::Task)
            next += QStringLiteral("[ ] ");
        // Replaces any selection within the line; what stood to the right of the cursor becomes
        // the new item's text.
        cursor.insertText(u'\n' + next);
    }
    cursor.endEditBlock();
    // textCursor() hands out a copy, so the editor's own cursor has to be set from it.
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

// Turns "[]" into an open task when Space is pressed right after it and only spaces or tabs come
// before: "  []" becomes "  - [ ] ". Otherwise it returns false and the space is typed as usual.
bool NoteEditor::startTask()
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false;
    const QTextBlock block = cursor.block();
    const QString before = block.text().left(cursor.position() - block.position());
    if (!before.endsWith(QStringLiteral("[]")))
        return false;
    const QStringView indentation = QStringView(before).chopped(2);
    if (!std::all_of(indentation.begin(), indentation.end(), [](QChar c) { return c == u' ' || c == u'\t'; }))
        return false;
    cursor.beginEditBlock();
    cursor.setPosition(cursor.position() - 2, QTextCursor::KeepAnchor);
    // The inserted text ends in the space that was pressed, so the key itself must not be passed
    // on.
    cursor.insertText(QStringLiteral("- [ ] "));
    cursor.endEditBlock();
    setTextCursor(cursor);
    return true;
}

void NoteEditor::toggleEmphasis(MarkupSpan::Kind kind)
{
    const QString marker = markerOf(kind);
    const int size = int(marker.size());
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        const QTextBlock block = cursor.block();
        const MarkupLine markup = parseMarkupLine(block.text());
        const int at = cursor.position() - block.position();
        // Edit blocks belong to the document, so this one also groups the changes made through the
        // second cursor below.
        cursor.beginEditBlock();
        if (const std::optional<MarkupSpan> span = emphasisAround(markup, kind, at)) {
            QTextCursor edit(document());
            // The closing marker goes first, so that the offsets of the opening one still hold. In
            // "**word**" characters 6 to 8 are removed, then 0 to 2.
            edit.setPosition(block.position() + span->textEnd());
            edit.setPosition(block.position() + span->end(), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
            edit.setPosition(block.position() + span->start);
            edit.setPosition(block.position() + span->textStart(), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        } else {
            // A pair to type into.
            cursor.insertText(marker + marker);
            // Back between the two markers: after inserting "****" at 0 the cursor moves from 4 to
            // 2.
            cursor.setPosition(cursor.position() - size);
        }
        cursor.endEditBlock();
        setTextCursor(cursor);
        return;
    }

    // Line by line: emphasis never runs across a line end. The parts of the selection are found first,
    // in the text as it is; each edit then changes only its own line.
    struct Part
    {
        // A block number and not a position: the edits add characters but no lines, so numbers
        // stay right while positions shift.
        int block;
        // From and to count from the start of the block, with to just past the last character.
        int from;
        int to;
    };
    QList<Part> parts;
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const QString text = block.text();
        // Cuts the selection down to this line. For "ab cd" and "efghij" with 3 to 12 selected,
        // the first line gives 3 to 5 and the second, which starts at 6, gives 0 to 6.
        int from = std::max(start, block.position()) - block.position();
        int to = std::min(end, block.position() + int(text.size())) - block.position();
        // Markers hug the text: around white space they would mark nothing.
        while (from < to && text[from].isSpace())
            ++from;
        while (to > from && text[to - 1].isSpace())
            --to;
        // Empty lines and those with only white space selected drop out here, as does a last line
        // at whose start the selection ends.
        if (from < to)
            parts.append({block.blockNumber(), from, to});
    }
    if (parts.isEmpty())
        return;
    QTextCursor edit(document());
    edit.beginEditBlock();
    int selectedFrom = -1;
    int selectedTo = -1;
    for (const Part &part : std::as_const(parts)) {
        const QTextBlock block = document()->findBlockByNumber(part.block);
        // Read anew for each part, because markers added to or removed from earlier lines have
        // moved this one.
        const int base = block.position();
        const MarkupLine markup = parseMarkupLine(block.text());
        std::optional<MarkupSpan> wrapped;
        for (const MarkupSpan &span : markup.spans) {
            // Emphasis counts as selected with or without its markers: in "**word**" both 2 to 6
            // and 0 to 8 match and lose the markers. Other parts are wrapped, each line deciding
            // for itself.
            if (span.kind == kind && ((span.textStart() == part.from && span.textEnd() == part.to) ||
                                      (span.start == part.from && span.end() == part.to)))
                wrapped = span;
        }
        int innerFrom = 0;
        int innerTo = 0;
        if (wrapped) {
            edit.setPosition(base + wrapped->textEnd());
            edit.setPosition(base + wrapped->end(), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
            edit.setPosition(base + wrapped->start);
            edit.setPosition(base + wrapped->textStart(), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
            // With the opening marker gone, the text starts where that marker did: 2 to 6 in
            // "**word**" becomes 0 to 4.
            innerFrom = base + wrapped->start;
            innerTo = innerFrom + wrapped->textEnd() - wrapped->textStart();
        } else {
            // The closing marker is inserted first, since putting in the opening one would shift
            // the place for it.
            edit.setPosition(base + part.to);
            edit.insertText(marker);
            edit.setPosition(base + part.from);
            edit.insertText(marker);
            // Only the opening marker comes before the text, so both ends move by one marker:
            // "word" at 0 to 4 becomes 2 to 6.
            innerFrom = base + part.from + size;
            innerTo = base + part.to + size;
        }
        // Kept from the first part only; later edits are on later lines and do not move it. For a
        // single line the selection ends up being the text inside the markers, so the same key
        // pressed again removes them.
        if (selectedFrom < 0)
            selectedFrom = innerFrom;
        selectedTo = innerTo;
    }
    edit.endEditBlock();
    cursor.setPosition(selectedFrom);
    cursor.setPosition(selectedTo, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void NoteEditor::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries the keypad modifier; without it that key acts like Return.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Stays false when a command finds nothing to do, and the key then has its ordinary effect. An
    // emphasis key counts as handled even if it changed nothing, as with only white space
    // selected.
    bool handled = false;
    if (enter && modifiers == Qt::ControlModifier)
        handled = toggleTasks();
    else if (enter && modifiers == Qt::NoModifier)
        handled = continueList();
    else if (event->key() == Qt::Key_Space && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier))
        handled = startTask();
    else if (const std::optional<MarkupSpan::Kind> kind = emphasisKey(event->key(), modifiers)) {
        toggleEmphasis(*kind);
        handled = true;
    }
    if (handled) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteEditor::mousePressEvent(QMouseEvent *event)
{
    pressTaken = false;
    if (event->button() == Qt::LeftButton) {
        const Hit hit = hitAt(event->position().toPoint());
        if (hit.onMarker && hit.markup.item == MarkupLine::Item::Task) {
            QTextCursor edit(document());
            edit.beginEditBlock();
            toggleTask(document()->findBlock(hit.blockPosition), hit.markup);
            edit.endEditBlock();
            // The base class does not see this press, so the moves and the release that follow are
            // kept from it too.
            pressTaken = true;
        } else if (hit.link && (event->modifiers() & Qt::ControlModifier)) {
            openLink(hit.link->url);
            pressTaken = true;
        }
    }
    if (pressTaken) {
        event->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

void NoteEditor::mouseReleaseEvent(QMouseEvent *event)
{
    // Reads and clears the flag in one step, so only the release that belongs to the taken press
    // is swallowed.
    if (std::exchange(pressTaken, false)) {
        event->accept();
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

void NoteEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (pressTaken) {
        event->accept();
        return;
    }
    // Only while hovering: during a drag the pointer keeps its shape.
    if (event->buttons() == Qt::NoButton)
        updatePointer(event->position().toPoint(), event->modifiers());
    QPlainTextEdit::mouseMoveEvent(event);
}

void NoteEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click selects a word, and a link is one word here, whatever its slashes and dots.
    if (event->button() == Qt::LeftButton) {
        const Hit hit = hitAt(event->position().toPoint());
        if (hit.link) {
            QTextCursor cursor(document());
            cursor.setPosition(hit.blockPosition + hit.link->start);
            cursor.setPosition(hit.blockPosition + hit.link->end(), QTextCursor::KeepAnchor);
            setTextCursor(cursor);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

void NoteEditor::updatePointer(const QPoint &point, Qt::KeyboardModifiers modifiers)
{
    const Hit hit = hitAt(point);
    const bool pointing =
        (hit.onMarker && hit.markup.item == MarkupLine::Item::Task) || (hit.link && (modifiers & Qt::ControlModifier));
    const Qt::CursorShape shape = pointing ? Qt::PointingHandCursor : Qt::IBeamCursor;
    // Moves come in quick succession; the cursor is set only when its shape differs.
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}

bool NoteEditor::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // A tooltip event delivered to the viewport has its position in viewport coordinates, as
        // hitAt expects.
        if (hitAt(help->pos()).link)
            QToolTip::showText(help->globalPos(), tr("Ctrl+click to open the link"), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void NoteEditor::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    // The symbols of list items, over their hidden markers, as NoteTextView paints them.
    QPainter painter(viewport());
    const QRect area = event->rect();
    const QPointF offset = contentOffset();
    const QTextCursor cursor = textCursor();
    const QFont font = document()->defaultFont();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF bounds = blockBoundingGeometry(block).translated(offset);
        // Blocks run from top to bottom, so the first one below the area to repaint ends the loop.
        if (bounds.top() > area.bottom())
            break;
        if (!block.isVisible() || bounds.bottom() < area.top())
            continue;
        const MarkupLine markup = parseMarkupLine(block.text());
        if (!markup.isItem())
            continue;
        const int markerStart = block.position() + markup.markerStart;
        const bool selected =
            cursor.selectionStart() < markerStart + markup.markerLength && cursor.selectionEnd() > markerStart;
        // The block's bounds carry the scroll offset, and their top left corner is the origin of
        // its layout.
        paintItemMarker(painter, *block.layout(), markup, bounds.topLeft(), font, palette(), selected);
    }
}

void NoteEditor::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // The dressing's colours are the palette's.
    if (event->type() == QEvent::PaletteChange && highlighter) {
        // Dressed anew, not edited: the document's word that it changed goes no further.
        const QSignalBlocker blocker(this);
        highlighter->rehighlight();
    }
}

void NoteEditor::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // An ignored event goes on to the parent widget.
        event->ignore();
        return;
    }
    const std::optional<MarkupSpan> link = hitAt(event->pos()).link;
    if (!link) {
        QPlainTextEdit::contextMenuEvent(event);
        return;
    }
    QMenu *menu = createStandardContextMenu(event->pos());
    // Null if the standard menu were empty; insertAction then appends.
    QAction *first = menu->actions().value(0);
    auto *open = new QAction(tr("Open link"), menu);
    // A copy for the actions, which run after this function has returned.
    const QString url = link->url;
    connect(open, &QAction::triggered, this, [url] { openLink(url); });
    auto *copy = new QAction(tr("Copy link address"), menu);
    connect(copy, &QAction::triggered, this, [url] {
        // Drops the seven characters of "mailto:", so that a mail link is copied as the bare
        // address.
        QGuiApplication::clipboard()->setText(url.startsWith(QLatin1String("mailto:")) ? url.mid(7) : url);
    });
    // Each insertion goes directly before the menu's former first action, so the order is open,
    // copy, separator.
    menu->insertAction(first, open);
    menu->insertAction(first, copy);
    menu->insertSeparator(first);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace corkwren
