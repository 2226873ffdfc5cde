// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace corkwren {

// A stretch of one line that is shown dressed: emphasis with its markers, or a link.
struct MarkupSpan
{
    enum class Kind : quint8
    {
        Bold,   // **text**
        Italic, // *text*
        Struck, // ~~text~~
        Link    // a web address or an e-mail address
    };

    Kind kind = Kind::Bold;
    int start = 0; // the whole span, its markers included
    int length = 0;
    int marker = 0; // the length of the opening marker and of the closing one; 0 for a link
    QString url;    // a link's target: the address itself, or "mailto:" and the e-mail address

    int end() const { return start + length; }
    int textStart() const { return start + marker; }
    int textEnd() const { return end() - marker; }
};

// What one line of a note's text says about itself. The text is the format: nothing here is stored, and
// reading a line never changes it; a line that is not quite any construct is plain text.
struct MarkupLine
{
    enum class Item : quint8
    {
        None,
        Bullet, // "- " or "* ", after any indentation
        Task    // "- [ ] " or "- [x] " ("[X]" counts as ticked too)
    };

    Item item = Item::None;
    // The characters a symbol is painted in place of: the bullet's "-" or "*", a task's "- [ ]".
    int markerStart = 0;
    int markerLength = 0;
    // Where the item's own text begins, after its marker and one space: wrapped lines hang below it.
    int textStart = 0;
    bool checked = false;
    QList<MarkupSpan> spans; // in the order of their starts

    bool isItem() const { return item != Item::None; }
    // A task's "[ ]" or "[x]": the three characters that ticking changes.
    int boxStart() const { return markerStart + 2; }
};

MarkupLine parseMarkupLine(QStringView line);

// The spans of line that cover position (links and emphasis alike), innermost last.
QList<MarkupSpan> spansAt(const MarkupLine &line, int position);

} // namespace corkwren
