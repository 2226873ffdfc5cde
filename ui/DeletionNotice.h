// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPushButton;

namespace corkwren {

// "Note deleted" with an Undo button, for a few seconds after a deletion, where the note was. A small
// window of the program's own rather than a tray balloon: a balloon carries no button, and there may be no
// tray at all. After it is gone, the tray's and the header's "Recently deleted" still bring the note back.
class DeletionNotice : public QWidget
{
    Q_OBJECT

public:
    static constexpr int shownForMs = 8000;

    explicit DeletionNotice(QWidget *parent = nullptr);

    // Shows the notice for the note just deleted, inside place (the window it had), on top of other
    // windows. With activate it takes the keyboard, so that a deletion made with the keyboard can be undone
    // with Enter or Ctrl+Z; otherwise it leaves the focus where it is.
    void showFor(const QString &noteId, const QRect &place, bool activate);
    QString noteId() const { return id; }

signals:
    void undoRequested(const QString &noteId);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void undo();

    QString id;
    QPushButton *undoButton = nullptr;
    QTimer hideTimer;
};

} // namespace corkwren
