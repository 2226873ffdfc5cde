// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// What the folder backend's listing costs on top of the work it cannot avoid: list() of a notes folder
// of 1,000 and 10,000 files of about 1 KB against a plain loop that reads and hashes the same files with
// readdir, read and the same SHA-256; list() once the files' etags are reused against readdir and
// fstatat alone; and one password hash at the default parameters.
#include "sync/Crypto.h"
#include "sync/NoteFile.h"
#include "sync/backends/FolderBackend.h"

#include "PlainFiles.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>

using namespace corkwren;

namespace {

// One folder per size, filled once with note-sized files.
QString notesFolder(int count)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    std::unique_ptr<QTemporaryDir> &dir = folders[count];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QByteArray body(1024, 'x');
        for (int i = 0; i < count; ++i) {
            QFile file(
                dir->filePath(QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-%1.json").arg(i, 12, 10, QLatin1Char('0'))));
            body[i % body.size()] = char('a' + i % 26);
            if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
                qFatal("could not fill the benchmark folder");
        }
    }
    return dir->path();
}

// The second argument: 0 reads and hashes every file, 1 lists once the files' etags are reused.
void BM_FolderList(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool reused = state.range(1) != 0;
    const QString folder = notesFolder(count);
    FolderBackend backend(QFileInfo(folder).path(), reused ? std::make_shared<FolderBackend::TagCache>() : nullptr);
    const QString relative = QFileInfo(folder).fileName();
    if (reused) {
        // Seen once, and hashed again once the statuses have settled: from then on the etags are reused.
        backend.list(relative, noteFileNamePattern(), noteFileSizeCap);
        QThread::msleep(FolderBackend::tagSettlesAfterMs);
        backend.list(relative, noteFileNamePattern(), noteFileSizeCap);
    }
    for (auto _ : state) {
        const BackendResult listed = backend.list(relative, noteFileNamePattern(), noteFileSizeCap);
        if (listed.entries.size() != count)
            state.SkipWithError("wrong number of entries");
        benchmark::DoNotOptimize(listed.entries.constData());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The floor: every file opened, read in full and hashed, with nothing but system calls around it.
void BM_PlainReadAndHash(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray folder = QFile::encodeName(notesFolder(count));
    char buffer[64 * 1024];
    for (auto _ : state) {
        int files = 0;
        DIR *dir = opendir(folder.constData());
        while (dirent *entry = readdir(dir)) {
            if (entry->d_type != DT_REG)
                continue;
            const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                hash.addData(QByteArrayView(buffer, n));
            ::close(fd);
            benchmark::DoNotOptimize(hash.result());
            ++files;
        }
        closedir(dir);
        if (files != count)
            state.SkipWithError("wrong number of files");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The floor of telling whether any file changed: every name read and its status taken.
void BM_PlainReaddirAndStat(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray folder = QFile::encodeName(notesFolder(count));
    for (auto _ : state) {
        if (plainFilesIn(folder) != count)
            state.SkipWithError("wrong number of files");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_DeriveKeyDefault(benchmark::State &state)
{
    const QByteArray salt(16, 's');
    for (auto _ : state)
        benchmark::DoNotOptimize(deriveKey(QStringLiteral("correct horse battery staple"), salt, defaultKdfParams()));
}

} // namespace

BENCHMARK(BM_FolderList)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadAndHash)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReaddirAndStat)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveKeyDefault)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
