// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// Entity tags as a server sends them, in a header or a listing: one form for each, the same form again
// when normalised twice, a listing's tag for every entry, and nothing in an If-Match header that adds a
// line or loses a character on the way out.

#include "sync/backends/DavEntry.h"
#include "sync/backends/DavEtag.h"

#include <cstdint>
#include <cstdlib>

using namespace corkwren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString tag = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString normal = normalizeEtag(tag);
    if (normalizeEtag(normal) != normal)
        std::abort();
    isStrongEtag(normal);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &candidate : {normal, etagFromHeader(bytes)}) {
        if (normalizeEtag(candidate) != candidate)
            std::abort();
        if (isSendableEtag(candidate) &&
            (candidate.contains(QLatin1Char('\r')) || candidate.contains(QLatin1Char('\n')) ||
             QString::fromLatin1(candidate.toLatin1()) != candidate))
            std::abort();
    }
    DavEntry entry;
    entry.etag = normal;
    entry.lastModified = tag.left(tag.size() / 2);
    entry.contentLength = tag.mid(tag.size() / 2);
    if (entryEtag(entry).isEmpty())
        std::abort();
    return 0;
}
