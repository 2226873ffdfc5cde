// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// The configured sync target and the outcome of the last pass. A default value means that no
// target is configured on this device.
struct SyncState
{
    QString kind;
    QString location;
    QString username;
    bool encrypted = false;
    QString keyId;
    qint64 lastSyncAt = 0;
    QString lastError;
};

} // namespace corkwren
