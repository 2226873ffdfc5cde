// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QTimeZone>

namespace corkwren {

// One note as the store reads it: plain values, copied freely.
struct Note
{
    QString id;
    QString body;
    QString color;
    QDateTime createdAt;
    QDateTime updatedAt;
    qint64 rev = 0;
    bool deleted = false;
    QString conflictOf;
    QRect geometry;
    // This device keeps the note's window above other windows. Like geometry, a matter of this screen
    // and never synchronised; false where the operation does not load it.
    bool keepOnTop = false;
    // The pixel size of the note's text on this device, kept and never synchronised as its place is; 0 for
    // the program's default size (which may change with a later version).
    int textSize = 0;
};

// Every time the program keeps is milliseconds since the epoch; in memory it is a UTC date-time.
inline QDateTime utcFromMSecs(qint64 msecs)
{
    // A plain UTC date-time: building one through a time-zone backend costs several times as much,
    // and every row read from the store makes two of them.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone(QTimeZone::UTC));
#else
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
#endif
}

} // namespace corkwren
