// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/XpadReader.h"

#include "transfer/ColorText.h"
#include "transfer/SourceFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace corkwren {

namespace {

// Turns Xpad pads into imported notes. Both readers, for a folder and for a single pad, end in
// readPad, which parses the settings first and then loads the text file they name, since only the
// settings tell where the text is. Each pad gives either one note or one failure under the path
// that could not be used. The default style's colour is looked up before any pad is read and
// handed in, so a folder of many pads reads its style file once.
QString said(const char *text)
{
    return QCoreApplication::translate("NoteImport", text);
}

// toInt takes the whole string or nothing: "200" gives 200, while "200px", an empty value or a
// number too large for int gives no value. The optional keeps such a failure apart from a real 0.
std::optional<int> number(const QString &value)
{
    bool ok = false;
    const int parsed = value.toInt(&ok);
    return ok ? std::optional<int>(parsed) : std::nullopt;
}

// The colour that pads following the default style have, if the folder's style file tells one.
QColor defaultBack(const QString &folder)
{
    // Errors met here stay in this local string. A missing or unreadable style only means an
    // invalid colour, which readPad passes over.
    QString error;
    const QString path = QDir(folder).filePath(QStringLiteral("default-style"));
    if (!QFileInfo::exists(path))
        return {};
    const std::optional<QByteArray> bytes = readSourceFile(path, settingsCap, &error);
    const std::optional<QString> text = bytes ? decodeText(*bytes, &error) : std::nullopt;
    if (!text)
        return {};
    for (const QString &line : text->split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // The separator is part of the match, so a longer key that merely begins with "back" is
        // not taken. It also makes the prefix five characters long: "back #ffee00" leaves
        // "#ffee00". The first such line decides.
        if (trimmed.startsWith(QLatin1String("back ")) || trimmed.startsWith(QLatin1String("back\t")))
            return colorFromText(QStringView(trimmed).sliced(5));
    }
    return {};
}

ImportResult readPad(const QString &infoPath, const QColor &styleBack)
{
    ImportResult result;
    QString error;
    // A step runs only if the one before it gave a value, so error still holds the message of the
    // step that failed.
    const std::optional<QByteArray> bytes = readSourceFile(infoPath, settingsCap, &error);
    const std::optional<XpadInfo> info = bytes ? parseXpadInfo(*bytes, &error) : std::nullopt;
    if (!info) {
        result.fail(infoPath, error);
        return result;
    }
    // filePath would return an absolute name unchanged instead of joining it to the folder;
    // parseXpadInfo has already refused names with a slash.
    const QString contentPath = QFileInfo(infoPath).dir().filePath(info->content);
    const std::optional<QByteArray> content = readSourceFile(contentPath, noteTextCap, &error);
    const std::optional<QString> text = content ? decodeText(*content, &error) : std::nullopt;
    if (!text) {
        result.fail(contentPath, error);
        return result;
    }
    ImportedNote note;
    note.text = *text;
    // A pad that follows the default keeps its own colour when the folder offers no valid style
    // colour.
    note.color = info->followsDefault && styleBack.isValid() ? styleBack : info->back;
    note.position = info->position;
    note.size = info->size;
    result.notes.append(note);
    return result;
}

} // namespace

std::optional<XpadInfo> parseXpadInfo(const QByteArray &bytes, QString *error)
{
    const std::optional<QString> text = decodeText(bytes, error);
    if (!text)
        return std::nullopt;
    XpadInfo info;
    // Collected apart from info because the lines may come in any order, and a size or position
    // needs both of its halves.
    std::optional<int> width, height, x, y;
    for (const QString &line : text->split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Splits at the first whitespace only, so "content my pad" gives the key "content" and the
        // value "my pad". A blank line or a bare key has no whitespace after trimming and is
        // skipped. If a key is repeated, its last line counts.
        const qsizetype space = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
        if (space <= 0)
            continue;
        const QString key = trimmed.left(space);
        const QString value = trimmed.mid(space + 1).trimmed();
        if (key == QLatin1String("width"))
            width = number(value);
        else if (key == QLatin1String("height"))
            height = number(value);
        else if (key == QLatin1String("x"))
            x = number(value);
        else if (key == QLatin1String("y"))
            y = number(value);
        else if (key == QLatin1String("back"))
            info.back = colorFromText(value);
        else if (key == QLatin1String("follow_color"))
            info.followsDefault =
                value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        else if (key == QLatin1String("content"))
            info.content = value;
    }
    if (info.content.isEmpty()) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "This pad's settings name no file with its text."));
        return std::nullopt;
    }
    // The text lies beside the settings, never elsewhere.
    if (info.content.contains(QLatin1Char('/')) || info.content.contains(QLatin1Char('\\')) ||
        info.content == QLatin1String(".") || info.content == QLatin1String("..")) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "This pad's settings name a file outside its folder."));
        return std::nullopt;
    }
    // A zero, negative or missing side leaves the size at QSize's invalid default rather than half
    // set.
    if (width && height && *width > 0 && *height > 0)
        info.size = QSize(*width, *height);
    // Negative coordinates are kept, as a screen left of or above the main one has them.
    if (x && y)
        info.position = QPoint(*x, *y);
    return info;
}

ImportResult readXpadFolder(const QString &folder)
{
    ImportResult result;
    const QDir dir(folder);
    // Without this check an unreadable folder would yield an empty list and look like one that
    // holds no pads.
    if (!dir.isReadable()) {
        result.fail(folder, said(QT_TRANSLATE_NOOP("NoteImport", "This folder cannot be read.")));
        return result;
    }
    const QColor styleBack = defaultBack(folder);
    const QFileInfoList infos =
        dir.entryInfoList({QStringLiteral("info-*")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    // A pad that fails adds its failure to the result and the loop goes on, so the other pads
    // still arrive, in order of file name.
    for (const QFileInfo &info : infos)
        result.append(readPad(info.filePath(), styleBack));
    return result;
}

ImportResult readXpadPad(const QString &infoPath)
{
    return readPad(infoPath, defaultBack(QFileInfo(infoPath).path()));
}

} // namespace corkwren
