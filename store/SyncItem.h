// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// What this device and the target last agreed on for one note: the content hash of that version
// and the entity tag the target gave its file.
struct SyncItem
{
    QString syncedHash;
    QString remoteEtag;
};

} // namespace corkwren
