// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ScriptedHttpServer.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace corkwren {

// Serves HTTP/1.1 on the loopback address and answers each request from a queue of scripted
// answers, then from a responder if one is set, and otherwise with a 500. Socket signals drive it:
// readFrom collects bytes, process cuts them into requests and picks the answer, finishRequest
// carries it out once the body is in, and pump or trickle send the rest of a long one. What a
// connection needs between two signals is kept in its Connection, whose state decides whether
// further bytes are parsed, dropped or left unread.
struct ScriptedHttpServer::Connection
{
    enum State
    {
        ReadingHeaders,
        ReadingBody,
        Stalled, // not reading at all, so that the peer's upload backs up
        Ignoring // the request was answered by silence; whatever else comes is read and dropped
    };
    QTcpSocket *socket = nullptr;
    State state = ReadingHeaders;
    // Bytes received but not yet parsed; after a complete request it may already hold the start of
    // the next one.
    QByteArray buffer;
    // An index into m_requests and not a pointer, since the list may move its entries as it grows.
    qsizetype request = -1;
    // Body bytes of the current request still to come.
    qint64 remaining = 0;
    // Stays in place while a stream is under way, because pump reads it again at each
    // bytesWritten.
    ScriptedAnswer answer;
    // A streamed or trickled answer under way: what is left of it to send.
    qint64 repeatsLeft = 0;
    QByteArray trickleLeft;
    QTimer *trickleTimer = nullptr;
    // True while a streamed or trickled answer has more to send; a disconnect during that time
    // counts as cut short.
    bool sending = false;
    bool askResponder = false; // the answer is made once the whole request is in
};

namespace {

// A streamed answer is written no faster than the client reads it, so that what was sent before the
// client went away says how much of it the client took.
const qint64 streamBacklog = qint64(64) << 10;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 207:
        return "Multi-Status";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 412:
        return "Precondition Failed";
    case 500:
        return "Internal Server Error";
    default:
        return "Scripted";
    }
}

// Statuses that HTTP defines as having no body. Bytes sent after such a head would be taken for
// the start of the next answer on the same connection.
bool hasBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

// The size is in hexadecimal: 26 bytes go out under "1a". Empty data would give "0\r\n\r\n", which
// ends the whole body, so answer() does not pass an empty body here.
QByteArray chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

bool ScriptedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The first header of that name wins, and a missing one gives the same empty value as an empty
// one; hasHeader tells them apart.
QByteArray ScriptedRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

ScriptedAnswer ScriptedAnswer::reply(int status, const QByteArray &body, const HttpHeaders &headers)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.headers = headers;
    return answer;
}

ScriptedAnswer ScriptedAnswer::of(Kind kind)
{
    ScriptedAnswer answer;
    answer.kind = kind;
    return answer;
}

ScriptedAnswer ScriptedAnswer::stream(int status, const QByteArray &body, const QByteArray &unit, qint64 totalBytes,
                                      bool announceLength, const HttpHeaders &headers)
{
    ScriptedAnswer answer = reply(status, body, headers);
    answer.kind = Stream;
    answer.repeat = unit;
    // Rounded down to whole units: a total of 1000 with a body of 100 and a unit of 64 gives 14
    // repeats, 996 bytes in all. The inner qMax avoids a division by zero for an empty unit, the
    // outer one a negative count when the body alone exceeds the total.
    answer.repeatCount = qMax<qint64>(0, (totalBytes - body.size()) / qMax<qint64>(1, unit.size()));
    answer.announceLength = announceLength;
    return answer;
}

ScriptedAnswer ScriptedAnswer::chunkedStream(int status, const QByteArray &body, const QByteArray &unit,
                                             qint64 totalBytes, const HttpHeaders &headers)
{
    // answer() and pump look at chunked before announceLength, so the true passed here announces
    // no length; it is the last chunk that ends the body.
    ScriptedAnswer answer = stream(status, body, unit, totalBytes, true, headers);
    answer.chunked = true;
    return answer;
}

ScriptedAnswer ScriptedAnswer::trickle(int status, const QByteArray &body, int intervalMs)
{
    ScriptedAnswer answer = reply(status, body);
    answer.kind = Trickle;
    answer.trickleIntervalMs = intervalMs;
    return answer;
}

ScriptedHttpServer::ScriptedHttpServer(QObject *parent)
    : QTcpServer(parent)
{}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // A socket that closes as it goes still reports to its connection's handlers, so it goes first.
    for (Connection *connection : std::as_const(m_connections))
        delete connection->socket;
    qDeleteAll(m_connections);
}

bool ScriptedHttpServer::start()
{
    // Port 0 lets the system pick a free one, so url() is of use only after this has succeeded.
    return listen(QHostAddress::LocalHost, 0);
}

bool ScriptedHttpServer::startTls(const QSslCertificate &certificate, const QSslKey &key)
{
    // Set before listening starts, because incomingConnection and url() read them.
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
    return start();
}

QUrl ScriptedHttpServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(serverPort());
    url.setPath(path);
    return url;
}

void ScriptedHttpServer::enqueue(const ScriptedAnswer &answer)
{
    m_script.push_back(answer);
}

int ScriptedHttpServer::openConnections() const
{
    int open = 0;
    for (const Connection *connection : m_connections) {
        // Closed connections stay in the list until the server goes, so the socket's state
        // decides.
        if (connection->socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void ScriptedHttpServer::resumeReading()
{
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->state != Connection::Stalled)
            continue;
        // The state changes first, as readFrom returns at once for a stalled connection. The
        // stalled request still gets no answer; its remaining bytes are counted and dropped.
        connection->state = Connection::Ignoring;
        connection->socket->setReadBufferSize(0);
        // Called by hand, because readyRead does not come again for bytes that already wait in the
        // socket.
        readFrom(connection);
    }
}

void ScriptedHttpServer::incomingConnection(qintptr descriptor)
{
    auto *connection = new Connection;
    if (m_tls) {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->startServerEncryption();
        connection->socket = socket;
    } else {
        connection->socket = new QTcpSocket(this);
        connection->socket->setSocketDescriptor(descriptor);
    }
    ++m_accepted;
    m_connections.append(connection);
    connect(connection->socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
    connect(connection->socket, &QTcpSocket::bytesWritten, this, [this, connection] { pump(connection); });
    connect(connection->socket, &QTcpSocket::disconnected, this, [this, connection] {
        // pump and trickle clear sending before they finish or close, so what is counted here is a
        // client that left, or a connection that broke, in the middle of an answer.
        if (connection->sending) {
            connection->sending = false;
            ++m_cutShort;
        }
        if (connection->trickleTimer)
            connection->trickleTimer->stop();
        emit connectionClosed();
    });
}

void ScriptedHttpServer::readFrom(Connection *connection)
{
    // Bytes left in the socket fill its limited read buffer and then the system's, which is what
    // holds up the peer.
    if (connection->state == Connection::Stalled)
        return;
    const QByteArray data = connection->socket->readAll();
    m_bytesReceived += data.size();
    if (connection->state == Connection::Ignoring)
        return;
    connection->buffer += data;
    process(connection);
}

void ScriptedHttpServer::process(Connection *connection)
{
    // One read may bring part of a request or several at once, so this goes on until the buffer
    // runs short or the state forbids more.
    for (;;) {
        if (connection->state == Connection::ReadingHeaders) {
            const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting at the line feed leaves a carriage return at the end of the lines, which
            // trimmed() takes off below.
            const QList<QByteArray> lines = connection->buffer.left(end).split('\n');
            connection->buffer.remove(0, end + 4);

            ScriptedRequest request;
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.emplaceBack(lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed());
            }
            // Without a Content-Length this is 0 and the request counts as complete right after
            // its headers.
            connection->remaining = request.header("Content-Length").toLongLong();
            // Recorded before the body has come, so a test can already see a request whose upload
            // is still running or stalled.
            m_requests.append(request);
            connection->request = m_requests.size() - 1;

            connection->askResponder = false;
            // The responder has its turn only when the script is empty. That is settled here, but
            // the call waits for finishRequest, where the body is complete; the answer set until
            // then is a placeholder.
            if (m_script.empty() && m_responder) {
                connection->askResponder = true;
                connection->answer = ScriptedAnswer();
            } else if (m_script.empty()) {
                ++m_unscripted;
                connection->answer = ScriptedAnswer::reply(500, "unscripted request\n");
            } else {
                connection->answer = m_script.front();
                m_script.pop_front();
            }
            emit requestStarted();

            // A stall has to take effect before the body is read. What came along with the headers
            // is kept as the body so far, and the small read buffer stops Qt from taking in the
            // rest.
            if (connection->answer.kind == ScriptedAnswer::Stall) {
                connection->state = Connection::Stalled;
                connection->socket->setReadBufferSize(16 * 1024);
                m_requests[connection->request].body = connection->buffer.left(connection->remaining);
                return;
            }
            connection->state = Connection::ReadingBody;
        }
        if (connection->state != Connection::ReadingBody)
            return;
        // With 10 bytes to come and 14 in the buffer, 10 go to the body and 4 stay as the start of
        // the next request.
        const qint64 take = qMin<qint64>(connection->remaining, connection->buffer.size());
        m_requests[connection->request].body += connection->buffer.left(take);
        connection->buffer.remove(0, take);
        connection->remaining -= take;
        if (connection->remaining > 0)
            return;
        // After a plain answer the state is ReadingHeaders again and the loop takes the next
        // request; after the other kinds it is Ignoring and the loop ends.
        finishRequest(connection);
    }
}

void ScriptedHttpServer::finishRequest(Connection *connection)
{
    if (connection->askResponder)
        connection->answer = m_responder(m_requests[connection->request]);
    const ScriptedAnswer script = connection->answer;
    switch (script.kind) {
    case ScriptedAnswer::Respond:
        answer(connection, script);
        connection->state = Connection::ReadingHeaders;
        return;
    case ScriptedAnswer::Hang:
    // A scripted Stall does not get this far, as process returns on it. One from the responder
    // comes when the body has been read, so it acts like a Hang.
    case ScriptedAnswer::Stall:
        connection->state = Connection::Ignoring;
        return;
    case ScriptedAnswer::Drop:
        connection->state = Connection::Ignoring;
        connection->socket->disconnectFromHost();
        return;
    case ScriptedAnswer::Truncate:
        answer(connection, script);
        connection->state = Connection::Ignoring;
        // disconnectFromHost closes after the pending bytes are written, so the client does get
        // the shortened body.
        connection->socket->disconnectFromHost();
        return;
    case ScriptedAnswer::Stream:
        answer(connection, script);
        connection->state = Connection::Ignoring;
        connection->repeatsLeft = script.repeatCount;
        // pump does nothing unless this is set. The call below starts the stream, and bytesWritten
        // keeps it going.
        connection->sending = true;
        pump(connection);
        return;
    case ScriptedAnswer::Trickle:
        answer(connection, script);
        connection->state = Connection::Ignoring;
        connection->trickleLeft = script.body;
        connection->sending = true;
        if (!connection->trickleTimer) {
            // A child of the socket, so that it is deleted with it.
            connection->trickleTimer = new QTimer(connection->socket);
            connect(connection->trickleTimer, &QTimer::timeout, this, [this, connection] { trickle(connection); });
        }
        connection->trickleTimer->start(script.trickleIntervalMs);
        return;
    }
}

void ScriptedHttpServer::send(Connection *connection, const QByteArray &data)
{
    // Counts what is handed to the socket, headers and chunk framing included, not what has
    // arrived.
    m_bytesSent += data.size();
    connection->socket->write(data);
}

void ScriptedHttpServer::pump(Connection *connection)
{
    // bytesWritten fires for the other kinds of answer too, and those have nothing to pump.
    if (!connection->sending || connection->answer.kind != ScriptedAnswer::Stream)
        return;
    const ScriptedAnswer &script = connection->answer;
    // Tops the backlog up to 64 KiB, by at most one unit more. If the client goes away,
    // repeatsLeft stays above 0 and sending stays true, which the disconnect handler counts.
    while (connection->repeatsLeft > 0 && connection->socket->bytesToWrite() < streamBacklog &&
           connection->socket->state() == QAbstractSocket::ConnectedState) {
        send(connection, script.chunked ? chunk(script.repeat) : script.repeat);
        --connection->repeatsLeft;
    }
    if (connection->repeatsLeft == 0) {
        // Cleared before the connection is closed below, or a stream sent in full would count as
        // cut short. Without chunks or a length, that close is what tells the client the body has
        // ended.
        connection->sending = false;
        if (script.chunked)
            send(connection, "0\r\n\r\n");
        else if (!script.announceLength)
            connection->socket->disconnectFromHost();
    }
}

void ScriptedHttpServer::trickle(Connection *connection)
{
    if (!connection->sending || connection->socket->state() != QAbstractSocket::ConnectedState) {
        connection->trickleTimer->stop();
        return;
    }
    send(connection, connection->trickleLeft.left(1));
    connection->trickleLeft.remove(0, 1);
    if (connection->trickleLeft.isEmpty()) {
        connection->sending = false;
        connection->trickleTimer->stop();
    }
}

void ScriptedHttpServer::answer(Connection *connection, const ScriptedAnswer &script)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(script.status) + ' ' + reasonPhrase(script.status) + "\r\n";
    bool lengthGiven = false;
    for (const auto &[name, value] : script.headers) {
        head += name + ": " + value + "\r\n";
        // A Content-Length in the script's own headers replaces the computed one, so a test can
        // announce a length that does not match the body.
        lengthGiven = lengthGiven || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    // The length of the whole answer, also for one that is truncated or trickled: the client is
    // told the full size and has to notice or wait for what is missing.
    const qint64 length = script.body.size() + script.repeat.size() * script.repeatCount;
    if (script.chunked && hasBody(script.status))
        head += "Transfer-Encoding: chunked\r\n";
    else if (!script.announceLength)
        head += "Connection: close\r\n";
    else if (!lengthGiven && hasBody(script.status))
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "\r\n";
    QByteArray body = script.body;
    if (script.kind == ScriptedAnswer::Truncate)
        body = script.body.left(script.truncateAt);
    else if (script.kind == ScriptedAnswer::Trickle)
        body.clear(); // it follows byte by byte
    if (!hasBody(script.status))
        body.clear();
    else if (script.chunked && !body.isEmpty())
        body = chunk(body);
    // A streamed answer gets its end mark from pump after the last unit, and a truncated one goes
    // without.
    if (script.chunked && script.kind == ScriptedAnswer::Respond && hasBody(script.status))
        body += "0\r\n\r\n";
    send(connection, head + body);
}

} // namespace corkwren
