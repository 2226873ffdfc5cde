// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"
#include "sync/SyncItem.h"

#include <optional>

namespace corkwren {

// A note that may hold something its file on the target does not, with its sync item if it has one.
struct PushCandidate
{
    Note note;
    std::optional<SyncItem> item;
};

} // namespace corkwren
