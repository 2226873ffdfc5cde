// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/DavEntry.h"
#include "sync/backends/DavEtag.h"
#include "sync/backends/DavMultistatus.h"
#include "sync/backends/DavMultistatusReader.h"

#include <QTest>
#include <QUrl>

using namespace corkwren;

// Checks the WebDAV parsing functions on fixed input, with no network: the ETag helpers, the
// streamed multistatus reader and the placing of hrefs relative to a folder. Qt Test pairs a slot
// ending in _data, which fills a table, with the slot of the same name without that ending, and
// runs the latter once per row. Bodies for the reader are mostly built by response and
// multistatus, then fed in pieces of several sizes, because where an answer is cut must not change
// the result. The last two pairs work by comparison: the reader's shortcut against a plain XML
// reading, and the quick placing of an href against the one from its parsed URL. The class has no
// fields, so rows and slots share no state and can run in whatever order.
class TestWebDavParsing : public QObject
{
    Q_OBJECT

private slots:
    void normalizesEtags_data();
    void normalizesEtags();
    void tellsStrongEtags_data();
    void tellsStrongEtags();
    void tellsSendableEtags_data();
    void tellsSendableEtags();
    void tellsSameVersions_data();
    void tellsSameVersions();
    void buildsEntryEtags_data();
    void buildsEntryEtags();
    void readsMultistatus_data();
    void readsMultistatus();
    void rejectsWhatIsNoMultistatus_data();
    void rejectsWhatIsNoMultistatus();
    void keepsPropertiesAsSent();
    void capsTheEntries_data();
    void capsTheEntries();
    void capsTheText_data();
    void capsTheText();
    void readsAsTheAnswerArrives();
    void readsAsTheXmlReaderDoes_data();
    void readsAsTheXmlReaderDoes();
    void placesHrefs_data();
    void placesHrefs();
};

void TestWebDavParsing::normalizesEtags_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("expected");
    // An empty tag has to stay empty and not become a pair of quotes, because entryEtag builds a
    // synthetic tag when the etag is empty and would take a quoted nothing for a server's tag.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << " \t "
                           << "";
    // A server may send the tag without quotes. Adding them gives one spelling, so that abc and
    // "abc" compare equal later.
    QTest::newRow("bare") << "abc-123"
                          << "\"abc-123\"";
    QTest::newRow("bare, padded") << "  abc "
                                  << "\"abc\"";
    QTest::newRow("quoted") << "\"abc\""
                            << "\"abc\"";
    QTest::newRow("quoted, padded") << " \"abc\"\n"
                                    << "\"abc\"";
    QTest::newRow("weak") << "W/\"abc\""
                          << "W/\"abc\"";
    // The weak prefix is a capital W. With a small w the text counts as a bare tag and is wrapped
    // whole, the quotes inside it left as they are: w/"abc" becomes "w/"abc"".
    QTest::newRow("lower-case w is no weak prefix") << "w/\"abc\""
                                                    << "\"w/\"abc\"\"";
}

void TestWebDavParsing::normalizesEtags()
{
    QFETCH(QString, tag);
    QFETCH(QString, expected);
    QCOMPARE(normalizeEtag(tag), expected);
}

void TestWebDavParsing::tellsStrongEtags_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("strong");
    QTest::newRow("quoted") << "\"abc\"" << true;
    QTest::newRow("weak") << "W/\"abc\"" << false;
    // This is the form entryEtag makes from time and length. It is no tag of the server's, so it
    // must not pass for a strong one.
    QTest::newRow("synthetic") << "synthetic:Mon, 21 Dec 2026 09:00:00 GMT|12" << false;
    QTest::newRow("synthetic without properties") << "synthetic:|" << false;
    // Strength is judged by what the tag does not begin with: neither W/ nor synthetic: in exactly
    // that case. Quotes are not asked for, as the next row shows, where an unquoted Synthetic:x|1
    // counts as strong.
    QTest::newRow("prefixes are case-sensitive: w/") << "w/\"abc\"" << true;
    QTest::newRow("prefixes are case-sensitive: Synthetic:") << "Synthetic:x|1" << true;
}

void TestWebDavParsing::tellsStrongEtags()
{
    QFETCH(QString, tag);
    QFETCH(bool, strong);
    QCOMPARE(isStrongEtag(tag), strong);
}

void TestWebDavParsing::tellsSendableEtags_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("sendable");
    QTest::newRow("quoted") << "\"5f-2a\"" << true;
    // The visible ASCII characters apart from the double quote, which delimits the tag. Digits and
    // letters are represented by the ends of their ranges: 0 and 9, A and Z, a and z.
    QTest::newRow("every visible character") << "\"!#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\"" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("weak") << "W/\"5f-2a\"" << false;
    // A synthetic tag exists on this side alone and the server could not match it, so it is not
    // for sending.
    QTest::newRow("synthetic") << "synthetic:Mon, 21 Dec 2026 09:00:00 GMT|12" << false;
    // A tag that is sent ends up in a request header, where a line break would end the header and
    // turn the rest of the tag into a header line of its own.
    QTest::newRow("CR LF") << "\"1\"\r\nX-Injected: yes" << false;
    QTest::newRow("LF alone") << "\"1\"\nX: y" << false;
    // The NUL is joined on as a QChar because a plain C string would end at it and the row would
    // test a shorter tag.
    QTest::newRow("NUL") << QStringLiteral("\"1") + QChar(0) + QStringLiteral("\"") << false;
    QTest::newRow("space") << "\"a b\"" << false;
    QTest::newRow("tab") << "\"a\tb\"" << false;
    // DEL, 0x7f, comes directly after the tilde, 0x7e, which the row of visible characters
    // accepts. The two rows together fix the upper end of the range.
    QTest::newRow("DEL") << "\"a\x7f\"" << false;
    // The é would fit into a single header byte as Latin-1, and is refused all the same: the limit
    // is visible ASCII and not what a byte can hold.
    QTest::newRow("Latin-1") << QStringLiteral("\"caf\u00e9\"") << false;
    QTest::newRow("beyond Latin-1") << QStringLiteral("\"\u20ac\"") << false;
}

void TestWebDavParsing::tellsSendableEtags()
{
    QFETCH(QString, tag);
    QFETCH(bool, sendable);
    QCOMPARE(isSendableEtag(tag), sendable);
}

void TestWebDavParsing::tellsSameVersions_data()
{
    QTest::addColumn<QString>("known");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal strong") << "\"5f-2a\""
                                  << "\"5f-2a\"" << true;
    // Two equal weak tags are the same version here, although neither of them is strong.
    QTest::newRow("equal weak") << "W/\"5f-2a\""
                                << "W/\"5f-2a\"" << true;
    // The comparison has a direction. A weak tag already known matches a listed strong one once
    // its W/ is taken off, so W/"5f-2a" followed by "5f-2a" is no change.
    QTest::newRow("weak turned strong") << "W/\"5f-2a\""
                                        << "\"5f-2a\"" << true;
    QTest::newRow("weak and another strong") << "W/\"5f-2a\""
                                             << "\"5f-2b\"" << false;
    // The other direction does not hold: a strong tag that is now listed as weak counts as a
    // different version, even with the same text in quotes.
    QTest::newRow("strong turned weak") << "\"5f-2a\""
                                        << "W/\"5f-2a\"" << false;
    QTest::newRow("weak prefix is case-sensitive") << "w/\"5f-2a\""
                                                   << "\"5f-2a\"" << false;
    // Taking W/ off leaves an empty text, which equals the empty listed tag. Without a guard for
    // this, a file listed with no tag would look unchanged.
    QTest::newRow("bare weak prefix") << "W/"
                                      << "" << false;
    // Without its W/ the known tag is letter for letter the listed one, yet the listed one is
    // synthetic and therefore not strong, and dropping the prefix is allowed for a strong listed
    // tag only.
    QTest::newRow("synthetic never strong") << "W/synthetic:x|1"
                                            << "synthetic:x|1" << false;
    QTest::newRow("equal synthetic") << "synthetic:x|1"
                                     << "synthetic:x|1" << true;
}

void TestWebDavParsing::tellsSameVersions()
{
    QFETCH(QString, known);
    QFETCH(QString, listed);
    QFETCH(bool, same);
    QCOMPARE(isSameEtagVersion(known, listed), same);
}

void TestWebDavParsing::buildsEntryEtags_data()
{
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QString>("lastModified");
    QTest::addColumn<QString>("contentLength");
    QTest::addColumn<QString>("expected");
    QTest::newRow("server tag wins") << "\"t1\""
                                     << "Mon, 21 Dec 2026 09:00:00 GMT"
                                     << "12"
                                     << "\"t1\"";
    // A weak tag is still preferred to a synthetic one, and it keeps its W/ so that later checks
    // can tell it is weak.
    QTest::newRow("weak server tag wins") << "W/\"t1\""
                                          << ""
                                          << "12"
                                          << "W/\"t1\"";
    QTest::newRow("synthetic") << ""
                               << "Mon, 21 Dec 2026 09:00:00 GMT"
                               << "12"
                               << "synthetic:Mon, 21 Dec 2026 09:00:00 GMT|12";
    // The bar is kept although the length is missing, so a time without a length and a length
    // without a time can't produce the same text.
    QTest::newRow("synthetic, time only") << ""
                                          << "Mon, 21 Dec 2026 09:00:00 GMT"
                                          << ""
                                          << "synthetic:Mon, 21 Dec 2026 09:00:00 GMT|";
    // Even with nothing known the result is not empty but synthetic:|, the form that
    // tellsStrongEtags expects to be told apart from a strong tag.
    QTest::newRow("synthetic, nothing known") << ""
                                              << ""
                                              << ""
                                              << "synthetic:|";
}

void TestWebDavParsing::buildsEntryEtags()
{
    QFETCH(QString, etag);
    QFETCH(QString, lastModified);
    QFETCH(QString, contentLength);
    QFETCH(QString, expected);
    DavEntry entry;
    entry.etag = etag;
    entry.lastModified = lastModified;
    entry.contentLength = contentLength;
    QCOMPARE(entryEtag(entry), expected);
}

namespace {

// One response element; a tag of "-" leaves getetag out, an empty one sends it empty.
QByteArray response(const QByteArray &href, bool collection, const QByteArray &tag = "-")
{
    // The D prefix is used here without being declared, so the result can be read only inside an
    // element that binds it, as the one from multistatus does.
    QByteArray xml = "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>";
    xml += collection ? "<D:resourcetype><D:collection/></D:resourcetype>" : "<D:resourcetype/>";
    // With the default "-" the element is missing altogether, while an empty tag gives an element
    // with nothing in it. The reader has to give an empty etag for both.
    if (tag != "-")
        xml += "<D:getetag>" + tag + "</D:getetag>";
    xml += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    return xml;
}

QByteArray multistatus(const QByteArray &responses)
{
    // No line break follows the closing tag, so a body ends exactly with the 16 bytes of that tag.
    // Rows that cut a body by a number of bytes depend on this.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + responses +
           "</D:multistatus>";
}

// The reader of a streamed answer, fed in pieces of the given size.
DavMultistatus readInPieces(const QByteArray &body, qsizetype piece, int maxEntries = multistatusEntryCap)
{
    DavMultistatusReader reader(maxEntries);
    QList<DavEntry> entries;
    // feed returns false when the reader will take no more, and the loop then stops without
    // advancing. mid shortens the last piece by itself, so the size need not divide the body.
    for (qsizetype at = 0; at < body.size() && reader.feed(body.mid(at, piece)); at += piece)
        entries += reader.takeEntries();
    DavMultistatus result;
    // finish comes before the last takeEntries, because it decides whether the document was
    // complete. If it was not, the entries collected so far are dropped and the result carries
    // just the error.
    if (reader.finish())
        result.entries = entries + reader.takeEntries();
    result.error = reader.error();
    result.tooManyEntries = reader.tooManyEntries();
    return result;
}

// However the answer is cut into pieces, it reads the same as all at once.
const QList<qsizetype> pieceSizes{1, 2, 3, 7, 64, 1 << 20};

} // namespace

void TestWebDavParsing::readsMultistatus_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("etags");
    QTest::addColumn<QList<bool>>("collections");

    // The name is the last path segment, decoded: %20 becomes a space and %c3%a9 becomes é, while
    // a plus sign stays a plus sign. A collection's trailing slash is no part of its name.
    QTest::newRow("absolute paths with escapes, as Apache sends them")
        << multistatus(response("/dav/base/", true, "\"f-1\"") +
                       response("/dav/base/a%20b%c3%a9.json", false, "\"e-2\"") +
                       response("/dav/base/c+d.json", false, "\"e-3\"") + response("/dav/base/sub/", true, "\"f-4\""))
        << QStringList{"base", "a bé.json", "c+d.json", "sub"}
        << QStringList{"\"f-1\"", "\"e-2\"", "\"e-3\"", "\"f-4\""} << QList<bool>{true, false, false, true};
    // White space around an href is ignored, and both slashes at the end of deep%20er// go. The
    // responses have no getetag, which reads as an empty etag.
    QTest::newRow("full URLs, upper-case escapes, trailing slashes")
        << multistatus(response("https://dav.example.org/remote.php/dav/files/u/base/", true) +
                       response(" https://dav.example.org/remote.php/dav/files/u/base/x%2By%C3%A9.json ", false) +
                       response("http://h:8080/base/deep%20er//", true))
        << QStringList{"base", "x+yé.json", "deep er"} << QStringList{"", "", ""} << QList<bool>{true, false, true};
    // These characters should have been escaped in a URL. Sent raw, as UTF-8, they still come out
    // as the same name.
    QTest::newRow("unescaped characters") << multistatus(response("/base/é x.json", false)) << QStringList{"é x.json"}
                                          << QStringList{""} << QList<bool>{false};
    // Plain paths are their own decoding; anything a URL parser would change is left to it.
    QTest::newRow("plain paths and near-plain ones")
        << multistatus(response("/b/aZ09-._~+/", true) + response("/b/x.json?v", false) +
                       response("/b/y.json#top", false) + response("/b/%7a.json", false) +
                       response("//h/b/w.json", false) + response("/b/./v.json", false))
        << QStringList{"aZ09-._~+", "x.json", "y.json", "z.json", "w.json", "v.json"}
        << QStringList{"", "", "", "", "", ""} << QList<bool>{true, false, false, false, false, false};
    // Tags are normalised as they are read: the bare abc gains quotes, the weak tag stays weak,
    // the empty one stays empty and the padded one loses its spaces.
    QTest::newRow("bare, weak and empty tags")
        << multistatus(response("/b/1", false, "abc") + response("/b/2", false, "W/\"abc\"") +
                       response("/b/3", false, "") + response("/b/4", false, " \"q\" "))
        << QStringList{"1", "2", "3", "4"} << QStringList{"\"abc\"", "W/\"abc\"", "", "\"q\""}
        << QList<bool>{false, false, false, false};
    // Elements are recognised by namespace and local name, not by the prefix. The first response
    // uses the default namespace and the second binds z to the same one, both below one
    // multistatus.
    QTest::newRow("any prefix and the default namespace")
        << QByteArray("<multistatus xmlns=\"DAV:\"><response><href>/b/one</href><propstat><prop>"
                      "<getetag>\"1\"</getetag></prop></propstat></response>"
                      "<z:response xmlns:z=\"DAV:\"><z:href>/b/two/</z:href><z:propstat><z:prop>"
                      "<z:resourcetype><z:collection/></z:resourcetype></z:prop></z:propstat></z:response>"
                      "</multistatus>")
        << QStringList{"one", "two"} << QStringList{"\"1\"", ""} << QList<bool>{false, true};
    // The real response also holds an href, a collection and a getetag of urn:other. None of them
    // may touch the entry: it keeps its own name and tag and is no collection.
    QTest::newRow("other namespaces reusing the names")
        << multistatus("<D:response xmlns:x=\"urn:other\"><D:href>/b/real.json</D:href>"
                       "<x:href>/b/impostor.json</x:href><D:propstat><D:prop>"
                       "<D:resourcetype><x:collection/></D:resourcetype><D:getetag>\"r\"</D:getetag>"
                       "<x:getetag>\"x\"</x:getetag></D:prop></D:propstat></D:response>"
                       "<x:response xmlns:x=\"urn:other\"><D:href>/b/ghost.json</D:href></x:response>")
        // The href inside the foreign response still belongs to DAV:, but with no DAV: response around it
        // it only renames the entry being read, which has already been stored.
        << QStringList{"real.json"} << QStringList{"\"r\""} << QList<bool>{false};
    // A multistatus without responses is a valid answer with no entries and no error, unlike the
    // empty body in rejectsWhatIsNoMultistatus.
    QTest::newRow("no responses") << multistatus("") << QStringList{} << QStringList{} << QList<bool>{};
    // XML allows white space, comments and processing instructions after the root element, so the
    // reader may not treat what follows the end tag as an error without looking at it.
    QTest::newRow("space, a comment and an instruction after the end")
        << multistatus(response("/b/1", false, "\"1\"")) + " \n<!-- done -->\n<?x y?>\n"
        << QStringList{"1"} << QStringList{"\"1\""} << QList<bool>{false};
    // The é is the single byte e9, which on its own would be invalid UTF-8. It reads correctly
    // only if the declared encoding is followed.
    QTest::newRow("Latin-1, declared")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>"
                      "<D:href>/b/caf\xe9.json</D:href></D:response></D:multistatus>\n")
        << QStringList{"café.json"} << QStringList{""} << QList<bool>{false};
}

void TestWebDavParsing::readsMultistatus()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    QFETCH(QStringList, etags);
    QFETCH(QList<bool>, collections);

    // The smallest size cuts inside tags, escapes and UTF-8 sequences, while the largest, 1 << 20,
    // exceeds each body of the table and delivers it at once.
    for (const qsizetype piece : pieceSizes) {
        const DavMultistatus result = readInPieces(body, piece);
        QCOMPARE(result.error, QString());
        QStringList gotNames;
        QStringList gotEtags;
        QList<bool> gotCollections;
        // The fields are gathered into lists of their own, so one comparison covers both the
        // number and the order of the entries.
        for (const DavEntry &entry : result.entries) {
            gotNames << entry.name;
            gotEtags << entry.etag;
            gotCollections << entry.isCollection;
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotEtags, etags);
        QCOMPARE(gotCollections, collections);
    }
    // parseMultistatus takes the whole body in one call. The fields were compared above, so here
    // the number of entries is enough.
    QCOMPARE(parseMultistatus(body).entries.size(), names.size());
}

void TestWebDavParsing::rejectsWhatIsNoMultistatus_data()
{
    QTest::addColumn<QByteArray>("body");
    const QByteArray whole = multistatus(response("/b/1", false, "\"1\"") + response("/b/2", false, "\"2\""));
    QTest::newRow("empty") << QByteArray();
    // The closing multistatus tag is 16 bytes long, so cutting 20 also takes 4 from the end tag
    // before it and leaves </D:respo. The first response is complete, but the answer as a whole
    // still fails.
    QTest::newRow("truncated") << whole.left(whole.size() - 20);
    // The XML declaration and the root tag take 69 bytes, which leaves 51 of the response: its
    // href is complete and the cut falls inside the opening prop tag.
    QTest::newRow("cut inside the first response") << whole.left(120);
    QTest::newRow("mismatched tags") << QByteArray(
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/b/1</D:response></D:href></D:multistatus>");
    QTest::newRow("undeclared prefix") << QByteArray("<D:multistatus><D:response/></D:multistatus>");
    QTest::newRow("HTML page") << QByteArray("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Welcome"
                                             "</title></head><body><p>It works!<br></body></html>");
    // This is well-formed XML, so the parser itself has nothing to object to. The refusal has to
    // come from looking at the top element.
    QTest::newRow("well-formed XHTML") << QByteArray(
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><a href=\"/b/1\">1</a></body></html>");
    // The local names are right and the namespace is not. Matching by name alone would read an
    // entry here.
    QTest::newRow("multistatus of another namespace")
        << QByteArray("<m:multistatus xmlns:m=\"urn:not-dav\"><m:response><m:href>/b/1</m:href></m:response>"
                      "</m:multistatus>");
    QTest::newRow("JSON") << QByteArray("{\"files\": []}");
    // The response is in the right namespace and complete, but it stands at the top where a
    // multistatus has to be.
    QTest::newRow("responses without a multistatus")
        << QByteArray("<D:response xmlns:D=\"DAV:\"><D:href>/b/1</D:href></D:response>");
    // By the time the extra response arrives the multistatus has been read and closed without
    // error. Reading has to go on to the end of the input for this to be noticed.
    QTest::newRow("content after the end") << whole + "<D:response><D:href>/b/3</D:href></D:response>";
    QTest::newRow("text after the end") << whole + "\n and more";
    // The bytes ff and fe do not occur in UTF-8, so decoding has to fail even here, behind the
    // closed root element.
    QTest::newRow("bytes that are no UTF-8 after the end") << whole + "\n\xff\xfe\n";
}

void TestWebDavParsing::rejectsWhatIsNoMultistatus()
{
    QFETCH(QByteArray, body);
    for (const qsizetype piece : pieceSizes) {
        const DavMultistatus result = readInPieces(body, piece);
        // The piece size is the message, so a failure tells which way of cutting the body caused
        // it.
        QVERIFY2(!result.error.isEmpty(), qPrintable(QString::number(piece)));
        QVERIFY(result.entries.isEmpty());
    }
    // readInPieces drops the entries of a failed reading itself. parseMultistatus does its own
    // collecting, so it is checked separately for handing out none of the entries that came before
    // the error.
    const DavMultistatus whole = parseMultistatus(body);
    QVERIFY(!whole.error.isEmpty());
    QVERIFY(whole.entries.isEmpty());
}

void TestWebDavParsing::keepsPropertiesAsSent()
{
    // The shape of a real answer: lp1 and D are two prefixes for one namespace, and a second
    // propstat lists with status 404 the property the server does not have.
    const DavMultistatus result = parseMultistatus(
        "<D:multistatus xmlns:D=\"DAV:\" xmlns:lp1=\"DAV:\"><D:response><D:href>/b/n.json</D:href>"
        "<D:propstat><D:prop><lp1:getlastmodified>Mon, 21 Dec 2026 09:43:11 GMT</lp1:getlastmodified>"
        "<lp1:getcontentlength>417</lp1:getcontentlength><lp1:resourcetype/></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
        "<D:propstat><D:prop><D:getetag/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>"
        "</D:response></D:multistatus>");
    QCOMPARE(result.error, QString());
    QCOMPARE(result.entries.size(), 1);
    const DavEntry &entry = result.entries.first();
    QCOMPARE(entry.lastModified, QStringLiteral("Mon, 21 Dec 2026 09:43:11 GMT"));
    // The length is kept as the text that was sent and not as a number, because it goes into the
    // synthetic tag unchanged.
    QCOMPARE(entry.contentLength, QStringLiteral("417"));
    // The getetag in the 404 part is empty, so the entry ends up without a tag.
    QCOMPARE(entry.etag, QString());
    QVERIFY(!entry.isCollection);
    // With no tag from the server, the time and the length from the first propstat make up the
    // version, joined by the bar.
    QCOMPARE(entryEtag(entry), QStringLiteral("synthetic:Mon, 21 Dec 2026 09:43:11 GMT|417"));
}

void TestWebDavParsing::capsTheEntries_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("tooMany");
    QByteArray three;
    for (const char *name : {"/b/1", "/b/2", "/b/3"})
        three += response(name, false, "\"t\"");
    // The test sets the cap to 3, and a listing of exactly 3 entries is still complete.
    QTest::newRow("at the cap") << multistatus(three) << 3 << false;
    // One entry over the cap gives 0 entries and not the first 3. A shortened listing could be
    // mistaken for the whole folder.
    QTest::newRow("one more") << multistatus(three + response("/b/4", false)) << 0 << true;
    // The reader stops where the one too many begins and reads nothing after it.
    QTest::newRow("one more, then anything")
        << "<D:multistatus xmlns:D=\"DAV:\">" + three + "<D:response><D:href>/b/4</D:href> <<<& not XML" << 0 << true;
}

void TestWebDavParsing::capsTheEntries()
{
    QFETCH(QByteArray, body);
    QFETCH(int, entries);
    QFETCH(bool, tooMany);
    for (const qsizetype piece : pieceSizes) {
        const DavMultistatus result = readInPieces(body, piece, 3);
        QCOMPARE(result.entries.size(), entries);
        // The flag sets this failure apart from broken XML, for which the last row would also give
        // cause if the reader went past the cap.
        QCOMPARE(result.tooManyEntries, tooMany);
        QCOMPARE(result.error.isEmpty(), !tooMany);
    }
}

void TestWebDavParsing::capsTheText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("refused");
    const QByteArray open = "<D:multistatus xmlns:D=\"DAV:\" xmlns:x=\"urn:x\"><D:response><D:href>/b/";
    const QByteArray close = "</D:href></D:response></D:multistatus>";
    // Twice the cap leaves a good part of the text unread when the reader stops, so capsTheText
    // can check that it did not run to the end.
    const QByteArray over(2 * multistatusTextCap, 'a');
    QTest::newRow("a long name") << open + QByteArray(multistatusTextCap / 2, 'a') + close << false;
    QTest::newRow("a name beyond the cap") << open + over + close << true;
    // Each piece is short, the text they make is not.
    QByteArray pieces;
    // Rounding the division down and adding one piece puts the sum of the 4-byte texts just above
    // the cap. If the cap were 10, that would be 10 / 4 + 1 = 3 pieces and 12 bytes.
    for (qsizetype i = 0; i < multistatusTextCap / 4 + 1; ++i)
        pieces += "<x:y/>abcd";
    QTest::newRow("a name of many short pieces") << open + pieces + close << true;
    // This text belongs to no response and would not end up in an entry, but the cap holds for it
    // as well.
    QTest::newRow("a text beyond the cap in another namespace")
        << "<D:multistatus xmlns:D=\"DAV:\" xmlns:x=\"urn:x\"><x:y>" + over + "</x:y></D:multistatus>" << true;
    // The opening tag is never closed by a >, so the reader is left waiting inside it. The cap has
    // to cover unfinished markup too, not just text between tags.
    QTest::newRow("a tag that never ends") << "<D:multistatus xmlns:D=\"DAV:\"><D:response " + over << true;
}

// A text the reader would have to hold whole is refused once it passes the cap, however it comes.
void TestWebDavParsing::capsTheText()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, refused);
    for (const qsizetype piece : {qsizetype(4096), qsizetype(64) << 10}) {
        DavMultistatusReader reader;
        // This is declared outside the loop because its value afterwards is the proof: if feed
        // refused a piece, it still points inside the body, while a loop that ran out of input
        // leaves it at or beyond the end.
        qsizetype at = 0;
        qsizetype mostHeld = 0;
        for (; at < body.size() && reader.feed(body.mid(at, piece)); at += piece)
            mostHeld = qMax(mostHeld, reader.bufferedBytes());
        QCOMPARE(reader.finish(), !refused);
        QCOMPARE(reader.failed(), refused);
        // What the reader holds between two pieces stays within the cap for accepted and refused
        // bodies alike. It is measured after each piece that feed took.
        QVERIFY(mostHeld <= multistatusTextCap);
        if (refused)
            QVERIFY2(at < body.size(), "read to the end"); // stopped where the text passed the cap
    }
}

// Entries can be taken while the answer is still arriving, and the reader holds no more of the answer
// than the piece it is in the middle of.
void TestWebDavParsing::readsAsTheAnswerArrives()
{
    QByteArray responses;
    // A response is 172 to 180 bytes long here, depending on the digits of its number, so a piece
    // of 16384 bytes covers about 90 of them and the whole body comes to roughly 3.6 million
    // bytes.
    for (int i = 0; i < 20000; ++i)
        responses += response("/b/" + QByteArray::number(i) + ".json", false, "\"" + QByteArray::number(i) + "\"");
    const QByteArray body = multistatus(responses);
    const qsizetype piece = 16 << 10;
    // The reader is built with its default limits, so the default entry cap has to allow for these
    // 20000 entries.
    DavMultistatusReader reader;
    QList<DavEntry> entries;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        QVERIFY(reader.feed(body.mid(at, piece)));
        QVERIFY(reader.bufferedBytes() <= piece);
        // The number is noted before the entries are taken, to show that each piece brings new
        // ones. The final piece is exempt below, since it may hold little more than the closing
        // tag.
        const qsizetype before = entries.size();
        entries += reader.takeEntries();
        // Every piece of this answer holds several whole responses.
        if (at + piece < body.size())
            QVERIFY2(entries.size() > before, qPrintable(QString::number(at)));
    }
    QVERIFY(reader.finish());
    entries += reader.takeEntries();
    // The count together with the first name and the last tag shows that no entry was lost or
    // given out twice across the piece borders and that the ends are in order.
    QCOMPARE(entries.size(), 20000);
    QCOMPARE(entries.first().name, QStringLiteral("0.json"));
    QCOMPARE(entries.last().etag, QStringLiteral("\"19999\""));
}

void TestWebDavParsing::readsAsTheXmlReaderDoes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("shortcut"); // whether the shortcut reads any of it
    // This ends in a > and a line break. The row for an empty multistatus relies on it: it cuts
    // off these two bytes and puts /> in their place.
    const QByteArray top = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
    const QByteArray plain = response("/b/1.json", false, "\"1\"");
    // The inside is set between two plain responses. The shortcut therefore has something to read
    // even when it must leave the inside to the XML reader, which is why the last column is true
    // for so many odd rows, and the second response shows whether reading goes on correctly
    // afterwards.
    const auto body = [&](const QByteArray &inside) { return top + plain + inside + plain + "</D:multistatus>\n"; };
    const QByteArray apache =
        "<D:response xmlns:lp1=\"DAV:\" xmlns:lp2=\"http://apache.org/dav/props/\">\n<D:href>/b/2.json</D:href>\n"
        "<D:propstat>\n<D:prop>\n<lp1:resourcetype/>\n<lp1:getetag>\"1cd-6644\"</lp1:getetag>\n"
        "<lp1:getlastmodified>Tue, 05 Jan 2027 04:18:28 GMT</lp1:getlastmodified>\n"
        "<lp1:getcontentlength>461</lp1:getcontentlength>\n</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n"
        "</D:propstat>\n</D:response>\n";

    QTest::newRow("plain responses") << body("") << true << true;
    QTest::newRow("as Apache writes them") << body(apache + apache) << true << true;
    // White space may follow a name in a start or end tag and surround the equals sign, and a
    // declaration may be in single quotes. The prefix a is bound by the same tag that opens the
    // response.
    QTest::newRow("spaces and tabs in tags")
        << body("<D:response\t xmlns:a = 'DAV:' ><a:href >/b/s</a:href\n>"
                "<D:resourcetype ><D:collection\n/></D:resourcetype></D:response >")
        << true << true;
    QTest::newRow("the default namespace")
        << body("<response xmlns=\"DAV:\"><href>/b/d</href></response>") << true << true;
    // The empty declaration takes the inner href out of all namespaces, so it is no DAV: property
    // and /b/e is the href that counts.
    QTest::newRow("the default namespace left")
        << body("<D:response><x:p xmlns:x=\"urn:x\"><href xmlns=\"\">/b/n</href></x:p><D:href>/b/e</D:href>"
                "</D:response>")
        << true << true;
    // Inside D:x the prefix D stands for urn:x, and already for D:x itself. The binding ends with
    // that element, so the closing response tag is DAV: again.
    QTest::newRow("a prefix bound again inside")
        << body("<D:response><D:href>/b/o</D:href><D:x xmlns:D=\"urn:x\"><D:href>/b/p</D:href></D:x></D:response>")
        << true << true;
    // The namespace lacks the colon: DAV is a different name from DAV:, so this getetag must not
    // set the entry's tag.
    QTest::newRow("another namespace's elements") << body("<D:response><D:href>/b/q</D:href><y:getetag "
                                                          "xmlns:y=\"DAV\">\"no\"</y:getetag></D:response>")
                                                  << true << true;
    QTest::newRow("a property with elements in it")
        << body("<D:response><D:href>/b/<D:x/>r<D:y>s</D:y></D:href></D:response>") << true << true;
    QTest::newRow("an empty href and tag")
        << body("<D:response><D:href/><D:getetag></D:getetag></D:response>") << true << true;
    QTest::newRow("text beside the responses") << body("words") << true << true;
    QTest::newRow("another element beside them") << body("<D:other><D:href>/b/x</D:href></D:other>") << true << true;
    QTest::newRow("a response inside a response")
        << body("<D:response><D:href>/b/a</D:href><D:response><D:href>/b/b</D:href></D:response></D:response>") << true
        << true;
    // What the shortcut leaves to the XML reader, which may read it or refuse it.
    QTest::newRow("an entity") << body("<D:response><D:href>/b/a&amp;b</D:href></D:response>") << true << true;
    QTest::newRow("a character reference")
        << body("<D:response><D:href>/b/&#97;</D:href></D:response>") << true << true;
    // Well-formed up to here, but the entity is declared nowhere, so the document as a whole is
    // refused. The shortcut still counts as used because of the plain response in front.
    QTest::newRow("an undefined entity") << body("<D:response><D:href>/b/&nope;</D:href></D:response>") << false
                                         << true;
    // XML turns a carriage return and line feed into a single line feed. Copying the bytes as they
    // stand would leave a carriage return in lastModified, and the two readings would differ.
    QTest::newRow("a carriage return") << body("<D:response><D:href>/b/c\r\n</D:href><D:getlastmodified>a\r\nb"
                                               "</D:getlastmodified></D:response>")
                                       << true << true;
    QTest::newRow("a letter beyond ASCII")
        << body("<D:response><D:href>/b/caf\xc3\xa9</D:href></D:response>") << true << true;
    QTest::newRow("bytes that are no UTF-8")
        << body("<D:response><D:href>/b/\xff</D:href></D:response>") << false << true;
    QTest::newRow("a control character") << body("<D:response><D:href>/b/\x01</D:href></D:response>") << false << true;
    // Inside CDATA a < is ordinary text, so the <c> here is a part of the href and not the start
    // of an element.
    QTest::newRow("CDATA") << body("<D:response><D:href><![CDATA[/b/<c>]]></D:href></D:response>") << true << true;
    QTest::newRow("a comment") << body("<D:response><!-- x --><D:href>/b/m</D:href></D:response>") << true << true;
    QTest::newRow("a processing instruction")
        << body("<D:response><?x y?><D:href>/b/i</D:href></D:response>") << true << true;
    QTest::newRow("an attribute") << body("<D:response a=\"1\"><D:href>/b/t</D:href></D:response>") << true << true;
    QTest::newRow("an attribute twice") << body("<D:response a=\"1\" a=\"2\"><D:href>/b/t</D:href></D:response>")
                                        << false << true;
    // An ordinary attribute given twice is refused in the row above, whereas the XML reader
    // accepts a repeated declaration. The table records what that reader does, and the shortcut
    // has to follow it.
    QTest::newRow("a declaration twice") << body("<D:response xmlns:a=\"DAV:\" xmlns:a=\"DAV:\"/>") << true << true;
    QTest::newRow("a prefix bound to nothing") << body("<D:response xmlns:a=\"\"/>") << false << true;
    // The xml prefix is bound without a declaration, so the element is valid. Its namespace is not
    // DAV:, so it is no href of the response.
    QTest::newRow("the xml prefix") << body("<D:response><xml:href>/b/x</xml:href></D:response>") << true << true;
    QTest::newRow("the xml prefix bound elsewhere") << body("<D:response xmlns:xml=\"DAV:\"/>") << false << true;
    QTest::newRow("the xmlns prefix on an element") << body("<D:response><xmlns:a/></D:response>") << false << true;
    QTest::newRow("the xml namespace under another prefix")
        << body("<D:response xmlns:a=\"http://www.w3.org/XML/1998/namespace\"/>") << false << true;
    QTest::newRow("an undeclared prefix") << body("<D:response><Q:href>/b/u</Q:href></D:response>") << false << true;
    // The declaration on D:p goes out of scope as soon as that element closes. A binding kept too
    // long would make the following a:href readable.
    QTest::newRow("a prefix declared by a sibling")
        << body("<D:response><D:p xmlns:a=\"DAV:\"/><a:href>/b/u</a:href></D:response>") << false << true;
    QTest::newRow("mismatched tags") << body("<D:response><D:href>/b/1</D:response></D:href>") << false << true;
    // Both names resolve to the same DAV: element, but an end tag has to repeat the start tag's
    // name as written, prefix included.
    QTest::newRow("an end tag of another prefix, same namespace")
        << body("<D:response xmlns:a=\"DAV:\"><D:href>/b/1</a:href></D:response>") << false << true;
    QTest::newRow("a name that begins with a digit") << body("<D:response><1a/></D:response>") << false << true;
    QTest::newRow("a name with two colons") << body("<D:response><D:a:b/></D:response>") << false << true;
    QTest::newRow("no space between attributes")
        << body("<D:response xmlns:a=\"DAV:\"xmlns:b=\"DAV:\"/>") << false << true;
    QTest::newRow("a space inside an end tag's start") << body("<D:response></ D:response>") << false << true;
    QTest::newRow("a lone ampersand") << body("<D:response><D:href>/b/a&b</D:href></D:response>") << false << true;
    QTest::newRow("]]> in text") << body("<D:response><D:href>/b/a]]>b</D:href></D:response>") << false << true;
    QTest::newRow("a less-than sign in a declaration") << body("<D:response xmlns:a=\"a<b\"/>") << false << true;
    QTest::newRow("an unquoted declaration") << body("<D:response xmlns:a=DAV:/>") << false << true;
    // Nothing in the body is wrong, it just stops. The error therefore comes from finish and not
    // from a piece that feed refuses.
    QTest::newRow("a response cut short") << top + plain + "<D:response><D:href>/b/2" << false << true;
    QTest::newRow("no end of the multistatus") << top + plain << false << true;
    QTest::newRow("content after the end") << body("") + plain << false << true;
    QTest::newRow("an empty multistatus") << top.left(top.size() - 2) + "/>" << true << false;
    // The root holds white space but no element, so there is nothing for the shortcut to read and
    // its count has to stay 0.
    QTest::newRow("only space inside") << top + " \n\t </D:multistatus>" << true << false;
    // An href of over 20480 bytes, longer than the pieces used here except the largest, so that
    // the response has to be put together from several of them.
    QTest::newRow("a longer response than servers send")
        << body("<D:response><D:href>/b/" + QByteArray(20 << 10, 'l') + "</D:href></D:response>") << true << true;

    // Documents whose every byte the XML reader reads.
    QTest::newRow("Latin-1, declared")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><D:multistatus xmlns:D=\"DAV:\">" + plain +
               "<D:response><D:href>/b/caf\xe9</D:href></D:response></D:multistatus>"
        << true << false;
    // The length is given because every other byte is a NUL, at which the constructor would
    // otherwise stop. It is 2 bytes of byte order mark and 31 characters of 2 bytes each, 64 in
    // all.
    QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0D\0:\0m\0u\0l\0t\0i\0s\0t\0a\0t\0u\0s\0 \0x\0m\0l\0n\0s\0:\0D\0="
                                          "\0\"\0D\0A\0V\0:\0\"\0/\0>\0",
                                          64)
                            << true << false;
    QTest::newRow("a byte order mark") << "\xef\xbb\xbf" + body("") << true << false;
    // The href is known only to a reader that has processed the document type, where the entity e
    // is defined as /b/e. Such a document is left to the XML reader from start to end.
    QTest::newRow("a document type with an entity")
        << "<!DOCTYPE D:multistatus [<!ENTITY e \"/b/e\">]>\n<D:multistatus xmlns:D=\"DAV:\">" + plain +
               "<D:response><D:href>&e;</D:href></D:response></D:multistatus>"
        << true << false;
    // Neither the > in the comment nor the one in the attribute value ends its markup. Looking for
    // the next > would find the wrong place to begin, and the shortcut is still expected to be
    // used.
    QTest::newRow("a comment in the prolog with a > in it")
        << "<!-- a > b -->\n<D:multistatus xmlns:D=\"DAV:\" xmlns:x=\"a>b\">" + plain + "</D:multistatus>" << true
        << true;
    // The response inside is a plain one, but the top element already rules the document out, so
    // the shortcut must not have read a single element.
    QTest::newRow("a top element of another name")
        << "<D:other xmlns:D=\"DAV:\">" + plain + "</D:other>" << false << false;
}

// The shortcut reads what the XML reader reads from the whole answer, and refuses what it refuses,
// however the pieces fall. (The XML reader's words for an error may depend on where its pieces end, and
// in pieces of a few bytes it lets "]]>" in text pass.)
void TestWebDavParsing::readsAsTheXmlReaderDoes()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, readable);
    QFETCH(bool, shortcut);
    // The same loop as readInPieces, but with a choice of how to read and, if asked for, the
    // number of elements the shortcut took.
    const auto read = [&body](qsizetype piece, DavMultistatusReader::Reading reading, qsizetype *quick = nullptr) {
        DavMultistatusReader reader(multistatusEntryCap, reading);
        QList<DavEntry> entries;
        for (qsizetype at = 0; at < body.size() && reader.feed(body.mid(at, piece)); at += piece)
            entries += reader.takeEntries();
        DavMultistatus result;
        if (reader.finish())
            result.entries = entries + reader.takeEntries();
        result.error = reader.error();
        if (quick)
            *quick = reader.shortcutElements();
        return result;
    };
    // A piece larger than the body puts all of it into one feed. This reading without the shortcut
    // is the reference for the ones below.
    const DavMultistatus whole = read(body.size() + 1, DavMultistatusReader::Reading::XmlReaderOnly);
    // The expectation in the table is first checked against the XML reader alone, so a wrong row
    // shows up here and is not blamed on the shortcut.
    QVERIFY2(whole.error.isEmpty() == readable, qPrintable(whole.error));
    for (const qsizetype piece : pieceSizes) {
        qsizetype quick = 0;
        const DavMultistatus got = read(piece, DavMultistatusReader::Reading::Shortcut, &quick);
        const QByteArray where = "in pieces of " + QByteArray::number(piece) + ": " + got.error.toUtf8();
        QVERIFY2(got.error.isEmpty() == readable, where.constData());
        // A difference in number ends the test at this point, which the loop below needs: it uses
        // the same index for both lists.
        QCOMPARE(got.entries.size(), whole.entries.size());
        for (qsizetype i = 0; i < got.entries.size(); ++i) {
            const DavEntry &a = got.entries[i];
            const DavEntry &b = whole.entries[i];
            QCOMPARE(a.href, b.href);
            QCOMPARE(a.name, b.name);
            QCOMPARE(a.etag, b.etag);
            QCOMPARE(a.lastModified, b.lastModified);
            QCOMPARE(a.contentLength, b.contentLength);
            QCOMPARE(a.isCollection, b.isCollection);
        }
        // The shortcut must actually have been used, in pieces of one byte as well. Otherwise the
        // comparison could pass with the XML reader doing all the work.
        QVERIFY2((quick > 0) == shortcut, where.constData());
    }
}

void TestWebDavParsing::placesHrefs_data()
{
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("href");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    // The folder has an escaped space, a port that is not the default and a slash at its end, so
    // the rows below can vary each of these in the href.
    const QString notes = QStringLiteral("http://dav.example:8080/dav/my%20base/CorkWren/notes/");
    // The kinds are held as int because the column is declared as int, and Qt Test checks the type
    // of each value put into a row against its column.
    const int outside = DavHrefPlace::Outside;
    const int child = DavHrefPlace::Child;
    const int self = DavHrefPlace::Collection;
    QTest::newRow("absolute path") << notes << "/dav/my%20base/CorkWren/notes/a.json" << child << "a.json";
    QTest::newRow("full URL") << notes << "http://dav.example:8080/dav/my%20base/CorkWren/notes/a.json" << child
                              << "a.json";
    // Host names do not depend on case, but paths do, as the row with the folder in capitals
    // shows.
    QTest::newRow("host in capitals") << notes << "http://DAV.Example:8080/dav/my%20base/CorkWren/notes/a.json" << child
                                      << "a.json";
    // Paths are compared by what their escapes mean: %6E is n, so %6Eotes is the folder notes, and
    // a raw space equals %20. The plus sign in the name is no space.
    QTest::newRow("other escapes of the same path")
        << notes << "/dav/my base/CorkWren/%6Eotes/%c3%a9%20x+y.json" << child << "é x+y.json";
    QTest::newRow("a member folder") << notes << "/dav/my%20base/CorkWren/notes/sub/" << child << "sub";
    QTest::newRow("doubled slash") << notes << "/dav/my%20base/CorkWren/notes//a.json" << child << "a.json";
    // A relative href is resolved against the folder's address, where the slash at the end makes
    // it a name inside the folder and not beside it.
    QTest::newRow("relative name") << notes << "a.json" << child << "a.json";
    // A listing usually contains the folder itself. It gets a kind of its own and no name, so that
    // it is not taken for one of its members.
    QTest::newRow("the folder itself") << notes << "/dav/my%20base/CorkWren/notes/" << self << "";
    QTest::newRow("the folder without its slash") << notes << "/dav/my%20base/CorkWren/notes" << self << "";
    QTest::newRow("dot dot") << notes << "/dav/my%20base/CorkWren/notes/../info.json" << outside << "";
    QTest::newRow("escaped dot dot") << notes << "/dav/my%20base/CorkWren/notes/%2e%2e/info.json" << outside << "";
    QTest::newRow("escaped dot dot as the name") << notes << "/dav/my%20base/CorkWren/notes/%2E%2E" << outside << "";
    // Resolved, this would be a.json in the folder. It is refused nevertheless: a dot segment in
    // the href puts it outside, wherever the path ends up.
    QTest::newRow("dot dot that comes back") << notes << "/dav/my%20base/CorkWren/x/../notes/a.json" << outside << "";
    QTest::newRow("dot") << notes << "/dav/my%20base/CorkWren/notes/./a.json" << outside << "";
    QTest::newRow("escaped dot as the name") << notes << "/dav/my%20base/CorkWren/notes/%2e" << outside << "";
    // Decoded, the last segment would be ../../info.json, a name that leads out of the folder once
    // it is used as a path. An escaped slash in the name is therefore refused in either case.
    QTest::newRow("escaped slash") << notes << "/dav/my%20base/CorkWren/notes/..%2F..%2Finfo.json" << outside << "";
    QTest::newRow("escaped slash, lower case") << notes << "/dav/my%20base/CorkWren/notes/a%2fb.json" << outside << "";
    QTest::newRow("relative dot dot") << notes << "../info.json" << outside << "";
    // A member is a direct one. The path does begin with the folder, but a further segment follows
    // the next slash.
    QTest::newRow("one level deeper") << notes << "/dav/my%20base/CorkWren/notes/sub/a.json" << outside << "";
    QTest::newRow("a sibling folder") << notes << "/dav/my%20base/CorkWren/locks/a.json" << outside << "";
    QTest::newRow("the parent") << notes << "/dav/my%20base/CorkWren/" << outside << "";
    QTest::newRow("another path") << notes << "/elsewhere/a.json" << outside << "";
    // The folder's name is only the beginning of this segment. A comparison of beginnings has to
    // end at a slash, or notesx would pass for notes.
    QTest::newRow("a longer folder name") << notes << "/dav/my%20base/CorkWren/notesx/a.json" << outside << "";
    // The path fits and the server does not. Scheme, host and port have to agree as well, which
    // the following rows vary one at a time.
    QTest::newRow("another host") << notes << "http://evil.example:8080/dav/my%20base/CorkWren/notes/a.json" << outside
                                  << "";
    QTest::newRow("another port") << notes << "http://dav.example:8081/dav/my%20base/CorkWren/notes/a.json" << outside
                                  << "";
    QTest::newRow("another scheme") << notes << "https://dav.example:8080/dav/my%20base/CorkWren/notes/a.json"
                                    << outside << "";
    QTest::newRow("no host in the address") << notes << "http:///dav/my%20base/CorkWren/notes/a.json" << outside << "";
    // Port 443 is what https uses when none is given, so both addresses mean the same server.
    QTest::newRow("default port spelt out") << "https://dav.example/base/"
                                            << "https://dav.example:443/base/a.json" << child << "a.json";

    // Hrefs that begin with the folder's path as this side spells it, each of which the shortcut either
    // judges as the parse would or leaves to it.
    QTest::newRow("plain: every character of a plain name")
        << notes << "/dav/my%20base/CorkWren/notes/aZ09-._~+.json" << child << "aZ09-._~+.json";
    QTest::newRow("plain: padded") << notes << " \n/dav/my%20base/CorkWren/notes/a.json\t" << child << "a.json";
    QTest::newRow("plain: an escape in the name")
        << notes << "/dav/my%20base/CorkWren/notes/a%20b%2Bc.json" << child << "a b+c.json";
    QTest::newRow("plain: an escaped letter in the name")
        << notes << "/dav/my%20base/CorkWren/notes/%61.json" << child << "a.json";
    QTest::newRow("plain: a raw space in the name")
        << notes << "/dav/my%20base/CorkWren/notes/a b.json" << child << "a b.json";
    QTest::newRow("plain: a letter beyond ASCII in the name")
        << notes << QStringLiteral("/dav/my%20base/CorkWren/notes/\u00e9.json") << child
        << QStringLiteral("\u00e9.json");
    QTest::newRow("plain: a trailing slash") << notes << "/dav/my%20base/CorkWren/notes/a.json/" << child << "a.json";
    QTest::newRow("plain: two trailing slashes")
        << notes << "/dav/my%20base/CorkWren/notes/a.json//" << child << "a.json";
    QTest::newRow("plain: a query") << notes << "/dav/my%20base/CorkWren/notes/a.json?x" << child << "a.json";
    QTest::newRow("plain: a fragment") << notes << "/dav/my%20base/CorkWren/notes/a.json#x" << child << "a.json";
    // The path ends at the question mark, so the dot segments belong to the query and have no
    // effect, and what remains is the folder itself.
    QTest::newRow("plain: a query that names another file")
        << notes << "/dav/my%20base/CorkWren/notes/?/../info.json" << self << "";
    QTest::newRow("plain: a dot") << notes << "/dav/my%20base/CorkWren/notes/." << outside << "";
    QTest::newRow("plain: dot dot") << notes << "/dav/my%20base/CorkWren/notes/.." << outside << "";
    // One and two dots have a meaning in a path, three do not. This is an ordinary file name.
    QTest::newRow("plain: three dots") << notes << "/dav/my%20base/CorkWren/notes/..." << child << "...";
    QTest::newRow("plain: a dot dot further on")
        << notes << "/dav/my%20base/CorkWren/notes/../notes/a.json" << outside << "";
    // Segments are separated by / alone, so this is a single one that merely begins with two dots,
    // and the backslash stays in the name.
    QTest::newRow("plain: a backslash") << notes << "/dav/my%20base/CorkWren/notes/..\\info.json" << child
                                        << "..\\info.json";
    QTest::newRow("plain: a colon") << notes << "/dav/my%20base/CorkWren/notes/a:b.json" << child << "a:b.json";
    // %65 is the letter e, so this is the same folder in a spelling that does not match character
    // by character and needs decoding first.
    QTest::newRow("plain: the folder in other escapes")
        << notes << "/dav/my%20base/CorkWren/not%65s/a.json" << child << "a.json";
    QTest::newRow("plain: the folder in capitals") << notes << "/DAV/my%20base/CorkWren/notes/a.json" << outside << "";
    // Only the digits of an escape may differ in case; a path of hex letters is still a path.
    QTest::newRow("plain: a folder of hex letters in capitals") << "http://dav.example/cafe/notes/"
                                                                << "/CAFE/notes/a.json" << outside << "";
    QTest::newRow("plain: another folder of the same start")
        << notes << "/dav/my%20base/CorkWren/notes-old/a.json" << outside << "";
    // Two slashes at the start introduce a host. Here dav is read as the server and
    // /my%20base/CorkWren/notes/a.json as the path, so neither fits.
    QTest::newRow("plain: an authority in front") << notes << "//dav/my%20base/CorkWren/notes/a.json" << outside << "";
    const QString escaped = QStringLiteral("http://dav.example/B%C3%BCro/notes/");
    QTest::newRow("plain: escapes of the folder in lower case")
        << escaped << "/B%c3%bcro/notes/a.json" << child << "a.json";
    QTest::newRow("plain: escapes of the folder in mixed case")
        << escaped << "/B%c3%BCro/notes/a.json" << child << "a.json";
    QTest::newRow("plain: the folder unescaped")
        << escaped << QStringLiteral("/B\u00fcro/notes/a.json") << child << "a.json";
    // %C3%BD is ý and not ü, which is %C3%BC. Ignoring the case of the digits must not go as far
    // as ignoring their value.
    QTest::newRow("plain: another escape in the folder") << escaped << "/B%C3%BDro/notes/a.json" << outside << "";
    // An escaped slash is refused in a member's name but is allowed in the folder's own path,
    // where it just has to match apart from the case of its digits.
    QTest::newRow("plain: a folder with an escaped slash") << "http://dav.example/a%2Fb/notes/"
                                                           << "/a%2fb/notes/x.json" << child << "x.json";
    // An escaped slash does not separate segments: a%2Fb is one folder and a/b are two, so
    // decoding both sides before comparing would wrongly make them equal.
    QTest::newRow("plain: that folder with a real slash") << "http://dav.example/a%2Fb/notes/"
                                                          << "/a/b/notes/x.json" << outside << "";
    // The href repeats the folder's spelling exactly and is still outside, because the dot segment
    // rule applies to the whole path and not just to the part after the folder.
    QTest::newRow("plain: a folder with a dot segment") << "http://dav.example/a/./notes/"
                                                        << "/a/./notes/x.json" << outside << "";
    // The folder's path itself begins with //x, but an href that begins this way names x as the
    // host. Equal text is not enough for a match here.
    QTest::newRow("plain: a folder whose path begins with two slashes") << "http://dav.example//x/notes/"
                                                                        << "//x/notes/a.json" << outside << "";
    // Without a slash at the end the folder's path is a plain beginning of notesx.json. The
    // segment border has to be checked even though the folder does not supply it.
    QTest::newRow("plain: a folder without its slash") << "http://dav.example/a/notes"
                                                       << "/a/notesx.json" << outside << "";
    QTest::newRow("plain: a folder with a doubled slash") << "http://dav.example/a//notes/"
                                                          << "/a//notes/x.json" << child << "x.json";
}

// Every href is judged twice: as a listing judges it, with its shortcut for plain hrefs, and from the
// parsed URL alone. Both must come to the same place.
void TestWebDavParsing::placesHrefs()
{
    QFETCH(QString, collection);
    QFETCH(QString, href);
    QFETCH(int, kind);
    QFETCH(QString, name);
    // The braces matter: with parentheses this line would declare a function that takes a QUrl
    // named collection, and not a variable.
    const DavCollection listed{QUrl(collection)};
    // Both functions get the same folder and href and are held to the same expectation, so a
    // shortcut that judges differently from the parse fails the row.
    for (const DavHrefPlace &place : {placeOfHref(listed, href), placeOfParsedHref(listed, href)}) {
        QCOMPARE(int(place.kind), kind);
        QCOMPARE(place.name, name);
    }
}

// The tests need no application object and no event loop, so the main function is made without
// one. The moc file is included below because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_APPLESS_MAIN(TestWebDavParsing)
#include "TestWebDavParsing.moc"
