// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// A seeded soak of several devices on one target. Each device has its own database file, a user side
// that edits on one store connection and a sync thread that runs passes on another, as the program
// does. Every seed runs a random sequence of creations, edits, recolourings, deletions, restores from
// "Recently deleted", dismissed conflict marks, passes, typing during a pass, passes of several devices
// at once, now and then a device's database copied to a new device (on another computer, or on the
// same one) that syncs beside it from then on, note files removed from the target behind every
// device's back, and note files of a peer that is no test device, with version vectors near or beyond
// the bounds; then passes run until quiet and the whole state is checked:
// - no lost edit: every text a device committed last to a note is, on every device, the beginning of a
//   live note's text (the note, a conflict copy, or a later edit built on it) or of a text that a
//   deletion removed knowingly;
// - converged: all devices hold the same notes as the target's files, within three rounds of passes (but
//   for the peer's damaged files, which every device leaves alone);
// - no spurious conflict copy: none has the content of its note or of another copy of it;
// - two idle rounds of passes write nothing.
// Edits only ever append a unique token, so a text that built on another starts with it.

#include "SyncTestDevice.h"

#include "store/Identifiers.h"
#include "sync/NoteFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>

using namespace corkwren;

namespace {

// Carries a pass's results from the sync thread to the main thread. noteWrites is measured at the
// backend, separately from what the engine says in its report.
struct PassOutcome
{
    SyncReport report;
    // Counts write calls under targetNotesPath alone; calls on other paths of the target are left
    // out.
    int noteWrites = 0;
};

// A device's sync thread: its own store connection, opened on the thread and kept for every pass, and
// a new backend for each pass, as the sync worker has them.
class PassThread : public QThread
{
public:
    // The thread starts in the constructor body, after the members are initialised, so run() can
    // read the path, the keys and the flags at once. The target is held by reference and must
    // outlive this object.
    PassThread(const QString &databasePath, const SyncTestTarget &target, const SyncKeys &keys)
        : m_databasePath(databasePath)
        , m_target(target)
        , m_keys(keys)
    {
        start();
    }

    // A pass already running is completed before wait() returns. One that was requested but not
    // yet taken up is dropped, because run() looks at m_quit before it looks at m_pending.
    ~PassThread() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        wait();
    }

    // m_busy is set here by the caller, not later by the thread: a waitPass() straight after this
    // call would otherwise find the thread idle and return the previous outcome. m_pending is a
    // flag and not a count, so two calls before the thread wakes give one pass.
    void startPass()
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending = true;
            m_busy = true;
        }
        m_wake.notify_all();
    }

    bool busy()
    {
        std::lock_guard lock(m_mutex);
        return m_busy;
    }

    // Blocks while a pass is requested or running, and returns at once when idle, with the last
    // outcome or a default one if no pass has run. The outcome is copied while the lock is held,
    // so the next pass cannot overwrite it halfway.
    PassOutcome waitPass()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return !m_busy; });
        return m_outcome;
    }

protected:
    // Waits for a request, runs the pass without the lock, then publishes the outcome. Keeping the
    // lock out of the pass itself lets busy() answer while the engine works.
    void run() override
    {
        NoteStore store(m_databasePath);
        const bool opened = store.open();
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_pending || m_quit; });
                if (m_quit)
                    return;
                m_pending = false;
            }
            PassOutcome outcome;
            // A store that would not open still produces an outcome for each request. Ending the
            // thread here instead would leave m_busy set and waitPass() blocked for good.
            if (!opened) {
                outcome.report.message = QStringLiteral("could not open the database: ") + store.lastError();
            } else {
                // Declaration order matters: the engine refers to the backend and the backend
                // wraps inner, so they must be destroyed in the reverse order. The write count is
                // read while the wrapper still exists.
                const std::unique_ptr<SyncBackend> inner = m_target.backend();
                InstrumentedBackend backend(*inner);
                SyncEngine engine(store, backend, m_keys);
                outcome.report = engine.run();
                outcome.noteWrites = backend.count(QStringLiteral("write"), targetNotesPath);
            }
            {
                // The outcome and the cleared flag change under one lock, so a waiter that sees
                // m_busy false also sees the outcome of this pass.
                std::lock_guard lock(m_mutex);
                m_outcome = outcome;
                m_busy = false;
            }
            m_wake.notify_all();
        }
    }

private:
    QString m_databasePath;
    // Shared by the threads of all devices. Each calls backend() on it, possibly at the same
    // moment, so that call has to stand concurrent use.
    const SyncTestTarget &m_target;
    SyncKeys m_keys;
    std::mutex m_mutex;
    // Serves both directions: the thread waits on it for a request or the end, the main thread for
    // an outcome. Their predicates tell the wake-ups apart.
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_busy = false;
    bool m_quit = false;
    PassOutcome m_outcome;
};

const QStringList colours = {QStringLiteral("yellow"), QStringLiteral("green"), QStringLiteral("blue"),
                             QStringLiteral("pink"), QStringLiteral("purple")};

// Settings that stay fixed for all seeds of one program run; main() fills them from the command
// line.
struct Options
{
    SyncTestTarget::Kind kind = SyncTestTarget::Folder;
    int devices = 3;
    int operations = 300; // per device
    bool concurrent = true;
    bool encrypted = false;
    bool verbose = false;
};

// Copies of databases made in one seed, at most: each source is copied once, and no copy is copied again.
constexpr int maxCopies = 2;

struct SeedResult
{
    int lost = 0;
    int spurious = 0;
    int rounds = 0; // rounds of passes until converged; more than 3 is a failure
    int idleWrites = 0;
    int failedPasses = 0;
    int removedFiles = 0;
    int peerFiles = 0;
    QStringList problems;
    bool ok() const { return lost == 0 && spurious == 0 && rounds <= 3 && idleWrites == 0 && problems.isEmpty(); }
};

class Soak
{
public:
    Soak(const Options &options, quint64 seed)
        : m_options(options)
        , m_seed(seed)
        , m_rng(seed)
        , m_target(options.kind)
    {}

    SeedResult run();

private:
    struct Device
    {
        QTemporaryDir dir;
        std::unique_ptr<NoteStore> ui;
        std::unique_ptr<PassThread> sync;
        SyncKeys keys;
        // What each open window shows: typing is saved onto it, as the note manager does.
        QHash<QString, QString> shown;
        QHash<QString, QString> lastCommitted;
        int tokens = 0;
        QByteArray machine;
        bool copied = false; // this database was copied to another device, or is such a copy
        QString path() const { return dir.filePath(QStringLiteral("corkwren.sqlite")); }
    };

    bool setUp();
    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_rng)); }
    QString token(int d) { return QStringLiteral(" d%1.%2").arg(d).arg(++m_devices[d]->tokens); }
    void reload(int d, const SyncReport &report);
    void follow(int d, const QStringList &ids);
    std::optional<Note> randomLiveNote(int d, bool copiesOnly = false);
    void edit(int d);
    void create(int d);
    void recolour(int d);
    void remove(int d);
    void dismiss(int d);
    void restore(int d);
    void copyDatabase(int d);
    int deviceCount() const { return int(m_devices.size()); }
    void removeNoteFile();
    void writePeerFile();
    void startPass(int d);
    void finishPass(int d);
    void finishAll();
    PassOutcome passNow(int d);
    QStringList deviceState(int d, const QSet<QString> &onTarget)
    {
        return corkwren::deviceState(*m_devices[d]->ui, onTarget);
    }
    // The peer's damaged files are left out: no device takes them, and none should.
    QStringList targetState(QSet<QString> *ids)
    {
        QStringList lines = corkwren::targetState(m_target, m_devices[0]->keys, ids);
        lines.removeIf([&](const QString &line) { return m_damaged.contains(line.left(36)); });
        ids->subtract(m_damaged);
        return lines;
    }
    void check(SeedResult &result);
    void problem(SeedResult &result, const QString &text);

    Options m_options;
    quint64 m_seed;
    std::mt19937_64 m_rng;
    SyncTestTarget m_target;
    std::vector<std::unique_ptr<Device>> m_devices;
    QStringList m_deletedBodies;
    QStringList m_saveErrors;
    QSet<QString> m_damaged; // notes of the peer's whose files no reader accepts
    int m_removedFiles = 0;
    int m_peerFiles = 0;
    int m_failedPasses = 0;
};

bool Soak::setUp()
{
    if (!m_target.isValid()) {
        std::fprintf(stderr, "target: %s\n", qPrintable(m_target.error()));
        return false;
    }
    for (int d = 0; d < m_options.devices; ++d) {
        auto device = std::make_unique<Device>();
        device->ui = std::make_unique<NoteStore>(device->path());
        device->machine = QByteArrayLiteral("soak machine ") + QByteArray::number(d);
        if (!device->ui->open() || !device->ui->bindToMachine(device->machine))
            return false;
        const std::unique_ptr<SyncBackend> backend = m_target.backend();
        ConnectOptions connect;
        connect.encrypt = m_options.encrypted;
        connect.password = m_options.encrypted ? QStringLiteral("soak password") : QString();
        connect.confirmPassword = connect.password;
        connect.kdf = testKdf();
        const ConnectResult result = prepareTarget(*backend, connect);
        if (result.status != ConnectStatus::Connected) {
            std::fprintf(stderr, "connect: %s\n", qPrintable(result.message));
            return false;
        }
        device->keys = SyncKeys{result.encrypted, result.keyId, result.key};
        device->sync = std::make_unique<PassThread>(device->path(), m_target, device->keys);
        m_devices.push_back(std::move(device));
    }
    return true;
}

// After a pass the note manager follows the notes the pass wrote, and only those: the report must name
// every one of them, or a window goes on showing a version that is gone.
void Soak::reload(int d, const SyncReport &report)
{
    follow(d, QStringList(report.changedNotes.begin(), report.changedNotes.end()));
}

// Returns nothing when no note qualifies, which also keeps pick() from being called with 0. The
// note is as the store has it now, which may be newer than what its window shows; callers that
// need the shown text take it from the device's map.
std::optional<Note> Soak::randomLiveNote(int d, bool copiesOnly)
{
    QList<Note> notes = m_devices[d]->ui->loadNotes();
    if (copiesOnly)
        notes.removeIf([](const Note &note) { return note.conflictOf.isEmpty(); });
    // Only notes with a window: a note that a running pass brought in opens when that pass ends.
    notes.removeIf([&](const Note &note) { return !m_devices[d]->shown.contains(note.id); });
    if (notes.isEmpty())
        return std::nullopt;
    return notes[pick(int(notes.size()))];
}

// Types one token into a random open note, or creates a note when none is open.
void Soak::edit(int d)
{
    Device &device = *m_devices[d];
    const std::optional<Note> note = randomLiveNote(d);
    if (!note) {
        create(d);
        return;
    }
    // The new text is built on what the window shows, not on the note just loaded. The store gets
    // both, so it can tell that a pass changed the note in between; building on the loaded body
    // would hide that conflict from the test.
    const QString shown = device.shown.value(note->id);
    const QString typed = shown + token(d);
    QString copyId;
    switch (device.ui->saveTypedBody(note->id, shown, typed, &copyId)) {
    case SaveResult::Saved:
        device.shown.insert(note->id, typed);
        device.lastCommitted.insert(note->id, typed);
        return;
    // The entry under the note's own id stays as it was, so the text saved there earlier is still
    // looked for, beside the one that went to the copy.
    case SaveResult::KeptAsCopy:
        // A pass replaced the note under the window: the typing is a conflict copy of its own, and the two
        // windows show the notes as they now are.
        device.lastCommitted.insert(QStringLiteral("copy") + typed, typed);
        follow(d, {note->id, copyId});
        return;
    case SaveResult::Failed:
        break;
    }
    // Becomes a problem at the end of the run, so one failed save fails the seed even if no text
    // is lost.
    m_saveErrors << QStringLiteral("device %1 could not save: %2").arg(d).arg(device.ui->lastError());
}

// The windows of these notes show them as the store now has them, as the note manager makes them.
void Soak::follow(int d, const QStringList &ids)
{
    Device &device = *m_devices[d];
    for (const QString &id : ids) {
        // A note that is gone or marked deleted closes its window, and randomLiveNote() then no
        // longer offers it.
        const std::optional<Note> note = device.ui->note(id);
        if (note && !note->deleted)
            device.shown.insert(id, note->body);
        else
            device.shown.remove(id);
    }
}

void Soak::create(int d)
{
    Device &device = *m_devices[d];
    const Note note = device.ui->createNote(colours[pick(int(colours.size()))]);
    if (note.id.isEmpty())
        return;
    // The window opens with an empty text. A note left at that gets its first words from a later
    // edit(), so its text starts with a token and not with "note".
    device.shown.insert(note.id, QString());
    // Now and then a note stays empty for a while, as a note the user has not typed into yet.
    if (pick(5) == 0)
        return;
    const QString text = QStringLiteral("note") + token(d);
    if (device.ui->saveTypedBody(note.id, QString(), text) == SaveResult::Saved) {
        device.shown.insert(note.id, text);
        device.lastCommitted.insert(note.id, text);
    }
}

void Soak::recolour(int d)
{
    Device &device = *m_devices[d];
    const std::optional<Note> note = randomLiveNote(d);
    if (note && !device.ui->setColor(note->id, colours[pick(int(colours.size()))]))
        m_saveErrors << QStringLiteral("device %1 could not change a colour: %2").arg(d).arg(device.ui->lastError());
}

void Soak::remove(int d)
{
    Device &device = *m_devices[d];
    const std::optional<Note> note = randomLiveNote(d);
    if (!note)
        return;
    // The user deletes what the window shows, knowing that text goes. A version that a pass brought
    // meanwhile is not deleted: the window shows it instead.
    const QString shown = device.shown.value(note->id);
    // The shown text goes along as a condition, so the deletion applies only to the version the
    // user saw.
    switch (device.ui->deleteNoteIfUnchanged(note->id, shown)) {
    case ApplyResult::Applied:
        // Recorded only once the deletion has been applied. A text noted after a stale attempt
        // would excuse its later loss and hide a real fault from check().
        m_deletedBodies << shown;
        device.shown.remove(note->id);
        return;
    case ApplyResult::Stale:
        follow(d, {note->id});
        return;
    case ApplyResult::ApplyFailed:
        m_saveErrors << QStringLiteral("device %1 could not delete: %2").arg(d).arg(device.ui->lastError());
        return;
    }
}

void Soak::dismiss(int d)
{
    Device &device = *m_devices[d];
    const std::optional<Note> copy = randomLiveNote(d, true);
    if (copy && !device.ui->clearConflict(copy->id))
        m_saveErrors << QStringLiteral("device %1 could not dismiss a conflict: %2").arg(d).arg(device.ui->lastError());
}

// The user brings back a note from "Recently deleted", as the tray menu offers it.
void Soak::restore(int d)
{
    Device &device = *m_devices[d];
    const QList<Note> deleted = device.ui->recentlyDeleted(20);
    if (deleted.isEmpty())
        return;
    const QString id = deleted[pick(int(deleted.size()))].id;
    QString shown;
    switch (device.ui->restoreNote(id, &shown)) {
    case ApplyResult::Applied:
        follow(d, {id, shown});
        return;
    case ApplyResult::Stale:
        return;
    case ApplyResult::ApplyFailed:
        m_saveErrors << QStringLiteral("device %1 could not restore: %2").arg(d).arg(device.ui->lastError());
        return;
    }
}

// Device d's data folder copied, as it is now, and started as a device of its own: on another computer, or
// beside the first on the same one. Both go on syncing.
void Soak::copyDatabase(int d)
{
    Device &source = *m_devices[d];
    if (source.copied || deviceCount() >= m_options.devices + maxCopies)
        return;
    auto copy = std::make_unique<Device>();
    const QString connection = QStringLiteral("soak-copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool copied = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(source.path());
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("VACUUM INTO ?"));
            query.addBindValue(copy->path());
            copied = query.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    copy->machine =
        pick(2) == 0 ? source.machine : QByteArrayLiteral("soak machine ") + QByteArray::number(deviceCount());
    copy->ui = std::make_unique<NoteStore>(copy->path());
    if (!copied || !copy->ui->open() || !copy->ui->bindToMachine(copy->machine)) {
        m_saveErrors << QStringLiteral("device %1 could not be copied: %2").arg(d).arg(copy->ui->lastError());
        return;
    }
    for (const Note &note : copy->ui->loadNotes())
        copy->shown.insert(note.id, note.body);
    copy->keys = source.keys;
    copy->copied = true;
    source.copied = true;
    copy->sync = std::make_unique<PassThread>(copy->path(), m_target, copy->keys);
    if (m_options.verbose)
        std::fprintf(stderr, "seed %llu: device %d copied to device %d%s\n", static_cast<unsigned long long>(m_seed), d,
                     deviceCount(), copy->machine == source.machine ? " on the same machine" : "");
    m_devices.push_back(std::move(copy));
}

// Someone tidies the notes folder, or the server loses a file: any note file, tombstones too, also while
// passes run. Through the target's own protocol, as a person's file manager or WebDAV client would: a
// server's lock database does not survive files that vanish behind its back. A removal that the server
// refuses (another device holds its write lock) is not made.
void Soak::removeNoteFile()
{
    QStringList names = noteFileNames(m_target.localPath());
    names.removeIf([](const QString &name) { return !noteFileNamePattern().match(name).hasMatch(); });
    if (names.isEmpty())
        return;
    const std::unique_ptr<SyncBackend> backend = m_target.backend();
    if (backend->remove(targetNotesPath + QLatin1Char('/') + names[pick(int(names.size()))]).status ==
        BackendStatus::Ok)
        ++m_removedFiles;
}

// A program that is no test device writes a note file: a note of its own with a version vector beyond the
// bounds (tens of thousands of entries, or a counter no reader holds exactly), which every device must
// leave alone while the rest syncs; or a newer version of a note's current file with the same content and
// a vector of 900 more devices, which every device takes, and builds on, within the size cap.
void Soak::writePeerFile()
{
    // Between passes: its plain write would otherwise race theirs, which tests the peer, not this program.
    finishAll();
    const SyncKeys &keys = m_devices[0]->keys;
    const QStringList peers = peerDeviceIds(901);
    const QString &writer = peers.last();
    Note note;
    QJsonObject vector;
    if (pick(2) == 0) {
        note.id = newId();
        note.body = QStringLiteral("from a broken peer");
        note.color = colours[0];
        note.createdAt = note.updatedAt = QDateTime::currentDateTimeUtc();
        if (pick(2) == 0) {
            vector.insert(writer, double(VersionVector::maxCounter + 1));
        } else {
            const int entries = VersionVector::maxEntries + 1 + pick(20000);
            for (int i = 0; i < entries; ++i)
                vector.insert(QStringLiteral("0190b000-0000-7000-8000-%1").arg(i, 12, 16, QLatin1Char('0')), 1);
        }
        m_damaged.insert(note.id);
    } else {
        QStringList names = noteFileNames(m_target.localPath());
        names.removeIf([&](const QString &name) {
            return !noteFileNamePattern().match(name).hasMatch() || m_damaged.contains(name.left(36));
        });
        if (names.isEmpty())
            return;
        const QString id = names[pick(int(names.size()))].left(36);
        const DecodedNoteFile file = decodeNoteFile(m_target.readFile(notePath(id)), id, keys);
        if (!file.note || !file.vector)
            return;
        note = *file.note;
        vector = file.vector->toJson();
        for (int i = 0; i < 900; ++i)
            vector.insert(peers[i], 1);
        vector.insert(writer, double(file.vector->counter(writer) + 1));
    }
    // A plain overwrite through the target's protocol, as a peer that checks nothing writes it; one that
    // the server refuses (a lock left by a pass that was cut off) is not made.
    const std::unique_ptr<SyncBackend> backend = m_target.backend();
    if (backend->write(notePath(note.id), peerNoteFile(note, writer, vector, keys), WriteCondition{}).status ==
        BackendStatus::Ok)
        ++m_peerFiles;
    else
        m_damaged.remove(note.id);
}

void Soak::startPass(int d)
{
    if (m_devices[d]->sync->busy())
        finishPass(d);
    m_devices[d]->sync->startPass();
}

void Soak::finishPass(int d)
{
    const PassOutcome outcome = m_devices[d]->sync->waitPass();
    // A pass that did not succeed is counted and then followed like any other, because its report
    // can still name notes it changed.
    if (outcome.report.status != SyncStatus::Synced) {
        ++m_failedPasses;
        if (m_options.verbose)
            std::fprintf(stderr, "seed %llu: device %d pass: %s\n", static_cast<unsigned long long>(m_seed), d,
                         qPrintable(outcome.report.message));
    }
    reload(d, outcome.report);
}

void Soak::finishAll()
{
    for (int d = 0; d < deviceCount(); ++d) {
        if (m_devices[d]->sync->busy())
            finishPass(d);
    }
}

// Runs a pass from start to end and hands the outcome to the caller. It leaves m_failedPasses
// alone; check() inspects the status of its idle passes itself.
PassOutcome Soak::passNow(int d)
{
    if (m_devices[d]->sync->busy())
        finishPass(d);
    m_devices[d]->sync->startPass();
    const PassOutcome outcome = m_devices[d]->sync->waitPass();
    reload(d, outcome.report);
    return outcome;
}

// Keeps the first 20 texts, so that one fault repeated over many notes does not flood the output.
void Soak::problem(SeedResult &result, const QString &text)
{
    if (result.problems.size() < 20)
        result.problems << text;
}

void Soak::check(SeedResult &result)
{
    // Rounds of passes, one device after another, until every device holds what the target holds.
    for (result.rounds = 0; result.rounds <= 4; ++result.rounds) {
        QSet<QString> ids;
        const QStringList target = targetState(&ids);
        bool same = true;
        for (int d = 0; d < deviceCount() && same; ++d)
            same = deviceState(d, ids) == target;
        if (same)
            break;
        for (int d = 0; d < deviceCount(); ++d)
            passNow(d);
    }
    if (result.rounds > 3) {
        QSet<QString> ids;
        const QStringList target = targetState(&ids);
        for (int d = 0; d < deviceCount(); ++d) {
            const QStringList state = deviceState(d, ids);
            for (const QString &line : state) {
                if (!target.contains(line))
                    problem(result, QStringLiteral("not converged: device %1 has %2").arg(d).arg(line.left(160)));
            }
            for (const QString &line : target) {
                if (!state.contains(line))
                    problem(result, QStringLiteral("not converged: device %1 lacks %2").arg(d).arg(line.left(160)));
            }
        }
    }

    for (int round = 0; round < 2; ++round) {
        for (int d = 0; d < deviceCount(); ++d) {
            const PassOutcome idle = passNow(d);
            const int writes = idle.noteWrites + idle.report.pulled + idle.report.conflicts;
            result.idleWrites += writes;
            if (writes != 0 || idle.report.status != SyncStatus::Synced) {
                problem(result, QStringLiteral("idle pass %1 of device %2: %3 note writes, %4 pulled, %5 conflicts %6")
                                    .arg(round + 1)
                                    .arg(d)
                                    .arg(idle.noteWrites)
                                    .arg(idle.report.pulled)
                                    .arg(idle.report.conflicts)
                                    .arg(idle.report.message));
            }
        }
    }

    for (int d = 0; d < deviceCount(); ++d) {
        const QList<Note> live = m_devices[d]->ui->loadNotes();
        QHash<QString, Note> byId;
        for (const Note &note : live)
            byId.insert(note.id, note);

        for (int writer = 0; writer < deviceCount(); ++writer) {
            const QHash<QString, QString> &committed = m_devices[writer]->lastCommitted;
            for (auto it = committed.constBegin(); it != committed.constEnd(); ++it) {
                const QString &text = it.value();
                const auto startsIt = [&](const QString &body) { return body.startsWith(text); };
                if (std::any_of(live.begin(), live.end(), [&](const Note &note) { return startsIt(note.body); }) ||
                    std::any_of(m_deletedBodies.begin(), m_deletedBodies.end(), startsIt))
                    continue;
                ++result.lost;
                problem(result,
                        QStringLiteral("device %1 lost device %2's last text of %3: \"%4\"")
                            .arg(d)
                            .arg(writer)
                            .arg(it.key().startsWith(QLatin1String("copy")) ? QStringLiteral("a copy") : it.key())
                            .arg(text.right(80)));
            }
        }

        QHash<QString, QList<Note>> copies;
        for (const Note &note : live) {
            if (!note.conflictOf.isEmpty())
                copies[note.conflictOf] << note;
        }
        for (auto it = copies.constBegin(); it != copies.constEnd(); ++it) {
            const std::optional<Note> original = m_devices[d]->ui->note(it.key());
            const QList<Note> &group = it.value();
            for (int i = 0; i < group.size(); ++i) {
                bool twin = original && !original->deleted && original->body == group[i].body &&
                            original->color == group[i].color;
                for (int j = 0; j < i && !twin; ++j)
                    twin = group[j].body == group[i].body && group[j].color == group[i].color;
                if (twin) {
                    ++result.spurious;
                    problem(result, QStringLiteral("device %1: conflict copy %2 repeats its note or another copy")
                                        .arg(d)
                                        .arg(group[i].id));
                }
            }
        }
    }
}

SeedResult Soak::run()
{
    SeedResult result;
    if (!setUp()) {
        result.problems << QStringLiteral("set-up failed");
        return result;
    }
    const int steps = m_options.operations * m_options.devices;
    for (int step = 0; step < steps; ++step) {
        const int d = pick(deviceCount());
        const int roll = pick(100);
        if (roll < 35) {
            edit(d);
        } else if (roll < 45) {
            create(d);
        } else if (roll < 53) {
            recolour(d);
        } else if (roll < 58) {
            remove(d);
        } else if (roll < 61) {
            restore(d);
        } else if (roll < 64) {
            dismiss(d);
        } else if (roll < 65) {
            copyDatabase(d);
        } else if (roll < 86) {
            if (m_options.concurrent)
                startPass(d);
            else
                passNow(d);
        } else if (roll < 93) {
            // Typing on the user's connection while the device's own pass runs.
            startPass(d);
            const int edits = 1 + pick(4);
            for (int i = 0; i < edits; ++i)
                edit(d);
            if (!m_options.concurrent)
                finishPass(d);
        } else if (roll < 97) {
            if (m_options.concurrent) {
                for (int other = 0; other < deviceCount(); ++other)
                    startPass(other);
                finishAll();
            } else {
                for (int other = 0; other < deviceCount(); ++other)
                    passNow(other);
            }
        } else if (roll < 99) {
            removeNoteFile();
        } else {
            writePeerFile();
        }
    }
    finishAll();
    for (const QString &error : std::as_const(m_saveErrors))
        problem(result, error);
    check(result);
    result.failedPasses = m_failedPasses;
    result.removedFiles = m_removedFiles;
    result.peerFiles = m_peerFiles;
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Seeded soak of several devices syncing through one target."));
    parser.addHelpOption();
    const QCommandLineOption target(QStringLiteral("target"), QStringLiteral("folder, webdav (Apache) or rclone"),
                                    QStringLiteral("kind"), QStringLiteral("folder"));
    const QCommandLineOption devices(QStringLiteral("devices"), QStringLiteral("number of devices"),
                                     QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption operations(QStringLiteral("operations"), QStringLiteral("operations per device"),
                                        QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption seeds(QStringLiteral("seeds"), QStringLiteral("first seed and how many: FIRST:COUNT"),
                                   QStringLiteral("range"), QStringLiteral("1:3"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("replay one seed"), QStringLiteral("seed"));
    const QCommandLineOption sequential(QStringLiteral("sequential"),
                                        QStringLiteral("passes never run at the same time or during typing"));
    const QCommandLineOption encrypted(QStringLiteral("encrypted"), QStringLiteral("an encrypted target"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("report failed passes"));
    parser.addOptions({target, devices, operations, seeds, seed, sequential, encrypted, verbose});
    parser.process(app);

    Options options;
    options.kind = parser.value(target) == QLatin1String("webdav")   ? SyncTestTarget::WebDav
                   : parser.value(target) == QLatin1String("rclone") ? SyncTestTarget::Rclone
                                                                     : SyncTestTarget::Folder;
    options.devices = qMax(2, parser.value(devices).toInt());
    options.operations = qMax(1, parser.value(operations).toInt());
    options.concurrent = !parser.isSet(sequential);
    options.encrypted = parser.isSet(encrypted);
    options.verbose = parser.isSet(verbose);

    QList<quint64> list;
    if (parser.isSet(seed)) {
        list << parser.value(seed).toULongLong();
    } else {
        const QStringList range = parser.value(seeds).split(QLatin1Char(':'));
        const quint64 first = range.value(0).toULongLong();
        const int count = qMax(1, range.value(1, QStringLiteral("1")).toInt());
        for (int i = 0; i < count; ++i)
            list << first + quint64(i);
    }

    const QString config = QStringLiteral("%1%2, %3, %4 devices")
                               .arg(parser.value(target), options.encrypted ? QStringLiteral(" encrypted") : QString(),
                                    options.concurrent ? QStringLiteral("concurrent") : QStringLiteral("sequential"))
                               .arg(options.devices);
    int lost = 0;
    int spurious = 0;
    int idleWrites = 0;
    int maxRounds = 0;
    int failedPasses = 0;
    QList<quint64> failed;
    QElapsedTimer clock;
    clock.start();
    for (const quint64 s : list) {
        Soak soak(options, s);
        const SeedResult result = soak.run();
        lost += result.lost;
        spurious += result.spurious;
        idleWrites += result.idleWrites;
        maxRounds = qMax(maxRounds, result.rounds);
        failedPasses += result.failedPasses;
        std::printf("seed %llu: %s lost %d, spurious %d, rounds %d, idle writes %d, failed passes %d, removed files "
                    "%d, peer files %d\n",
                    static_cast<unsigned long long>(s), result.ok() ? "ok" : "FAILED", result.lost, result.spurious,
                    result.rounds, result.idleWrites, result.failedPasses, result.removedFiles, result.peerFiles);
        for (const QString &text : result.problems)
            std::printf("  %s\n", qPrintable(text));
        if (!result.ok()) {
            failed << s;
            std::printf("  replay: --seed %llu --operations %d --devices %d --target %s%s%s\n",
                        static_cast<unsigned long long>(s), options.operations, options.devices,
                        qPrintable(parser.value(target)), options.concurrent ? "" : " --sequential",
                        options.encrypted ? " --encrypted" : "");
        }
        std::fflush(stdout);
    }
    QStringList failedSeeds;
    for (const quint64 s : failed)
        failedSeeds << QString::number(s);
    std::printf("soak (%s): %d devices x %d operations x %d seeds: lost %d, spurious %d, rounds at most %d, idle "
                "writes %d, failed passes %d, failed seeds %d%s%s, %.1f s\n",
                qPrintable(config), options.devices, options.operations, int(list.size()), lost, spurious, maxRounds,
                idleWrites, failedPasses, int(failed.size()), failed.isEmpty() ? "" : ": ",
                qPrintable(failedSeeds.join(QLatin1Char(' '))), double(clock.elapsed()) / 1000.0);
    return failed.isEmpty() ? 0 : 1;
}
