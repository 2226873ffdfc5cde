// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <Qt>

class QByteArray;
class QWidget;

namespace corkwren {

class NativeZOrder;

// Where a note window stands among the windows of every program: on the desktop layer (below the others),
// in front of the others for the moment (until the user turns to another program), or above them to
// stay ("keep on top").
enum class NoteLayer
{
    Desktop,
    Front,
    Top
};

// Flags of every note window: a frameless tool window, kept out of the task bar.
Qt::WindowFlags noteWindowFlags();

// Starts keeping registered note windows on the desktop layer: above the desktop, below other programs.
// The repeating timer belongs to the application object, which must exist; it runs only while there are
// note windows and a Z order to keep them in (on Windows; on X11 the window manager keeps the layer).
void startDesktopLayering();

// Adds a note window to the windows the layering timer looks after; it is forgotten as it is destroyed.
void registerNoteWindow(QWidget *window);

// Puts the widget's window on the desktop layer now, if that is its layer.
void keepOnDesktopLayer(QWidget *widget);

// Moves a note window to another layer, at once where it is shown and for every later show. A window
// leaving the desktop layer is not raised by this; the caller raises the one it wants seen.
void setNoteLayer(QWidget *window, NoteLayer layer);
NoteLayer noteLayer(const QWidget *window);

// Keeps a note window out of task bars and pagers; for the show that is about to happen (on X11 the
// states go with each map).
void keepOutOfTaskbars(QWidget *window);

// Filter for the native events of a note window; it never consumes one, so it always returns false.
// Only a window on the desktop layer has its Z order kept there.
bool handleNativeMessage(const QWidget *window, const QByteArray &eventType, void *message);

// Replaces the window system's Z order, so the layering rules can run against a simulated one;
// nullptr goes back to the platform's own. The caller keeps ownership.
void setNativeZOrder(NativeZOrder *zOrder);

// The number of registered windows.
qsizetype registeredNoteWindowCount();

// Whether the layering timer runs.
bool desktopLayeringTimerActive();

} // namespace corkwren
