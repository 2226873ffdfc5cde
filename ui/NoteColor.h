// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

namespace corkwren {

// One colour a note can have. Notes store only the key; the rest is how it looks here.
struct NoteColor
{
    QString key;
    const char *name; // in English, marked for translation; label() is what the user reads
    QColor background;
    QColor accent;

    // The name in the user's language, looked up when asked for: the palette is built once, perhaps
    // before a translation is installed.
    QString label() const;
};

// The five note colours in menu order. The first is the colour of new notes and the fallback for keys
// this build does not know (another device may run a newer one).
const QList<NoteColor> &notePalette();

// The palette entry for a key, compared exactly; the first entry when the key is not in the palette.
const NoteColor &noteColorFor(const QString &key);

// The colour of a note's header strip and of selected text: the accent, darkened.
QColor noteHeaderColor(const NoteColor &entry);

// The hairline around a note, one shade darker than its colour: overlapping notes of one colour stay apart.
QColor noteBorderColor(const NoteColor &entry);

// How far apart two colours are for a reader, from 1 (the same) to 21 (black on white), as relative
// luminance (l1 + 0.05) / (l2 + 0.05) with the lighter first.
double contrastRatio(const QColor &a, const QColor &b);

// The colour of the symbols in a note's header strip.
QColor noteSymbolColor();

// The palette of every note window of this colour, built once: background, text and selection colours.
// Every text colour in it (text, selected text, the dimmed text of markers and placeholders, links) reads
// at a contrast of at least 4.5:1 on what it is drawn on.
// One shared palette costs a window nothing of its own, where a style sheet per window made every
// widget of it go through the style sheet machinery.
const QPalette &noteWindowPalette(const NoteColor &entry);

} // namespace corkwren
