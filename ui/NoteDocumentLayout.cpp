// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteDocumentLayout.h"

#include "ui/NoteDressing.h"
#include "ui/NoteMarkup.h"

#include <QPaintDevice>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <climits>

namespace corkwren {

NoteDocumentLayout::NoteDocumentLayout(QTextDocument *document)
    : QPlainTextDocumentLayout(document)
{}

bool NoteDocumentLayout::layOut(const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    const QTextDocument *doc = document();
    layout->setTextOption(doc->defaultTextOption());
    const qreal margin = doc->documentMargin();
    // The width the plain layout is given is its own; it is always that of the editor's viewport, which
    // paints it. Before the editor has one, there is no limit, as for the plain layout.
    const QPaintDevice *viewport = paintDevice();
    const qreal width = viewport && viewport->width() > 0 ? qreal(viewport->width()) : qreal(INT_MAX);
    layOutNoteLine(*layout, parseMarkupLine(block.text()), width - 2 * margin, margin);
    const int lines = block.isVisible() ? layout->lineCount() : 0;
    if (lines == block.lineCount())
        return false;
    QTextBlock(block).setLineCount(lines);
    return true;
}

QRectF NoteDocumentLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (block.isValid() && block.layout()->lineCount() == 0 && layOut(block) && !sizeChangePending) {
        // Asked while the editor measures its scroll range, perhaps: it hears of the new size once it is done.
        sizeChangePending = true;
        QTimer::singleShot(0, this, [this] {
            sizeChangePending = false;
            emit const_cast<NoteDocumentLayout *>(this)->documentSizeChanged(documentSize());
        });
    }
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void NoteDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    // The plain layout has laid out the block that changed, or will leave it to blockBoundingRect: an item
    // among the blocks it laid out is laid out again, to hang.
    const QTextDocument *doc = document();
    QTextBlock block = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1));
    bool linesChanged = false;
    for (; block.isValid(); block = block.next()) {
        if (block.layout()->lineCount() > 0 && parseMarkupLine(block.text()).isItem())
            linesChanged = layOut(block) || linesChanged;
        if (block == last)
            break;
    }
    if (linesChanged) {
        emit documentSizeChanged(documentSize());
        emit update();
    }
}

} // namespace corkwren
