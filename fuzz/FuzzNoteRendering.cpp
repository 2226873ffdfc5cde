// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// A note's body, as any device or person may have written it, through everything that shows it: the
// markup of each line, its formats, its layout in a narrow and a wide window and the painting of its
// symbols, and the editor's document. Whatever it holds, nothing reads beyond a line, the formats cover
// each character once, the document gives the body back as it was, and ticking a task changes its box
// and nothing else.

#include "ui/NoteDressing.h"
#include "ui/NoteMarkup.h"
#include "ui/NoteText.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

using namespace corkwren;

namespace {

QApplication &application()
{
    static int argc = 1;
    static char name[] = "FuzzNoteRendering";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkLine(const QString &line, qreal width, QPainter &painter)
{
    const MarkupLine markup = parseMarkupLine(line);
    const int length = int(line.size());
    if (markup.isItem())
        check(markup.markerStart >= 0 && markup.markerStart + markup.markerLength < markup.textStart &&
              markup.textStart <= length);
    for (const MarkupSpan &span : markup.spans)
        check(span.start >= 0 && span.textStart() < span.textEnd() && span.end() <= length);

    const QList<QTextLayout::FormatRange> formats = dressingFormats(markup, length, QApplication::palette());
    int covered = 0;
    for (const QTextLayout::FormatRange &range : formats) {
        check(range.start >= covered && range.length > 0 && range.start + range.length <= length);
        covered = range.start + range.length;
    }

    QTextLayout layout(line, QApplication::font());
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal height = layOutNoteLine(layout, markup, width, 4);
    check(height >= 0 && layout.lineCount() >= 1);
    layout.draw(&painter, QPointF(0, 0));
    paintItemMarker(painter, layout, markup, QPointF(0, 0), QApplication::font(), QApplication::palette(), true);
}

} // namespace

// A character no font loaded so far has makes the font library look for one and keep what it found for
// the rest of the process: memory it still holds at exit, but no leak of the code under test. The name is
// the one the leak checker looks for.
extern "C" const char *__lsan_default_suppressions() // NOLINT(bugprone-reserved-identifier)
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    application();
    // Long texts say nothing short ones do not, and every line is laid out twice.
    if (size > 4096)
        return 0;
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    for (const QString &line : shownLines(body)) {
        checkLine(line, 40, painter);
        checkLine(line, 400, painter);
    }

    QTextDocument document;
    setDocumentBody(document, body);
    check(documentBody(document) == body);

    // The first task, ticked as a click ticks it: the body differs in the box's middle character alone.
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        const MarkupLine markup = parseMarkupLine(block.text());
        if (markup.item != MarkupLine::Item::Task)
            continue;
        QTextCursor box(block);
        box.setPosition(block.position() + markup.boxStart());
        box.setPosition(block.position() + markup.boxStart() + 3, QTextCursor::KeepAnchor);
        box.insertText(markup.checked ? QStringLiteral("[ ]") : QStringLiteral("[x]"));
        const QString ticked = documentBody(document);
        check(ticked.size() == body.size());
        qsizetype differences = 0;
        for (qsizetype i = 0; i < body.size(); ++i)
            differences += ticked[i] != body[i] ? 1 : 0;
        check(differences == 1);
        break;
    }
    return 0;
}
