// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/GlobalShortcut.h"

#include "ui/PortalShortcut.h"
#include "ui/ShortcutDialog.h"
#include "ui/X11KeyGrab.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace corkwren;

namespace {

// A platform's way, played by the test: it records the keys asked for and answers as told.
class ScriptedBackend : public GlobalShortcut::Backend
{
public:
    // GlobalShortcut asks this before it uses a backend. Answering true lets setKey() get as far
    // as grab(), so the tests see Pending and not Unavailable.
    bool isAvailable() const override { return true; }
    // Nothing is reported back from here: the shortcut stays Pending until the test itself calls
    // reportStatus().
    void grab(const QKeySequence &key) override { grabbed.append(key); }

    QList<QKeySequence> grabbed;
};

// A session the scripted portal made: it counts how often it is closed.
class PortalSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

public:
    // The counter belongs to the portal that makes the sessions, and all its sessions share it, so
    // it counts closings over the whole test and not per session.
    PortalSession(int *closed, QObject *parent)
        : QObject(parent)
        , closed(closed)
    {}

public slots:
    // The object stays on the bus after being closed, so closing the same session twice would
    // count twice. That is why the exact counts checked below also show that no session is closed
    // again.
    void Close() { ++*closed; }

private:
    int *closed;
};

// The desktop's GlobalShortcuts portal for the test's own session bus, on a connection of its own, as
// the real one is another program. It answers every request through a Response signal on the request
// object the caller expects, after the method's reply, as the portal does.
class ScriptedPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")

public:
    // Without the shortcuts the service name is still taken but no object answers at the portal's
    // path. Calls then come back as errors, which is a different case from having no portal on the
    // bus.
    explicit ScriptedPortal(bool withShortcuts = true)
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal")))
    {
        // QtDBus can only match and unpack the list argument of BindShortcuts once both types are
        // registered, so this comes before the object is put on the bus.
        qDBusRegisterMetaType<PortalShortcutSpec>();
        qDBusRegisterMetaType<QList<PortalShortcutSpec>>();
        if (withShortcuts)
            bus.registerObject(QLatin1String(PortalShortcut::path), this, QDBusConnection::ExportAllSlots);
        // The name is taken last, so a caller who sees the service also finds its object.
        bus.registerService(QLatin1String(PortalShortcut::service));
    }
    ~ScriptedPortal() override
    {
        // Giving the name back lets the next test's portal take it, and lets noPortal() find a bus
        // without one.
        bus.unregisterService(QLatin1String(PortalShortcut::service));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    // Sends the signal to the whole bus, whether or not the session exists or is still open.
    // Telling its own session from others is left to the receiver.
    void press(const QString &session)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(PortalShortcut::path), QLatin1String(PortalShortcut::interface), QStringLiteral("Activated"));
        // The D-Bus types come from the C++ types: the session must go out as an object path and
        // the time as an unsigned 64-bit number. A plain string or int would change the signature
        // of the signal.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << QLatin1String(PortalShortcut::shortcutId)
               << qulonglong(1) << QVariantMap();
        bus.send(signal);
    }

    QDBusConnection bus;
    // In the order they were made, so last() is the session in use and earlier ones have been
    // replaced.
    QStringList sessions;
    // What the latest BindShortcuts call asked for; each call replaces it.
    QList<PortalShortcutSpec> bound;
    // The answer to BindShortcuts only: 0 grants it, and a test sets another value to have it
    // refused. CreateSession is granted regardless.
    uint bindResponse = 0;
    int closed = 0;

public slots:
    // QtDBus fills in the trailing message itself; it is not an argument the caller sends. The
    // path ends in the caller's own token, but the part before it is the fixed word "caller", so
    // the session is known from the session_handle result and not from the caller's bus name.
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message)
    {
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/caller/%1")
                                    .arg(options.value(QStringLiteral("session_handle_token")).toString());
        sessions << session;
        // On the bus before the answer goes out, so that a Close() sent right after it finds its
        // object.
        auto *object = new PortalSession(&closed, this);
        bus.registerObject(session, object, QDBusConnection::ExportAllSlots);
        return respond(message, options, 0, {{QStringLiteral("session_handle"), session}});
    }

    // The type spelt out in full: the bus finds the slot by the name moc gives the type.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath &, const QList<corkwren::PortalShortcutSpec> &shortcuts,
                                  const QString &, const QVariantMap &options, const QDBusMessage &message)
    {
        // The session and the string argument go unread: the tests look only at the shortcuts
        // themselves.
        bound = shortcuts;
        return respond(message, options, bindResponse, {});
    }

private:
    // Returns the request path as the method's reply and leaves the real answer to a signal sent
    // on that path later.
    QDBusObjectPath respond(const QDBusMessage &message, const QVariantMap &options, uint response,
                            const QVariantMap &results)
    {
        // For an incoming call service() is the caller's unique bus name. ":1.42" loses its colon
        // and becomes "1_42", since a dot may not stand in an object path. The caller can work out
        // the same path and listen on it before it calls.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // The timer fires only when the event loop runs again, after the slot has returned and its
        // reply is sent. The values are captured by copy because the references are gone by then,
        // and the timer dies with the portal.
        QTimer::singleShot(0, this, [this, request, response, results] {
            QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << response << results;
            bus.send(signal);
        });
        return QDBusObjectPath(request);
    }
};

// Empty both when nothing was bound and when the shortcut came without a preferred trigger, so a
// missing binding fails a comparison instead of reading past the list.
QString trigger(const QList<PortalShortcutSpec> &bound)
{
    return bound.isEmpty() ? QString() : bound.first().options.value(QStringLiteral("preferred_trigger")).toString();
}

} // namespace

// Starts with GlobalShortcut alone and a scripted backend, adds the dialog, then runs
// PortalShortcut against a scripted portal over a real session bus, and ends with the two key
// tables. Each test builds its own objects; what they share is the session bus and the portal's
// name on it.
class TestGlobalShortcut : public QObject
{
    Q_OBJECT

private slots:
    void statusAndPresses();
    void nothingWhereThePlatformHasNoWay();
    void dialogChangesAndTurnsOff();
    void portalBindsAndHearsPresses();
    void portalThatSaysNo();
    void portalWithoutGlobalShortcuts();
    void noPortal();
    void x11Keysyms_data();
    void x11Keysyms();
    void portalTriggers_data();
    void portalTriggers();
};

void TestGlobalShortcut::statusAndPresses()
{
    GlobalShortcut shortcut;
    auto backend = std::make_unique<ScriptedBackend>();
    // setBackend() takes ownership, so the plain pointer has to be fetched before the move. It is
    // good as long as the shortcut keeps this backend.
    ScriptedBackend *scripted = backend.get();
    shortcut.setBackend(std::move(backend));
    QSignalSpy pressed(&shortcut, &GlobalShortcut::activated);

    shortcut.setKey(GlobalShortcut::defaultKey());
    QCOMPARE(scripted->grabbed, QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N)});
    QCOMPARE(shortcut.status(), GlobalShortcut::Status::Pending);
    // A press before the grab took has no key to come from.
    shortcut.reportActivation();
    QCOMPARE(pressed.size(), 0);
    shortcut.reportStatus(GlobalShortcut::Status::Active);
    QCOMPARE(shortcut.statusText(), QStringLiteral("Ctrl+Alt+N"));
    shortcut.reportActivation();
    QCOMPARE(pressed.size(), 1);

    shortcut.reportStatus(GlobalShortcut::Status::Taken);
    QCOMPARE(shortcut.statusText(), QStringLiteral("Ctrl+Alt+N is in use by another program"));
    shortcut.reportActivation();
    QCOMPARE(pressed.size(), 1);
    // Only the first combination of a longer sequence.
    shortcut.setKey(QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_L));
    QCOMPARE(scripted->grabbed.last(), QKeySequence(Qt::CTRL | Qt::Key_K));
    // An empty key is how the shortcut is turned off; there is no separate call for it.
    shortcut.setKey(QKeySequence());
    QCOMPARE(shortcut.status(), GlobalShortcut::Status::Off);
    QCOMPARE(shortcut.statusText(), QStringLiteral("off"));
}

// The offscreen platform stands here for a desktop with neither an X server nor a portal.
void TestGlobalShortcut::nothingWhereThePlatformHasNoWay()
{
    GlobalShortcut shortcut;
    QVERIFY(!shortcut.isAvailable());
    shortcut.setKey(GlobalShortcut::defaultKey());
    QCOMPARE(shortcut.status(), GlobalShortcut::Status::Unavailable);
    QCOMPARE(shortcut.statusText(), QStringLiteral("not available on this desktop"));
    // The dialog is made after the status is settled, so it must read the state it finds and
    // cannot wait for a change.
    ShortcutDialog dialog(&shortcut);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("status"))->text(),
             QStringLiteral("This desktop offers programs no global shortcuts."));
    QVERIFY(!dialog.findChild<QKeySequenceEdit *>()->isEnabled());
}

void TestGlobalShortcut::dialogChangesAndTurnsOff()
{
    GlobalShortcut shortcut;
    auto backend = std::make_unique<ScriptedBackend>();
    ScriptedBackend *scripted = backend.get();
    shortcut.setBackend(std::move(backend));
    shortcut.setKey(GlobalShortcut::defaultKey());
    // Reported before the dialog exists, so the first text checked comes from the dialog's
    // construction, while the later ones come from changes.
    shortcut.reportStatus(GlobalShortcut::Status::Taken);
    ShortcutDialog dialog(&shortcut);
    // The dialog only announces the choice. Without this connection neither a typed key nor its
    // buttons would reach the shortcut.
    connect(&dialog, &ShortcutDialog::keyChosen, &shortcut, &GlobalShortcut::setKey);
    auto *status = dialog.findChild<QLabel *>(QStringLiteral("status"));
    QCOMPARE(status->text(), QStringLiteral("Ctrl+Alt+N is in use by another program. Choose another key."));

    dialog.show();
    auto *edit = dialog.findChild<QKeySequenceEdit *>();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    // QKeySequenceEdit waits a moment for further keys before it ends a sequence, so the grab may
    // come well after the key press.
    QTRY_COMPARE(scripted->grabbed.last(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
    shortcut.reportStatus(GlobalShortcut::Status::Active);
    QCOMPARE(status->text(), QStringLiteral("Ctrl+Alt+J makes a new note from any program."));

    // An empty key goes the same way as a typed one, through keyChosen to setKey(), and the edit
    // field is emptied with it.
    dialog.findChild<QPushButton *>(QStringLiteral("offButton"))->click();
    QCOMPARE(shortcut.status(), GlobalShortcut::Status::Off);
    QCOMPARE(status->text(), QStringLiteral("Off: no key makes a new note from other programs."));
    QVERIFY(edit->keySequence().isEmpty());
    dialog.findChild<QPushButton *>(QStringLiteral("defaultButton"))->click();
    QCOMPARE(scripted->grabbed.last(), GlobalShortcut::defaultKey());
}

// The whole conversation with a portal: a session, the shortcut bound with the key asked for, presses
// heard from that session only, a new session for another key, and the session closed when turned off.
void TestGlobalShortcut::portalBindsAndHearsPresses()
{
    // Made before the shortcut, so the service is on the bus when isAvailable() looks for it, and
    // destroyed after it.
    ScriptedPortal portal;
    GlobalShortcut shortcut;
    shortcut.setBackend(std::make_unique<PortalShortcut>(&shortcut));
    QVERIFY(shortcut.isAvailable());
    QSignalSpy pressed(&shortcut, &GlobalShortcut::activated);

    shortcut.setKey(GlobalShortcut::defaultKey());
    // Portal and shortcut live in one thread, so no answer can arrive before the event loop runs.
    // Pending is certain here, and Active needs the waiting check.
    QCOMPARE(shortcut.status(), GlobalShortcut::Status::Pending);
    QTRY_COMPARE(shortcut.status(), GlobalShortcut::Status::Active);
    QCOMPARE(portal.sessions.size(), 1);
    QCOMPARE(portal.bound.size(), 1);
    QCOMPARE(portal.bound.first().id, QStringLiteral("new-note"));
    QCOMPARE(portal.bound.first().options.value(QStringLiteral("description")).toString(), QStringLiteral("New note"));
    QCOMPARE(trigger(portal.bound), QStringLiteral("CTRL+ALT+n"));

    portal.press(portal.sessions.first());
    QTRY_COMPARE(pressed.size(), 1);
    portal.press(QStringLiteral("/org/freedesktop/portal/desktop/session/caller/someone_else"));
    // Something that should not happen cannot be waited for, so a wrong press is given a fixed
    // time to arrive.
    QTest::qWait(100);
    QCOMPARE(pressed.size(), 1);

    shortcut.setKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F2));
    // Waiting for the second session first keeps the Active of the old key from passing for that
    // of the new one.
    QTRY_COMPARE(portal.sessions.size(), 2);
    QTRY_COMPARE(shortcut.status(), GlobalShortcut::Status::Active);
    QTRY_COMPARE(portal.closed, 1);
    QCOMPARE(trigger(portal.bound), QStringLiteral("CTRL+SHIFT+F2"));
    // Presses of the closed session count no more.
    portal.press(portal.sessions.first());
    // Both presses travel in order on one connection. Counting the old session as well would bring
    // the total to 3, which the last check after the pause would show.
    portal.press(portal.sessions.last());
    QTRY_COMPARE(pressed.size(), 2);
    QTest::qWait(100);
    QCOMPARE(pressed.size(), 2);

    shortcut.setKey(QKeySequence());
    // Turning off takes effect at once, while the Close() call still has to cross the bus. The
    // count is 2 because the first session was closed at the change of key.
    QCOMPARE(shortcut.status(), GlobalShortcut::Status::Off);
    QTRY_COMPARE(portal.closed, 2);
}

void TestGlobalShortcut::portalThatSaysNo()
{
    ScriptedPortal portal;
    // Set before the key, as the conversation starts with setKey(). The session is still granted
    // and only the binding is turned down.
    portal.bindResponse = 1;
    GlobalShortcut shortcut;
    shortcut.setBackend(std::make_unique<PortalShortcut>(&shortcut));
    shortcut.setKey(GlobalShortcut::defaultKey());
    QTRY_COMPARE(shortcut.status(), GlobalShortcut::Status::Refused);
    QCOMPARE(shortcut.statusText(), QStringLiteral("Ctrl+Alt+N cannot be used here"));
}

// An older portal has no global shortcuts: its answer says so.
void TestGlobalShortcut::portalWithoutGlobalShortcuts()
{
    ScriptedPortal portal(false);
    GlobalShortcut shortcut;
    shortcut.setBackend(std::make_unique<PortalShortcut>(&shortcut));
    shortcut.setKey(GlobalShortcut::defaultKey());
    // The service exists, so the lack shows only in the error reply, and the status has to be
    // waited for.
    QTRY_COMPARE(shortcut.status(), GlobalShortcut::Status::Unavailable);
    QCOMPARE(shortcut.statusText(), QStringLiteral("not available on this desktop"));
}

void TestGlobalShortcut::noPortal()
{
    // Makes sure the bus itself works; otherwise the test would pass for want of a bus and say
    // nothing about a missing portal.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    GlobalShortcut shortcut;
    shortcut.setBackend(std::make_unique<PortalShortcut>(&shortcut));
    QVERIFY(!shortcut.isAvailable());
    shortcut.setKey(GlobalShortcut::defaultKey());
    // Checked without waiting: with no service to ask, setKey() settles the status before it
    // returns.
    QCOMPARE(shortcut.status(), GlobalShortcut::Status::Unavailable);
}

void TestGlobalShortcut::x11Keysyms_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("keysym"); // -1: none
    // Qt's letter codes are those of the capitals, 0x4e for N, while the keysym wanted is that of
    // the small letter, 0x6e.
    QTest::newRow("letter") << int(Qt::Key_N) << 0x6e;
    QTest::newRow("digit") << int(Qt::Key_7) << 0x37;
    QTest::newRow("punctuation") << int(Qt::Key_Comma) << 0x2c;
    QTest::newRow("space") << int(Qt::Key_Space) << 0x20;
    QTest::newRow("F1") << int(Qt::Key_F1) << 0xffbe;
    // Function keys run on without a gap: 0xffbe for F1 plus 11 gives 0xffc9.
    QTest::newRow("F12") << int(Qt::Key_F12) << 0xffc9;
    QTest::newRow("Insert") << int(Qt::Key_Insert) << 0xff63;
    QTest::newRow("no keysym known") << int(Qt::Key_VolumeUp) << -1;
}

void TestGlobalShortcut::x11Keysyms()
{
    QFETCH(int, key);
    QFETCH(int, keysym);
    const std::optional<std::uint32_t> found = X11KeyGrab::keysymFor(Qt::Key(key));
    // The -1 of the table stands for an empty result, and the value is read only when there is
    // one.
    QCOMPARE(found.has_value(), keysym >= 0);
    if (found)
        QCOMPARE(int(*found), keysym);
}

void TestGlobalShortcut::portalTriggers_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("default") << GlobalShortcut::defaultKey() << "CTRL+ALT+n";
    // The modifiers come in a fixed order with SHIFT before LOGO, whatever order the key was put
    // together in, and Qt's META is the portal's LOGO.
    QTest::newRow("logo and shift") << QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_5) << "SHIFT+LOGO+5";
    QTest::newRow("function key") << QKeySequence(Qt::Key_F9) << "F9";
    QTest::newRow("space") << QKeySequence(Qt::CTRL | Qt::Key_Space) << "CTRL+space";
    // A key without a name empties the whole trigger; a bare "CTRL+" is never left over.
    QTest::newRow("no name for it") << QKeySequence(Qt::CTRL | Qt::Key_Home) << "";
    QTest::newRow("none") << QKeySequence() << "";
}

void TestGlobalShortcut::portalTriggers()
{
    QFETCH(QKeySequence, key);
    QFETCH(QString, trigger);
    QCOMPARE(PortalShortcut::triggerFor(key), trigger);
}

// The dialog is made of widgets, so these tests need a full application object and not just an
// event loop.
QTEST_MAIN(TestGlobalShortcut)
#include "TestGlobalShortcut.moc"
