// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/StickyReader.h"

#include "transfer/ColorText.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace corkwren {

namespace {

// Turns a parsed JSON document of sticky notes into ImportedNote values. parseStickyNotes gathers
// the arrays of notes, stickyNote converts one object at a time, and stickyTextAsPlain rewrites
// the marks at the start of its lines. A single note that cannot be used is left out without a
// word; *error is set when the document holds no note object and is not simply empty.
QString said(const char *text)
{
    return QCoreApplication::translate("NoteImport", text);
}

// One replacement at the start of a line; both strings are read as UTF-8.
struct LineMark
{
    const char *source;
    const char *plain;
};

// Checkboxes as Sticky writes them into the text, and the characters such notes use for them.
const LineMark lineMarks[] = {
    {"#check:0", "- [ ] "}, {"#check:1", "- [x] "}, {"\u2610 ", "- [ ] "}, {"\u2611 ", "- [x] "},
    {"\u2612 ", "- [x] "},  {"\u2022 ", "- "},      {"\u25e6 ", "- "},
};

std::optional<int> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Casting a double that int cannot hold is undefined, so the range is checked first. The
    // negated form turns away NaN as well. A fraction is cut off: 12.9 becomes 12.
    if (!(number > -1e7 && number < 1e7))
        return std::nullopt;
    return int(number);
}

std::optional<ImportedNote> stickyNote(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    // The text is the one member a note must have; a missing title, colour, place or size does not
    // cost the note.
    if (!object.value(QLatin1String("text")).isString())
        return std::nullopt;
    ImportedNote note;
    note.text = stickyTextAsPlain(object.value(QLatin1String("text")).toString());
    const QString title = object.value(QLatin1String("title")).toString();
    // Title "Milk" over the text "Eggs" gives "Milk" and "Eggs" on two lines, while a text whose
    // first line is "Milk" already stays as it is. The comparison sees the converted text, markers
    // included.
    if (!title.trimmed().isEmpty() && note.text.section(QLatin1Char('\n'), 0, 0).trimmed() != title.trimmed())
        note.text = note.text.isEmpty() ? title : title + QLatin1Char('\n') + note.text;
    note.color = colorFromText(object.value(QLatin1String("color")).toString());
    const auto x = integer(object.value(QLatin1String("x")));
    const auto y = integer(object.value(QLatin1String("y")));
    // Half a position is dropped. Zero and negative coordinates are kept, unlike a width or height
    // below 1.
    if (x && y)
        note.position = QPoint(*x, *y);
    const auto width = integer(object.value(QLatin1String("width")));
    const auto height = integer(object.value(QLatin1String("height")));
    if (width && height && *width > 0 && *height > 0)
        note.size = QSize(*width, *height);
    return note;
}

} // namespace

QString stickyTextAsPlain(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        for (const LineMark &mark : lineMarks) {
            const QString source = QString::fromUtf8(mark.source);
            // "#check:1 Milk" leaves " Milk" as the rest, loses that space, and becomes "- [x]
            // Milk".
            if (line.startsWith(source)) {
                QString rest = line.mid(source.size());
                // "#check:0" may be followed by its own space.
                if (!source.endsWith(QLatin1Char(' ')) && rest.startsWith(QLatin1Char(' ')))
                    rest.remove(0, 1);
                line = QString::fromUtf8(mark.plain) + rest;
                break;
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QList<ImportedNote>> parseStickyNotes(const QJsonDocument &document, QString *error)
{
    QList<QJsonArray> groups;
    if (document.isArray()) {
        groups.append(document.array());
    } else {
        const QJsonObject object = document.object();
        for (auto member = object.begin(); member != object.end(); ++member) {
            if (member->isArray())
                groups.append(member->toArray());
        }
    }
    QList<ImportedNote> notes;
    bool sawNote = false;
    for (const QJsonArray &group : std::as_const(groups)) {
        for (const auto &value : group) {
            if (!value.isObject())
                continue;
            // Set before the note is converted, so a file whose notes all lack a text gives an
            // empty list, not an error.
            sawNote = true;
            if (const std::optional<ImportedNote> note = stickyNote(value))
                notes.append(*note);
        }
    }
    // "{}" and "[]" are collections without notes and give an empty list; [1, 2] is an error.
    // groups.first() exists here because an array document always adds one group.
    if (!sawNote && !(document.isObject() && document.object().isEmpty()) &&
        !(document.isArray() && groups.first().isEmpty())) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "The file is JSON, but holds no notes that CorkWren knows."));
        return std::nullopt;
    }
    return notes;
}

} // namespace corkwren
