// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>

#include <vector>

namespace corkwren {

// Places for new notes on one work area, none of them exactly on a note that is there. The work area is
// a grid of note-sized places with a gap between them, from the top left (left to right, then top to
// bottom); a new note takes the first place that no note covers at all. Once every place is covered, a
// new note goes a visible step down and to the right of the note in a place, so that the note below it
// keeps its header in view, and a step further for each round; never exactly onto another note until
// the screen holds well over a thousand.
// Each place handed out counts as taken by the next: a sync pass that brings thousands of notes places
// them all through one object.
class NotePlaces
{
public:
    static constexpr QSize noteSize{240, 220};
    static constexpr int gap = 16;
    // Where the first place is, from the work area's top left: clear of the desktop's first icons.
    static constexpr int margin = 80;
    // The step over a note in a full grid: more than a header's height, so that header stays in view.
    static constexpr int step = 28;

    NotePlaces(const QRect &workArea, const QList<QRect> &occupied);

    QRect next();

private:
    QRect grid(int index) const;
    bool fits(const QRect &rect) const;

    QRect area;
    QPoint origin;
    int columns = 1;
    int rows = 1;
    std::vector<bool> covered;
    QSet<QPoint> corners;
    // Where the search of a full grid goes on: pass over all rounds, round (from 1) and place.
    static constexpr int passes = 16;
    int pass = 0;
    int round = 1;
    int place = 0;
    int overflow = 0;
};

} // namespace corkwren
