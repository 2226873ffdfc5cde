// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavMultistatus.h"

#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <algorithm>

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

bool isDotSegment(QStringView segment)
{
    return segment == u"." || segment == u"..";
}

// A name that reads the same escaped, parsed and decoded: no escape, no slash, no query or fragment,
// nothing a URL parser would change or take for a delimiter.
bool isPlainName(QStringView name)
{
    if (name.isEmpty() || isDotSegment(name))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'-' || u == u'.' || u == u'_' || u == u'~' || u == u'+';
        if (!plain)
            return false;
    }
    return true;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether text begins with an encoded path, with the hex digits of its escapes in either case: servers
// spell "%C3%A9" in lower case as often as in upper case, and both decode the same.
bool startsWithEncodedPath(QStringView text, QStringView path)
{
    if (text.size() < path.size())
        return false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (text[i] == path[i])
            continue;
        const bool inEscape = (i >= 1 && path[i - 1] == u'%') || (i >= 2 && path[i - 2] == u'%');
        if (!inEscape || !isHexDigit(text[i]) || !isHexDigit(path[i]) || text[i].toLower() != path[i].toLower())
            return false;
    }
    return true;
}

// The prefix that plain hrefs of a collection begin with, if its path allows them: an absolute path
// ending in "/" that a parser could not read as an authority ("//host"), and without dot segments, for
// which the full judgement refuses every href.
QString plainPrefixOf(const QUrl &url, const QStringList &segments)
{
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")) ||
        !path.endsWith(QLatin1Char('/')) || std::any_of(segments.cbegin(), segments.cend(), isDotSegment))
        return {};
    return path;
}

} // namespace

DavCollection::DavCollection(const QUrl &url)
    : url(url)
    , segments(decodedSegments(url.path(QUrl::FullyEncoded)))
    , plainPrefix(plainPrefixOf(url, segments))
{}

DavHrefPlace placeOfHref(const QUrl &collection, const QString &href)
{
    return placeOfHref(DavCollection(collection), href);
}

DavHrefPlace placeOfHref(const DavCollection &collection, const QString &href)
{
    // The collection's path and then nothing, or a plain name: what a parse would find, without it.
    const QStringView text = QStringView(href).trimmed();
    if (!collection.plainPrefix.isEmpty() && startsWithEncodedPath(text, collection.plainPrefix)) {
        const QStringView rest = text.mid(collection.plainPrefix.size());
        if (rest.isEmpty())
            return DavHrefPlace{DavHrefPlace::Collection, QString()};
        if (isPlainName(rest))
            return DavHrefPlace{DavHrefPlace::Child, rest.toString()};
    }
    return placeOfParsedHref(collection, href);
}

DavHrefPlace placeOfParsedHref(const DavCollection &collection, const QString &href)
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
    if (std::any_of(segments.cbegin(), segments.cend(), isDotSegment))
        return {};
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
