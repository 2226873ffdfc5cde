// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/SyncBackend.h"

namespace corkwren {

// Write-lock defaults for backends that have none.
SyncBackend::~SyncBackend() = default;

std::optional<bool> SyncBackend::offersWriteLocks(const QString &)
{
    // An empty optional would mean ask again later.
    return false;
}

BackendResult SyncBackend::beginWrites(const QString &folder)
{
    // Not Changed, which would mean another writer holds the lock.
    return BackendResult::failure(BackendStatus::Error, QStringLiteral("%1 cannot be locked.").arg(folder));
}

} // namespace corkwren
