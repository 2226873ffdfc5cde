// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavEtag.h"

#include "sync/backends/DavEntry.h"

namespace corkwren {

QString normalizeEtag(const QString &tag)
{
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.startsWith(QLatin1Char('"')) || trimmed.startsWith(QLatin1String("W/")))
        return trimmed;
    return QLatin1Char('"') + trimmed + QLatin1Char('"');
}

QString entryEtag(const DavEntry &entry)
{
    if (!entry.etag.isEmpty())
        return entry.etag;
    return QLatin1String("synthetic:") + entry.lastModified + QLatin1Char('|') + entry.contentLength;
}

bool isStrongEtag(const QString &tag)
{
    return !tag.startsWith(QLatin1String("synthetic:")) && !tag.startsWith(QLatin1String("W/"));
}

} // namespace corkwren
