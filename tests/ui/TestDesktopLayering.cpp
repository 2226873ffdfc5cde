// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DesktopLayering.h"
#include "ui/DesktopPlacement.h"
#include "ui/NoteWindow.h"

#include "SimulatedZOrder.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

using namespace corkwren;

namespace {

// Flags a position change can carry besides the Z order. The tests expect them to come through
// unchanged, alone or combined with KeepZOrderFlag.
constexpr unsigned noMove = 0x0002;
constexpr unsigned noSize = 0x0001;

// insertAfter stays NoWindow here, so a test can tell a message that was redirected from one that
// was left alone.
SimulatedMessage message(WindowHandle window, unsigned id, std::uintptr_t wParam = 0, unsigned flags = 0)
{
    SimulatedMessage m;
    m.message.window = window;
    m.message.id = id;
    m.message.wParam = wParam;
    m.message.positionFlags = flags;
    return m;
}

} // namespace

// The first tests call the placement functions directly on a local SimulatedZOrder. The others
// install one with setNativeZOrder and reach it through native messages, the timer or real
// windows, whose winId() serves as the handle in the simulated stack.
class TestDesktopLayering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void findInsertAfter_data();
    void findInsertAfter();
    void placeAboveDesktop_data();
    void placeAboveDesktop();
    void refusedBottomIsNotWalkedFrom();

    void activation_data();
    void activation();
    void positionChange_data();
    void positionChange();
    void otherMessagesAreLeftAlone();

    void tickPlacesVisibleWindowsAndForgetsClosedOnes();
    void timerRunsOnlyWithSomethingToDo();
    void noteWindowIsPlacedAfterEveryShow();
    void noteWindowFlags();
    void windowsOffTheDesktopLayerAreLeftAlone();
    void keepOnTopIsTheWindowsOwnFlag();

private:
    // The layering code is handed only a raw pointer to this, so it is kept in a member that
    // outlives the test function, until cleanup() has withdrawn it.
    std::unique_ptr<SimulatedZOrder> zOrder;
};

void TestDesktopLayering::initTestCase()
{
    startDesktopLayering();
}

void TestDesktopLayering::cleanup()
{
    // Withdrawn before it is destroyed, so the layering code is not left with a pointer to a
    // deleted object. This runs after a failed test too.
    setNativeZOrder(nullptr);
    zOrder.reset();
    // Windows closed with WA_DeleteOnClose are deleted only when this event is handled. Doing it
    // here keeps them from reaching into the next test, where they could still be counted as
    // registered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The stacks are written top first. The expected value names the window that self should go
// directly below, with "none" when its Z order should stay as it is.
void TestDesktopLayering::findInsertAfter_data()
{
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no shell desktop") << "self A B"
                                      << "bottom";
    QTest::newRow("foreign window above desktop") << "self A Progman"
                                                  << "A";
    // Upwards from Progman come +menu and +note, both of this process, and then A, the first
    // foreign window, so self belongs below A.
    QTest::newRow("own windows are stepped over") << "self A +note +menu Progman"
                                                  << "A";
    QTest::newRow("already in place") << "A self Progman"
                                      << "none";
    // Upwards from Progman, self comes before any foreign window. The note between them is this
    // program's own and does not count as out of order.
    QTest::newRow("in place above other notes") << "A self +note Progman"
                                                << "none";
    QTest::newRow("only own windows above desktop") << "+note +menu Progman self"
                                                    << "none";
    QTest::newRow("desktop at the top") << "Progman self"
                                        << "none";
    // A topmost window is not used as the place to go below. In the next row A is topmost too, but
    // B lies nearer to the desktop and is the one that decides.
    QTest::newRow("lowest foreign window topmost") << "self A^ Progman"
                                                   << "none";
    QTest::newRow("topmost window higher up") << "A^ self B Progman"
                                              << "B";
}

void TestDesktopLayering::findInsertAfter()
{
    QFETCH(QString, stack);
    QFETCH(QString, expected);
    SimulatedZOrder z(stack);
    // The corkwren:: is needed: inside this class the plain name means the test slot, which hides
    // the free function.
    QCOMPARE(z.nameOf(corkwren::findInsertAfter(z, z.handle(QStringLiteral("self")))), expected);
    // The function only decides and must not move anything. The simulated names have lost their
    // "^" but kept their "+", so only the "^" is taken out of the description before comparing.
    QCOMPARE(z.order(), stack.remove(QLatin1Char('^')));
}

void TestDesktopLayering::placeAboveDesktop_data()
{
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QString>("expected");
    // Counts the attempts, refused ones included, because placeBelow records each call before it
    // looks at whether it can be done.
    QTest::addColumn<int>("calls");

    QTest::newRow("below the lowest foreign window") << "self A B Progman"
                                                     << "A B self Progman" << 1;
    QTest::newRow("above other notes") << "self A +note Progman"
                                       << "A self note Progman" << 1;
    QTest::newRow("no shell desktop: bottom") << "self A B"
                                              << "A B self" << 1;
    QTest::newRow("topmost: Z order kept") << "self A^ Progman"
                                           << "self A Progman" << 0;
    QTest::newRow("in place: nothing to do") << "A self Progman"
                                             << "A self Progman" << 0;
    // The first attempt, below A, is refused. The next window up is B, which accepts, so self ends
    // between B and A after two calls.
    QTest::newRow("refused: next window up") << "C self B A! Progman"
                                             << "C B self A Progman" << 2;
    // Below A and below B are both refused, and the next window up is self. The walk ends there
    // with the order unchanged.
    QTest::newRow("refused up to self") << "self B! A! Progman"
                                        << "self B A Progman" << 2;
    // Here self lies under the desktop, so the walk does not meet it. It ends at the top of the
    // stack after both windows have refused.
    QTest::newRow("refused up to the top") << "B! A! Progman self"
                                           << "B A Progman self" << 2;
}

void TestDesktopLayering::placeAboveDesktop()
{
    QFETCH(QString, stack);
    QFETCH(QString, expected);
    QFETCH(int, calls);
    SimulatedZOrder z(stack);
    corkwren::placeAboveDesktop(z, z.handle(QStringLiteral("self")));
    QCOMPARE(z.order().remove(QLatin1Char('+')), expected);
    QCOMPARE(z.placements.size(), calls);
}

void TestDesktopLayering::refusedBottomIsNotWalkedFrom()
{
    // Without a Progman the place to go is the bottom. That is not a window in the stack, so once
    // it is refused there is nothing above it to try next, and a single attempt is expected.
    SimulatedZOrder z(QStringLiteral("A self B"));
    z.refuseBottom = true;
    corkwren::placeAboveDesktop(z, z.handle(QStringLiteral("self")));
    QCOMPARE(z.placements.size(), 1);
    QCOMPARE(z.placements.first().second, BottomOfZOrder);
    QCOMPARE(z.order(), QStringLiteral("A self B"));
}

// Only the low word says whether the window is activated; the high word is set while it is
// minimised. So 0x10000 is a deactivation although the value is not zero, and a test of the whole
// value would get that row wrong.
void TestDesktopLayering::activation_data()
{
    QTest::addColumn<quintptr>("wParam");
    QTest::addColumn<QString>("expected");

    QTest::newRow("activated") << quintptr(1) << "A self Progman";
    QTest::newRow("activated by click") << quintptr(2) << "A self Progman";
    QTest::newRow("activated while minimised") << quintptr(0x10001) << "A self Progman";
    QTest::newRow("deactivated") << quintptr(0) << "self A Progman";
    QTest::newRow("deactivated while minimised") << quintptr(0x10000) << "self A Progman";
}

void TestDesktopLayering::activation()
{
    QFETCH(quintptr, wParam);
    QFETCH(QString, expected);
    zOrder = std::make_unique<SimulatedZOrder>(QStringLiteral("self A Progman"));
    setNativeZOrder(zOrder.get());

    SimulatedMessage m = message(zOrder->handle(QStringLiteral("self")), ActivateMessage, wParam);
    // The result is false even when the handler has just moved the window. With no widget passed,
    // the window is treated as one on the desktop layer.
    QVERIFY(!handleNativeMessage(nullptr, "windows_generic_MSG", &m));
    QCOMPARE(zOrder->order(), expected);
}

void TestDesktopLayering::positionChange_data()
{
    QTest::addColumn<QString>("stack");
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QString>("insertAfter");
    QTest::addColumn<unsigned>("expectedFlags");

    QTest::newRow("redirected below the foreign window")
        << "self A Progman" << (noMove | noSize) << "A" << (noMove | noSize);
    QTest::newRow("redirected to the bottom") << "self A" << noSize << "bottom" << noSize;
    // A is topmost, so there is no place to redirect to. The window stays where it is because
    // KeepZOrderFlag is added to noMove, which must not get lost.
    QTest::newRow("no place: Z order kept") << "self A^ Progman" << noMove << "none" << (noMove | KeepZOrderFlag);
    QTest::newRow("already in place: Z order kept") << "A self Progman" << 0u << "none" << KeepZOrderFlag;
    // Self would belong below A, but this change does not touch the Z order, so it must not be
    // turned into one that does.
    QTest::newRow("no Z order change asked") << "self A Progman" << KeepZOrderFlag << "none" << KeepZOrderFlag;
}

void TestDesktopLayering::positionChange()
{
    QFETCH(QString, stack);
    QFETCH(unsigned, flags);
    QFETCH(QString, insertAfter);
    QFETCH(unsigned, expectedFlags);
    zOrder = std::make_unique<SimulatedZOrder>(stack);
    setNativeZOrder(zOrder.get());

    SimulatedMessage m = message(zOrder->handle(QStringLiteral("self")), PositionChangingMessage, 0, flags);
    QVERIFY(!handleNativeMessage(nullptr, "windows_generic_MSG", &m));
    QCOMPARE(zOrder->nameOf(m.insertAfter), insertAfter);
    QCOMPARE(m.message.positionFlags, expectedFlags);
    // The message only redirects the change; the system carries it out.
    QVERIFY(zOrder->placements.isEmpty());
}

void TestDesktopLayering::otherMessagesAreLeftAlone()
{
    // Self lies above A on purpose: a message handled by mistake would move it and show up in the
    // order.
    zOrder = std::make_unique<SimulatedZOrder>(QStringLiteral("self A Progman"));
    setNativeZOrder(zOrder.get());
    const WindowHandle self = zOrder->handle(QStringLiteral("self"));

    // The wParam is the same as for an activation, so the id alone has to tell the two apart.
    SimulatedMessage size = message(self, 0x0005, 1);
    QVERIFY(!handleNativeMessage(nullptr, "windows_generic_MSG", &size));
    // An activation arriving as another platform's event is not a Windows message at all.
    SimulatedMessage activate = message(self, ActivateMessage, 1);
    QVERIFY(!handleNativeMessage(nullptr, "xcb_generic_event_t", &activate));
    QVERIFY(!handleNativeMessage(nullptr, "windows_generic_MSG", nullptr));

    QVERIFY(zOrder->placements.isEmpty());
    QCOMPARE(zOrder->order(), QStringLiteral("self A Progman"));
}

void TestDesktopLayering::tickPlacesVisibleWindowsAndForgetsClosedOnes()
{
    auto *shown = new QWidget(nullptr, corkwren::noteWindowFlags());
    auto *hidden = new QWidget(nullptr, corkwren::noteWindowFlags());
    // Becomes null when the widget is deleted, which is how the test sees that closing it really
    // destroyed it.
    QPointer<QWidget> closed = new QWidget(nullptr, corkwren::noteWindowFlags());
    closed->setAttribute(Qt::WA_DeleteOnClose);
    const qsizetype before = registeredNoteWindowCount();
    for (QWidget *w : {shown, hidden, closed.data()}) {
        registerNoteWindow(w);
        // Creates the native window even for the widget that is never shown, so that all three
        // have a handle for the simulated stack.
        w->winId();
    }
    shown->show();
    closed->show();
    QCOMPARE(registeredNoteWindowCount(), before + 3);

    // Each window is inserted at the top, so the stack starts as "closed hidden shown A Progman".
    // The widgets were shown before it was installed, which leaves the placing to the timer.
    zOrder = std::make_unique<SimulatedZOrder>(QStringLiteral("A Progman"));
    zOrder->addOwnWindow(shown->winId(), QStringLiteral("shown"), 0);
    zOrder->addOwnWindow(hidden->winId(), QStringLiteral("hidden"), 0);
    zOrder->addOwnWindow(closed->winId(), QStringLiteral("closed"), 0);
    setNativeZOrder(zOrder.get());

    QTRY_VERIFY(zOrder->placedWindows().contains(QStringLiteral("closed")));
    QVERIFY(zOrder->placedWindows().contains(QStringLiteral("shown")));
    QVERIFY(!zOrder->placedWindows().contains(QStringLiteral("hidden")));
    // First shown goes below A, then closed goes below A as well and so lands above shown. The
    // hidden window keeps its place above A.
    QCOMPARE(zOrder->order(), QStringLiteral("hidden A closed shown Progman"));

    closed->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(closed.isNull());
    // Index 2 is "closed" in the order just checked. The simulation does not notice that a widget
    // is gone, so its entry is taken out by hand.
    zOrder->stack.removeAt(2);
    QTRY_COMPARE(registeredNoteWindowCount(), before + 2);

    // Windows already in place are left alone; one that another program pushed down is put back.
    zOrder->placements.clear();
    // Moves shown from index 2 to the top, giving "shown hidden A Progman". The next tick has to
    // bring it back below A and leave the hidden one alone.
    zOrder->stack.move(2, 0);
    QTRY_VERIFY(zOrder->placedWindows().contains(QStringLiteral("shown")));
    QCOMPARE(zOrder->order(), QStringLiteral("hidden A shown Progman"));
    QCOMPARE(zOrder->placedWindows().count(QStringLiteral("closed")), 0);
    QCOMPARE(zOrder->placedWindows().count(QStringLiteral("hidden")), 0);

    delete shown;
    delete hidden;
    QTRY_COMPARE(registeredNoteWindowCount(), before);
}

// Needs a start with no registered windows, so a test that leaves one behind makes this one fail.
void TestDesktopLayering::timerRunsOnlyWithSomethingToDo()
{
    // Where the platform keeps no Z order of its own for the rules (X11, Wayland, offscreen), nothing
    // wakes the program for the layer, however many notes are open.
    QCOMPARE(registeredNoteWindowCount(), 0);
    auto window = std::make_unique<QWidget>(nullptr, corkwren::noteWindowFlags());
    registerNoteWindow(window.get());
    window->show();
    QVERIFY(!desktopLayeringTimerActive());

    zOrder = std::make_unique<SimulatedZOrder>(QStringLiteral("A Progman"));
    setNativeZOrder(zOrder.get());
    // The timer needs both an installed Z order and a registered window. It has to start within
    // the call itself, as no events are processed in between.
    QVERIFY(desktopLayeringTimerActive());
    // The last note window gone, the timer stops, and a new one starts it again.
    window.reset();
    QCOMPARE(registeredNoteWindowCount(), 0);
    QVERIFY(!desktopLayeringTimerActive());
    // This window is never shown: registering it is enough to start the timer.
    window = std::make_unique<QWidget>(nullptr, corkwren::noteWindowFlags());
    registerNoteWindow(window.get());
    QVERIFY(desktopLayeringTimerActive());

    setNativeZOrder(nullptr);
    QVERIFY(!desktopLayeringTimerActive());
}

void TestDesktopLayering::noteWindowIsPlacedAfterEveryShow()
{
    Note note;
    note.id = QStringLiteral("n1");
    note.color = QStringLiteral("yellow");
    NoteWindow window(note);
    // The window lives on the stack, so Qt must not delete it when it closes.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    zOrder = std::make_unique<SimulatedZOrder>(QStringLiteral("A Progman"));
    // Asking for winId() creates the native window ahead of the first show, so its handle is in
    // the stack by the time the show places it.
    zOrder->addOwnWindow(window.winId(), QStringLiteral("note"), 0);
    setNativeZOrder(zOrder.get());

    // The note is not registered, so only the show itself can have put it in place.
    window.show();
    QTRY_COMPARE(zOrder->placedWindows(), QStringList{QStringLiteral("note")});
    QCOMPARE(zOrder->order(), QStringLiteral("A note Progman"));

    window.hide();
    // Brings the note back above A, giving "note A Progman", so that the second show has something
    // to put right. The placements are not cleared, hence the total of two.
    zOrder->stack.move(1, 0);
    window.show();
    QTRY_COMPARE(zOrder->placedWindows().size(), 2);
    QCOMPARE(zOrder->order(), QStringLiteral("A note Progman"));
}

void TestDesktopLayering::noteWindowFlags()
{
    QCOMPARE(corkwren::noteWindowFlags(), Qt::Tool | Qt::FramelessWindowHint);
    Note note;
    note.id = QStringLiteral("n1");
    NoteWindow window(note);
    // The window type is a value within the flags and not a single bit, so it is masked out here
    // and compared separately.
    QCOMPARE(window.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
    QCOMPARE(window.windowType(), Qt::Tool);
}

// A note in front of the other programs, or kept on top, is not pushed back down by the timer, by its
// activation or by a change of its Z order; back on the desktop layer it goes there at once.
void TestDesktopLayering::windowsOffTheDesktopLayerAreLeftAlone()
{
    auto window = std::make_unique<QWidget>(nullptr, corkwren::noteWindowFlags());
    registerNoteWindow(window.get());
    window->show();
    zOrder = std::make_unique<SimulatedZOrder>(QStringLiteral("A Progman"));
    zOrder->addOwnWindow(window->winId(), QStringLiteral("note"), 0);
    setNativeZOrder(zOrder.get());
    const WindowHandle note = window->winId();
    // Waits until the timer has placed the window once. This proves that ticks do reach it,
    // without which the quiet further down would mean nothing.
    QTRY_COMPARE(zOrder->order(), QStringLiteral("A note Progman"));

    for (const NoteLayer layer : {NoteLayer::Front, NoteLayer::Top}) {
        setNoteLayer(window.get(), layer);
        QCOMPARE(noteLayer(window.get()), layer);
        // Puts the note above A, where the desktop layer's rules would push it down again.
        // Clearing the placements makes any later attempt visible, even one that is refused.
        zOrder->stack.move(1, 0);
        zOrder->placements.clear();
        SimulatedMessage activate = message(note, ActivateMessage, 1);
        QVERIFY(!handleNativeMessage(window.get(), "windows_generic_MSG", &activate));
        SimulatedMessage restack = message(note, PositionChangingMessage, 0, noMove | noSize);
        QVERIFY(!handleNativeMessage(window.get(), "windows_generic_MSG", &restack));
        // On the desktop layer this message would have been redirected to A. Here the change must
        // go through as asked, without a new target and without KeepZOrderFlag.
        QCOMPARE(restack.insertAfter, NoWindow);
        QCOMPARE(restack.message.positionFlags, noMove | noSize);
        keepOnDesktopLayer(window.get());
        // Longer than a few ticks of the timer.
        QTest::qWait(800);
        QVERIFY2(zOrder->placements.isEmpty(), qPrintable(zOrder->placedWindows().join(QLatin1Char(' '))));
        QCOMPARE(zOrder->order(), QStringLiteral("note A Progman"));

        // Checked without waiting, because the change of layer has to place the window itself and
        // not leave it to a tick. It also restores "A note Progman", which the next round's move
        // relies on.
        setNoteLayer(window.get(), NoteLayer::Desktop);
        QCOMPARE(zOrder->order(), QStringLiteral("A note Progman"));
    }
}

void TestDesktopLayering::keepOnTopIsTheWindowsOwnFlag()
{
    Note note;
    note.id = QStringLiteral("n1");
    NoteWindow window(note);
    window.show();
    setNoteLayer(&window, NoteLayer::Top);
    // In Qt, changing a visible widget's window flags hides it, so setNoteLayer has to leave the
    // note showing again. No Z order is installed here, and the change has to work without one.
    QVERIFY(window.isVisible());
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnBottomHint));
    // The widget and its native window each keep their own flags. Comparing them catches a change
    // that reached only one of the two.
    QCOMPARE(window.windowHandle()->flags(), window.windowFlags());
    setNoteLayer(&window, NoteLayer::Front);
    // Front has no flag of its own: its flags equal those of the desktop layer, and only Top adds
    // one.
    QCOMPARE(window.windowFlags(), corkwren::noteWindowFlags());
    setNoteLayer(&window, NoteLayer::Desktop);
    QCOMPARE(window.windowFlags(), corkwren::noteWindowFlags());
    QCOMPARE(window.windowHandle()->flags(), corkwren::noteWindowFlags());
    QVERIFY(window.isVisible());
}

QTEST_MAIN(TestDesktopLayering)
#include "TestDesktopLayering.moc"
