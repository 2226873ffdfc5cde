// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// The cost of sync passes through the WebDAV backend against a real Apache httpd with mod_dav (started
// by webdav-ratios.sh): the first pass of 1,000 new notes against the floor of the same uploads sent
// by curl over one keep-alive connection, and a pass with nothing to do, with its number of requests
// counted in Apache's access log.
#include "store/NoteStore.h"
#include "support/ApacheServer.h"
#include "sync/SyncEngine.h"
#include "sync/Target.h"
#include "sync/backends/WebDavBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace corkwren;

namespace {

const int noteCount = 1000;

ApacheServer server;

qint64 accessLogLines()
{
    // Apache writes a line when a request is done; give the last one a moment.
    QThread::msleep(100);
    QFile log(server.accessLog);
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    return log.readAll().count('\n');
}

QUrl folderUrl(const QString &folder)
{
    return server.url.resolved(QUrl(folder + QLatin1Char('/')));
}

std::unique_ptr<WebDavBackend> backendFor(const QString &folder)
{
    return std::make_unique<WebDavBackend>(folderUrl(folder), server.user, server.password);
}

QString newFolder()
{
    const QString folder = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    WebDavBackend root(server.url, server.user, server.password);
    if (root.makeDirectory(folder).status != BackendStatus::Ok)
        qFatal("cannot create %s on the server", qPrintable(folder));
    return folder;
}

struct Device
{
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store;
    QString folder;

    Device()
    {
        store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("corkwren.sqlite")));
        if (!store->open())
            qFatal("cannot open the store: %s", qPrintable(store->lastError()));
        for (int i = 0; i < noteCount; ++i) {
            const Note note = store->createNote(QStringLiteral("yellow"));
            store->setBody(note.id, QStringLiteral("Note %1: a line or two of what someone wrote down.").arg(i));
        }
        folder = newFolder();
        ConnectOptions options;
        options.encrypt = false;
        const ConnectResult connected = prepareTarget(*backendFor(folder), options);
        if (connected.status != ConnectStatus::Connected)
            qFatal("cannot prepare the target: %s", qPrintable(connected.message));
    }

    SyncReport sync()
    {
        const auto backend = backendFor(folder);
        SyncEngine engine(*store, *backend, SyncKeys{});
        return engine.run();
    }
};

struct Timed
{
    double ms = 0;
    qint64 requests = 0;
};

Timed timedPass(Device &device, int pushed, const char *what)
{
    const qint64 before = accessLogLines();
    QElapsedTimer timer;
    timer.start();
    const SyncReport report = device.sync();
    Timed timed{double(timer.nsecsElapsed()) / 1e6, 0};
    timed.requests = accessLogLines() - before;
    if (report.status != SyncStatus::Synced || report.pushed != pushed)
        qFatal("%s: status %d, pushed %d: %s", what, int(report.status), report.pushed, qPrintable(report.message));
    return timed;
}

QByteArray quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + bytes + '"';
}

using Files = QList<QPair<QString, QByteArray>>; // path on the target, content

Files noteFiles(const Device &device)
{
    const auto source = backendFor(device.folder);
    const BackendResult listing = source->list(targetNotesPath);
    if (listing.status != BackendStatus::Ok || listing.entries.size() != noteCount)
        qFatal("cannot list the notes: %s", qPrintable(listing.message));
    Files files;
    for (const RemoteEntry &entry : listing.entries) {
        const QString path = targetNotesPath + QLatin1Char('/') + entry.name;
        files.append({path, source->read(path).data});
    }
    return files;
}

std::unique_ptr<WebDavBackend> emptyTarget()
{
    auto backend = backendFor(newFolder());
    backend->makeDirectory(targetTopFolder);
    backend->makeDirectory(targetNotesPath);
    return backend;
}

// The backend alone: the same files written create-only, without the engine and the store around it.
double backendWrites(const Files &files)
{
    const auto backend = emptyTarget();
    QElapsedTimer timer;
    timer.start();
    for (const auto &[path, data] : files) {
        if (backend->write(path, data, {WriteMode::CreateOnly, {}}).status != BackendStatus::Ok)
            qFatal("cannot write %s", qPrintable(path));
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// The floor: every note file of the device's target uploaded again, create-only, into a new folder,
// each upload followed by the depth-0 PROPFIND that Apache's tag-less PUT answers call for, all from
// one curl process over one keep-alive connection.
double curlFloor(const Files &files, QTemporaryDir &scratch)
{
    const QString folder = newFolder();
    const auto floor = backendFor(folder);
    floor->makeDirectory(targetTopFolder);
    floor->makeDirectory(targetNotesPath);

    const QString propfind = scratch.filePath(QStringLiteral("propfind.xml"));
    QFile body(propfind);
    body.open(QIODevice::WriteOnly);
    body.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
               "<d:getetag/><d:getlastmodified/><d:getcontentlength/></d:prop></d:propfind>");
    body.close();

    QByteArray config;
    const QByteArray user = quoted(server.user + QLatin1Char(':') + server.password);
    for (const auto &[path, data] : files) {
        const QString local = scratch.filePath(path.section(QLatin1Char('/'), -1));
        QFile out(local);
        out.open(QIODevice::WriteOnly);
        out.write(data);
        out.close();
        const QByteArray url = quoted(QString::fromLatin1(folderUrl(folder).resolved(QUrl(path)).toEncoded()));
        config += "url = " + url + "\nrequest = PUT\nuser = " + user + "\ndata-binary = " + quoted('@' + local) +
                  "\nheader = \"Content-Type: application/json\"\nheader = \"If-None-Match: *\"\n"
                  "output = /dev/null\nnext\n";
        config += "url = " + url + "\nrequest = PROPFIND\nuser = " + user +
                  "\ndata-binary = " + quoted('@' + propfind) +
                  "\nheader = \"Depth: 0\"\nheader = \"Content-Type: application/xml; charset=utf-8\"\n"
                  "output = /dev/null\nnext\n";
    }
    config.chop(int(qstrlen("next\n"))); // nothing follows the last request
    const QString configPath = scratch.filePath(QStringLiteral("curl.conf"));
    QFile configFile(configPath);
    configFile.open(QIODevice::WriteOnly);
    configFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    configFile.write(config);
    configFile.close();

    const qint64 before = accessLogLines();
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"--silent", "--show-error", "--fail", "--config", configPath});
    if (!curl.waitForFinished(300000) || curl.exitCode() != 0)
        qFatal("curl failed: %s", curl.readAllStandardError().constData());
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const qint64 requests = accessLogLines() - before;
    if (requests != 2 * noteCount)
        qFatal("curl sent %lld requests instead of %d", requests, 2 * noteCount);
    return ms;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<ApacheServer> found = ApacheServer::fromEnvironment(&error);
    if (!found)
        qFatal("%s", qPrintable(error));
    server = *found;
    const int repetitions =
        qEnvironmentVariableIsSet("REPETITIONS") ? qMax(1, qEnvironmentVariableIntValue("REPETITIONS")) : 3;

    QList<double> first, floor, alone, settling, idle;
    qint64 firstRequests = 0, settlingRequests = 0, idleRequests = 0;
    for (int i = 0; i < repetitions; ++i) {
        Device device;
        const Timed pass = timedPass(device, noteCount, "first pass");
        first << pass.ms;
        firstRequests = pass.requests;

        // Apache's tags are weak for a second after a write and strong after it, so the first pass
        // with nothing to do sees every tag change once.
        QThread::msleep(1500);
        const Timed settle = timedPass(device, 0, "pass after the tags turned strong");
        settling << settle.ms;
        settlingRequests = settle.requests;
        const Timed noOp = timedPass(device, 0, "pass with nothing to do");
        idle << noOp.ms;
        idleRequests = noOp.requests;

        const Files files = noteFiles(device);
        QTemporaryDir scratch;
        floor << curlFloor(files, scratch);
        alone << backendWrites(files);
    }

    std::printf("first pass of %d new notes: %.0f ms, %lld requests (median of %d)\n", noteCount, median(first),
                firstRequests, repetitions);
    std::printf("curl floor, PUT + PROPFIND per note on one connection: %.0f ms\n", median(floor));
    std::printf("first pass / floor: %.2f (goal <= 1.3)\n", median(first) / median(floor));
    std::printf("the backend alone, the same create-only writes: %.0f ms, %.2f of the floor\n", median(alone),
                median(alone) / median(floor));
    std::printf("first pass after the tags turned strong: %.0f ms, %lld requests\n", median(settling),
                settlingRequests);
    std::printf("pass with nothing to do over %d notes: %.0f ms, %lld requests (goal <= 8)\n", noteCount, median(idle),
                idleRequests);
    return 0;
}
