// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/NoteXmlReader.h"

#include "transfer/PlainMarkup.h"
#include "transfer/SourceFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QXmlStreamReader>

namespace corkwren {

namespace {

// Reads ".note" XML files into ImportedNote values. readNoteXmlFolder calls readNoteXmlFile for
// each file, which loads the bytes and gives them to parseNoteXml; that walks the elements once
// and hands the content element to readContent, where PlainMarkup turns formatting into markers.
// One QXmlStreamReader is shared along the way, so each helper must leave it at the end of the
// element it read, and parseNoteXml corrects its depth count to match. A file ends as a note, an
// error, or neither when it is a template.
QString said(const char *text)
{
    return QCoreApplication::translate("NoteImport", text);
}

// The content element and everything in it, as plain text with markers.
bool readContent(QXmlStreamReader &xml, QString *text)
{
    PlainMarkup markup;
    // The styles to return to, one entry for each element open inside the content, also for
    // elements without a style. For bold around italic the stack holds 0 and then Bold, so the end
    // of italic brings back bold alone.
    std::vector<int> styles;
    int listDepth = 0;
    // The caller has already read the start of the content element, so the count begins inside it
    // and reaches 0 at its end.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView name = xml.name();
            int style = 0;
            if (name == QLatin1String("bold"))
                style = PlainMarkup::Bold;
            else if (name == QLatin1String("italic"))
                style = PlainMarkup::Italic;
            else if (name == QLatin1String("strikethrough"))
                style = PlainMarkup::Struck;
            else if (name == QLatin1String("list"))
                ++listDepth;
            else if (name == QLatin1String("list-item"))
                markup.beginListItem(listDepth);
            // Saved before the new style is added, and added with a bitwise or, so nested styles
            // combine: Bold (1) with Struck (4) inside gives 5.
            styles.push_back(markup.styles());
            markup.setStyles(markup.styles() | style);
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            // The end of the content element itself has no entry on the stack; popping there would
            // read from an empty vector.
            if (depth > 0) {
                if (xml.name() == QLatin1String("list"))
                    --listDepth;
                markup.setStyles(styles.back());
                styles.pop_back();
            }
            break;
        case QXmlStreamReader::Characters:
            markup.append(xml.text().toString());
            break;
        // Leaves the reader without an error, by which parseNoteXml tells this refusal from
        // damaged XML. Predefined entities such as &amp; arrive as Characters and are not
        // affected.
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return false;
        default:
            break;
        }
    }
    *text = markup.finish();
    return !xml.hasError();
}

// Gives no value for text that is not a whole number or does not fit an int. The reader then
// stands on the element's end, so the caller has to lower its depth.
std::optional<int> numberOf(QXmlStreamReader &xml)
{
    bool ok = false;
    const int value = xml.readElementText().trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

NoteXmlResult parseNoteXml(const QByteArray &bytes)
{
    NoteXmlResult result;
    QXmlStreamReader xml(bytes);
    QString title;
    std::optional<QString> content;
    std::optional<int> width, height, x, y;
    bool isTemplate = false;
    // Counts open elements: the note is at 1, its title, size and position at 2, and a tag, which
    // sits inside a list of tags, at 3.
    int depth = 0;
    bool sawNote = false;
    const QString noDocumentType =
        said(QT_TRANSLATE_NOOP("NoteImport", "The file declares a document type or entities of its own, which no "
                                             "note has; it is not read."));
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Entities declared in the file itself are how a few hundred bytes expand into gigabytes; a note
        // never has them.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            result.error = noDocumentType;
            return result;
        }
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QStringView name = xml.name();
        if (depth == 1) {
            if (name != QLatin1String("note")) {
                result.error = said(QT_TRANSLATE_NOOP("NoteImport", "The file is XML, but not a note."));
                return result;
            }
            sawNote = true;
        } else if (depth == 2 && name == QLatin1String("title")) {
            // Child elements are allowed and give only their text; without that option, markup in
            // a title would make the reader fail. The end of the title is consumed here, so the
            // loop never sees it and depth goes down by hand, as in the branches below.
            title = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            --depth;
        } else if (name == QLatin1String("note-content") && !content) {
            QString text;
            if (!readContent(xml, &text)) {
                if (!xml.hasError()) {
                    result.error = noDocumentType;
                    return result;
                }
                // The XML is damaged; the check after the loop words the message.
                break;
            }
            content = text;
            --depth;
        } else if (depth == 3 && name == QLatin1String("tag")) {
            // One such tag is enough, and tags after it do not undo it. The text is read in any
            // case only while none was found, because the or stops early.
            isTemplate = isTemplate || xml.readElementText().trimmed() == QLatin1String("system:template");
            --depth;
        } else if (depth == 2 && name == QLatin1String("width")) {
            width = numberOf(xml);
            --depth;
        } else if (depth == 2 && name == QLatin1String("height")) {
            height = numberOf(xml);
            --depth;
        } else if (depth == 2 && name == QLatin1String("x")) {
            x = numberOf(xml);
            --depth;
        } else if (depth == 2 && name == QLatin1String("y")) {
            y = numberOf(xml);
            --depth;
        }
    }
    // Comes before the other outcomes, since title, content and numbers may be incomplete after an
    // error. An empty file ends here too, as cut short.
    if (xml.hasError()) {
        result.error = xml.error() == QXmlStreamReader::PrematureEndOfDocumentError
                           ? said(QT_TRANSLATE_NOOP("NoteImport", "The file ends too early: it is cut short."))
                           : said(QT_TRANSLATE_NOOP("NoteImport", "The file is damaged: %1 (line %2)."))
                                 .arg(xml.errorString())
                                 .arg(xml.lineNumber());
        return result;
    }
    if (!sawNote) {
        result.error = said(QT_TRANSLATE_NOOP("NoteImport", "The file is XML, but not a note."));
        return result;
    }
    // Neither note nor error: readNoteXmlFile then reports nothing for the file.
    if (isTemplate)
        return result;
    ImportedNote note;
    note.text = content.value_or(QString());
    // The content starts with the title as its first line; where it does not, the title goes first.
    const QString firstLine = note.text.section(QLatin1Char('\n'), 0, 0).trimmed();
    // With the title Shop, the content "Shop, milk" on one line becomes two lines, Shop and then
    // "Shop, milk", while a content whose first line is Shop stays as it is. A note without
    // content is its title alone.
    if (!title.trimmed().isEmpty() && firstLine != title.trimmed())
        note.text = note.text.isEmpty() ? title : title + QLatin1Char('\n') + note.text;
    // A size needs both numbers, each above zero; otherwise it stays invalid, which stands for
    // none. A position needs both as well, but zero and negative values are kept.
    if (width && height && *width > 0 && *height > 0)
        note.size = QSize(*width, *height);
    if (x && y)
        note.position = QPoint(*x, *y);
    result.note = note;
    return result;
}

// The ending alone is five characters long, so a file called just ".note" is not taken, while
// "a.note" with six is.
bool isNoteXmlName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".note"), Qt::CaseInsensitive) && fileName.size() > 5;
}

ImportResult readNoteXmlFile(const QString &path)
{
    ImportResult result;
    QString error;
    const std::optional<QByteArray> bytes = readSourceFile(path, noteMarkupCap, &error);
    if (!bytes) {
        result.fail(path, error);
        return result;
    }
    const NoteXmlResult parsed = parseNoteXml(*bytes);
    if (parsed.note)
        result.notes.append(*parsed.note);
    else if (!parsed.error.isEmpty())
        result.fail(path, parsed.error);
    return result;
}

ImportResult readNoteXmlFolder(const QString &folder)
{
    ImportResult result;
    const QDir dir(folder);
    if (!dir.isReadable()) {
        result.fail(folder, said(QT_TRANSLATE_NOOP("NoteImport", "This folder cannot be read.")));
        return result;
    }
    // Sorted by name, which sets the order of the notes. A file that fails adds its problem and
    // the others are still read.
    for (const QFileInfo &file :
         dir.entryInfoList({QStringLiteral("*.note")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name))
        result.append(readNoteXmlFile(file.filePath()));
    return result;
}

} // namespace corkwren
