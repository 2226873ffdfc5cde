// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/DavLock.h"
#include "sync/backends/DavMultistatus.h"
#include "sync/backends/DavReply.h"
#include "sync/backends/HttpTransport.h"
#include "sync/backends/SyncBackend.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corkwren {

struct BackendKind;

// How much of an answer is read before it is cut off as a failure. A listing may be long (a kilobyte for
// each entry is more than any server spends on one); other answers carry nothing this program needs
// beyond a status and a few headers. A read's own cap comes with the read.
struct WebDavLimits
{
    qint64 listingBytes = qint64(multistatusEntryCap) * 1024;
    int listingEntries = multistatusEntryCap;
    qint64 otherAnswerBytes = qint64(64) << 10;
};

// A sync target in a folder on a WebDAV server: what the requests mean (listings, tags, conditional
// writes, write locks), sent through its HTTP transport. Every operation is one or a few blocking requests
// made on the sync thread; cancel() may come from any thread and stops the running request within about
// 100 ms.
class WebDavBackend : public SyncBackend
{
    Q_DECLARE_TR_FUNCTIONS(corkwren::WebDavBackend)

public:
    static constexpr int defaultTransferTimeoutMs = 30000;

    WebDavBackend(const QUrl &baseUrl, const QString &username, const QString &password,
                  int transferTimeoutMs = defaultTransferTimeoutMs, const WebDavLimits &limits = WebDavLimits());
    ~WebDavBackend() override;

    // The kind "webdav": a folder on a server, at an http or https address, with a login.
    static const BackendKind &kind();

    WebDavBackend(const WebDavBackend &) = delete;
    WebDavBackend &operator=(const WebDavBackend &) = delete;

    BackendResult check() override;
    BackendResult makeDirectory(const QString &path) override;
    BackendResult write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    BackendResult remove(const QString &path) override;
    // Apache and others answer a PUT without an ETag: instead of asking for each file's tag after its
    // upload, one listing of the folder tells them all once the writes are done, as long as the write
    // lock keeps every other writer out until then; without it each tag is asked for at once.
    // A few of them under way at once: one waits for the server while the next is on the wire.
    QList<BackendResult> writeFiles(const QList<FileWrite> &writes, const std::function<bool()> &proceed) override;
    QList<BackendResult> readFiles(const QStringList &paths, qint64 maxBytes,
                                   const std::function<bool()> &proceed) override;
    static constexpr int maxInFlight = HttpTransport::maxInFlight;
    static constexpr qint64 readAheadBytes = HttpTransport::readAheadBytes;
    qint64 peakAnswerBytes() const { return m_http.peakAnswerBytes(); }
    void cancel() override;
    void setDeadline(const QDeadlineTimer &deadline) override;
    bool isSameVersion(const QString &known, const QString &listed) const override;

    // Locking is WebDAV class 2, named in the DAV header of an OPTIONS answer.
    std::optional<bool> offersWriteLocks(const QString &folder) override;
    // An exclusive write lock over the folder and everything in it, with a short timeout that later
    // writes refresh; each write into it submits the token.
    BackendResult beginWrites(const QString &folder) override;
    // The same over one file. A lock on a file that does not exist makes an empty one on many servers,
    // which other devices would see, so the engine locks the folder instead; this is for measuring.
    BackendResult beginFileWrites(const QString &file);
    void endWrites() override;
    void setLockOwner(const QString &deviceId) override { m_lockOwner = deviceId; }
    BackendResult checkWriteLocks(const QString &folder, const QString &member, const QByteArray &data) override;
    void setWritesNeedLock(bool needed) override { m_writesNeedLock = needed; }

protected:
    // A multistatus listing carries every etag anyway: nothing to leave out.
    BackendResult listFiles(const QString &path, const std::optional<QRegularExpression> &etagsFor,
                            qint64 maxBytes) override;
    BackendResult readFile(const QString &path, qint64 maxBytes) override;

private:
    using Headers = HttpTransport::Headers;
    using Transfer = HttpTransport::Transfer;

    // A PROPFIND answer read as it arrives, its entries placed in the listed folder as they come, so
    // that neither the body nor what the listing has no use for is held.
    struct Listing : HttpTransport::StreamedAnswer
    {
        Listing(const QByteArray &depth, QList<DavEntry> *files, int maxEntries);
        void restart() override;
        // False once the answer is known to be unusable.
        bool feed(const QByteArray &piece, const QUrl &answeredBy) override;
        // The listing, or why there is none; description names the request.
        BackendResult conclude(const QString &description) override;
        qint64 bufferedBytes() const override { return reader ? reader->bufferedBytes() : 0; }

        QByteArray depth;
        QList<DavEntry> *files; // the member files as listed, when the caller wants them
        int maxEntries;
        std::optional<DavMultistatusReader> reader;
        std::optional<DavCollection> collection; // the folder that answered
        BackendResult result;
        qsizetype listed = 0; // entries in the answer
        qsizetype inside = 0; // of them, the folder itself and its members

    private:
        void place(const QList<DavEntry> &entries);
    };

    // The headers of a conditional PUT, or the answer that makes the upload needless.
    // locked: whether the upload goes under this backend's write lock.
    std::optional<BackendResult> uploadHeaders(const QString &path, const WriteCondition &condition, Headers &headers,
                                               bool &locked);
    BackendResult uploadResult(const DavReply &reply, const QString &path, const WriteCondition &condition,
                               bool locked) const;
    BackendResult propfind(const QString &path, const QByteArray &depth, QList<DavEntry> *files = nullptr);
    // The two halves of propfind(), for looks that run side by side in a batch. The answer is read as it
    // arrives; the result of a reply that was not (a PROPFIND sent through request()) is read from its
    // body.
    bool beginPropfind(Transfer &transfer, const QString &path, const QByteArray &depth,
                       QList<DavEntry> *files = nullptr);
    BackendResult propfindResult(const DavReply &reply, const QString &path, const QByteArray &depth,
                                 QList<DavEntry> *files = nullptr) const;
    // The PUT of write(), with its condition, but without asking for the tag that the answer lacks.
    BackendResult upload(const QString &path, const QByteArray &data, const WriteCondition &condition);
    // The tag of a file just uploaded without the write lock, asked for at once; a failed look is the
    // write's failure.
    void learnOwnTag(const QString &path, const WriteCondition &condition, BackendResult &result);
    void learnStoredTags(const QList<FileWrite> &writes, QList<BackendResult> &results,
                         const QList<qsizetype> &untagged);

    struct WriteLock
    {
        QString path;        // as locked: a folder's with its trailing slash
        QByteArray ifHeader; // submits the token for that path
        QString token;
        QElapsedTimer age;     // since it was taken or last refreshed
        qint64 lifetimeMs = 0; // what the server granted, at most what was asked
        qint64 refreshAfterMs = 0;
    };
    BackendResult lock(const QString &path);
    // One LOCK request; on success the lock is held.
    BackendResult requestLock(const QString &path);
    // A lock on path, found in its lock discovery, whose owner names this device.
    std::optional<ActiveLock> ownLockOn(const QString &path);
    // Takes a lock of this device's that the server holds as this backend's own, refreshing it.
    bool adopt(const QString &path, const QString &token);
    DavReply refresh(const QString &path, const QString &token);
    void hold(const QString &path, const QString &token, const QElapsedTimer &age, const QByteArray &lockAnswer);
    bool heldFor(const QString &path);
    void setLockLifetime(const QByteArray &lockAnswer);
    void release(const WriteLock &held);

    HttpTransport m_http;
    WebDavLimits m_limits;
    // How many files each folder held when it was last listed, with the writes since: what a listing of
    // it costs against asking for the tags of a few files one by one.
    QHash<QString, qsizetype> m_folderSizes;
    std::optional<WriteLock> m_lock;
    QString m_lockOwner; // a device id; empty: locks name no device, and a lost one is not looked for
    bool m_writesNeedLock = false;
};

} // namespace corkwren
