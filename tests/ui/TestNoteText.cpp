// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteText.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace corkwren;

// Checks that a note body can go into a QTextDocument and come back unchanged, and that an index
// into the body finds the same character there. The _data methods supply the rows, and Qt Test
// runs the method of the same name once per row. The round trip edits one document step by step,
// so each expected text builds on the edit before it. Positions need a test of their own because
// CR LF is two characters in a body but one block break in a document.
class TestNoteText : public QObject
{
    Q_OBJECT

private slots:
    void bodiesSurviveADocument_data();
    void bodiesSurviveADocument();
    void positionsInTheDocument_data();
    void positionsInTheDocument();
};

void TestNoteText::bodiesSurviveADocument_data()
{
    QTest::addColumn<QString>("body");
    // The ending expected for a line added by the user: CR LF only where every line break of the
    // body is CR LF, otherwise LF, also when the body has no break.
    QTest::addColumn<QString>("newLineEnding");

    QTest::newRow("empty") << ""
                           << "\n";
    QTest::newRow("one line") << "Buy oat milk"
                              << "\n";
    QTest::newRow("lines") << "Shopping\n- milk\n- [x] eggs"
                           << "\n";
    QTest::newRow("a line break at the end") << "milk\n"
                                             << "\n";
    QTest::newRow("CR LF") << "Shopping\r\n- milk\r\n- [x] eggs\r\n"
                           << "\r\n";
    QTest::newRow("only CR LF") << "\r\n"
                                << "\r\n";
    // Two of three breaks are CR LF, yet a new line gets LF: the majority does not decide.
    QTest::newRow("CR LF and LF") << "one\r\ntwo\nthree\r\nfour"
                                  << "\n";
    QTest::newRow("a carriage return of its own") << "lo\rne\nnext"
                                                  << "\n";
    QTest::newRow("a carriage return at the end") << "trailing\r"
                                                  << "\n";
    // QTextDocument::toPlainText() turns no-break spaces into spaces, and the separators and frame
    // marks of the next rows into line feeds, so these rows fail if the body is read back through
    // it alone.
    QTest::newRow("no-break spaces") << QString::fromUtf8("12\u00a0km, 5\u00a0€") << "\n";
    QTest::newRow("paragraph separator") << QString::fromUtf8("para\u2029graph") << "\n";
    QTest::newRow("line separator") << QString::fromUtf8("line\u2028break") << "\n";
    QTest::newRow("frame marks") << QString::fromUtf8("\ufdd0frame\ufdd1") << "\n";
    QTest::newRow("emoji") << QString::fromUtf8("😀 **Party** 🎉\r\n🍰") << "\r\n";
    QTest::newRow("right to left") << QString::fromUtf8("- [ ] שלום\nمرحبا") << "\n";
    // Joined from parts because a string literal converted to QString ends at its first null.
    QTest::newRow("a tab and a null") << QString("a\tb") + QChar(0) + QString("c") << "\n";
}

// A body put into a document comes back as it was, and an edit of one line (here: a "!" at the end of the
// first) changes nothing else, whatever the lines end with or hold. A line the user starts ends as the
// body's lines do.
void TestNoteText::bodiesSurviveADocument()
{
    QFETCH(QString, body);
    QFETCH(QString, newLineEnding);

    QTextDocument document;
    setDocumentBody(document, body);
    QCOMPARE(documentBody(document), body);
    // Only a line feed starts a line: "lo\rne\nnext" has two.
    QCOMPARE(shownLines(body).size(), body.count(u'\n') + 1);
    QCOMPARE(document.blockCount(), shownLines(body).size());
    for (const QString &line : shownLines(body))
        QVERIFY(!line.contains(u'\r') && !line.contains(QChar::ParagraphSeparator));

    // Finds where the first line's text ends, before its CR LF: in "Shopping\r\n…" the line feed
    // is at 9, so end becomes 8. A final carriage return without a line feed belongs to the text.
    qsizetype end = body.indexOf(u'\n');
    if (end < 0)
        end = body.size();
    else if (end > 0 && body[end - 1] == u'\r')
        --end;
    QTextCursor cursor(document.firstBlock());
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral("!"));
    QCOMPARE(documentBody(document), body.left(end) + u'!' + body.mid(end));

    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\nnew"));
    QCOMPARE(documentBody(document), body.left(end) + u'!' + body.mid(end) + newLineEnding + QStringLiteral("new"));

    // What the user replaces whole is theirs.
    cursor.select(QTextCursor::Document);
    cursor.insertText(QStringLiteral("all new"));
    QCOMPARE(documentBody(document), QStringLiteral("all new"));
}

void TestNoteText::positionsInTheDocument_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("inDocument");

    QTest::newRow("LF") << "ab\ncd" << 4 << 4;
    QTest::newRow("after a CR LF") << "ab\r\ncd" << 5 << 4;
    // c is at 6 in the body; each of the two CR LF before it loses one place, which gives 4.
    QTest::newRow("after two") << "a\r\nb\r\nc" << 6 << 4;
    QTest::newRow("a carriage return of its own takes a place") << "a\rb" << 2 << 2;
    QTest::newRow("beyond the end") << "a\r\nb" << 99 << 3;
}

void TestNoteText::positionsInTheDocument()
{
    QFETCH(QString, body);
    QFETCH(int, position);
    QFETCH(int, inDocument);
    QCOMPARE(documentPosition(body, position), inDocument);
    QTextDocument document;
    setDocumentBody(document, body);
    // The same character in both.
    if (position < body.size())
        QCOMPARE(document.characterAt(inDocument), body[position]);
}

// QTextDocument needs fonts for its layout, hence a main that creates the application object.
QTEST_MAIN(TestNoteText)

#include "TestNoteText.moc"
