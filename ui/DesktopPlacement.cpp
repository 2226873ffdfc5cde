// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DesktopPlacement.h"

namespace corkwren {

WindowHandle findInsertAfter(const NativeZOrder &zOrder, WindowHandle self)
{
    const WindowHandle desktop = zOrder.findWindowByClass(L"Progman");
    if (desktop == NoWindow)
        return BottomOfZOrder;

    // Our own windows (other notes, the tray menu) are stepped over so that all notes share one layer.
    const std::uint32_t ownProcess = zOrder.currentProcess();
    WindowHandle window = zOrder.windowAbove(desktop);
    while (window != NoWindow && window != self && zOrder.processOf(window) == ownProcess)
        window = zOrder.windowAbove(window);
    if (window == NoWindow || window == self)
        return NoWindow;

    // Going below a topmost window would lift the note above every ordinary window.
    return zOrder.isTopmost(window) ? NoWindow : window;
}

void placeAboveDesktop(NativeZOrder &zOrder, WindowHandle self)
{
    WindowHandle after = findInsertAfter(zOrder, self);
    if (after == NoWindow)
        return;
    if (zOrder.placeBelow(self, after) || after == BottomOfZOrder)
        return;
    // Some windows refuse to have others inserted right below them; the next one up is nearly as good.
    for (after = zOrder.windowAbove(after); after != NoWindow && after != self; after = zOrder.windowAbove(after)) {
        if (zOrder.placeBelow(self, after))
            return;
    }
}

void handleWindowMessage(NativeZOrder &zOrder, void *message)
{
    const NativeMessage native = zOrder.readMessage(message);
    if (native.id == ActivateMessage) {
        // Keyboard focus stays with the note; only its place in the Z order goes back down.
        if ((native.wParam & 0xffff) != InactiveActivation)
            placeAboveDesktop(zOrder, native.window);
    } else if (native.id == PositionChangingMessage && !(native.positionFlags & KeepZOrderFlag)) {
        const WindowHandle after = findInsertAfter(zOrder, native.window);
        if (after != NoWindow)
            zOrder.setInsertAfter(message, after);
        else
            zOrder.setPositionFlags(message, native.positionFlags | KeepZOrderFlag);
    }
}

} // namespace corkwren
