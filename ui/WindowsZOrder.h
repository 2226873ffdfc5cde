// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/NativeZOrder.h"

namespace corkwren {

// The Z order of the Windows desktop, through the user-interface functions of the Windows API.
class WindowsZOrder : public NativeZOrder
{
public:
    WindowHandle findWindowByClass(const wchar_t *className) const override;
    WindowHandle windowAbove(WindowHandle window) const override;
    std::uint32_t processOf(WindowHandle window) const override;
    std::uint32_t currentProcess() const override;
    bool isTopmost(WindowHandle window) const override;
    bool placeBelow(WindowHandle window, WindowHandle after) override;

    NativeMessage readMessage(const void *message) const override;
    void setInsertAfter(void *message, WindowHandle after) override;
    void setPositionFlags(void *message, unsigned flags) override;
};

} // namespace corkwren
