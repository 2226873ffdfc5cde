// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/NoteStore.h"
#include "sync/SyncRecords.h"

#include <QDir>
#include <QStringList>

namespace corkwren {

// Small, fast key derivation for tests: connects and passes do not depend on the cost parameters.
inline KdfParams testKdf()
{
    return KdfParams{1, 8192 * 1024};
}

// What a user would compare of a note. A tombstone is only its id, its colour and the fact.
inline QString noteLine(const Note &note)
{
    // A tombstone's colour and text take no part in sync (its content hash is "deleted" whatever they
    // hold), so two devices that deleted a note at different colours agree all the same.
    if (note.deleted)
        return QStringLiteral("%1 deleted").arg(note.id);
    return QStringLiteral("%1 live [%2] %3 %4")
        .arg(note.id, note.color,
             note.conflictOf.isEmpty() ? QStringLiteral("-") : QStringLiteral("copy-of:") + note.conflictOf, note.body);
}

// Every note of a store, in id order.
inline QStringList noteState(NoteStore &store)
{
    QStringList lines;
    for (const Note &note : store.allNotes())
        lines << noteLine(note);
    lines.sort();
    return lines;
}

// The note files of a folder target, by name.
inline QStringList noteFileNames(const QString &target)
{
    return QDir(target + QStringLiteral("/CorkWren/notes")).entryList(QDir::Files, QDir::Name);
}

} // namespace corkwren
