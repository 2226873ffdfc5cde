// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavLock.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace corkwren {

// Builds and reads the pieces of a WebDAV write lock: the LOCK body, the compliance classes, the
// lock token, the granted timeout and the If header that hands the token back. Input the readers
// cannot make sense of yields false or an empty result, not an error. Timeouts and status codes
// both come through davElementTexts, which goes by namespace and local name, so the server's
// choice of prefix does not matter.
const QByteArray lockRequestBody = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:lockinfo xmlns:d=\"DAV:\"><d:lockscope><d:exclusive/></d:lockscope>"
    "<d:locktype><d:write/></d:locktype><d:owner>CorkWren</d:owner></d:lockinfo>");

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
        if (reader.namespaceUri() == davNamespace && reader.name() == element)
            texts << reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    // Texts gathered before the error go too, so a body cut off halfway gives nothing instead of a
    // partial list.
    if (reader.hasError())
        return {};
    return texts;
}

} // namespace

bool offersLockClass(const QByteArray &davHeader)
{
    const QList<QByteArray> values = davHeader.split(',');
    for (const QByteArray &value : values) {
        // Compared as a whole value: "1, 2" matches, "1, 20" does not.
        if (value.trimmed() == "2")
            return true;
    }
    return false;
}

QString lockTokenFromHeader(const QByteArray &value)
{
    const QByteArray trimmed = value.trimmed();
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

std::optional<int> grantedLockSeconds(const QByteArray &lockAnswer)
{
    // At most nine digits, so that toInt cannot overflow: 999999999 fits an int, while
    // Second-4294967295 does not match and is passed over like "Infinite".
    static const QRegularExpression seconds(QStringLiteral("^Second-(\\d{1,9})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString &timeout : davElementTexts(lockAnswer, u"timeout")) {
        const QRegularExpressionMatch match = seconds.match(timeout);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return std::nullopt;
}

QByteArray taggedIfHeader(const QByteArray &encodedPath, const QString &token)
{
    return '<' + encodedPath + "> (<" + token.toLatin1() + ">)";
}

QList<int> multistatusCodes(const QByteArray &body)
{
    // "HTTP/1.1 423 Locked"
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/\\S+\\s+(\\d{3})(\\s|$)"));
    QList<int> codes;
    for (const QString &status : davElementTexts(body, u"status")) {
        const QRegularExpressionMatch match = statusLine.match(status);
        // Status texts without a three-digit code are skipped, so the list can be shorter than the
        // number of status elements.
        if (match.hasMatch())
            codes << match.captured(1).toInt();
    }
    return codes;
}

} // namespace corkwren
