// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SecretStore.h"

#include "store/Identifiers.h"
#include "support/KeyringTestMain.h"
#include "support/LogRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qt6keychain/keychain.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace corkwren;

// This one executable runs in two settings. Under tests/support/with-keyring.sh (which sets
// CORKWREN_PRIVATE_KEYRING) it talks to a private, unlocked gnome-keyring. Started any other way it cuts
// itself off from every session bus first, so that it sees a system without a usable keychain, and so that
// running it by hand can never touch the keyring of the person at the desk.

namespace {

// Upper bound for each wait on a keychain job. The waits end as soon as the answer is in, so only
// a job that never reports costs the full ten seconds.
constexpr int jobTimeoutMs = 10000;

QString plainPath(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("sync-secrets.ini"));
}

// The mode bits as the file system has them, including those QFileDevice::Permissions cannot express.
int modeOf(const QString &path)
{
    struct stat info;
    // A missing file gives -1, which equals no real mode, so a comparison with 0600 fails instead
    // of passing by chance.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and keeps set-uid, set-gid, sticky and the nine permission
    // bits: a regular file's 0100600 becomes 0600.
    return int(info.st_mode & 07777);
}

// Reads the plain file through QSettings instead of through the store, so a test can tell which
// copy a value came from. An absent entry comes back as an invalid QVariant, which the tests
// compare with QVariant().
QVariant plainEntry(const QTemporaryDir &dir, const QString &name)
{
    const QSettings settings(plainPath(dir), QSettings::IniFormat);
    return settings.value(name);
}

// What a callback delivered, kept alive by the callback itself so that a job finishing after a timed-out
// wait writes into memory that still exists.
template<typename T>
struct Delivery
{
    // Stays empty until the callback runs. That keeps "no answer in time" apart from an answer
    // that is an empty string or false.
    std::optional<T> value;
    bool arrivedInsideCall = false;
};

// Turns the asynchronous read into a blocking one by spinning the event loop until the callback
// has delivered or the time is up. After a timeout the returned value is still nullopt, so
// comparing it with any expected optional that holds a value fails.
std::shared_ptr<Delivery<QString>> readNow(SecretStore &store, const QString &name)
{
    auto delivery = std::make_shared<Delivery<QString>>();
    bool calling = true;
    store.readSecret(name, [delivery, &calling](const QString &value) {
        delivery->arrivedInsideCall = calling;
        delivery->value = value;
    });
    // Cleared between the call and the event loop below: a callback run from inside readSecret saw
    // true, one delivered by the loop sees false.
    calling = false;
    (void)QTest::qWaitFor([&] { return delivery->value.has_value(); }, jobTimeoutMs);
    return delivery;
}

// The counterpart of readNow for writes. An answer of false means that the keychain refused the
// secret, while nullopt means that no answer came at all.
std::shared_ptr<Delivery<bool>> writeNow(SecretStore &store, const QString &name, const QString &value)
{
    auto delivery = std::make_shared<Delivery<bool>>();
    bool calling = true;
    store.writeSecret(name, value, [delivery, &calling](bool stored) {
        delivery->arrivedInsideCall = calling;
        delivery->value = stored;
    });
    calling = false;
    (void)QTest::qWaitFor([&] { return delivery->value.has_value(); }, jobTimeoutMs);
    return delivery;
}

// Reads an entry with QtKeychain directly, as another build of this program would find it.
std::pair<QKeychain::Error, QString> rawKeychainRead(const QString &entry)
{
    auto *job = new QKeychain::ReadPasswordJob(QStringLiteral("CorkWren"));
    // QtKeychain jobs delete themselves once finished, but the error and the text are read after
    // that point, so this function keeps ownership and deletes the job itself.
    job->setAutoDelete(false);
    job->setKey(entry);
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, [&done] { done = true; });
    job->start();
    (void)QTest::qWaitFor([&] { return done; }, jobTimeoutMs);
    // A job that did not finish is reported as OtherError, so a timeout cannot be mistaken for a
    // successful read of an empty entry.
    const std::pair<QKeychain::Error, QString> result{done ? job->error() : QKeychain::OtherError, job->textData()};
    delete job;
    return result;
}

// Secrets that must come back exactly as they went in, through either store.
void addSecretValues()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain password") << QStringLiteral("correct horse battery staple");
    // The last character lies outside the basic plane: a surrogate pair in the QString and four
    // bytes in UTF-8, so a conversion that handles only 16-bit units would damage it.
    QTest::newRow("non-ASCII") << QStringLiteral("p\u00e4ssw\u00f6rd \u2713 \u5bc6\u7801 \U0001F511");
    QTest::newRow("Base64 data key") << QStringLiteral("q+/3kL9Zx0aJ2mN4pR6sT8uV0wX2yZ4aB6cD8eF0gH0=");
    // A section header, a line break, comment signs, quotes, a backslash and a comma each mean
    // something in an INI file, and must be escaped there to come back as one string.
    QTest::newRow("INI syntax") << QStringLiteral("[General]\nkey=value; #x \"q\" \\ , @Variant(0)");
    // QSettings writes typed values in this form, so a string that merely looks like one must not
    // be turned into a byte array on reading.
    QTest::newRow("leading @") << QStringLiteral("@ByteArray(secret)");
    // An INI reader trims blanks around an unquoted value, so these survive only if the writer
    // quotes them.
    QTest::newRow("surrounding blanks") << QStringLiteral("  spaced\t ");
}

// Watches a folder from another thread and notes every entry that, at the moment it was looked at, group or
// others could have opened (or, for a folder, entered). Only catches a window while it is open, so it never fails a
// sound writer.
class ExposureWatch
{
public:
    explicit ExposureWatch(const QString &folder)
        : m_folder(QFile::encodeName(folder))
        , m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The watch is in place before the constructor returns, so whatever a test creates
        // afterwards is reported. If either inotify call fails no thread is started, and
        // isWatching() says so. The thread starts in the body, not the initializer list, because
        // run() uses members declared after m_thread.
        if (m_fd >= 0 && inotify_add_watch(m_fd, m_folder.constData(),
                                           IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE) >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~ExposureWatch()
    {
        // The order matters: the flag lets run() leave its loop within about one 20 ms poll, the
        // join waits for that, and only then is the descriptor closed, since run() polls and reads
        // it until the end.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_thread.joinable(); }
    // Gives the thread time to take in the last events.
    void settle() const { QTest::qWait(200); }
    // Lets a test prove that the watcher really saw the file; without that, an empty exposed()
    // list would mean nothing.
    int eventsFor(const QByteArray &name) const
    {
        const std::lock_guard lock(m_mutex);
        return int(m_events.count(name));
    }
    QStringList exposed() const
    {
        const std::lock_guard lock(m_mutex);
        return m_exposed;
    }

private:
    // The body of the watcher thread. It turns each inotify event into a fresh look at the entry's
    // mode, because the event itself carries only a name and no permissions.
    void run()
    {
        // The events are read in place through a cast pointer, so the buffer needs their
        // alignment. Its size leaves room for several events, even with the longest file names.
        alignas(inotify_event) char buffer[4096];
        while (!m_stop) {
            pollfd wait{m_fd, POLLIN, 0};
            // The short timeout is what brings the loop back to m_stop when the folder is quiet. A
            // timeout and an error both lead to another round.
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            // One read can return several events back to back. A failed read returns -1, and the
            // loop is then not entered.
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Events vary in length because len counts the name with its null padding. For
                // "sync-secrets.ini", 16 characters and a null are padded to 32, so with the
                // 16-byte header the next event starts 48 bytes on.
                at += ssize_t(sizeof(inotify_event) + event->len);
                // An event about the watched folder itself carries no name, and there is no entry
                // to look at.
                if (event->len == 0)
                    continue;
                const QByteArray name(event->name);
                struct stat info;
                // The entry may already be renamed or deleted by now. It then still counts as an
                // event below, but there is no mode to judge.
                const bool found = ::lstat((m_folder + '/' + name).constData(), &info) == 0;
                // Taken only after the file system call, so that a test asking for results is not
                // held up by it.
                const std::lock_guard lock(m_mutex);
                // Counted whatever the mode is. An entry open to others is also noted with its
                // four-digit octal mode, as in "sync-secrets.ini 0644".
                m_events.append(name);
                // A lock file holds a process id and host name, no secret.
                if (found && (info.st_mode & 077) && !name.endsWith(".lock"))
                    m_exposed.append(QStringLiteral("%1 %2")
                                         .arg(QString::fromLocal8Bit(name))
                                         .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
            }
        }
    }

    QByteArray m_folder;
    int m_fd;
    std::thread m_thread;
    // Set by the destructor on the test's thread and read by run() on the watcher's, hence atomic.
    std::atomic<bool> m_stop = false;
    // Guards m_events and m_exposed, which the watcher thread fills while the test reads them. It
    // is mutable so that the const accessors can lock it.
    mutable std::mutex m_mutex;
    QList<QByteArray> m_events;
    QStringList m_exposed;
};

// Sets the process's umask for one test; 022 is what most desktops use and what leaves new files readable
// by everyone.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {}
    // Runs on every way out of a test, including the early return of a failed QCOMPARE. The umask
    // belongs to the whole process and would otherwise leak into later tests.
    ~ScopedUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

// Tests the store against a working keychain, where writes succeed and the plain file should stay
// absent or lose the matching entry.
class TestSecretStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with its own folder and device id.
    void init();

    void roundTripsThroughKeychain_data() { addSecretValues(); }
    void roundTripsThroughKeychain();
    void overwritesAndRemoves();
    void laterCallOnSameNameWins();
    void keychainWriteDropsPlainCopy();
    void devicesKeepSeparateEntries();
    void removingMissingSecretIsSilent();
    void callbacksRunAfterTheCallReturns();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Part of each keychain entry's name. The keychain is shared by all tests in the run, so a new
    // id keeps what one test leaves there out of the next one's sight.
    QString m_deviceId;
};

void TestSecretStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // A failure here makes Qt Test skip the whole class, so no test writes to a keychain that is
    // not the private one.
    QVERIFY2(qEnvironmentVariableIsSet("CORKWREN_PRIVATE_KEYRING"), "run under tests/support/with-keyring.sh");
    QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
}

void TestSecretStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_deviceId = newId();
}

void TestSecretStore::roundTripsThroughKeychain()
{
    QFETCH(QString, value);
    SecretStore store(m_dir->path(), m_deviceId);

    const auto written = writeNow(store, QStringLiteral("password"), value);
    QCOMPARE(written->value, std::optional<bool>(true));
    QCOMPARE(readNow(store, QStringLiteral("password"))->value, std::optional<QString>(value));

    // The entry sits where the names promise it, as UTF-8 text, and nothing went into a plain file.
    const auto [error, text] = rawKeychainRead(QStringLiteral("sync-%1-password").arg(m_deviceId));
    QCOMPARE(error, QKeychain::NoError);
    QCOMPARE(text, value);
    QVERIFY(!QFile::exists(plainPath(*m_dir)));
    store.removeSecret(QStringLiteral("password"));
    // Reading a removed secret still delivers an answer, an empty string, so a caller cannot tell
    // a missing secret from an empty one.
    QCOMPARE(readNow(store, QStringLiteral("password"))->value, std::optional<QString>(QString()));
}

void TestSecretStore::overwritesAndRemoves()
{
    SecretStore store(m_dir->path(), m_deviceId);
    const QString key = QStringLiteral("key");

    QCOMPARE(writeNow(store, key, QStringLiteral("first"))->value, std::optional<bool>(true));
    QCOMPARE(writeNow(store, key, QStringLiteral("second"))->value, std::optional<bool>(true));
    QCOMPARE(readNow(store, key)->value, std::optional<QString>(QStringLiteral("second")));
    QCOMPARE(readNow(store, QStringLiteral("password"))->value, std::optional<QString>(QString()));

    store.removeSecret(key);
    // removeSecret has no callback to wait for. This read, asked for right behind it, must already
    // see the entry gone.
    QCOMPARE(readNow(store, key)->value, std::optional<QString>(QString()));
    QCOMPARE(rawKeychainRead(store.keychainKey(key)).first, QKeychain::EntryNotFound);
}

// Stopping sync and connecting again fire a remove and a write of the same name in quick succession; the
// one asked for last must decide what stays.
void TestSecretStore::laterCallOnSameNameWins()
{
    SecretStore store(m_dir->path(), m_deviceId);
    const QString name = QStringLiteral("password");
    QCOMPARE(writeNow(store, name, QStringLiteral("old"))->value, std::optional<bool>(true));

    // Nothing waits for this removal, so it may still be under way when the write is asked for. If
    // it took effect after the write, the read below would find nothing instead of "new".
    store.removeSecret(name);
    QCOMPARE(writeNow(store, name, QStringLiteral("new"))->value, std::optional<bool>(true));
    QCOMPARE(readNow(store, name)->value, std::optional<QString>(QStringLiteral("new")));

    // Shared with the callback, so the flag outlives this function if a comparison fails while the
    // write is still pending.
    auto stored = std::make_shared<bool>(false);
    store.writeSecret(name, QStringLiteral("newer"), [stored](bool ok) { *stored = ok; });
    store.removeSecret(name);
    QCOMPARE(readNow(store, name)->value, std::optional<QString>(QString()));
    // The write that the removal overrode must still have reported success, and have done so by
    // the time the later read was answered.
    QVERIFY(*stored);
}

void TestSecretStore::keychainWriteDropsPlainCopy()
{
    SecretStore store(m_dir->path(), m_deviceId);
    QVERIFY(store.writePlainSecret(QStringLiteral("password"), QStringLiteral("from an earlier run")));
    QVERIFY(store.writePlainSecret(QStringLiteral("key"), QStringLiteral("a8Ff")));

    QCOMPARE(writeNow(store, QStringLiteral("password"), QStringLiteral("now safe"))->value, std::optional<bool>(true));

    // Only the entry of the name just stored goes. The key has not reached the keychain, and
    // dropping it here would lose its only copy.
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("password")), QVariant());
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("key")), QVariant(QStringLiteral("a8Ff")));
    QCOMPARE(modeOf(plainPath(*m_dir)), 0600);
    QCOMPARE(readNow(store, QStringLiteral("password"))->value, std::optional<QString>(QStringLiteral("now safe")));
}

void TestSecretStore::devicesKeepSeparateEntries()
{
    // Two data folders and two device ids but one keychain, so only the id in the entry name keeps
    // the passwords apart.
    QTemporaryDir otherDir;
    QVERIFY(otherDir.isValid());
    const QString otherDevice = newId();
    SecretStore first(m_dir->path(), m_deviceId);
    SecretStore second(otherDir.path(), otherDevice);
    const QString name = QStringLiteral("password");

    QCOMPARE(first.keychainKey(name), QStringLiteral("sync-%1-password").arg(m_deviceId));
    QCOMPARE(second.keychainKey(name), QStringLiteral("sync-%1-password").arg(otherDevice));

    QCOMPARE(writeNow(first, name, QStringLiteral("first device"))->value, std::optional<bool>(true));
    QCOMPARE(writeNow(second, name, QStringLiteral("second device"))->value, std::optional<bool>(true));
    QCOMPARE(readNow(first, name)->value, std::optional<QString>(QStringLiteral("first device")));
    QCOMPARE(readNow(second, name)->value, std::optional<QString>(QStringLiteral("second device")));

    first.removeSecret(name);
    QCOMPARE(readNow(first, name)->value, std::optional<QString>(QString()));
    QCOMPARE(readNow(second, name)->value, std::optional<QString>(QStringLiteral("second device")));
    second.removeSecret(name);
    QCOMPARE(readNow(second, name)->value, std::optional<QString>(QString()));
}

void TestSecretStore::removingMissingSecretIsSilent()
{
    // The pattern matches any warning with text in it, and holds until this test function ends.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    SecretStore store(m_dir->path(), m_deviceId);
    store.removeSecret(QStringLiteral("key"));
    QCOMPARE(readNow(store, QStringLiteral("key"))->value, std::optional<QString>(QString()));
    QVERIFY(!QFile::exists(plainPath(*m_dir)));
}

void TestSecretStore::callbacksRunAfterTheCallReturns()
{
    SecretStore store(m_dir->path(), m_deviceId);
    const auto written = writeNow(store, QStringLiteral("key"), QStringLiteral("k"));
    // Checked first because arrivedInsideCall is also false when no callback came, and the next
    // check alone would then pass.
    QVERIFY(written->value.has_value());
    QVERIFY(!written->arrivedInsideCall);
    const auto read = readNow(store, QStringLiteral("key"));
    QVERIFY(read->value.has_value());
    QVERIFY(!read->arrivedInsideCall);
    store.removeSecret(QStringLiteral("key"));
}

// No session bus, so the credential store refuses everything, as it does on a machine without one.
class TestSecretStoreNoKeychain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void refusedWriteReportsFalse_data();
    void refusedWriteReportsFalse();
    void readFallsBackToPlainFile();
    void plainValuesRoundTrip_data() { addSecretValues(); }
    void plainValuesRoundTrip();
    void plainFileIsOwnerOnly();
    void plainFileIsNeverExposed();
    void widePlainFileIsNarrowedFirst();
    void removeSecretDropsPlainEntryAtOnce();
    void callbacksRunAfterTheCallReturns();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_deviceId;
};

void TestSecretStoreNoKeychain::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    // D-Bus clients can find a session bus at a socket in the runtime directory even without an
    // address, so both variables must be empty.
    QVERIFY(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
}

void TestSecretStoreNoKeychain::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_deviceId = newId();
}

void TestSecretStoreNoKeychain::refusedWriteReportsFalse_data()
{
    QTest::addColumn<QByteArray>("plainBefore");
    QTest::newRow("no plain file") << QByteArray();
    // The file already holds an entry of the name about to be written, so a store that quietly
    // fell back to the plain file would show up as a changed value.
    QTest::newRow("plain file with another value") << QByteArray("[General]\npassword=older\nkey=abc\n");
}

void TestSecretStoreNoKeychain::refusedWriteReportsFalse()
{
    QFETCH(QByteArray, plainBefore);
    if (!plainBefore.isEmpty()) {
        QFile file(plainPath(*m_dir));
        // NewOnly fails if the file already exists, and the permissions apply from creation on.
        QVERIFY(file.open(QIODevice::NewOnly | QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(file.write(plainBefore), plainBefore.size());
    }
    const QString secret = QStringLiteral("never-in-a-log-0b9e");
    SecretStore store(m_dir->path(), m_deviceId);

    const LogRecorder log;
    // Must be announced before the write. Qt Test also fails the function if the message never
    // comes, so this both permits the warning and demands it, with some reason after the colon.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: keychain write failed: .+")));
    const auto written = writeNow(store, QStringLiteral("password"), secret);
    QCOMPARE(written->value, std::optional<bool>(false));
    QVERIFY(!written->arrivedInsideCall);

    // Whether the plain file may hold the secret is the user's decision, asked by the caller.
    if (plainBefore.isEmpty()) {
        QVERIFY(!QFile::exists(plainPath(*m_dir)));
    } else {
        QFile file(plainPath(*m_dir));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte by byte, so even a rewrite that left the values alone would be noticed.
        QCOMPARE(file.readAll(), plainBefore);
    }
    // Without a recorded line the loop below would pass without having checked anything.
    QVERIFY(!LogRecorder::lines().isEmpty());
    for (const QString &line : LogRecorder::lines())
        QVERIFY2(!line.contains(secret), qPrintable(line));
}

void TestSecretStoreNoKeychain::readFallsBackToPlainFile()
{
    SecretStore store(m_dir->path(), m_deviceId);
    // Set before the reads: a keychain that cannot be read is not worth a warning, unlike the
    // refused write in refusedWriteReportsFalse.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QCOMPARE(readNow(store, QStringLiteral("key"))->value, std::optional<QString>(QString()));
    QVERIFY(!QFile::exists(plainPath(*m_dir)));

    QVERIFY(store.writePlainSecret(QStringLiteral("key"), QStringLiteral("a2V5")));
    QCOMPARE(readNow(store, QStringLiteral("key"))->value, std::optional<QString>(QStringLiteral("a2V5")));
    QCOMPARE(readNow(store, QStringLiteral("password"))->value, std::optional<QString>(QString()));

    // Another store on the same data folder finds the same file under the bare name, whatever its device id.
    SecretStore sameFolder(m_dir->path(), newId());
    QCOMPARE(readNow(sameFolder, QStringLiteral("key"))->value, std::optional<QString>(QStringLiteral("a2V5")));
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("key")), QVariant(QStringLiteral("a2V5")));
}

void TestSecretStoreNoKeychain::plainValuesRoundTrip()
{
    QFETCH(QString, value);
    SecretStore store(m_dir->path(), m_deviceId);
    QVERIFY(store.writePlainSecret(QStringLiteral("password"), value));
    QCOMPARE(readNow(store, QStringLiteral("password"))->value, std::optional<QString>(value));
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("password")), QVariant(value));
}

void TestSecretStoreNoKeychain::plainFileIsOwnerOnly()
{
    // With this mask a file created the ordinary way, asking for 0666, ends up as 0644, so 0600
    // below can only come from the store's own care.
    const ScopedUmask commonMask(022);
    SecretStore store(m_dir->path(), m_deviceId);
    const QString path = plainPath(*m_dir);

    QVERIFY(store.writePlainSecret(QStringLiteral("password"), QStringLiteral("pw")));
    QCOMPARE(modeOf(path), 0600);
    // For a file owned by the current user Qt reports the User flags beside the Owner ones. They
    // are masked out so that what is left is owner, group and others.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QVERIFY(store.writePlainSecret(QStringLiteral("key"), QStringLiteral("a2V5")));
    QCOMPARE(modeOf(path), 0600);
    // Replacing an existing value is a case of its own: the mode must hold, and the other entry
    // must survive.
    QVERIFY(store.writePlainSecret(QStringLiteral("password"), QStringLiteral("pw2")));
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("password")), QVariant(QStringLiteral("pw2")));
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("key")), QVariant(QStringLiteral("a2V5")));

    QVERIFY(store.removePlainSecret(QStringLiteral("password")));
    QCOMPARE(modeOf(path), 0600);

    // No draft, lock or scratch folder is left behind next to the file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("sync-secrets.ini")});
}

void TestSecretStoreNoKeychain::plainFileIsNeverExposed()
{
    const ScopedUmask commonMask(022);
    SecretStore store(m_dir->path(), m_deviceId);
    // Started before the first write, as the watcher is told only of what happens after it is set
    // up.
    const ExposureWatch watch(m_dir->path());
    QVERIFY(watch.isWatching());

    // Each round creates the file afresh, since a first write is where a file is most easily born open.
    for (int round = 0; round < 20; ++round) {
        QVERIFY(!QFile::exists(plainPath(*m_dir)) || QFile::remove(plainPath(*m_dir)));
        // The three calls cover the ways the file changes: created, extended by a second entry,
        // and rewritten with one entry less.
        QVERIFY(store.writePlainSecret(QStringLiteral("password"), QStringLiteral("pw %1").arg(round)));
        QVERIFY(store.writePlainSecret(QStringLiteral("key"), QStringLiteral("key %1").arg(round)));
        QVERIFY(store.removePlainSecret(QStringLiteral("key")));
    }
    watch.settle();

    // Shows that the watcher was really receiving events for this file, which gives the empty list
    // below its weight.
    QVERIFY(watch.eventsFor("sync-secrets.ini") > 0);
    QCOMPARE(watch.exposed(), QStringList());
}

void TestSecretStoreNoKeychain::widePlainFileIsNarrowedFirst()
{
    const QString path = plainPath(*m_dir);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("[General]\nkey=kept\n") > 0);
    }
    // Set explicitly so that the file starts as 0644 whatever umask the test runs under.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther));
    QCOMPARE(modeOf(path), 0644);

    SecretStore store(m_dir->path(), m_deviceId);
    QVERIFY(store.writePlainSecret(QStringLiteral("password"), QStringLiteral("pw")));
    QCOMPARE(modeOf(path), 0600);
    // The entry that was in the file before the store touched it must survive the narrowing.
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("key")), QVariant(QStringLiteral("kept")));
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("password")), QVariant(QStringLiteral("pw")));
}

void TestSecretStoreNoKeychain::removeSecretDropsPlainEntryAtOnce()
{
    SecretStore store(m_dir->path(), m_deviceId);
    QVERIFY(store.writePlainSecret(QStringLiteral("password"), QStringLiteral("pw")));
    QVERIFY(store.writePlainSecret(QStringLiteral("key"), QStringLiteral("a2V5")));

    // The failing keychain delete stays silent.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    store.removeSecret(QStringLiteral("password"));
    // Looked up without running the event loop in between, so the plain entry must be gone by the
    // time removeSecret returns, not when the keychain job ends.
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("password")), QVariant());
    QCOMPARE(plainEntry(*m_dir, QStringLiteral("key")), QVariant(QStringLiteral("a2V5")));
    QCOMPARE(readNow(store, QStringLiteral("password"))->value, std::optional<QString>(QString()));
    QCOMPARE(modeOf(plainPath(*m_dir)), 0600);

    // A name that exists nowhere, and a data folder without a plain file, change nothing either.
    store.removeSecret(QStringLiteral("password"));
    QTemporaryDir empty;
    SecretStore bare(empty.path(), m_deviceId);
    bare.removeSecret(QStringLiteral("key"));
    // Removing from a file that does not exist counts as success, since the secret is not there
    // afterwards either.
    QVERIFY(bare.removePlainSecret(QStringLiteral("key")));
    QCOMPARE(readNow(bare, QStringLiteral("key"))->value, std::optional<QString>(QString()));
    // Hidden entries are listed too, so a lock file or an empty settings file created by the
    // removals would fail this.
    QCOMPARE(QDir(empty.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestSecretStoreNoKeychain::callbacksRunAfterTheCallReturns()
{
    SecretStore store(m_dir->path(), m_deviceId);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CorkWren: keychain write failed: ")));
    const auto written = writeNow(store, QStringLiteral("key"), QStringLiteral("k"));
    QCOMPARE(written->value, std::optional<bool>(false));
    QVERIFY(!written->arrivedInsideCall);
    const auto read = readNow(store, QStringLiteral("key"));
    // The refused write left no plain copy behind, so the fallback finds nothing and the read
    // answers with an empty string.
    QCOMPARE(read->value, std::optional<QString>(QString()));
    QVERIFY(!read->arrivedInsideCall);
}

// The first class is for the run with the private keyring, the second for the run without a bus.
// Each initTestCase checks the environment, so swapping the two fails at once.
int main(int argc, char **argv)
{
    return runWithOrWithoutKeyring<TestSecretStore, TestSecretStoreNoKeychain>(argc, argv);
}

#include "TestSecretStore.moc"
