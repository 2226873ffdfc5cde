// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/ConflictCopyPlace.h"

#include <algorithm>

namespace corkwren {

namespace {

// The room between the two windows: enough to tell them apart at a glance.
constexpr int gap = 12;

// rect moved (and, if it is larger, shrunk) so that it lies inside area; rect itself for an empty area.
QRect movedInside(const QRect &rect, const QRect &area)
{
    if (area.isEmpty())
        return rect;
    const QSize size(std::min(rect.width(), area.width()), std::min(rect.height(), area.height()));
    const int x = std::clamp(rect.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(rect.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

} // namespace

QRect conflictCopyBeside(const QRect &original, const QSize &size, const QRect &workArea)
{
    const QRect candidates[] = {
        QRect(QPoint(original.right() + 1 + gap, original.top()), size),
        QRect(QPoint(original.left() - gap - size.width(), original.top()), size),
        QRect(QPoint(original.left(), original.bottom() + 1 + gap), size),
        QRect(QPoint(original.left(), original.top() - gap - size.height()), size),
    };
    for (const QRect &candidate : candidates) {
        // Sliding along the edge it lies on is fine, as long as it still leaves the original uncovered.
        const QRect inside = movedInside(candidate, workArea);
        if (inside.size() == size && !inside.intersects(original))
            return inside;
    }
    return movedInside(candidates[0], workArea);
}

} // namespace corkwren
