// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/DavEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

#include <utility>

namespace corkwren {

// Far more entries than any sync folder holds; a listing beyond it is refused rather than held.
inline constexpr int multistatusEntryCap = 200000;
// Far longer than any name, tag or date a server sends. A longer text in an answer, or any piece of the
// XML that goes on for longer without ending, is refused: the reader would have to hold all of it.
inline constexpr qsizetype multistatusTextCap = qsizetype(1) << 20;

// Reads a multistatus answer as it arrives, piece by piece, keeping no more of it than the piece of XML
// it is in the middle of and the entries not yet taken. Only elements of the "DAV:" namespace count,
// whatever prefix the server chose; names come from the decoded href path without trailing slashes. An
// answer with more than maxEntries responses is refused as soon as the one too many begins.
// A listing of thousands of files is nearly all responses in the same few plain forms. Inside the
// multistatus element, a response made only of tags, namespace declarations and plain ASCII text is read
// by a shortcut that reports what the XML reader would for it; from the first piece of the answer that
// the shortcut cannot vouch for, the XML reader reads the rest.
class DavMultistatusReader
{
public:
    enum class Reading
    {
        Shortcut,     // plain responses by the shortcut, the rest by the XML reader
        XmlReaderOnly // everything by the XML reader, which the shortcut must agree with
    };

    explicit DavMultistatusReader(int maxEntries = multistatusEntryCap, Reading reading = Reading::Shortcut);

    // Reads what this piece of the body completes. False once the answer is known to be unusable; what
    // follows is then not read, and error() says why.
    bool feed(const QByteArray &piece);
    // The body is complete: an answer cut short, or one that holds no multistatus, is an error.
    bool finish();
    // The entries read since the last call, in document order. None must be used when the answer turns
    // out to be an error, even those taken before.
    QList<DavEntry> takeEntries();

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    bool tooManyEntries() const { return m_tooManyEntries; }
    // How much of the body the reader holds that it has not read into tokens yet (about).
    qsizetype bufferedBytes() const { return m_unread + m_pending.size(); }
    // How many elements inside the multistatus the shortcut read.
    qsizetype shortcutElements() const { return m_shortcutElements; }

private:
    enum class Field
    {
        None,
        Href,
        Etag,
        LastModified,
        ContentLength
    };

    // Who reads the bytes that come next.
    enum class Stage
    {
        Prolog,    // the XML reader, one tag at a time, until the top element has begun
        Responses, // the shortcut, one element inside the multistatus at a time
        Xml        // the XML reader, all of it
    };

    void feedXml(const QByteArray &piece);
    void readPending();
    void readPendingProlog();
    void readPendingResponses();
    void handOverToXml(qsizetype from);
    void readTokens();
    void watchProlog(QXmlStreamReader::TokenType token);
    void readToken(QXmlStreamReader::TokenType token);
    template<typename View>
    void readFieldToken(QXmlStreamReader::TokenType token, View text);
    template<typename View>
    void readElementToken(QXmlStreamReader::TokenType token, View name);
    void endField();
    void checkTrailing();
    void fail(const QString &error);

    QXmlStreamReader m_xml;
    int m_maxEntries;
    Stage m_stage;
    // What has arrived but is not read yet, before the XML reader reads everything: the bytes after the
    // last tag of the prolog, or after the last element the shortcut read.
    QByteArray m_pending;
    qsizetype m_fedToXml = 0; // in the prolog
    qsizetype m_searched = 0; // how far m_pending was looked through for what it waits for
    QByteArray m_awaitedEnd;  // what ends the element that the shortcut found unfinished
    qsizetype m_shortcutElements = 0;
    bool m_prologIsAscii = true;
    bool m_prologIsUtf8 = true; // as the declaration says, or for want of one
    bool m_sawDtd = false;
    // The namespaces the multistatus element declares, for the shortcut: a prefix ("" for the default)
    // and whether it names "DAV:".
    QList<std::pair<QByteArray, bool>> m_topNamespaces;
    int m_entriesRead = 0;
    DavEntry m_current;
    QList<DavEntry> m_entries;
    // The property whose text is being read, with the depth of the elements inside it: as for
    // readElementText(IncludeChildElements), everything within the property is its text.
    Field m_field = Field::None;
    int m_fieldDepth = 0;
    QString m_text;
    bool m_sawMultistatus = false;
    bool m_ended = false;  // the XML reader read the document's end
    QByteArray m_trailing; // what came after that
    bool m_finished = false;
    qsizetype m_unread = 0;
    QString m_error;
    bool m_tooManyEntries = false;
};

} // namespace corkwren
