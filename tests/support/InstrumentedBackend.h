// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/SyncBackend.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corkwren {

// Wraps a real backend, records every operation it is asked for, and lets a test replace the answer of
// chosen calls: a write that reports Changed although the file is fine, a read that fails, a cancel
// that arrives in the middle of a pass.
class InstrumentedBackend : public SyncBackend
{
public:
    struct Call
    {
        // "check", "makeDirectory", "list", "read", "write", "remove", "offersWriteLocks", "beginWrites",
        // "endWrites", "checkWriteLocks"
        QString operation;
        QString path;
        WriteMode mode = WriteMode::Overwrite;
        QByteArray data; // what a write was asked to store
        QString etag;    // the etag a write was conditional on
    };
    // Returns an answer to use instead of the real one, or nothing to let the call through.
    using Interceptor = std::function<std::optional<BackendResult>(const Call &)>;
    // Runs after the real operation, with its answer.
    using Observer = std::function<void(const Call &, const BackendResult &)>;

    explicit InstrumentedBackend(SyncBackend &inner)
        : m_inner(inner)
    {}

    BackendResult check() override
    {
        return run({QStringLiteral("check"), {}, WriteMode::Overwrite, {}, {}}, [&] { return m_inner.check(); });
    }
    BackendResult makeDirectory(const QString &path) override
    {
        return run({QStringLiteral("makeDirectory"), path, WriteMode::Overwrite, {}, {}},
                   [&] { return m_inner.makeDirectory(path); });
    }
    BackendResult listFiles(const QString &path, const std::optional<QRegularExpression> &etagsFor,
                            qint64 maxBytes) override
    {
        return run({QStringLiteral("list"), path, WriteMode::Overwrite, {}, {}},
                   [&] { return m_inner.list(path, etagsFor, maxBytes); });
    }
    BackendResult readFile(const QString &path, qint64 maxBytes) override
    {
        return run({QStringLiteral("read"), path, WriteMode::Overwrite, {}, {}},
                   [&] { return m_inner.read(path, maxBytes); });
    }
    BackendResult write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        return run({QStringLiteral("write"), path, condition.mode, data, condition.etag},
                   [&] { return m_inner.write(path, data, condition); });
    }
    BackendResult remove(const QString &path) override
    {
        return run({QStringLiteral("remove"), path, WriteMode::Overwrite, {}, {}},
                   [&] { return m_inner.remove(path); });
    }
    std::optional<bool> offersWriteLocks(const QString &folder) override
    {
        m_calls.append({QStringLiteral("offersWriteLocks"), folder, WriteMode::Overwrite, {}, {}});
        return m_inner.offersWriteLocks(folder);
    }
    BackendResult beginWrites(const QString &folder) override
    {
        return run({QStringLiteral("beginWrites"), folder, WriteMode::Overwrite, {}, {}},
                   [&] { return m_inner.beginWrites(folder); });
    }
    void endWrites() override
    {
        m_calls.append({QStringLiteral("endWrites"), {}, WriteMode::Overwrite, {}, {}});
        m_inner.endWrites();
    }
    BackendResult checkWriteLocks(const QString &folder, const QString &member, const QByteArray &data) override
    {
        return run({QStringLiteral("checkWriteLocks"), folder, WriteMode::Overwrite, data, {}},
                   [&] { return m_inner.checkWriteLocks(folder, member, data); });
    }
    void setLockOwner(const QString &deviceId) override
    {
        m_lockOwner = deviceId;
        m_inner.setLockOwner(deviceId);
    }
    QString lockOwner() const { return m_lockOwner; }
    void setWritesNeedLock(bool needed) override
    {
        m_writesNeedLock = needed;
        m_inner.setWritesNeedLock(needed);
    }
    bool writesNeedLock() const { return m_writesNeedLock; }

    // Without an interceptor the writes go to the real backend together, as the engine hands them over,
    // so that whatever the backend does with several writes at once is what the test sees; an interceptor
    // gets to answer each write on its own, one after another.
    QList<BackendResult> writeFiles(const QList<FileWrite> &writes, const std::function<bool()> &proceed) override
    {
        if (m_interceptor)
            return SyncBackend::writeFiles(writes, proceed);
        const QList<BackendResult> results = m_inner.writeFiles(writes, proceed);
        for (qsizetype i = 0; i < results.size(); ++i) {
            const Call call{QStringLiteral("write"), writes[i].path, writes[i].condition.mode, writes[i].data,
                            writes[i].condition.etag};
            m_calls.append(call);
            if (m_observer)
                m_observer(call, results[i]);
        }
        return results;
    }
    QList<BackendResult> readFiles(const QStringList &paths, qint64 maxBytes,
                                   const std::function<bool()> &proceed) override
    {
        if (m_interceptor)
            return SyncBackend::readFiles(paths, maxBytes, proceed);
        const QList<BackendResult> results = m_inner.readFiles(paths, maxBytes, proceed);
        for (qsizetype i = 0; i < results.size(); ++i) {
            const Call call{QStringLiteral("read"), paths[i], WriteMode::Overwrite, {}, {}};
            m_calls.append(call);
            if (m_observer)
                m_observer(call, results[i]);
        }
        return results;
    }
    void cancel() override
    {
        ++m_cancels;
        m_inner.cancel();
    }
    void setDeadline(const QDeadlineTimer &deadline) override { m_inner.setDeadline(deadline); }
    bool isSameVersion(const QString &known, const QString &listed) const override
    {
        return m_inner.isSameVersion(known, listed);
    }

    void setInterceptor(Interceptor interceptor) { m_interceptor = std::move(interceptor); }
    void setObserver(Observer observer) { m_observer = std::move(observer); }
    const QList<Call> &calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    int cancels() const { return m_cancels; }

    // "list CorkWren/notes", "write CorkWren/notes/x.json" … in call order, for comparing whole sequences.
    QStringList trace() const
    {
        QStringList lines;
        for (const Call &call : m_calls)
            lines << (call.path.isEmpty() ? call.operation : call.operation + QLatin1Char(' ') + call.path);
        return lines;
    }
    int count(const QString &operation, const QString &pathPrefix = {}) const
    {
        int n = 0;
        for (const Call &call : m_calls)
            n += call.operation == operation && call.path.startsWith(pathPrefix);
        return n;
    }

private:
    template<typename Forward>
    BackendResult run(const Call &call, Forward forward)
    {
        m_calls.append(call);
        if (m_interceptor) {
            if (std::optional<BackendResult> answer = m_interceptor(call))
                return *answer;
        }
        BackendResult result = forward();
        if (m_observer)
            m_observer(call, result);
        return result;
    }

    SyncBackend &m_inner;
    QString m_lockOwner;
    Interceptor m_interceptor;
    Observer m_observer;
    QList<Call> m_calls;
    int m_cancels = 0;
    bool m_writesNeedLock = false;
};

} // namespace corkwren
