// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NotePlaces.h"

#include "ui/ScreenPlacement.h"

#include <algorithm>

namespace corkwren {

NotePlaces::NotePlaces(const QRect &workArea, const QList<QRect> &occupied)
    : area(workArea)
{
    // A work area too small for the margin and a note (or none at all) still gets one place, inside it.
    origin = keptInside(QRect(area.topLeft() + QPoint(margin, margin), noteSize), area).topLeft();
    if (!area.isEmpty()) {
        columns = std::max(1, (area.right() + 1 - origin.x() + gap) / (noteSize.width() + gap));
        rows = std::max(1, (area.bottom() + 1 - origin.y() + gap) / (noteSize.height() + gap));
    }
    covered.assign(size_t(columns) * size_t(rows), false);
    for (const QRect &rect : occupied) {
        corners.insert(rect.topLeft());
        for (int i = 0; i < columns * rows; ++i) {
            if (!covered[size_t(i)] && rect.intersects(grid(i)))
                covered[size_t(i)] = true;
        }
    }
}

QRect NotePlaces::grid(int index) const
{
    const QPoint offset((index % columns) * (noteSize.width() + gap), (index / columns) * (noteSize.height() + gap));
    return QRect(origin + offset, noteSize);
}

bool NotePlaces::fits(const QRect &rect) const
{
    return area.isEmpty() || area.contains(rect);
}

QRect NotePlaces::next()
{
    const int places = columns * rows;
    const auto free = std::find(covered.begin(), covered.end(), false);
    QRect chosen;
    if (free != covered.end()) {
        chosen = grid(int(free - covered.begin()));
    } else {
        // Round by round over the grid, a step further each time, for as long as a step still fits. When
        // those places are all taken, the rounds begin again a quarter step further right (then down), so
        // that still no note lands exactly on another.
        while (chosen.isNull() && pass < passes) {
            const QPoint shift(round * step + (pass % 4) * step / 4, round * step + (pass / 4) * step / 4);
            if (!fits(grid(0).translated(shift))) {
                place = 0;
                round = 1;
                ++pass;
                continue;
            }
            const QRect candidate = grid(place).translated(shift);
            if (fits(candidate) && !corners.contains(candidate.topLeft()))
                chosen = candidate;
            if (++place == places) {
                place = 0;
                ++round;
            }
        }
        // Thousands of notes on one screen: places are used again, in turn.
        if (chosen.isNull())
            chosen = grid(overflow++ % places);
    }
    for (int i = 0; i < places; ++i) {
        if (chosen.intersects(grid(i)))
            covered[size_t(i)] = true;
    }
    corners.insert(chosen.topLeft());
    return keptInside(chosen, area);
}

} // namespace corkwren
