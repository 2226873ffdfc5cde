// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/ImportedNote.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corkwren {

// The ".note" files of Gnote and Tomboy: one XML document per note, with the note's title and, in its
// text element, the note's content, whose inline elements mark bold, italic, struck text and lists (and
// highlighting, sizes, links, which a note has no marker for). What a reader of one file gives.
struct NoteXmlResult
{
    std::optional<ImportedNote> note;
    // Empty with no note: the file is a note template, not a note.
    QString error;
};

NoteXmlResult parseNoteXml(const QByteArray &bytes);

// Whether a file of this name is such a note.
bool isNoteXmlName(const QString &fileName);

ImportResult readNoteXmlFile(const QString &path);

// The notes of the folder itself; its subfolders (a program's own backups of deleted notes) are left.
ImportResult readNoteXmlFolder(const QString &folder);

} // namespace corkwren
