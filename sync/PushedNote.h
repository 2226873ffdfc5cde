// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/SyncItem.h"

#include <QDateTime>
#include <QString>

namespace corkwren {

// A note that a pass has just written to the target: its new sync item and the time up to which its
// change-log rows are now on the target. The version it wrote was recorded before the write, or is the
// one the note already had.
struct PushedNote
{
    QString noteId;
    SyncItem item;
    QDateTime updatedAt;
};

} // namespace corkwren
