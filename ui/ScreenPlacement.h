// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace corkwren {

// Where windows go on the screens there are now. Pure functions of rectangles in global coordinates, so
// that any screen layout can be tried without having it; work areas are the screens' available
// geometries, the first one the primary screen's.

// rect moved (and, if it is larger, shrunk) so that it lies inside area.
QRect keptInside(const QRect &rect, const QRect &area);

// Whether a note at rect can be seen and dragged: enough of its header strip lies on one work area.
bool isReachable(const QRect &rect, const QList<QRect> &workAreas);

// rect itself when it is reachable; otherwise rect moved onto the work area nearest to it.
QRect reachablePlace(const QRect &rect, const QList<QRect> &workAreas);

} // namespace corkwren
