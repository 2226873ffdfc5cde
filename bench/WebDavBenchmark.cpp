// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// The cost of sync passes through the WebDAV backend against a real Apache httpd with mod_dav (started
// by webdav-ratios.sh): the first pass of 100, 1,000 and 10,000 new notes of a program run (probe and
// write lock included), plain and encrypted, against the floor of the same uploads sent by curl over one
// keep-alive connection; a fresh device downloading them against curl's listing and GETs; and a pass
// with nothing to do against curl sending its nine requests; with the number of requests of each pass
// counted in Apache's access log. The ratio to the floor at each size shows whether a request costs
// more the more requests came before it. Then the ways of keeping two devices' overwrites of one note
// apart, against reading every write back: one write lock on the notes folder for a push, or a lock per
// file.
#include "store/NoteStore.h"
#include "support/ApacheServer.h"
#include "support/NoteState.h"
#include "sync/SyncEngine.h"
#include "sync/Target.h"
#include "sync/backends/WebDavBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

using namespace corkwren;

namespace {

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

    SyncKeys keys;

    // A device with noteCount notes of its own and a new target; or, with a folder, a fresh device
    // joining that target.
    explicit Device(int noteCount, bool encrypt = false, const QString &joining = QString())
    {
        store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("corkwren.sqlite")));
        if (!store->open())
            qFatal("cannot open the store: %s", qPrintable(store->lastError()));
        for (int i = 0; i < noteCount; ++i) {
            const Note note = store->createNote(QStringLiteral("yellow"));
            if (!store->setBody(note.id, QStringLiteral("Note %1: a line or two of what someone wrote down.").arg(i)))
                qFatal("cannot write a note: %s", qPrintable(store->lastError()));
        }
        folder = joining.isEmpty() ? newFolder() : joining;
        ConnectOptions options;
        options.encrypt = encrypt;
        if (encrypt) {
            options.password = QStringLiteral("bench password");
            options.confirmPassword = options.password;
            // The key is derived at connect, not in a pass: the cheapest parameters will do.
            options.kdf = testKdf();
        }
        const ConnectResult connected = prepareTarget(*backendFor(folder), options);
        if (connected.status != ConnectStatus::Connected)
            qFatal("cannot prepare the target: %s", qPrintable(connected.message));
        keys = SyncKeys{connected.encrypted, connected.keyId, connected.key};
    }

    SyncReport sync()
    {
        const auto backend = backendFor(folder);
        SyncEngine engine(*store, *backend, keys);
        return engine.run();
    }
};

struct Timed
{
    double ms = 0;
    double cpuMs = 0; // of this process, all its threads: what grows if a request costs more than the last
    qint64 requests = 0;
};

Timed timedPass(Device &device, int pushed, const char *what, int pulled = 0)
{
    const qint64 before = accessLogLines();
    QElapsedTimer timer;
    timer.start();
    const std::clock_t cpu = std::clock();
    const SyncReport report = device.sync();
    Timed timed{double(timer.nsecsElapsed()) / 1e6, double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC, 0};
    timed.requests = accessLogLines() - before;
    if (report.status != SyncStatus::Synced || report.pushed != pushed || report.pulled != pulled)
        qFatal("%s: status %d, pushed %d, pulled %d: %s", what, int(report.status), report.pushed, report.pulled,
               qPrintable(report.message));
    return timed;
}

QByteArray quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + bytes + '"';
}

using Files = QList<QPair<QString, QByteArray>>; // path on the target, content

Files noteFiles(const Device &device, int noteCount)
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

// The backend alone: the same files written create-only, without the engine and the store around it;
// with underLock, inside one write lock of the notes folder, as a push sends them.
double backendWrites(const Files &files, bool underLock)
{
    const auto backend = emptyTarget();
    QElapsedTimer timer;
    timer.start();
    if (underLock && backend->beginWrites(targetNotesPath).status != BackendStatus::Ok)
        qFatal("cannot lock the notes folder");
    for (const auto &[path, data] : files) {
        if (backend->write(path, data, {WriteMode::CreateOnly, {}}).status != BackendStatus::Ok)
            qFatal("cannot write %s", qPrintable(path));
    }
    backend->endWrites();
    return double(timer.nsecsElapsed()) / 1e6;
}

// One request for curl to send: a verb, a path below the server's root, a body file, extra headers.
struct CurlRequest
{
    QByteArray verb;
    QUrl url;
    QString bodyFile;
    QList<QByteArray> headers;
};

struct CurlTimes
{
    // The sum of curl's own times of its transfers, from the start of each to its end: the floor. The
    // few milliseconds that curl takes to start, before its first request, are no part of what the
    // requests cost, and would flatter every floor short enough for them to count.
    double transfers = 0;
    double wall = 0; // curl's whole run, its start included
};

// Sends the requests one after another from one curl process over one keep-alive connection: what the
// same requests cost without this program around them.
CurlTimes curlTimes(const QList<CurlRequest> &requests, QTemporaryDir &scratch)
{
    QByteArray config;
    const QByteArray user = quoted(server.user + QLatin1Char(':') + server.password);
    for (const CurlRequest &request : requests) {
        config += "url = " + quoted(QString::fromLatin1(request.url.toEncoded())) + "\nrequest = " + request.verb +
                  "\nuser = " + user + "\n";
        if (!request.bodyFile.isEmpty())
            config += "data-binary = " + quoted('@' + request.bodyFile) + "\n";
        for (const QByteArray &header : request.headers)
            config += "header = \"" + header + "\"\n";
        config += "output = /dev/null\nwrite-out = \"%{time_total}\\n\"\nnext\n";
    }
    config.chop(int(qstrlen("next\n"))); // nothing follows the last request
    const QString configPath = scratch.filePath(QStringLiteral("curl.conf"));
    QFile configFile(configPath);
    configFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    configFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    configFile.write(config);
    configFile.close();

    const qint64 before = accessLogLines();
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"--silent", "--show-error", "--config", configPath});
    if (!curl.waitForFinished(300000) || curl.exitCode() != 0)
        qFatal("curl failed: %s", curl.readAllStandardError().constData());
    CurlTimes measured;
    measured.wall = double(timer.nsecsElapsed()) / 1e6;
    const QList<QByteArray> times = curl.readAllStandardOutput().split('\n');
    qsizetype timed = 0;
    for (const QByteArray &time : times) {
        bool ok = false;
        const double transfer = time.toDouble(&ok);
        if (ok) {
            measured.transfers += transfer * 1000.0;
            ++timed;
        }
    }
    const qint64 sent = accessLogLines() - before;
    if (sent != requests.size() || timed != requests.size())
        qFatal("curl sent %lld requests and timed %lld instead of %lld", sent, qint64(timed), qint64(requests.size()));
    return measured;
}

double curlTime(const QList<CurlRequest> &requests, QTemporaryDir &scratch)
{
    return curlTimes(requests, scratch).transfers;
}

QString propfindBody(QTemporaryDir &scratch)
{
    const QString path = scratch.filePath(QStringLiteral("propfind.xml"));
    QFile body(path);
    body.open(QIODevice::WriteOnly | QIODevice::Truncate);
    body.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
               "<d:getetag/><d:getlastmodified/><d:getcontentlength/></d:prop></d:propfind>");
    return path;
}

const QList<QByteArray> propfindHeaders(const QByteArray &depth)
{
    return {"Depth: " + depth, "Content-Type: application/xml; charset=utf-8"};
}

// The floor of a first push: every note file of the device's target uploaded again, create-only, into a
// new folder, each upload followed by the depth-0 PROPFIND that Apache's tag-less PUT answers call for.
double curlFloor(const Files &files, QTemporaryDir &scratch)
{
    const QString folder = newFolder();
    const auto floor = backendFor(folder);
    floor->makeDirectory(targetTopFolder);
    floor->makeDirectory(targetNotesPath);
    const QString propfind = propfindBody(scratch);
    QList<CurlRequest> requests;
    for (const auto &[path, data] : files) {
        const QString local = scratch.filePath(path.section(QLatin1Char('/'), -1));
        QFile out(local);
        out.open(QIODevice::WriteOnly);
        out.write(data);
        out.close();
        const QUrl url = folderUrl(folder).resolved(QUrl(path));
        requests.append({"PUT", url, local, {"Content-Type: application/json", "If-None-Match: *"}});
        requests.append({"PROPFIND", url, propfind, propfindHeaders("0")});
    }
    return curlTime(requests, scratch);
}

// The floor of a fresh device: the listing of the notes and a GET of every file.
double curlDownloadFloor(const QString &folder, const Files &files, QTemporaryDir &scratch)
{
    QList<CurlRequest> requests{{"PROPFIND", folderUrl(folder).resolved(QUrl(targetNotesPath + QLatin1Char('/'))),
                                 propfindBody(scratch), propfindHeaders("1")}};
    for (const auto &[path, data] : files)
        requests.append({"GET", folderUrl(folder).resolved(QUrl(path)), {}, {}});
    return curlTime(requests, scratch);
}

// The floor of a pass with nothing to do: its nine requests (info.json, the device record, the lock
// folder, the sync lock and its tag, the notes folder, the device record again and its tag, the lock's
// removal).
CurlTimes curlQuietFloor(const QString &folder, QTemporaryDir &scratch)
{
    const QUrl base = folderUrl(folder);
    const QString propfind = propfindBody(scratch);
    const QString record = scratch.filePath(QStringLiteral("record.json"));
    const QByteArray recordText = "{\n    \"deviceId\": \"bench\",\n    \"updatedAt\": 1800000000000\n}\n";
    QFile out(record);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(recordText);
    out.close();
    const QString devicePath = targetDevicesPath + QStringLiteral("/bench.json");
    // The pass reads a record that is there.
    if (backendFor(folder)->write(devicePath, recordText, WriteCondition{}).status != BackendStatus::Ok)
        qFatal("cannot write the floor's device record");
    const QUrl lock = base.resolved(QUrl(targetLocksPath + QStringLiteral("/sync_bench.json")));
    const QUrl device = base.resolved(QUrl(devicePath));
    const QList<CurlRequest> requests{
        {"GET", base.resolved(QUrl(targetInfoPath)), {}, {}},
        {"GET", device, {}, {}},
        {"PROPFIND", base.resolved(QUrl(targetLocksPath + QLatin1Char('/'))), propfind, propfindHeaders("1")},
        {"PUT", lock, record, {"Content-Type: application/json"}},
        {"PROPFIND", lock, propfind, propfindHeaders("0")},
        {"PROPFIND", base.resolved(QUrl(targetNotesPath + QLatin1Char('/'))), propfind, propfindHeaders("1")},
        {"PUT", device, record, {"Content-Type: application/json"}},
        {"PROPFIND", device, propfind, propfindHeaders("0")},
        {"DELETE", lock, {}, {}},
    };
    return curlTimes(requests, scratch);
}

// Overwrites of existing notes with their strong tags, as a push of edits sends them.
enum class Guard
{
    ReadBack,   // no lock; each write read back
    FolderLock, // one lock on the notes folder around all writes
    FileLock    // a lock on each file around its write
};

struct Measured
{
    double ms = 0;
    qint64 requests = 0;
};

Measured overwrites(int count, Guard guard)
{
    const auto backend = emptyTarget();
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path =
            targetNotesPath + QStringLiteral("/%1.json").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (backend->write(path, "{\"v\": 1}", {WriteMode::CreateOnly, {}}).status != BackendStatus::Ok)
            qFatal("cannot write %s", qPrintable(path));
        paths << path;
    }
    QThread::msleep(1200); // until Apache's tags are strong
    const BackendResult listing = backend->list(targetNotesPath);
    QHash<QString, QString> tags;
    for (const RemoteEntry &entry : listing.entries)
        tags.insert(targetNotesPath + QLatin1Char('/') + entry.name, entry.etag);

    const qint64 before = accessLogLines();
    QElapsedTimer timer;
    timer.start();
    if (guard == Guard::FolderLock && backend->beginWrites(targetNotesPath).status != BackendStatus::Ok)
        qFatal("cannot lock the notes folder");
    for (const QString &path : std::as_const(paths)) {
        if (guard == Guard::FileLock && backend->beginFileWrites(path).status != BackendStatus::Ok)
            qFatal("cannot lock %s", qPrintable(path));
        const BackendResult written = backend->write(path, "{\"v\": 2}", {WriteMode::IfMatch, tags.value(path)});
        if (written.status != BackendStatus::Ok)
            qFatal("cannot overwrite %s: %s", qPrintable(path), qPrintable(written.message));
        if (guard == Guard::ReadBack && backend->read(path).data != "{\"v\": 2}")
            qFatal("%s does not read back", qPrintable(path));
        if (guard == Guard::FileLock)
            backend->endWrites();
    }
    if (guard == Guard::FolderLock)
        backend->endWrites();
    Measured measured{double(timer.nsecsElapsed()) / 1e6, 0};
    measured.requests = accessLogLines() - before;
    return measured;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Size
{
    int notes = 0;
    QList<double> first, firstCpu, floor, alone, aloneLocked, settling, idle, idleCpu, idleFloor, idleCurlRun, sealed,
        sealedFloor, fresh, freshFloor;
    qint64 firstRequests = 0, settlingRequests = 0, idleRequests = 0, freshRequests = 0;
};

QList<int> sizesFromEnvironment()
{
    QList<int> sizes;
    const QString listed = qEnvironmentVariable("SIZES", QStringLiteral("100,1000,10000"));
    for (const QString &part : listed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int notes = part.trimmed().toInt();
        if (notes > 0)
            sizes << notes;
    }
    return sizes;
}

void printQuiet(const Size &size, int repetitions, int quietPasses)
{
    const double floor = median(size.idleFloor);
    const double goal = size.notes >= 10000 ? 1.3 : 1.5;
    std::printf("%d notes: pass with nothing to do %.1f ms (cpu %.1f ms), %lld requests / floor of its requests "
                "%.1f ms = %.2f (goal <= %.1f, 9 requests; median of %d x %d; curl's whole run %.1f ms)\n",
                size.notes, median(size.idle), median(size.idleCpu), size.idleRequests, floor,
                median(size.idle) / floor, goal, repetitions, quietPasses, median(size.idleCurlRun));
}

int measure()
{
    QString error;
    const std::optional<ApacheServer> found = ApacheServer::fromEnvironment(&error);
    if (!found)
        qFatal("%s", qPrintable(error));
    server = *found;
    const int repetitions =
        qEnvironmentVariableIsSet("REPETITIONS") ? qMax(1, qEnvironmentVariableIntValue("REPETITIONS")) : 3;
    // A pass with nothing to do is short, and the machine's other work moves it: it is measured several
    // times in each repetition, each time beside its floor.
    const int quietPasses =
        qEnvironmentVariableIsSet("QUIET_PASSES") ? qMax(1, qEnvironmentVariableIntValue("QUIET_PASSES")) : 5;
    // Only the first pass (to have the notes there) and the passes with nothing to do, for profiling them.
    const bool quietOnly = qEnvironmentVariableIntValue("QUIET_ONLY") != 0;

    QList<Size> sizes;
    for (const int notes : sizesFromEnvironment()) {
        Size size;
        size.notes = notes;
        for (int i = 0; i < repetitions; ++i) {
            Device device(notes);
            const Timed pass = timedPass(device, notes, "first pass");
            size.first << pass.ms;
            size.firstCpu << pass.cpuMs;
            size.firstRequests = pass.requests;

            // Apache's tags are weak for a second after a write and strong after it, so the first pass
            // with nothing to do sees every tag change once.
            QThread::msleep(1500);
            const Timed settle = timedPass(device, 0, "pass after the tags turned strong");
            size.settling << settle.ms;
            size.settlingRequests = settle.requests;
            QTemporaryDir scratch;
            for (int k = 0; k < quietPasses; ++k) {
                const Timed noOp = timedPass(device, 0, "pass with nothing to do");
                size.idle << noOp.ms;
                size.idleCpu << noOp.cpuMs;
                size.idleRequests = noOp.requests;
                const CurlTimes quietFloor = curlQuietFloor(device.folder, scratch);
                size.idleFloor << quietFloor.transfers;
                size.idleCurlRun << quietFloor.wall;
            }
            if (quietOnly)
                continue;

            const Files files = noteFiles(device, notes);
            size.floor << curlFloor(files, scratch);
            size.alone << backendWrites(files, false);
            size.aloneLocked << backendWrites(files, true);

            // A fresh device joining the target downloads every note.
            Device fresh(0, false, device.folder);
            const Timed download = timedPass(fresh, 0, "fresh device", notes);
            size.fresh << download.ms;
            size.freshRequests = download.requests;
            size.freshFloor << curlDownloadFloor(device.folder, files, scratch);

            Device sealed(notes, true);
            size.sealed << timedPass(sealed, notes, "first encrypted pass").ms;
            size.sealedFloor << curlFloor(noteFiles(sealed, notes), scratch);
        }
        sizes << size;
    }

    if (quietOnly) {
        for (const Size &size : std::as_const(sizes))
            printQuiet(size, repetitions, quietPasses);
        return 0;
    }
    std::printf("medians of %d; the floor is curl sending a PUT and a PROPFIND per note over one connection\n",
                repetitions);
    std::printf("%7s %9s %10s %11s %15s %9s %10s %13s %13s\n", "notes", "requests", "pass ms", "ms/request",
                "cpu us/request", "curl ms", "pass/curl", "backend/curl", "locked/curl");
    for (const Size &size : std::as_const(sizes)) {
        const double first = median(size.first);
        const double floor = median(size.floor);
        const double requests = double(size.firstRequests);
        std::printf("%7d %9lld %10.0f %11.3f %15.0f %9.0f %10.2f %13.2f %13.2f\n", size.notes, size.firstRequests,
                    first, first / requests, median(size.firstCpu) * 1000.0 / requests, floor, first / floor,
                    median(size.alone) / floor, median(size.aloneLocked) / floor);
    }
    if (sizes.size() > 1) {
        const Size &smallest = sizes.first();
        const Size &largest = sizes.last();
        const double growth =
            (median(largest.first) / median(largest.floor)) / (median(smallest.first) / median(smallest.floor));
        std::printf("pass/curl at %d notes over pass/curl at %d: %.2f (goal: about 1, no growth)\n", largest.notes,
                    smallest.notes, growth);
        const double cpuGrowth = (median(largest.firstCpu) / double(largest.firstRequests)) /
                                 (median(smallest.firstCpu) / double(smallest.firstRequests));
        std::printf("processor time per request at %d notes over that at %d: %.2f (goal: about 1, no growth)\n",
                    largest.notes, smallest.notes, cpuGrowth);
    }
    for (const Size &size : std::as_const(sizes)) {
        std::printf("%d notes: first pass / floor %.2f (goal <= 1.0); pass after the tags turned strong %.0f ms, "
                    "%lld requests (goal 9)\n",
                    size.notes, median(size.first) / median(size.floor), median(size.settling), size.settlingRequests);
        std::printf("%d notes: encrypted first pass %.0f ms / floor %.0f ms = %.2f (goal <= 1.1)\n", size.notes,
                    median(size.sealed), median(size.sealedFloor), median(size.sealed) / median(size.sealedFloor));
        std::printf("%d notes: fresh device %.0f ms, %lld requests / floor %.0f ms = %.2f (goal <= 1.5)\n", size.notes,
                    median(size.fresh), size.freshRequests, median(size.freshFloor),
                    median(size.fresh) / median(size.freshFloor));
        printQuiet(size, repetitions, quietPasses);
    }

    std::printf("\noverwrites of existing notes, against reading each one back (median of %d):\n", repetitions);
    for (const int count : {1, 10, 100}) {
        QList<double> times[3];
        qint64 requests[3] = {};
        for (int i = 0; i < repetitions; ++i) {
            for (const Guard guard : {Guard::ReadBack, Guard::FolderLock, Guard::FileLock}) {
                const Measured measured = overwrites(count, guard);
                times[int(guard)] << measured.ms;
                requests[int(guard)] = measured.requests;
            }
        }
        const double floor = median(times[int(Guard::ReadBack)]);
        std::printf("  %3d notes: read back %.0f ms, %lld requests; folder lock %.0f ms, %lld requests, %.2f; "
                    "lock per file %.0f ms, %lld requests, %.2f\n",
                    count, floor, requests[0], median(times[1]), requests[1], median(times[1]) / floor,
                    median(times[2]), requests[2], median(times[2]) / floor);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The sync thread runs its passes from inside its event loop, and what a nested wait for an answer
    // may deliver depends on that: so do the passes here.
    QTimer::singleShot(0, &app, [&app] { app.exit(measure()); });
    return app.exec();
}
