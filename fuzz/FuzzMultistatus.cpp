// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// A PROPFIND answer from a WebDAV server, which may be anything a server or a proxy sends, read whole
// and as it streams in. A name taken from it is one segment, never "." or "..", whatever the href; and
// where the pieces of a transfer end does not change what an answer reads as. The shortcuts for plain
// hrefs come to what the full parse of the URL comes to, and the shortcut for plain responses reads and
// refuses what the XML reader alone reads and refuses.

#include "sync/backends/DavMultistatus.h"
#include "sync/backends/DavMultistatusReader.h"

#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace corkwren;

namespace {

// What an entry's name is: the last segment of the href's decoded path.
QString parsedName(const QString &href)
{
    QString path = QUrl(href, QUrl::TolerantMode).path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool sameEntries(const QList<DavEntry> &a, const QList<DavEntry> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].href != b[i].href || a[i].name != b[i].name || a[i].etag != b[i].etag ||
            a[i].lastModified != b[i].lastModified || a[i].contentLength != b[i].contentLength ||
            a[i].isCollection != b[i].isCollection)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const DavMultistatus answer = parseMultistatus(body);
    if (!answer.error.isEmpty() && !answer.entries.isEmpty())
        std::abort();
    static const DavCollection collection(QUrl(QStringLiteral("http://dav.example/dav/base/notes/")));
    static const DavCollection escaped(QUrl(QStringLiteral("http://dav.example/dav/b%C3%A4se/notes/")));
    for (const DavEntry &entry : answer.entries) {
        if (entry.name.contains(QLatin1Char('/')) || entry.name != parsedName(entry.href))
            std::abort();
        for (const DavCollection *listed : {&collection, &escaped}) {
            const DavHrefPlace quick = placeOfHref(*listed, entry.href);
            const DavHrefPlace parsed = placeOfParsedHref(*listed, entry.href);
            if (quick.kind != parsed.kind || quick.name != parsed.name)
                std::abort();
        }
        const DavHrefPlace place = placeOfHref(collection, entry.href);
        if (place.kind == DavHrefPlace::Child &&
            (place.name.isEmpty() || place.name.contains(QLatin1Char('/')) || place.name == QLatin1String(".") ||
             place.name == QLatin1String("..")))
            std::abort();
        if (place.kind != DavHrefPlace::Child && !place.name.isEmpty())
            std::abort();
    }

    // The same answer in small pieces, their size taken from the input so that every size gets its turn.
    const qsizetype piece = 1 + qsizetype(size % 61);
    const auto readInPieces = [&body](qsizetype length, DavMultistatusReader::Reading reading, bool *read) {
        DavMultistatusReader reader(multistatusEntryCap, reading);
        QList<DavEntry> entries;
        for (qsizetype at = 0; at < body.size() && reader.feed(body.mid(at, length)); at += length)
            entries += reader.takeEntries();
        *read = reader.finish();
        return entries + reader.takeEntries();
    };
    bool read = false;
    const QList<DavEntry> entries = readInPieces(piece, DavMultistatusReader::Reading::Shortcut, &read);
    // Where both read it, they read the same. (Whether an answer in an encoding that Qt does not know
    // reads at all may depend on where its pieces end.)
    if (answer.error.isEmpty() && read && !sameEntries(entries, answer.entries))
        std::abort();
    // The XML reader alone, given the whole answer at once: in pieces of a few bytes it misses some
    // faults ("]]>" in text), which the shortcut leaves to it in longer pieces.
    bool readWhole = false;
    const QList<DavEntry> whole =
        readInPieces(body.size() + 1, DavMultistatusReader::Reading::XmlReaderOnly, &readWhole);
    bool readQuick = false;
    const QList<DavEntry> quick = readInPieces(body.size() + 1, DavMultistatusReader::Reading::Shortcut, &readQuick);
    if (readWhole != readQuick || (readWhole && !sameEntries(whole, quick)))
        std::abort();
    return 0;
}
