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
};

// Every time the program keeps is milliseconds since the epoch; in memory it is a UTC date-time.
inline QDateTime utcFromMSecs(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

} // namespace corkwren
