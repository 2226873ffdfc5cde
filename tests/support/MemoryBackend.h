// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/MemoryTarget.h"
#include "sync/backends/SyncBackend.h"

#include <QDeadlineTimer>
#include <QString>

#include <atomic>

namespace corkwren {

// One device's connection to a MemoryTarget, for one connect or one pass like every backend. It answers
// as a sound server does, without the wire: a cancel ends every later operation with "Cancelled.", a
// pass past its deadline sends nothing more, and its write lock, once taken, stays with the target until
// it is released, also when the backend is gone without releasing it.
class MemoryBackend : public SyncBackend
{
public:
    explicit MemoryBackend(MemoryTarget &target);
    ~MemoryBackend() override;
    MemoryBackend(const MemoryBackend &) = delete;
    MemoryBackend &operator=(const MemoryBackend &) = delete;

    BackendResult check() override;
    BackendResult makeDirectory(const QString &path) override;
    BackendResult write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    BackendResult remove(const QString &path) override;
    void cancel() override { m_cancelled = true; }
    void setDeadline(const QDeadlineTimer &deadline) override { m_deadline = deadline; }

    std::optional<bool> offersWriteLocks(const QString &folder) override;
    BackendResult beginWrites(const QString &folder) override;
    void endWrites() override;
    void setLockOwner(const QString &deviceId) override { m_lockOwner = deviceId; }
    BackendResult checkWriteLocks(const QString &folder, const QString &member, const QByteArray &data) override;
    void setWritesNeedLock(bool needed) override { m_writesNeedLock = needed; }

protected:
    BackendResult listFiles(const QString &path, const std::optional<QRegularExpression> &etagsFor,
                            qint64 maxBytes) override;
    BackendResult readFile(const QString &path, qint64 maxBytes) override;

private:
    // The failure that keeps an operation from starting at all: a cancel, or the pass's time is up.
    std::optional<BackendResult> stopped(const QString &operation) const;
    // A write as the target takes it from the holder of token (0: a writer without a lock).
    BackendResult store(const QString &path, const QByteArray &data, const WriteCondition &condition, quint64 token);
    // Takes the lock over folder for this backend.
    BackendResult lock(const QString &folder);

    MemoryTarget &m_target;
    std::atomic<bool> m_cancelled{false};
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    QString m_lockOwner;
    quint64 m_token = 0; // the write lock this backend holds, 0 for none
    bool m_writesNeedLock = false;
};

} // namespace corkwren
