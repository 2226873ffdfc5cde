// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CommandLine.h"
#include "app/Platform.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "ui/NoteListWindow.h"
#include "ui/NoteManager.h"
#include "ui/NoteWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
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

using namespace corkwren;

namespace {

enum class Setup
{
    Fresh,
    AnsweringInstance,
    SilentInstance,
    DamagedDatabase,
    FolderIsAFile,
    DatabaseIsAFolder
};

struct Shown
{
    StartupMessage kind;
    QString text;
};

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
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(sql, db);
            if (query.next())
                value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return value;
}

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
    QByteArray request;

protected:
    void run() override
    {
        QLocalServer server;
        QLocalServer::removeServer(name);
        if (!server.listen(name))
            return;
        listening = true;
        if (!server.waitForNewConnection(20000))
            return;
        QLocalSocket *socket = server.nextPendingConnection();
        while (!request.endsWith('\n') && socket->waitForReadyRead(5000))
            request += socket->readAll();
        socket->write("shown\n");
        socket->waitForBytesWritten(5000);
        socket->disconnectFromServer();
    }

public:
    std::atomic<bool> listening = false;

private:
    QString name;
};

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void typingJustBeforeQuittingIsKept();
    void runningInstanceAnswersASecondStart();
    void commandLine_data();
    void commandLine();
    void platformChoice_data();
    void platformChoice();
};

void TestStartup::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    setApplicationIdentity();
}

void TestStartup::outcomes_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<int>("boxKind");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("list");

    const QString openFailed = QStringLiteral("Could not open the notes database:\n");
    QTest::newRow("first start") << Setup::Fresh << 0 << false << 0 << QString() << false;
    QTest::newRow("first start with --list") << Setup::Fresh << 0 << false << 0 << QString() << true;
    QTest::newRow("another instance answers") << Setup::AnsweringInstance << 0 << false << 0 << QString() << false;
    QTest::newRow("another instance answers --list")
        << Setup::AnsweringInstance << 0 << false << 0 << QString() << true;
    QTest::newRow("another instance does not answer")
        << Setup::SilentInstance << 0 << true << int(StartupMessage::Information)
        << QStringLiteral("CorkWren is already running. Look for its icon in the system tray.") << false;
    QTest::newRow("damaged database") << Setup::DamagedDatabase << 1 << true << int(StartupMessage::Critical)
                                      << openFailed << false;
    QTest::newRow("data folder cannot be made")
        << Setup::FolderIsAFile << 1 << true << int(StartupMessage::Critical)
        << openFailed + QStringLiteral("The data folder %1 cannot be written.") << false;
    QTest::newRow("database is a folder")
        << Setup::DatabaseIsAFolder << 1 << true << int(StartupMessage::Critical) << openFailed << false;
}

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
    std::optional<QLockFile> otherInstance;
    std::unique_ptr<AnsweringInstance> answering;
    switch (setup) {
    case Setup::Fresh:
        break;
    case Setup::AnsweringInstance:
    case Setup::SilentInstance:
        QVERIFY(QDir().mkpath(folder));
        otherInstance.emplace(lockPath);
        QVERIFY(otherInstance->tryLock(0));
        if (setup == Setup::AnsweringInstance) {
            answering = std::make_unique<AnsweringInstance>(instanceServerName(folder));
            answering->start();
            QTRY_VERIFY(answering->listening);
        }
        break;
    case Setup::DamagedDatabase: {
        QVERIFY(QDir().mkpath(folder));
        QFile file(database);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(16384, '\x5a'));
        break;
    }
    case Setup::FolderIsAFile: {
        QFile file(dir.filePath(QStringLiteral("deep")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder\n");
        break;
    }
    case Setup::DatabaseIsAFolder:
        QVERIFY(QDir().mkpath(database));
        break;
    }
    const QByteArray before = fileHash(database);
    const QByteArray lockBefore = fileHash(lockPath);

    QList<Shown> shown;
    StartupOptions options;
    options.dataFolder = folder;
    options.instanceTimeoutMs = 300;
    options.showMessage = [&](StartupMessage kind, const QString &text) { shown.append({kind, text}); };
    options.showList = list;
    bool listShown = false;
    options.started = [&](NoteManager &manager) { listShown = manager.list() && manager.list()->isVisible(); };
    // A start that gets as far as the event loop ends at once, as after "Quit CorkWren".
    QTimer quit;
    quit.setSingleShot(true);
    connect(&quit, &QTimer::timeout, qApp, &QCoreApplication::quit);
    quit.start(0);
    const int result = runCorkWren(options);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(result, exitCode);
    QCOMPARE(shown.size(), boxShown ? 1 : 0);
    if (boxShown) {
        QCOMPARE(int(shown.first().kind), boxKind);
        const QString expected =
            boxText.contains(QLatin1String("%1")) ? boxText.arg(QDir::toNativeSeparators(folder)) : boxText;
        QVERIFY2(shown.first().text.startsWith(expected), qPrintable(shown.first().text));
    }
    switch (setup) {
    case Setup::Fresh:
        QCOMPARE(tableCount(database), 6);
        QVERIFY(!QFile::exists(lockPath));
        QCOMPARE(listShown, list);
        break;
    case Setup::AnsweringInstance:
        answering->wait();
        QCOMPARE(answering->request, list ? QByteArray("list\n") : QByteArray("show\n"));
        [[fallthrough]];
    case Setup::SilentInstance:
        // The running instance's files are left alone, and no database is made beside it.
        QCOMPARE(fileHash(lockPath), lockBefore);
        QVERIFY(!QFile::exists(database));
        break;
    case Setup::DamagedDatabase:
        QCOMPARE(fileHash(database), before);
        QVERIFY(!QFile::exists(lockPath));
        break;
    case Setup::FolderIsAFile:
    case Setup::DatabaseIsAFolder:
        QVERIFY(!QFile::exists(lockPath));
        break;
    }
}

void TestStartup::typingJustBeforeQuittingIsKept()
{
    QTemporaryDir dir;
    StartupOptions options;
    options.dataFolder = dir.path();
    // Typed into the first note and quit at once, well within the window's 400 ms pause: quitting closes
    // the windows before the event loop ends.
    QTimer::singleShot(0, qApp, [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<NoteWindow *>(widget)) {
                QTest::mouseClick(window->findChild<QWidget *>(QStringLiteral("textView")), Qt::LeftButton);
                QTest::keyClicks(window->findChild<QPlainTextEdit *>(), QStringLiteral("last words"));
            }
        }
        QCoreApplication::quit();
    });
    QCOMPARE(runCorkWren(options), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QVariant body =
        firstValue(dir.filePath(QStringLiteral("corkwren.sqlite")), QStringLiteral("SELECT body FROM notes"));
    QCOMPARE(body.toString(), QStringLiteral("last words"));
}

void TestStartup::runningInstanceAnswersASecondStart()
{
    QTemporaryDir dir;
    const QString name = instanceServerName(dir.path());
    InstanceServer server;
    QVERIFY(server.listen(name));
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
    QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(asked, 1);
    QCOMPARE(listed, 1);

    // Folders of different users or test runs never share a name.
    QVERIFY(instanceServerName(dir.filePath(QStringLiteral("other"))) != name);
    QCOMPARE(instanceServerName(dir.path() + QStringLiteral("/")), name);
}

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("list");

    QTest::newRow("none") << QStringList{"corkwren"} << false << QString() << false;
    QTest::newRow("Qt's own and a session manager's")
        << QStringList{"corkwren", "-platform", "xcb", "-session", "abc"} << false << QString() << false;
    QTest::newRow("--version") << QStringList{"corkwren", "--version"} << true
                               << QStringLiteral("CorkWren 2026.12.18\n") << false;
    QTest::newRow("-v") << QStringList{"corkwren", "-v"} << true << QStringLiteral("CorkWren 2026.12.18\n") << false;
    QTest::newRow("--help") << QStringList{"corkwren", "--help"} << true << QStringLiteral(" [options]\n") << false;
    QTest::newRow("--help-all") << QStringList{"corkwren", "--help-all"} << true << QStringLiteral("--version")
                                << false;
    QTest::newRow("-h after another") << QStringList{"corkwren", "-style", "fusion", "-h"} << true
                                      << QStringLiteral("Sticky notes on the desktop, kept in sync between devices.")
                                      << false;
    QTest::newRow("--help names --list") << QStringList{"corkwren", "--help"} << true << QStringLiteral("--list")
                                         << false;
    // The program starts (or asks the running one) and shows the list.
    QTest::newRow("--list") << QStringList{"corkwren", "--list"} << false << QString() << true;
    QTest::newRow("--list among Qt's own")
        << QStringList{"corkwren", "-platform", "xcb", "--list"} << false << QString() << true;
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, answered);
    QFETCH(QString, output);
    QFETCH(bool, list);

    QString printed;
    const std::optional<int> result = answerArguments(arguments, &printed);
    QCOMPARE(result.has_value(), answered);
    if (answered) {
        QCOMPARE(*result, 0);
        QVERIFY2(printed.contains(output), qPrintable(printed));
    }
    QCOMPARE(asksForList(arguments), list);
}

void TestStartup::platformChoice_data()
{
    QTest::addColumn<QByteArray>("qpaPlatform");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("x11Display");
    QTest::addColumn<QByteArray>("chosen");

    QTest::newRow("Wayland session with XWayland")
        << QByteArray() << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("xcb");
    QTest::newRow("Wayland display only named")
        << QByteArray() << QByteArray() << QByteArray("wayland-0") << QByteArray(":1") << QByteArray("xcb");
    QTest::newRow("Wayland session type only")
        << QByteArray() << QByteArray("wayland") << QByteArray() << QByteArray(":0") << QByteArray("xcb");
    QTest::newRow("Wayland without an X server")
        << QByteArray() << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray() << QByteArray();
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

    QCOMPARE(preferredPlatform({qpaPlatform, sessionType, waylandDisplay, x11Display}), chosen);
}

QTEST_MAIN(TestStartup)
#include "TestStartup.moc"
