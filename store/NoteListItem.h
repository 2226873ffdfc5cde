// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// A note as the notes list shows it: the beginning of its text, enough for a first line and the start
// of the rest, and what the row says about it.
struct NoteListItem
{
    QString id;
    QString text;
    QString color;
    qint64 updatedAt = 0;
    bool deleted = false;
    bool conflictCopy = false;
};

} // namespace corkwren
