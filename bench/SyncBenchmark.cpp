// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// The cost of a sync pass against a folder target, at 100, 1,000 and 10,000 notes: the first pass of new
// notes against the floor of writing files of the same sizes through a temporary file and a rename; a
// fresh device taking in every note of the target against the floor of reading every file once; and a
// pass with nothing to do against the floor of looking at every file of the notes folder once with
// readdir and fstatat. And a pass that writes an edit of each of 1,000 synced notes (conditional
// replacements) against the floor of replacing the same files through a temporary file and a rename.
#include "store/NoteStore.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLedger.h"
#include "sync/Target.h"
#include "sync/backends/FolderBackend.h"

#include "PlainFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace corkwren;

namespace {

struct Device
{
    QTemporaryDir dir;
    QString target;
    std::unique_ptr<NoteStore> store;

    explicit Device(int notes, const QString &joining = QString())
    {
        target = joining.isEmpty() ? dir.filePath(QStringLiteral("target")) : joining;
        QDir().mkpath(target);
        store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("corkwren.sqlite")));
        if (!store->open())
            qFatal("cannot open the store: %s", qPrintable(store->lastError()));
        for (int i = 0; i < notes; ++i) {
            const Note note = store->createNote(QStringLiteral("yellow"));
            if (!store->setBody(note.id, QStringLiteral("Note %1: a line or two of what someone wrote down.").arg(i)))
                qFatal("cannot write a note: %s", qPrintable(store->lastError()));
        }
        if (!joining.isEmpty())
            return;
        FolderBackend backend(target);
        ConnectOptions options;
        options.encrypt = false;
        prepareTarget(backend, options);
    }

    SyncReport sync()
    {
        FolderBackend backend(target);
        SyncEngine engine(*store, backend, SyncKeys{});
        return engine.run();
    }

    // A fresh, empty target for the next round. The old ones stay until the end: deleting thousands of
    // files between rounds makes the file system's inode allocation, not the pass, the thing measured.
    void freshTarget()
    {
        target = dir.filePath(QStringLiteral("target-%1").arg(++round));
        QDir().mkpath(target);
        FolderBackend backend(target);
        ConnectOptions options;
        options.encrypt = false;
        prepareTarget(backend, options);
        if (!SyncLedger(*store).clearSyncState())
            qFatal("cannot reset the sync state: %s", qPrintable(store->lastError()));
    }
    int round = 0;
};

void BM_FirstPass(benchmark::State &state)
{
    const int count = int(state.range(0));
    Device device(count);
    for (auto _ : state) {
        state.PauseTiming();
        device.freshTarget();
        state.ResumeTiming();
        const SyncReport report = device.sync();
        if (report.pushed != count)
            state.SkipWithError("the first pass did not write every note");
    }
}

// The floor: the same number of files, of the same sizes, each through a temporary file and a rename.
void BM_WriteFilesFloor(benchmark::State &state)
{
    Device device(int(state.range(0)));
    device.sync();
    QList<QPair<QString, QByteArray>> files;
    const QString notes = device.target + QStringLiteral("/CorkWren/notes/");
    for (const QString &name : QDir(notes).entryList(QDir::Files)) {
        QFile file(notes + name);
        file.open(QIODevice::ReadOnly);
        files.append({name, file.readAll()});
    }
    for (auto _ : state) {
        // Into a fresh target's notes folder, as the pass writes: where a folder lies decides where the
        // file system allocates its files, and that costs differently from one place to another.
        state.PauseTiming();
        device.freshTarget();
        const QString floor = device.target + QStringLiteral("/CorkWren/notes/");
        state.ResumeTiming();
        for (const auto &[name, data] : files) {
            const QString temporary = floor + QLatin1Char('.') + name + QStringLiteral(".tmp");
            QFile file(temporary);
            file.open(QIODevice::WriteOnly);
            file.write(data);
            file.close();
            QFile::rename(temporary, floor + name);
        }
    }
}

// A device joining a target that holds every note already: each new device's first pass, in a database
// of its own.
void BM_FreshDevice(benchmark::State &state)
{
    const int count = int(state.range(0));
    Device source(count);
    source.sync();
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<Device>(0, source.target);
        state.ResumeTiming();
        const SyncReport report = fresh->sync();
        state.PauseTiming();
        if (report.pulled != count)
            state.SkipWithError("the fresh device did not take in every note");
        fresh.reset();
        state.ResumeTiming();
    }
}

// The floor of taking in a target: every note file read once.
void BM_ReadFilesFloor(benchmark::State &state)
{
    const int count = int(state.range(0));
    Device device(count);
    device.sync();
    const QString notes = device.target + QStringLiteral("/CorkWren/notes/");
    const QStringList names = QDir(notes).entryList(QDir::Files);
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const QString &name : names) {
            QFile file(notes + name);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
        if (names.size() != count || bytes == 0)
            state.SkipWithError("wrong number of files");
    }
}

// Every note edited since the last pass, so that the pass replaces each file conditionally on its etag.
void BM_EditPass1000(benchmark::State &state)
{
    Device device(1000);
    device.sync();
    const QList<Note> notes = device.store->loadNotes();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (const Note &note : notes)
            if (!device.store->setBody(note.id, note.body + QStringLiteral(" (edit %1)").arg(round)))
                qFatal("cannot edit a note: %s", qPrintable(device.store->lastError()));
        state.ResumeTiming();
        const SyncReport report = device.sync();
        if (report.pushed != 1000)
            state.SkipWithError("the pass did not write every edit");
    }
}

// The floor: the same files replaced in place of their old versions, each through a temporary file and
// a rename.
void BM_ReplaceFilesFloor1000(benchmark::State &state)
{
    Device device(1000);
    device.sync();
    const QString notes = device.target + QStringLiteral("/CorkWren/notes/");
    QList<QPair<QString, QByteArray>> files;
    for (const QString &name : QDir(notes).entryList(QDir::Files)) {
        QFile file(notes + name);
        file.open(QIODevice::ReadOnly);
        files.append({name, file.readAll() + " "});
    }
    for (auto _ : state) {
        for (const auto &[name, data] : files) {
            const QString temporary = notes + QLatin1Char('.') + name + QStringLiteral(".tmp");
            QFile file(temporary);
            file.open(QIODevice::WriteOnly);
            file.write(data);
            file.close();
            ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(notes + name).constData());
        }
    }
}

void BM_NoOpPass(benchmark::State &state)
{
    Device device(int(state.range(0)));
    device.sync();
    // Passes run minutes apart: by the third, every file has been seen, and hashed again once its status
    // has settled, so that its etag is reused.
    device.sync();
    QThread::msleep(FolderBackend::tagSettlesAfterMs);
    device.sync();
    for (auto _ : state) {
        const SyncReport report = device.sync();
        if (report.pushed != 0 || report.pulled != 0)
            state.SkipWithError("a pass with nothing to do did something");
    }
}

// The floor of a pass with nothing to do: every name of the notes folder read and its status taken, the
// least that can tell whether any file changed.
void BM_ListAndStatFloor(benchmark::State &state)
{
    const int count = int(state.range(0));
    Device device(count);
    device.sync();
    const QByteArray notes = QFile::encodeName(device.target + QStringLiteral("/CorkWren/notes"));
    for (auto _ : state) {
        if (plainFilesIn(notes) != count)
            state.SkipWithError("wrong number of files");
    }
}

} // namespace

BENCHMARK(BM_FirstPass)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriteFilesFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FreshDevice)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadFilesFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EditPass1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplaceFilesFloor1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NoOpPass)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListAndStatFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
