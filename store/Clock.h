// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>

#include <functional>

namespace corkwren {

// Milliseconds since the Unix epoch. The store, the pass, the worker and the controller ask one of these for
// the time instead of the system, so that tests can set the time that stamps and ages are made from.
using Clock = std::function<qint64()>;

inline Clock systemClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

} // namespace corkwren
