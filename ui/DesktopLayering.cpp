// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DesktopLayering.h"

#include "ui/DesktopPlacement.h"
#include "ui/NativeZOrder.h"

#ifdef Q_OS_WIN
#include "ui/WindowsZOrder.h"
#endif
#ifdef CORKWREN_HAVE_XCB
#include "ui/X11DesktopLayer.h"
#endif

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace corkwren {

namespace {

NativeZOrder *replacedZOrder = nullptr;
QPointer<QTimer> layeringTimer;

// A window's layer goes with the window, so that it needs no bookkeeping of its own when the window goes.
const char *const layerProperty = "corkwrenNoteLayer";

bool onDesktopLayer(const QWidget *window)
{
    return noteLayer(window) == NoteLayer::Desktop;
}

// The Z order that the placement rules work on; null where the platform offers none (the X11 window
// manager keeps the stacking itself once asked).
NativeZOrder *activeZOrder()
{
    if (replacedZOrder)
        return replacedZOrder;
#ifdef Q_OS_WIN
    static WindowsZOrder windows;
    return &windows;
#else
    return nullptr;
#endif
}

QList<QPointer<QWidget>> &registry()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

// The tick has work only where there is a Z order to repair and a note window to repair it for; anywhere
// else a timer would only wake the machine four times a second.
void updateLayeringTimer()
{
    if (!layeringTimer)
        return;
    const bool needed = activeZOrder() && !registry().isEmpty();
    if (needed && !layeringTimer->isActive())
        layeringTimer->start();
    else if (!needed && layeringTimer->isActive())
        layeringTimer->stop();
}

void forgetWindow(QObject *destroyed)
{
    // A widget says it is destroyed before its guarded pointers are cleared.
    registry().removeIf([destroyed](const QPointer<QWidget> &window) {
        return window.isNull() || static_cast<QObject *>(window.data()) == destroyed;
    });
    updateLayeringTimer();
}

void layeringTick()
{
    NativeZOrder *zOrder = activeZOrder();
    if (!zOrder)
        return;
    // A copy: placing a window lets no event through, but the list must not change under the loop either way.
    const QList<QPointer<QWidget>> current = registry();
    for (const QPointer<QWidget> &window : current) {
        if (window && window->isVisible() && onDesktopLayer(window))
            placeAboveDesktop(*zOrder, window->winId());
    }
}

} // namespace

Qt::WindowFlags noteWindowFlags()
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint;
#ifdef CORKWREN_HAVE_XCB
    // Qt puts the "below" state into an X11 window's properties before each map. Asked for only once the
    // window was mapped, the window manager changed the state of every note again, and Qt read the
    // changed state back from the server each time, waiting for the answer.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        flags |= Qt::WindowStaysOnBottomHint;
#endif
    return flags;
}

void startDesktopLayering()
{
    delete layeringTimer;
    layeringTimer = new QTimer(qApp);
    layeringTimer->setInterval(250);
    QObject::connect(layeringTimer, &QTimer::timeout, qApp, layeringTick);
    updateLayeringTimer();
}

void registerNoteWindow(QWidget *window)
{
    if (!window)
        return;
    registry().append(window);
    QObject::connect(window, &QObject::destroyed, qApp, forgetWindow);
    updateLayeringTimer();
}

void keepOnDesktopLayer(QWidget *widget)
{
    if (!widget || !onDesktopLayer(widget))
        return;
    if (NativeZOrder *zOrder = activeZOrder()) {
        placeAboveDesktop(*zOrder, widget->winId());
        return;
    }
#ifdef CORKWREN_HAVE_XCB
    // A hidden window is not managed; it gets the state again after its next show.
    if (widget->isVisible())
        requestX11BelowState(widget->windowHandle());
#endif
}

bool handleNativeMessage(const QWidget *window, const QByteArray &eventType, void *message)
{
    NativeZOrder *zOrder = activeZOrder();
    if (zOrder && message && eventType == "windows_generic_MSG" && onDesktopLayer(window))
        handleWindowMessage(*zOrder, message);
    return false;
}

NoteLayer noteLayer(const QWidget *window)
{
    const QVariant layer = window ? window->property(layerProperty) : QVariant();
    return layer.isValid() ? NoteLayer(layer.toInt()) : NoteLayer::Desktop;
}

void setNoteLayer(QWidget *window, NoteLayer layer)
{
    if (!window)
        return;
    const NoteLayer before = noteLayer(window);
    if (before == layer)
        return;
    window->setProperty(layerProperty, int(layer));

    // "Keep on top" is the window's own flag, which the platform keeps through every show; it changes
    // rarely, for one window at a time. In front and back again is a state of the moment for every note
    // at once: the flags stay, and the window only leaves the desktop layer until it is sent back.
    if (layer == NoteLayer::Top || before == NoteLayer::Top) {
        Qt::WindowFlags flags = noteWindowFlags();
        if (layer == NoteLayer::Top)
            flags = (flags & ~Qt::WindowStaysOnBottomHint) | Qt::WindowStaysOnTopHint;
        // Through the window handle: QWidget::setWindowFlags would hide the window and make it anew.
        window->overrideWindowFlags(flags);
        if (QWindow *handle = window->windowHandle())
            handle->setFlags(flags);
    }
#ifdef CORKWREN_HAVE_XCB
    if (window->isVisible() &&
        (layer == NoteLayer::Front || (before == NoteLayer::Front && layer == NoteLayer::Desktop)))
        requestX11BelowState(window->windowHandle(), layer == NoteLayer::Desktop);
#endif
    if (layer == NoteLayer::Desktop && window->isVisible())
        keepOnDesktopLayer(window);
}

void keepOutOfTaskbars(QWidget *window)
{
#ifdef CORKWREN_HAVE_XCB
    if (window)
        setX11SkipTaskbarStates(window->windowHandle());
#else
    // Tool windows stay out of the Windows task bar by their flags already.
    Q_UNUSED(window);
#endif
}

void setNativeZOrder(NativeZOrder *zOrder)
{
    replacedZOrder = zOrder;
    updateLayeringTimer();
}

qsizetype registeredNoteWindowCount()
{
    return registry().size();
}

bool desktopLayeringTimerActive()
{
    return layeringTimer && layeringTimer->isActive();
}

} // namespace corkwren
