// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/DavReply.h"
#include "sync/backends/SyncBackend.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corkwren {

// The HTTP side of a WebDAV backend: requests to paths below one base address, with the login, sent and
// waited for on the sync thread, their answers capped as they stream in, redirects followed only where
// the password may go, and every wait cut short by a cancel (from any thread, within about 100 ms), the
// pass's deadline or the transfer time-out. What the requests and their answers mean is the backend's.
class HttpTransport
{
    // Its messages are the backend's: they reach the user as the WebDAV backend's words, and are
    // translated with them.
    Q_DECLARE_TR_FUNCTIONS(corkwren::WebDavBackend)

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Why the transport itself ended a transfer early.
    enum class Abort
    {
        None,
        Cancel,
        Deadline,
        TooLarge,
        Unreadable // an answer whose reader refused it: nothing more of it is needed
    };

    // An answer read as it arrives instead of being kept whole (a listing): the transport hands it each
    // piece of a successful answer's body, and asks it for the result once the answer is complete.
    class StreamedAnswer
    {
    public:
        virtual ~StreamedAnswer() = default;
        // The request goes out (again, after a redirect): nothing read before counts.
        virtual void restart() = 0;
        // False once the answer is known to be unusable.
        virtual bool feed(const QByteArray &piece, const QUrl &answeredBy) = 0;
        // The result, or why there is none; description names the request.
        virtual BackendResult conclude(const QString &description) = 0;
        // What it holds of the answer, not yet read, for the peak measure.
        virtual qint64 bufferedBytes() const = 0;
    };

    // One request on its way: sent, answered as it streams in, followed through redirects.
    struct Transfer
    {
        QByteArray verb;
        QByteArray body;
        qint64 maxAnswerBytes = 0;
        QUrl url; // as asked, before any redirect
        QString description;
        QNetworkRequest request;
        std::unique_ptr<QNetworkReply> reply;
        QByteArray answer;
        qint64 received = 0; // of the answer's body, kept or not
        std::unique_ptr<StreamedAnswer> listing;
        Abort abort = Abort::None;
        int redirects = 0;
        bool done = false;
        // A lock's release: sent even after a cancel or past the pass's time limit, so that other devices
        // need not wait for the lock to lapse.
        bool unstoppable = false;
        DavReply outcome;
    };

    // Qt opens up to six connections to one server; a few in flight already keep it busy, and leave
    // room for the requests of other devices.
    static constexpr int maxInFlight = 4;
    // What Qt may read of one answer ahead of this side: an answer beyond its cap is stopped after about
    // this much more.
    static constexpr qint64 readAheadBytes = qint64(256) << 10;

    HttpTransport(const QUrl &baseUrl, const QString &username, const QString &password, int transferTimeoutMs);

    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    // What a write gets whose condition the stored file no longer met: the server's 412, or a check of
    // the backend's own.
    static BackendResult changedResult();

    // The folder all paths are below, with its trailing slash and without credentials.
    const QUrl &baseUrl() const { return m_baseUrl; }
    QUrl urlFor(const QString &path) const;
    // The most bytes of one answer that this transport held at any moment, in Qt's buffer and its own: what
    // a server could make it hold. For measuring.
    qint64 peakAnswerBytes() const { return m_peakAnswerBytes; }
    void cancel();
    void setDeadline(const QDeadlineTimer &deadline);
    // While set, requests are sent as a lock's release: unstoppable (Transfer::unstoppable).
    void setReleasing(bool releasing) { m_releasing = releasing; }
    bool releasing() const { return m_releasing; }

    DavReply request(const QByteArray &verb, const QString &path, const QByteArray &body, const Headers &headers,
                     qint64 maxAnswerBytes);
    // Waits until a transfer that was begun has its outcome.
    void finishTransfer(Transfer &transfer);
    // False when the transfer was refused before anything was sent; its outcome says why.
    bool begin(Transfer &transfer, const QByteArray &verb, const QString &path, const QByteArray &body,
               const Headers &headers, qint64 maxAnswerBytes);
    // Runs count transfers, at most maxInFlight of them under way at once, asking proceed() before each.
    // start() begins the i-th in the transfer it is given, or answers for it without one; finish() turns
    // a finished transfer into its answer. After an answer that isFinal() holds for, nothing more is
    // begun. The answers of all that were begun, in their order.
    using Start = std::function<std::optional<BackendResult>(qsizetype, Transfer &)>;
    using Finish = std::function<BackendResult(qsizetype, const DavReply &)>;
    QList<BackendResult> runBatch(qsizetype count, const std::function<bool()> &proceed, const Start &start,
                                  const Finish &finish, bool (*isFinal)(BackendStatus), int inFlight = maxInFlight);
    // The base address as plain http, when the https address's port answers that way.
    std::optional<QUrl> plainHttpAnswers(qint64 maxAnswerBytes);

private:
    void launch(Transfer &transfer);
    void take(Transfer &transfer);
    void waitForAnswers();
    void settleFinished();
    void settle(Transfer &transfer);
    DavReply conclude(Transfer &transfer) const;
    void watchActiveTransfer();

    QUrl m_baseUrl;
    QByteArray m_authorization;
    int m_transferTimeoutMs;
    bool m_releasing = false;
    QNetworkAccessManager m_network;
    // One loop and one timer for every request of the transport's life: a pass makes thousands of
    // requests, and a loop and a timer of their own for each cost more than some of the requests.
    QEventLoop m_loop;
    QTimer m_watch;
    QList<Transfer *> m_active;
    qint64 m_peakAnswerBytes = 0;
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    std::atomic<bool> m_cancelled{false};
};

} // namespace corkwren
