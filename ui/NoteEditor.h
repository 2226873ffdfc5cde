// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPlainTextEdit>

namespace corkwren {

// The editor of a note's text: dark grey 14 pixel text on the note's colour (from the window's palette)
// with six pixels of room around it.
class NoteEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit NoteEditor(QWidget *parent = nullptr);
};

} // namespace corkwren
