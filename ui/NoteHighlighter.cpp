// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteHighlighter.h"

#include "ui/NoteDressing.h"
#include "ui/NoteMarkup.h"

#include <QWidget>

namespace corkwren {

// Each block is parsed by itself and the runs dressingFormats gives for it are laid on it; the
// palette is read anew on every pass, so a changed palette shows once blocks are highlighted
// again.
NoteHighlighter::NoteHighlighter(QTextDocument *document, const QWidget *colours)
    : QSyntaxHighlighter(document)
    , colours(colours)
{}

void NoteHighlighter::highlightBlock(const QString &text)
{
    const QList<QTextLayout::FormatRange> runs =
        dressingFormats(parseMarkupLine(text), int(text.size()), colours->palette());
    for (const QTextLayout::FormatRange &run : runs)
        setFormat(run.start, run.length, run.format);
}

} // namespace corkwren
