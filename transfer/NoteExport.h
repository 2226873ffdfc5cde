// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"
#include "transfer/ImportedNote.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <optional>

namespace corkwren {

// What an export wrote: how many notes, and where it stopped if it failed.
struct ExportResult
{
    int written = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// One Markdown file per note in the folder (made if need be), holding the note's text exactly, named by
// the note's first line (safeFileName) with " (2)", " (3)" … where names meet, also with files already
// there, which are never overwritten. Files are for the user alone (0600).
ExportResult exportMarkdownFolder(const QList<Note> &notes, const QString &folder);

// The notes as one JSON document (see "Exported notes" in FORMAT.md): each with its id, times and the
// content object of a note file.
QByteArray notesJson(const QList<Note> &notes, qint64 exportedAt);

// notesJson written whole to the file, replacing it, for the user alone (0600).
ExportResult exportJsonFile(const QList<Note> &notes, const QString &file, qint64 exportedAt);

// Whether a JSON document is such an export.
bool isNotesExport(const QJsonDocument &document);

// The notes of an export, their texts and colours as they were; ids and times are not taken over, since
// an imported note is a new note.
std::optional<QList<ImportedNote>> parseNotesExport(const QJsonDocument &document, QString *error);

} // namespace corkwren
