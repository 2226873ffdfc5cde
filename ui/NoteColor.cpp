// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteColor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>

#include <cmath>

namespace corkwren {

const QList<NoteColor> &notePalette()
{
    static const QList<NoteColor> palette = {
        {QStringLiteral("yellow"), QT_TRANSLATE_NOOP("corkwren::NoteColor", "Yellow"), QColor(255, 242, 158),
         QColor(245, 224, 110)},
        {QStringLiteral("green"), QT_TRANSLATE_NOOP("corkwren::NoteColor", "Green"), QColor(205, 242, 194),
         QColor(169, 224, 152)},
        {QStringLiteral("blue"), QT_TRANSLATE_NOOP("corkwren::NoteColor", "Blue"), QColor(201, 228, 250),
         QColor(159, 203, 242)},
        {QStringLiteral("pink"), QT_TRANSLATE_NOOP("corkwren::NoteColor", "Pink"), QColor(250, 209, 227),
         QColor(242, 169, 201)},
        {QStringLiteral("purple"), QT_TRANSLATE_NOOP("corkwren::NoteColor", "Purple"), QColor(225, 212, 247),
         QColor(199, 177, 238)},
    };
    return palette;
}

QString NoteColor::label() const
{
    return QCoreApplication::translate("corkwren::NoteColor", name);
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

QColor noteHeaderColor(const NoteColor &entry)
{
    return entry.accent.darker(115);
}

QColor noteBorderColor(const NoteColor &entry)
{
    return entry.background.darker(135);
}

QColor noteSymbolColor()
{
    return {0x22, 0x22, 0x22};
}

namespace {

double luminance(const QColor &colour)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// colour, darkened in steps until it reads on background: a dimmed text that stays legible.
QColor readableOn(QColor colour, const QColor &background)
{
    // A little above the threshold, so that rounding in a renderer does not take it below.
    while (contrastRatio(colour, background) < 4.7 && colour.lightness() > 0)
        colour = colour.darker(105);
    return colour;
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

const QPalette &noteWindowPalette(const NoteColor &entry)
{
    // Built on first use, when the application (and with it its palette) exists; palettes are only ever
    // used on the GUI thread.
    static QHash<QString, QPalette> palettes;
    auto found = palettes.find(entry.key);
    if (found == palettes.end()) {
        QPalette palette = QGuiApplication::palette();
        const QColor text(0x22, 0x22, 0x22);
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
            palette.setColor(role, entry.background);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
            palette.setColor(role, text);
        // Selected text stays dark on the header's colour: light text on it read at less than 2:1.
        palette.setColor(QPalette::Highlight, noteHeaderColor(entry));
        palette.setColor(QPalette::HighlightedText, text);
        // A grey of the note's own hue, as light as legibility allows, for what is dimmed (markers, ticked
        // items, the placeholder); links in a dark blue.
        QColor dim = entry.background;
        dim.setHsl(dim.hslHue(), std::min(dim.hslSaturation(), 60), 120);
        palette.setColor(QPalette::PlaceholderText, readableOn(dim, entry.background));
        palette.setColor(QPalette::Link, readableOn(QColor(0x1a, 0x56, 0xb0), entry.background));
        found = palettes.insert(entry.key, palette);
    }
    return *found;
}

} // namespace corkwren
