// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>

namespace corkwren {

// A note's first line that holds anything, without the space around it: what names the note in window
// lists, in the notes list and to a screen reader. Empty for a note without text.
QString noteFirstLine(QStringView text);

// The text after that line, its lines joined by single spaces: the start of the rest, as the notes list
// shows it under the first line.
QString noteTextAfterFirstLine(QStringView text);

// The title of a note's window: its first line, shortened to what a window list can show, or "Empty
// note".
QString noteWindowTitle(QStringView text);

} // namespace corkwren
