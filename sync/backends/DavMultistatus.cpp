// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavMultistatus.h"

#include <QStringList>
#include <QUrl>

namespace corkwren {

namespace {

int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

// The decoded segments of a fully encoded path, each decoded on its own, so that an escaped slash stays
// inside its segment. Empty segments (doubled or trailing slashes) carry no name and are dropped. A fully
// encoded path is ASCII, so a segment without an escape is its own decoding.
QStringList decodedSegments(const QString &encodedPath)
{
    QStringList segments;
    for (const QString &segment : encodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments << (segment.contains(QLatin1Char('%')) ? QUrl::fromPercentEncoding(segment.toUtf8()) : segment);
    return segments;
}

} // namespace

DavCollection::DavCollection(const QUrl &url)
    : url(url)
    , segments(decodedSegments(url.path(QUrl::FullyEncoded)))
{}

DavHrefPlace placeOfHref(const QUrl &collection, const QString &href)
{
    return placeOfHref(DavCollection(collection), href);
}

DavHrefPlace placeOfHref(const DavCollection &collection, const QString &href)
{
    const QUrl url(href.trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return {};
    if (!url.scheme().isEmpty() || !url.host().isEmpty()) {
        const QUrl &listed = collection.url;
        if (url.scheme() != listed.scheme() || url.host().compare(listed.host(), Qt::CaseInsensitive) != 0 ||
            url.port(defaultPort(url.scheme())) != listed.port(defaultPort(listed.scheme())))
            return {};
    }

    const QStringList &base = collection.segments;
    QStringList segments = decodedSegments(url.path(QUrl::FullyEncoded));
    if (!url.path().startsWith(QLatin1Char('/')))
        segments = base + segments; // a relative reference, resolved against the collection
    for (const QString &segment : std::as_const(segments)) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return {};
    }
    if (segments.size() < base.size() || segments.mid(0, base.size()) != base)
        return {};

    DavHrefPlace place;
    if (segments.size() == base.size()) {
        place.kind = DavHrefPlace::Collection;
    } else if (segments.size() == base.size() + 1 && !segments.last().contains(QLatin1Char('/'))) {
        place.kind = DavHrefPlace::Child;
        place.name = segments.last();
    }
    return place;
}

DavMultistatus parseMultistatus(const QByteArray &body, int maxEntries)
{
    // Fed in pieces as a transfer brings them, so that the reader of the backend is the one tested here.
    constexpr qsizetype piece = qsizetype(64) << 10;
    DavMultistatusReader reader(maxEntries);
    for (qsizetype at = 0; at < body.size() && reader.feed(body.mid(at, piece)); at += piece) {
    }
    DavMultistatus result;
    if (reader.finish())
        result.entries = reader.takeEntries();
    result.error = reader.error();
    result.tooManyEntries = reader.tooManyEntries();
    return result;
}

} // namespace corkwren
