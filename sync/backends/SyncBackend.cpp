// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/SyncBackend.h"

namespace corkwren {

// Gives backends without write locks or parallel transfers their default behaviour: the batch
// calls go through read() and write() one file at a time, and the two status tests decide which
// failures end a batch.
SyncBackend::~SyncBackend() = default;

std::optional<bool> SyncBackend::offersWriteLocks(const QString &)
{
    // A definite no; an empty optional would tell the caller to ask again later.
    return false;
}

BackendResult SyncBackend::beginWrites(const QString &folder)
{
    // Not Changed, which would mean that another writer holds the folder.
    return BackendResult::failure(BackendStatus::Error, QStringLiteral("%1 cannot be locked.").arg(folder));
}

BackendResult SyncBackend::checkWriteLocks(const QString &folder, const QString &, const QByteArray &)
{
    return BackendResult::failure(BackendStatus::Error, QStringLiteral("%1 cannot be locked.").arg(folder));
}

bool isFinalFailure(BackendStatus status)
{
    // NotFound and TooLarge end a batch of writes, though not one of reads.
    return status != BackendStatus::Ok && status != BackendStatus::Changed;
}

bool isFinalReadFailure(BackendStatus status)
{
    return status != BackendStatus::Ok && status != BackendStatus::NotFound && status != BackendStatus::TooLarge;
}

QList<BackendResult> SyncBackend::readFiles(const QStringList &paths, qint64 maxBytes,
                                            const std::function<bool()> &proceed)
{
    QList<BackendResult> results;
    for (const QString &path : paths) {
        if (!proceed())
            break;
        results.append(read(path, maxBytes));
        if (isFinalReadFailure(results.last().status))
            break;
    }
    return results;
}

QList<BackendResult> SyncBackend::writeFiles(const QList<FileWrite> &writes, const std::function<bool()> &proceed)
{
    QList<BackendResult> results;
    for (const FileWrite &file : writes) {
        if (!proceed())
            break;
        results.append(write(file.path, file.data, file.condition));
        // The failure is already appended, so result i answers write i: five writes answering Ok,
        // Changed, NetworkError leave three results.
        if (isFinalFailure(results.last().status))
            break;
    }
    return results;
}

} // namespace corkwren
