// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

namespace corkwren {

// How two versions of one note are related, read from their version vectors.
enum class VersionOrder : int
{
    Same = 0,      // the same history
    Older = 1,     // the first is an ancestor of the second: the second builds on it
    Newer = 2,     // the first builds on the second
    Concurrent = 3 // neither builds on the other: each has changes the other has not seen
};

// The history of one note: per device that ever wrote it, how many versions of it that device made.
// A writer raises its own counter above everything it has seen, so a version whose counters are all at
// least another's knows of every change that the other one holds.
class VersionVector
{
public:
    VersionVector() = default;

    qint64 counter(const QString &deviceId) const { return m_counters.value(deviceId, 0); }
    bool isEmpty() const { return m_counters.isEmpty(); }
    const QMap<QString, qint64> &counters() const { return m_counters; }

    // The vector of a new version that deviceId makes on top of this one. At maxCounter it goes beyond
    // what a file may carry (isWritable), rather than repeat a counter that names another version.
    VersionVector raised(const QString &deviceId) const;
    // Everything that either vector has seen.
    static VersionVector joined(const VersionVector &a, const VersionVector &b);
    static VersionOrder compare(const VersionVector &a, const VersionVector &b);

    // Whether a file may carry this vector: every counter and the number of entries within the bounds
    // that every reader accepts.
    bool isWritable() const;

    // {"<deviceId>": counter, …}, the form in a note file's content and in the sync ledger.
    QJsonObject toJson() const;
    QString toText() const;
    // Nothing when the value is not such an object: ids that are not device ids, counters that are not
    // whole numbers from 1 to maxCounter, or no counter at all. A vector read from a target comes from
    // whoever can write there; one that cannot be trusted is no vector. *outOfBounds, when given, says
    // whether it was refused for a bound: more than maxEntries entries, or a whole number beyond
    // maxCounter. Such a vector is no mere slip of an older writer: taken as no history at all, it would
    // let its file pass for an older writer's, so its reader counts the file as damaged.
    static std::optional<VersionVector> fromJson(const QJsonValue &value, bool *outOfBounds = nullptr);
    static std::optional<VersionVector> fromText(const QString &text);

    friend bool operator==(const VersionVector &a, const VersionVector &b) { return a.m_counters == b.m_counters; }
    friend bool operator!=(const VersionVector &a, const VersionVector &b) { return !(a == b); }

    // The largest counter. Every whole number up to it survives a JSON reader that keeps numbers as
    // doubles; 2^53 does not, since 2^53 + 1 reads as the same number, and a counter that cannot rise
    // any further would give every later version the vector of the one before.
    static constexpr qint64 maxCounter = (qint64(1) << 53) - 1;
    // The most entries a vector may have: one per device that ever wrote the note, far more than any
    // user has. Bounded so that a peer's vector cannot take the room a note's text needs under the note
    // file's size cap.
    static constexpr int maxEntries = 1000;

private:
    QMap<QString, qint64> m_counters; // only counters above 0
};

} // namespace corkwren
