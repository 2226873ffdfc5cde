// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/JsonNumbers.h"

#include <climits>
#include <cmath>

namespace corkwren {

// Turns JSON doubles into integers, testing the range before each cast. The readers differ beyond
// that range: the signed 64-bit one answers 0, the other two clamp to the limits of their type.
qint64 jsonInt64(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
        return 0;
    return qint64(number);
}

int jsonInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Infinity equals its own truncation, so it passes here and is clamped below; 1.5 gives 0.
    if (std::isnan(number) || std::trunc(number) != number)
        return 0;
    if (number >= double(INT_MAX))
        return INT_MAX;
    if (number <= double(INT_MIN))
        return INT_MIN;
    return int(number);
}

quint64 jsonUInt64(const QJsonValue &value)
{
    const double number = value.toDouble(0);
    // Negated so that NaN, for which every ordered comparison is false, also gives 0.
    if (!(number > 0))
        return 0;
    if (number >= 18446744073709551616.0)
        return ULLONG_MAX;
    return quint64(number);
}

} // namespace corkwren
