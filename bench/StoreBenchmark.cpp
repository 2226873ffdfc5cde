// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// How much the store's own layers (Qt Sql, prepared statements, transactions) cost on top of SQLite:
// an edit through NoteStore::setBody against the same two statements in one transaction through the
// sqlite3 C API, and loadNotes against a bare select of the same rows, on a store of 10,000 notes.
#include "store/NoteStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

using namespace corkwren;

namespace {

constexpr int noteCount = 10000;

// Two databases with the same seeded rows: one for the NoteStore benchmarks, and a copy for the
// raw sqlite3 ones, so that neither side's edits reach the other's file.
struct Fixture
{
    // Declared first and so destroyed last: the store goes away before the folder holding its
    // database is removed.
    QTemporaryDir dir;
    QString storePath;
    QString copyPath;
    QStringList ids;
    std::unique_ptr<NoteStore> store;

    Fixture()
    {
        storePath = dir.filePath(QStringLiteral("corkwren.sqlite"));
        copyPath = dir.filePath(QStringLiteral("copy.sqlite"));
        {
            // The seeding store lives only in this block, so it is gone before the checkpoint and
            // the copy below.
            NoteStore seed(storePath);
            seed.open();
            for (int i = 0; i < noteCount; ++i) {
                const Note note = seed.createNote(QStringLiteral("yellow"));
                // Positions step by 28 and wrap after ten notes: i = 13 gives 80 + 3 * 28 = 164
                // for both x and y.
                if (!seed.setBody(note.id, QStringLiteral("Note number %1 with a line or two of text.").arg(i)) ||
                    !seed.saveGeometry(note.id, QRect(80 + i % 10 * 28, 80 + i % 10 * 28, 240, 220)))
                    qFatal("cannot write a note: %s", qPrintable(seed.lastError()));
                ids << note.id;
            }
        }
        // Fold the write-ahead log into the file so the copy holds every row.
        sqlite3 *db = nullptr;
        sqlite3_open(storePath.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QFile::copy(storePath, copyPath);
        store = std::make_unique<NoteStore>(storePath);
        store->open();
    }
};

Fixture &fixture()
{
    // Built on the first call and then shared, so edits made by one benchmark stay in the database
    // for the next.
    static Fixture f;
    return f;
}

void BM_StoreSetBody(benchmark::State &state)
{
    Fixture &f = fixture();
    int i = 0;
    for (auto _ : state) {
        // Walks through the notes in turn: i = 10000 comes back to ids[0], with the new text
        // "edited 10000".
        const QString &id = f.ids[i % noteCount];
        if (!f.store->setBody(id, QStringLiteral("edited %1").arg(i)))
            state.SkipWithError("setBody failed");
        ++i;
    }
}

void BM_SqliteSetBody(benchmark::State &state)
{
    Fixture &f = fixture();
    sqlite3 *db = nullptr;
    sqlite3_open(f.copyPath.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // SQLite keeps this setting per connection and normally starts with it off.
    sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    sqlite3_stmt *update = nullptr;
    sqlite3_stmt *log = nullptr;
    // Both statements are prepared once, outside the timed loop, so an iteration pays only for
    // binding, stepping and resetting them.
    sqlite3_prepare_v2(db, "UPDATE notes SET body = ?, updated_at = ?, rev = rev + 1 WHERE id = ?", -1, &update,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO changes (note_id, field, value, changed_at, device_id) VALUES (?, ?, ?, ?, ?)",
                       -1, &log, nullptr);
    const QByteArray device = f.store->deviceId().toUtf8();
    int i = 0;
    for (auto _ : state) {
        const QByteArray id = f.ids[i % noteCount].toUtf8();
        const QByteArray body = QStringLiteral("edited %1").arg(i).toUtf8();
        // One timestamp serves both the note's row and its change entry, so the two agree.
        const sqlite3_int64 now = QDateTime::currentMSecsSinceEpoch();
        // Takes the write lock at once instead of at the first write; the two statements then
        // share a single commit.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(update, 1, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 2, now);
        sqlite3_bind_text(update, 3, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        // An UPDATE that matches no row also ends in SQLITE_DONE, so the change count is what
        // catches an unknown id. It has to be read before the INSERT, which replaces it with its
        // own count.
        const bool updated = sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(db) == 1;
        // A stepped statement must be reset before it can be bound again in the next iteration.
        sqlite3_reset(update);
        sqlite3_bind_text(log, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(log, 2, "body", 4, SQLITE_STATIC);
        sqlite3_bind_text(log, 3, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(log, 4, now);
        sqlite3_bind_text(log, 5, device.constData(), int(device.size()), SQLITE_TRANSIENT);
        const bool logged = sqlite3_step(log) == SQLITE_DONE;
        sqlite3_reset(log);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (!updated || !logged)
            state.SkipWithError("sqlite3 edit failed");
        ++i;
    }
    // Statements go before the connection: sqlite3_close refuses to close while any are left.
    sqlite3_finalize(update);
    sqlite3_finalize(log);
    sqlite3_close(db);
}

void BM_StoreLoadNotes(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const QList<Note> notes = f.store->loadNotes();
        if (notes.size() != noteCount)
            state.SkipWithError("loadNotes returned the wrong number of notes");
        benchmark::DoNotOptimize(notes.constData());
    }
}

void BM_SqliteSelectNotes(benchmark::State &state)
{
    Fixture &f = fixture();
    sqlite3 *db = nullptr;
    sqlite3_open(f.copyPath.toUtf8().constData(), &db);
    sqlite3_stmt *select = nullptr;
    // The device test sits in the ON clause, so a note without geometry for this device still
    // yields a row, with nulls for x, y, w and h. In the WHERE clause it would drop that note and
    // the row count would fall short.
    sqlite3_prepare_v2(db,
                       "SELECT n.id, n.body, n.color, n.created_at, n.updated_at, n.rev, g.x, g.y, g.w, g.h, "
                       "n.conflict_of FROM notes n LEFT JOIN note_geometry g ON g.note_id = n.id AND g.device_id = ? "
                       "WHERE n.deleted = 0 ORDER BY n.created_at",
                       -1, &select, nullptr);
    const QByteArray device = f.store->deviceId().toUtf8();
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, device.constData(), int(device.size()), SQLITE_TRANSIENT);
        int rows = 0;
        sqlite3_int64 sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Text is only fetched as SQLite's own pointer, with no copy into a string or a Note,
            // which keeps this a floor for loadNotes.
            benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 2));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 10));
            // Columns 3 to 9 are the integers, from created_at to h; a null geometry reads as 0.
            // Summing them gives the reads a result that DoNotOptimize can keep alive.
            for (int c = 3; c <= 9; ++c)
                sum += sqlite3_column_int64(select, c);
            ++rows;
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(sum);
        if (rows != noteCount)
            state.SkipWithError("select returned the wrong number of rows");
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

} // namespace

// Edits are timed one note at a time, hence microseconds; the two reads below cover all 10,000
// notes per iteration. Edits add no notes, so the reads' count checks hold after them.
BENCHMARK(BM_StoreSetBody)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteSetBody)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreLoadNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelectNotes)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Seeds both databases before any benchmark runs, and after the application object exists,
    // which Qt Sql needs to load its driver.
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
