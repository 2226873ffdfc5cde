// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WindowsZOrder.h"

#include <windows.h>

namespace corkwren {

static_assert(ActivateMessage == WM_ACTIVATE);
static_assert(InactiveActivation == WA_INACTIVE);
static_assert(PositionChangingMessage == WM_WINDOWPOSCHANGING);
static_assert(KeepZOrderFlag == SWP_NOZORDER);

namespace {

// Only the Z order changes: no move, no resize, no activation, and owned windows stay where they are.
constexpr UINT placeFlags = SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;
static_assert(placeFlags == 0x213);

HWND toHwnd(WindowHandle window)
{
    return window == BottomOfZOrder ? HWND_BOTTOM : reinterpret_cast<HWND>(window);
}

WindowHandle fromHwnd(HWND window)
{
    return reinterpret_cast<WindowHandle>(window);
}

WINDOWPOS *positionOf(const void *message)
{
    return reinterpret_cast<WINDOWPOS *>(static_cast<const MSG *>(message)->lParam);
}

} // namespace

WindowHandle WindowsZOrder::findWindowByClass(const wchar_t *className) const
{
    return fromHwnd(FindWindowW(className, nullptr));
}

WindowHandle WindowsZOrder::windowAbove(WindowHandle window) const
{
    return fromHwnd(GetWindow(toHwnd(window), GW_HWNDPREV));
}

std::uint32_t WindowsZOrder::processOf(WindowHandle window) const
{
    DWORD process = 0;
    GetWindowThreadProcessId(toHwnd(window), &process);
    return process;
}

std::uint32_t WindowsZOrder::currentProcess() const
{
    return GetCurrentProcessId();
}

bool WindowsZOrder::isTopmost(WindowHandle window) const
{
    return (GetWindowLongPtrW(toHwnd(window), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

bool WindowsZOrder::placeBelow(WindowHandle window, WindowHandle after)
{
    return SetWindowPos(toHwnd(window), toHwnd(after), 0, 0, 0, 0, placeFlags) != FALSE;
}

NativeMessage WindowsZOrder::readMessage(const void *message) const
{
    const MSG *msg = static_cast<const MSG *>(message);
    NativeMessage result;
    result.window = fromHwnd(msg->hwnd);
    result.id = msg->message;
    result.wParam = msg->wParam;
    // lParam is a WINDOWPOS only for this message; for every other one it may be anything. A message
    // without one is reported as leaving the Z order alone, so nothing is written through it.
    if (msg->message == WM_WINDOWPOSCHANGING)
        result.positionFlags = msg->lParam != 0 ? positionOf(message)->flags : SWP_NOZORDER;
    return result;
}

void WindowsZOrder::setInsertAfter(void *message, WindowHandle after)
{
    positionOf(message)->hwndInsertAfter = toHwnd(after);
}

void WindowsZOrder::setPositionFlags(void *message, unsigned flags)
{
    positionOf(message)->flags = flags;
}

} // namespace corkwren
