// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteMarkup.h"

#include <QTest>

using namespace corkwren;

namespace {

// A line's markup in a few words: the item, then each span with its range and marker length.
QString described(const MarkupLine &line)
{
    QStringList parts;
    switch (line.item) {
    case MarkupLine::Item::None:
        break;
    case MarkupLine::Item::Bullet:
        parts
            << QStringLiteral("bullet %1+%2 text %3").arg(line.markerStart).arg(line.markerLength).arg(line.textStart);
        break;
    case MarkupLine::Item::Task:
        parts << QStringLiteral("task %1+%2 text %3%4")
                     .arg(line.markerStart)
                     .arg(line.markerLength)
                     .arg(line.textStart)
                     .arg(line.checked ? QStringLiteral(" ticked") : QString());
        break;
    }
    // Spans are printed in the order the parser returns them, so the expected strings fix that
    // order too. In the rows below, it is ascending by start.
    for (const MarkupSpan &span : line.spans) {
        switch (span.kind) {
        case MarkupSpan::Kind::Bold:
            // The range is half-open and includes the markers, and the number after the slash is
            // the length of one marker. "**bold**" therefore gives 0-8/2.
            parts << QStringLiteral("bold %1-%2/%3").arg(span.start).arg(span.end()).arg(span.marker);
            break;
        case MarkupSpan::Kind::Italic:
            parts << QStringLiteral("italic %1-%2/%3").arg(span.start).arg(span.end()).arg(span.marker);
            break;
        case MarkupSpan::Kind::Struck:
            parts << QStringLiteral("struck %1-%2/%3").arg(span.start).arg(span.end()).arg(span.marker);
            break;
        case MarkupSpan::Kind::Link:
            // Each chained arg() rescans the string for placeholders, so the address goes in last.
            // A percent sequence inside it, such as %20, is then never replaced.
            parts << QStringLiteral("link %1-%2 %3").arg(span.start).arg(span.end()).arg(span.url);
            break;
        }
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Qt Test pairs the two slots by the _data suffix and calls lines() once for each row that
// lines_data() adds.
class TestNoteMarkup : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
};

void TestNoteMarkup::lines_data()
{
    // QFETCH in lines() looks these columns up by name and type at run time, so a rename must be
    // made in both places.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("markup");

    QTest::newRow("plain") << "Buy oat milk"
                           << "";
    QTest::newRow("empty") << ""
                           << "";

    QTest::newRow("bullet") << "- oat milk"
                            << "bullet 0+1 text 2";
    QTest::newRow("star bullet") << "* oat milk"
                                 << "bullet 0+1 text 2";
    QTest::newRow("indented bullet") << "  - nested"
                                     << "bullet 2+1 text 4";
    // The tab counts as one character, whatever its width on screen.
    QTest::newRow("bullet after a tab") << "\t- nested"
                                        << "bullet 1+1 text 3";
    // The text start equals the line length here, so a bullet's text may be empty.
    QTest::newRow("empty bullet") << "- "
                                  << "bullet 0+1 text 2";
    QTest::newRow("a dash without its space") << "-item"
                                              << "";
    QTest::newRow("a dash alone") << "-"
                                  << "";
    QTest::newRow("a rule") << "---"
                            << "";

    // The marker covers the dash and the box, five characters in "- [ ]", and the text starts
    // after the space that follows.
    QTest::newRow("task") << "- [ ] passport"
                          << "task 0+5 text 6";
    QTest::newRow("ticked task") << "- [x] charger"
                                 << "task 0+5 text 6 ticked";
    QTest::newRow("ticked with a capital") << "- [X] charger"
                                           << "task 0+5 text 6 ticked";
    QTest::newRow("task with a star") << "* [ ] stamps"
                                      << "task 0+5 text 6";
    QTest::newRow("indented task") << "    - [ ] inner"
                                   << "task 4+5 text 10";
    QTest::newRow("empty task") << "- [ ] "
                                << "task 0+5 text 6";
    // Without the space after the box the line is still a bullet, and the box becomes ordinary
    // text from 2.
    QTest::newRow("box without its space") << "- [ ]"
                                           << "bullet 0+1 text 2";
    QTest::newRow("half a box") << "- ["
                                << "bullet 0+1 text 2";
    QTest::newRow("another letter in the box") << "- [y] maybe"
                                               << "bullet 0+1 text 2";
    QTest::newRow("a box without a dash") << "[ ] todo"
                                          << "";

    QTest::newRow("bold") << "**bold** rest"
                          << "bold 0-8/2";
    QTest::newRow("italic") << "an *italic* word"
                            << "italic 3-11/1";
    QTest::newRow("struck") << "~~gone~~"
                            << "struck 0-8/2";
    QTest::newRow("unclosed bold") << "**unclosed"
                                   << "";
    QTest::newRow("unclosed italic") << "*unclosed and more"
                                     << "";
    QTest::newRow("markers around spaces") << "** spaced ** and ~~ ~~"
                                           << "";
    // The pair at 2 has a space after it and cannot open; the pair at 7 has a space before it and
    // cannot close. It opens instead and is closed by the pair at 10.
    QTest::newRow("closing needs text before it") << "a ** b **c**"
                                                  << "bold 7-12/2";
    QTest::newRow("nested") << "**bold *italic* bold**"
                            << "bold 0-22/2, italic 7-15/1";
    // The first two closing stars end the bold at 9 and the last ends the italic at 10, so the
    // spans overlap instead of nesting.
    QTest::newRow("three stars") << "***both***"
                                 << "bold 0-9/2, italic 2-10/1";
    // Both spans survive although they share only 3 to 7, so code using them cannot assume a tree.
    QTest::newRow("crossing markers") << "*a **b* c**"
                                      << "italic 0-7/1, bold 3-11/2";
    QTest::newRow("between digits") << "2*3*4"
                                    << "italic 1-4/1";
    QTest::newRow("one star") << "a*b"
                              << "";
    // The first star is used up as the bullet's marker, which leaves the last one without a
    // partner.
    QTest::newRow("a bullet's star is no emphasis") << "* item*"
                                                    << "bullet 0+1 text 2";
    QTest::newRow("emphasis in a task") << "- [x] **done**"
                                        << "task 0+5 text 6 ticked, bold 6-14/2";

    QTest::newRow("web address") << "http://example.org"
                                 << "link 0-18 http://example.org";
    QTest::newRow("sentence's full stop") << "see https://example.org/a."
                                          << "link 4-25 https://example.org/a";
    QTest::newRow("in brackets") << "(https://example.org/x)"
                                 << "link 1-22 https://example.org/x";
    // The closing bracket stays because its opening one is inside the address, unlike in the row
    // above.
    QTest::newRow("brackets of its own") << "https://en.wikipedia.org/wiki/Tree_(graph)"
                                         << "link 0-42 https://en.wikipedia.org/wiki/Tree_(graph)";
    QTest::newRow("in bold") << "**https://example.org**"
                             << "bold 0-23/2, link 2-21 https://example.org";
    // The scheme matches in either case, and the address keeps its own spelling.
    QTest::newRow("capitals") << "HTTPS://EXAMPLE.ORG"
                              << "link 0-19 HTTPS://EXAMPLE.ORG";
    QTest::newRow("inside a word") << "xhttps://example.org"
                                   << "";
    QTest::newRow("a scheme alone") << "https:// and http://"
                                    << "";
    // The same star pattern gives italics in "2*3*4", but inside an address the stars belong to
    // the link.
    QTest::newRow("stars in an address") << "https://example.org/a*b*c"
                                         << "link 0-25 https://example.org/a*b*c";
    // The address gains a mailto: prefix, so it is longer than the 15 characters the span covers.
    QTest::newRow("e-mail address") << "mail ada@example.org."
                                    << "link 5-20 mailto:ada@example.org";
    QTest::newRow("long e-mail address") << "first.last+tag@sub.example.co.uk"
                                         << "link 0-32 mailto:first.last+tag@sub.example.co.uk";
    QTest::newRow("no domain") << "a@b and a@b.c and @example.org"
                               << "";
    // The web address takes the whole range, and the part that looks like an e-mail address yields
    // no second link.
    QTest::newRow("a user in an address") << "https://user@example.org/x"
                                          << "link 0-26 https://user@example.org/x";
    QTest::newRow("all of it") << "- [ ] ask *Ada* at https://x.org"
                               << "task 0+5 text 6, italic 10-15/1, link 19-32 https://x.org";

    // Offsets count UTF-16 units. The emoji takes two and the space one, so the bold starts at 3.
    QTest::newRow("emoji") << QString::fromUtf8("😀 **Party** 🎉") << "bold 3-12/2";
    // Offsets follow the stored order of the characters, not their place on screen: five letters
    // and a space put the bold at 6.
    QTest::newRow("right to left") << QString::fromUtf8("مرحبا **بالعالم**") << "bold 6-17/2";
    QTest::newRow("right-to-left task") << QString::fromUtf8("- [x] שלום") << "task 0+5 text 6 ticked";
}

void TestNoteMarkup::lines()
{
    QFETCH(QString, line);
    QFETCH(QString, markup);
    const MarkupLine parsed = parseMarkupLine(line);
    // The whole description is compared, so an extra, missing or reordered span fails the row. A
    // failure returns at once, and the checks below are then skipped.
    QCOMPARE(described(parsed), markup);
    for (const MarkupSpan &span : parsed.spans) {
        QVERIFY(span.start >= 0 && span.end() <= line.size());
        // The text between the markers must hold at least one character.
        QVERIFY(span.textStart() < span.textEnd());
    }
}

// This main creates no application object, so the code under test has to work without one.
QTEST_APPLESS_MAIN(TestNoteMarkup)

#include "TestNoteMarkup.moc"
