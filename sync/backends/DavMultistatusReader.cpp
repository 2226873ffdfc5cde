// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavMultistatusReader.h"

#include "sync/backends/DavEtag.h"

#include <QLatin1String>
#include <QStringView>
#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>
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

// What the shortcut reads an element inside the multistatus into: the tokens that the XML reader reports
// for the same bytes, but for the namespace of an element, of which only "DAV:" or not matters here.
struct QuickToken
{
    QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
    bool dav = false;   // an element in the "DAV:" namespace
    QLatin1String text; // an element's local name, or the characters
};

enum class Scan
{
    Read,     // one whole element, read into tokens
    NeedMore, // nothing wrong so far, but the element does not end yet
    Unsure    // something the shortcut does not read; the XML reader must
};

using Namespaces = QList<std::pair<QByteArray, bool>>;

// A response of a server is a few hundred bytes; a longer element is left to the XML reader.
constexpr qsizetype quickElementLimit = qsizetype(16) << 10;

// Names, space and text of the shortcut are ASCII only; whatever else XML allows is left to the XML
// reader. A carriage return is left to it too, since XML reads it as a line feed in text.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameCharacter(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isPlainCharacter(char c)
{
    return c >= ' ' && c <= '~';
}

// The prefixes "xml" and "xmlns" have meanings of their own, and prefixes beginning with "xml" are
// reserved: every one of them is left to the XML reader.
bool isReserved(QLatin1String prefix)
{
    return prefix.size() >= 3 && prefix.left(3).compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0;
}

class ElementScanner
{
public:
    ElementScanner(const QByteArray &data, qsizetype from, const Namespaces &top, QList<QuickToken> &tokens)
        : m_data(data.constData())
        , m_size(data.size())
        , m_at(from)
        , m_top(top)
        , m_tokens(tokens)
    {
        m_tokens.clear();
    }

    // Reads the element that begins at from; end is where it ends.
    Scan scan(qsizetype &end)
    {
        for (;;) {
            if (m_at >= m_size)
                return Scan::NeedMore;
            Scan step = Scan::Read;
            if (m_data[m_at] != '<') {
                if (m_open.isEmpty())
                    return Scan::Unsure;
                step = text();
            } else if (m_at + 1 >= m_size) {
                return Scan::NeedMore;
            } else if (m_data[m_at + 1] == '/') {
                step = endTag();
            } else {
                step = startTag();
            }
            if (step != Scan::Read)
                return step;
            if (m_open.isEmpty()) {
                end = m_at;
                return Scan::Read;
            }
        }
    }

    // What must arrive before an element that needs more can end: its end tag, or the end of its start
    // tag.
    QByteArray awaitedEnd() const
    {
        if (m_open.isEmpty())
            return QByteArrayLiteral(">");
        return "</" + QByteArray(m_open.first().qualifiedName.data(), m_open.first().qualifiedName.size());
    }

private:
    struct Open
    {
        QLatin1String qualifiedName;
        QLatin1String name;
        bool dav = false;
        qsizetype scope = 0; // the declarations in scope outside it
    };

    // An element or attribute name with at most one colon, each part a name: what the XML reader
    // accepts with namespaces, within ASCII.
    Scan qualifiedName(QLatin1String &name, qsizetype &colon)
    {
        const qsizetype start = m_at;
        colon = -1;
        for (;;) {
            if (m_at >= m_size)
                return Scan::NeedMore;
            const char c = m_data[m_at];
            const bool partStart = m_at == start || m_at == colon + 1;
            if (partStart ? isNameStart(c) : isNameCharacter(c)) {
                ++m_at;
            } else if (c == ':' && colon < 0 && !partStart) {
                colon = m_at++;
            } else if (partStart) {
                return Scan::Unsure;
            } else {
                break;
            }
        }
        name = QLatin1String(m_data + start, m_at - start);
        colon = colon < 0 ? -1 : colon - start;
        return Scan::Read;
    }

    bool skipSpace()
    {
        const qsizetype start = m_at;
        while (m_at < m_size && isSpace(m_data[m_at]))
            ++m_at;
        return m_at > start;
    }

    // Whether the prefix names "DAV:"; empty when no declaration in scope binds it.
    std::optional<bool> isDav(QLatin1String prefix) const
    {
        for (qsizetype i = m_scope.size() - 1; i >= 0; --i) {
            if (m_scope[i].first == prefix)
                return m_scope[i].second;
        }
        for (const auto &[declared, dav] : m_top) {
            if (QLatin1String(declared) == prefix)
                return dav;
        }
        if (prefix.isEmpty())
            return false; // no default namespace: the element is in none
        return std::nullopt;
    }

    Scan text()
    {
        const qsizetype start = m_at;
        for (; m_at < m_size && m_data[m_at] != '<'; ++m_at) {
            const char c = m_data[m_at];
            if (c == '&' || (!isPlainCharacter(c) && c != '\t' && c != '\n'))
                return Scan::Unsure;
            if (c == '>' && m_at - start >= 2 && m_data[m_at - 1] == ']' && m_data[m_at - 2] == ']')
                return Scan::Unsure; // "]]>" may not stand in text
        }
        if (m_at >= m_size)
            return Scan::NeedMore;
        m_tokens.append({QXmlStreamReader::Characters, false, QLatin1String(m_data + start, m_at - start)});
        return Scan::Read;
    }

    Scan endTag()
    {
        m_at += 2;
        QLatin1String name;
        qsizetype colon = -1;
        if (const Scan read = qualifiedName(name, colon); read != Scan::Read)
            return read;
        skipSpace();
        if (m_at >= m_size)
            return Scan::NeedMore;
        if (m_data[m_at] != '>' || m_open.isEmpty() || m_open.last().qualifiedName != name)
            return Scan::Unsure;
        ++m_at;
        const Open closed = m_open.last();
        m_open.removeLast();
        m_scope.resize(closed.scope);
        m_tokens.append({QXmlStreamReader::EndElement, closed.dav, closed.name});
        return Scan::Read;
    }

    // One namespace declaration: the only attributes the shortcut reads.
    Scan declaration(qsizetype scope)
    {
        QLatin1String name;
        qsizetype colon = -1;
        if (const Scan read = qualifiedName(name, colon); read != Scan::Read)
            return read;
        const QLatin1String prefix = colon < 0 ? QLatin1String() : name.mid(colon + 1);
        if ((colon < 0 ? name : name.left(colon)) != QLatin1String("xmlns") || isReserved(prefix))
            return Scan::Unsure;
        skipSpace();
        if (m_at >= m_size)
            return Scan::NeedMore;
        if (m_data[m_at] != '=')
            return Scan::Unsure;
        ++m_at;
        skipSpace();
        if (m_at >= m_size)
            return Scan::NeedMore;
        const char quote = m_data[m_at];
        if (quote != '"' && quote != '\'')
            return Scan::Unsure;
        const qsizetype start = ++m_at;
        for (; m_at < m_size && m_data[m_at] != quote; ++m_at) {
            const char c = m_data[m_at];
            if (!isPlainCharacter(c) || c == '<' || c == '&')
                return Scan::Unsure;
        }
        if (m_at >= m_size)
            return Scan::NeedMore;
        const QLatin1String uri(m_data + start, m_at - start);
        ++m_at;
        // A prefix bound to nothing, and the namespaces of "xml" and "xmlns" under another name, are errors.
        if ((!prefix.isEmpty() && uri.isEmpty()) || uri.contains(QLatin1String("www.w3.org/XML/1998/namespace")) ||
            uri.contains(QLatin1String("www.w3.org/2000/xmlns")))
            return Scan::Unsure;
        for (qsizetype i = scope; i < m_scope.size(); ++i) {
            if (m_scope[i].first == prefix)
                return Scan::Unsure; // declared twice on one element
        }
        m_scope.append({prefix, uri == QLatin1String("DAV:")});
        return Scan::Read;
    }

    Scan startTag()
    {
        ++m_at;
        QLatin1String name;
        qsizetype colon = -1;
        if (const Scan read = qualifiedName(name, colon); read != Scan::Read)
            return read;
        const qsizetype scope = m_scope.size();
        bool empty = false;
        for (;;) {
            const bool spaced = skipSpace();
            if (m_at >= m_size)
                return Scan::NeedMore;
            if (m_data[m_at] == '>') {
                ++m_at;
                break;
            }
            if (m_data[m_at] == '/') {
                if (m_at + 1 >= m_size)
                    return Scan::NeedMore;
                if (m_data[m_at + 1] != '>')
                    return Scan::Unsure;
                m_at += 2;
                empty = true;
                break;
            }
            if (!spaced)
                return Scan::Unsure;
            if (const Scan read = declaration(scope); read != Scan::Read)
                return read;
        }
        const QLatin1String prefix = colon < 0 ? QLatin1String() : name.left(colon);
        const std::optional<bool> dav = isReserved(prefix) ? std::nullopt : isDav(prefix);
        if (!dav)
            return Scan::Unsure;
        const QLatin1String local = colon < 0 ? name : name.mid(colon + 1);
        m_tokens.append({QXmlStreamReader::StartElement, *dav, local});
        if (empty) {
            m_scope.resize(scope);
            m_tokens.append({QXmlStreamReader::EndElement, *dav, local});
        } else {
            // Servers nest a response a few levels deep; a deeper one is left to the XML reader.
            constexpr qsizetype deepest = 32;
            if (m_open.size() >= deepest)
                return Scan::Unsure;
            m_open.append({name, local, *dav, scope});
        }
        return Scan::Read;
    }

    const char *m_data;
    qsizetype m_size;
    qsizetype m_at;
    const Namespaces &m_top;
    QList<QuickToken> &m_tokens;
    QVarLengthArray<Open, 8> m_open;
    QVarLengthArray<std::pair<QLatin1String, bool>, 8> m_scope;
};

} // namespace

DavMultistatusReader::DavMultistatusReader(int maxEntries, Reading reading)
    : m_maxEntries(maxEntries)
    , m_stage(reading == Reading::Shortcut ? Stage::Prolog : Stage::Xml)
{}

bool DavMultistatusReader::feed(const QByteArray &piece)
{
    if (failed() || m_finished)
        return !failed();
    if (m_stage == Stage::Xml) {
        feedXml(piece);
    } else {
        m_pending += piece;
        readPending();
    }
    return !failed();
}

void DavMultistatusReader::feedXml(const QByteArray &piece)
{
    if (m_ended) {
        // The document ended where an earlier piece did; the XML reader cannot know that more follows.
        m_trailing += piece;
        if (m_trailing.size() > multistatusTextCap)
            fail(QStringLiteral("Extra content at end of document."));
        return;
    }
    m_xml.addData(piece);
    m_unread += piece.size();
    readTokens();
    if (!failed() && m_unread > multistatusTextCap)
        fail(QStringLiteral("A piece of the answer is longer than %1 bytes.").arg(multistatusTextCap));
}

void DavMultistatusReader::readPending()
{
    if (m_stage == Stage::Prolog)
        readPendingProlog();
    if (m_stage == Stage::Responses)
        readPendingResponses();
    if (m_stage == Stage::Xml && !m_pending.isEmpty())
        handOverToXml(0);
}

// The XML reader reads the prolog and the top element's start tag a tag at a time, so that it holds no
// byte beyond that tag once it has read it: the shortcut takes over from exactly there.
void DavMultistatusReader::readPendingProlog()
{
    qsizetype at = 0;
    while (m_stage == Stage::Prolog && !failed()) {
        const qsizetype end = m_pending.indexOf('>', qMax(at, m_searched));
        if (end < 0)
            break;
        const QByteArray tag = m_pending.mid(at, end + 1 - at);
        m_prologIsAscii = m_prologIsAscii && std::all_of(tag.cbegin(), tag.cend(), [](char c) { return c > 0; });
        m_fedToXml += tag.size();
        at = end + 1;
        feedXml(tag);
    }
    m_pending.remove(0, at);
    m_searched = m_pending.size();
    if (m_stage == Stage::Prolog && m_pending.size() > quickElementLimit)
        m_stage = Stage::Xml; // no prolog of a server goes on this long: the XML reader judges it
}

void DavMultistatusReader::readPendingResponses()
{
    qsizetype at = 0;
    QList<QuickToken> tokens; // of one element at a time
    while (!failed()) {
        while (at < m_pending.size() && isSpace(m_pending[at]))
            ++at;
        if (at == m_pending.size()) {
            m_pending.clear();
            return;
        }
        if (at == 0 && !m_awaitedEnd.isEmpty()) {
            // The element that did not end in the earlier pieces is read again only once what could end
            // it has come: a server that sends it a few bytes at a time costs no reading of it each time.
            const qsizetype overlap = m_awaitedEnd.size() + 8;
            if (m_pending.indexOf(m_awaitedEnd, qMax(qsizetype(0), m_searched - overlap)) < 0) {
                m_searched = m_pending.size();
                if (m_pending.size() > quickElementLimit)
                    break;
                return;
            }
        }
        m_awaitedEnd.clear();
        ElementScanner scanner(m_pending, at, m_topNamespaces, tokens);
        qsizetype end = at;
        const Scan scanned = scanner.scan(end);
        if (scanned == Scan::NeedMore) {
            if (m_pending.size() - at > quickElementLimit)
                break; // not what servers list: the XML reader judges it
            m_pending.remove(0, at);
            m_awaitedEnd = scanner.awaitedEnd();
            m_searched = m_pending.size();
            return;
        }
        if (scanned == Scan::Unsure)
            break;
        for (const QuickToken &token : std::as_const(tokens)) {
            if (failed())
                return;
            if (m_field != Field::None)
                readFieldToken(token.type, token.text);
            else if (token.dav)
                readElementToken(token.type, token.text);
        }
        ++m_shortcutElements;
        at = end;
    }
    if (!failed())
        handOverToXml(at);
}

// Whatever the shortcut does not read, and all that follows, is the XML reader's. Only space lies
// between the top element's start and what it is handed, which it reads as the same space.
void DavMultistatusReader::handOverToXml(qsizetype from)
{
    m_stage = Stage::Xml;
    const QByteArray rest = m_pending.mid(from);
    m_pending.clear();
    if (!rest.isEmpty())
        feedXml(rest);
}

bool DavMultistatusReader::finish()
{
    if (failed() || m_finished)
        return !failed();
    m_finished = true;
    if (m_stage != Stage::Xml)
        handOverToXml(0);
    if (failed())
        return false;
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
        if (m_stage != Stage::Xml)
            watchProlog(token);
        readToken(token);
    }
}

// Whether the shortcut may read what follows the top element's start tag: when that element is the
// multistatus, in a document that says it is UTF-8 (or nothing), with no declarations of its own, read
// to the very end of that tag and no further.
void DavMultistatusReader::watchProlog(QXmlStreamReader::TokenType token)
{
    if (m_stage == Stage::Responses) {
        m_stage = Stage::Xml; // the XML reader had more than the tag: it reads on
        return;
    }
    if (token == QXmlStreamReader::StartDocument) {
        const QStringView encoding = m_xml.documentEncoding();
        m_prologIsUtf8 = encoding.isEmpty() || encoding.compare(u"utf-8", Qt::CaseInsensitive) == 0;
    }
    if (token == QXmlStreamReader::DTD)
        m_sawDtd = true;
    if (token != QXmlStreamReader::StartElement)
        return;
    if (!m_prologIsUtf8 || m_sawDtd || !m_prologIsAscii || m_xml.characterOffset() != m_fedToXml ||
        m_xml.namespaceUri() != davNamespace || m_xml.name() != multistatusName) {
        m_stage = Stage::Xml;
        return;
    }
    for (const QXmlStreamNamespaceDeclaration &declared : m_xml.namespaceDeclarations())
        m_topNamespaces.append({declared.prefix().toLatin1(), declared.namespaceUri() == davNamespace});
    m_stage = Stage::Responses;
}

void DavMultistatusReader::readToken(QXmlStreamReader::TokenType token)
{
    if (m_field != Field::None) {
        readFieldToken(token, m_xml.text());
        return;
    }
    if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
        return;
    if (m_xml.namespaceUri() != davNamespace)
        return;
    readElementToken(token, m_xml.name());
}

// A token inside a property, whose text is everything within it.
template<typename View>
void DavMultistatusReader::readFieldToken(QXmlStreamReader::TokenType token, View text)
{
    switch (token) {
    case QXmlStreamReader::Characters:
    case QXmlStreamReader::EntityReference:
        m_text += text;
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
}

// The start or end of an element of the "DAV:" namespace outside every property.
template<typename View>
void DavMultistatusReader::readElementToken(QXmlStreamReader::TokenType token, View name)
{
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
