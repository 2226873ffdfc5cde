// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteTitle.h"

#include <QCoreApplication>

#include <utility>

namespace corkwren {

namespace {

// Where the first line with anything but space in it begins and ends; both -1 when there is none.
std::pair<qsizetype, qsizetype> firstLineBounds(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        // The last line may have no newline after it; it then runs to the end of the text.
        if (end < 0)
            end = text.size();
        if (!text.mid(start, end - start).trimmed().isEmpty())
            return {start, end};
        // Past the newline: for "\n  \nMilk\n2 eggs" start goes 0, 1, 4, and the bounds are {4,
        // 8}.
        start = end + 1;
    }
    return {-1, -1};
}

} // namespace

QString noteFirstLine(QStringView text)
{
    const auto [start, end] = firstLineBounds(text);
    return start < 0 ? QString() : text.mid(start, end - start).toString().simplified();
}

QString noteTextAfterFirstLine(QStringView text)
{
    const auto [start, end] = firstLineBounds(text);
    // The rest begins at the newline itself, which simplified() strips; after a last line it is
    // empty.
    return start < 0 ? QString() : text.mid(end).toString().simplified();
}

QString noteWindowTitle(QStringView text)
{
    constexpr qsizetype longest = 80;
    QString title = noteFirstLine(text);
    // A free function has no tr(), so the translation context is named.
    if (title.isEmpty())
        return QCoreApplication::translate("corkwren::NoteWindow", "Empty note");
    // 80 characters stay whole; 81 become 79 and the ellipsis, 80 again.
    if (title.size() > longest)
        title = title.left(longest - 1) + QChar(0x2026);
    return title;
}

} // namespace corkwren
