// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavMultistatus.h"

#include "sync/backends/DavEtag.h"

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

} // namespace

DavMultistatus parseMultistatus(const QByteArray &body)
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
            current = DavEntry();
        } else if (name == u"collection") {
            current.isCollection = true;
        } else if (name == u"href") {
            current.name = nameFromHref(reader.readElementText(QXmlStreamReader::IncludeChildElements));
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
