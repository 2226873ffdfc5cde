// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corkwren {

class NoteStore;

// The live notes of a backup, read through a connection of its own that only reads: a backup is never
// changed, nor the database swapped for one. Nothing, and *error, when the file is no notes database.
std::optional<QList<Note>> readBackupNotes(const QString &path, QString *error);

// A note of a backup that today's notes lack.
struct BackupChange
{
    enum class Kind
    {
        DeletedSince, // the note is deleted today
        OtherText,    // the note lives today with another text
        Missing       // no note of that id is here (the backup is of another database)
    };

    Note backup; // the note as the backup has it
    Kind kind = Kind::Missing;
    QString todayText; // the note's text today, for OtherText
};

// The backup's notes whose text no live note has today, the most recently edited first. A note whose
// text a live note holds (its own, or a conflict copy's) is not listed: nothing of it is lost.
QList<BackupChange> backupChanges(const QList<Note> &backup, const QList<Note> &today);

struct RestoreOutcome
{
    QStringList shown; // the notes that hold the restored texts now
    QString error;     // the store refused a write: the notes before it are back
};

// Brings the backup's versions back as edits of today's notes, which the next pass sends to every
// device: a deleted note comes back (with the backup's text and colour), a note that changed since
// gets the backup's text as a conflict copy beside it, so that nothing of today is overwritten, and a
// note this database never had comes back as a new note.
RestoreOutcome restoreFromBackup(NoteStore &store, const QList<BackupChange> &changes);

} // namespace corkwren
