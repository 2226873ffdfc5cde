// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

namespace corkwren {

// A native top-level window as the layering code sees it: an opaque value, 0 for none.
using WindowHandle = std::uintptr_t;
inline constexpr WindowHandle NoWindow = 0;
// "Below every other window": a value no real window has, translated by the implementation.
inline constexpr WindowHandle BottomOfZOrder = ~WindowHandle(0) - 1;

// The message numbers and bits the layering code reacts to, as the Windows API defines them
// (the Windows implementation checks them against its headers at compile time).
inline constexpr unsigned ActivateMessage = 0x0006;
inline constexpr unsigned InactiveActivation = 0;
inline constexpr unsigned PositionChangingMessage = 0x0046;
inline constexpr unsigned KeepZOrderFlag = 0x0004;

// The part of a native message the layering code reads.
struct NativeMessage
{
    WindowHandle window = NoWindow;
    unsigned id = 0;
    std::uintptr_t wParam = 0;
    // The requested change's flags; filled only for PositionChangingMessage.
    unsigned positionFlags = 0;
};

// The handful of window-system operations that desktop layering needs, so the placement rules can be
// written once and run against the real Windows functions or against a simulated Z order.
// Kept free of Qt so the Windows implementation compiles on its own.
class NativeZOrder
{
public:
    virtual ~NativeZOrder() = default;

    // The top-level window of the given class (the shell's desktop is "Progman"), or NoWindow.
    virtual WindowHandle findWindowByClass(const wchar_t *className) const = 0;
    // The window directly above the given one in the Z order, or NoWindow at the top.
    virtual WindowHandle windowAbove(WindowHandle window) const = 0;
    virtual std::uint32_t processOf(WindowHandle window) const = 0;
    virtual std::uint32_t currentProcess() const = 0;
    virtual bool isTopmost(WindowHandle window) const = 0;
    // Puts window directly below after (or at the bottom), without moving, resizing or activating it.
    virtual bool placeBelow(WindowHandle window, WindowHandle after) = 0;

    // message is the pointer a native event carries.
    virtual NativeMessage readMessage(const void *message) const = 0;
    // Only for a PositionChangingMessage: rewrite the requested change before the system applies it.
    virtual void setInsertAfter(void *message, WindowHandle after) = 0;
    virtual void setPositionFlags(void *message, unsigned flags) = 0;
};

} // namespace corkwren
