// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <Qt>

class QByteArray;
class QWidget;

namespace corkwren {

class NativeZOrder;

// Flags of every note window: a frameless tool window, kept out of the task bar.
Qt::WindowFlags noteWindowFlags();

// Starts keeping registered note windows on the desktop layer: above the desktop, below other programs.
// The repeating timer belongs to the application object, which must exist; it runs only while there are
// note windows and a Z order to keep them in (on Windows; on X11 the window manager keeps the layer).
void startDesktopLayering();

// Adds a note window to the windows the layering timer looks after; it is forgotten as it is destroyed.
void registerNoteWindow(QWidget *window);

// Puts the widget's window on the desktop layer now.
void keepOnDesktopLayer(QWidget *widget);

// Filter for the native events of a note window; it never consumes one, so it always returns false.
bool handleNativeMessage(const QByteArray &eventType, void *message);

// Replaces the window system's Z order, so the layering rules can run against a simulated one;
// nullptr goes back to the platform's own. The caller keeps ownership.
void setNativeZOrder(NativeZOrder *zOrder);

// The number of registered windows.
qsizetype registeredNoteWindowCount();

// Whether the layering timer runs.
bool desktopLayeringTimerActive();

} // namespace corkwren
