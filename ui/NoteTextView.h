// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QWidget>

namespace corkwren {

// The text of a note that nobody is editing, painted as the note's editor (NoteEditor) lays it out: the
// same font, margins, wrapping and placeholder. An editor per window (a document, its layout, scroll
// bars, a text control) made up most of a window's memory and start-up time; the window puts the real
// editor in this view's place as soon as the user reaches for the text, or when the text needs more
// room than the view has (the editor then shows its scroll bar).
class NoteTextView : public QWidget
{
    Q_OBJECT

public:
    NoteTextView(const QString &text, const QString &placeholder, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return shownText; }

signals:
    // The text does not fit: only the editor can show it whole, through its scroll bar.
    void overflowed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString shownText;
    QString placeholder;
};

} // namespace corkwren
