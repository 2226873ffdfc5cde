// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteColor.h"

namespace corkwren {

// Builds one constant palette on first use and looks entries up in it by linear search, handing
// out references into that shared list rather than copies.
const QList<NoteColor> &notePalette()
{
    // Must keep at least one entry, because the lookup's fallback calls first() on it.
    static const QList<NoteColor> palette = {
        {QStringLiteral("yellow"), QStringLiteral("Yellow"), QColor(255, 242, 158), QColor(245, 224, 110)},
        {QStringLiteral("green"), QStringLiteral("Green"), QColor(205, 242, 194), QColor(169, 224, 152)},
        {QStringLiteral("blue"), QStringLiteral("Blue"), QColor(201, 228, 250), QColor(159, 203, 242)},
        {QStringLiteral("pink"), QStringLiteral("Pink"), QColor(250, 209, 227), QColor(242, 169, 201)},
        {QStringLiteral("purple"), QStringLiteral("Purple"), QColor(225, 212, 247), QColor(199, 177, 238)},
    };
    return palette;
}

const NoteColor &noteColorFor(const QString &key)
{
    const QList<NoteColor> &palette = notePalette();
    for (const NoteColor &entry : palette) {
        if (entry.key == key)
            return entry;
    }
    // Reached by an empty key or a differently cased one: "Blue" does not equal "blue", so it
    // gives yellow.
    return palette.first();
}

} // namespace corkwren
