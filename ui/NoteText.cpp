// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteText.h"

#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>

namespace corkwren {

namespace {

const char *const lineEndingProperty = "corkwrenLineEnding";

// How a block's line looked in the body: only for the lines that a document cannot show as they are.
class LineOrigin : public QTextBlockUserData
{
public:
    LineOrigin(QString original, QString shown, bool crlf)
        : original(std::move(original))
        , shown(std::move(shown))
        , crlf(crlf)
    {}

    QString original;
    QString shown;
    bool crlf;
};

bool blockCannotHold(QChar c)
{
    // 0xfdd0 and 0xfdd1 mark the start and end of a frame inside a document.
    return c == u'\r' || c == QChar::ParagraphSeparator || c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1;
}

// One shown character for each original one, so that positions in the two stay the same.
QString shownLine(const QString &line)
{
    if (std::none_of(line.begin(), line.end(), blockCannotHold))
        return line;
    QString shown = line;
    for (QChar &c : shown) {
        if (blockCannotHold(c))
            c = QChar(0x200b); // zero width space
    }
    return shown;
}

struct BodyLine
{
    QString original; // without its line ending
    bool crlf = false;
};

QList<BodyLine> bodyLines(const QString &body)
{
    QList<BodyLine> lines;
    for (QStringView line : QStringView(body).split(u'\n')) {
        BodyLine entry;
        entry.crlf = line.endsWith(u'\r');
        entry.original = (entry.crlf ? line.chopped(1) : line).toString();
        lines.append(entry);
    }
    // The last line has no ending: a body that ends with "\r" keeps it as a character of that line.
    if (lines.last().crlf) {
        lines.last().original += u'\r';
        lines.last().crlf = false;
    }
    return lines;
}

// A line that was edited keeps what it held before and after the edit.
QString originalOf(const LineOrigin &origin, const QString &now)
{
    if (now == origin.shown)
        return origin.original;
    const qsizetype shortest = std::min(origin.shown.size(), now.size());
    qsizetype prefix = 0;
    while (prefix < shortest && origin.shown[prefix] == now[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shortest - prefix && origin.shown[origin.shown.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    return origin.original.left(prefix) + now.mid(prefix, now.size() - prefix - suffix) + origin.original.right(suffix);
}

} // namespace

QStringList shownLines(const QString &body)
{
    QStringList shown;
    for (const BodyLine &line : bodyLines(body))
        shown.append(shownLine(line.original));
    return shown;
}

QString shownText(const QString &body)
{
    return shownLines(body).join(u'\n');
}

void rememberLineOrigins(QTextDocument &document, const QString &body)
{
    const QList<BodyLine> lines = bodyLines(body);
    bool allCrlf = lines.size() > 1;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        allCrlf = allCrlf && lines[i].crlf;
    document.setProperty(lineEndingProperty, allCrlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    // Lines as plain as their shown text, which end as new lines do, need nothing remembered.
    QTextBlock block = document.firstBlock();
    for (qsizetype i = 0; i < lines.size() && block.isValid(); ++i, block = block.next()) {
        const bool last = i + 1 == lines.size();
        const QString shown = shownLine(lines[i].original);
        if (lines[i].original != shown || (!last && lines[i].crlf != allCrlf))
            block.setUserData(new LineOrigin(lines[i].original, shown, last ? allCrlf : lines[i].crlf));
        else
            block.setUserData(nullptr);
    }
}

void setDocumentBody(QTextDocument &document, const QString &body)
{
    document.setPlainText(shownText(body));
    rememberLineOrigins(document, body);
}

QString documentBody(const QTextDocument &document)
{
    const QString ending = document.property(lineEndingProperty).toString();
    const QString newLineEnding = ending.isEmpty() ? QStringLiteral("\n") : ending;
    QString body;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        const auto *origin = static_cast<const LineOrigin *>(block.userData());
        const QString text = block.text();
        body += origin ? originalOf(*origin, text) : text;
        if (block.next().isValid())
            body += origin ? (origin->crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")) : newLineEnding;
    }
    return body;
}

int documentPosition(const QString &body, qsizetype position)
{
    // Only the carriage returns of line endings take no place in a document; every other character keeps
    // one, shown or not.
    position = std::clamp<qsizetype>(position, 0, body.size());
    qsizetype endings = 0;
    for (qsizetype i = 0; i + 1 < position; ++i) {
        if (body[i] == u'\r' && body[i + 1] == u'\n')
            ++endings;
    }
    return int(position - endings);
}

} // namespace corkwren
