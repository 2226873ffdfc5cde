// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/VersionVector.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace corkwren {

namespace {

// Lower-case hex only: an id in capitals is refused, so one device can't appear under two
// spellings.
bool isDeviceId(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

// A device not in the vector yet counts as 0, so its first version gets 1. Raising A in {A:2, B:1}
// gives {A:3, B:1}; this vector stays as it was.
VersionVector VersionVector::raised(const QString &deviceId) const
{
    VersionVector next = *this;
    // Counters come from vectors that were read within the bounds, so this never overflows.
    next.m_counters.insert(deviceId, counter(deviceId) + 1);
    return next;
}

// Both bounds are inclusive. A counter raised from maxCounter still fits a qint64, and it is here
// that it gets refused.
bool VersionVector::isWritable() const
{
    return m_counters.size() <= maxEntries &&
           std::all_of(m_counters.cbegin(), m_counters.cend(), [](qint64 value) { return value <= maxCounter; });
}

// Takes the larger counter per device: {A:2, B:1} and {B:3, C:1} join to {A:2, B:3, C:1}.
VersionVector VersionVector::joined(const VersionVector &a, const VersionVector &b)
{
    VersionVector join = a;
    for (auto it = b.m_counters.constBegin(); it != b.m_counters.constEnd(); ++it) {
        if (it.value() > join.counter(it.key()))
            join.m_counters.insert(it.key(), it.value());
    }
    return join;
}

// A device missing on one side counts as 0 there. For {A:2} against {A:1, B:1}, a leads on A and b
// leads on B, so the two are Concurrent.
VersionOrder VersionVector::compare(const VersionVector &a, const VersionVector &b)
{
    bool aAhead = false;
    bool bAhead = false;
    for (auto it = a.m_counters.constBegin(); it != a.m_counters.constEnd(); ++it)
        aAhead = aAhead || it.value() > b.counter(it.key());
    // The second loop is needed because the first never visits a device that only b lists.
    for (auto it = b.m_counters.constBegin(); it != b.m_counters.constEnd(); ++it)
        bAhead = bAhead || it.value() > a.counter(it.key());
    if (aAhead && bAhead)
        return VersionOrder::Concurrent;
    if (aAhead)
        return VersionOrder::Newer;
    if (bAhead)
        return VersionOrder::Older;
    return VersionOrder::Same;
}

QJsonObject VersionVector::toJson() const
{
    QJsonObject object;
    for (auto it = m_counters.constBegin(); it != m_counters.constEnd(); ++it)
        object.insert(it.key(), double(it.value()));
    return object;
}

QString VersionVector::toText() const
{
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

std::optional<VersionVector> VersionVector::fromJson(const QJsonValue &value, bool *outOfBounds)
{
    // Set before the first return, so the caller reads a defined value on every path.
    if (outOfBounds)
        *outOfBounds = false;
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // Checked before any entry is looked at: such a vector is refused, whatever its entries hold.
    const bool tooBig =
        object.size() > maxEntries || std::any_of(object.begin(), object.end(), [](const QJsonValue &v) {
            // A double compares exactly with 2^53 - 1; a literal 2^53 + 1 reads as 2^53.
            return v.isDouble() && v.toDouble() > double(maxCounter);
        });
    if (tooBig) {
        if (outOfBounds)
            *outOfBounds = true;
        return std::nullopt;
    }
    // One bad entry refuses the whole vector: dropping just that entry would make the version look
    // older than it is.
    VersionVector vector;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!isDeviceId(it.key()) || !it.value().isDouble())
            return std::nullopt;
        const double number = it.value().toDouble();
        // Written as a negation so that a NaN would fail too. 0 and 2.5 are refused here; the
        // bound checked above keeps the cast to qint64 exact.
        if (!(number >= 1.0) || std::floor(number) != number)
            return std::nullopt;
        vector.m_counters.insert(it.key(), qint64(number));
    }
    if (vector.isEmpty())
        return std::nullopt;
    return vector;
}

std::optional<VersionVector> VersionVector::fromText(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that isn't a JSON object becomes a null value, which fromJson refuses.
    return fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
}

} // namespace corkwren
