// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NearestNoteColor.h"

#include "ui/NoteColor.h"

#include <cstdlib>

namespace corkwren {

// Scans the palette for the entry whose background hue lies closest on the colour circle;
// saturation only decides whether the hue is consulted at all.
QString nearestNoteColorKey(const QColor &color)
{
    const QList<NoteColor> &palette = notePalette();
    // Below this saturation (of 255) a colour reads as grey.
    constexpr int greyest = 20;
    if (!color.isValid() || color.hsvSaturation() < greyest || color.hsvHue() < 0)
        return palette.first().key;
    const int hue = color.hsvHue();
    const NoteColor *nearest = &palette.first();
    int best = 360;
    for (const NoteColor &entry : palette) {
        const int difference = std::abs(entry.background.hsvHue() - hue);
        // Hues form a circle of 360 degrees: 350 and 10 differ by 340 but lie 20 apart.
        const int distance = std::min(difference, 360 - difference);
        if (distance < best) {
            best = distance;
            nearest = &entry;
        }
    }
    return nearest->key;
}

} // namespace corkwren
