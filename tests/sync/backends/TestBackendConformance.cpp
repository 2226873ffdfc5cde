// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// The same backend-level scenarios against a folder, the private Apache server and the in-memory model
// of a target, expecting the same outcomes: the engine's logic tests run on the model, so the model must
// answer as the real targets do. Where the real targets legitimately differ, each check says which one
// the model follows:
// - tags: a folder's tag is the hash of the content, so a rewrite with the same bytes keeps it; a server's
//   tag changes with every write, as the model's does. Apache hands out a weak tag for a second after a
//   change; the model's tags are strong at once (the folder's and Apache's after that second), and the
//   engine's handling of the weak second is tested over HTTP.
// - listings: a folder tells the tags of the names asked for only and lists those beyond the caller's
//   cap as unreadable; Apache lists every tag and leaves the cap to the read. The model takes the
//   folder's side, the stricter one for the engine.
// - write locks, cancel and the pass's deadline: a folder offers no locks and its short operations ignore
//   a cancel; the model follows the server.
// - makeDirectory: a folder makes the missing parents, Apache does not; the model does, as the folder.

#include "support/ApacheServer.h"
#include "support/MemoryBackend.h"
#include "support/MemoryTarget.h"
#include "sync/Target.h"
#include "sync/TargetProbe.h"
#include "sync/backends/FolderBackend.h"
#include "sync/backends/WebDavBackend.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace corkwren;

Q_DECLARE_METATYPE(corkwren::BackendStatus)

namespace {

enum class Kind
{
    Folder,
    Apache,
    Memory
};

QString describe(const BackendResult &result)
{
    return QStringLiteral("status %1: %2").arg(int(result.status)).arg(result.message);
}

const RemoteEntry *entryOf(const BackendResult &listing, const QString &name)
{
    for (const RemoteEntry &entry : listing.entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

QStringList namesOf(const BackendResult &listing)
{
    QStringList names;
    for (const RemoteEntry &entry : listing.entries)
        names << entry.name;
    names.sort();
    return names;
}

const WriteCondition createOnly{WriteMode::CreateOnly, {}};
const WriteCondition overwrite{WriteMode::Overwrite, {}};

WriteCondition ifMatch(const QString &etag)
{
    return {WriteMode::IfMatch, etag};
}

} // namespace

class TestBackendConformance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void createOnlyNeverReplaces();
    void ifMatchWritesOverTheTagItSawOnly();
    void everyWriteOfOtherContentHasANewTag();
    void rewriteWithTheSameBytes();
    void listingsTellTagsOfTheNamesAskedFor();
    void listingOfMissingOrEmptyFolders();
    void fileBeyondTheCap();
    void listingBeyondItsCapIsRefused();
    void removeAndMissingFiles();
    void foldersAndTheirParents();
    void writeLocksKeepOtherWritersOut();
    void ownLockLeftBehindIsTakenUpByItsOwner();
    void checkWriteLocksTellsWhetherLocksHold();
    void batchesGoOnPastARefusedWrite_data();
    void batchesGoOnPastARefusedWrite();
    void cancelAndDeadline();
    void probeFindsASoundTarget();
    void modelIgnoringConditionsIsProbedAsRcloneIs();

private:
    std::unique_ptr<SyncBackend> backend() const;

    Kind m_kind = Kind::Folder;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MemoryTarget> m_memory;
    QUrl m_url;
    ApacheServer m_server;
};

void TestBackendConformance::initTestCase_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("folder") << int(Kind::Folder);
    QTest::newRow("apache") << int(Kind::Apache);
    QTest::newRow("memory") << int(Kind::Memory);
}

void TestBackendConformance::init()
{
    QFETCH_GLOBAL(int, kind);
    m_kind = Kind(kind);
    switch (m_kind) {
    case Kind::Folder:
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        break;
    case Kind::Memory:
        m_memory = std::make_unique<MemoryTarget>();
        break;
    case Kind::Apache: {
        if (qEnvironmentVariableIsEmpty("CORKWREN_APACHE_ENV"))
            QSKIP("run through ctest for the Apache fixture");
        QString error;
        const std::optional<ApacheServer> server = ApacheServer::fromEnvironment(&error);
        QVERIFY2(server, qPrintable(error));
        m_server = *server;
        const QString run = QStringLiteral("conformance-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        WebDavBackend root(m_server.url, m_server.user, m_server.password);
        QCOMPARE(root.makeDirectory(run).status, BackendStatus::Ok);
        m_url = m_server.url.resolved(QUrl(run + QLatin1Char('/')));
        break;
    }
    }
    QCOMPARE(backend()->makeDirectory(QStringLiteral("notes")).status, BackendStatus::Ok);
}

void TestBackendConformance::cleanup()
{
    m_folder.reset();
    m_memory.reset();
}

std::unique_ptr<SyncBackend> TestBackendConformance::backend() const
{
    switch (m_kind) {
    case Kind::Folder:
        return std::make_unique<FolderBackend>(m_folder->path());
    case Kind::Memory:
        return std::make_unique<MemoryBackend>(*m_memory);
    case Kind::Apache:
        break;
    }
    return std::make_unique<WebDavBackend>(m_url, m_server.user, m_server.password);
}

void TestBackendConformance::createOnlyNeverReplaces()
{
    const auto target = backend();
    const BackendResult first = target->write(QStringLiteral("notes/a.json"), "first", createOnly);
    QVERIFY2(first.status == BackendStatus::Ok, qPrintable(describe(first)));
    QVERIFY(!first.etag.isEmpty());
    const BackendResult read = target->read(QStringLiteral("notes/a.json"));
    QCOMPARE(read.data, QByteArray("first"));
    QVERIFY2(target->isSameVersion(first.etag, read.etag), qPrintable(first.etag + QLatin1Char(' ') + read.etag));

    const BackendResult second = target->write(QStringLiteral("notes/a.json"), "second", createOnly);
    QCOMPARE(second.status, BackendStatus::Changed);
    QVERIFY(second.etag.isEmpty());
    QCOMPARE(target->read(QStringLiteral("notes/a.json")).data, QByteArray("first"));
    // A write into a folder that is not there is a failure of its own, not a refused condition.
    const BackendResult nowhere = target->write(QStringLiteral("missing/a.json"), "x", createOnly);
    QCOMPARE(nowhere.status, BackendStatus::Error);
}

void TestBackendConformance::ifMatchWritesOverTheTagItSawOnly()
{
    const auto target = backend();
    const QString path = QStringLiteral("notes/a.json");
    const BackendResult created = target->write(path, "v1", createOnly);
    QCOMPARE(created.status, BackendStatus::Ok);
    const BackendResult second = target->write(path, "v2", ifMatch(created.etag));
    QVERIFY2(second.status == BackendStatus::Ok, qPrintable(describe(second)));
    QVERIFY(!target->isSameVersion(created.etag, second.etag));

    const BackendResult stale = target->write(path, "stale", ifMatch(created.etag));
    QCOMPARE(stale.status, BackendStatus::Changed);
    QCOMPARE(target->read(path).data, QByteArray("v2"));
    const BackendResult third = target->write(path, "v3", ifMatch(target->read(path).etag));
    QVERIFY2(third.status == BackendStatus::Ok, qPrintable(describe(third)));
    QCOMPARE(target->read(path).data, QByteArray("v3"));

    // Onto a file deleted meanwhile: Changed, not NotFound, and the file stays deleted.
    const QString current = target->read(path).etag;
    QCOMPARE(target->remove(path).status, BackendStatus::Ok);
    QCOMPARE(target->write(path, "ghost", ifMatch(current)).status, BackendStatus::Changed);
    QCOMPARE(target->read(path).status, BackendStatus::NotFound);
    // Onto a file that never was.
    QCOMPARE(target->write(QStringLiteral("notes/b.json"), "ghost", ifMatch(current)).status, BackendStatus::Changed);
    QCOMPARE(target->read(QStringLiteral("notes/b.json")).status, BackendStatus::NotFound);
}

// Two devices' writes of different content never share a tag, whoever made them.
void TestBackendConformance::everyWriteOfOtherContentHasANewTag()
{
    const auto one = backend();
    const auto other = backend();
    const QString path = QStringLiteral("notes/a.json");
    const BackendResult first = one->write(path, "from one", createOnly);
    QCOMPARE(first.status, BackendStatus::Ok);
    QCOMPARE(other->write(path, "from the other!", overwrite).status, BackendStatus::Ok);
    const BackendResult seen = one->read(path);
    QCOMPARE(seen.data, QByteArray("from the other!"));
    QVERIFY(!one->isSameVersion(first.etag, seen.etag));
    QCOMPARE(one->write(path, "lost", ifMatch(first.etag)).status, BackendStatus::Changed);
    QCOMPARE(one->read(path).data, QByteArray("from the other!"));
}

// Where the targets part: the folder's tag is the content's hash, the model's is new with every write.
// Apache is left out: within one second its tag of a same-size rewrite may or may not change.
void TestBackendConformance::rewriteWithTheSameBytes()
{
    if (m_kind == Kind::Apache)
        QSKIP("whether Apache's tag changes depends on the second the rewrite falls in");
    const auto target = backend();
    const QString path = QStringLiteral("notes/a.json");
    const BackendResult first = target->write(path, "same", createOnly);
    const BackendResult again = target->write(path, "same", ifMatch(first.etag));
    QCOMPARE(again.status, BackendStatus::Ok);
    QCOMPARE(again.etag == first.etag, m_kind == Kind::Folder);
    QCOMPARE(target->read(path).etag, again.etag);
}

void TestBackendConformance::listingsTellTagsOfTheNamesAskedFor()
{
    const auto target = backend();
    const BackendResult note = target->write(QStringLiteral("notes/a.json"), "note", createOnly);
    QCOMPARE(note.status, BackendStatus::Ok);
    QCOMPARE(target->write(QStringLiteral("notes/.hidden.json"), "hidden", createOnly).status, BackendStatus::Ok);
    QCOMPARE(target->write(QStringLiteral("notes/README.txt"), "readme", createOnly).status, BackendStatus::Ok);
    QCOMPARE(target->makeDirectory(QStringLiteral("notes/sub")).status, BackendStatus::Ok);
    QCOMPARE(target->write(QStringLiteral("notes/sub/inner.json"), "inner", createOnly).status, BackendStatus::Ok);

    const BackendResult listing =
        target->list(QStringLiteral("notes"), QRegularExpression(QStringLiteral("\\.json$")), noteFileSizeCap);
    QVERIFY2(listing.status == BackendStatus::Ok, qPrintable(describe(listing)));
    // Hidden files are listed, subfolders and what lies in them never.
    QCOMPARE(namesOf(listing),
             (QStringList{QStringLiteral(".hidden.json"), QStringLiteral("README.txt"), QStringLiteral("a.json")}));
    const RemoteEntry *listed = entryOf(listing, QStringLiteral("a.json"));
    QVERIFY(listed);
    QVERIFY(!listed->unreadable);
    const BackendResult read = target->read(QStringLiteral("notes/a.json"));
    QVERIFY2(target->isSameVersion(read.etag, listed->etag), qPrintable(read.etag + QLatin1Char(' ') + listed->etag));
    // A name not asked for: the folder and the model leave its tag out, Apache lists it anyway.
    const RemoteEntry *other = entryOf(listing, QStringLiteral("README.txt"));
    QVERIFY(other);
    QCOMPARE(other->etag.isEmpty(), m_kind != Kind::Apache);
}

void TestBackendConformance::listingOfMissingOrEmptyFolders()
{
    const auto target = backend();
    QCOMPARE(target->list(QStringLiteral("nowhere")).status, BackendStatus::NotFound);
    const BackendResult empty = target->list(QStringLiteral("notes"));
    QCOMPARE(empty.status, BackendStatus::Ok);
    QVERIFY(empty.entries.isEmpty());
    QCOMPARE(target->makeDirectory(QStringLiteral("notes/only-a-folder")).status, BackendStatus::Ok);
    const BackendResult folders = target->list(QStringLiteral("notes"));
    QCOMPARE(folders.status, BackendStatus::Ok);
    QVERIFY(folders.entries.isEmpty());
}

// A read beyond the caller's cap gives TooLarge and no data on every target. In a listing the folder and
// the model mark such a name unreadable; Apache lists it as it is.
void TestBackendConformance::fileBeyondTheCap()
{
    const auto target = backend();
    const QByteArray large(2000, 'x');
    QCOMPARE(target->write(QStringLiteral("notes/large.json"), large, createOnly).status, BackendStatus::Ok);
    const BackendResult read = target->read(QStringLiteral("notes/large.json"), 1000);
    QCOMPARE(read.status, BackendStatus::TooLarge);
    QVERIFY(read.data.isEmpty());
    QCOMPARE(target->read(QStringLiteral("notes/large.json"), 2000).data, large);

    const BackendResult listing =
        target->list(QStringLiteral("notes"), QRegularExpression(QStringLiteral("\\.json$")), 1000);
    QCOMPARE(listing.status, BackendStatus::Ok);
    const RemoteEntry *entry = entryOf(listing, QStringLiteral("large.json"));
    QVERIFY(entry);
    QCOMPARE(entry->unreadable, m_kind != Kind::Apache);
}

// A listing with more entries than the cap is refused whole, never cut short: a note missing from it
// would look deleted. A folder's listing has no cap.
void TestBackendConformance::listingBeyondItsCapIsRefused()
{
    if (m_kind == Kind::Folder)
        QSKIP("a folder's listing has no cap");
    const int cap = 4;
    MemoryTarget::Options options;
    options.listingEntryCap = cap;
    MemoryTarget capped(options);
    WebDavLimits limits;
    limits.listingEntries = cap;
    const std::unique_ptr<SyncBackend> target =
        m_kind == Kind::Memory ? std::unique_ptr<SyncBackend>(std::make_unique<MemoryBackend>(capped))
                               : std::make_unique<WebDavBackend>(m_url, m_server.user, m_server.password,
                                                                 WebDavBackend::defaultTransferTimeoutMs, limits);
    QCOMPARE(target->makeDirectory(QStringLiteral("notes")).status, BackendStatus::Ok);
    // The folder itself is one of the entries: three files fill the cap, a fourth goes beyond it.
    for (int i = 0; i < cap - 1; ++i)
        QCOMPARE(target->write(QStringLiteral("notes/%1.json").arg(i), "x", createOnly).status, BackendStatus::Ok);
    const BackendResult within = target->list(QStringLiteral("notes"));
    QVERIFY2(within.status == BackendStatus::Ok, qPrintable(describe(within)));
    QCOMPARE(within.entries.size(), cap - 1);
    QCOMPARE(target->write(QStringLiteral("notes/last.json"), "x", createOnly).status, BackendStatus::Ok);
    const BackendResult beyond = target->list(QStringLiteral("notes"));
    QCOMPARE(beyond.status, BackendStatus::Error);
    QVERIFY(beyond.entries.isEmpty());
}

void TestBackendConformance::removeAndMissingFiles()
{
    const auto target = backend();
    const QString path = QStringLiteral("notes/a.json");
    QCOMPARE(target->remove(path).status, BackendStatus::Ok);
    QCOMPARE(target->read(path).status, BackendStatus::NotFound);
    QCOMPARE(target->write(path, "x", overwrite).status, BackendStatus::Ok);
    QCOMPARE(target->write(path, "y", overwrite).status, BackendStatus::Ok);
    QCOMPARE(target->read(path).data, QByteArray("y"));
    QCOMPARE(target->remove(path).status, BackendStatus::Ok);
    QCOMPARE(target->read(path).status, BackendStatus::NotFound);
    QCOMPARE(target->remove(path).status, BackendStatus::Ok);
    QVERIFY(target->list(QStringLiteral("notes")).entries.isEmpty());
}

void TestBackendConformance::foldersAndTheirParents()
{
    const auto target = backend();
    QCOMPARE(target->check().status, BackendStatus::Ok);
    QCOMPARE(target->makeDirectory(QStringLiteral("notes")).status, BackendStatus::Ok);
    // The folder and the model make the parents; Apache answers 409, and callers make parents first.
    const BackendResult deep = target->makeDirectory(QStringLiteral("a/b/c"));
    QCOMPARE(deep.status, m_kind == Kind::Apache ? BackendStatus::Error : BackendStatus::Ok);
    QCOMPARE(target->list(QStringLiteral("a/b")).status,
             m_kind == Kind::Apache ? BackendStatus::NotFound : BackendStatus::Ok);
}

void TestBackendConformance::writeLocksKeepOtherWritersOut()
{
    const auto holder = backend();
    const auto other = backend();
    const QString old = QStringLiteral("notes/old.json");
    const QString fresh = QStringLiteral("notes/fresh.json");
    const BackendResult created = other->write(old, "before", createOnly);
    QCOMPARE(created.status, BackendStatus::Ok);
    QVERIFY(!created.underWriteLock);
    const bool locks = m_kind != Kind::Folder;
    QCOMPARE(holder->offersWriteLocks(QStringLiteral("notes")), std::optional<bool>(locks));
    const BackendResult locked = holder->beginWrites(QStringLiteral("notes"));
    if (!locks) {
        QCOMPARE(locked.status, BackendStatus::Error);
        return;
    }
    QVERIFY2(locked.status == BackendStatus::Ok, qPrintable(describe(locked)));
    QCOMPARE(other->beginWrites(QStringLiteral("notes")).status, BackendStatus::Changed);

    for (const WriteCondition &condition : {ifMatch(other->read(old).etag), overwrite})
        QCOMPARE(other->write(old, "other's", condition).status, BackendStatus::Changed);
    QCOMPARE(other->write(fresh, "other's", createOnly).status, BackendStatus::Changed);
    // A removal is kept out too, as a failure rather than a refused condition: a remove has none.
    QCOMPARE(other->remove(old).status, BackendStatus::Error);
    QCOMPARE(other->read(old).data, QByteArray("before"));
    QCOMPARE(other->read(fresh).status, BackendStatus::NotFound);
    // The holder's conditions still hold under its lock.
    QCOMPARE(holder->write(old, "holder's", ifMatch(QStringLiteral("\"stale\""))).status, BackendStatus::Changed);
    const BackendResult overwritten = holder->write(old, "holder's", ifMatch(holder->read(old).etag));
    QVERIFY2(overwritten.status == BackendStatus::Ok, qPrintable(describe(overwritten)));
    QVERIFY(overwritten.underWriteLock);
    const BackendResult createdUnder = holder->write(fresh, "holder's", createOnly);
    QCOMPARE(createdUnder.status, BackendStatus::Ok);
    QVERIFY(createdUnder.underWriteLock);
    // A folder beside the locked one is not covered.
    QCOMPARE(other->makeDirectory(QStringLiteral("devices")).status, BackendStatus::Ok);
    QCOMPARE(other->write(QStringLiteral("devices/d.json"), "d", createOnly).status, BackendStatus::Ok);

    holder->endWrites();
    QCOMPARE(other->beginWrites(QStringLiteral("notes")).status, BackendStatus::Ok);
    other->endWrites();
    QCOMPARE(other->write(old, "after", overwrite).status, BackendStatus::Ok);
    QCOMPARE(holder->read(fresh).data, QByteArray("holder's"));
}

// A lock whose holder went away without releasing it stays; the device named as its owner takes it up
// again instead of waiting for it to lapse, and every other device stays out.
void TestBackendConformance::ownLockLeftBehindIsTakenUpByItsOwner()
{
    if (m_kind == Kind::Folder)
        QSKIP("a folder offers no write locks");
    const QString owner = QStringLiteral("0190a000-0000-7000-8000-00000000000a");
    {
        const auto forgetful = backend();
        forgetful->setLockOwner(owner);
        QCOMPARE(forgetful->beginWrites(QStringLiteral("notes")).status, BackendStatus::Ok);
    }
    const auto stranger = backend();
    stranger->setLockOwner(QStringLiteral("0190a000-0000-7000-8000-00000000000b"));
    QCOMPARE(stranger->beginWrites(QStringLiteral("notes")).status, BackendStatus::Changed);
    const auto same = backend();
    same->setLockOwner(owner);
    QCOMPARE(same->beginWrites(QStringLiteral("notes")).status, BackendStatus::Ok);
    const BackendResult written = same->write(QStringLiteral("notes/a.json"), "a", createOnly);
    QCOMPARE(written.status, BackendStatus::Ok);
    QVERIFY(written.underWriteLock);
    same->endWrites();
    QCOMPARE(stranger->beginWrites(QStringLiteral("notes")).status, BackendStatus::Ok);
    stranger->endWrites();
}

void TestBackendConformance::checkWriteLocksTellsWhetherLocksHold()
{
    const auto target = backend();
    QCOMPARE(target->makeDirectory(QStringLiteral("probe")).status, BackendStatus::Ok);
    const BackendResult verdict =
        target->checkWriteLocks(QStringLiteral("probe"), QStringLiteral("probe/member.json"), "probe");
    QCOMPARE(verdict.status, m_kind == Kind::Folder ? BackendStatus::Error : BackendStatus::Ok);
    // Released at the end: another writer gets the lock at once.
    if (m_kind != Kind::Folder) {
        const auto other = backend();
        QCOMPARE(other->beginWrites(QStringLiteral("probe")).status, BackendStatus::Ok);
        other->endWrites();
    }
}

void TestBackendConformance::batchesGoOnPastARefusedWrite_data()
{
    QTest::addColumn<int>("stopAfter"); // proceed() says no after this many writes
    QTest::addColumn<QList<BackendStatus>>("expected");
    QTest::newRow("all") << 10
                         << QList<BackendStatus>{BackendStatus::Ok, BackendStatus::Changed, BackendStatus::Ok,
                                                 BackendStatus::Changed};
    QTest::newRow("stopped after two") << 2 << QList<BackendStatus>{BackendStatus::Ok, BackendStatus::Changed};
}

// A refused condition answers for its own write only; proceed() ends the batch.
void TestBackendConformance::batchesGoOnPastARefusedWrite()
{
    QFETCH(int, stopAfter);
    QFETCH(QList<BackendStatus>, expected);
    const auto target = backend();
    QCOMPARE(target->write(QStringLiteral("notes/b.json"), "b", createOnly).status, BackendStatus::Ok);
    const QList<FileWrite> writes = {
        {QStringLiteral("notes/a.json"), "a", createOnly},
        {QStringLiteral("notes/b.json"), "b again", createOnly},
        {QStringLiteral("notes/c.json"), "c", createOnly},
        {QStringLiteral("notes/d.json"), "d", ifMatch(QStringLiteral("\"never\""))},
    };
    int asked = 0;
    const QList<BackendResult> results = target->writeFiles(writes, [&] { return asked++ < stopAfter; });
    QList<BackendStatus> statuses;
    for (const BackendResult &result : results)
        statuses << result.status;
    QCOMPARE(statuses, expected);
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results[i].status == BackendStatus::Ok)
            QVERIFY(target->isSameVersion(results[i].etag, target->read(writes[i].path).etag));
    }
    QCOMPARE(target->read(QStringLiteral("notes/b.json")).data, QByteArray("b"));
    QCOMPARE(target->read(QStringLiteral("notes/c.json")).status,
             stopAfter > 2 ? BackendStatus::Ok : BackendStatus::NotFound);

    const QList<BackendResult> reads = target->readFiles(
        {QStringLiteral("notes/a.json"), QStringLiteral("notes/none.json"), QStringLiteral("notes/b.json")},
        noteFileSizeCap, [] { return true; });
    QCOMPARE(reads.size(), 3);
    QCOMPARE(reads[0].data, QByteArray("a"));
    QCOMPARE(reads[1].status, BackendStatus::NotFound);
    QCOMPARE(reads[2].data, QByteArray("b"));
}

// After a cancel every operation ends "Cancelled." without touching the target, and past the pass's
// deadline nothing more is done; the lock is released all the same. A folder's operations are short and
// go on.
void TestBackendConformance::cancelAndDeadline()
{
    const auto target = backend();
    const auto other = backend();
    const bool server = m_kind != Kind::Folder;
    if (server)
        QCOMPARE(target->beginWrites(QStringLiteral("notes")).status, BackendStatus::Ok);
    target->cancel();
    const BackendResult write = target->write(QStringLiteral("notes/a.json"), "a", createOnly);
    QCOMPARE(write.status, server ? BackendStatus::Cancelled : BackendStatus::Ok);
    if (server) {
        QCOMPARE(write.message, QStringLiteral("Cancelled."));
        for (const BackendResult &result :
             {target->read(QStringLiteral("notes/a.json")), target->list(QStringLiteral("notes")), target->check(),
              target->remove(QStringLiteral("notes/a.json"))})
            QCOMPARE(result.status, BackendStatus::Cancelled);
        target->endWrites();
        QCOMPARE(other->read(QStringLiteral("notes/a.json")).status, BackendStatus::NotFound);
        QCOMPARE(other->beginWrites(QStringLiteral("notes")).status, BackendStatus::Ok);
        other->endWrites();
    }

    const auto late = backend();
    late->setDeadline(QDeadlineTimer(0));
    const BackendResult pastTheDeadline = late->write(QStringLiteral("notes/late.json"), "late", createOnly);
    QCOMPARE(pastTheDeadline.status, server ? BackendStatus::NetworkError : BackendStatus::Ok);
    QCOMPARE(other->read(QStringLiteral("notes/late.json")).status,
             server ? BackendStatus::NotFound : BackendStatus::Ok);
}

// What a connect learns of the target before it trusts it with a note.
void TestBackendConformance::probeFindsASoundTarget()
{
    const auto target = backend();
    QCOMPARE(target->makeDirectory(targetTopFolder).status, BackendStatus::Ok);
    QCOMPARE(target->makeDirectory(targetLocksPath).status, BackendStatus::Ok);
    const QString device = QStringLiteral("0190a000-0000-7000-8000-00000000000c");
    TargetChecks checks;
    const ProbeResult probe = verifyTarget(*target, device, checks);
    QVERIFY2(probe.honoured(), qPrintable(describe(probe.failure)));
    QVERIFY(checks.conditionsHonoured);
    QVERIFY(!checks.conditionsIgnored());
    QCOMPARE(checks.writeLocks, std::optional<bool>(m_kind != Kind::Folder));
    QVERIFY(checks.usable());
    // The probe cleans up after itself: only what the lock probe leaves behind stays.
    QCOMPARE(target->read(probeFilePath(device)).status, BackendStatus::NotFound);
}

// The model with its conditions switched off stands for rclone in the engine's tests: the probe must
// learn the same of both, and both must keep a writer without the lock out.
void TestBackendConformance::modelIgnoringConditionsIsProbedAsRcloneIs()
{
    if (m_kind != Kind::Memory)
        QSKIP("compares the model with rclone once");
    if (qEnvironmentVariableIsEmpty("CORKWREN_RCLONE_ENV"))
        QSKIP("run through ctest for the rclone fixture");
    QString error;
    const std::optional<ApacheServer> rclone = ApacheServer::fromEnvironment(&error, "CORKWREN_RCLONE_ENV");
    QVERIFY2(rclone, qPrintable(error));
    const QString run = QStringLiteral("conformance-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QCOMPARE(WebDavBackend(rclone->url, rclone->user, rclone->password).makeDirectory(run).status, BackendStatus::Ok);
    const QUrl url = rclone->url.resolved(QUrl(run + QLatin1Char('/')));

    MemoryTarget::Options options;
    options.honoursConditions = false;
    options.reportsOwnLocks = false;
    MemoryTarget lax(options);
    const std::unique_ptr<SyncBackend> targets[] = {
        std::make_unique<WebDavBackend>(url, rclone->user, rclone->password), std::make_unique<MemoryBackend>(lax)};
    QList<QList<bool>> learnt;
    for (const auto &target : targets) {
        QCOMPARE(target->makeDirectory(targetTopFolder).status, BackendStatus::Ok);
        QCOMPARE(target->makeDirectory(targetLocksPath).status, BackendStatus::Ok);
        QCOMPARE(target->makeDirectory(QStringLiteral("notes")).status, BackendStatus::Ok);
        TargetChecks checks;
        const ProbeResult probe = verifyTarget(*target, QStringLiteral("0190a000-0000-7000-8000-00000000000d"), checks);
        QCOMPARE(probe.failure.status, BackendStatus::Ok);
        learnt << QList<bool>{checks.conditionsHonoured, checks.ignoresIfNoneMatch,
                              checks.ignoresIfMatch,     checks.writeLocks.value_or(false),
                              checks.usable(),           checks.writesOnlyUnderLock()};

        QCOMPARE(target->write(QStringLiteral("notes/a.json"), "a", createOnly).status, BackendStatus::Ok);
        QCOMPARE(target->write(QStringLiteral("notes/a.json"), "again", createOnly).status, BackendStatus::Ok);
        QCOMPARE(target->beginWrites(QStringLiteral("notes")).status, BackendStatus::Ok);
        target->setWritesNeedLock(true);
        const QString seen = target->read(QStringLiteral("notes/a.json")).etag;
        const BackendResult under = target->write(QStringLiteral("notes/a.json"), "under", ifMatch(seen));
        QVERIFY2(under.status == BackendStatus::Ok && under.underWriteLock, qPrintable(describe(under)));
        target->endWrites();
        QCOMPARE(target->write(QStringLiteral("notes/a.json"), "without", ifMatch(under.etag)).status,
                 BackendStatus::Changed);
        QCOMPARE(target->read(QStringLiteral("notes/a.json")).data, QByteArray("under"));
    }
    QCOMPARE(learnt[1], learnt[0]);
    QCOMPARE(learnt[1], (QList<bool>{false, true, true, true, true, true}));
}

QTEST_GUILESS_MAIN(TestBackendConformance)
#include "TestBackendConformance.moc"
