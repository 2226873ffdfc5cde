// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// A PROPFIND answer from a WebDAV server, which may be anything a server or a proxy sends. A name taken
// from it is one segment, never "." or "..", whatever the href.

#include "sync/backends/DavMultistatus.h"

#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace corkwren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DavMultistatus answer = parseMultistatus(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!answer.error.isEmpty() && !answer.entries.isEmpty())
        std::abort();
    static const QUrl collection(QStringLiteral("http://dav.example/dav/base/notes/"));
    for (const DavEntry &entry : answer.entries) {
        if (entry.name.contains(QLatin1Char('/')))
            std::abort();
        const DavHrefPlace place = placeOfHref(collection, entry.href);
        if (place.kind == DavHrefPlace::Child &&
            (place.name.isEmpty() || place.name.contains(QLatin1Char('/')) || place.name == QLatin1String(".") ||
             place.name == QLatin1String("..")))
            std::abort();
        if (place.kind != DavHrefPlace::Child && !place.name.isEmpty())
            std::abort();
    }
    return 0;
}
