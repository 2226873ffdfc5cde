// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/HttpTransport.h"

#include "sync/backends/DavEtag.h"

#include <QScopedValueRollback>

#include <utility>
#include <vector>

namespace corkwren {

namespace {

const int maxRedirects = 10;
const int watchIntervalMs = 100;
// A release sent after a cancel or past the time limit must not keep the pass from ending for long.
const int releaseTimeoutMs = 5000;

BackendResult cancelledResult()
{
    return BackendResult::failure(BackendStatus::Cancelled, HttpTransport::tr("Cancelled."));
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// The Authorization header goes with every request, so a redirect to another server would hand that
// server the password. A redirect may stay on the server that was asked, or move from http to https on
// the same host; it never goes from https to http.
bool redirectAllowed(const QUrl &from, const QUrl &to)
{
    if (from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
        return false;
    if (from.scheme() == to.scheme())
        return portOf(from) == portOf(to);
    return from.scheme() == QLatin1String("http") && to.scheme() == QLatin1String("https");
}

// The network layer's own text, as a reason after a sentence of ours; Qt's texts name the failure
// but not what to do about it.
QString networkFailureText(const QNetworkReply &reply, const QUrl &url, const QString &description)
{
    const QString server = url.port() < 0 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return HttpTransport::tr("The server %1 could not be reached: it refused the connection. Check the address "
                                 "and that the server is running.")
            .arg(server);
    case QNetworkReply::HostNotFoundError:
        return HttpTransport::tr("The server %1 could not be reached: no server of that name was found. Check the "
                                 "address.")
            .arg(server);
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return HttpTransport::tr("The server %1 could not be reached: %2").arg(server, reply.errorString());
    // A transfer in which nothing moved for the transfer time-out is aborted by Qt, which calls that
    // "Operation canceled" (and a time-out in later versions).
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return HttpTransport::tr("The server %1 stopped answering. Try again later.").arg(server);
    case QNetworkReply::RemoteHostClosedError:
        return HttpTransport::tr("The server %1 closed the connection before it finished answering. Try again later.")
            .arg(server);
    case QNetworkReply::SslHandshakeFailedError:
        return HttpTransport::tr("The secure connection to %1 failed: %2").arg(server, reply.errorString());
    default:
        break;
    }
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed();
    if (reply.error() == QNetworkReply::UnknownContentError && !encoding.isEmpty()) {
        // Qt names the decompressor's complaint after a colon, when the decompressor has one.
        const QString qtText = reply.errorString();
        const qsizetype colon = qtText.indexOf(QLatin1String(": "));
        QString reason = colon < 0 ? QString() : qtText.mid(colon + 2).trimmed();
        if (reason.isEmpty())
            reason = HttpTransport::tr("the data is damaged or not in the format the server named (%1).")
                         .arg(QString::fromLatin1(encoding));
        return HttpTransport::tr("The server's answer to %1 could not be decompressed: %2").arg(description, reason);
    }
    return HttpTransport::tr("The connection to %1 failed: %2").arg(server, reply.errorString());
}

TargetProblem networkProblem(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return TargetProblem::HostNotFound;
    case QNetworkReply::ConnectionRefusedError:
        return TargetProblem::ConnectionRefused;
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::RemoteHostClosedError:
        return TargetProblem::NoAnswer;
    case QNetworkReply::SslHandshakeFailedError:
        return TargetProblem::SecureConnectionFailed;
    default:
        return TargetProblem::NetworkFailure;
    }
}

} // namespace

BackendResult HttpTransport::changedResult()
{
    return BackendResult::failure(BackendStatus::Changed, tr("The file changed on the server."));
}

HttpTransport::HttpTransport(const QUrl &baseUrl, const QString &username, const QString &password,
                             int transferTimeoutMs)
    : m_baseUrl(baseUrl)
    , m_transferTimeoutMs(transferTimeoutMs)
{
    // Credentials come from the user name and password alone. Left in the address, Qt would answer a
    // 401 challenge with them: a second attempt, with other credentials, that the server may log.
    m_baseUrl.setUserInfo(QString());
    // Without the slash, a relative path would resolve beside the folder instead of inside it.
    const QString basePath = m_baseUrl.path(QUrl::FullyDecoded);
    if (!basePath.endsWith(QLatin1Char('/')))
        m_baseUrl.setPath(basePath + QLatin1Char('/'), QUrl::DecodedMode);
    if (!username.isEmpty())
        m_authorization = "Basic " + (username + QLatin1Char(':') + password).toUtf8().toBase64();

    // cancel() only stores a flag from whatever thread calls it; acting on it here keeps every touch of
    // the reply on the thread that owns it.
    m_watch.setInterval(watchIntervalMs);
    QObject::connect(&m_watch, &QTimer::timeout, &m_watch, [this] { watchActiveTransfer(); });
}

void HttpTransport::cancel()
{
    m_cancelled.store(true);
}

void HttpTransport::setDeadline(const QDeadlineTimer &deadline)
{
    m_deadline = deadline;
}

void HttpTransport::watchActiveTransfer()
{
    for (Transfer *transfer : std::as_const(m_active)) {
        if (transfer->abort != Abort::None || !transfer->reply || transfer->unstoppable)
            continue;
        if (m_cancelled.load())
            transfer->abort = Abort::Cancel;
        else if (m_deadline.hasExpired())
            transfer->abort = Abort::Deadline;
        else
            continue;
        transfer->reply->abort();
    }
}

QUrl HttpTransport::urlFor(const QString &path) const
{
    QUrl url = m_baseUrl;
    url.setPath(m_baseUrl.path(QUrl::FullyDecoded) + path, QUrl::DecodedMode);
    return url;
}

DavReply HttpTransport::request(const QByteArray &verb, const QString &path, const QByteArray &body,
                                const Headers &headers, qint64 maxAnswerBytes)
{
    Transfer transfer;
    if (begin(transfer, verb, path, body, headers, maxAnswerBytes))
        finishTransfer(transfer);
    return transfer.outcome;
}

void HttpTransport::finishTransfer(Transfer &transfer)
{
    while (!transfer.done) {
        if (!transfer.reply->isFinished())
            waitForAnswers();
        settleFinished();
    }
}

bool HttpTransport::begin(Transfer &transfer, const QByteArray &verb, const QString &path, const QByteArray &body,
                          const Headers &headers, qint64 maxAnswerBytes)
{
    transfer.verb = verb;
    transfer.body = body;
    transfer.maxAnswerBytes = maxAnswerBytes;
    transfer.url = urlFor(path);
    transfer.description =
        QString::fromLatin1(verb) + QLatin1Char(' ') + transfer.url.toDisplayString(QUrl::RemoveUserInfo);
    transfer.unstoppable = m_releasing;
    if (m_cancelled.load() && !transfer.unstoppable) {
        transfer.outcome.result = cancelledResult();
        transfer.done = true;
        return false;
    }
    if (m_deadline.hasExpired() && !transfer.unstoppable) {
        transfer.outcome.result = BackendResult::failure(
            BackendStatus::NetworkError, tr("%1 was not sent: the sync took too long.").arg(transfer.description));
        transfer.done = true;
        return false;
    }

    QNetworkRequest &request = transfer.request;
    request.setUrl(transfer.url);
    request.setTransferTimeout(transfer.unstoppable ? qMin(m_transferTimeoutMs, releaseTimeoutMs)
                                                    : m_transferTimeoutMs);
    // A target is addressed by credentials alone; cookies from one pass must not speak for the next.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt would follow redirects itself and copy every header onto the next request, the Authorization
    // header with it; they are followed in settle() instead, and only where the password may go.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("User-Agent", "CorkWren/" + QCoreApplication::applicationVersion().toUtf8());
    if (!m_authorization.isEmpty())
        request.setRawHeader("Authorization", m_authorization);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    launch(transfer);
    return true;
}

// The reply is deleted as soon as it has been read. Left to deleteLater(), it would wait for the sync
// thread's own event loop, which does not run again until the pass is over, and every wait in between
// would go through the growing heap of them: a pass would cost more with every request.
void HttpTransport::launch(Transfer &transfer)
{
    transfer.answer.clear();
    transfer.received = 0;
    if (transfer.listing)
        transfer.listing->restart();
    transfer.abort = Abort::None;
    transfer.reply.reset(m_network.sendCustomRequest(transfer.request, transfer.verb, transfer.body));
    QNetworkReply *reply = transfer.reply.get();
    // The answer is taken as it arrives and cut off at its cap, so that no server can make this side
    // hold more than the cap (and what Qt reads ahead) of it. Qt begins the request from the event loop,
    // and a bound set before that never reaches its HTTP thread (Qt 6.4): that thread would then read all
    // the server sends, as fast as it comes, and queue it here faster than this thread takes it in, with
    // no readyRead until it stops. So the bound is set again behind Qt's own start of the request, and
    // once more when the answer's headers are in, should Qt begin later still.
    reply->setReadBufferSize(readAheadBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(readAheadBytes); }, Qt::QueuedConnection);
    Transfer *t = &transfer;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [t, reply] {
        reply->setReadBufferSize(readAheadBytes);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (t->abort == Abort::None && length.isValid() && length.toLongLong() > t->maxAnswerBytes) {
            t->abort = Abort::TooLarge;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, t] { take(*t); });
    QObject::connect(reply, &QNetworkReply::finished, &m_loop, &QEventLoop::quit);
    m_active.append(t);
    if (!m_watch.isActive())
        m_watch.start();
}

void HttpTransport::take(Transfer &transfer)
{
    QNetworkReply *reply = transfer.reply.get();
    if (transfer.abort != Abort::None || !reply->isOpen())
        return;
    const qint64 arrived = reply->bytesAvailable();
    const StreamedAnswer *listing = transfer.listing.get();
    const qint64 unread = listing ? listing->bufferedBytes() : 0;
    m_peakAnswerBytes = qMax(m_peakAnswerBytes, transfer.answer.size() + unread + arrived);
    // Stopped as soon as what arrived passes the cap, without taking any of it.
    if (transfer.received + arrived > transfer.maxAnswerBytes) {
        transfer.abort = Abort::TooLarge;
        reply->abort();
        return;
    }
    const QByteArray piece = reply->read(arrived);
    transfer.received += piece.size();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A failed answer counts by its status alone; its body (an error page, a redirect's) is of no use.
    if (status < 200 || status > 299)
        return;
    if (!transfer.listing) {
        transfer.answer += piece;
    } else if (!transfer.listing->feed(piece, transfer.request.url())) {
        transfer.abort = Abort::Unreadable;
        reply->abort();
    }
}

void HttpTransport::waitForAnswers()
{
    // A thread that was told to quit runs no event loop any more, so nothing under way would ever
    // finish: it is given up, as a cancel would.
    if (m_loop.exec() == 0)
        return;
    for (Transfer *transfer : std::as_const(m_active)) {
        if (transfer->abort == Abort::None && transfer->reply) {
            transfer->abort = Abort::Cancel;
            transfer->reply->abort();
        }
    }
}

// Every wait ends when any reply finishes, so each wait looks at all of them: a transfer of a batch can
// finish while a request of its own (a tag check, the sync lock) waits, and the other way round.
void HttpTransport::settleFinished()
{
    const QList<Transfer *> active = m_active;
    for (Transfer *transfer : active) {
        if (transfer->reply->isFinished())
            settle(*transfer);
    }
}

void HttpTransport::settle(Transfer &transfer)
{
    take(transfer); // what came with the last event
    m_active.removeOne(&transfer);
    QNetworkReply *reply = transfer.reply.get();
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    // A redirect repeats the request, verb and body included, at the new address. A 303 would turn it
    // into a GET whose success says nothing about an upload, so it is not followed; neither is a
    // redirect that would take the password elsewhere. Both are reported as their own status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (transfer.abort == Abort::None && !target.isEmpty() && status != 303 && transfer.redirects < maxRedirects) {
        const QUrl next = transfer.request.url().resolved(target);
        if (redirectAllowed(transfer.url, next)) {
            ++transfer.redirects;
            transfer.request.setUrl(next);
            launch(transfer);
            return;
        }
    }
    transfer.outcome = conclude(transfer);
    if (transfer.listing && transfer.outcome.result.status == BackendStatus::Ok) {
        transfer.outcome.result = transfer.listing->conclude(transfer.description);
        transfer.outcome.listed = true;
    }
    transfer.reply.reset();
    transfer.done = true;
}

DavReply HttpTransport::conclude(Transfer &transfer) const
{
    QNetworkReply *reply = transfer.reply.get();
    const QString &description = transfer.description;
    DavReply answer;
    answer.replyBody = std::move(transfer.answer);
    answer.url = transfer.request.url();
    answer.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.replyEtag = etagFromHeader(reply->rawHeader("ETag"));
    answer.replyHeaders = reply->rawHeaderPairs();

    const int status = answer.httpStatus;
    const bool success = status >= 200 && status <= 299;
    // A 2xx whose transfer broke off (a dropped connection, a stall mid-body) delivered only part of
    // the file; taking it for the whole would hand a truncated note to the caller.
    const bool brokenTransfer = success && reply->error() != QNetworkReply::NoError;

    if ((m_cancelled.load() && !transfer.unstoppable) || transfer.abort == Abort::Cancel) {
        answer.result = cancelledResult();
    } else if (transfer.abort == Abort::Deadline) {
        answer.result = BackendResult::failure(BackendStatus::NetworkError,
                                               tr("%1 was stopped: the sync took too long.").arg(description));
    } else if (transfer.abort == Abort::TooLarge && success) {
        // A read has a status of its own for this; for anything else an answer this size is no answer.
        answer.result = BackendResult::failure(
            transfer.verb == "GET" ? BackendStatus::TooLarge : BackendStatus::Error,
            tr("%1 was stopped: the answer is larger than %2 bytes.").arg(description).arg(transfer.maxAnswerBytes));
    } else if (transfer.abort == Abort::Unreadable && success) {
        // The listing's reader says why (settle).
    } else if (status == 0 || brokenTransfer) {
        answer.result = BackendResult::failure(BackendStatus::NetworkError,
                                               networkFailureText(*reply, transfer.request.url(), description));
        answer.result.problem = networkProblem(reply->error());
    } else if (status == 401 || status == 403) {
        answer.result =
            BackendResult::failure(BackendStatus::AuthFailed, tr("The server refused the username or password."));
        answer.result.problem = TargetProblem::LoginRefused;
    } else if (status == 404) {
        answer.result = BackendResult::failure(BackendStatus::NotFound, tr("%1 returned 404.").arg(description));
    } else if (status == 412) {
        answer.result = changedResult();
    } else if (!success) {
        answer.result =
            BackendResult::failure(BackendStatus::Error, tr("%1 returned %2.").arg(description).arg(status));
    }
    if (answer.result.status != BackendStatus::Ok)
        answer.replyBody.clear(); // what arrived of a failed answer is of no use to anyone
    return answer;
}

std::optional<QUrl> HttpTransport::plainHttpAnswers(qint64 maxAnswerBytes)
{
    if (m_baseUrl.scheme() != QLatin1String("https"))
        return std::nullopt;
    QUrl plain = m_baseUrl;
    plain.setScheme(QStringLiteral("http"));
    plain.setPort(m_baseUrl.port(443));
    // Never the credentials: this request goes out unencrypted.
    const QScopedValueRollback<QUrl> base(m_baseUrl, plain);
    const QScopedValueRollback<QByteArray> credentials(m_authorization, QByteArray());
    const DavReply reply = request("GET", QString(), QByteArray(), {}, maxAnswerBytes);
    // A server that does speak TLS there, with a certificate this computer does not trust, answers a
    // plain request with 400 (Apache, nginx) or not at all.
    if (reply.httpStatus == 0 || reply.httpStatus == 400)
        return std::nullopt;
    return plain;
}

QList<BackendResult> HttpTransport::runBatch(qsizetype count, const std::function<bool()> &proceed, const Start &start,
                                             const Finish &finish, bool (*isFinal)(BackendStatus), int inFlightLimit)
{
    std::vector<std::unique_ptr<Transfer>> transfers;
    QList<std::optional<BackendResult>> answers;
    qsizetype inFlight = 0;
    bool launching = true;
    const auto answer = [&](qsizetype i, BackendResult result) {
        if (isFinal(result.status))
            launching = false;
        answers[i] = std::move(result);
    };
    while (true) {
        while (launching && qsizetype(transfers.size()) < count && inFlight < inFlightLimit) {
            if (!proceed()) {
                launching = false;
                break;
            }
            const qsizetype i = qsizetype(transfers.size());
            transfers.push_back(std::make_unique<Transfer>());
            answers.append(std::nullopt);
            if (std::optional<BackendResult> early = start(i, *transfers.back())) {
                transfers.back().reset();
                answer(i, std::move(*early));
            } else {
                ++inFlight;
            }
        }
        // A request made in start() (a tag check) may have seen transfers of the batch finish: look at
        // them before waiting for the next.
        settleFinished();
        bool progressed = false;
        for (qsizetype i = 0; i < qsizetype(transfers.size()); ++i) {
            if (transfers[i] && transfers[i]->done) {
                answer(i, finish(i, transfers[i]->outcome));
                transfers[i].reset();
                --inFlight;
                progressed = true;
            }
        }
        if (inFlight == 0 && (!launching || qsizetype(transfers.size()) == count))
            break;
        if (!progressed)
            waitForAnswers();
    }
    QList<BackendResult> results;
    results.reserve(answers.size());
    for (std::optional<BackendResult> &result : answers)
        results.append(std::move(*result));
    return results;
}

} // namespace corkwren
