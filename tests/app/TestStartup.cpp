// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CommandLine.h"
#include "app/Platform.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "store/NoteStore.h"
#include "ui/NoteListWindow.h"
#include "ui/NoteManager.h"
#include "ui/NoteWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <optional>

#include <sys/stat.h>

using namespace corkwren;

namespace {

// The state of the data folder before a start. outcomes() builds it in its first switch and picks
// the matching checks on the files in its second, so a new value needs a case in both and a row in
// outcomes_data().
enum class Setup
{
    Fresh,
    // The lock file is held and a thread listens under the folder's name and replies.
    AnsweringInstance,
    // The lock file is held but nobody listens, so a request to the holder gets no reply.
    SilentInstance,
    DamagedDatabase,
    // A plain file stands where the topmost missing parent, "deep", would be made.
    FolderIsAFile,
    DatabaseIsAFolder
};

// What an earlier run left in the data folder's place.
enum class Older
{
    Nothing,
    // The folder, its parent and the files were left readable by everybody (0755 and 0644).
    OpenFiles,
    // The data folder is a symbolic link, and the files lie in the folder it leads to.
    LinkedFolder
};

// One call of the showMessage callback, kept so that outcomes() can count the messages and compare
// their kind and text.
struct Shown
{
    StartupMessage kind;
    QString text;
};

// Tells whether a start changed a file: hash before, hash after, compare. A file that cannot be
// opened gives an empty hash, so a file missing both times also compares as unchanged.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The first value a query gives on the database file, read-only; an invalid value when there is none.
QVariant firstValue(const QString &path, const QString &sql)
{
    // Declared outside the inner block because the result has to outlive the connection and the
    // query.
    QVariant value;
    {
        // The connection has a name of its own, which leaves the default connection alone. The
        // block around it ends db and query before removeDatabase(), which Qt requires: a
        // connection still in use there draws a warning and its queries stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        // Without this option SQLite would create a missing file, and the look itself would change
        // what the test examines.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(sql, db);
            // next() is false both for a failed statement and for an empty result; value stays
            // invalid in either case.
            if (query.next())
                value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return value;
}

// The permission bits of a file or folder (of what a link leads to) in octal, "none" when there is none.
QString mode(const QString &path)
{
    struct stat status
    {
    };
    // stat() follows links, unlike lstat(), so for a linked data folder this gives the mode of the
    // target.
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("none");
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
    // regular file's 0100600 becomes 0600 and is returned as "600"; a setgid folder would read
    // "2700".
    return QString::number(status.st_mode & 07777, 8);
}

// Sets the mode with chmod(), which the umask does not touch, so the result is the same on each
// machine. A folder keeps its contents; a file is created when missing and emptied when present,
// since WriteOnly truncates. False when the file cannot be opened or the mode cannot be set.
bool makeWithMode(const QString &path, int fileMode)
{
    // Folders are taken first because QFile cannot open one for writing.
    if (QFileInfo(path).isDir())
        return chmod(QFile::encodeName(path).constData(), mode_t(fileMode)) == 0;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && chmod(QFile::encodeName(path).constData(), mode_t(fileMode)) == 0;
}

// Counts the named tables alone, so further tables in the schema do not change the result: 6 when
// the named ones are there, 0 for a readable database without them, -1 when the file cannot be
// read as a database.
int tableCount(const QString &path)
{
    const QVariant count =
        firstValue(path, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                        "name IN ('meta', 'notes', 'note_geometry', 'changes', "
                                        "'sync_items', 'sync_state')"));
    return count.isValid() ? count.toInt() : -1;
}

// Another instance as seen from a second start: it listens under the folder's name, takes one request and
// answers it, on a thread of its own because the asking side waits without an event loop.
class AnsweringInstance : public QThread
{
public:
    explicit AnsweringInstance(const QString &name)
        : name(name)
    {}
    // Filled by the thread without a lock. Read it only after wait() has returned, as both users
    // of this class do.
    QByteArray request;

protected:
    // Serves a single connection with blocking waits and then ends, so no event loop is needed in
    // this thread. The server is created here because its waits must run in the thread it belongs
    // to.
    void run() override
    {
        QLocalServer server;
        // On Unix a socket file left by a crashed run would make listen() fail.
        QLocalServer::removeServer(name);
        if (!server.listen(name))
            return;
        // Set only once listen() has succeeded, so a client that waits for this flag finds the
        // server. When listen() fails the flag stays false and the waiting QTRY_VERIFY reports it.
        listening = true;
        // The limit lets the thread end by itself when nobody ever connects.
        if (!server.waitForNewConnection(20000))
            return;
        // The socket is a child of server and is deleted with it when run() returns.
        QLocalSocket *socket = server.nextPendingConnection();
        // A request may arrive in several pieces, so reading goes on until the closing newline. It
        // stops early when the other side closes or sends nothing for five seconds, and request
        // then lacks its newline.
        while (!request.endsWith('\n') && socket->waitForReadyRead(5000))
            request += socket->readAll();
        socket->write("shown\n");
        // With no event loop to flush the socket, the bytes go out during this wait.
        socket->waitForBytesWritten(5000);
        socket->disconnectFromServer();
    }

public:
    // Atomic because this thread sets it while the test's thread polls it.
    std::atomic<bool> listening = false;

private:
    QString name;
};

} // namespace

// QFETCH and addColumn() carry values through the meta type system, which has to know these enums.
// The macro must stand outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Older)

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once before the tests, then runs the slots in the order
    // declared here. A slot ending in _data is no test itself: it supplies the rows for the slot
    // with the same name before the ending.
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void dataFolderIsPrivate_data();
    void dataFolderIsPrivate();
    void typingJustBeforeQuittingIsKept();
    void runningInstanceAnswersASecondStart();
    void instanceNameInASandbox_data();
    void instanceNameInASandbox();
    void commandLine_data();
    void commandLine();
    void listIsAskedFor_data();
    void listIsAskedFor();
    void importIsAskedFor_data();
    void importIsAskedFor();
    void importIsHandedToTheRunningInstance();
    void platformChoice_data();
    void platformChoice();
};

void TestStartup::initTestCase()
{
    // Points QStandardPaths at separate test locations, which keeps the tests out of the real
    // settings and data of whoever runs them.
    QStandardPaths::setTestModeEnabled(true);
    setApplicationIdentity();
}

void TestStartup::outcomes_data()
{
    // boxKind and boxText count only when boxShown is true; the other rows fill them with 0 and an
    // empty string.
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<int>("boxKind");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("list");

    // outcomes() compares only the beginning of a message, so rows that give just this heading
    // leave the wording of the reason after it open.
    const QString openFailed = QStringLiteral("Could not open the notes database:\n");
    QTest::newRow("first start") << Setup::Fresh << 0 << false << 0 << QString() << false;
    QTest::newRow("first start with --list") << Setup::Fresh << 0 << false << 0 << QString() << true;
    QTest::newRow("another instance answers") << Setup::AnsweringInstance << 0 << false << 0 << QString() << false;
    QTest::newRow("another instance answers --list")
        << Setup::AnsweringInstance << 0 << false << 0 << QString() << true;
    // Finding the program already running is no error: the exit code is 0 even when the holder of
    // the lock stays silent, and the message is mere information.
    QTest::newRow("another instance does not answer")
        << Setup::SilentInstance << 0 << true << int(StartupMessage::Information)
        << QStringLiteral("CorkWren is already running. Look for its icon in the system tray.") << false;
    QTest::newRow("damaged database") << Setup::DamagedDatabase << 1 << true << int(StartupMessage::Critical)
                                      << openFailed << false;
    // The %1 stands for the data folder. Its path is known only once outcomes() has made its
    // temporary folder, so the marker is filled in there.
    QTest::newRow("data folder cannot be made")
        << Setup::FolderIsAFile << 1 << true << int(StartupMessage::Critical)
        << openFailed + QStringLiteral("The data folder %1 cannot be written.") << false;
    QTest::newRow("database is a folder")
        << Setup::DatabaseIsAFolder << 1 << true << int(StartupMessage::Critical) << openFailed << false;
}

// Builds the state named by setup, runs a whole start in this process, and then checks the exit
// code, the messages shown and what became of the files.
void TestStartup::outcomes()
{
    QFETCH(Setup, setup);
    QFETCH(int, exitCode);
    QFETCH(bool, boxShown);
    QFETCH(int, boxKind);
    QFETCH(QString, boxText);
    QFETCH(bool, list);

    QTemporaryDir dir;
    // Missing parents are made on the first start.
    QString folder = dir.filePath(QStringLiteral("deep/down/CorkWren"));
    const QString database = folder + QStringLiteral("/corkwren.sqlite");
    const QString lockPath = folder + QStringLiteral("/corkwren.lock");
    // Declared outside the switch so that the lock is held throughout the start. Locals go in
    // reverse order, so the lock is released before dir removes the folder around it.
    std::optional<QLockFile> otherInstance;
    std::unique_ptr<AnsweringInstance> answering;
    switch (setup) {
    case Setup::Fresh:
        break;
    case Setup::AnsweringInstance:
    case Setup::SilentInstance:
        QVERIFY(QDir().mkpath(folder));
        // Holding the lock file is what makes the start take the folder as in use. Both instance
        // rows need it; they differ only in whether somebody listens.
        otherInstance.emplace(lockPath);
        QVERIFY(otherInstance->tryLock(0));
        if (setup == Setup::AnsweringInstance) {
            answering = std::make_unique<AnsweringInstance>(instanceServerName(folder));
            answering->start();
            // The thread needs a moment to begin listening. Without this wait the start could come
            // first, and the row would behave like the silent one.
            QTRY_VERIFY(answering->listening);
        }
        break;
    // The braces matter: file is closed at their end, which flushes the bytes to disk before the
    // hash is taken below.
    case Setup::DamagedDatabase: {
        QVERIFY(QDir().mkpath(folder));
        QFile file(database);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A repeated byte cannot form the header text that an SQLite database begins with, so the
        // file is rejected as a database.
        file.write(QByteArray(16384, '\x5a'));
        break;
    }
    case Setup::FolderIsAFile: {
        // The data folder is deep/down/CorkWren, so a file named "deep" stops the making of
        // folders at the first step.
        QFile file(dir.filePath(QStringLiteral("deep")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder\n");
        break;
    }
    case Setup::DatabaseIsAFolder:
        // Makes a folder at the database file's own path. The data folder around it is in order,
        // so the failure comes from opening the database.
        QVERIFY(QDir().mkpath(database));
        break;
    }
    // Taken after the setup and before the start. In rows without these files the hashes are
    // empty.
    const QByteArray before = fileHash(database);
    const QByteArray lockBefore = fileHash(lockPath);

    QList<Shown> shown;
    StartupOptions options;
    options.dataFolder = folder;
    // Kept short so that the row with a silent instance does not hold up the test run.
    options.instanceTimeoutMs = 300;
    options.showMessage = [&](StartupMessage kind, const QString &text) { shown.append({kind, text}); };
    options.showList = list;
    bool listShown = false;
    // manager.list() is checked for null before it is asked about visibility. The flag stays false
    // when the start never calls started.
    options.started = [&](NoteManager &manager) { listShown = manager.list() && manager.list()->isVisible(); };
    // A start that gets as far as the event loop ends at once, as after "Quit CorkWren".
    QTimer quit;
    // A local QTimer and not a static singleShot(): when the start fails before the event loop,
    // the timer dies with this function, and no leftover quit reaches the next row.
    quit.setSingleShot(true);
    connect(&quit, &QTimer::timeout, qApp, &QCoreApplication::quit);
    quit.start(0);
    const int result = runCorkWren(options);
    // Objects passed to deleteLater() are destroyed by an event loop, and that has ended.
    // Delivering those events here clears the remains of this start before its files are checked
    // and another row starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(result, exitCode);
    QCOMPARE(shown.size(), boxShown ? 1 : 0);
    if (boxShown) {
        QCOMPARE(int(shown.first().kind), boxKind);
        // arg() is called only when the marker is there, because QString prints a warning when it
        // finds nothing to replace.
        const QString expected =
            boxText.contains(QLatin1String("%1")) ? boxText.arg(QDir::toNativeSeparators(folder)) : boxText;
        QVERIFY2(shown.first().text.startsWith(expected), qPrintable(shown.first().text));
    }
    switch (setup) {
    case Setup::Fresh:
        // The six tables that tableCount() names.
        QCOMPARE(tableCount(database), 6);
        // The lock lasts as long as the program runs; after an orderly end its file is gone.
        QVERIFY(!QFile::exists(lockPath));
        QCOMPARE(listShown, list);
        break;
    case Setup::AnsweringInstance:
        // The thread must have ended before request is read, since nothing else guards it.
        answering->wait();
        // The request word follows the option: a start with showList asks for "list", a plain one
        // for "show".
        QCOMPARE(answering->request, list ? QByteArray("list\n") : QByteArray("show\n"));
        // What holds for a silent instance's files holds for an answering one's too.
        [[fallthrough]];
    case Setup::SilentInstance:
        // The running instance's files are left alone, and no database is made beside it.
        QCOMPARE(fileHash(lockPath), lockBefore);
        QVERIFY(!QFile::exists(database));
        break;
    case Setup::DamagedDatabase:
        // The damaged file must stay byte for byte as it was found, so that its contents can still
        // be rescued.
        QCOMPARE(fileHash(database), before);
        QVERIFY(!QFile::exists(lockPath));
        break;
    case Setup::FolderIsAFile:
    case Setup::DatabaseIsAFolder:
        // A failed start leaves no lock file behind that could stand in the way of the next.
        QVERIFY(!QFile::exists(lockPath));
        break;
    }
}

void TestStartup::dataFolderIsPrivate_data()
{
    QTest::addColumn<Older>("older");
    // The mode expected of the data folder after the start; in the linked row it is the mode of
    // the link's target.
    QTest::addColumn<QString>("folderMode");
    QTest::newRow("first start") << Older::Nothing << "700";
    QTest::newRow("an older version's folder and files") << Older::OpenFiles << "700";
    // The place a link leads to is the user's own choice; only the program's files in it are narrowed.
    QTest::newRow("folder linked elsewhere by the user") << Older::LinkedFolder << "755";
}

// Each row prepares a home folder, runs the program once, and compares modes: those of the files
// while it runs, those of the folders after it has ended.
void TestStartup::dataFolderIsPrivate()
{
    QFETCH(Older, older);
    QFETCH(QString, folderMode);

    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    // Set explicitly because the umask decides what mkpath() gives, and the last check compares
    // this folder with 755.
    QVERIFY(makeWithMode(home, 0755));
    const QString folder = home + QStringLiteral("/Ombrevale/CorkWren");
    const QString database = folder + QStringLiteral("/corkwren.sqlite");
    switch (older) {
    case Older::Nothing:
        break;
    case Older::OpenFiles:
        QVERIFY(QDir().mkpath(folder));
        // mkpath() leaves the modes of both levels to the umask, so each is set to a known 0755
        // before the start.
        QVERIFY(makeWithMode(home + QStringLiteral("/Ombrevale"), 0755));
        QVERIFY(makeWithMode(folder, 0755));
        break;
    case Older::LinkedFolder: {
        const QString elsewhere = dir.filePath(QStringLiteral("synced/notes"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(makeWithMode(elsewhere, 0755));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Ombrevale")));
        QVERIFY(makeWithMode(home + QStringLiteral("/Ombrevale"), 0755));
        // The first argument is the target and the second the name of the link. The link's parent
        // must exist by now, and folder itself must not.
        QVERIFY(QFile::link(elsewhere, folder));
        break;
    }
    }
    if (older != Older::Nothing) {
        // What an older version leaves after a crash: the database and its journal files, readable by all.
        {
            // The inner block closes the store before the modes are set.
            NoteStore store(database);
            QVERIFY(store.open());
        }
        // SQLite removes the -wal and -shm files when the last connection closes, so
        // makeWithMode() creates those that are gone.
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY(makeWithMode(database + QLatin1String(suffix), 0644));
    }

    // Filled from inside the running program, because the journal files may be gone once the
    // database is closed.
    QHash<QString, QString> modes;
    StartupOptions options;
    options.dataFolder = folder;
    options.started = [&](NoteManager &) {
        // The first note has been written, so the journal files exist.
        for (const char *suffix : {"", "-wal", "-shm"})
            modes.insert(QLatin1String(suffix), mode(database + QLatin1String(suffix)));
        // A quit() called before the event loop runs has no effect. The zero timer fires within
        // the loop, whether or not it has begun at this point.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    QCOMPARE(runCorkWren(options), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // mode() follows links, so the linked row looks at the folder the user chose and expects its
    // 755 untouched.
    QCOMPARE(mode(folder), folderMode);
    for (const char *suffix : {"", "-wal", "-shm"})
        QCOMPARE(modes.value(QLatin1String(suffix)), QStringLiteral("600"));
    // A parent the program made is the user's alone; one that was there already is left as it was.
    QCOMPARE(mode(home + QStringLiteral("/Ombrevale")), QLatin1String(older == Older::Nothing ? "700" : "755"));
    // The folder above the program's own levels keeps its mode in each row.
    QCOMPARE(mode(home), QStringLiteral("755"));
}

// Plays a user who types and quits straight away, then reads the note from the database file.
void TestStartup::typingJustBeforeQuittingIsKept()
{
    QTemporaryDir dir;
    StartupOptions options;
    options.dataFolder = dir.path();
    // Typed into the first note and quit at once, well within the window's 400 ms pause: quitting closes
    // the windows before the event loop ends.
    QTimer::singleShot(0, qApp, [] {
        // This runs inside the program's event loop, when its windows exist. Other top-level
        // widgets are passed over by the cast.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<NoteWindow *>(widget)) {
                // The child is found by its object name, so renaming "textView" in the window
                // would give null here.
                QTest::mouseClick(window->findChild<QWidget *>(QStringLiteral("textView")), Qt::LeftButton);
                QTest::keyClicks(window->findChild<QPlainTextEdit *>(), QStringLiteral("last words"));
            }
        }
        QCoreApplication::quit();
    });
    QCOMPARE(runCorkWren(options), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A separate connection reads the file after runCorkWren() has returned, so the check shows
    // that the text reached the disk and not just the window.
    const QVariant body =
        firstValue(dir.filePath(QStringLiteral("corkwren.sqlite")), QStringLiteral("SELECT body FROM notes"));
    QCOMPARE(body.toString(), QStringLiteral("last words"));
}

// Client and server share this thread. The server handles connections through events, so each
// result is awaited with a QTRY macro, which runs the event loop between its tries.
void TestStartup::runningInstanceAnswersASecondStart()
{
    QTemporaryDir dir;
    const QString name = instanceServerName(dir.path());
    InstanceServer server;
    QVERIFY(server.listen(name));
    // Separate counters show that a request raises its own signal and not the other's as well.
    int asked = 0;
    int listed = 0;
    connect(&server, &InstanceServer::showRequested, this, [&] { ++asked; });
    connect(&server, &InstanceServer::listRequested, this, [&] { ++listed; });

    // The asking side waits without an event loop, so it is played here by hand.
    QLocalSocket socket;
    socket.connectToServer(name);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("show\n");
    QTRY_COMPARE(asked, 1);
    // The second condition ends the wait when the server closes the connection. Bytes received
    // before that can still be read, and with none the next comparison fails at once and not after
    // a timeout.
    QTRY_VERIFY(socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState);
    QCOMPARE(socket.readAll(), QByteArray("shown\n"));
    QCOMPARE(listed, 0);

    QLocalSocket lister;
    lister.connectToServer(name);
    QVERIFY(lister.waitForConnected(5000));
    lister.write("list\n");
    QTRY_COMPARE(listed, 1);
    QTRY_VERIFY(lister.bytesAvailable() > 0 || lister.state() == QLocalSocket::UnconnectedState);
    QCOMPARE(lister.readAll(), QByteArray("shown\n"));
    QCOMPARE(asked, 1);

    // Anything else is no request: nothing is shown and the connection is closed.
    QLocalSocket stranger;
    stranger.connectToServer(name);
    QVERIFY(stranger.waitForConnected(5000));
    stranger.write("hello\n");
    // The server is expected to hang up by itself; the test never closes its side.
    QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(asked, 1);
    QCOMPARE(listed, 1);

    // Folders of different users or test runs never share a name.
    QVERIFY(instanceServerName(dir.filePath(QStringLiteral("other"))) != name);
    // A trailing slash names the same folder, so both spellings must lead to the same running
    // instance.
    QCOMPARE(instanceServerName(dir.path() + QStringLiteral("/")), name);
}

void TestStartup::instanceNameInASandbox_data()
{
    // The folder column is the part of the socket's path below the runtime folder, empty when the
    // socket lies directly in it.
    QTest::addColumn<QByteArray>("flatpakId");
    QTest::addColumn<QString>("folder");
    QTest::newRow("outside a sandbox") << QByteArray() << QString();
    QTest::newRow("in a Flatpak sandbox")
        << QByteArray("org.ombrevale.CorkWren") << QStringLiteral("/app/org.ombrevale.CorkWren");
}

void TestStartup::instanceNameInASandbox()
{
    QFETCH(QByteArray, flatpakId);
    QFETCH(QString, folder);
    // A short runtime folder, as /run/user/1000 is: a socket's path has a low limit.
    QTemporaryDir runtime(QStringLiteral("/tmp/cw-XXXXXX"));
    // The environment belongs to the whole process, so the old value is kept for the tests that
    // follow.
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    if (!flatpakId.isEmpty())
        qputenv("FLATPAK_ID", flatpakId);
    const QString name = instanceServerName(QStringLiteral("/home/ada/.var/app/org.ombrevale.CorkWren/data/CorkWren"));
    InstanceServer server;
    // The result is kept and not checked yet, because a failing check leaves the function at once
    // and would skip restoring the environment.
    const bool listening = server.listen(name);
    qunsetenv("FLATPAK_ID");
    qputenv("XDG_RUNTIME_DIR", previous);

    // The name is a full path. With a runtime folder of /tmp/cw-Ab12Cd the socket lies in that
    // folder itself outside a sandbox, and in its app/ subfolder named after the id inside one.
    QCOMPARE(QFileInfo(name).path(), runtime.path() + folder);
    QVERIFY2(listening, qPrintable(server.errorString()));
    int asked = 0;
    connect(&server, &InstanceServer::showRequested, this, [&] { ++asked; });
    QLocalSocket socket;
    // The environment is back to its old state here; the connection still works because the name
    // is an absolute path.
    socket.connectToServer(name);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("show\n");
    QTRY_COMPARE(asked, 1);
}

void TestStartup::commandLine_data()
{
    // answered means that the program prints something and ends without starting. output and
    // errors are parts that the texts must contain, absent one that the output must not.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<QString>("absent");

    // Follows a complaint: an empty line, then the usage text.
    const QString usage = QStringLiteral("\n\nUsage: ");
    QTest::newRow("none") << QStringList{"corkwren"} << false << 0 << QString() << QString() << QString();
    // What a session manager's restart command and Qt's own options look like, in both spellings.
    QTest::newRow("Qt's own and a session manager's")
        << QStringList{"corkwren", "-platform",       "xcb",           "-session",         "10d2c3_1234",
                       "-name",    "corkwren",        "-style=fusion", "--reverse",        "-display",
                       ":1",       "--platformtheme", "gtk3",          "-qwindowgeometry", "200x100+0+0"}
        << false << 0 << QString() << QString() << QString();
    QTest::newRow("--version") << QStringList{"corkwren", "--version"} << true << 0
                               << QStringLiteral("CorkWren %1\nCopyright (C) 2026 Ombrevale\nLicence: GNU General "
                                                 "Public License, version 3 or later")
                                      .arg(QCoreApplication::applicationVersion())
                               << QString() << QString();
    QTest::newRow("-v") << QStringList{"corkwren", "-v"} << true << 0 << QStringLiteral("NO WARRANTY") << QString()
                        << QString();
    // Qt's options are no concern of someone who only wants to use the program.
    QTest::newRow("--help") << QStringList{"corkwren", "--help"} << true << 0 << QStringLiteral(" [options] [path…]\n")
                            << QString() << QStringLiteral("-platform");
    QTest::newRow("--help-all") << QStringList{"corkwren", "--help-all"} << true << 0
                                << QStringLiteral("  -session <id>  ") << QString() << QString();
    // "fusion" is taken as the value of -style, and the options after it are still read.
    QTest::newRow("-h after another") << QStringList{"corkwren", "-style", "fusion", "-h"} << true << 0
                                      << QStringLiteral("Sticky notes on the desktop, kept in sync between devices.")
                                      << QString() << QString();
    QTest::newRow("unknown option") << QStringList{"corkwren", "--bogus"} << true << 2 << QString()
                                    << QStringLiteral("corkwren: Unknown option 'bogus'.") + usage << QString();
    QTest::newRow("unknown option among Qt's")
        << QStringList{"corkwren", "-platform", "xcb", "-bogus"} << true << 2 << QString()
        << QStringLiteral("corkwren: Unknown option 'bogus'.") + usage << QString();
    QTest::newRow("Qt's option without its value")
        << QStringList{"corkwren", "-session"} << true << 2 << QString()
        << QStringLiteral("corkwren: Missing value after '-session'.") << QString();
    // A bare path is refused on its own, though the rows with --import accept paths.
    QTest::newRow("an argument") << QStringList{"corkwren", "notes.txt"} << true << 2 << QString()
                                 << QStringLiteral("corkwren: Unexpected argument 'notes.txt'.") + usage << QString();
    QTest::newRow("--help names --list") << QStringList{"corkwren", "--help"} << true << 0 << QStringLiteral("--list")
                                         << QString() << QString();
    // The program starts (or asks the running one) and shows the list.
    QTest::newRow("--list") << QStringList{"corkwren", "--list"} << false << 0 << QString() << QString() << QString();
    QTest::newRow("--list among Qt's own")
        << QStringList{"corkwren", "-platform", "xcb", "--list"} << false << 0 << QString() << QString() << QString();
    QTest::newRow("--help names --import")
        << QStringList{"corkwren", "--help"} << true << 0 << QStringLiteral("--import") << QString() << QString();
    QTest::newRow("--import with paths") << QStringList{"corkwren", "--import", "a", "b"} << false << 0 << QString()
                                         << QString() << QString();
    QTest::newRow("--import alone") << QStringList{"corkwren", "--import"} << false << 0 << QString() << QString()
                                    << QString();
    // The help wins over what else is wrong: it says what would have been right.
    QTest::newRow("--help and an unknown option") << QStringList{"corkwren", "--help", "--bogus"} << true << 2
                                                  << QString() << QStringLiteral("Unknown option 'bogus'") << QString();
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, answered);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QFETCH(QString, absent);

    const std::optional<CommandLineAnswer> answer = answerArguments(arguments);
    QCOMPARE(answer.has_value(), answered);
    // There is no answer to look into for these rows; reading on would dereference an empty
    // optional.
    if (!answered)
        return;
    QCOMPARE(answer->exitCode, exitCode);
    QVERIFY2(answer->output.contains(output), qPrintable(answer->output));
    // Each text contains the empty string, so the check above passes when a row expects nothing.
    // Comparing emptiness catches output that should not be there; the errors get the same pair of
    // checks.
    QCOMPARE(answer->output.isEmpty(), output.isEmpty());
    QVERIFY2(answer->errors.contains(errors), qPrintable(answer->errors));
    QCOMPARE(answer->errors.isEmpty(), errors.isEmpty());
    // Skipped when empty, since a search for an empty string succeeds and the check would fail for
    // each such row.
    if (!absent.isEmpty())
        QVERIFY2(!answer->output.contains(absent), qPrintable(answer->output));
}

void TestStartup::listIsAskedFor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("list");
    QTest::newRow("none") << QStringList{"corkwren"} << false;
    QTest::newRow("--list") << QStringList{"corkwren", "--list"} << true;
    // "xcb" belongs to -platform and must not hide the option after it.
    QTest::newRow("--list among Qt's own") << QStringList{"corkwren", "-platform", "xcb", "--list"} << true;
    QTest::newRow("--help") << QStringList{"corkwren", "--help"} << false;
    // Refused as a whole: the program does not start, so it shows no list either.
    QTest::newRow("--list and an unknown option") << QStringList{"corkwren", "--list", "--bogus"} << false;
}

void TestStartup::listIsAskedFor()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, list);
    QCOMPARE(asksForList(arguments), list);
}

void TestStartup::importIsAskedFor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("paths");
    // Relative paths are resolved against the current folder and cleaned: started in /work,
    // "notes/../xpad" becomes /work/xpad, while /srv/notes.ics stays as it is. The "xcb" after
    // -platform is an option's value and does not appear among the paths.
    const QString here = QDir::currentPath();
    QTest::newRow("none") << QStringList{"corkwren"} << false << QStringList();
    QTest::newRow("--list") << QStringList{"corkwren", "--list"} << false << QStringList();
    // A value holding an empty list: the import was asked for without paths. This differs from no
    // value at all, which means that it was not asked for.
    QTest::newRow("the dialog") << QStringList{"corkwren", "--import"} << true << QStringList();
    // The running program that imports them has a working folder of its own.
    QTest::newRow("paths made absolute") << QStringList{"corkwren",  "--import", "notes/../xpad", "/srv/notes.ics",
                                                        "-platform", "xcb",      "a b.md"}
                                         << true << QStringList{here + "/xpad", "/srv/notes.ics", here + "/a b.md"};
    QTest::newRow("paths before the option")
        << QStringList{"corkwren", "x.txt", "--import"} << true << QStringList{here + "/x.txt"};
    // One unknown option refuses the whole command line, so the valid path before it is dropped
    // too.
    QTest::newRow("and an unknown option")
        << QStringList{"corkwren", "--import", "a", "--bogus"} << false << QStringList();
}

void TestStartup::importIsAskedFor()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, asked);
    QFETCH(QStringList, paths);
    const std::optional<QStringList> import = importAskedFor(arguments);
    QCOMPARE(import.has_value(), asked);
    // Dereferencing is allowed only when a value is expected, which the comparison above has just
    // confirmed.
    if (asked)
        QCOMPARE(*import, paths);
}

// The paths go over to the running instance as they were, whatever characters they hold; a request that
// is not whole is no request.
void TestStartup::importIsHandedToTheRunningInstance()
{
    QTemporaryDir dir;
    const QString name = instanceServerName(dir.path());
    // Quotes, a line break and characters outside ASCII. The line break is the hardest, because a
    // newline also ends a request.
    const QStringList paths{QStringLiteral("/home/ada/notes \"quoted\"/a.md"), QStringLiteral("/home/ada/line\nbreak"),
                            QStringLiteral("/home/ada/Notizen/Übersicht ☑.txt")};
    AnsweringInstance answering(name);
    answering.start();
    QTRY_VERIFY(answering.listening);
    // This call blocks the test's thread until the reply comes, so the answering side has to run
    // in a thread of its own.
    QVERIFY(askRunningInstance(name, InstanceRequest::Import, 10000, paths));
    QVERIFY(answering.wait(10000));
    QVERIFY(answering.request.endsWith('\n'));
    // The closing newline is the only one, so the break inside the second path must have been sent
    // in escaped form.
    QCOMPARE(answering.request.count('\n'), 1);

    // The same name can be used again because the thread's server went away when its run()
    // returned.
    InstanceServer server;
    QVERIFY(server.listen(name));
    QList<QStringList> imported;
    connect(&server, &InstanceServer::importRequested, this, [&](const QStringList &asked) { imported.append(asked); });
    QLocalSocket socket;
    socket.connectToServer(name);
    QVERIFY(socket.waitForConnected(5000));
    // The bytes captured from the asking side are replayed to the real server, so the two ends are
    // tested against each other and not against a format written down here.
    socket.write(answering.request);
    QTRY_COMPARE(imported.size(), 1);
    QCOMPARE(imported.first(), paths);
    QTRY_VERIFY(socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState);
    QCOMPARE(socket.readAll(), QByteArray("shown\n"));

    // An array whose members are not strings, an array that is never closed, and an object in
    // place of an array.
    for (const QByteArray &wrong :
         {QByteArray("import [1, 2]\n"), QByteArray("import [\"/a\"\n"), QByteArray("import {\"a\": 1}\n")}) {
        QLocalSocket stranger;
        stranger.connectToServer(name);
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write(wrong);
        QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
        // Closed without "shown", so the asking side can tell a refusal from success.
        QCOMPARE(stranger.readAll(), QByteArray());
    }
    // Still the one good request: none of the malformed ones raised the signal.
    QCOMPARE(imported.size(), 1);
}

void TestStartup::platformChoice_data()
{
    // The four inputs stand in the order in which platformChoice() passes them on. An empty chosen
    // means that no platform is preferred.
    QTest::addColumn<QByteArray>("qpaPlatform");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("x11Display");
    QTest::addColumn<QByteArray>("chosen");

    QTest::newRow("Wayland session with XWayland")
        << QByteArray() << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("xcb");
    // A Wayland display is enough to recognise the session when its type is not set; the next row
    // shows the reverse.
    QTest::newRow("Wayland display only named")
        << QByteArray() << QByteArray() << QByteArray("wayland-0") << QByteArray(":1") << QByteArray("xcb");
    QTest::newRow("Wayland session type only")
        << QByteArray() << QByteArray("wayland") << QByteArray() << QByteArray(":0") << QByteArray("xcb");
    // Without an X display xcb would have nothing to connect to, so it is not chosen.
    QTest::newRow("Wayland without an X server")
        << QByteArray() << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray() << QByteArray();
    // Differs from the first row only in the platform already set, and that alone prevents the
    // choice of xcb.
    QTest::newRow("the user's own choice") << QByteArray("wayland") << QByteArray("wayland") << QByteArray("wayland-0")
                                           << QByteArray(":0") << QByteArray();
    QTest::newRow("X11 session") << QByteArray() << QByteArray("x11") << QByteArray() << QByteArray(":0")
                                 << QByteArray();
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QByteArray();
}

void TestStartup::platformChoice()
{
    QFETCH(QByteArray, qpaPlatform);
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, x11Display);
    QFETCH(QByteArray, chosen);

    // The braces fill the argument by position, and its parts are passed as the same type:
    // swapping two of them would still compile.
    QCOMPARE(preferredPlatform({qpaPlatform, sessionType, waylandDisplay, x11Display}), chosen);
}

// Provides the QApplication that runCorkWren() runs on in these tests, then runs the slots. The
// include after it is needed because a class with Q_OBJECT in a .cpp file gets its meta-object
// code from there.
QTEST_MAIN(TestStartup)
#include "TestStartup.moc"
