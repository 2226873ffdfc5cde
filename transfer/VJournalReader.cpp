// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/VJournalReader.h"

#include "transfer/PlainMarkup.h"
#include "transfer/SourceFile.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace corkwren {

namespace {

// Reads the journal entries of an iCalendar file as notes. readCalendarFile gets the bytes, and
// parseVJournal decodes them, joins folded lines, splits each into name, parameters and value, and
// follows the BEGIN and END lines with a stack. Descriptions in HTML go through htmlAsText, which
// feeds a PlainMarkup with text and styles. A structural error anywhere gives up the whole file,
// including notes gathered before it.
QString said(const char *text)
{
    return QCoreApplication::translate("NoteImport", text);
}

// A TEXT value with its escapes undone: \n and \N are line ends, \, \; \\ the characters themselves.
QString unescaped(QStringView value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        // Both characters are consumed together, so an escaped backslash followed by "n" gives a
        // backslash and an "n", not a line end. Replacing the escapes one kind after another would
        // get this wrong.
        const QChar next = value.at(++i);
        text += next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : next;
    }
    return text;
}

// One unfolded line in its three parts. The name is in upper case for comparison; the parameters
// keep their leading semicolon and are empty when there are none; the value still has its escapes.
struct ContentLine
{
    QString name;
    QString parameters;
    QString value;
};

// NAME;PARAM=…:VALUE, where a quoted parameter value may hold a colon.
std::optional<ContentLine> contentLine(const QString &line)
{
    bool quoted = false;
    qsizetype nameEnd = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char(';') && nameEnd < 0) {
            nameEnd = i;
        } else if (!quoted && c == QLatin1Char(':')) {
            // In SUMMARY;ALTREP="cid:1":Milk the name ends at index 7, the colon at 19 is quoted
            // and passed over, and the one at 22 splits the line, leaving "Milk" as the value.
            // Without parameters the colon ends the name too.
            if (nameEnd < 0)
                nameEnd = i;
            if (nameEnd == 0)
                return std::nullopt;
            return ContentLine{line.left(nameEnd).toUpper(), line.mid(nameEnd, i - nameEnd), line.mid(i + 1)};
        }
    }
    return std::nullopt;
}

bool isHtml(const QString &text, const QString &parameters)
{
    // Only the start is looked at, as a document declares itself there. A fragment such as
    // "<b>Milk</b>" counts as HTML only when the parameters say so.
    const QString start = text.left(64).trimmed().toLower();
    return parameters.contains(QLatin1String("text/html"), Qt::CaseInsensitive) ||
           start.startsWith(QLatin1String("<!doctype html")) || start.startsWith(QLatin1String("<html"));
}

} // namespace

QString htmlAsText(const QString &html)
{
    PlainMarkup markup;
    // Group 3 is filled for text, groups 1 and 2 for tags. The comment pattern must stand before
    // the one for other "<!" markup, which would end at the first ">" inside a comment and let the
    // remainder through as text.
    static const QRegularExpression token(QStringLiteral("<(/?)([a-zA-Z0-9]+)[^>]*>|<!--.*?-->|<![^>]*>|([^<]+)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    int listDepth = 0;
    int skipping = 0; // inside head, style or script
    // Whether a block tag has been met, so that the first one does not put an empty line at the
    // top: "<p>a</p><p>b</p>" gets one line end, before the second paragraph.
    bool sawBlock = false;
    for (auto match = token.globalMatch(html); match.hasNext();) {
        const QRegularExpressionMatch part = match.next();
        if (part.capturedLength(3) > 0) {
            if (skipping > 0)
                continue;
            // Line breaks in the source are layout, not text; entities are the characters they name.
            QString text = part.captured(3).simplified().isEmpty() && part.captured(3).contains(QLatin1Char('\n'))
                               ? QString()
                               : part.captured(3);
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            QString decoded;
            qsizetype last = 0;
            // Decodes in one pass and does not look at its own output again: "&amp;lt;" becomes
            // "&lt;" and not "<". last marks where the text not yet copied begins.
            for (auto found = entity.globalMatch(text); found.hasNext();) {
                const QRegularExpressionMatch e = found.next();
                decoded += QStringView(text).sliced(last, e.capturedStart() - last);
                const QString name = e.captured(1);
                char32_t code = 0;
                if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
                    code = name.mid(2).toUInt(nullptr, 16);
                else if (name.startsWith(QLatin1Char('#')))
                    code = name.mid(1).toUInt();
                else if (name == QLatin1String("amp"))
                    code = '&';
                else if (name == QLatin1String("lt"))
                    code = '<';
                else if (name == QLatin1String("gt"))
                    code = '>';
                else if (name == QLatin1String("quot"))
                    code = '"';
                else if (name == QLatin1String("apos"))
                    code = '\'';
                else if (name == QLatin1String("nbsp"))
                    code = 0xa0;
                // code is still 0 for a name not listed above and for a number too large to parse.
                // These, surrogates and values past the end of Unicode are no characters, so the
                // entity is copied as written: "&copy;" stays "&copy;".
                if (code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff))
                    decoded += QString::fromUcs4(&code, 1);
                else
                    decoded += e.captured(0);
                last = e.capturedEnd();
            }
            decoded += QStringView(text).sliced(last);
            markup.append(decoded);
            continue;
        }
        const bool closing = part.capturedLength(1) > 0;
        // Empty for comments and declarations, which then match none of the branches below and
        // vanish. Tags not known here vanish likewise, but the text between them is kept.
        const QString tag = part.captured(2).toLower();
        if (tag == QLatin1String("head") || tag == QLatin1String("style") || tag == QLatin1String("script")) {
            // Held at 0 or above, so that a stray closing tag cannot make a later opening one fail
            // to hide its content.
            skipping = std::max(0, skipping + (closing ? -1 : 1));
            continue;
        }
        if (skipping > 0)
            continue;
        int style = 0;
        if (tag == QLatin1String("b") || tag == QLatin1String("strong"))
            style = PlainMarkup::Bold;
        else if (tag == QLatin1String("i") || tag == QLatin1String("em"))
            style = PlainMarkup::Italic;
        else if (tag == QLatin1String("s") || tag == QLatin1String("strike") || tag == QLatin1String("del"))
            style = PlainMarkup::Struck;
        if (style != 0) {
            // Styles are bits: closing one clears just that bit, so in "<b><i>a</i>b</b>" the "b"
            // is still bold.
            markup.setStyles(closing ? markup.styles() & ~style : markup.styles() | style);
        } else if (tag == QLatin1String("br")) {
            markup.append(QStringLiteral("\n"));
        } else if (tag == QLatin1String("ul") || tag == QLatin1String("ol")) {
            listDepth = std::max(0, listDepth + (closing ? -1 : 1));
        } else if (tag == QLatin1String("li") && !closing) {
            // An item outside any list is treated as one of the first level.
            markup.beginListItem(std::max(1, listDepth));
        } else if (tag == QLatin1String("p") || tag == QLatin1String("div") || tag == QLatin1String("li") ||
                   (tag.size() == 2 && tag.startsWith(QLatin1Char('h')) && tag.at(1).isDigit())) {
            // A block begins on a line of its own.
            if (!closing && sawBlock)
                markup.append(QStringLiteral("\n"));
            sawBlock = true;
        }
    }
    QString text = markup.finish();
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

std::optional<QList<ImportedNote>> parseVJournal(const QByteArray &bytes, QString *error)
{
    const std::optional<QString> decoded = decodeText(bytes, error);
    if (!decoded)
        return std::nullopt;
    // Long lines are folded: a line break followed by one space or tab continues the line.
    QString text = *decoded;
    // Must come before the unfolding: with "\r\n" still in place, removing "\n " would leave a
    // "\r" in the middle of the joined line. "SUMMARY:Mi", a line break and " lk" become
    // "SUMMARY:Milk".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n "), QString());
    text.replace(QLatin1String("\n\t"), QString());
    const QStringList lines = text.split(QLatin1Char('\n'));

    const QString notACalendar = said(QT_TRANSLATE_NOOP("NoteImport", "The file is not an iCalendar file."));
    QList<ImportedNote> notes;
    // The components begun and not yet ended, innermost last.
    QStringList open;
    bool began = false;
    bool ended = false;
    QString summary;
    QString description;
    for (const QString &raw : lines) {
        if (raw.trimmed().isEmpty())
            continue;
        const std::optional<ContentLine> line = contentLine(raw);
        if (!line || (!began && line->name != QLatin1String("BEGIN"))) {
            *error = notACalendar;
            return std::nullopt;
        }
        // Blank lines after the outermost END are passed over above; anything else, a second
        // calendar included, is refused.
        if (ended) {
            *error = said(QT_TRANSLATE_NOOP("NoteImport", "The file goes on after the end of its calendar."));
            return std::nullopt;
        }
        if (line->name == QLatin1String("BEGIN")) {
            const QString component = line->value.trimmed().toUpper();
            if (!began && component != QLatin1String("VCALENDAR")) {
                *error = notACalendar;
                return std::nullopt;
            }
            began = true;
            open.append(component);
            // Each entry starts empty, or one without a summary would take over that of the entry
            // before it.
            if (component == QLatin1String("VJOURNAL")) {
                summary.clear();
                description.clear();
            }
            continue;
        }
        if (line->name == QLatin1String("END")) {
            const QString component = line->value.trimmed().toUpper();
            // An END must name the innermost open component, and one that closes the outermost
            // ends the calendar.
            if (open.isEmpty() || open.last() != component) {
                *error = said(QT_TRANSLATE_NOOP("NoteImport", "The file is damaged: its entries are not nested."));
                return std::nullopt;
            }
            open.removeLast();
            ended = open.isEmpty();
            // An entry with neither summary nor description makes no note and is no error.
            if (component == QLatin1String("VJOURNAL") && (!summary.isEmpty() || !description.isEmpty())) {
                ImportedNote note;
                // The text may begin with its title already.
                if (summary.isEmpty() || description.section(QLatin1Char('\n'), 0, 0).trimmed() == summary.trimmed())
                    note.text = description;
                else if (description.isEmpty())
                    note.text = summary;
                else
                    note.text = summary + QLatin1Char('\n') + description;
                notes.append(note);
            }
            continue;
        }
        // Looks at the innermost component alone, so a SUMMARY or DESCRIPTION of an event, or of a
        // component nested in a journal entry, does not end up in a note.
        if (open.isEmpty() || open.last() != QLatin1String("VJOURNAL"))
            continue;
        if (line->name == QLatin1String("SUMMARY")) {
            summary = unescaped(line->value);
        } else if (line->name == QLatin1String("DESCRIPTION")) {
            // The escapes go first, because they belong to the calendar format around the HTML;
            // its tags can be read only afterwards. If a property comes twice, the later one
            // counts.
            description = unescaped(line->value);
            if (isHtml(description, line->parameters))
                description = htmlAsText(description);
        }
    }
    // Reached without a BEGIN only when every line was blank, as any other first line is refused
    // in the loop.
    if (!began) {
        *error = notACalendar;
        return std::nullopt;
    }
    if (!ended) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "The file ends too early: it is cut short."));
        return std::nullopt;
    }
    // May be empty: a well-formed calendar without journal entries is no failure.
    return notes;
}

bool isCalendarName(const QString &fileName)
{
    return (fileName.endsWith(QLatin1String(".ics"), Qt::CaseInsensitive) ||
            fileName.endsWith(QLatin1String(".ical"), Qt::CaseInsensitive)) &&
           !fileName.startsWith(QLatin1Char('.'));
}

ImportResult readCalendarFile(const QString &path)
{
    ImportResult result;
    QString error;
    const std::optional<QByteArray> bytes = readSourceFile(path, collectionCap, &error);
    // Not run when the read failed, so error still holds the reason from readSourceFile.
    const std::optional<QList<ImportedNote>> notes = bytes ? parseVJournal(*bytes, &error) : std::nullopt;
    if (!notes)
        result.fail(path, error);
    else
        result.notes = *notes;
    return result;
}

} // namespace corkwren
