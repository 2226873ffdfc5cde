// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ScreenPlacement.h"

#include <algorithm>
#include <limits>

namespace corkwren {

namespace {

// The part of the header that must be on a screen: room to grab it, and its buttons' row.
constexpr int headerHeight = 26;
constexpr int grabWidth = 60;
constexpr int grabHeight = 16;

// Squared distance from the point to the nearest point of the rectangle; 0 inside it.
qint64 distanceSquared(const QPoint &point, const QRect &rect)
{
    // QRect::right() is the last column inside, so for columns 0 to 1919 a point at 2000 gives 81.
    // The 64-bit type keeps the squares from overflowing.
    const qint64 dx = point.x() < rect.left() ? rect.left() - point.x() : std::max(0, point.x() - rect.right());
    const qint64 dy = point.y() < rect.top() ? rect.top() - point.y() : std::max(0, point.y() - rect.bottom());
    return dx * dx + dy * dy;
}

} // namespace

QRect keptInside(const QRect &rect, const QRect &area)
{
    if (area.isEmpty())
        return rect;
    // Shrinking comes first: std::clamp needs an upper bound not below the lower one. In an area
    // 1920 wide starting at 0, a 240 wide rect at x 1800 moves to 1680.
    const QSize size(std::min(rect.width(), area.width()), std::min(rect.height(), area.height()));
    const int x = std::clamp(rect.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(rect.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

bool isReachable(const QRect &rect, const QList<QRect> &workAreas)
{
    const QRect header(rect.topLeft(), QSize(rect.width(), headerHeight));
    // A window narrower than grabWidth has to show its full width instead.
    const int width = std::min(grabWidth, rect.width());
    // Areas are tested singly, not summed: 30 columns on each of two screens do not make 60.
    return std::any_of(workAreas.cbegin(), workAreas.cend(), [&](const QRect &area) {
        const QRect visible = header.intersected(area);
        return visible.width() >= width && visible.height() >= grabHeight;
    });
}

QRect reachablePlace(const QRect &rect, const QList<QRect> &workAreas)
{
    if (workAreas.isEmpty() || isReachable(rect, workAreas))
        return rect;
    const QRect *nearest = &workAreas.first();
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QRect &area : workAreas) {
        const qint64 distance = distanceSquared(rect.center(), area);
        // Strictly less, so on a tie the earlier area wins, and with it the primary screen.
        if (distance < best) {
            best = distance;
            nearest = &area;
        }
    }
    return keptInside(rect, *nearest);
}

} // namespace corkwren
