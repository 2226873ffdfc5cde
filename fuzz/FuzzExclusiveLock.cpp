// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// An exclusive lock file, read at the ends of the clock's range and at a clock taken from the input, so
// that no lock time and no clock can overflow the age (the sanitizer build replays the corpus).

#include "sync/TargetLocks.h"

#include <cstdint>
#include <cstring>
#include <limits>

using namespace corkwren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray lock(reinterpret_cast<const char *>(data), qsizetype(size));
    qint64 fromInput = 0;
    std::memcpy(&fromInput, data, std::min(size, sizeof fromInput));
    for (const qint64 now : {qint64(0), qint64(1800000000000), std::numeric_limits<qint64>::min(),
                             std::numeric_limits<qint64>::max(), fromInput})
        TargetLocks::exclusiveLockIsFresh(lock, now);
    return 0;
}
