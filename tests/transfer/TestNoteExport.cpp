// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"
#include "transfer/NoteExport.h"
#include "transfer/NoteImport.h"
#include "transfer/SafeFileName.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace corkwren;

namespace {

// Exports notes as a Markdown folder or a single JSON file, then checks the names, bytes and
// fields that come out. Sample notes are built in memory with fixed times, handed to the export
// functions, and the result is inspected on disk or as parsed JSON. The round trip goes further:
// export to a temporary folder, read it with the import code, add it to a fresh store and compare
// with what was sent. Tests that touch the disk make their own temporary folder, so they depend on
// no order among themselves.
Note noteWith(const QString &body, const QString &color = QStringLiteral("yellow"))
{
    Note note;
    // The id follows from the body: the hash is cut to twelve decimal digits and padded, so 42
    // would give 000000000042. Notes with equal bodies get equal ids, so give notes within one
    // export different bodies.
    note.id = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-%1").arg(qHash(body) % 1000000000000, 12, 10, QLatin1Char('0'));
    note.body = body;
    note.color = color;
    note.createdAt = utcFromMSecs(1'800'000'000'000);
    // 100 seconds after createdAt, so an export that swapped the two times would be noticed.
    note.updatedAt = utcFromMSecs(1'800'000'100'000);
    return note;
}

int modeOf(const QString &path)
{
    struct stat status = {};
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600. A failed stat
    // gives -1, which no real mode can equal.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file from looking like an empty one in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is no test itself: it fills the
// table whose rows are fed one by one to the slot of the same name without the suffix.
class TestNoteExport : public QObject
{
    Q_OBJECT

private slots:
    void fileNamesEveryFileSystemTakes_data();
    void fileNamesEveryFileSystemTakes();
    void markdownFilesNamedAndNumbered();
    void jsonInTheDocumentedShape();
    void readBackGivesTheSameTexts_data();
    void readBackGivesTheSameTexts();
    void unwritableTarget();
};

void TestNoteExport::fileNamesEveryFileSystemTakes_data()
{
    // Column names and types must match the QFETCH calls in the test that reads them.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first line") << QStringLiteral("Shopping\noat milk") << QStringLiteral("Shopping");
    QTest::newRow("first line with text")
        << QStringLiteral("\n  \n  Later line  \nmore") << QStringLiteral("Later line");
    // Each refused character turns into a space rather than vanishing, so the letters on either
    // side stay apart.
    QTest::newRow("characters Windows refuses")
        << QStringLiteral("a<b>c:d\"e/f\\g|h?i*j") << QStringLiteral("a b c d e f g h i j");
    // The literal is split because a hex escape takes every hex digit after it: "\x01c" would be
    // one character, not U+0001 followed by c.
    QTest::newRow("control characters") << QStringLiteral("a\tb\x01"
                                                          "c\x7f"
                                                          "d")
                                        << QStringLiteral("a b c d");
    QTest::newRow("leading dots hide a file") << QStringLiteral("..hidden") << QStringLiteral("hidden");
    QTest::newRow("trailing dots and spaces") << QStringLiteral("Meeting at 10. . ") << QStringLiteral("Meeting at 10");
    QTest::newRow("a device name") << QStringLiteral("CON") << QStringLiteral("CON_");
    QTest::newRow("a device name in lower case with an extension")
        << QStringLiteral("nul.txt") << QStringLiteral("nul.txt_");
    QTest::newRow("a numbered device") << QStringLiteral("Com7") << QStringLiteral("Com7_");
    QTest::newRow("a device with a superscript digit") << QStringLiteral("LPT¹") << QStringLiteral("LPT¹_");
    QTest::newRow("a device name and more is no device") << QStringLiteral("Console") << QStringLiteral("Console");
    // Four characters like Com7, but the last is a letter, so no underscore is added.
    QTest::newRow("COM without a digit") << QStringLiteral("COMA") << QStringLiteral("COMA");
    QTest::newRow("list and emphasis markers")
        << QStringLiteral("- [ ] **Buy** ~~milk~~") << QStringLiteral("Buy milk");
    QTest::newRow("a heading") << QStringLiteral("## Plans") << QStringLiteral("Plans");
    // The e and its combining accent must come out as the single character é; QString compares
    // code units, so the two forms would not be equal.
    QTest::newRow("composed accents") << QStringLiteral("Cafe\u0301") << QStringLiteral("Café");
    // U+202E makes the text after it display right to left, which would disguise the real ending.
    // It is removed without leaving a space.
    QTest::newRow("direction controls") << QStringLiteral("report\u202Etxt.exe") << QStringLiteral("reporttxt.exe");
    // The emoji is two symbols held together by a zero-width joiner. That is an invisible format
    // character like the one in the row above, yet it has to survive.
    QTest::newRow("emoji stay whole") << QStringLiteral("👩‍💻 work") << QStringLiteral("👩‍💻 work");
    // Every character here is replaced or trimmed, so the fallback name is used.
    QTest::newRow("nothing left") << QStringLiteral(" ./\\ ") << QStringLiteral("Note");
    QTest::newRow("empty") << QString() << QStringLiteral("Note");
    // 60 two-byte letters fill the 120 bytes; the cut never splits one, nor a letter from its accent.
    QTest::newRow("long, cut at a character") << QString(80, QChar(0xe9)) << QString(60, QChar(0xe9));
    // 119 letters and a bare e would fit in 120 bytes, but the accented letter brings the total to
    // 121 composed or 122 decomposed. The whole letter goes, not just its accent.
    QTest::newRow("long, cut before an accent")
        << QStringLiteral("a").repeated(119) + QStringLiteral("e\u0302xyz") << QStringLiteral("a").repeated(119);
    // 118 letters, the dot and the space fill 120 bytes, so cutting leaves a new trailing ". ".
    // Trimming therefore has to happen after the cut as well.
    QTest::newRow("long, cut before a trailing dot")
        << QStringLiteral("a").repeated(118) + QStringLiteral(". b") << QStringLiteral("a").repeated(118);
}

void TestNoteExport::fileNamesEveryFileSystemTakes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString name = safeFileName(text);
    QCOMPARE(name, expected);
    // The limit counts UTF-8 bytes, not QChars: 60 times é is 120 bytes.
    QVERIFY(name.toUtf8().size() <= fileNameBytes);
}

void TestNoteExport::markdownFilesNamedAndNumbered()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    // Something of the user's is there already, under a name the export would take.
    {
        QFile mine(folder + QStringLiteral("/Shopping.md"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
    }
    // Shopping.md is taken, so the first note becomes (2). The second differs only in case, finds
    // both names used and becomes (3). The third asks for "Shopping (2)", which the first now
    // holds, and gets a further (2).
    const QList<Note> notes = {noteWith(QStringLiteral("Shopping\nmilk")), noteWith(QStringLiteral("shopping\neggs")),
                               noteWith(QStringLiteral("Shopping (2)")), noteWith(QStringLiteral("CON")),
                               noteWith(QStringLiteral("Crème\r\nbrûlée\n"))};
    const ExportResult result = exportMarkdownFolder(notes, folder);
    QVERIFY2(result.ok(), qPrintable(result.error));
    // Counts only the exported notes; the folder holds six files with the user's own.
    QCOMPARE(result.written, 5);
    const QDir out(folder);
    const QStringList names = out.entryList(QDir::Files);
    // Compared as sets, because the listing's sort order does not matter here.
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()),
             (QSet<QString>{QStringLiteral("CON_.md"), QStringLiteral("Crème.md"), QStringLiteral("Shopping (2).md"),
                            QStringLiteral("shopping (3).md"), QStringLiteral("Shopping (2) (2).md"),
                            QStringLiteral("Shopping.md")}));
    QCOMPARE(contentOf(folder + QStringLiteral("/Shopping.md")), QByteArray("mine"));
    QCOMPARE(contentOf(folder + QStringLiteral("/Shopping (2).md")), QByteArray("Shopping\nmilk"));
    // Names that differ in case only are one name on many file systems.
    QCOMPARE(contentOf(folder + QStringLiteral("/shopping (3).md")), QByteArray("shopping\neggs"));
    QCOMPARE(contentOf(folder + QStringLiteral("/Shopping (2) (2).md")), QByteArray("Shopping (2)"));
    // The file name stops before the \r, while the content keeps both kinds of line end byte for
    // byte.
    QCOMPARE(contentOf(folder + QStringLiteral("/Crème.md")), QStringLiteral("Crème\r\nbrûlée\n").toUtf8());
    // Only the owner may read or write an exported note.
    QCOMPARE(modeOf(folder + QStringLiteral("/CON_.md")), 0600);
}

void TestNoteExport::jsonInTheDocumentedShape()
{
    Note copy = noteWith(QStringLiteral("copy"), QStringLiteral("blue"));
    copy.conflictOf = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    // The export time is passed in, so the result does not depend on the clock.
    const QJsonDocument document =
        QJsonDocument::fromJson(notesJson({noteWith(QStringLiteral("a\nb")), copy}, 1'800'000'200'000));
    const QJsonObject top = document.object();
    // toInt() gives 0 for a missing key, so 1 also proves that the key is there.
    QCOMPARE(top.value(QLatin1String("corkwrenNotes")).toInt(), 1);
    // Milliseconds since 1970 do not fit a 32-bit int, where toInt() would give 0. A double holds
    // them exactly.
    QCOMPARE(top.value(QLatin1String("exportedAt")).toDouble(), 1'800'000'200'000.0);
    const QJsonArray notes = top.value(QLatin1String("notes")).toArray();
    QCOMPARE(notes.size(), 2);
    const QJsonObject second = notes.at(1).toObject();
    // keys() returns the names sorted, so the expected list must be alphabetical. An extra field
    // fails the test just as a missing one does.
    QCOMPARE(second.keys(), (QStringList{QStringLiteral("content"), QStringLiteral("createdAt"), QStringLiteral("id"),
                                         QStringLiteral("updatedAt")}));
    QCOMPARE(second.value(QLatin1String("id")).toString(), copy.id);
    QCOMPARE(second.value(QLatin1String("createdAt")).toDouble(), 1'800'000'000'000.0);
    QCOMPARE(second.value(QLatin1String("updatedAt")).toDouble(), 1'800'000'100'000.0);
    const QJsonObject content = second.value(QLatin1String("content")).toObject();
    QCOMPARE(content.keys(),
             (QStringList{QStringLiteral("body"), QStringLiteral("color"), QStringLiteral("conflictOf")}));
    QCOMPARE(content.value(QLatin1String("body")).toString(), QStringLiteral("copy"));
    QCOMPARE(content.value(QLatin1String("color")).toString(), QStringLiteral("blue"));
    QCOMPARE(content.value(QLatin1String("conflictOf")).toString(), copy.conflictOf);
}

void TestNoteExport::readBackGivesTheSameTexts_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("Markdown folder") << false;
    QTest::newRow("JSON file") << true;
}

void TestNoteExport::readBackGivesTheSameTexts()
{
    QFETCH(bool, json);
    // The first two share a first line and so compete for one file name; "NUL" and the 5000
    // letters need altered names. Line ends and outer spaces must survive too. Keep the bodies
    // distinct: the maps below use them as keys.
    const QStringList bodies = {
        QStringLiteral("Shopping\n- [ ] milk\n- [x] eggs\n"),
        QStringLiteral("Shopping\nanother note of the same first line"),
        QStringLiteral("**bold**, *italic*, ~~struck~~\n* a bullet"),
        QStringLiteral("Windows\r\nline ends\r\n"),
        QStringLiteral("  spaces around  \n\n\n"),
        QStringLiteral("עברית and العربية, 漢字, 😀"),
        QStringLiteral("a/b\\c:d*e?f\"g<h>i|j"),
        QStringLiteral("NUL"),
        QStringLiteral("x").repeated(5000),
    };
    QList<Note> notes;
    const QStringList colors = {QStringLiteral("yellow"), QStringLiteral("green"), QStringLiteral("blue"),
                                QStringLiteral("pink"), QStringLiteral("purple")};
    for (int i = 0; i < bodies.size(); ++i)
        notes.append(noteWith(bodies.at(i), colors.at(i % colors.size())));

    QTemporaryDir dir;
    // Neither target exists yet, so the Markdown export has to create its folder itself.
    const QString target = dir.filePath(json ? QStringLiteral("notes.json") : QStringLiteral("notes"));
    const ExportResult written = json ? exportJsonFile(notes, target, 1) : exportMarkdownFolder(notes, target);
    QVERIFY2(written.ok(), qPrintable(written.error));

    // Through the import, as a user moving notes to another computer would.
    NoteStore store(dir.filePath(QStringLiteral("corkwren.sqlite")));
    QVERIFY(store.open());
    const ImportResult read = readNotesFrom(target);
    QVERIFY(read.problems.isEmpty());
    const ImportSummary summary = addImportedNotes(
        store, read.notes, [](const QColor &) { return QStringLiteral("yellow"); },
        [](const ImportedNote &) { return QRect(); });
    // Checked before the maps are built, since a map would hide a note that was imported twice.
    QCOMPARE(summary.created.size(), bodies.size());
    QMap<QString, QString> back;
    for (const Note &note : store.loadNotes())
        back.insert(note.body, note.color);
    QMap<QString, QString> sent;
    // Markdown files carry no colour, so those notes get the callback's yellow. JSON brings each
    // colour key back unchanged.
    for (const Note &note : notes)
        sent.insert(note.body, json ? note.color : QStringLiteral("yellow"));
    QCOMPARE(back, sent);
}

void TestNoteExport::unwritableTarget()
{
    QTemporaryDir dir;
    // A regular file stands where a folder would be needed. Unlike missing permissions, this stops
    // the export even when the tests run as root.
    const QString file = dir.filePath(QStringLiteral("a-file"));
    {
        QFile blocker(file);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const ExportResult folder = exportMarkdownFolder({noteWith(QStringLiteral("a"))}, file + QStringLiteral("/sub"));
    QVERIFY(!folder.ok());
    QCOMPARE(folder.written, 0);
    const ExportResult json = exportJsonFile({noteWith(QStringLiteral("a"))}, file + QStringLiteral("/notes.json"), 1);
    QVERIFY(!json.ok());
    // The message has to name the file that could not be written.
    QVERIFY(json.error.contains(QLatin1String("notes.json")));
}

QTEST_GUILESS_MAIN(TestNoteExport)

#include "TestNoteExport.moc"
