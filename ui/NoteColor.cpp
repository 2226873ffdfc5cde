// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteColor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>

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
    return palette.first();
}

QColor noteHeaderColor(const NoteColor &entry)
{
    return entry.accent.darker(115);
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
        palette.setColor(QPalette::Highlight, noteHeaderColor(entry));
        found = palettes.insert(entry.key, palette);
    }
    return *found;
}

} // namespace corkwren
