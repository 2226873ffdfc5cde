// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/NativeZOrder.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

namespace corkwren {

// A native message as the simulated window system hands it to the layering code.
struct SimulatedMessage
{
    NativeMessage message;
    WindowHandle insertAfter = NoWindow;
};

// A desktop's Z order, top first, with the behaviour of the real one that layering depends on:
// inserting a window below another moves it there unless the system refuses.
class SimulatedZOrder : public NativeZOrder
{
public:
    static constexpr std::uint32_t ownProcess = 4242;
    static constexpr std::uint32_t otherProcess = 7;

    struct Window
    {
        WindowHandle handle = NoWindow;
        QString name;
        bool desktop = false;
        std::uint32_t process = otherProcess;
        bool topmost = false;
        bool refusesInsertBelow = false;
    };

    // Builds the stack from a description, top first: "self" and names starting with "+" belong to this
    // process, "Progman" is the shell's desktop, a trailing "^" makes a window topmost and a trailing "!"
    // makes the system refuse to put anything directly below it.
    explicit SimulatedZOrder(const QString &description = QString())
    {
        WindowHandle next = 1000;
        for (QString name : description.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            Window window;
            window.handle = next++;
            if (name.endsWith(QLatin1Char('!'))) {
                window.refusesInsertBelow = true;
                name.chop(1);
            }
            if (name.endsWith(QLatin1Char('^'))) {
                window.topmost = true;
                name.chop(1);
            }
            if (name.startsWith(QLatin1Char('+')) || name == QLatin1String("self"))
                window.process = ownProcess;
            window.desktop = name == QLatin1String("Progman");
            window.name = name;
            stack.append(window);
        }
    }

    void addOwnWindow(WindowHandle handle, const QString &name, int index)
    {
        Window window;
        window.handle = handle;
        window.name = name;
        window.process = ownProcess;
        stack.insert(index, window);
    }

    WindowHandle handle(const QString &name) const
    {
        for (const Window &window : stack) {
            if (window.name == name)
                return window.handle;
        }
        return NoWindow;
    }

    QString nameOf(WindowHandle handle) const
    {
        if (handle == BottomOfZOrder)
            return QStringLiteral("bottom");
        if (handle == NoWindow)
            return QStringLiteral("none");
        const int i = indexOf(handle);
        return i < 0 ? QStringLiteral("unknown") : stack[i].name;
    }

    QString order() const
    {
        QStringList names;
        for (const Window &window : stack)
            names.append(window.name);
        return names.join(QLatin1Char(' '));
    }

    WindowHandle findWindowByClass(const wchar_t *className) const override
    {
        if (std::wstring_view(className) != L"Progman")
            return NoWindow;
        for (const Window &window : stack) {
            if (window.desktop)
                return window.handle;
        }
        return NoWindow;
    }

    WindowHandle windowAbove(WindowHandle handle) const override
    {
        const int i = indexOf(handle);
        return i > 0 ? stack[i - 1].handle : NoWindow;
    }

    std::uint32_t processOf(WindowHandle handle) const override
    {
        const int i = indexOf(handle);
        return i < 0 ? 0 : stack[i].process;
    }

    std::uint32_t currentProcess() const override { return ownProcess; }

    bool isTopmost(WindowHandle handle) const override
    {
        const int i = indexOf(handle);
        return i >= 0 && stack[i].topmost;
    }

    bool placeBelow(WindowHandle handle, WindowHandle after) override
    {
        placements.append({handle, after});
        const int from = indexOf(handle);
        if (from < 0)
            return false;
        if (after == BottomOfZOrder) {
            if (refuseBottom)
                return false;
            stack.append(stack.takeAt(from));
            return true;
        }
        const int target = indexOf(after);
        if (target < 0 || stack[target].refusesInsertBelow)
            return false;
        const Window moved = stack.takeAt(from);
        stack.insert(indexOf(after) + 1, moved);
        return true;
    }

    NativeMessage readMessage(const void *message) const override
    {
        return static_cast<const SimulatedMessage *>(message)->message;
    }

    void setInsertAfter(void *message, WindowHandle after) override
    {
        static_cast<SimulatedMessage *>(message)->insertAfter = after;
    }

    void setPositionFlags(void *message, unsigned flags) override
    {
        static_cast<SimulatedMessage *>(message)->message.positionFlags = flags;
    }

    // Windows that placeBelow was called for, as names, in call order.
    QStringList placedWindows() const
    {
        QStringList names;
        for (const auto &[handle, after] : placements)
            names.append(nameOf(handle));
        return names;
    }

    QList<Window> stack;
    QList<std::pair<WindowHandle, WindowHandle>> placements;
    bool refuseBottom = false;

private:
    int indexOf(WindowHandle handle) const
    {
        for (int i = 0; i < stack.size(); ++i) {
            if (stack[i].handle == handle)
                return i;
        }
        return -1;
    }
};

} // namespace corkwren
