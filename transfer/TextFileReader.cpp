// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/TextFileReader.h"

#include "transfer/SourceFile.h"

namespace corkwren {

// Reads plain text and Markdown files as notes, one by one or by a folder walk that picks names
// with isTextNoteName, gathering notes and problems in one ImportResult.
bool isTextNoteName(const QString &fileName)
{
    for (const char *suffix : {".txt", ".md", ".markdown"}) {
        // The size test turns away a name that is nothing but the suffix, such as ".md".
        if (fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive) &&
            fileName.size() > qsizetype(strlen(suffix)))
            return true;
    }
    return false;
}

ImportResult readTextFile(const QString &path)
{
    ImportResult result;
    QString error;
    const std::optional<QByteArray> bytes = readSourceFile(path, noteTextCap, &error);
    // Runs only on bytes that were read, so error keeps the reason of the step that failed.
    const std::optional<QString> text = bytes ? decodeText(*bytes, &error) : std::nullopt;
    if (!text) {
        result.fail(path, error);
        return result;
    }
    ImportedNote note;
    note.text = *text;
    result.notes.append(note);
    return result;
}

ImportResult readTextFolder(const QString &folder)
{
    ImportResult result;
    walkFolder(
        folder, isTextNoteName, [&result](const QString &path) { result.append(readTextFile(path)); }, result);
    return result;
}

} // namespace corkwren
