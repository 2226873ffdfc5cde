// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QString>

namespace corkwren {

// The palette colour nearest to a colour another program gave a note, by hue: the palette's colours are
// all pale, and so a saturated red is nearer to pink than to yellow, however near its channels are to
// either. Colours with hardly any hue (white, grey, black) and invalid ones get the first entry.
QString nearestNoteColorKey(const QColor &color);

} // namespace corkwren
