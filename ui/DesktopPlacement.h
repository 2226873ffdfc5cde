// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/NativeZOrder.h"

namespace corkwren {

// Where a note window belongs: directly below the lowest window of another program that lies above
// the desktop. Returns that window, BottomOfZOrder when there is no shell desktop, or NoWindow when
// the Z order is to stay as it is.
WindowHandle findInsertAfter(const NativeZOrder &zOrder, WindowHandle self);

// Moves the window to the place findInsertAfter gives, trying the windows above it in turn when the
// system refuses.
void placeAboveDesktop(NativeZOrder &zOrder, WindowHandle self);

// Reacts to a native message of a note window: activation puts the note back down, and every attempted
// Z order change is redirected to the desktop layer or dropped. Never consumes the message.
void handleWindowMessage(NativeZOrder &zOrder, void *message);

} // namespace corkwren
