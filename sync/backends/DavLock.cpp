// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavLock.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace corkwren {

// Writes the request bodies and the If header for WebDAV locking, and reads tokens, timeouts,
// owners and status codes out of the answers. Simple properties go through one helper that
// collects element texts, while activeLocks walks the XML itself because it must keep the values
// of each lock together. Input that can't be read gives an empty result or nullopt rather than an
// error, so a caller can't tell a broken answer from one that names nothing.
QString lockOwnerText(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return QStringLiteral("CorkWren");
    return QStringLiteral("CorkWren device ") + deviceId;
}

QByteArray lockRequestBody(const QString &ownerText)
{
    // The owner text is escaped because a "<" or "&" in it would otherwise be read as markup and
    // break the request.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><d:lockinfo xmlns:d=\"DAV:\"><d:lockscope>"
                             "<d:exclusive/></d:lockscope><d:locktype><d:write/></d:locktype><d:owner>") +
           ownerText.toHtmlEscaped().toUtf8() + QByteArrayLiteral("</d:owner></d:lockinfo>");
}

const QByteArray lockDiscoveryBody = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:lockdiscovery/></d:prop>"
    "</d:propfind>");

namespace {

const QString davNamespace = QStringLiteral("DAV:");

// The text of every "DAV:" element of that name, in document order; nothing from a body that is no XML.
QStringList davElementTexts(const QByteArray &body, QStringView element)
{
    QStringList texts;
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // readElementText also consumes the end tag, so an element of the same name nested inside
        // adds to this text and gets no item of its own.
        if (reader.namespaceUri() == davNamespace && reader.name() == element)
            texts << reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    // All or nothing: a body cut off halfway also drops the texts already collected.
    if (reader.hasError())
        return {};
    return texts;
}

} // namespace

bool offersLockClass(const QByteArray &davHeader)
{
    const QList<QByteArray> values = davHeader.split(',');
    for (const QByteArray &value : values) {
        // The whole value must match: "1, 2" offers locking, "1, 12" does not.
        if (value.trimmed() == "2")
            return true;
    }
    return false;
}

QString lockTokenFromHeader(const QByteArray &value)
{
    const QByteArray trimmed = value.trimmed();
    // The shortest header with a token is three characters, such as "<x>".
    if (trimmed.size() < 3 || !trimmed.startsWith('<') || !trimmed.endsWith('>'))
        return {};
    const QByteArray token = trimmed.mid(1, trimmed.size() - 2).trimmed();
    // The token goes back into headers: nothing in it may end or split one.
    for (const char c : token) {
        if (c <= ' ' || c == '<' || c == '>' || c == 0x7f)
            return {};
    }
    return QString::fromLatin1(token);
}

namespace {

std::optional<int> timeoutSeconds(const QString &timeout)
{
    // Nine digits at most keep the number within an int: 999999999 still fits. "Infinite" doesn't
    // match and so gives nullopt.
    static const QRegularExpression seconds(QStringLiteral("^Second-(\\d{1,9})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = seconds.match(timeout);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

} // namespace

std::optional<int> grantedLockSeconds(const QByteArray &lockAnswer)
{
    for (const QString &timeout : davElementTexts(lockAnswer, u"timeout")) {
        // A timeout that can't be read is passed over: "Infinite" followed by "Second-120" gives
        // 120.
        if (const std::optional<int> seconds = timeoutSeconds(timeout))
            return seconds;
    }
    return std::nullopt;
}

QList<ActiveLock> activeLocks(const QByteArray &body)
{
    QList<ActiveLock> locks;
    QXmlStreamReader reader(body);
    // Holds a value only between the start and end of an activelock; elements outside one are
    // ignored.
    std::optional<ActiveLock> current;
    bool inToken = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            continue;
        if (reader.namespaceUri() != davNamespace)
            continue;
        const QStringView name = reader.name();
        if (token == QXmlStreamReader::EndElement) {
            if (name == u"activelock" && current) {
                locks << *current;
                current.reset();
            } else if (name == u"locktoken") {
                inToken = false;
            }
            continue;
        }
        if (name == u"activelock") {
            current.emplace();
        } else if (!current) {
            continue;
        } else if (name == u"locktoken") {
            // An href counts as the token only inside locktoken, since an activelock can hold
            // other hrefs, such as the one in its lockroot.
            inToken = true;
        } else if (name == u"href" && inToken) {
            // Without IncludeChildElements a child element here is a reader error, which empties
            // the whole result below.
            current->token = reader.readElementText().trimmed();
        } else if (name == u"owner") {
            // Reads past the owner's end tag, so an href within the owner never reaches the branch
            // above.
            current->owner = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (name == u"timeout") {
            current->seconds = timeoutSeconds(reader.readElementText().trimmed());
        }
    }
    // A body that breaks off after a complete activelock still gives no locks at all.
    if (reader.hasError())
        return {};
    return locks;
}

QByteArray taggedIfHeader(const QByteArray &encodedUrl, const QString &token)
{
    // For address U and token T this gives "<U> (<T>)". toLatin1 restores the bytes that
    // lockTokenFromHeader read as Latin-1.
    return '<' + encodedUrl + "> (<" + token.toLatin1() + ">)";
}

QList<int> multistatusCodes(const QByteArray &body)
{
    // "HTTP/1.1 423 Locked"
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/\\S+\\s+(\\d{3})(\\s|$)"));
    QList<int> codes;
    for (const QString &status : davElementTexts(body, u"status")) {
        // A status text of another shape is skipped, so the list can be shorter than the number of
        // status elements and its positions don't identify a response.
        const QRegularExpressionMatch match = statusLine.match(status);
        if (match.hasMatch())
            codes << match.captured(1).toInt();
    }
    return codes;
}

} // namespace corkwren
