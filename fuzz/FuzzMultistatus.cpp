// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// A PROPFIND answer from a WebDAV server, which may be anything a server or a proxy sends.

#include "sync/backends/DavMultistatus.h"

#include <cstdint>
#include <cstdlib>

using namespace corkwren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DavMultistatus answer = parseMultistatus(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!answer.error.isEmpty() && !answer.entries.isEmpty())
        std::abort();
    for (const DavEntry &entry : answer.entries) {
        if (entry.name.contains(QLatin1Char('/')))
            std::abort();
    }
    return 0;
}
