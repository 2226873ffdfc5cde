// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/NoteVersion.h"
#include "store/SyncItem.h"

#include <QDateTime>
#include <QString>

namespace corkwren {

// A note that a pass has just written to the target: its new sync item, the time up to which its
// change-log rows are now on the target, and the version the note now builds on unless it was recorded
// before the write (empty then).
struct PushedNote
{
    QString noteId;
    SyncItem item;
    QDateTime updatedAt;
    NoteVersion version;
};

} // namespace corkwren
