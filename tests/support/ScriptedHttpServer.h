// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <functional>

class QTcpSocket;

namespace corkwren {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as the scripted server received it.
struct ScriptedRequest
{
    QByteArray method;
    QByteArray target; // as sent on the request line, still escaped
    HttpHeaders headers;
    QByteArray body; // what arrived of it; all of it unless the answer stalled the upload
    bool hasHeader(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
};

// What the server does with the next request.
struct ScriptedAnswer
{
    enum Kind
    {
        Respond,  // send status, headers and body
        Hang,     // read the whole request and never answer
        Stall,    // stop reading once the headers are in, so that an upload backs up, and never answer
        Drop,     // read the whole request and close the connection without a word
        Truncate, // announce the whole body, send only its first truncateAt bytes, close
        Stream,   // send body, then repeat repeatCount times, as fast as the client takes it
        Trickle   // announce body, then send it one byte every trickleIntervalMs
    };
    Kind kind = Respond;
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    int truncateAt = 0;
    QByteArray repeat;
    qint64 repeatCount = 0;
    bool announceLength = true; // false: no Content-Length, the body ends when the connection closes
    bool chunked = false;       // Transfer-Encoding: chunked, each piece of the body one chunk
    int trickleIntervalMs = 50;

    static ScriptedAnswer reply(int status, const QByteArray &body = {}, const HttpHeaders &headers = {});
    static ScriptedAnswer of(Kind kind);
    // An answer of about totalBytes that the client must take in as it comes: body, then unit again
    // and again.
    static ScriptedAnswer stream(int status, const QByteArray &body, const QByteArray &unit, qint64 totalBytes,
                                 bool announceLength, const HttpHeaders &headers = {});
    // The same, sent chunked: every unit a chunk of its own, then the last, empty chunk.
    static ScriptedAnswer chunkedStream(int status, const QByteArray &body, const QByteArray &unit, qint64 totalBytes,
                                        const HttpHeaders &headers = {});
    static ScriptedAnswer trickle(int status, const QByteArray &body, int intervalMs);
};

// A small HTTP/1.1 server on 127.0.0.1 that answers requests from a script, one answer per request in
// the order they arrive, for the faults a real WebDAV server will not produce on demand. A request
// that finds the script empty goes to the responder, when there is one, once it has arrived whole;
// otherwise it is answered 500 and counted as unscripted.
class ScriptedHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    bool start();
    // Speaks TLS with this certificate; clients see whatever they make of it.
    bool startTls(const QSslCertificate &certificate, const QSslKey &key);

    QUrl url(const QString &path = QString()) const; // http(s)://127.0.0.1:port + path
    void enqueue(const ScriptedAnswer &answer);
    using Responder = std::function<ScriptedAnswer(const ScriptedRequest &request)>;
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    int pendingAnswers() const { return int(m_script.size()); }

    const QList<ScriptedRequest> &requests() const { return m_requests; }
    int unscripted() const { return m_unscripted; }
    int connectionsAccepted() const { return m_accepted; }
    int openConnections() const;
    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 bytesSent() const { return m_bytesSent; } // everything handed to the sockets
    // Whether a streamed or trickled answer was still unfinished when its client went away.
    int answersCutShort() const { return m_cutShort; }
    // Reads again on connections whose upload was stalled, and drops what arrives, so that a close by
    // the client is seen.
    void resumeReading();

signals:
    void requestStarted(); // a request's headers are in
    void connectionClosed();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;

    void readFrom(Connection *connection);
    void process(Connection *connection);
    void finishRequest(Connection *connection);
    void answer(Connection *connection, const ScriptedAnswer &answer);
    void send(Connection *connection, const QByteArray &data);
    void pump(Connection *connection);
    void trickle(Connection *connection);

    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
    std::deque<ScriptedAnswer> m_script;
    Responder m_responder;
    QList<ScriptedRequest> m_requests;
    QList<Connection *> m_connections;
    int m_unscripted = 0;
    int m_accepted = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesSent = 0;
    int m_cutShort = 0;
};

} // namespace corkwren
