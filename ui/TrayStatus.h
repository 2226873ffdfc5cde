// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFontMetrics>
#include <QIcon>
#include <QString>

class QSystemTrayIcon;

namespace corkwren {

// How the tray shows the sync status besides its menu: a mark on the icon while sync needs the user,
// and the status in lines that a tooltip can show.

// The icon with a small red mark in its lower right corner, at every size the icon has.
QIcon failureBadged(const QIcon &icon);

// Gives the tray the application's icon, with the mark when failed; leaves it alone when it shows that
// already, so that a status refresh does not repaint the tray.
void markSyncFailure(QSystemTrayIcon *tray, bool failed);

// The text broken into lines of at most width pixels, at spaces; a word wider than that keeps a line of
// its own. Tooltips show plain text on one line however long it is, and a failure can name a long
// address or path. The line breaks of the text stay.
QString wrappedText(const QString &text, const QFontMetrics &metrics, int width);

} // namespace corkwren
