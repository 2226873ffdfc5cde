// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

namespace corkwren {

// What this device and the target last agreed on for one note: the content hash of that version
// and the entity tag the target gave its file.
//
// syncedRev is the note's local revision whose content has syncedHash, 0 when nobody knows which one
// that is. Every change of a note raises its revision, so while the note is still at syncedRev it holds
// what the target holds and push need not read or hash it at all.
struct SyncItem
{
    QString syncedHash;
    QString remoteEtag;
    qint64 syncedRev = 0;
};

} // namespace corkwren
