// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavMultistatus.h"

#include "sync/backends/DavEtag.h"

#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

namespace corkwren {

namespace {

const QString davNamespace = QStringLiteral("DAV:");

QString nameFromHref(const QString &href)
{
    // Servers send absolute paths or full URLs, escaped in either case; both read the same as a URL.
    QString path = QUrl(href.trimmed(), QUrl::TolerantMode).path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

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
    DavMultistatus result;
    QXmlStreamReader reader(body);
    DavEntry current;
    bool sawMultistatus = false;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            continue;
        if (reader.namespaceUri() != davNamespace)
            continue;
        const QStringView name = reader.name();
        if (token == QXmlStreamReader::EndElement) {
            if (name == u"response")
                result.entries.append(current);
            continue;
        }
        if (name == u"multistatus") {
            sawMultistatus = true;
        } else if (name == u"response") {
            if (result.entries.size() >= maxEntries) {
                result.entries.clear();
                result.error = QStringLiteral("More than %1 entries in the answer.").arg(maxEntries);
                result.tooManyEntries = true;
                return result;
            }
            current = DavEntry();
        } else if (name == u"collection") {
            current.isCollection = true;
        } else if (name == u"href") {
            current.href = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            current.name = nameFromHref(current.href);
        } else if (name == u"getetag") {
            const QString tag = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            if (!tag.trimmed().isEmpty())
                current.etag = normalizeEtag(tag);
        } else if (name == u"getlastmodified") {
            current.lastModified = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (name == u"getcontentlength") {
            current.contentLength = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }

    if (reader.hasError()) {
        result.entries.clear();
        result.error = reader.errorString();
    } else if (!sawMultistatus) {
        // Well-formed XML that is no multistatus (an XHTML page, say) must not pass for an empty folder.
        result.error = QStringLiteral("No multistatus element in the answer.");
    }
    return result;
}

} // namespace corkwren
