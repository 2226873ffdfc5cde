// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/NoteImport.h"
#include "transfer/NoteXmlReader.h"
#include "transfer/SourceFile.h"
#include "transfer/StickyReader.h"
#include "transfer/VJournalReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace corkwren;

namespace {

// The build has to define CORKWREN_TEST_DATA as a quoted string: it is joined with "/import" at
// compile time.
const QString fixtures = QStringLiteral(CORKWREN_TEST_DATA "/import");

// Keeps the order in which the reader returned the notes and does not sort, so the tests settle
// that order too.
QStringList texts(const ImportResult &result)
{
    QStringList all;
    for (const ImportedNote &note : result.notes)
        all.append(note.text);
    return all;
}

// One line per problem with its path, used as the message when a check fails, so the log says what
// the reader complained of.
QString problemsOf(const ImportResult &result)
{
    QStringList lines;
    for (const ImportProblem &problem : result.problems)
        lines.append(problem.path + QStringLiteral(": ") + problem.message);
    return lines.join(QLatin1Char('\n'));
}

// Every file below folder with its content's digest and its modification time.
QMap<QString, QString> stateOf(const QString &folder)
{
    QMap<QString, QString> state;
    // Hidden and System bring in dot files, broken links and pipes as well. Folders are listed
    // too, and their modification time changes when an entry is added or removed, so a stray file
    // shows up even where no existing file was touched.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray digest;
        // Only plain files are read. A folder keeps an empty digest and is compared by its time
        // alone.
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        state.insert(path, QString::fromLatin1(digest) + QLatin1Char(' ') +
                               QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()));
    }
    return state;
}

// Makes the folders above the file first. If that fails, so does opening the file, and a short
// write counts as failure too, so true means that every byte was taken.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Wraps title and content in the smallest complete note. Both go in exactly as given, without
// escaping, so that a test can pass tags, character references or an undeclared entity.
QByteArray noteXml(const QByteArray &title, const QByteArray &content)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<note version=\"0.3\" "
           "xmlns=\"http://beatniksoftware.com/tomboy\" xmlns:size=\"http://beatniksoftware.com/tomboy/size\" "
           "xmlns:link=\"http://beatniksoftware.com/tomboy/link\"><title>" +
           title + "</title><text xml:space=\"preserve\"><note-content version=\"0.1\">" + content +
           "</note-content></text></note>\n";
}

} // namespace

// Checks the import from two sides. Some tests go through readNotesFrom() with a file or a folder,
// as the program would; others hand bytes or text straight to one parser to settle its finer
// rules. Most are tables: Qt Test calls the _data slot once, then its partner for each row. What
// can't be read is expected as a problem beside the notes, never as a silent loss.
class TestImportReaders : public QObject
{
    Q_OBJECT

private slots:
    void readsEverySource_data();
    void readsEverySource();
    void keepsPlaceSizeAndColour();
    void noteMarkupAsMarkers_data();
    void noteMarkupAsMarkers();
    void calendarEntries_data();
    void calendarEntries();
    void stickyMarks_data();
    void stickyMarks();
    void textStaysAsItWas_data();
    void textStaysAsItWas();
    void damagedAndHostileFiles_data();
    void damagedAndHostileFiles();
    void linksInAFolder();
};

// Paths are relative to the fixture folder, and the last column is the number of problems, so a
// row can expect notes and a problem together.
void TestImportReaders::readsEverySource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("problems");

    // The third pad's text file is gone: that pad is a problem, the others come over.
    QTest::newRow("Xpad folder") << QStringLiteral("xpad")
                                 << QStringList{QStringLiteral("Dentist on Tuesday\nbring the insurance card\n"),
                                                QStringLiteral("Wi-Fi: café-guest\npassword in the drawer")}
                                 << 1;
    // Naming one pad's info file brings that pad alone, so the third pad's missing text is no
    // problem here.
    QTest::newRow("one Xpad pad") << QStringLiteral("xpad/info-P2W6NC")
                                  << QStringList{QStringLiteral("Wi-Fi: café-guest\npassword in the drawer")} << 0;
    // The template is no note, and the backup folder of deleted notes is left alone.
    QTest::newRow("Gnote folder")
        << QStringLiteral("gnote")
        << QStringList{QStringLiteral("Packing list\n\nTake **the passports** and *two* adapters, ~~the old map~~.\n"
                                      "- Clothes\n  - rain jacket\n  - socks\n- Charger **and cable** \n"
                                      "See Trip plan and https://example.org/rail, [ ] stays text.\n"
                                      "Big marked code\nBold **over**\n**two lines**"),
                       QStringLiteral("Recipe & notes\n200 g flour < 250 g sugar")}
        << 0;
    // A title and its description become one text, the title on the first line. Commas, semicolons
    // and the backslash appear without the escapes iCalendar puts before them, and a folded line
    // is whole again. The doubled backslash is C++ spelling for a single one. An entry without a
    // description is just its title.
    QTest::newRow("KNotes calendar")
        << QStringLiteral("knotes/notes.ics")
        << QStringList{QStringLiteral("Call Marta\nabout the bike, the lights; and the lock\\key.\na folded line "
                                      "continues here"),
                       QStringLiteral("Shopping\n**milk** & bread\n- eggs\n- tea"), QStringLiteral("Only a title")}
        << 0;
    // An empty note is still read; the import leaves it out.
    QTest::newRow("Sticky") << QStringLiteral("sticky/notes.json")
                            << QStringList{QStringLiteral("Garden\n- [x] buy seeds\n- [ ] water the roses\n- compost"),
                                           QStringLiteral("Monthly\nPay the rent"), QString()}
                            << 0;
    // Markdown is taken over letter for letter, as its markers are the ones the other sources'
    // markup is turned into. The byte order mark itself is no part of the text.
    QTest::newRow("text and Markdown folder")
        << QStringLiteral("text")
        << QStringList{QStringLiteral("Plain text note\nwith two lines\n"),
                       QStringLiteral("# Heading\n\n- [ ] unticked\n- [x] ticked\n**bold** and *italic*\n"),
                       QStringLiteral("With a byte order mark")}
        << 0;
    QTest::newRow("one Markdown file") << QStringLiteral("text/second.md")
                                       << QStringList{QStringLiteral(
                                              "# Heading\n\n- [ ] unticked\n- [x] ticked\n**bold** and *italic*\n")}
                                       << 0;
}

void TestImportReaders::readsEverySource()
{
    QFETCH(QString, path);
    QFETCH(QStringList, expected);
    QFETCH(int, problems);

    // From a copy that nobody may write to: reading needs no more, and leaves every byte and time as it was.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("source"));
    // The target does not exist yet, so cp makes it the copy of the fixture folder itself and not
    // a folder inside it. The option -a keeps the modification times. execute() waits for the
    // program to end, so the copy is complete before the next step.
    QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), fixtures, copy}) == 0);
    // Folders lose the right too, so a reader can't leave a lock or temporary file beside the
    // source either.
    QVERIFY(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a-w"), copy}) == 0);
    // Taken once the copy and its rights are settled, so that a difference later can only come
    // from reading.
    const QMap<QString, QString> before = stateOf(copy);

    const ImportResult result = readNotesFrom(QDir(copy).filePath(path));
    QCOMPARE(texts(result), expected);
    // The count is checked with the list of problems as the message, as a bare number would not
    // say which file failed.
    QVERIFY2(result.problems.size() == problems, qPrintable(problemsOf(result)));
    QCOMPARE(stateOf(copy), before);
    // The temporary folder deletes itself at the end, and entries can't be removed from a folder
    // without write permission.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), copy});
}

void TestImportReaders::keepsPlaceSizeAndColour()
{
    const ImportResult xpad = readNotesFrom(fixtures + QStringLiteral("/xpad"));
    // Checked first, because at() with an index out of range stops the whole program instead of
    // failing one test.
    QCOMPARE(xpad.notes.size(), 2);
    QCOMPARE(xpad.notes.at(0).position, std::optional<QPoint>(QPoint(310, 120)));
    QCOMPARE(xpad.notes.at(0).size, QSize(240, 180));
    QCOMPARE(xpad.notes.at(0).color, QColor(173, 216, 230));
    // A pad that follows the default style has that style's colour, not its own.
    QCOMPARE(xpad.notes.at(1).color, QColor(255, 238, 153));
    // The problem names the text file that is gone, not the info file that points to it, so the
    // user learns what is missing.
    QVERIFY(xpad.problems.first().path.endsWith(QLatin1String("content-GONE00")));

    const ImportResult sticky = readNotesFrom(fixtures + QStringLiteral("/sticky/notes.json"));
    QCOMPARE(sticky.notes.at(0).position, std::optional<QPoint>(QPoint(400, 300)));
    QCOMPARE(sticky.notes.at(0).size, QSize(250, 210));
    QCOMPARE(sticky.notes.at(0).color, QColor(0, 128, 0));
    // No place is an empty optional and not the point (0, 0), which is a real place on the screen.
    // A missing size is likewise an invalid QSize, not one of zero.
    QCOMPARE(sticky.notes.at(1).position, std::nullopt);
    QVERIFY(!sticky.notes.at(1).size.isValid());

    const ImportResult gnote = readNotesFrom(fixtures + QStringLiteral("/gnote"));
    QCOMPARE(gnote.notes.at(0).size, QSize(450, 360));
    QCOMPARE(gnote.notes.at(0).position, std::optional<QPoint>(QPoint(120, 80)));
    // An invalid colour means that the source had none to give, which leaves the choice to whoever
    // takes in the note.
    QVERIFY(!gnote.notes.at(0).color.isValid());
}

// Content is the inside of the note-content element, in which the title is normally repeated as
// the first line.
void TestImportReaders::noteMarkupAsMarkers_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("T") << QByteArray("T\nbody") << QStringLiteral("T\nbody");
    // Markdown does not take "** b **" as bold, since a marker next to a space opens nothing. The
    // spaces inside the tag therefore move out: "a", a space, "**b**", a space, "c".
    QTest::newRow("spaces stay outside the markers")
        << QByteArray("T") << QByteArray("T\na<bold> b </bold>c") << QStringLiteral("T\na **b** c");
    QTest::newRow("nested styles stay nested")
        << QByteArray("T") << QByteArray("T\n<bold>a <italic>b</italic> c</bold>") << QStringLiteral("T\n**a *b* c**");
    // Italic goes on where bold ends, which markers can't express directly. So both are closed
    // after "b", the inner one first, which gives "***"; italic is then opened again for "c", with
    // the space before it left outside.
    QTest::newRow("styles that overlap") << QByteArray("T")
                                         << QByteArray("T\n<bold>a <italic>b</italic></bold><italic> c</italic>")
                                         << QStringLiteral("T\n**a *b*** *c*");
    // A marker pair has to stay within one line, so each line gets a pair of its own.
    QTest::newRow("a style over two lines closes at the line end")
        << QByteArray("T") << QByteArray("T\n<strikethrough>one\ntwo</strikethrough>")
        << QStringLiteral("T\n~~one~~\n~~two~~");
    // Bold round a lone space would leave "****" or stray markers behind. The space survives and
    // the markers are dropped.
    QTest::newRow("a style round nothing writes nothing")
        << QByteArray("T") << QByteArray("T\nx<bold> </bold>y<italic></italic>") << QStringLiteral("T\nx y");
    // The line break inside the first item ends that item and does not add a blank line. The dash
    // and its space are written even when nothing follows.
    QTest::newRow("an empty list item")
        << QByteArray("T")
        << QByteArray("T\n<list><list-item dir=\"ltr\">\n</list-item><list-item>b</list-item></list>")
        << QStringLiteral("T\n- \n- b");
    // A dash is a list mark only at the start of a line, so a break is put in before the first
    // item.
    QTest::newRow("a list that starts inside a line")
        << QByteArray("T") << QByteArray("T\nsee:<list><list-item>a</list-item></list>")
        << QStringLiteral("T\nsee:\n- a");
    // Text that merely looks like a marker is neither escaped nor changed.
    QTest::newRow("checkboxes and markers in the text stay text")
        << QByteArray("T") << QByteArray("T\n- [ ] a\n**b**") << QStringLiteral("T\n- [ ] a\n**b**");
    // The title is put in front only if the content does not begin with it; in the rows above "T"
    // is there already and is not doubled.
    QTest::newRow("title missing from the content")
        << QByteArray("Title") << QByteArray("Just the body") << QStringLiteral("Title\nJust the body");
    // Just the title, with no line break after it.
    QTest::newRow("no content") << QByteArray("Title") << QByteArray() << QStringLiteral("Title");
    // Decimal, hexadecimal and named references alike. The second lies beyond 16 bits and takes
    // two code units in a QString, so it would break if it were cut to one.
    QTest::newRow("character references")
        << QByteArray("T") << QByteArray("T\n&#233;&#x1F600;&lt;&amp;") << QStringLiteral("T\né😀<&");
}

void TestImportReaders::noteMarkupAsMarkers()
{
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const NoteXmlResult result = parseNoteXml(noteXml(title, content));
    // An empty note means that parsing failed, so the reason is shown and the text below is not
    // touched.
    QVERIFY2(result.note, qPrintable(result.error));
    QCOMPARE(result.note->text, expected);
}

// An empty error means that the calendar must be read; otherwise the column holds a piece of the
// message expected.
void TestImportReaders::calendarEntries_data()
{
    QTest::addColumn<QByteArray>("calendar");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("error");

    // CRLF is the line end the iCalendar standard asks for. The first row does without it, as
    // files with bare line feeds occur too.
    const QByteArray begin = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    const QByteArray end = "END:VCALENDAR\r\n";
    // Unfolding takes out the line break and exactly one space or tab after it: "long ", break,
    // tab, "line" becomes "long line", where the space left is the one before the break. The
    // description begins with the summary's "A", so the title is not written twice.
    QTest::newRow("folded with a tab, bare line ends")
        << QByteArray("BEGIN:VCALENDAR\nBEGIN:VJOURNAL\nSUMMARY:A\nDESCRIPTION:A\\nlong \n\tline\nEND:VJOURNAL\n"
                      "END:VCALENDAR\n")
        << QStringList{QStringLiteral("A\nlong line")} << QString();
    // The value starts at the first colon outside quotes. Splitting at the very first one would
    // make part of the link the title.
    QTest::newRow("a quoted parameter holds a colon")
        << begin +
               "BEGIN:VJOURNAL\r\nSUMMARY;ALTREP=\"http://x.org/a:b\":Title\r\nDESCRIPTION:Text\r\nEND:VJOURNAL\r\n" +
               end
        << QStringList{QStringLiteral("Title\nText")} << QString();
    // iCalendar names are the same in either case, for BEGIN and END as well as for properties.
    QTest::newRow("lower-case names") << begin + "begin:vjournal\r\nsummary:x\r\nend:vjournal\r\n" + end
                                      << QStringList{QStringLiteral("x")} << QString();
    // A sound calendar without entries is an empty list and no error, unlike the rows below.
    QTest::newRow("no entries") << begin + end << QStringList() << QString();
    // The summary is complete, but the entry never ends. The whole calendar is refused, so that
    // half an entry is not passed off as a note.
    QTest::newRow("cut short") << begin + "BEGIN:VJOURNAL\r\nSUMMARY:x\r\n"
                               << QStringList() << QStringLiteral("cut short");
    // Built of the same kind of lines, but another format: the outermost BEGIN decides.
    QTest::newRow("not a calendar") << QByteArray("BEGIN:VCARD\r\nFN:Ada\r\nEND:VCARD\r\n") << QStringList()
                                    << QStringLiteral("not an iCalendar file");
    QTest::newRow("plain text") << QByteArray("hello\n") << QStringList() << QStringLiteral("not an iCalendar file");
    // An END must name the block opened last.
    QTest::newRow("entries not nested") << begin + "BEGIN:VJOURNAL\r\nEND:VTODO\r\n" + end << QStringList()
                                        << QStringLiteral("not nested");
    // Nothing may follow the calendar's own end, not even something that looks like an entry.
    QTest::newRow("more after the end") << begin + end + "BEGIN:VJOURNAL\r\n"
                                        << QStringList() << QStringLiteral("after the end");
}

void TestImportReaders::calendarEntries()
{
    QFETCH(QByteArray, calendar);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);
    QString said;
    const std::optional<QList<ImportedNote>> notes = parseVJournal(calendar, &said);
    if (!error.isEmpty()) {
        QVERIFY(!notes);
        QVERIFY2(said.contains(error), qPrintable(said));
        // Has to stop here: notes is empty in these rows, and the code below dereferences it.
        return;
    }
    QVERIFY2(notes, qPrintable(said));
    QStringList got;
    for (const ImportedNote &note : *notes)
        got.append(note.text);
    QCOMPARE(got, expected);
}

void TestImportReaders::stickyMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // 0 is an open box and 1 a ticked one. The third line has no space after its mark, yet gets
    // one, as "- [ ]c" would be no checkbox.
    QTest::newRow("checkboxes") << QStringLiteral("#check:0 a\n#check:1 b\n#check:0c")
                                << QStringLiteral("- [ ] a\n- [x] b\n- [ ] c");
    // A cross counts as ticked just like a check mark, as Markdown has only the two states.
    QTest::newRow("box characters") << QStringLiteral("☐ a\n☑ b\n☒ c") << QStringLiteral("- [ ] a\n- [x] b\n- [x] c");
    // Both bullets become the same dash; the hollow one is not indented.
    QTest::newRow("bullets") << QStringLiteral("• a\n◦ b") << QStringLiteral("- a\n- b");
    // Inside a line the same characters are the user's own text and stay.
    QTest::newRow("only at the start of a line")
        << QStringLiteral("a #check:0 b • c") << QStringLiteral("a #check:0 b • c");
}

void TestImportReaders::stickyMarks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(stickyTextAsPlain(text), expected);
}

// Bytes on the left, the text they must become on the right. Apart from the encoding and its mark,
// nothing may be changed.
void TestImportReaders::textStaysAsItWas_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // Neither the line ends nor the blank line at the end are tidied, which opening the file in
    // text mode or trimming it would do.
    QTest::newRow("line ends of every kind") << QByteArray("a\r\nb\rc\n\n") << QStringLiteral("a\r\nb\rc\n\n");
    QTest::newRow("spaces and tabs") << QByteArray("  a\t \n") << QStringLiteral("  a\t \n");
    // The first three bytes are the mark and vanish; the last two are one letter in UTF-8.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF\xC3\xA9") << QStringLiteral("é");
    // The length is given because the text holds zero bytes, at which a C string would end. The
    // literal is in two pieces because a hexadecimal escape takes in every hex digit after it:
    // joined, the "a" would become part of \xFE.
    QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFE"
                                                        "a\0\xE9\0",
                                                        6)
                                          << QStringLiteral("aé");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestImportReaders::textStaysAsItWas()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    QVERIFY(write(path, bytes));
    const ImportResult result = readNotesFrom(path);
    QVERIFY2(result.problems.isEmpty(), qPrintable(problemsOf(result)));
    // Exactly one note, even for the empty file: reading does not drop it, it yields a note
    // without text.
    QCOMPARE(texts(result), QStringList{expected});
}

// The file name is part of the case, since the suffix decides how the bytes are read: binary
// content is reported as "binary" in a .txt, as "damaged" in a .note and as unknown in a .png.
void TestImportReaders::damagedAndHostileFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QByteArray good = noteXml("T", "T\nbody");
    // The first half of a note that is otherwise sound, so being cut is the only thing wrong with
    // it.
    QTest::newRow("XML cut short") << QStringLiteral("a.note") << good.left(good.size() / 2)
                                   << QStringLiteral("cut short");
    // Each entity holds ten of the one before: 10 characters, then 100, 1,000 and 10,000 for &d;,
    // which is used four times. The message expected is about the document type, so the file is
    // refused at the declaration and not after expanding.
    QTest::newRow("entities that expand")
        << QStringLiteral("laughs.note")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE note [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
                      "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><note><title>&d;</title><text><note-content>&d;&d;&d;"
                      "</note-content></text></note>")
        << QStringLiteral("document type");
    // The entity points to a file outside the note. Again the declaration is what is refused, so
    // its content can't end up in a note.
    QTest::newRow("an external entity")
        << QStringLiteral("outside.note")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE note [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><note>"
                      "<title>t</title><text><note-content>&x;</note-content></text></note>")
        << QStringLiteral("document type");
    // No document type here, so this gets past the check above and fails as XML that is not well
    // formed.
    QTest::newRow("an entity nobody declared")
        << QStringLiteral("undeclared.note") << noteXml("T", "T &nothing; here") << QStringLiteral("damaged");
    // Sound XML, but its outermost element is not a note.
    QTest::newRow("XML of something else")
        << QStringLiteral("page.note") << QByteArray("<html><body>hi</body></html>") << QStringLiteral("not a note");
    // The length is explicit because of the zero bytes.
    QTest::newRow("binary as text") << QStringLiteral("b.txt") << QByteArray("PK\x03\x04\0\0\x08\0", 8)
                                    << QStringLiteral("binary");
    // In UTF-8, \xE9 must be followed by two more bytes, and here the file ends. It is reported
    // instead of being taken over with a replacement character in it.
    QTest::newRow("text in another encoding")
        << QStringLiteral("latin.md") << QByteArray("caf\xE9") << QStringLiteral("not UTF-8");
    QTest::newRow("binary as a note") << QStringLiteral("b.note") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)
                                      << QStringLiteral("damaged");
    QTest::newRow("JSON cut short") << QStringLiteral("notes.json") << QByteArray("{\"Group 1\": [{\"text\": \"a")
                                    << QStringLiteral("not JSON");
    // Valid JSON, in which neither a number nor a list of numbers can be a note.
    QTest::newRow("JSON of something else")
        << QStringLiteral("other.json") << QByteArray("{\"a\": 1, \"b\": [1, 2]}") << QStringLiteral("no notes");
    // The number alone is enough for the refusal. The list is empty, yet the message is about the
    // version and not about missing notes.
    QTest::newRow("a newer export") << QStringLiteral("export.json")
                                    << QByteArray("{\"corkwrenNotes\": 2, \"notes\": []}") << QStringLiteral("newer");
    QTest::newRow("an unknown kind of file")
        << QStringLiteral("picture.png") << QByteArray("\x89PNG") << QStringLiteral("does not know");
}

void TestImportReaders::damagedAndHostileFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(write(path, bytes));
    const ImportResult result = readNotesFrom(path);
    // A damaged file gives no partial notes, and one problem that carries the path exactly as it
    // was passed in.
    QVERIFY(result.notes.isEmpty());
    QCOMPARE(result.problems.size(), 1);
    QCOMPARE(result.problems.first().path, path);
    QVERIFY2(result.problems.first().message.contains(message), qPrintable(result.problems.first().message));
}

void TestImportReaders::linksInAFolder()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("notes"));
    // The two real files, one at the top and one in a subfolder. Everything added after them must
    // be reported without keeping these from being read.
    QVERIFY(write(root + QStringLiteral("/a.txt"), "kept"));
    QVERIFY(write(root + QStringLiteral("/sub/b.md"), "kept too"));
    // A loop through the folder itself, one back to the top from below, links that go round in a circle
    // or lead nowhere; a gigabyte that is not read, a pipe that is never opened, a device.
    QVERIFY(QFile::link(root, root + QStringLiteral("/loop")));
    // A relative target counts from the folder the link lies in, so ".." leads from sub back to
    // the top.
    QVERIFY(QFile::link(QStringLiteral(".."), root + QStringLiteral("/sub/up")));
    // A link may be made before its target exists. The next one points back here and closes the
    // circle.
    QVERIFY(QFile::link(root + QStringLiteral("/y.md"), root + QStringLiteral("/x.md")));
    QVERIFY(QFile::link(root + QStringLiteral("/x.md"), root + QStringLiteral("/y.md")));
    QVERIFY(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/nowhere.txt")));
    {
        QFile huge(root + QStringLiteral("/huge.txt"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // Only sets the length, 1,073,741,824 bytes. On file systems with sparse files hardly any
        // of it takes up disk space.
        QVERIFY(huge.resize(qint64(1) << 30));
    }
    // Opening a pipe to read waits until someone writes to it. No one does here, so a reader that
    // tried would hang the test.
    QCOMPARE(mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.md")).constData(), 0600), 0);
    // The name ends like a text file, but the device behind it never runs out of bytes. What the
    // link leads to has to be looked at, not only the suffix.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), root + QStringLiteral("/zero.txt")));

    const ImportResult result = readNotesFrom(root);
    // Each text appears once. A reader that followed the loops would return them again and again,
    // or never finish.
    QCOMPARE(texts(result), (QStringList{QStringLiteral("kept"), QStringLiteral("kept too")}));
    // A QMap sorts its keys, so the list below is alphabetical whatever order the folder was read
    // in. Short names will do as keys, as no two entries here share one.
    QMap<QString, QString> problems;
    for (const ImportProblem &problem : result.problems)
        problems.insert(QFileInfo(problem.path).fileName(), problem.message);
    QCOMPARE(problems.keys(),
             (QStringList{QStringLiteral("huge.txt"), QStringLiteral("loop"), QStringLiteral("nowhere.txt"),
                          QStringLiteral("pipe.md"), QStringLiteral("up"), QStringLiteral("x.md"),
                          QStringLiteral("y.md"), QStringLiteral("zero.txt")}));
    QVERIFY(problems.value(QStringLiteral("huge.txt")).contains(QLatin1String("larger than")));
    // Both links lead to the top folder, which was already being read, so they are told by where
    // they lead and not by their path.
    QVERIFY(problems.value(QStringLiteral("loop")).contains(QLatin1String("read already")));
    QVERIFY(problems.value(QStringLiteral("up")).contains(QLatin1String("read already")));
    QVERIFY(problems.value(QStringLiteral("x.md")).contains(QLatin1String("circle")));
    // A pipe and a device get the same answer, the second one although it is reached through a
    // link.
    QVERIFY(problems.value(QStringLiteral("pipe.md")).contains(QLatin1String("not a plain file")));
    QVERIFY(problems.value(QStringLiteral("zero.txt")).contains(QLatin1String("not a plain file")));
}

// No GUI application is needed: the colours, points and sizes compared above are plain values.
QTEST_GUILESS_MAIN(TestImportReaders)

#include "TestImportReaders.moc"
