// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DeletionNotice.h"

#include "ui/ScreenPlacement.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace corkwren {

// Shows a small dark window for a deleted note and turns a click or key press into undoRequested
// with that note's id. The window is reused: showFor stores the latest id, places the window and
// restarts the countdown, so an earlier deletion can no longer be undone here. Undo, Escape and
// the timer all end in hiding it, not destroying it.
DeletionNotice::DeletionNotice(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("deletionNotice"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0x33, 0x33, 0x33));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);

    auto *label = new QLabel(tr("Note deleted"), this);
    label->setObjectName(QStringLiteral("deletionLabel"));
    undoButton = new QPushButton(tr("Undo"), this);
    undoButton->setObjectName(QStringLiteral("undoButton"));
    undoButton->setToolTip(
        tr("Bring the note back (%1)").arg(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)));
    connect(undoButton, &QPushButton::clicked, this, &DeletionNotice::undo);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 6, 6);
    layout->setSpacing(12);
    layout->addWidget(label);
    layout->addWidget(undoButton);

    // Shortcuts work only while their window is active, so a notice shown without activation
    // ignores these keys until the user clicks it.
    auto *undoKey = new QShortcut(QKeySequence::Undo, this);
    connect(undoKey, &QShortcut::activated, this, &DeletionNotice::undo);
    // A push button outside a dialog takes only Space; Enter is what a user presses on it.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, &DeletionNotice::undo);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::hide);

    hideTimer.setSingleShot(true);
    hideTimer.setInterval(shownForMs);
    connect(&hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void DeletionNotice::showFor(const QString &noteId, const QRect &place, bool activate)
{
    id = noteId;
    // The size must be settled before the centring below reads width(). With place at x 100 and
    // 300 wide, a 200 wide notice starts at 100 + (300 - 200) / 2 = 150.
    adjustSize();
    QRect area;
    if (const QScreen *screen = QGuiApplication::screenAt(place.center()))
        area = screen->availableGeometry();
    else if (const QScreen *primary = QGuiApplication::primaryScreen())
        area = primary->availableGeometry();
    // Over the top of the window that was there: where the user looked when the note went away.
    const QPoint topLeft(place.x() + (place.width() - width()) / 2, place.y());
    move(keptInside(QRect(topLeft, size()), area).topLeft());
    // Read when the window is shown, so it has to be set before show(), and on each call because
    // the last one may have chosen differently.
    setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    show();
    raise();
    if (activate) {
        activateWindow();
        undoButton->setFocus();
    }
    hideTimer.start();
}

void DeletionNotice::undo()
{
    // Hiding comes first, so a leave event it causes finds the notice invisible and does not
    // restart the timer.
    hide();
    hideTimer.stop();
    if (!id.isEmpty())
        emit undoRequested(id);
}

// The notice waits while the pointer is on it: someone reaching for Undo must not see it vanish.
void DeletionNotice::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    hideTimer.stop();
}

void DeletionNotice::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Leaving grants the full 8000 ms again, not the remainder.
    if (isVisible())
        hideTimer.start();
}

} // namespace corkwren
