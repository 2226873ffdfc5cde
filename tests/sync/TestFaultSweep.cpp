// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// Fail the i-th step of one representative pass, for every i, and check that recovery loses nothing.
// The pass: device A pulls a conflicting edit, a plain edit and a new note of device B, then pushes the
// conflict copy, a deletion and a new note of its own. Every backend call of it fails in turn with each
// kind of failure the backend interface reports (and, on WebDAV, a hang that the transfer time-out
// cuts off); every SQLite statement of it fails in turn. It runs on a folder, on the in-memory model of a
// server and, for the failures of the network, over WebDAV. After each failed pass, passes of both devices
// run until quiet, and then: no committed text is gone, both devices hold what the target holds, no
// conflict copy repeats its note, and idle passes write nothing.

#include "SyncTestDevice.h"

#include "support/ScriptedHttpServer.h"
#include "sync/NoteFile.h"
#include "sync/SyncLedger.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

using namespace corkwren;

namespace {

// Fails the n-th statement that a store's connection starts: the trace callback counts statements as
// they begin, and the progress handler, called within the same step, interrupts the one that is due.
// Only that one: SQLite runs statements of its own inside it (the full-text index reads and writes its
// tables through them), and one of those may shrug off an interruption, so that the statement went on as
// if nothing had failed. While such a statement runs, the interruption waits.
class StatementFault
{
public:
    explicit StatementFault(const NoteStore &store)
    {
        const QVariant handle = QSqlDatabase::database(store.connectionName(), false).driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_db = *static_cast<sqlite3 *const *>(handle.constData());
        if (!m_db)
            return;
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementFault::traced, this);
        sqlite3_progress_handler(m_db, 1, &StatementFault::progress, this);
    }
    ~StatementFault()
    {
        if (!m_db)
            return;
        sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    StatementFault(const StatementFault &) = delete;
    StatementFault &operator=(const StatementFault &) = delete;

    bool isValid() const { return m_db != nullptr; }
    void failAt(int statement) { m_failAt = statement; }
    int statements() const { return m_count; }
    QString failedStatement() const { return m_failed; }

private:
    static int traced(unsigned type, void *context, void *statement, void *text)
    {
        auto *self = static_cast<StatementFault *>(context);
        if (type != SQLITE_TRACE_STMT)
            return 0;
        // Trigger programs and SQLite's own statements are traced with a leading comment.
        if (QByteArray(static_cast<const char *>(text)).startsWith("--")) {
            if (self->m_due && statement != self->m_due)
                self->m_inner.insert(static_cast<sqlite3_stmt *>(statement));
            return 0;
        }
        if (self->m_count++ == self->m_failAt) {
            self->m_due = static_cast<sqlite3_stmt *>(statement);
            self->m_failed = QString::fromUtf8(static_cast<const char *>(text));
        }
        return 0;
    }
    static int progress(void *context)
    {
        auto *self = static_cast<StatementFault *>(context);
        if (!self->m_due)
            return 0;
        // Only statements that still exist are looked at: SQLite may have finalised one since.
        for (sqlite3_stmt *live = sqlite3_next_stmt(self->m_db, nullptr); live;
             live = sqlite3_next_stmt(self->m_db, live)) {
            if (self->m_inner.contains(live) && sqlite3_stmt_busy(live))
                return 0;
        }
        self->m_due = nullptr;
        self->m_inner.clear();
        return 1;
    }

    sqlite3 *m_db = nullptr;
    int m_count = 0;
    int m_failAt = -1;
    sqlite3_stmt *m_due = nullptr;
    QSet<sqlite3_stmt *> m_inner;
    QString m_failed;
};

enum class Fault
{
    Status,     // the call is not made and reports the status
    LostAnswer, // the call is made, its answer is lost on the way back
    Hang        // the call waits on a server that never answers, until the transfer time-out
};

// Two devices on one target, set up for the representative pass of device A.
struct Scenario
{
    SyncTestTarget target;
    SyncTestDevice a;
    SyncTestDevice b;
    QString n1, n2, n3, n4, n5;
    // The last text each device committed to each note, and the texts that deletions removed knowingly.
    QStringList committed;
    QStringList deleted;

    explicit Scenario(SyncTestTarget::Kind kind)
        : target(kind)
        , a(target)
        , b(target)
    {}

    bool setUp()
    {
        if (!target.isValid() || !a.connect(false) || !b.connect(false))
            return false;
        n1 = a.add(QStringLiteral("alpha")).id;
        n2 = a.add(QStringLiteral("bravo")).id;
        n3 = a.add(QStringLiteral("charlie")).id;
        if (a.sync().status != SyncStatus::Synced || b.sync().status != SyncStatus::Synced)
            return false;
        commit(b, n1, QStringLiteral("alpha, then B"));
        commit(b, n3, QStringLiteral("charlie, then B"));
        n5 = b.add(QStringLiteral("echo from B")).id;
        committed << QStringLiteral("echo from B");
        if (b.sync().status != SyncStatus::Synced)
            return false;
        commit(a, n1, QStringLiteral("alpha, then A"));
        deleted << QStringLiteral("bravo");
        if (!a.store->deleteNote(n2))
            return false;
        n4 = a.add(QStringLiteral("delta from A")).id;
        committed << QStringLiteral("delta from A");
        // WebDAV tags of fresh files turn strong a second later; let them, so each run takes one path.
        if (target.kind() == SyncTestTarget::WebDav)
            QTest::qWait(1100);
        return true;
    }

    void commit(SyncTestDevice &device, const QString &id, const QString &body)
    {
        QVERIFY(device.store->setBody(id, body));
        committed << body;
    }

    // Passes of A and B until both hold what the target holds (three rounds at most), then the checks.
    // Returns what went wrong, or nothing.
    QStringList recoverAndCheck()
    {
        QStringList problems;
        bool converged = false;
        for (int round = 0; round <= 3 && !converged; ++round) {
            QSet<QString> ids;
            const QStringList files = targetState(target, a.keys, &ids);
            converged = deviceState(*a.store, ids) == files && deviceState(*b.store, ids) == files;
            if (!converged && round < 3) {
                a.sync();
                b.sync();
            }
        }
        if (!converged)
            problems << QStringLiteral("not converged after three rounds");
        for (int round = 0; round < 2; ++round) {
            for (SyncTestDevice *device : {&a, &b}) {
                QStringList trace;
                const SyncReport idle = device->sync({}, &trace);
                const auto writes = std::count_if(trace.begin(), trace.end(), [](const QString &line) {
                    return line.startsWith(QStringLiteral("write ") + targetNotesPath);
                });
                if (idle.status != SyncStatus::Synced || writes || idle.pulled || idle.conflicts)
                    problems << QStringLiteral("an idle pass wrote %1 notes, pulled %2: %3")
                                    .arg(writes)
                                    .arg(idle.pulled)
                                    .arg(idle.message);
            }
        }
        for (const SyncTestDevice *device : {&a, &b}) {
            const QString who = device == &a ? QStringLiteral("A") : QStringLiteral("B");
            const QList<Note> live = device->store->loadNotes();
            for (const QString &text : committed) {
                const auto builtOn = [&](const QString &body) { return body.startsWith(text); };
                if (std::none_of(live.begin(), live.end(), [&](const Note &note) { return builtOn(note.body); }) &&
                    std::none_of(deleted.begin(), deleted.end(), builtOn))
                    problems << QStringLiteral("%1 lost \"%2\"").arg(who, text);
            }
            // The one conflict of the pass is A's and B's edit of the first note; any other copy repeats
            // a text that was never in conflict.
            QStringList copies;
            for (const Note &note : live) {
                if (!note.conflictOf.isEmpty())
                    copies << note.body;
            }
            if (copies != QStringList{QStringLiteral("alpha, then A")})
                problems << QStringLiteral("%1 has the conflict copies \"%2\"")
                                .arg(who, copies.join(QStringLiteral("\", \"")));
            for (const Note &copy : live) {
                if (copy.conflictOf.isEmpty())
                    continue;
                const std::optional<Note> original = device->store->note(copy.conflictOf);
                bool twin = original && !original->deleted && original->body == copy.body;
                for (const Note &other : live)
                    twin =
                        twin || (other.id < copy.id && other.conflictOf == copy.conflictOf && other.body == copy.body);
                if (twin)
                    problems << QStringLiteral("%1 has a spurious copy \"%2\"").arg(who, copy.body);
            }
        }
        return problems;
    }
};

struct Kind
{
    const char *name;
    Fault fault;
    BackendStatus status;
};

const QList<Kind> &kinds()
{
    static const QList<Kind> all = {
        {"NotFound", Fault::Status, BackendStatus::NotFound},
        {"Changed", Fault::Status, BackendStatus::Changed},
        {"AuthFailed", Fault::Status, BackendStatus::AuthFailed},
        {"NetworkError", Fault::Status, BackendStatus::NetworkError},
        {"Cancelled", Fault::Status, BackendStatus::Cancelled},
        {"Error", Fault::Status, BackendStatus::Error},
        {"TooLarge", Fault::Status, BackendStatus::TooLarge},
        {"answer lost", Fault::LostAnswer, BackendStatus::NetworkError},
        {"hang", Fault::Hang, BackendStatus::NetworkError},
    };
    return all;
}

// Makes the call of one failed step against a server that takes the request and never answers.
BackendResult hangingCall(const InstrumentedBackend::Call &call)
{
    ScriptedHttpServer server;
    if (!server.start())
        return BackendResult::failure(BackendStatus::Error, QStringLiteral("no scripted server"));
    server.enqueue(ScriptedAnswer::of(ScriptedAnswer::Hang));
    WebDavBackend hanging(server.url(QStringLiteral("/dav/")), QStringLiteral("u"), QStringLiteral("p"), 300);
    if (call.operation == QLatin1String("check"))
        return hanging.check();
    if (call.operation == QLatin1String("makeDirectory"))
        return hanging.makeDirectory(call.path);
    if (call.operation == QLatin1String("list"))
        return hanging.list(call.path);
    if (call.operation == QLatin1String("read"))
        return hanging.read(call.path);
    if (call.operation == QLatin1String("write"))
        return hanging.write(call.path, call.data, WriteCondition{call.mode, call.etag});
    return hanging.remove(call.path);
}

} // namespace

class TestFaultSweep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void everyBackendCallFails_data();
    void everyBackendCallFails();
    void everyStatementFails_data();
    void everyStatementFails();

private:
    SyncTestTarget::Kind targetKind() const { return m_kind; }
    SyncTestTarget::Kind m_kind = SyncTestTarget::Folder;
    bool m_webdav = false;
};

// The engine's paths on a folder and on the in-memory model of a server (tags that change with every
// write, the write lock); over WebDAV the failures of the network itself.
void TestFaultSweep::initTestCase_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("folder") << int(SyncTestTarget::Folder);
    QTest::newRow("memory") << int(SyncTestTarget::Memory);
    QTest::newRow("webdav") << int(SyncTestTarget::WebDav);
}

void TestFaultSweep::init()
{
    QFETCH_GLOBAL(int, kind);
    m_kind = SyncTestTarget::Kind(kind);
    m_webdav = m_kind == SyncTestTarget::WebDav;
    if (m_webdav && qEnvironmentVariableIsEmpty("CORKWREN_APACHE_ENV"))
        QSKIP("run through ctest for the Apache fixture");
}

void TestFaultSweep::everyBackendCallFails_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("editBeforeRecovery");
    for (int k = 0; k < kinds().size(); ++k) {
        QTest::addRow("%s", kinds()[k].name) << k << false;
        QTest::addRow("%s, then an edit", kinds()[k].name) << k << true;
    }
}

void TestFaultSweep::everyBackendCallFails()
{
    QFETCH(int, kind);
    QFETCH(bool, editBeforeRecovery);
    const Kind &failure = kinds()[kind];
    if (failure.fault == Fault::Hang && !m_webdav)
        QSKIP("only a server's transfer has a time-out");
    // A status alone, and an answer lost before an edit, take the same paths in the engine on the model as
    // over WebDAV. There the test command runs the failures of the network itself: an answer lost after
    // the server acted, and a hang with and without an edit after it, which no other target has. The full
    // sweep runs everything there with CORKWREN_FULL_SWEEP.
    if (m_webdav && (failure.fault == Fault::Status || (editBeforeRecovery && failure.fault != Fault::Hang)) &&
        !qEnvironmentVariableIsSet("CORKWREN_FULL_SWEEP"))
        QSKIP("covered on the folder and the in-memory model (set CORKWREN_FULL_SWEEP to run it here)");

    int calls = 0;
    {
        Scenario plain(targetKind());
        QVERIFY(plain.setUp());
        QStringList trace;
        QCOMPARE(plain.a.sync({}, &trace).status, SyncStatus::Synced);
        calls = int(trace.size());
        QVERIFY(calls > 10);
    }

    QStringList failures;
    for (int i = 0; i < calls; ++i) {
        Scenario scenario(targetKind());
        QVERIFY(scenario.setUp());
        int seen = 0;
        QString failedCall;
        const std::unique_ptr<SyncBackend> inner = scenario.target.backend();
        InstrumentedBackend backend(*inner);
        backend.setInterceptor([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            if (seen++ != i)
                return std::nullopt;
            failedCall = call.path.isEmpty() ? call.operation : call.operation + QLatin1Char(' ') + call.path;
            if (failure.fault == Fault::Hang)
                return hangingCall(call);
            if (failure.fault == Fault::Status)
                return BackendResult::failure(failure.status, QStringLiteral("injected failure"));
            // The call is made; what comes back is a failure.
            if (call.operation == QLatin1String("write"))
                inner->write(call.path, call.data, WriteCondition{call.mode, call.etag});
            else if (call.operation == QLatin1String("remove"))
                inner->remove(call.path);
            return BackendResult::failure(BackendStatus::NetworkError, QStringLiteral("the answer was lost"));
        });
        SyncEngine engine(*scenario.a.store, backend, scenario.a.keys);
        engine.run();
        if (editBeforeRecovery)
            scenario.commit(scenario.a, scenario.n4, QStringLiteral("delta from A, edited again"));
        const QStringList problems = scenario.recoverAndCheck();
        if (problems.isEmpty())
            continue;
        const QString line =
            QStringLiteral("call %1 (%2): %3").arg(i).arg(failedCall, problems.join(QStringLiteral("; ")));
        failures << line;
    }
    qInfo("%s: %d calls failed in turn, %d without loss", failure.name, calls, calls - int(failures.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

void TestFaultSweep::everyStatementFails_data()
{
    QTest::addColumn<bool>("editBeforeRecovery");
    QTest::newRow("recovery alone") << false;
    QTest::newRow("an edit before recovery") << true;
}

void TestFaultSweep::everyStatementFails()
{
    QFETCH(bool, editBeforeRecovery);
    // A failed statement takes the same paths in the engine on the model as over WebDAV; the full sweep
    // runs it there too.
    if (m_webdav && !qEnvironmentVariableIsSet("CORKWREN_FULL_SWEEP"))
        QSKIP("covered on the folder and the in-memory model (set CORKWREN_FULL_SWEEP to run it here)");
    int statements = 0;
    {
        Scenario plain(targetKind());
        QVERIFY(plain.setUp());
        const StatementFault counter(*plain.a.store);
        QVERIFY(counter.isValid());
        QCOMPARE(plain.a.sync().status, SyncStatus::Synced);
        statements = counter.statements();
        QVERIFY(statements > 10);
    }

    QStringList failures;
    for (int i = 0; i < statements; ++i) {
        Scenario scenario(targetKind());
        QVERIFY(scenario.setUp());
        QHash<QString, Note> before;
        for (const Note &note : scenario.a.store->allNotes())
            before.insert(note.id, note);
        SyncReport report;
        QString failed;
        {
            StatementFault fault(*scenario.a.store);
            fault.failAt(i);
            report = scenario.a.sync();
            failed = fault.failedStatement().left(60);
        }
        QStringList problems;
        if (report.status == SyncStatus::Synced) {
            problems << QStringLiteral("the pass ended Synced");
        } else if (report.message.isEmpty() || report.message != scenario.a.store->lastError()) {
            problems << QStringLiteral("the pass stopped with \"%1\", not the store's \"%2\"")
                            .arg(report.message, scenario.a.store->lastError());
        }
        // Nothing half-applied: a note that changed in the pass changed with its item, and a conflict
        // copy came with the remote version of its note.
        const QHash<QString, SyncItem> items = SyncLedger(*scenario.a.store).syncItems();
        for (const Note &note : scenario.a.store->allNotes()) {
            const auto old = before.constFind(note.id);
            const bool changed = old == before.constEnd() || contentHash(*old) != contentHash(note);
            if (old == before.constEnd() && !note.conflictOf.isEmpty()) {
                const std::optional<Note> original = scenario.a.store->note(note.conflictOf);
                if (!original || contentHash(*original) == contentHash(before.value(note.conflictOf)))
                    problems << QStringLiteral("a conflict copy without its note's remote version");
            } else if (changed && items.value(note.id).syncedHash != contentHash(note)) {
                problems << QStringLiteral("note \"%1\" changed without its item").arg(note.body);
            }
        }
        if (editBeforeRecovery)
            scenario.commit(scenario.a, scenario.n4, QStringLiteral("delta from A, edited again"));
        problems << scenario.recoverAndCheck();
        if (problems.isEmpty())
            continue;
        const QString line =
            QStringLiteral("statement %1 (%2): %3").arg(i).arg(failed, problems.join(QStringLiteral("; ")));
        failures << line;
    }
    qInfo("%d statements failed in turn, %d without fault", statements, statements - int(failures.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestFaultSweep)
#include "TestFaultSweep.moc"
