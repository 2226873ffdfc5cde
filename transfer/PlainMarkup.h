// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <vector>

namespace corkwren {

// Writes text that another program kept with formatting as a note's plain text, with the markers a note
// shows dressed: **bold**, *italic*, ~~struck~~, and "- " before the items of a list. Markers go round
// words, never round the spaces beside them, and close at every line end (a note dresses one line at a
// time); a style that covers no word writes none.
class PlainMarkup
{
public:
    enum Style
    {
        Bold = 1,
        Italic = 2,
        Struck = 4
    };

    void setStyles(int styles) { m_wanted = styles; }
    int styles() const { return m_wanted; }
    void append(const QString &text);
    // Starts an item of a list nested depth deep (1 for a list of its own), on a line of its own.
    void beginListItem(int depth);
    // The text written so far, every marker closed.
    QString finish();

private:
    void appendCharacter(QChar c);
    void closeAll();

    QString m_out;
    QString m_pendingSpace;
    std::vector<int> m_open; // the markers open now, outermost first
    int m_wanted = 0;
    QString m_pendingItem;
};

} // namespace corkwren
