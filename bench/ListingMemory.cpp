// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// The memory a WebDAV listing of many entries takes: the backend lists a folder of ENTRIES (200,000)
// entries, as Apache words them, served by a child process of this program (so that the server's memory
// is not counted) as fast as the backend reads. Prints the time and the process's peak resident memory,
// before and after the listing. Run by listing-memory.sh.
#include "sync/backends/WebDavBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

using namespace corkwren;

namespace {

// VmRSS or VmHWM of this process, in MiB.
double residentMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The field name includes its colon, and the extra 1 skips the tab after it. The kernel
        // gives kB: "VmRSS:", a tab and "20480 kB" yield 20480 / 1024 = 20 MiB.
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

QByteArray entry(int i)
{
    // The large base keeps the number at eight hex digits, so entries differ in name and etag but
    // not in length: 10 gives "1000000a", and with "abcd" the twelve digits of the name's last
    // group.
    const QByteArray id = QByteArray::number(0x10000000 + i, 16);
    return "<D:response xmlns:lp1=\"DAV:\" xmlns:lp2=\"http://apache.org/dav/props/\">\n<D:href>/dav/bench/"
           "CorkWren/notes/01a29958-b76f-758d-8ebe-" +
           id + "abcd.json</D:href>\n<D:propstat>\n<D:prop>\n<lp1:resourcetype/>\n<lp1:getetag>\"13c-" + id +
           "858c3\"</lp1:getetag>\n<lp1:getlastmodified>Mon, 21 Dec 2026 16:04:19 GMT</lp1:getlastmodified>\n"
           "<lp1:getcontentlength>316</lp1:getcontentlength>\n</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n"
           "</D:propstat>\n</D:response>\n";
}

QByteArray chunk(const QByteArray &data)
{
    // The length is in hex, as HTTP chunks need: 26 bytes are announced as "1a". Empty data would
    // come out as the chunk that ends the body.
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// Answers one PROPFIND with the folder and its files, chunked, written as fast as the client takes it.
int serve(int files)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    std::printf("%d\n", int(server.serverPort()));
    // Standard output is a pipe here and so buffered; without the flush the parent would wait for
    // the port until its timeout.
    std::fflush(stdout);
    QTcpSocket *socket = nullptr;
    QByteArray request;
    bool answering = false;
    bool done = false;
    int next = 0;
    // Queues chunks of up to 200 entries until 256 KiB wait in the socket, then returns;
    // bytesWritten calls it again as the client reads, so the answer is never built whole. For
    // 199,999 files that makes 999 full chunks and one of 199 entries, which also carries the
    // closing tag.
    const auto pump = [&] {
        while (!done && socket->bytesToWrite() < (256 << 10)) {
            QByteArray data;
            for (int i = 0; i < 200 && next < files; ++i)
                data += entry(next++);
            if (next == files) {
                data += "</D:multistatus>\n";
                done = true;
            }
            socket->write(chunk(data));
        }
        if (done) {
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        }
    };
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [&] {
            request += socket->readAll();
            // The request can arrive in pieces: the answer waits for the blank line after the
            // headers, and the flag keeps later data from starting a second one.
            if (answering || !request.contains("\r\n\r\n"))
                return;
            answering = true;
            socket->write(
                "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml; charset=utf-8\r\n"
                "Transfer-Encoding: chunked\r\n\r\n" +
                chunk("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n"
                      "<D:response><D:href>/dav/bench/CorkWren/notes/</D:href><D:propstat><D:prop>"
                      "<D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>\n"));
            pump();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, [&] {
            if (answering)
                pump();
        });
        // One connection is all the child serves; its end stops the event loop and with it the
        // process.
        QObject::connect(socket, &QTcpSocket::disconnected, qApp, &QCoreApplication::quit);
    });
    return QCoreApplication::exec();
}

int measure(int entries)
{
    QProcess server;
    // One entry fewer is asked for because the child also lists the folder itself: 200,000 entries
    // are the folder and 199,999 files.
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve"), QString::number(entries - 1)});
    if (!server.waitForReadyRead(10000))
        qFatal("the listing server did not start");
    const int port = server.readLine().trimmed().toInt();

    QUrl url(QStringLiteral("http://127.0.0.1/dav/bench/"));
    url.setPort(port);
    WebDavBackend dav(url, QString(), QString());
    // Read once the backend exists, so that the growth printed below leaves out the cost of
    // setting up.
    const double before = residentMiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const BackendResult listing = dav.list(QStringLiteral("CorkWren/notes"));
    const qint64 ms = timer.elapsed();
    if (listing.status != BackendStatus::Ok)
        qFatal("the listing failed: %s", qPrintable(listing.message));
    // VmHWM is the highest value since the process began, so it keeps a peak that has already been
    // released when the listing returns.
    const double peak = residentMiB("VmHWM:");
    std::printf("%d entries listed (%lld files) in %lld ms; resident before %.1f MiB, peak %.1f MiB (+%.1f MiB); "
                "the backend held at most %.2f MiB of the answer\n",
                entries, qint64(listing.entries.size()), ms, before, peak, peak - before,
                double(dav.peakAnswerBytes()) / (1 << 20));
    server.waitForFinished(10000);
    return 0;
}

} // namespace

// The same executable plays both roles: with "serve" and a file count it is the server, otherwise
// it measures and starts itself again as that server.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("serve"))
        return serve(args.value(2).toInt());
    const int entries = qEnvironmentVariableIsSet("ENTRIES") ? qEnvironmentVariableIntValue("ENTRIES") : 200000;
    int status = 0;
    // Runs once the event loop has started, since a quit() before exec() would have no effect;
    // status is read only after the loop ends.
    QTimer::singleShot(0, &app, [&] {
        status = measure(entries);
        app.quit();
    });
    app.exec();
    return status;
}
