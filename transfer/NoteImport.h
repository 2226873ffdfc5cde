// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/ImportedNote.h"

#include <QColor>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace corkwren {

class NoteStore;

// The notes a file or folder holds, whichever of the known programs wrote it: told by its name and, for
// folders, by the files in it. A folder with pads' "info-" files is Xpad's; one with ".note" files is
// Gnote's or Tomboy's; any other folder is read for text and Markdown files. A ".json" file is this
// program's own export or Sticky's notes, an ".ics" file a calendar of KNotes' entries.
ImportResult readNotesFrom(const QString &path);

// What adding imported notes to the store did.
struct ImportSummary
{
    QStringList created; // the new notes' ids, in the order of the source
    int skipped = 0;     // their text is in a note already (or in one just imported)
    int empty = 0;       // notes without any text, which are not notes to keep
    QString error;       // the store refused a write: the notes before it are in
};

// Adds every note whose text no live note holds yet as a new note (a new id, created now), with the
// colour colorKey gives for its colour (its own key where it has one) and the place place gives it (a
// null rectangle for none), in one transaction per few hundred notes.
ImportSummary addImportedNotes(NoteStore &store, const QList<ImportedNote> &notes,
                               const std::function<QString(const QColor &)> &colorKey,
                               const std::function<QRect(const ImportedNote &)> &place);

// A new note holding text: its id, or an empty one and *error when the store refused (which leaves no
// empty note behind).
QString createNoteWithText(NoteStore &store, const QString &color, const QString &text, QString *error);

// The texts of the live notes, against which imports are told new or known.
QSet<QString> liveTexts(const NoteStore &store, bool *ok = nullptr);

} // namespace corkwren
