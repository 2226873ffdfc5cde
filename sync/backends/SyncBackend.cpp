// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/SyncBackend.h"

namespace corkwren {

SyncBackend::~SyncBackend() = default;

} // namespace corkwren
