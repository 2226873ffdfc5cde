// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// The daily backup of a database of 10,000 notes against its floor: the same database copied by the
// sqlite3 C API's online backup (what "sqlite3 notes.sqlite .backup copy" does), in the same run, the
// median of several rounds each. Then the backup as the program runs it, through BackupKeeper, while the
// UI thread goes on saving a note every few milliseconds: the longest gap between two of its turns is set
// against the longest gap of the same loop with no backup running, and against the backup's own length
// (near 1 would mean the backup ran on the UI thread).
#include "store/NoteStore.h"
#include "transfer/BackupKeeper.h"
#include "transfer/DatabaseBackup.h"
#include "transfer/NoteImport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace corkwren;

namespace {

constexpr int noteCount = 10000;
// A save of typed text as often as the program saves at most, and more.
constexpr int typingIntervalMs = 5;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Notes of a few lines of made-up words, as people write them.
void fill(NoteStore &store)
{
    QRandomGenerator random(noteCount);
    QList<ImportedNote> notes;
    for (int i = 0; i < noteCount; ++i) {
        QString text;
        const int words = 8 + int(random.bounded(120));
        for (int w = 0; w < words; ++w) {
            const int length = 2 + int(random.bounded(9));
            for (int c = 0; c < length; ++c)
                text += QChar(char16_t('a' + random.bounded(26)));
            text += w % 12 == 11 ? QLatin1Char('\n') : QLatin1Char(' ');
        }
        ImportedNote note;
        note.text = text + QString::number(i);
        notes.append(note);
    }
    const ImportSummary summary = addImportedNotes(
        store, notes, [](const QColor &) { return QStringLiteral("yellow"); },
        [](const ImportedNote &) { return QRect(); });
    if (!summary.error.isEmpty() || summary.created.size() != noteCount)
        qFatal("could not fill the database: %s", qPrintable(summary.error));
}

// The floor: sqlite3's online backup of the whole database in one step, into a new file.
double sqliteBackupMs(const QString &from, const QString &to)
{
    QFile::remove(to);
    QElapsedTimer timer;
    timer.start();
    sqlite3 *source = nullptr;
    sqlite3 *target = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(from).constData(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_open(QFile::encodeName(to).constData(), &target) != SQLITE_OK)
        qFatal("cannot open the databases");
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE)
        qFatal("sqlite3 backup failed: %s", sqlite3_errmsg(target));
    sqlite3_backup_finish(backup);
    sqlite3_close(target);
    sqlite3_close(source);
    return double(timer.nsecsElapsed()) / 1e6;
}

double writeBackupMs(const QString &database, const QDate &day)
{
    QElapsedTimer timer;
    timer.start();
    const BackupOutcome outcome = writeBackup(database, day);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!outcome.made)
        qFatal("writeBackup failed: %s", qPrintable(outcome.error));
    return ms;
}

struct Stalls
{
    double longestGapMs = 0;  // between two turns of the UI thread's typing loop
    double longestSaveMs = 0; // one save of typed text
    int saves = 0;
};

// Saves a note every few milliseconds on this thread until done() says so; the longest waits.
Stalls typeWhile(NoteStore &store, const QString &id, const std::function<bool()> &done)
{
    Stalls stalls;
    QEventLoop loop;
    QTimer typing;
    typing.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    since.start();
    QObject::connect(&typing, &QTimer::timeout, &loop, [&] {
        stalls.longestGapMs = std::max(stalls.longestGapMs, double(since.nsecsElapsed()) / 1e6);
        QElapsedTimer save;
        save.start();
        if (!store.setBody(id, QStringLiteral("typed %1").arg(stalls.saves)))
            qFatal("a save failed: %s", qPrintable(store.lastError()));
        stalls.longestSaveMs = std::max(stalls.longestSaveMs, double(save.nsecsElapsed()) / 1e6);
        ++stalls.saves;
        if (done())
            loop.quit();
        since.restart();
    });
    typing.start(typingIntervalMs);
    loop.exec();
    return stalls;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds =
        std::max(1, qEnvironmentVariableIntValue("REPETITIONS") ? qEnvironmentVariableIntValue("REPETITIONS") : 7);
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("corkwren.sqlite"));
    NoteStore store(database);
    if (!store.open())
        qFatal("cannot open: %s", qPrintable(store.lastError()));
    fill(store);
    const QString typedInto = store.createNote(QStringLiteral("yellow")).id;
    std::printf("database: %d notes, %.1f MiB\n", noteCount + 1, double(QFile(database).size()) / (1 << 20));

    // Alternating, so that the disk's and the cache's moods fall on both alike.
    QList<double> floor;
    QList<double> ours;
    QDate day(2026, 1, 5);
    for (int round = 0; round < rounds; ++round) {
        floor.append(sqliteBackupMs(database, dir.filePath(QStringLiteral("floor.sqlite"))));
        ours.append(writeBackupMs(database, day));
        day = day.addDays(1);
    }
    std::printf("sqlite3 backup API (floor): %.1f ms (median of %d)\n", median(floor), rounds);
    std::printf("writeBackup:                %.1f ms (median of %d)\n", median(ours), rounds);
    std::printf("writeBackup / sqlite3 backup API: %.2f (goal <= 2)\n", median(ours) / median(floor));

    // The program's way: the keeper on its own thread while the UI thread saves typed text.
    QList<double> gaps;
    QList<double> idleGaps;
    QList<double> durations;
    for (int round = 0; round < rounds; ++round) {
        BackupKeeper keeper(database);
        const qint64 at = QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch();
        keeper.setClock([at] { return at; });
        bool finished = false;
        QElapsedTimer length;
        QObject::connect(&keeper, &BackupKeeper::backupFinished, [&](const BackupOutcome &outcome) {
            if (!outcome.made)
                qFatal("the keeper's backup failed: %s", qPrintable(outcome.error));
            durations.append(double(length.nsecsElapsed()) / 1e6);
            finished = true;
        });
        length.start();
        QTimer::singleShot(0, &keeper, [&keeper] { keeper.start(); });
        const Stalls during = typeWhile(store, typedInto, [&finished] { return finished; });
        gaps.append(during.longestGapMs);
        // The same loop for as long, with no backup running.
        QElapsedTimer idle;
        idle.start();
        const qint64 as = qint64(durations.last());
        idleGaps.append(typeWhile(store, typedInto, [&idle, as] { return idle.elapsed() >= as; }).longestGapMs);
        day = day.addDays(1);
    }
    std::printf("backup through the keeper: %.1f ms (median)\n", median(durations));
    std::printf("longest UI-thread gap while it runs: %.2f ms; with no backup: %.2f ms (medians, saving every %d ms)\n",
                median(gaps), median(idleGaps), typingIntervalMs);
    std::printf("UI gap during backup / UI gap idle: %.2f (goal <= 3)\n", median(gaps) / median(idleGaps));
    std::printf("UI gap during backup / backup length: %.3f (near 1 would mean on the UI thread)\n",
                median(gaps) / median(durations));
    return EXIT_SUCCESS;
}
