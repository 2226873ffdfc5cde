// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavEtag.h"

#include "sync/backends/DavEntry.h"

#include <QStringDecoder>

#include <algorithm>

namespace corkwren {

// Gives entity tags from listings and headers one comparable form, and decides how far each can be
// relied on. Both quoted and weak tags keep their spelling, so the "W/" and "synthetic:" prefixes
// alone tell the later checks what sort of tag they hold.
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
    // An entry with neither property gives "synthetic:|", so two such entries compare equal.
    return QLatin1String("synthetic:") + entry.lastModified + QLatin1Char('|') + entry.contentLength;
}

QString etagFromHeader(const QByteArray &header)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(header);
    if (utf8.hasError())
        text = QString::fromLatin1(header);
    return normalizeEtag(text);
}

bool isStrongEtag(const QString &tag)
{
    return !tag.startsWith(QLatin1String("synthetic:")) && !tag.startsWith(QLatin1String("W/"));
}

bool isSendableEtag(const QString &tag)
{
    // all_of is true for an empty tag, hence the separate isEmpty test below.
    const bool visibleAscii = std::all_of(tag.cbegin(), tag.cend(), [](QChar c) { return c > u' ' && c < u'\x7f'; });
    return !tag.isEmpty() && visibleAscii && isStrongEtag(tag);
}

bool isSameEtagVersion(const QString &known, const QString &listed)
{
    if (known == listed)
        return true;
    // Known W/"a1" matches listed "a1" once its first two characters are dropped; the reverse,
    // strong then weak, counts as a change.
    return known.startsWith(QLatin1String("W/")) && !listed.isEmpty() && isStrongEtag(listed) &&
           QStringView(known).mid(2) == listed;
}

} // namespace corkwren
