// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/FolderBackend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace corkwren;

namespace {

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

bool putFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Everything in a folder, hidden files included, so that a forgotten temporary file shows.
QStringList everything(const QString &path)
{
    QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Runs work on a thread of its own that has given up the right to ignore file permissions, so that
// "cannot open" and "cannot delete" can be tested also when the tests run as root. Capabilities are
// per thread on Linux; the rest of the test keeps them.
bool withoutPermissionOverride(const std::function<void()> &work)
{
#ifdef Q_OS_LINUX
    bool dropped = false;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            return;
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[capability / 32].effective &= ~(1u << (capability % 32));
        if (syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        work();
    });
    thread.join();
    return dropped;
#else
    Q_UNUSED(work);
    return false;
#endif
}

} // namespace

class TestFolderBackend : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checkNeedsAnExistingDirectory();
    void makeDirectoryCreatesParents();
    void makeDirectoryFailsOnAFileInTheWay();
    void listsFilesWithTheirEtags();
    void listOfMissingOrEmptyDirectory();
    void listsUnopenableFileWithEmptyEtag();
    void readGivesContentAndStableEtag();
    void readFailures();
    void createOnly();
    void createOnlyOntoExistingFileIsChanged();
    void createOnlyIntoMissingDirectoryFails();
    void ifMatch();
    void ifMatchOnMissingFileIsChanged();
    void overwriteAndUnknownModes_data();
    void overwriteAndUnknownModes();
    void overwriteIntoMissingDirectoryFails();
    void removeFiles();
    void removeFailsWhenTheFolderRefuses();
    void rootIsKeptAsGiven();

    void concurrentCreateOnlyHasExactlyOneWinner();
    void readerNeverSeesAHalfWrittenFile();

private:
    QString path(const QString &relative) const { return QDir(m_dir->path()).filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FolderBackend> m_backend;
};

void TestFolderBackend::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_backend = std::make_unique<FolderBackend>(m_dir->path());
}

void TestFolderBackend::cleanup()
{
    // Put back permissions that a test took away, so that the folder can be removed.
    if (m_dir) {
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(path(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_backend.reset();
    m_dir.reset();
}

void TestFolderBackend::checkNeedsAnExistingDirectory()
{
    QCOMPARE(m_backend->check().status, BackendStatus::Ok);
    QVERIFY(m_backend->check().message.isEmpty());

    const QString missing = path(QStringLiteral("missing"));
    const BackendResult gone = FolderBackend(missing).check();
    QCOMPARE(gone.status, BackendStatus::Error);
    QCOMPARE(gone.message, QStringLiteral("The folder %1 does not exist.").arg(missing));

    QVERIFY(putFile(path(QStringLiteral("plain.txt")), "x"));
    const QString file = path(QStringLiteral("plain.txt"));
    const BackendResult notFolder = FolderBackend(file).check();
    QCOMPARE(notFolder.status, BackendStatus::Error);
    QCOMPARE(notFolder.message, QStringLiteral("The folder %1 does not exist.").arg(file));
}

void TestFolderBackend::makeDirectoryCreatesParents()
{
    const BackendResult made = m_backend->makeDirectory(QStringLiteral("a/b/c"));
    QCOMPARE(made.status, BackendStatus::Ok);
    QVERIFY(made.message.isEmpty());
    QVERIFY(QFileInfo(path(QStringLiteral("a"))).isDir());
    QVERIFY(QFileInfo(path(QStringLiteral("a/b"))).isDir());
    QVERIFY(QFileInfo(path(QStringLiteral("a/b/c"))).isDir());
    QCOMPARE(m_backend->makeDirectory(QStringLiteral("a/b/c")).status, BackendStatus::Ok);
    QCOMPARE(m_backend->makeDirectory(QStringLiteral("a")).status, BackendStatus::Ok);
}

void TestFolderBackend::makeDirectoryFailsOnAFileInTheWay()
{
    QVERIFY(putFile(path(QStringLiteral("CorkWren")), "not a folder"));
    const BackendResult made = m_backend->makeDirectory(QStringLiteral("CorkWren/notes"));
    QCOMPARE(made.status, BackendStatus::Error);
    QCOMPARE(made.message, QStringLiteral("Could not create %1.").arg(path(QStringLiteral("CorkWren/notes"))));
    QCOMPARE(contentOf(path(QStringLiteral("CorkWren"))), QByteArray("not a folder"));
}

void TestFolderBackend::listsFilesWithTheirEtags()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes/sub")));
    QVERIFY(putFile(path(QStringLiteral("notes/a.json")), "alpha"));
    QVERIFY(putFile(path(QStringLiteral("notes/.hidden")), "secret"));
    QVERIFY(putFile(path(QStringLiteral("notes/empty")), ""));
    QVERIFY(putFile(path(QStringLiteral("notes/sub/deeper.json")), "deeper"));

    const BackendResult listed = m_backend->list(QStringLiteral("notes"));
    QCOMPARE(listed.status, BackendStatus::Ok);
    QMap<QString, QString> etags;
    for (const RemoteEntry &entry : listed.entries)
        etags.insert(entry.name, entry.etag);
    QCOMPARE(listed.entries.size(), 3);
    QCOMPARE(etags.keys(), (QStringList{QStringLiteral(".hidden"), QStringLiteral("a.json"), QStringLiteral("empty")}));
    QCOMPARE(etags.value(QStringLiteral("a.json")), sha256Hex("alpha"));
    QCOMPARE(etags.value(QStringLiteral(".hidden")), sha256Hex("secret"));
    QCOMPARE(etags.value(QStringLiteral("empty")), sha256Hex(""));
    // The listing's etag is the one read() reports.
    QCOMPARE(m_backend->read(QStringLiteral("notes/a.json")).etag, etags.value(QStringLiteral("a.json")));
}

void TestFolderBackend::listOfMissingOrEmptyDirectory()
{
    const BackendResult missing = m_backend->list(QStringLiteral("nothing"));
    QCOMPARE(missing.status, BackendStatus::NotFound);
    QCOMPARE(missing.message, QStringLiteral("%1 does not exist.").arg(path(QStringLiteral("nothing"))));

    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dirs/one")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dirs/.two")));
    const BackendResult onlyDirectories = m_backend->list(QStringLiteral("dirs"));
    QCOMPARE(onlyDirectories.status, BackendStatus::Ok);
    QVERIFY(onlyDirectories.entries.isEmpty());

    // A file is not a directory to list.
    QVERIFY(putFile(path(QStringLiteral("file")), "x"));
    QCOMPARE(m_backend->list(QStringLiteral("file")).status, BackendStatus::NotFound);
}

void TestFolderBackend::listsUnopenableFileWithEmptyEtag()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes")));
    QVERIFY(putFile(path(QStringLiteral("notes/open.json")), "fine"));
    QVERIFY(putFile(path(QStringLiteral("notes/closed.json")), "hidden away"));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("notes/closed.json")), QFile::Permissions()));

    BackendResult listed;
    BackendResult read;
    if (!withoutPermissionOverride([&] {
            listed = m_backend->list(QStringLiteral("notes"));
            read = m_backend->read(QStringLiteral("notes/closed.json"));
        }))
        QSKIP("cannot give up the permission override on this system");

    QCOMPARE(listed.status, BackendStatus::Ok);
    QMap<QString, QString> etags;
    for (const RemoteEntry &entry : listed.entries)
        etags.insert(entry.name, entry.etag);
    QCOMPARE(etags.size(), 2);
    QVERIFY(etags.contains(QStringLiteral("closed.json")));
    QCOMPARE(etags.value(QStringLiteral("closed.json")), QString());
    QCOMPARE(etags.value(QStringLiteral("open.json")), sha256Hex("fine"));

    // Reading the same file is an error with the system's text, not "does not exist".
    QCOMPARE(read.status, BackendStatus::Error);
    QVERIFY(!read.message.isEmpty());
    QVERIFY(!read.message.contains(QStringLiteral("does not exist")));
    QVERIFY(read.data.isEmpty());
}

void TestFolderBackend::readGivesContentAndStableEtag()
{
    QVERIFY(putFile(path(QStringLiteral("info.json")), "{\"format\": 1}\n"));
    const BackendResult first = m_backend->read(QStringLiteral("info.json"));
    QCOMPARE(first.status, BackendStatus::Ok);
    QCOMPARE(first.data, QByteArray("{\"format\": 1}\n"));
    QCOMPARE(first.etag, sha256Hex(first.data));
    QCOMPARE(first.etag.size(), 64);
    QCOMPARE(first.etag, first.etag.toLower());
    QCOMPARE(m_backend->read(QStringLiteral("info.json")).etag, first.etag);

    // A file at the cap is read; one byte more and none of it is.
    QVERIFY(putFile(path(QStringLiteral("cap.json")), QByteArray(recordSizeCap, 'x')));
    QCOMPARE(m_backend->read(QStringLiteral("cap.json"), recordSizeCap).data.size(), recordSizeCap);
    QVERIFY(putFile(path(QStringLiteral("cap.json")), QByteArray(recordSizeCap + 1, 'x')));
    const BackendResult beyond = m_backend->read(QStringLiteral("cap.json"), recordSizeCap);
    QCOMPARE(beyond.status, BackendStatus::TooLarge);
    QVERIFY(beyond.data.isEmpty());
    QCOMPARE(m_backend->read(QStringLiteral("cap.json")).status, BackendStatus::Ok);
}

void TestFolderBackend::readFailures()
{
    const BackendResult missing = m_backend->read(QStringLiteral("CorkWren/info.json"));
    QCOMPARE(missing.status, BackendStatus::NotFound);
    QCOMPARE(missing.message, QStringLiteral("%1 does not exist.").arg(path(QStringLiteral("CorkWren/info.json"))));

    // A directory where a file should be cannot be read as one.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("info.json")));
    const BackendResult directory = m_backend->read(QStringLiteral("info.json"));
    QCOMPARE(directory.status, BackendStatus::Error);
    QVERIFY(!directory.message.isEmpty());
}

void TestFolderBackend::createOnly()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes")));
    const QByteArray data = "{\n    \"v\": 1\n}\n";
    const BackendResult written = m_backend->write(QStringLiteral("notes/n.json"), data, {WriteMode::CreateOnly, {}});
    QCOMPARE(written.status, BackendStatus::Ok);
    QVERIFY(written.message.isEmpty());
    QCOMPARE(written.etag, sha256Hex(data));
    QCOMPARE(contentOf(path(QStringLiteral("notes/n.json"))), data);
    QCOMPARE(m_backend->read(QStringLiteral("notes/n.json")).etag, written.etag);
    QCOMPARE(everything(path(QStringLiteral("notes"))), QStringList{QStringLiteral("n.json")});

    // Other devices, possibly under other user accounts on a share, must be able to read it.
    const QFile::Permissions permissions = QFile::permissions(path(QStringLiteral("notes/n.json")));
    QVERIFY(permissions.testFlag(QFile::ReadOwner) && permissions.testFlag(QFile::WriteOwner));
    QVERIFY(permissions.testFlag(QFile::ReadGroup) && permissions.testFlag(QFile::ReadOther));
    QVERIFY(!permissions.testFlag(QFile::WriteGroup) && !permissions.testFlag(QFile::WriteOther));

    const BackendResult empty = m_backend->write(QStringLiteral("notes/empty.json"), {}, {WriteMode::CreateOnly, {}});
    QCOMPARE(empty.status, BackendStatus::Ok);
    QCOMPARE(empty.etag, sha256Hex({}));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("notes/empty.json"))));
}

void TestFolderBackend::createOnlyOntoExistingFileIsChanged()
{
    QVERIFY(putFile(path(QStringLiteral("info.json")), "the first device's"));
    const BackendResult second =
        m_backend->write(QStringLiteral("info.json"), "the second one's", {WriteMode::CreateOnly, {}});
    QCOMPARE(second.status, BackendStatus::Changed);
    QCOMPARE(second.message, QStringLiteral("Could not write %1.").arg(path(QStringLiteral("info.json"))));
    QVERIFY(second.etag.isEmpty());
    QCOMPARE(contentOf(path(QStringLiteral("info.json"))), QByteArray("the first device's"));
    QCOMPARE(everything(m_dir->path()), QStringList{QStringLiteral("info.json")});

    // A directory in the way exists just as well.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("taken")));
    QCOMPARE(m_backend->write(QStringLiteral("taken"), "x", {WriteMode::CreateOnly, {}}).status,
             BackendStatus::Changed);
    QCOMPARE(everything(m_dir->path()), (QStringList{QStringLiteral("info.json"), QStringLiteral("taken")}));
}

void TestFolderBackend::createOnlyIntoMissingDirectoryFails()
{
    const BackendResult written =
        m_backend->write(QStringLiteral("no/such/file.json"), "x", {WriteMode::CreateOnly, {}});
    QCOMPARE(written.status, BackendStatus::Error);
    QVERIFY(!written.message.isEmpty());
    QVERIFY(everything(m_dir->path()).isEmpty());
}

void TestFolderBackend::ifMatch()
{
    const BackendResult created = m_backend->write(QStringLiteral("n.json"), "one", {WriteMode::CreateOnly, {}});
    QCOMPARE(created.status, BackendStatus::Ok);

    const BackendResult stale =
        m_backend->write(QStringLiteral("n.json"), "two", {WriteMode::IfMatch, sha256Hex("zero")});
    QCOMPARE(stale.status, BackendStatus::Changed);
    QCOMPARE(stale.message, QStringLiteral("%1 has changed.").arg(path(QStringLiteral("n.json"))));
    QCOMPARE(contentOf(path(QStringLiteral("n.json"))), QByteArray("one"));

    // The etag of the last write is good for the next conditional write, and so on down the chain.
    const BackendResult second = m_backend->write(QStringLiteral("n.json"), "two", {WriteMode::IfMatch, created.etag});
    QCOMPARE(second.status, BackendStatus::Ok);
    QCOMPARE(second.etag, sha256Hex("two"));
    const BackendResult third = m_backend->write(QStringLiteral("n.json"), "three", {WriteMode::IfMatch, second.etag});
    QCOMPARE(third.status, BackendStatus::Ok);
    QCOMPARE(contentOf(path(QStringLiteral("n.json"))), QByteArray("three"));
    QCOMPARE(m_backend->read(QStringLiteral("n.json")).etag, third.etag);

    // Someone else's write in between makes the remembered etag stale.
    QVERIFY(putFile(path(QStringLiteral("n.json")), "another device"));
    QCOMPARE(m_backend->write(QStringLiteral("n.json"), "four", {WriteMode::IfMatch, third.etag}).status,
             BackendStatus::Changed);
    QCOMPARE(contentOf(path(QStringLiteral("n.json"))), QByteArray("another device"));
    QCOMPARE(everything(m_dir->path()), QStringList{QStringLiteral("n.json")});
}

void TestFolderBackend::ifMatchOnMissingFileIsChanged()
{
    const BackendResult written =
        m_backend->write(QStringLiteral("gone.json"), "x", {WriteMode::IfMatch, sha256Hex("x")});
    QCOMPARE(written.status, BackendStatus::Changed);
    QCOMPARE(written.message, QStringLiteral("%1 has changed.").arg(path(QStringLiteral("gone.json"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("gone.json"))));
}

void TestFolderBackend::overwriteAndUnknownModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("Overwrite") << int(WriteMode::Overwrite);
    QTest::newRow("mode 3") << 3;
    QTest::newRow("mode -1") << -1;
}

void TestFolderBackend::overwriteAndUnknownModes()
{
    QFETCH(int, mode);
    const WriteCondition condition{WriteMode(mode), QStringLiteral("ignored")};
    const BackendResult created = m_backend->write(QStringLiteral("f.json"), "first", condition);
    QCOMPARE(created.status, BackendStatus::Ok);
    QCOMPARE(created.etag, sha256Hex("first"));
    const BackendResult replaced = m_backend->write(QStringLiteral("f.json"), "second", condition);
    QCOMPARE(replaced.status, BackendStatus::Ok);
    QCOMPARE(replaced.etag, sha256Hex("second"));
    QCOMPARE(contentOf(path(QStringLiteral("f.json"))), QByteArray("second"));
    QCOMPARE(everything(m_dir->path()), QStringList{QStringLiteral("f.json")});
}

void TestFolderBackend::overwriteIntoMissingDirectoryFails()
{
    const BackendResult written = m_backend->write(QStringLiteral("no/f.json"), "x", {WriteMode::Overwrite, {}});
    QCOMPARE(written.status, BackendStatus::Error);
    QVERIFY(!written.message.isEmpty());
    QVERIFY(everything(m_dir->path()).isEmpty());
}

void TestFolderBackend::removeFiles()
{
    QCOMPARE(m_backend->remove(QStringLiteral("never.json")).status, BackendStatus::Ok);
    QCOMPARE(m_backend->remove(QStringLiteral("no/such/dir/never.json")).status, BackendStatus::Ok);
    QVERIFY(putFile(path(QStringLiteral("lock")), "x"));
    const BackendResult removed = m_backend->remove(QStringLiteral("lock"));
    QCOMPARE(removed.status, BackendStatus::Ok);
    QVERIFY(removed.message.isEmpty());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("lock"))));
}

void TestFolderBackend::removeFailsWhenTheFolderRefuses()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("locked")));
    QVERIFY(putFile(path(QStringLiteral("locked/sync_x.json")), "x"));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner));

    BackendResult removed;
    BackendResult replaced;
    if (!withoutPermissionOverride([&] {
            removed = m_backend->remove(QStringLiteral("locked/sync_x.json"));
            replaced = m_backend->write(QStringLiteral("locked/sync_x.json"), "y", {WriteMode::Overwrite, {}});
        }))
        QSKIP("cannot give up the permission override on this system");
    QCOMPARE(removed.status, BackendStatus::Error);
    QVERIFY(!removed.message.isEmpty());
    QCOMPARE(replaced.status, BackendStatus::Error);
    QVERIFY(!replaced.message.isEmpty());
    QCOMPARE(contentOf(path(QStringLiteral("locked/sync_x.json"))), QByteArray("x"));
    QCOMPARE(everything(path(QStringLiteral("locked"))), QStringList{QStringLiteral("sync_x.json")});
}

void TestFolderBackend::rootIsKeptAsGiven()
{
    // A root with a trailing slash and a "." part is used as it is, joined the way QDir joins paths.
    const QString root = m_dir->path() + QStringLiteral("/./");
    FolderBackend backend(root);
    QCOMPARE(backend.root(), root);
    QCOMPARE(backend.makeDirectory(QStringLiteral("CorkWren")).status, BackendStatus::Ok);
    const BackendResult missing = backend.read(QStringLiteral("CorkWren/info.json"));
    QCOMPARE(missing.message,
             QStringLiteral("%1 does not exist.").arg(QDir(root).filePath(QStringLiteral("CorkWren/info.json"))));
    QCOMPARE(backend.write(QStringLiteral("CorkWren/info.json"), "x", {WriteMode::CreateOnly, {}}).status,
             BackendStatus::Ok);
    QCOMPARE(contentOf(path(QStringLiteral("CorkWren/info.json"))), QByteArray("x"));
}

void TestFolderBackend::concurrentCreateOnlyHasExactlyOneWinner()
{
    // Two devices write the same new file at the same moment, round after round. The contents are
    // large enough that a copy over the other's file, or an interleaving, would show.
    const QByteArray contents[2] = {QByteArray(256 * 1024, 'A'), QByteArray(192 * 1024, 'B')};
    const int rounds = 300;
    QSemaphore ready[2];
    QSemaphore go[2];
    std::vector<BackendResult> results[2] = {std::vector<BackendResult>(rounds), std::vector<BackendResult>(rounds)};
    auto writer = [&](int device) {
        FolderBackend backend(m_dir->path());
        for (int round = 0; round < rounds; ++round) {
            ready[device].release();
            go[device].acquire();
            results[device][round] =
                backend.write(QStringLiteral("n%1.json").arg(round), contents[device], {WriteMode::CreateOnly, {}});
        }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    for (int round = 0; round < rounds; ++round) {
        ready[0].acquire();
        ready[1].acquire();
        go[0].release();
        go[1].release();
    }
    first.join();
    second.join();

    int wins[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        const BackendResult &a = results[0][round];
        const BackendResult &b = results[1][round];
        const QString name = QStringLiteral("n%1.json").arg(round);
        if (!((a.status == BackendStatus::Ok && b.status == BackendStatus::Changed) ||
              (a.status == BackendStatus::Changed && b.status == BackendStatus::Ok)))
            QFAIL(qPrintable(
                QStringLiteral("round %1: statuses %2 and %3").arg(round).arg(int(a.status)).arg(int(b.status))));
        const int winner = a.status == BackendStatus::Ok ? 0 : 1;
        ++wins[winner];
        const QByteArray stored = contentOf(path(name));
        if (stored != contents[winner])
            QFAIL(qPrintable(QStringLiteral("round %1: the file is not the winner's content").arg(round)));
        QCOMPARE(results[winner][round].etag, sha256Hex(contents[winner]));
        QCOMPARE(results[1 - winner][round].message, QStringLiteral("Could not write %1.").arg(path(name)));
    }
    QCOMPARE(wins[0] + wins[1], rounds);
    // No temporary file of either writer is left behind.
    QCOMPARE(everything(m_dir->path()).size(), rounds);
    for (const QString &name : everything(m_dir->path()))
        QVERIFY2(name.endsWith(QLatin1String(".json")) && !name.contains(QLatin1String(".tmp")), qPrintable(name));
}

void TestFolderBackend::readerNeverSeesAHalfWrittenFile()
{
    const QByteArray versions[2] = {QByteArray(300 * 1024, 'o'), QByteArray(200 * 1024, 'n')};
    QVERIFY(m_backend->write(QStringLiteral("n.json"), versions[0], {WriteMode::CreateOnly, {}}).status ==
            BackendStatus::Ok);

    std::atomic<bool> done{false};
    std::atomic<int> failedWrites{0};
    std::thread writer([&] {
        FolderBackend backend(m_dir->path());
        QString etag = sha256Hex(versions[0]);
        for (int i = 1; i <= 400; ++i) {
            // Alternate both replacing paths: the conditional one and the plain one.
            const WriteCondition condition =
                i % 2 ? WriteCondition{WriteMode::IfMatch, etag} : WriteCondition{WriteMode::Overwrite, {}};
            const BackendResult written = backend.write(QStringLiteral("n.json"), versions[i % 2], condition);
            if (written.status != BackendStatus::Ok)
                ++failedWrites;
            etag = written.etag;
        }
        done = true;
    });

    int reads = 0;
    QString problem;
    while (!done && problem.isEmpty()) {
        const BackendResult read = m_backend->read(QStringLiteral("n.json"));
        ++reads;
        if (read.status != BackendStatus::Ok)
            problem = QStringLiteral("read %1 failed: %2").arg(reads).arg(read.message);
        else if (read.data != versions[0] && read.data != versions[1])
            problem = QStringLiteral("read %1 saw %2 bytes of neither version").arg(reads).arg(read.data.size());
        else if (read.etag != sha256Hex(read.data))
            problem = QStringLiteral("read %1 has an etag of other content").arg(reads);
    }
    writer.join();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(failedWrites.load(), 0);
    QVERIFY(reads > 0);
    QCOMPARE(everything(m_dir->path()), QStringList{QStringLiteral("n.json")});
    QCOMPARE(contentOf(path(QStringLiteral("n.json"))), versions[0]);
}

QTEST_GUILESS_MAIN(TestFolderBackend)
#include "TestFolderBackend.moc"
