// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/VersionVector.h"

#include <QString>

namespace corkwren {

// The version that a note's local content builds on: the last one this device applied from a target or
// wrote to one, whichever target that was. Local edits since then are changes of this device's own;
// a version on a target is judged against it, not against what one target last held.
struct NoteVersion
{
    VersionVector vector;
    QString contentHash;
};

} // namespace corkwren
