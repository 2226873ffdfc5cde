// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/SearchQuery.h"

#include <QTest>

using namespace corkwren;

// Checks how SearchQuery splits typed text into words, builds an index expression from them, and
// matches and highlights plain text. Two table-driven tests take their rows from the function of
// the same name ending in _data, which Qt Test runs first; the test body then runs once per row. A
// third test checks raw range positions, because the tables compare only the highlighted text.
Q_DECLARE_METATYPE(QList<TextRange>)

namespace {

// Ranges written as the matched text, so that a table row reads like what the user sees highlighted.
QStringList highlighted(const QString &text, const QList<TextRange> &ranges)
{
    // Keeps the order of the ranges, so a comparison also fails if they come back in a different
    // order than expected.
    QStringList parts;
    for (const TextRange &range : ranges)
        parts << text.mid(range.start, range.length);
    return parts;
}

} // namespace

class TestSearchQuery : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a test with its table by name, so renaming one of the two means renaming the
    // other.
    void wordsOfAQuery_data();
    void wordsOfAQuery();
    void matchingAndHighlighting_data();
    void matchingAndHighlighting();
    void rangesCountCodeUnits();
};

void TestSearchQuery::wordsOfAQuery_data()
{
    // Each row must stream its values in this column order and with these types. Plain literals
    // are read as UTF-8, so the file has to stay in that encoding.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QString>("expression");
    QTest::newRow("nothing") << "" << QStringList() << "";
    QTest::newRow("only punctuation") << " -- !? " << QStringList() << "";
    // The terms are folded to lower case without accents, while the expression keeps the spelling
    // as typed. Each word is quoted on its own and followed by a star, with a space between words.
    QTest::newRow("case and accents") << "Café CRÈME" << QStringList{"cafe", "creme"} << "\"Café\"* \"CRÈME\"*";
    // Words the index would read as operators are words like any other once quoted.
    QTest::newRow("operators") << "NOT or NEAR" << QStringList{"not", "or", "near"} << "\"NOT\"* \"or\"* \"NEAR\"*";
    QTest::newRow("quotes and brackets split words")
        << "\"milk\"(eggs)*" << QStringList{"milk", "eggs"} << "\"milk\"* \"eggs\"*";
    QTest::newRow("apostrophes split words") << "l'été" << QStringList{"l", "ete"} << "\"l\"* \"été\"*";
    // The combining mark is dropped from the term but stays in the expression, which is not
    // recomposed to a single é.
    QTest::newRow("decomposed accent") << QStringLiteral("cafe\u0301") << QStringList{"cafe"}
                                       << QStringLiteral("\"cafe\u0301\"*");
    QTest::newRow("a mark alone is no word") << QStringLiteral(" \u0301 ") << QStringList() << "";
    QTest::newRow("digits and other scripts")
        << "Zimmer 42 Ωμέγα" << QStringList{"zimmer", "42", QStringLiteral("ωμεγα")}
        << QStringLiteral("\"Zimmer\"* \"42\"* \"Ωμέγα\"*");
}

void TestSearchQuery::wordsOfAQuery()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, terms);
    QFETCH(QString, expression);
    const SearchQuery query(typed);
    QCOMPARE(query.terms(), terms);
    // Ties isEmpty() to the word list: input such as " -- !? " counts as empty although characters
    // were typed.
    QCOMPARE(query.isEmpty(), terms.isEmpty());
    QCOMPARE(query.matchExpression(), expression);
}

void TestSearchQuery::matchingAndHighlighting_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QStringList>("highlights");
    QTest::newRow("accent-insensitive") << "cafe"
                                        << "Meet at Café Ada" << true << QStringList{"Café"};
    QTest::newRow("the last word half typed") << "caf"
                                              << "Meet at Café Ada" << true << QStringList{"Caf"};
    QTest::newRow("accent typed, none in the text") << "résumé"
                                                    << "send the resume" << true << QStringList{"resume"};
    QTest::newRow("only word beginnings") << "afe"
                                          << "Meet at Café Ada" << false << QStringList();
    // Highlights follow the order of the text, not of the query: "ada meet" gives Meet before Ada.
    QTest::newRow("every word, in any order") << "ada meet"
                                              << "Meet at Café Ada" << true << QStringList{"Meet", "Ada"};
    // ranges() does not depend on matches(): "tea" is missing, so the text fails to match, yet
    // "Ada" is still reported.
    QTest::newRow("one word missing") << "ada tea"
                                      << "Meet at Café Ada" << false << QStringList{"Ada"};
    QTest::newRow("every place a word begins")
        << "ca"
        << "Call Cathy, cancel the cab" << true << QStringList{"Ca", "Ca", "ca", "ca"};
    // The longer of two words that both begin a word of the text is what shows.
    QTest::newRow("longest word wins") << "c cab"
                                       << "the cabin" << true << QStringList{"cab"};
    QTest::newRow("decomposed text") << "creme" << QStringLiteral("cre\u0300me brulee") << true
                                     << QStringList{QStringLiteral("cre\u0300me")};
    // The range covers five code units, the four letters plus U+0301, so a highlight never
    // separates a letter from its accent. The "s" after it stays outside.
    QTest::newRow("marks after the match belong to it")
        << "cafe" << QStringLiteral("cafe\u0301s") << true << QStringList{QStringLiteral("cafe\u0301")};
    QTest::newRow("upper-case text") << "strasse"
                                     << "STRASSE 5" << true << QStringList{"STRASSE"};
    QTest::newRow("across lines") << "milk eggs"
                                  << "milk\n\neggs" << true << QStringList{"milk", "eggs"};
    // A query without words matches any text but highlights nothing, whereas in the next row a
    // query with a word fails on empty text.
    QTest::newRow("empty query matches all") << ""
                                             << "anything" << true << QStringList();
    QTest::newRow("empty text") << "a"
                                << "" << false << QStringList();
}

void TestSearchQuery::matchingAndHighlighting()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QFETCH(QStringList, highlights);
    const SearchQuery query(typed);
    // A failed QCOMPARE returns from the function, so the highlights of a row are compared only
    // once its match result is right.
    QCOMPARE(query.matches(text), matches);
    QCOMPARE(highlighted(text, query.ranges(text)), highlights);
}

// A character outside the basic plane counts twice in a QString: ranges after it must still hit the word.
void TestSearchQuery::rangesCountCodeUnits()
{
    // The first character takes units 0-1, the space 2, the Deseret capital 3-4, x 5 and the next
    // space 6, so "Zoë" starts at 7. Counting whole characters would give 5.
    const QString text = QStringLiteral("\U0001F600 \U00010400x Zoë");
    const SearchQuery query(QStringLiteral("zoe"));
    QCOMPARE(query.ranges(text), (QList<TextRange>{{7, 3}}));
    // A letter outside the basic plane folds like any other (Deseret capital to small).
    QVERIFY(SearchQuery(QStringLiteral("\U00010428")).matches(text));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSearchQuery)
#include "TestSearchQuery.moc"
