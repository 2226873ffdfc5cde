// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QJsonValue>

namespace corkwren {

// Numbers from files that other devices and programs write. A JSON number is a double, and converting
// a double that does not fit into an integer is undefined behaviour; each reader checks the type and
// the range first, so that no file can make a conversion overflow. A missing member, or one that is
// not a number, reads as 0.

// A 64-bit integer (times, revisions): 0 also when it is not finite or beyond what 64 bits hold.
qint64 jsonInt64(const QJsonValue &value);

// An int that must be integral (a format version): 0 when it has a fraction; a huge value stays huge
// (INT_MAX or INT_MIN) instead of wrapping round, so that a far newer format never passes for an old one.
int jsonInt(const QJsonValue &value);

// An unsigned 64-bit integer (a cost parameter): 0 when not positive, the largest value when beyond
// 64 bits; whoever uses it checks its own bounds.
quint64 jsonUInt64(const QJsonValue &value);

} // namespace corkwren
