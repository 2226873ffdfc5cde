// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// Entity tags as a server sends them, in a header or a listing: one form for each, the same form again
// when normalised twice, and a listing's tag for every entry.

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
    DavEntry entry;
    entry.etag = normal;
    entry.lastModified = tag.left(tag.size() / 2);
    entry.contentLength = tag.mid(tag.size() / 2);
    if (entryEtag(entry).isEmpty())
        std::abort();
    return 0;
}
