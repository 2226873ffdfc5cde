// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// Start at login inside a Flatpak sandbox, against a small portal of the test's own on the private session
// bus the test runs in (dbus-run-session): the request the program makes, and the answer turned into the
// menu's tick.

#include "store/NoteStore.h"
#include "ui/LoginStart.h"
#include "ui/NoteManager.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace corkwren;

namespace {

// The Background portal as the desktop offers it, on a bus connection of its own: it records each request
// and answers on the request object the caller's token names, as the desktop's portal does.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Background")

public:
    FakePortal()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
    {
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        registered = bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakePortal() override
    {
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    struct Request
    {
        QString caller;
        QString parentWindow;
        QVariantMap options;
    };

    bool registered = false;
    QList<Request> requests;
    uint response = 0;
    bool grant = true;

public slots:
    QDBusObjectPath RequestBackground(const QString &parentWindow, const QVariantMap &options,
                                      const QDBusMessage &message)
    {
        requests.append({message.service(), parentWindow, options});
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        // The answer comes once the user has chosen, after the call has returned.
        const bool autostart = grant && options.value(QStringLiteral("autostart")).toBool();
        QTimer::singleShot(0, this, [this, path, autostart] {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << response
                   << QVariantMap{{QStringLiteral("background"), grant}, {QStringLiteral("autostart"), autostart}};
            bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection bus;
};

// The program's side, as it starts: a store in a folder of its own and the manager on it, inside a
// sandbox whose autostart folder is the sandbox's own.
struct Program
{
    Program()
        : store(dir.filePath(QStringLiteral("corkwren.sqlite")))
        , previousConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("FLATPAK_ID", "org.ombrevale.CorkWren");
        if (!store.open())
            qWarning() << "store:" << store.lastError();
    }
    ~Program()
    {
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("FLATPAK_ID");
        qputenv("XDG_CONFIG_HOME", previousConfig);
    }

    void start()
    {
        manager = std::make_unique<NoteManager>(&store);
        manager->start();
    }

    QAction *loginEntry() const
    {
        QMenu *menu = manager->findChild<QSystemTrayIcon *>()->contextMenu();
        for (QAction *action : menu->actions()) {
            if (action->text() == QLatin1String("Start at login"))
                return action;
        }
        return nullptr;
    }

    QTemporaryDir dir;
    NoteStore store;
    QByteArray previousConfig;
    std::unique_ptr<NoteManager> manager;
};

QMessageBox *visibleBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// The warning box the manager shows, closed once read; empty when there is none.
QString takeWarning()
{
    QMessageBox *box = visibleBox();
    if (!box)
        return {};
    const QString text = box->text();
    box->close();
    return text;
}

} // namespace

class TestBackgroundPortal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestAndAnswer();
    void answers_data();
    void answers();
    void renewedAtStart();
    void outsideASandboxTheEntryIsWritten();
};

void TestBackgroundPortal::initTestCase()
{
    // Never the desktop's own bus, whose portal would really change what starts at login.
    QVERIFY2(qEnvironmentVariableIsSet("CORKWREN_PRIVATE_BUS"), "run this test inside dbus-run-session");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestBackgroundPortal::requestAndAnswer()
{
    FakePortal portal;
    QVERIFY(portal.registered);
    Program program;
    program.start();
    QAction *entry = program.loginEntry();
    QVERIFY(entry && !entry->isChecked());
    // Nothing is asked before the user asks.
    QVERIFY(portal.requests.isEmpty());

    entry->trigger();
    // The tick waits for the desktop's answer.
    QVERIFY(!entry->isChecked());
    QTRY_VERIFY(entry->isChecked());
    QCOMPARE(portal.requests.size(), 1);
    const FakePortal::Request request = portal.requests.first();
    QCOMPARE(request.caller, QDBusConnection::sessionBus().baseService());
    QCOMPARE(request.parentWindow, QString());
    QCOMPARE(request.options.value(QStringLiteral("autostart")), QVariant(true));
    // The portal starts the command in the program's sandbox: the name, not a path inside it.
    QCOMPARE(request.options.value(QStringLiteral("commandline")).toStringList(), QStringList{"corkwren"});
    QVERIFY(!request.options.value(QStringLiteral("reason")).toString().isEmpty());
    QVERIFY(!request.options.value(QStringLiteral("handle_token")).toString().isEmpty());
    // The answer is remembered where the menu looks, in the sandbox's own folder.
    QVERIFY(QFile::exists(LoginStart::autostartFile()));
    QVERIFY(LoginStart::autostartFile().startsWith(program.dir.path()));
    QCOMPARE(takeWarning(), QString());

    entry->trigger();
    QTRY_VERIFY(!entry->isChecked());
    QCOMPARE(portal.requests.size(), 2);
    QCOMPARE(portal.requests.last().options.value(QStringLiteral("autostart")), QVariant(false));
    QVERIFY(!QFile::exists(LoginStart::autostartFile()));
    QCOMPARE(takeWarning(), QString());
}

void TestBackgroundPortal::answers_data()
{
    QTest::addColumn<bool>("portalThere");
    QTest::addColumn<uint>("response");
    QTest::addColumn<bool>("grant");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("reason");

    QTest::newRow("granted") << true << 0u << true << true << QString();
    QTest::newRow("refused") << true << 0u << false << false << QStringLiteral("The desktop did not allow it.");
    QTest::newRow("cancelled") << true << 1u << false << false << QStringLiteral("The request was cancelled.");
    QTest::newRow("ended otherwise") << true << 2u << false << false
                                     << QStringLiteral("The desktop ended the request without an answer.");
    // A desktop without the portal: the bus says so, and that is what the user reads.
    QTest::newRow("no portal") << false << 0u << false << false << QStringLiteral("org.freedesktop.portal.Desktop");
}

void TestBackgroundPortal::answers()
{
    QFETCH(bool, portalThere);
    QFETCH(uint, response);
    QFETCH(bool, grant);
    QFETCH(bool, ticked);
    QFETCH(QString, reason);

    std::unique_ptr<FakePortal> portal;
    if (portalThere) {
        portal = std::make_unique<FakePortal>();
        portal->response = response;
        portal->grant = grant;
    }
    Program program;
    program.start();
    QAction *entry = program.loginEntry();
    entry->trigger();
    if (reason.isEmpty()) {
        QTRY_COMPARE(entry->isChecked(), ticked);
        QCOMPARE(takeWarning(), QString());
    } else {
        QTRY_VERIFY(visibleBox());
        const QString shown = takeWarning();
        QVERIFY2(shown.startsWith(QLatin1String("CorkWren could not change whether it starts at login:\n")) &&
                     shown.contains(reason),
                 qPrintable(shown));
        QCOMPARE(entry->isChecked(), ticked);
    }
    QCOMPARE(QFile::exists(LoginStart::autostartFile()), ticked);
}

void TestBackgroundPortal::renewedAtStart()
{
    FakePortal portal;
    Program program;
    // An earlier run was granted start at login: this start asks again, with this version's command, and
    // without a word to the user.
    QVERIFY(LoginStart().setEnabled(true));
    program.start();
    QTRY_COMPARE(portal.requests.size(), 1);
    QCOMPARE(portal.requests.first().options.value(QStringLiteral("autostart")), QVariant(true));
    QTRY_VERIFY(program.loginEntry()->isChecked());

    // Taken back on the desktop meanwhile: the next start finds out and the tick goes.
    program.manager.reset();
    portal.grant = false;
    program.start();
    QTRY_COMPARE(portal.requests.size(), 2);
    QTRY_VERIFY(!QFile::exists(LoginStart::autostartFile()));
    QVERIFY(!program.loginEntry()->isChecked());
    QCOMPARE(takeWarning(), QString());
}

void TestBackgroundPortal::outsideASandboxTheEntryIsWritten()
{
    FakePortal portal;
    Program program;
    qunsetenv("FLATPAK_ID");
    program.start();
    // Written at once: the portal path would leave the tick off until an answer came.
    program.loginEntry()->trigger();
    QVERIFY(program.loginEntry()->isChecked());
    QVERIFY(QFile::exists(LoginStart::autostartFile()));
}

QTEST_MAIN(TestBackgroundPortal)
#include "TestBackgroundPortal.moc"
