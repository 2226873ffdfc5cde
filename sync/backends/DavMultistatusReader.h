// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/DavEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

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
class DavMultistatusReader
{
public:
    explicit DavMultistatusReader(int maxEntries = multistatusEntryCap);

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
    qsizetype bufferedBytes() const { return m_unread; }

private:
    enum class Field
    {
        None,
        Href,
        Etag,
        LastModified,
        ContentLength
    };

    void readTokens();
    void readToken(QXmlStreamReader::TokenType token);
    void endField();
    void checkTrailing();
    void fail(const QString &error);

    QXmlStreamReader m_xml;
    int m_maxEntries;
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
