// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace corkwren {

// The numeric values are part of the contract: the engine tests NotFound, Changed and Cancelled.
enum class BackendStatus : int
{
    Ok = 0,
    NotFound = 1,
    Changed = 2, // a write condition failed: the file changed, appeared or vanished
    AuthFailed = 3,
    NetworkError = 4,
    Cancelled = 5,
    Error = 6
};

struct RemoteEntry
{
    QString name;
    QString etag; // as read() would report it; empty when the backend could not tell
};

struct BackendResult
{
    BackendStatus status = BackendStatus::Ok;
    QString message;
    QString etag;
    QByteArray data;
    QList<RemoteEntry> entries;

    static BackendResult failure(BackendStatus status, const QString &message)
    {
        BackendResult result;
        result.status = status;
        result.message = message;
        return result;
    }
};

enum class WriteMode : int
{
    Overwrite = 0,
    CreateOnly = 1, // succeeds only if the file does not exist yet
    IfMatch = 2     // succeeds only if the file exists with exactly this etag
};

struct WriteCondition
{
    WriteMode mode = WriteMode::Overwrite;
    QString etag;
};

// Storage of a sync target: files addressed by paths relative to the target's root ("CorkWren/info.json").
// Every write can be made conditional on the etag last seen, so that no device overwrites a version it
// has not read. Operations are synchronous and run on the sync thread; only cancel() may be called from
// another thread.
class SyncBackend
{
public:
    virtual ~SyncBackend();
    virtual BackendResult check() = 0;
    virtual BackendResult makeDirectory(const QString &path) = 0;
    virtual BackendResult list(const QString &path) = 0;
    virtual BackendResult read(const QString &path) = 0;
    virtual BackendResult write(const QString &path, const QByteArray &data, const WriteCondition &condition) = 0;
    virtual BackendResult remove(const QString &path) = 0;
    virtual void cancel() {}
};

} // namespace corkwren
