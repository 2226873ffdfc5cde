// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// A time-ordered UUID (version 7) as 36 lower-case characters without braces. Ids made at least a
// millisecond apart sort by creation time as plain strings. Safe to call from any thread.
QString newId();

} // namespace corkwren
