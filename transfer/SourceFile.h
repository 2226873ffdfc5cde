// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/ImportedNote.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace corkwren {

// What a reader takes of one file at most. A source is another program's folder, or whatever the user
// points at: a file of a gigabyte, a device or a pipe is never read whole, nor waited on.
inline constexpr qint64 noteTextCap = 1024 * 1024;        // one note's text
inline constexpr qint64 noteMarkupCap = 4 * 1024 * 1024;  // one note with its markup
inline constexpr qint64 collectionCap = 32 * 1024 * 1024; // a file that holds every note
inline constexpr qint64 settingsCap = 64 * 1024;          // a note's settings beside its text

// The bytes of a plain file (or of one a link leads to), if it has at most cap of them; otherwise
// nothing, and *error says why in words for the user. The file is opened for reading only.
std::optional<QByteArray> readSourceFile(const QString &path, qint64 cap, QString *error);

// Bytes as text: UTF-8 (a byte order mark is no part of the text), or UTF-16 with its byte order mark.
// Nothing for bytes that are no text at all (a zero byte, a sequence no UTF-8 text has), and *error
// says so.
std::optional<QString> decodeText(const QByteArray &bytes, QString *error);

// Calls visit for every plain file below folder whose name accept takes, in name order, folders before
// their subfolders. Hidden entries are skipped. A link is followed where it leads to a file or folder
// not read yet; a link that leads nowhere, or back into a folder read already (a loop), and a folder
// that cannot be listed become problems. At most maxFiles files are visited.
void walkFolder(const QString &folder, const std::function<bool(const QString &name)> &accept,
                const std::function<void(const QString &path)> &visit, ImportResult &result, int maxFiles = 10000);

} // namespace corkwren
