// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

namespace corkwren {

// A note as another program kept it, read from its files and not yet in the store.
struct ImportedNote
{
    // Exactly as the source had it; formatting the source kept beside the text is written as the
    // plain-text markers a note shows dressed ("- [ ] ", "- ", **bold**, *italic*, ~~struck~~).
    QString text;
    // The colour the source gave the note; invalid when it gave none.
    QColor color;
    // A colour key of this program's own, from its own export; it wins over color.
    QString colorKey;
    std::optional<QPoint> position;
    // Invalid when the source keeps no size.
    QSize size;
};

// Why a file gave no notes: the file as the user would find it, and what is wrong with it.
struct ImportProblem
{
    QString path;
    QString message;
};

// What reading a source gave: every note of the files that could be read whole, and a problem for each
// file that could not. A file with a problem gives no note at all, never a part of its notes.
struct ImportResult
{
    QList<ImportedNote> notes;
    QList<ImportProblem> problems;

    void append(const ImportResult &other)
    {
        notes.append(other.notes);
        problems.append(other.problems);
    }
    void fail(const QString &path, const QString &message) { problems.append({path, message}); }
};

} // namespace corkwren
