// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavMultistatusReader.h"

#include "sync/backends/DavEtag.h"

#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace corkwren {

namespace {

// Compared with every element name of an answer: their lengths are known here once, not counted each time.
constexpr QStringView davNamespace = u"DAV:";
constexpr QStringView multistatusName = u"multistatus";
constexpr QStringView responseName = u"response";
constexpr QStringView collectionName = u"collection";
constexpr QStringView hrefName = u"href";
constexpr QStringView getetagName = u"getetag";
constexpr QStringView getlastmodifiedName = u"getlastmodified";
constexpr QStringView getcontentlengthName = u"getcontentlength";

// An absolute path that no URL parser would change: no escape, no query or fragment, no authority.
bool isPlainPath(QStringView href)
{
    if (!href.startsWith(u'/') || href.startsWith(u"//"))
        return false;
    return std::all_of(href.cbegin(), href.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'/' ||
               u == u'-' || u == u'.' || u == u'_' || u == u'~' || u == u'+';
    });
}

QString nameFromHref(const QString &href)
{
    // Servers send absolute paths or full URLs, escaped in either case; both read the same as a URL.
    // Nearly all are plain paths, which are their own decoding.
    QStringView path = href;
    QString decoded;
    if (!isPlainPath(path)) {
        decoded = QUrl(href, QUrl::TolerantMode).path(QUrl::FullyDecoded);
        path = decoded;
    }
    while (path.endsWith(u'/'))
        path.chop(1);
    return path.mid(path.lastIndexOf(u'/') + 1).toString();
}

} // namespace

DavMultistatusReader::DavMultistatusReader(int maxEntries)
    : m_maxEntries(maxEntries)
{}

bool DavMultistatusReader::feed(const QByteArray &piece)
{
    if (failed() || m_finished)
        return !failed();
    if (m_ended) {
        // The document ended where an earlier piece did; the XML reader cannot know that more follows.
        m_trailing += piece;
        if (m_trailing.size() > multistatusTextCap)
            fail(QStringLiteral("Extra content at end of document."));
        return !failed();
    }
    m_xml.addData(piece);
    m_unread += piece.size();
    readTokens();
    if (!failed() && m_unread > multistatusTextCap)
        fail(QStringLiteral("A piece of the answer is longer than %1 bytes.").arg(multistatusTextCap));
    return !failed();
}

bool DavMultistatusReader::finish()
{
    if (failed() || m_finished)
        return !failed();
    m_finished = true;
    if (!m_ended) {
        readTokens();
        if (failed())
            return false;
        if (!m_ended) {
            fail(m_xml.errorString()); // cut short: the reader was still waiting for more
            return false;
        }
    }
    if (!m_trailing.trimmed().isEmpty())
        checkTrailing();
    if (!failed() && !m_sawMultistatus)
        // Well-formed XML that is no multistatus (an XHTML page, say) must not pass for an empty folder.
        fail(QStringLiteral("No multistatus element in the answer."));
    return !failed();
}

// What follows the document's end may only be what XML allows there (space, comments, processing
// instructions), as when the whole answer is read at once.
void DavMultistatusReader::checkTrailing()
{
    // Read as the same XML reader reads it after a document of the same encoding, so that it is decoded
    // as the rest of the answer was.
    QByteArray document = "<r/>" + m_trailing;
    const QString encoding = m_xml.documentEncoding().toString();
    if (!encoding.isEmpty())
        document.prepend("<?xml version=\"1.0\" encoding=\"" + encoding.toLatin1() + "\"?>");
    QXmlStreamReader tail(document);
    while (!tail.atEnd())
        tail.readNext();
    if (tail.hasError())
        fail(tail.errorString());
}

QList<DavEntry> DavMultistatusReader::takeEntries()
{
    return std::exchange(m_entries, {});
}

void DavMultistatusReader::fail(const QString &error)
{
    m_error = error;
    m_entries.clear();
    m_text.clear();
}

void DavMultistatusReader::readTokens()
{
    while (!failed()) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (m_xml.hasError()) {
            // The end of what has arrived so far, unless the body is complete.
            if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                fail(m_xml.errorString());
            return;
        }
        m_unread = 0;
        if (token == QXmlStreamReader::EndDocument) {
            m_ended = true;
            return;
        }
        readToken(token);
    }
}

void DavMultistatusReader::readToken(QXmlStreamReader::TokenType token)
{
    if (m_field != Field::None) {
        switch (token) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            m_text += m_xml.text();
            if (m_text.size() > multistatusTextCap)
                fail(QStringLiteral("A text in the answer is longer than %1 characters.").arg(multistatusTextCap));
            break;
        case QXmlStreamReader::StartElement:
            ++m_fieldDepth;
            break;
        case QXmlStreamReader::EndElement:
            if (m_fieldDepth-- == 0)
                endField();
            break;
        default:
            break;
        }
        return;
    }

    if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
        return;
    if (m_xml.namespaceUri() != davNamespace)
        return;
    const QStringView name = m_xml.name();
    if (token == QXmlStreamReader::EndElement) {
        if (name == responseName) {
            m_entries.append(std::exchange(m_current, DavEntry()));
            ++m_entriesRead;
        }
        return;
    }
    if (name == multistatusName) {
        m_sawMultistatus = true;
    } else if (name == responseName) {
        if (m_entriesRead >= m_maxEntries) {
            fail(QStringLiteral("More than %1 entries in the answer.").arg(m_maxEntries));
            m_tooManyEntries = true;
            return;
        }
        m_current = DavEntry();
    } else if (name == collectionName) {
        m_current.isCollection = true;
    } else if (name == hrefName) {
        m_field = Field::Href;
    } else if (name == getetagName) {
        m_field = Field::Etag;
    } else if (name == getlastmodifiedName) {
        m_field = Field::LastModified;
    } else if (name == getcontentlengthName) {
        m_field = Field::ContentLength;
    }
    m_fieldDepth = 0;
}

void DavMultistatusReader::endField()
{
    QString text = std::exchange(m_text, {});
    switch (std::exchange(m_field, Field::None)) {
    case Field::Href:
        m_current.href = text.trimmed();
        m_current.name = nameFromHref(m_current.href);
        break;
    case Field::Etag:
        if (QString tag = normalizeEtag(text); !tag.isEmpty())
            m_current.etag = std::move(tag);
        break;
    case Field::LastModified:
        m_current.lastModified = std::move(text);
        break;
    case Field::ContentLength:
        m_current.contentLength = std::move(text);
        break;
    case Field::None:
        break;
    }
}

} // namespace corkwren
