// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// A time-ordered UUID (version 7) as 36 lower-case characters without braces. Ids made at least a
// millisecond apart sort by creation time as plain strings. Safe to call from any thread.
QString newId();

// An id of the same form made from a time and a seed instead of the clock and chance: the same for every
// device that derives it from the same facts. Two devices that keep the same lost version as a conflict
// copy thus make one copy, not two.
QString derivedId(qint64 msecs, const QByteArray &seed);

} // namespace corkwren
