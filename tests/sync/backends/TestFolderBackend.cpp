// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/FolderBackend.h"

#include "sync/NoteFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

using namespace corkwren;

namespace {

const QString noteName = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.json");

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

bool isLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool link(const QString &target, const QString &path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Everything in a folder, hidden files included, so that a forgotten temporary file shows.
QStringList everything(const QString &path)
{
    QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Runs a backend call on a thread of its own and gives it ten seconds: a call that blocks (in open() of a
// FIFO, say) fails the test instead of hanging it. A blocked thread is left behind; the test has failed.
std::optional<BackendResult> promptly(std::function<BackendResult()> call)
{
    auto task = std::make_shared<std::packaged_task<BackendResult()>>(std::move(call));
    std::future<BackendResult> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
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

// Puts the paths into a message of the tables; one without a placeholder stays as it is.
QString filled(QString message, const QString &first, const QString &second = QString())
{
    return message.replace(QLatin1String("%1"), first).replace(QLatin1String("%2"), second);
}

QMap<QString, RemoteEntry> byName(const QList<RemoteEntry> &entries)
{
    QMap<QString, RemoteEntry> map;
    for (const RemoteEntry &entry : entries)
        map.insert(entry.name, entry);
    return map;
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
    void rootSpellings_data();
    void rootSpellings();
    void listsEtagsOnlyOfTheNamesAskedFor();
    void listOfMissingOrEmptyDirectory();
    void listsUnopenableFileAsUnreadable();
    void listingThatFailsPartWayIsAFailure_data();
    void listingThatFailsPartWayIsAFailure();
    void readGivesContentAndStableEtag();
    void readOfAMissingFile();
    void entriesThatAreNotPlainFiles_data();
    void entriesThatAreNotPlainFiles();
    void linkedFoldersAreRefused_data();
    void linkedFoldersAreRefused();
    void writes_data();
    void writes();
    void etagOfAWriteIsGoodForTheNext();
    void removeFiles();
    void removeFailsWhenTheFolderRefuses();

    void concurrentCreateOnlyHasExactlyOneWinner();
    void readerNeverSeesAHalfWrittenFile();
    void conditionalWritesOfTwoDevicesNeverBothSucceed();
    void lockInTheWay_data();
    void lockInTheWay();

    void locksAndTemporariesAreNeverNotes();

    void reusedTagsNeverHideAChange_data();
    void reusedTagsNeverHideAChange();
    void reusedTagsWaitOutACoarseClock();

private:
    QString path(const QString &relative) const { return QDir(m_dir->path()).filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_outside;
    std::unique_ptr<FolderBackend> m_backend;
};

void TestFolderBackend::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Where links on the target point: nothing in it may ever change.
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_outside->isValid());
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
    m_outside.reset();
}

void TestFolderBackend::checkNeedsAnExistingDirectory()
{
    QCOMPARE(m_backend->check().status, BackendStatus::Ok);
    QVERIFY(m_backend->check().message.isEmpty());

    const QString missing = path(QStringLiteral("missing"));
    const BackendResult gone = FolderBackend(missing).check();
    QCOMPARE(gone.status, BackendStatus::Error);
    QCOMPARE(gone.message, QStringLiteral("The folder %1 does not exist.").arg(missing));
    QCOMPARE(FolderBackend(QString()).check().status, BackendStatus::Error);

    QVERIFY(putFile(path(QStringLiteral("plain.txt")), "x"));
    const QString file = path(QStringLiteral("plain.txt"));
    const BackendResult notFolder = FolderBackend(file).check();
    QCOMPARE(notFolder.status, BackendStatus::Error);
    QCOMPARE(notFolder.message, QStringLiteral("The folder %1 does not exist.").arg(file));

    // The root itself is the user's choice: a link there is followed.
    QVERIFY(link(m_dir->path(), m_outside->filePath(QStringLiteral("chosen"))));
    FolderBackend linkedRoot(m_outside->filePath(QStringLiteral("chosen")));
    QCOMPARE(linkedRoot.check().status, BackendStatus::Ok);
    QCOMPARE(linkedRoot.makeDirectory(QStringLiteral("CorkWren")).status, BackendStatus::Ok);
    QVERIFY(QFileInfo(path(QStringLiteral("CorkWren"))).isDir());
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
    QCOMPARE(made.message, QStringLiteral("%1 is not a folder.").arg(path(QStringLiteral("CorkWren"))));
    QCOMPARE(contentOf(path(QStringLiteral("CorkWren"))), QByteArray("not a folder"));
}

void TestFolderBackend::rootSpellings_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("trailing slash") << "%1/";
    QTest::newRow("dot segment") << "%1/./";
    QTest::newRow("dot-dot") << "%1/sub/..";
    QTest::newRow("dot-dot through a missing folder") << "%1/never-made/../";
    QTest::newRow("dot-dot through a link") << "%1/elsewhere/..";
    QTest::newRow("relative") << "<relative>";
}

// However the root is spelled, the backend works on the same folder and names it the same way in its
// messages: the absolute, clean path the controller keeps.
void TestFolderBackend::rootSpellings()
{
    QFETCH(QString, spelling);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sub")));
    // A link whose ".." would lead elsewhere if the system resolved it: the path is cleaned as text.
    QVERIFY(link(m_outside->path(), path(QStringLiteral("elsewhere"))));
    const QString root = spelling == QLatin1String("<relative>") ? QDir::current().relativeFilePath(m_dir->path())
                                                                 : spelling.arg(m_dir->path());
    FolderBackend backend(root);
    QCOMPARE(backend.root(), root);
    QCOMPARE(backend.check().status, BackendStatus::Ok);
    QCOMPARE(backend.makeDirectory(QStringLiteral("CorkWren")).status, BackendStatus::Ok);
    const BackendResult missing = backend.read(QStringLiteral("CorkWren/info.json"));
    QCOMPARE(missing.status, BackendStatus::NotFound);
    QCOMPARE(missing.message, QStringLiteral("%1 does not exist.").arg(path(QStringLiteral("CorkWren/info.json"))));
    QCOMPARE(backend.write(QStringLiteral("CorkWren/info.json"), "x", {WriteMode::CreateOnly, {}}).status,
             BackendStatus::Ok);
    QCOMPARE(contentOf(path(QStringLiteral("CorkWren/info.json"))), QByteArray("x"));
    QCOMPARE(backend.list(QStringLiteral("CorkWren")).entries.size(), 1);
    QVERIFY(everything(m_outside->path()).isEmpty());
}

void TestFolderBackend::listsEtagsOnlyOfTheNamesAskedFor()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes/sub")));
    QVERIFY(putFile(path(QStringLiteral("notes/a.json")), "alpha"));
    QVERIFY(putFile(path(QStringLiteral("notes/.hidden.json")), "secret"));
    QVERIFY(putFile(path(QStringLiteral("notes/empty.json")), ""));
    QVERIFY(putFile(path(QStringLiteral("notes/README.txt")), "not asked for"));
    QVERIFY(putFile(path(QStringLiteral("notes/big.json")), QByteArray(101, 'x')));
    QVERIFY(putFile(path(QStringLiteral("notes/sub/deeper.json")), "deeper"));

    const QRegularExpression json(QStringLiteral("\\.json$"));
    const BackendResult listed = m_backend->list(QStringLiteral("notes"), json, 100);
    QCOMPARE(listed.status, BackendStatus::Ok);
    const QMap<QString, RemoteEntry> entries = byName(listed.entries);
    QCOMPARE(entries.keys(),
             (QStringList{QStringLiteral(".hidden.json"), QStringLiteral("README.txt"), QStringLiteral("a.json"),
                          QStringLiteral("big.json"), QStringLiteral("empty.json")}));
    QCOMPARE(entries[QStringLiteral("a.json")].etag, sha256Hex("alpha"));
    QCOMPARE(entries[QStringLiteral(".hidden.json")].etag, sha256Hex("secret"));
    QCOMPARE(entries[QStringLiteral("empty.json")].etag, sha256Hex(""));
    QCOMPARE(entries[QStringLiteral("README.txt")].etag, QString());
    QVERIFY(!entries[QStringLiteral("README.txt")].unreadable);
    // Beyond the cap: not read, and never a note this device may overwrite.
    QCOMPARE(entries[QStringLiteral("big.json")].etag, QString());
    QVERIFY(entries[QStringLiteral("big.json")].unreadable);
    QVERIFY(!entries[QStringLiteral("a.json")].unreadable);
    // The listing's etag is the one read() reports.
    QCOMPARE(m_backend->read(QStringLiteral("notes/a.json")).etag, entries[QStringLiteral("a.json")].etag);

    // Names only, as for the lock folder: nothing is read, so nothing has an etag or is beyond a cap.
    const BackendResult names = m_backend->list(QStringLiteral("notes"));
    QCOMPARE(byName(names.entries).keys(), entries.keys());
    for (const RemoteEntry &entry : names.entries) {
        QCOMPARE(entry.etag, QString());
        QVERIFY(!entry.unreadable);
    }
}

void TestFolderBackend::listOfMissingOrEmptyDirectory()
{
    const BackendResult missing = m_backend->list(QStringLiteral("nothing"));
    QCOMPARE(missing.status, BackendStatus::NotFound);
    QCOMPARE(missing.message, QStringLiteral("%1 does not exist.").arg(path(QStringLiteral("nothing"))));
    QCOMPARE(m_backend->list(QStringLiteral("no/such/folder")).status, BackendStatus::NotFound);

    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dirs/one")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dirs/.two")));
    const BackendResult onlyDirectories = m_backend->list(QStringLiteral("dirs"));
    QCOMPARE(onlyDirectories.status, BackendStatus::Ok);
    QVERIFY(onlyDirectories.entries.isEmpty());

    // A file is not a directory to list.
    QVERIFY(putFile(path(QStringLiteral("file")), "x"));
    QCOMPARE(m_backend->list(QStringLiteral("file")).status, BackendStatus::NotFound);
}

void TestFolderBackend::listsUnopenableFileAsUnreadable()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes")));
    QVERIFY(putFile(path(QStringLiteral("notes/open.json")), "fine"));
    QVERIFY(putFile(path(QStringLiteral("notes/closed.json")), "hidden away"));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("notes/closed.json")), QFile::Permissions()));
    // Not a name the listing asks an etag for: never opened, so it cannot turn out unreadable.
    QVERIFY(putFile(path(QStringLiteral("notes/closed.txt")), "not asked for"));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("notes/closed.txt")), QFile::Permissions()));

    BackendResult listed;
    BackendResult read;
    if (!withoutPermissionOverride([&] {
            listed = m_backend->list(QStringLiteral("notes"), QRegularExpression(QStringLiteral("\\.json$")));
            read = m_backend->read(QStringLiteral("notes/closed.json"));
        }))
        QSKIP("cannot give up the permission override on this system");

    QCOMPARE(listed.status, BackendStatus::Ok);
    const QMap<QString, RemoteEntry> entries = byName(listed.entries);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[QStringLiteral("closed.json")].etag, QString());
    QVERIFY(entries[QStringLiteral("closed.json")].unreadable);
    QCOMPARE(entries[QStringLiteral("open.json")].etag, sha256Hex("fine"));
    QCOMPARE(entries[QStringLiteral("closed.txt")].etag, QString());
    QVERIFY(!entries[QStringLiteral("closed.txt")].unreadable);

    // Reading the same file is an error that names it, not "does not exist".
    QCOMPARE(read.status, BackendStatus::Error);
    QCOMPARE(read.message,
             QStringLiteral("Could not read %1: Permission denied.").arg(path(QStringLiteral("notes/closed.json"))));
    QVERIFY(read.data.isEmpty());
}

void TestFolderBackend::listingThatFailsPartWayIsAFailure_data()
{
    QTest::addColumn<int>("failAt");
    QTest::newRow("at the first name") << 0;
    QTest::newRow("after two names") << 2;
    QTest::newRow("at the last name") << 4;
    QTest::newRow("after the last name") << 5;
}

// A directory read that fails (an unplugged share, a damaged disk) ends the listing with an error, never
// with the names read so far: the engine would take every note missing from it as gone from the target.
// No folder fails on demand, not even for root, so the backend's own seam fails the n-th read.
void TestFolderBackend::listingThatFailsPartWayIsAFailure()
{
    QFETCH(int, failAt);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes")));
    for (int i = 0; i < 5; ++i)
        QVERIFY(putFile(path(QStringLiteral("notes/n%1.json").arg(i)), "x"));
    int reads = 0;
    m_backend->setEntryReadFault([&](int entry) {
        ++reads;
        return entry == failAt ? EIO : 0;
    });
    const BackendResult listed = m_backend->list(QStringLiteral("notes"));
    QCOMPARE(listed.status, BackendStatus::Error);
    QCOMPARE(listed.message,
             QStringLiteral("Could not read the folder %1: Input/output error.").arg(path(QStringLiteral("notes"))));
    QVERIFY(listed.entries.isEmpty());
    QCOMPARE(reads, failAt + 1);

    m_backend->setEntryReadFault({});
    QCOMPARE(m_backend->list(QStringLiteral("notes")).entries.size(), 5);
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
    QCOMPARE(beyond.message, QStringLiteral("%1 is too large.").arg(path(QStringLiteral("cap.json"))));
    QVERIFY(beyond.data.isEmpty());
    QCOMPARE(m_backend->read(QStringLiteral("cap.json")).status, BackendStatus::Ok);
}

void TestFolderBackend::readOfAMissingFile()
{
    for (const QString &missing : {QStringLiteral("CorkWren/info.json"), QStringLiteral("info.json")}) {
        const BackendResult read = m_backend->read(missing);
        QCOMPARE(read.status, BackendStatus::NotFound);
        QCOMPARE(read.message, QStringLiteral("%1 does not exist.").arg(path(missing)));
    }
}

void TestFolderBackend::entriesThatAreNotPlainFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("readStatus");
    QTest::addColumn<QString>("readMessage");
    const QString linked = QStringLiteral("%1 is a link. CorkWren does not follow links inside a sync target: put the "
                                          "file itself in its place or remove the link.");
    const QString special = QStringLiteral(
        "%1 is not a plain file. Remove it or move it out of the sync target so that CorkWren can sync.");
    QTest::newRow("link to a note file outside") << "link" << int(BackendStatus::Error) << linked;
    QTest::newRow("link to /dev/zero") << "zero" << int(BackendStatus::Error) << linked;
    QTest::newRow("link to a FIFO") << "link to fifo" << int(BackendStatus::Error) << linked;
    QTest::newRow("link to a folder") << "link to folder" << int(BackendStatus::Error) << linked;
    QTest::newRow("dangling link") << "dangling" << int(BackendStatus::Error) << linked;
    QTest::newRow("FIFO") << "fifo" << int(BackendStatus::Error) << special;
    QTest::newRow("socket") << "socket" << int(BackendStatus::Error) << special;
    QTest::newRow("device node") << "device" << int(BackendStatus::Error) << special;
    QTest::newRow("beyond the cap") << "oversized" << int(BackendStatus::TooLarge)
                                    << QStringLiteral("%1 is too large.");
}

// Whoever can write to a shared folder can leave any of these under a note's name. None is opened or
// followed: listing and reading return at once, and the file a link points to is neither read nor
// changed.
void TestFolderBackend::entriesThatAreNotPlainFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, readStatus);
    QFETCH(QString, readMessage);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes")));
    const QString entry = path(QStringLiteral("notes/") + noteName);
    const QString outsideFile = m_outside->filePath(QStringLiteral("database"));
    QVERIFY(putFile(outsideFile, "{\"v\": 1, \"a note\": \"that must stay where it is\"}"));
    const QString outsideFifo = m_outside->filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(outsideFifo).constData(), 0600), 0);

    if (kind == QLatin1String("link")) {
        QVERIFY(link(outsideFile, entry));
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(link(QStringLiteral("/dev/zero"), entry));
    } else if (kind == QLatin1String("link to fifo")) {
        QVERIFY(link(outsideFifo, entry));
    } else if (kind == QLatin1String("link to folder")) {
        QVERIFY(link(m_outside->path(), entry));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(link(m_outside->filePath(QStringLiteral("nothing")), entry));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
    } else if (kind == QLatin1String("socket")) {
        QVERIFY(makeSocket(entry));
    } else if (kind == QLatin1String("device")) {
        if (::mknod(QFile::encodeName(entry).constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            QSKIP("cannot make a device node here");
    } else {
        QVERIFY(putFile(entry, QByteArray(noteFileSizeCap + 1, ' ')));
    }
    const QStringList outsideBefore = everything(m_outside->path());

    const std::optional<BackendResult> listed =
        promptly([&] { return m_backend->list(QStringLiteral("notes"), noteFileNamePattern(), noteFileSizeCap); });
    QVERIFY2(listed, "the listing blocked");
    QCOMPARE(listed->status, BackendStatus::Ok);
    QCOMPARE(listed->entries.size(), 1);
    QCOMPARE(listed->entries[0].name, noteName);
    QCOMPARE(listed->entries[0].etag, QString());
    QVERIFY(listed->entries[0].unreadable);

    const std::optional<BackendResult> read =
        promptly([&] { return m_backend->read(QStringLiteral("notes/") + noteName); });
    QVERIFY2(read, "the read blocked");
    QCOMPARE(int(read->status), readStatus);
    QCOMPARE(read->message, readMessage.arg(entry));
    QVERIFY(read->data.isEmpty());

    QCOMPARE(everything(m_outside->path()), outsideBefore);
    QCOMPARE(contentOf(outsideFile), QByteArray("{\"v\": 1, \"a note\": \"that must stay where it is\"}"));
}

void TestFolderBackend::linkedFoldersAreRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("CorkWren") << "CorkWren";
    QTest::newRow("notes") << "CorkWren/notes";
    QTest::newRow("locks") << "CorkWren/locks";
    QTest::newRow("devices") << "CorkWren/devices";
}

// A folder of the target replaced by a link would take every write into it wherever the link points.
void TestFolderBackend::linkedFoldersAreRefused()
{
    QFETCH(QString, folder);
    for (const QString &made :
         {QStringLiteral("CorkWren/notes"), QStringLiteral("CorkWren/locks"), QStringLiteral("CorkWren/devices")})
        QVERIFY(QDir(m_outside->path()).mkpath(made));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("CorkWren")));
    if (folder != QLatin1String("CorkWren"))
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("CorkWren/notes")));
    QDir(path(folder)).removeRecursively();
    QVERIFY(link(m_outside->filePath(folder), path(folder)));
    QVERIFY(putFile(m_outside->filePath(folder + QStringLiteral("/kept.json")), "kept"));
    const QStringList outsideBefore = everything(m_outside->filePath(folder));
    const QString refused = QStringLiteral("The folder %1 is a link. CorkWren does not follow links inside a sync "
                                           "target: put the folder itself in its place.")
                                .arg(path(folder));

    const QString file = folder + QStringLiteral("/kept.json");
    const QList<BackendResult> results = {
        m_backend->makeDirectory(folder),
        m_backend->makeDirectory(folder + QStringLiteral("/below")),
        m_backend->list(folder),
        m_backend->read(file),
        m_backend->write(file, "overwritten", {WriteMode::Overwrite, {}}),
        m_backend->write(folder + QStringLiteral("/new.json"), "new", {WriteMode::CreateOnly, {}}),
        m_backend->write(file, "overwritten", {WriteMode::IfMatch, sha256Hex("kept")}),
        m_backend->remove(file),
    };
    for (const BackendResult &result : results) {
        QCOMPARE(result.status, BackendStatus::Error);
        QCOMPARE(result.message, refused);
    }
    QVERIFY(isLink(path(folder)));
    QCOMPARE(contentOf(m_outside->filePath(file)), QByteArray("kept"));
    QCOMPARE(everything(m_outside->filePath(folder)), outsideBefore);
}

void TestFolderBackend::writes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("after"); // "new", "old", "theirs", "none", or what stands there instead

    struct Row
    {
        const char *before;
        int status[3]; // Overwrite, CreateOnly, IfMatch
        const char *message[3];
        const char *after[3];
    };
    const int ok = int(BackendStatus::Ok);
    const int changed = int(BackendStatus::Changed);
    const int error = int(BackendStatus::Error);
    const char *folderInTheWay = "%1 is a folder where a file should be.";
    const char *linkInTheWay = "%1 is a link. CorkWren does not follow links inside a sync target: put the file itself "
                               "in its place or remove the link.";
    const char *noFolder = "Could not write %1: the folder %2 does not exist.";
    // "old" is the content whose etag the if-match write expects; "theirs" is another device's.
    const Row rows[] = {
        {"missing", {ok, ok, changed}, {"", "", "%1 has changed."}, {"new", "new", "none"}},
        {"old", {ok, changed, ok}, {"", "Could not write %1.", ""}, {"new", "old", "new"}},
        {"theirs", {ok, changed, changed}, {"", "Could not write %1.", "%1 has changed."}, {"new", "theirs", "theirs"}},
        {"folder",
         {error, error, error},
         {folderInTheWay, folderInTheWay, folderInTheWay},
         {"folder", "folder", "folder"}},
        // The link is replaced itself, never followed: what it points to stays as it was.
        {"link", {ok, error, error}, {"", linkInTheWay, linkInTheWay}, {"new", "link", "link"}},
        {"dangling link", {ok, error, error}, {"", linkInTheWay, linkInTheWay}, {"new", "link", "link"}},
        {"fifo",
         {ok, error, error},
         {"", "%1 is not a plain file. Remove it or move it out of the sync target so that CorkWren can sync.",
          "%1 is not a plain file. Remove it or move it out of the sync target so that CorkWren can sync."},
         {"new", "fifo", "fifo"}},
        {"no folder", {error, error, error}, {noFolder, noFolder, noFolder}, {"none", "none", "none"}},
    };
    const std::pair<const char *, int> modes[] = {
        {"Overwrite", int(WriteMode::Overwrite)},
        {"CreateOnly", int(WriteMode::CreateOnly)},
        {"IfMatch", int(WriteMode::IfMatch)},
        {"mode 3", 3},
        {"mode -1", -1},
    };
    for (const auto &[modeName, mode] : modes) {
        // Unknown modes write like Overwrite.
        const int column = mode == int(WriteMode::CreateOnly) ? 1 : mode == int(WriteMode::IfMatch) ? 2 : 0;
        for (const Row &row : rows) {
            QTest::addRow("%s onto %s", modeName, row.before)
                << mode << QString::fromLatin1(row.before) << row.status[column]
                << QString::fromLatin1(row.message[column]) << QString::fromLatin1(row.after[column]);
        }
    }
}

// Every write mode against everything that may stand at the destination. Whatever the answer, nothing
// outside the target changes, no temporary file stays, and only an answer of Ok changed the destination.
void TestFolderBackend::writes()
{
    QFETCH(int, mode);
    QFETCH(QString, before);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, after);

    const QString folder = before == QLatin1String("no folder") ? QStringLiteral("absent") : QStringLiteral("notes");
    if (folder == QLatin1String("notes"))
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
    const QString relative = folder + QLatin1Char('/') + noteName;
    const QString destination = path(relative);
    const QString outsideFile = m_outside->filePath(QStringLiteral("database"));
    QVERIFY(putFile(outsideFile, "the database"));
    if (before == QLatin1String("old") || before == QLatin1String("theirs"))
        QVERIFY(putFile(destination, before.toLatin1()));
    else if (before == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(destination));
    else if (before == QLatin1String("link"))
        QVERIFY(link(outsideFile, destination));
    else if (before == QLatin1String("dangling link"))
        QVERIFY(link(m_outside->filePath(QStringLiteral("not yet")), destination));
    else if (before == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(destination).constData(), 0600), 0);

    const QByteArray data = "{\n    \"v\": 1\n}\n";
    const std::optional<BackendResult> written = promptly([&] {
        return m_backend->write(relative, data, {WriteMode(mode), sha256Hex("old")});
    });
    QVERIFY2(written, "the write blocked");
    QCOMPARE(int(written->status), status);
    QCOMPARE(written->message, filled(message, destination, path(folder)));
    QCOMPARE(written->etag, status == int(BackendStatus::Ok) ? sha256Hex(data) : QString());

    QFileInfo info(destination);
    if (after == QLatin1String("new")) {
        QVERIFY(info.isFile() && !info.isSymLink());
        QCOMPARE(contentOf(destination), data);
        QCOMPARE(m_backend->read(relative).etag, written->etag);
        // Other devices, possibly under other user accounts on a share, must be able to read it.
        QCOMPARE(info.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    } else if (after == QLatin1String("old") || after == QLatin1String("theirs")) {
        QCOMPARE(contentOf(destination), after.toLatin1());
    } else if (after == QLatin1String("folder")) {
        QVERIFY(info.isDir());
        QVERIFY(everything(destination).isEmpty());
    } else if (after == QLatin1String("link")) {
        QVERIFY(isLink(destination));
    } else if (after == QLatin1String("fifo")) {
        QVERIFY(info.exists() && !info.isFile() && !info.isDir());
    } else {
        QVERIFY(!info.exists() && !info.isSymLink());
    }
    QCOMPARE(contentOf(outsideFile), QByteArray("the database"));
    QCOMPARE(everything(m_outside->path()), QStringList{QStringLiteral("database")});
    const QStringList left = everything(path(folder));
    QCOMPARE(left, after == QLatin1String("none") ? QStringList() : QStringList{noteName});
}

// The etag of a write is good for the next conditional write, down the chain, until someone else writes.
void TestFolderBackend::etagOfAWriteIsGoodForTheNext()
{
    const BackendResult created = m_backend->write(QStringLiteral("n.json"), "one", {WriteMode::CreateOnly, {}});
    QCOMPARE(created.status, BackendStatus::Ok);
    const BackendResult second = m_backend->write(QStringLiteral("n.json"), "two", {WriteMode::IfMatch, created.etag});
    QCOMPARE(second.status, BackendStatus::Ok);
    QCOMPARE(second.etag, sha256Hex("two"));
    const BackendResult third = m_backend->write(QStringLiteral("n.json"), "three", {WriteMode::IfMatch, second.etag});
    QCOMPARE(third.status, BackendStatus::Ok);
    QCOMPARE(m_backend->read(QStringLiteral("n.json")).etag, third.etag);

    QVERIFY(putFile(path(QStringLiteral("n.json")), "another device"));
    QCOMPARE(m_backend->write(QStringLiteral("n.json"), "four", {WriteMode::IfMatch, third.etag}).status,
             BackendStatus::Changed);
    QCOMPARE(contentOf(path(QStringLiteral("n.json"))), QByteArray("another device"));
    QCOMPARE(everything(m_dir->path()), QStringList{QStringLiteral("n.json")});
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

    // A link goes itself; what it points to stays.
    QVERIFY(putFile(m_outside->filePath(QStringLiteral("database")), "the database"));
    QVERIFY(link(m_outside->filePath(QStringLiteral("database")), path(QStringLiteral("linked"))));
    QCOMPARE(m_backend->remove(QStringLiteral("linked")).status, BackendStatus::Ok);
    QVERIFY(!isLink(path(QStringLiteral("linked"))));
    QCOMPARE(contentOf(m_outside->filePath(QStringLiteral("database"))), QByteArray("the database"));

    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("folder.json")));
    const BackendResult folder = m_backend->remove(QStringLiteral("folder.json"));
    QCOMPARE(folder.status, BackendStatus::Error);
    QCOMPARE(folder.message,
             QStringLiteral("%1 is a folder where a file should be.").arg(path(QStringLiteral("folder.json"))));
    QVERIFY(QFileInfo(path(QStringLiteral("folder.json"))).isDir());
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
    const QString file = path(QStringLiteral("locked/sync_x.json"));
    QCOMPARE(removed.status, BackendStatus::Error);
    QCOMPARE(removed.message, QStringLiteral("Could not remove %1: Permission denied.").arg(file));
    QCOMPARE(replaced.status, BackendStatus::Error);
    QCOMPARE(replaced.message, QStringLiteral("Could not write %1: Permission denied.").arg(file));
    QCOMPARE(contentOf(file), QByteArray("x"));
    QCOMPARE(everything(path(QStringLiteral("locked"))), QStringList{QStringLiteral("sync_x.json")});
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

// Device B has compared the file with the etag both devices last saw and is about to replace it; just then
// device A runs its whole conditional write of the same version. If both heard success, A's edit would be
// gone with nobody told. B's lock makes A wait, and A then finds B's version: refused, so A merges it.
void TestFolderBackend::conditionalWritesOfTwoDevicesNeverBothSucceed()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes")));
    const QString relative = QStringLiteral("notes/") + noteName;
    QVERIFY(putFile(path(relative), "agreed"));
    const QString etag = sha256Hex("agreed");

    FolderBackend a(m_dir->path());
    FolderBackend b(m_dir->path());
    QSemaphore aWaitsOrIsDone;
    a.setWriteStepHook([&](FolderBackend::WriteStep step, const QString &) {
        if (step == FolderBackend::WriteStep::WaitingForLock)
            aWaitsOrIsDone.release();
    });
    std::optional<BackendResult> aResult;
    std::thread aThread;
    QByteArray lockWhileCompared;
    b.setWriteStepHook([&](FolderBackend::WriteStep step, const QString &file) {
        if (step != FolderBackend::WriteStep::Compared || aThread.joinable())
            return;
        QCOMPARE(file, path(relative));
        lockWhileCompared = contentOf(path(relative) + QStringLiteral(".lock"));
        aThread = std::thread([&] {
            aResult = a.write(relative, "A's edit", {WriteMode::IfMatch, etag});
            aWaitsOrIsDone.release();
        });
        QVERIFY(aWaitsOrIsDone.tryAcquire(1, 30000));
    });
    const BackendResult bResult = b.write(relative, "B's edit", {WriteMode::IfMatch, etag});
    QVERIFY(aThread.joinable());
    aThread.join();

    QCOMPARE(bResult.status, BackendStatus::Ok);
    QVERIFY(aResult);
    QCOMPARE(aResult->status, BackendStatus::Changed);
    QCOMPARE(aResult->message, QStringLiteral("%1 has changed.").arg(path(relative)));
    QCOMPARE(contentOf(path(relative)), QByteArray("B's edit"));
    // The lock is a small JSON record beside the note, and gone once the write is over.
    const QJsonObject lock = QJsonDocument::fromJson(lockWhileCompared).object();
    QVERIFY2(lock.value(QStringLiteral("createdAt")).toDouble() > 1.7e12, lockWhileCompared.constData());
    QCOMPARE(everything(path(QStringLiteral("notes"))), QStringList{noteName});
}

void TestFolderBackend::lockInTheWay_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // A writer that died left its lock: after watching it stay the same for the stale time, it is taken.
    QTest::newRow("left behind") << "file" << int(BackendStatus::Ok) << QString();
    QTest::newRow("cancelled while waiting") << "cancel" << int(BackendStatus::Cancelled) << "Cancelled.";
    QTest::newRow("a folder") << "folder" << int(BackendStatus::Error) << "%1 is a folder where a file should be.";
    QTest::newRow("a link") << "link" << int(BackendStatus::Error)
                            << "%1 is a link. CorkWren does not follow links inside a sync target: put the file itself "
                               "in its place or remove the link.";
}

void TestFolderBackend::lockInTheWay()
{
    QFETCH(QString, lock);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The lock another program would leave, as docs/FORMAT.md describes it: named and written like its
    // worked example.
    const QString document = QString::fromUtf8(contentOf(QFINDTESTDATA("../../../docs/FORMAT.md")));
    const QRegularExpressionMatch example =
        QRegularExpression(QStringLiteral("### Note write locks.*?```\\n([^\\n]+)\\n```.*?```json\\n(.*?)```"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(document);
    QVERIFY(example.hasMatch());
    const QString relative = QStringLiteral("CorkWren/notes/") + noteName;
    QCOMPARE(example.captured(1), relative + QStringLiteral(".lock"));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("CorkWren/notes")));
    QVERIFY(putFile(path(relative), "agreed"));
    const QString lockFile = path(example.captured(1));
    if (lock == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(lockFile));
    else if (lock == QLatin1String("link"))
        QVERIFY(link(m_outside->filePath(QStringLiteral("elsewhere")), lockFile));
    else
        QVERIFY(putFile(lockFile, example.captured(2).toUtf8()));

    int waits = 0;
    m_backend->setWriteStepHook([&](FolderBackend::WriteStep step, const QString &) {
        if (step != FolderBackend::WriteStep::WaitingForLock)
            return;
        ++waits;
        if (lock == QLatin1String("cancel"))
            m_backend->cancel();
    });
    QElapsedTimer took;
    took.start();
    const BackendResult written = m_backend->write(relative, "edit", {WriteMode::IfMatch, sha256Hex("agreed")});
    QCOMPARE(int(written.status), status);
    QCOMPARE(written.message, filled(message, lockFile));
    if (lock == QLatin1String("file")) {
        QCOMPARE(waits, 1);
        QVERIFY(took.elapsed() >= FolderBackend::lockStaleAfterMs);
        QCOMPARE(contentOf(path(relative)), QByteArray("edit"));
        QCOMPARE(everything(path(QStringLiteral("CorkWren/notes"))), QStringList{noteName});
    } else {
        QCOMPARE(contentOf(path(relative)), QByteArray("agreed"));
        QVERIFY(took.elapsed() < FolderBackend::lockStaleAfterMs);
        QVERIFY(QFileInfo::exists(lockFile) || isLink(lockFile));
    }
    QVERIFY(everything(m_outside->path()).isEmpty());
}

// What a conditional write puts beside a note, and what a writer that crashed leaves there, is never taken
// for a note file nor for a file-sync tool's conflict copy of one: those names end in ".json".
void TestFolderBackend::locksAndTemporariesAreNeverNotes()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes")));
    const QString relative = QStringLiteral("notes/") + noteName;
    QVERIFY(putFile(path(relative), "agreed"));
    // Left by writers that crashed: a temporary file of a write, and a stale lock set aside for removal.
    const QStringList leftovers = {noteName + QStringLiteral(".3f9a0c41d2e87b65.tmp"),
                                   noteName + QStringLiteral(".lock.3f9a0c41d2e87b65.tmp")};
    for (const QString &name : leftovers)
        QVERIFY(putFile(path(QStringLiteral("notes/") + name), "{\n    \"v\": 1\n}\n"));

    BackendResult duringWrite;
    m_backend->setWriteStepHook([&](FolderBackend::WriteStep step, const QString &) {
        if (step == FolderBackend::WriteStep::Compared)
            duringWrite = FolderBackend(m_dir->path()).list(QStringLiteral("notes"), noteFileNamePattern());
    });
    QCOMPARE(m_backend->write(relative, "edit", {WriteMode::IfMatch, sha256Hex("agreed")}).status, BackendStatus::Ok);

    QCOMPARE(duringWrite.status, BackendStatus::Ok);
    const QMap<QString, RemoteEntry> entries = byName(duringWrite.entries);
    QStringList expected = QStringList{noteName, noteName + QStringLiteral(".lock")} + leftovers;
    expected.sort();
    QCOMPARE(entries.keys(), expected);
    QCOMPARE(entries[noteName].etag, sha256Hex("agreed"));
    for (const RemoteEntry &entry : duringWrite.entries) {
        if (entry.name == noteName)
            continue;
        QVERIFY2(!noteFileNamePattern().match(entry.name).hasMatch(), qPrintable(entry.name));
        QVERIFY2(!entry.name.endsWith(QLatin1String(".json")), qPrintable(entry.name));
        QVERIFY(entry.name.endsWith(QLatin1String(".lock")) || entry.name.endsWith(QLatin1String(".tmp")));
        QCOMPARE(entry.etag, QString());
        QVERIFY(!entry.unreadable);
    }
    // The write neither removed nor changed what others left.
    QCOMPARE(everything(path(QStringLiteral("notes"))), QStringList{noteName} + leftovers);
}

void TestFolderBackend::reusedTagsNeverHideAChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("after"); // the content the listing must report, "unreadable" or "gone"
    QTest::newRow("unchanged") << "none"
                               << "first version";
    // A program that puts the times back after writing: only the change time, which no program sets,
    // tells this one.
    QTest::newRow("rewritten in place, times put back") << "in place"
                                                        << "other version";
    // As a file-sync tool replaces a file, keeping its times: another file number.
    QTest::newRow("replaced by a rename, times kept") << "rename"
                                                      << "other version";
    QTest::newRow("grown") << "append"
                           << "first version and more";
    QTest::newRow("beyond the cap") << "oversized"
                                    << "unreadable";
    QTest::newRow("a link instead") << "link"
                                    << "unreadable";
    QTest::newRow("a FIFO instead") << "fifo"
                                    << "unreadable";
    QTest::newRow("removed") << "remove"
                             << "gone";
}

// Once a file's etag is reused, whatever happens to the file afterwards shows in the next listing.
void TestFolderBackend::reusedTagsNeverHideAChange()
{
    QFETCH(QString, change);
    QFETCH(QString, after);
    qint64 now = 0;
    FolderBackend backend(m_dir->path(), std::make_shared<FolderBackend::TagCache>([&] { return now; }));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes")));
    const QString file = path(QStringLiteral("notes/") + noteName);
    QVERIFY(putFile(file, "first version"));
    const auto listed = [&]() -> std::optional<RemoteEntry> {
        const BackendResult result = backend.list(QStringLiteral("notes"), noteFileNamePattern(), 64);
        if (result.status != BackendStatus::Ok || result.entries.size() > 1)
            return RemoteEntry{QStringLiteral("<failed>"), result.message, true};
        return result.entries.isEmpty() ? std::nullopt : std::optional<RemoteEntry>(result.entries[0]);
    };
    // Seen, then seen again once it has settled: from now on its etag is reused.
    QCOMPARE(listed()->etag, sha256Hex("first version"));
    now += FolderBackend::tagSettlesAfterMs;
    QCOMPARE(listed()->etag, sha256Hex("first version"));
    now += 1;

    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    const auto putTimesBack = [&](const QString &of) {
        return ::utimensat(AT_FDCWD, QFile::encodeName(of).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    };
    if (change == QLatin1String("in place")) {
        QFile same(file);
        QVERIFY(same.open(QIODevice::ReadWrite));
        QCOMPARE(same.write("other version"), qint64(13));
        same.close();
        QVERIFY(putTimesBack(file));
    } else if (change == QLatin1String("rename")) {
        const QString replacement = path(QStringLiteral("replacement"));
        QVERIFY(putFile(replacement, "other version"));
        QVERIFY(putTimesBack(replacement));
        QCOMPARE(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(file).constData()), 0);
    } else if (change == QLatin1String("append")) {
        QFile grown(file);
        QVERIFY(grown.open(QIODevice::Append));
        QCOMPARE(grown.write(" and more"), qint64(9));
    } else if (change == QLatin1String("oversized")) {
        QVERIFY(putFile(file, QByteArray(65, 'x')));
    } else if (change == QLatin1String("link")) {
        QVERIFY(QFile::remove(file));
        QVERIFY(putFile(m_outside->filePath(QStringLiteral("elsewhere")), "first version"));
        QVERIFY(link(m_outside->filePath(QStringLiteral("elsewhere")), file));
    } else if (change == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(file));
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(file));
    }

    const std::optional<RemoteEntry> entry = listed();
    if (after == QLatin1String("gone")) {
        QVERIFY(!entry);
        return;
    }
    QVERIFY(entry);
    QCOMPARE(entry->name, noteName);
    if (after == QLatin1String("unreadable")) {
        QVERIFY(entry->unreadable);
        QCOMPARE(entry->etag, QString());
    } else {
        QVERIFY(!entry->unreadable);
        QCOMPARE(entry->etag, sha256Hex(after.toUtf8()));
        QCOMPARE(backend.read(QStringLiteral("notes/") + noteName).etag, entry->etag);
    }
}

// On a file system whose clock ticks coarsely, a same-size rewrite within one tick leaves the status as it
// was. A status is trusted only once it has been seen for tagSettlesAfterMs, by when the clock has moved
// on, and a reused etag is taken again from the file after tagReusedForMs whatever the status says.
// Backends of later passes share what earlier ones learnt.
void TestFolderBackend::reusedTagsWaitOutACoarseClock()
{
    qint64 now = 0;
    const auto tags = std::make_shared<FolderBackend::TagCache>([&] { return now; });
    // As a file system whose clock does not move while the test runs.
    const auto coarse = [](EntryStatus &status) {
        status.identity[2] = 0;
        status.changedAt = 0;
    };
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("notes")));
    const QString file = path(QStringLiteral("notes/") + noteName);
    const auto rewrite = [&](const QByteArray &data) {
        QFile same(file);
        return same.open(QIODevice::ReadWrite) && same.write(data) == data.size();
    };
    const auto etagOfAPass = [&] {
        FolderBackend backend(m_dir->path(), tags);
        backend.setStatusFilter(coarse);
        const BackendResult listed = backend.list(QStringLiteral("notes"), noteFileNamePattern());
        return listed.entries.size() == 1 ? listed.entries[0].etag
                                          : QStringLiteral("<%1 entries>").arg(listed.entries.size());
    };

    QVERIFY(putFile(file, "version A"));
    QCOMPARE(etagOfAPass(), sha256Hex("version A"));
    QVERIFY(rewrite("version B"));
    now += 100;
    QCOMPARE(etagOfAPass(), sha256Hex("version B"));
    now += FolderBackend::tagSettlesAfterMs;
    QCOMPARE(etagOfAPass(), sha256Hex("version B"));

    // Settled: the etag is now reused without reading the file, so a change that kept the status (which a
    // real clock would not allow this long after the status was first seen) is not looked for...
    QVERIFY(rewrite("version C"));
    now += 1000;
    QCOMPARE(etagOfAPass(), sha256Hex("version B"));
    // ...until the etag has been reused for its time.
    now += FolderBackend::tagReusedForMs;
    QCOMPARE(etagOfAPass(), sha256Hex("version C"));
    // Another cache, as after a restart of the program, knows nothing and reads the file.
    FolderBackend fresh(m_dir->path(), std::make_shared<FolderBackend::TagCache>());
    QVERIFY(rewrite("version D"));
    QCOMPARE(fresh.list(QStringLiteral("notes"), noteFileNamePattern()).entries.value(0).etag, sha256Hex("version D"));
}

QTEST_GUILESS_MAIN(TestFolderBackend)
#include "TestFolderBackend.moc"
