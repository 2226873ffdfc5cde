// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// The notes list against the floor of its own query. A search is typed a character at a time ("c",
// "ca", "caf", "cafe", "café"); each keystroke costs the store's search (NoteStore::listNotes) and, in
// the window, the list's new rows laid out and painted. The floor is the same full-text query through
// the sqlite3 C API, every row stepped and its columns read. Opening the list at 10,000 notes (making the
// window, reading every note, the first paint) is set against the bare select of the same rows.
#include "store/NoteStore.h"
#include "store/WriteTransaction.h"
#include "ui/NoteListModel.h"
#include "ui/NoteListWindow.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>

using namespace corkwren;

namespace {

const QStringList typed = {QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("caf"), QStringLiteral("cafe"),
                           QStringLiteral("café")};

const char *const listQuery =
    "SELECT n.id, substr(n.body, 1, ?), n.color, n.updated_at, n.deleted, n.conflict_of != '' FROM note_search s "
    "JOIN notes n ON n.rowid = s.rowid WHERE note_search MATCH ? AND (n.deleted = 0 OR n.body != '') ORDER BY "
    "n.deleted != 0, n.updated_at DESC, n.rowid DESC";
const char *const allQuery =
    "SELECT n.id, substr(n.body, 1, ?), n.color, n.updated_at, n.deleted, n.conflict_of != '' FROM notes n WHERE 1 "
    "AND (n.deleted = 0 OR n.body != '') ORDER BY n.deleted != 0, n.updated_at DESC, n.rowid DESC";

// Notes of a few lines of words such as people write, some of them with accents; one in twenty deleted.
struct Fixture
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<NoteStore> store;

    explicit Fixture(int count)
    {
        path = dir.filePath(QStringLiteral("corkwren.sqlite"));
        NoteStore seed(path);
        if (!seed.open())
            qFatal("cannot open: %s", qPrintable(seed.lastError()));
        QRandomGenerator random(count);
        QStringList words;
        for (int i = 0; i < 4000; ++i) {
            QString word;
            const int length = 3 + int(random.bounded(7));
            for (int c = 0; c < length; ++c)
                word += QChar(char16_t('a' + random.bounded(26)));
            words << word;
        }
        words << QStringLiteral("Café") << QStringLiteral("crème") << QStringLiteral("Zoë") << QStringLiteral("Ärger");
        WriteTransaction batch(seed.database());
        if (!batch)
            qFatal("cannot write");
        for (int i = 0; i < count; ++i) {
            const Note note = seed.createNote(QStringLiteral("yellow"));
            QString body;
            const int lines = 1 + int(random.bounded(4));
            for (int line = 0; line < lines; ++line) {
                const int wordsInLine = 3 + int(random.bounded(8));
                for (int w = 0; w < wordsInLine; ++w)
                    body += words.at(int(random.bounded(qsizetype(words.size())))) + QLatin1Char(' ');
                body += QLatin1Char('\n');
            }
            if (!seed.setBody(note.id, body) || (i % 20 == 0 && !seed.deleteNote(note.id)))
                qFatal("cannot write a note: %s", qPrintable(seed.lastError()));
        }
        if (!batch.commit())
            qFatal("cannot commit");
        store = std::make_unique<NoteStore>(path);
        store->open();
    }
};

// Released before the application object goes: a store closes its connection through Qt's registry.
std::map<int, std::unique_ptr<Fixture>> fixtures;

Fixture &fixture(int count)
{
    auto &made = fixtures[count];
    if (!made)
        made = std::make_unique<Fixture>(count);
    return *made;
}

// Steps a prepared statement to its end, reading every column as the list would.
int stepAll(sqlite3_stmt *statement)
{
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
        benchmark::DoNotOptimize(sqlite3_column_text(statement, 2));
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 3));
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 4));
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 5));
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

void BM_SearchFloor(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(f.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, listQuery, -1, &select, nullptr);
    std::vector<QByteArray> expressions;
    for (const QString &text : typed)
        expressions.push_back(SearchQuery(text).matchExpression().toUtf8());
    for (auto _ : state) {
        int rows = 0;
        for (const QByteArray &expression : expressions) {
            sqlite3_bind_int(select, 1, NoteStore::listTextLength);
            sqlite3_bind_text(select, 2, expression.constData(), int(expression.size()), SQLITE_STATIC);
            rows += stepAll(select);
        }
        if (rows == 0)
            state.SkipWithError("the floor found nothing");
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

void BM_StoreSearch(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        qsizetype rows = 0;
        for (const QString &text : typed)
            rows += f.store->listNotes(SearchQuery(text)).size();
        if (rows == 0)
            state.SkipWithError("the store found nothing");
    }
}

// Every keystroke as the list window takes it: the search, the new rows, their layout and paint.
void BM_ListSearch(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    NoteListWindow window(f.store.get());
    window.showAndSearch();
    auto *view = window.findChild<QListView *>();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (const QString &text : typed) {
            window.setSearchText(text);
            view->viewport()->repaint();
        }
    }
}

void BM_OpenFloor(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(f.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, allQuery, -1, &select, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int(select, 1, NoteStore::listTextLength);
        if (stepAll(select) == 0)
            state.SkipWithError("the floor found nothing");
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// "All notes" from nothing: the window made, every note read, shown and painted once.
void BM_ListOpen(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        NoteListWindow window(f.store.get());
        window.showAndSearch();
        window.repaint();
        if (window.model()->rowCount() == 0)
            state.SkipWithError("the list is empty");
    }
}

} // namespace

BENCHMARK(BM_SearchFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSearch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSearch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFloor)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListOpen)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture(1000);
    fixture(10000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixtures.clear();
    return 0;
}
