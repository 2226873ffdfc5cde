// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// info.json, which any device or person with access to the target may have written.

#include "sync/Target.h"

#include <cstdint>
#include <cstdlib>

using namespace corkwren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<TargetInfo> info =
        parseTargetInfo(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!info)
        return 0;
    const std::optional<TargetInfo> again = parseTargetInfo(targetInfoJson(*info));
    if (!again || again->format != info->format || again->encryptionEnabled != info->encryptionEnabled ||
        (info->encryptionEnabled &&
         (again->activeKeyId != info->activeKeyId || again->keys.size() != info->keys.size())))
        std::abort();
    return 0;
}
