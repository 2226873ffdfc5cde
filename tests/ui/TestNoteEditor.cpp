// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteEditor.h"

#include "ui/NoteMarkup.h"
#include "ui/NoteText.h"

#include <QDesktopServices>
#include <QKeySequence>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

using namespace corkwren;

namespace {

// Where the desktop would have opened an address.
class OpenedLinks : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of arrival, so comparing the whole list shows a wrong address as well as
    // one opened twice.
    QList<QUrl> urls;

public slots:
    // setUrlHandler gets this method's name as a string, so it has to stay a slot named "open"
    // that takes one QUrl; a rename here would still compile, but the handler would no longer be
    // found.
    void open(const QUrl &url) { urls.append(url); }
};

// A body with the cursor marked "|" and, for a selection, its anchor marked "^": the body without them
// goes into the editor, the marks become its cursor (in the document's own positions).
void setMarkedBody(NoteEditor &editor, const QString &marked)
{
    QString body = marked;
    // The first "^" and the first "|" are taken as the marks, so a test body cannot hold either
    // character as text, and "^" has to stand before "|". "a ^word| b" gives anchor 2, then cursor
    // 6 in "a word| b", and leaves "a word b" with "word" selected.
    const qsizetype anchorAt = body.indexOf(u'^');
    if (anchorAt >= 0)
        body.remove(anchorAt, 1);
    const qsizetype cursorAt = body.indexOf(u'|');
    if (cursorAt >= 0)
        body.remove(cursorAt, 1);
    editor.setBody(body);
    QTextCursor cursor(editor.document());
    // A line break is one position in a QTextDocument, while CR LF is two characters of the body,
    // so indexes are converted before they reach the cursor. Without a "|" the cursor goes to the
    // end of the body.
    const int position = documentPosition(body, cursorAt >= 0 ? cursorAt : body.size());
    // The anchor comes before the cursor in the marked text; once "|" is gone it stands where it was.
    cursor.setPosition(anchorAt >= 0 ? documentPosition(body, anchorAt) : position);
    // The setPosition above moves anchor and cursor together; KeepAnchor then moves the cursor
    // alone. Without a "^" both calls get the same position, so nothing is selected.
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// The editor's body with its cursor marked as setMarkedBody reads it (a selection's anchor is not marked).
QString markedBody(const NoteEditor &editor)
{
    const QString body = editor.body();
    // Searches for the body index that converts to the cursor's position, the reverse of
    // setMarkedBody. The end of the body is included, so a cursor behind the last character is
    // found too. If several indexes give the same position, the first one gets the mark.
    for (qsizetype at = 0; at <= body.size(); ++at) {
        if (documentPosition(body, at) == editor.textCursor().position())
            return body.left(at) + u'|' + body.mid(at);
    }
    // No index fits the cursor: the body comes back without a mark, and the comparison with an
    // expected text that has one fails.
    return body;
}

// The middle of what a line's item marker is drawn over, in viewport coordinates.
QPoint markerCentre(const NoteEditor &editor, int line)
{
    // Lines count from 0. The marker's place comes from parseMarkupLine, relative to the line, so
    // the block's own position is added to get document positions.
    const QTextBlock block = editor.document()->findBlockByNumber(line);
    const MarkupLine markup = parseMarkupLine(block.text());
    QTextCursor from(block);
    from.setPosition(block.position() + markup.markerStart);
    QTextCursor to(block);
    to.setPosition(block.position() + markup.markerStart + markup.markerLength);
    // cursorRect gives the thin caret rectangle before a position. The box from the top of the
    // first caret to the bottom of the second covers what lies between them, provided both stand
    // on the same visual line.
    return QRect(editor.cursorRect(from).topLeft(), editor.cursorRect(to).bottomLeft()).center();
}

// The middle of the character at position of a line.
QPoint characterCentre(const NoteEditor &editor, int line, int position)
{
    const QTextBlock block = editor.document()->findBlockByNumber(line);
    QTextCursor from(block);
    from.setPosition(block.position() + position);
    QTextCursor to(block);
    to.setPosition(block.position() + position + 1);
    return QRect(editor.cursorRect(from).topLeft(), editor.cursorRect(to).bottomLeft()).center();
}

} // namespace

// The tests are table driven: a _data function fills the rows, and the function of the same name
// runs once for each. They share nothing but the editor, which is replaced before every run, and
// they send real key and mouse events, so the editor's own event handling is what gets tested.
class TestNoteEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keysEditTheText_data();
    void keysEditTheText();
    void clickOnACheckboxTicksIt_data();
    void clickOnACheckboxTicksIt();
    void linksOpenOnlyWithCtrl_data();
    void linksOpenOnlyWithCtrl();
    void doubleClickSelectsAWholeLink();

private:
    // Replaced by init, which also destroys the editor of the run before. The last one goes with
    // the test object, while the QApplication still exists, as a widget needs.
    std::unique_ptr<NoteEditor> editor;
};

void TestNoteEditor::init()
{
    // QtTest calls init before each test function and each data row, so no text, cursor or undo
    // history carries over from one row to the next.
    editor = std::make_unique<NoteEditor>();
    editor->resize(320, 240);
    editor->show();
    // The click positions are read from the laid-out text, so the window has to be on screen
    // first. If this fails, QtTest skips the test function.
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
}

void TestNoteEditor::keysEditTheText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QKeySequence>("key"); // empty: typed is typed instead
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");

    const QKeySequence ctrlEnter(Qt::ControlModifier | Qt::Key_Return);
    const QKeySequence enter(Qt::Key_Return);
    QTest::newRow("Ctrl+Enter ticks") << "- [ ] milk|" << ctrlEnter << ""
                                      << "- [x] milk|";
    // A capital "X" counts as ticked as well; ticking writes a small "x".
    QTest::newRow("Ctrl+Enter unticks") << "- [X] m|ilk" << ctrlEnter << ""
                                        << "- [ ] m|ilk";
    QTest::newRow("Ctrl+Enter on an indented task of a CR LF body") << "a\r\n  * [ ] b|\r\nc\r\n"
                                                                    << ctrlEnter << ""
                                                                    << "a\r\n  * [x] b|\r\nc\r\n";
    // Each box is flipped by its own state, not all set alike: "a" gets ticked while "b" gets
    // unticked. The "[ ]" inside the plain line has no list marker before it, and "c" lies outside
    // the selection, so both stay.
    QTest::newRow("Ctrl+Enter ticks every task of the selection, only them")
        << "- [ ] a^\r\nplain [ ] text\r\n- [x] b|\r\n- [ ] c" << ctrlEnter << ""
        << "- [x] a\r\nplain [ ] text\r\n- [ ] b|\r\n- [ ] c";
    // An emoji takes two QChars, so an edit that counted whole characters would land beside the
    // box or move the cursor.
    QTest::newRow("Ctrl+Enter ticks within emoji and right-to-left text")
        << QString::fromUtf8("😀\n- [ ] שלום 🎉|") << ctrlEnter << "" << QString::fromUtf8("😀\n- [x] שלום 🎉|");

    QTest::newRow("Enter continues a task list with an open box") << "- [x] milk|" << enter << ""
                                                                  << "- [x] milk\n- [ ] |";
    QTest::newRow("Enter continues a bullet list, indented as it is") << "  * eggs|" << enter << ""
                                                                      << "  * eggs\n  * |";
    // The space behind the cursor moves along with the rest of the item, which is why the new item
    // starts with two spaces.
    QTest::newRow("Enter in the middle of an item splits it") << "- oat| milk" << enter << ""
                                                              << "- oat\n- | milk";
    QTest::newRow("Enter continues with the body's line ends") << "a\r\n- b|\r\nc" << enter << ""
                                                               << "a\r\n- b\r\n- |\r\nc";
    // The marker of the empty item is removed and no line break is added, so the cursor stays on
    // the same line.
    QTest::newRow("Enter on an empty item ends the list") << "- [ ] milk\n- [ ] |" << enter << ""
                                                          << "- [ ] milk\n|";
    QTest::newRow("Enter on an empty bullet ends the list") << "- a\n- |" << enter << ""
                                                            << "- a\n|";
    // The cursor stands between "-" and its space, inside the marker. Continuing the list from
    // there would tear the marker apart and add a second one.
    QTest::newRow("Enter on the marker itself is a plain line break") << "-| a" << enter << ""
                                                                      << "-\n| a";
    QTest::newRow("Enter on a line that is no item") << "plain|" << enter << ""
                                                     << "plain\n|";

    QTest::newRow("[] at the start of a line makes a task") << "a\n|" << QKeySequence() << "[] milk"
                                                            << "a\n- [ ] milk|";
    QTest::newRow("[] after indentation") << "\t|" << QKeySequence() << "[] x"
                                          << "\t- [ ] x|";
    QTest::newRow("[] inside a line stays") << "a|" << QKeySequence() << "[] "
                                            << "a[] |";

    const QKeySequence bold(Qt::ControlModifier | Qt::Key_B);
    const QKeySequence italic(Qt::ControlModifier | Qt::Key_I);
    const QKeySequence struck(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_X);
    QTest::newRow("Ctrl+B wraps the selection") << "a ^word| b" << bold << ""
                                                << "a **word|** b";
    // Emphasis markers next to a space would not read as emphasis, so the pair goes around "word"
    // alone and the cursor ends up inside it.
    QTest::newRow("Ctrl+B leaves the spaces of a selection outside") << "a^ word |b" << bold << ""
                                                                     << "a **word|** b";
    QTest::newRow("Ctrl+B unwraps a selected text") << "a **^word|** b" << bold << ""
                                                    << "a word| b";
    QTest::newRow("Ctrl+B unwraps a selection with its markers") << "a ^**word**| b" << bold << ""
                                                                 << "a word| b";
    QTest::newRow("Ctrl+B without a selection inside bold unwraps") << "**wo|rd**" << bold << ""
                                                                    << "wo|rd";
    QTest::newRow("Ctrl+B without a selection gives a pair to type in") << "a |" << bold << ""
                                                                        << "a **|**";
    // Emphasis does not reach across a line end, so each selected line gets its own pair and the
    // CR LF between them is kept.
    QTest::newRow("Ctrl+I wraps, line by line") << "^one\r\ntwo|" << italic << ""
                                                << "*one*\r\n*two|*";
    // The "**" around the text must not be mistaken for the single "*" of italic, or the key would
    // unwrap instead of wrap.
    QTest::newRow("Ctrl+I inside bold") << "**a ^b| c**" << italic << ""
                                        << "**a *b|* c**";
    QTest::newRow("Ctrl+Shift+X strikes") << "- [ ] ^call Ada|" << struck << ""
                                          << "- [ ] ~~call Ada|~~";
    QTest::newRow("Ctrl+Shift+X unstrikes") << "~~^gone|~~" << struck << ""
                                            << "gone|";
}

// Each of the keys changes exactly what it should, keeps the rest of the body byte for byte, and is one
// step of the undo history.
void TestNoteEditor::keysEditTheText()
{
    QFETCH(QString, before);
    QFETCH(QKeySequence, key);
    QFETCH(QString, typed);
    QFETCH(QString, after);

    setMarkedBody(*editor, before);
    // The body without its marks, as the undo further down has to bring it back.
    const QString original = editor->body();
    if (key.isEmpty())
        QTest::keyClicks(editor.get(), typed);
    else
        QTest::keyClick(editor.get(), key[0].key(), key[0].keyboardModifiers());
    QCOMPARE(markedBody(*editor), after);

    // Typed rows consist of several key presses, so the check for a single undo step does not
    // apply to them.
    if (key.isEmpty())
        return;
    // Exactly one undo: a key that recorded its edit in two steps would leave the body half
    // changed here.
    editor->undo();
    QCOMPARE(editor->body(), original);
}

void TestNoteEditor::clickOnACheckboxTicksIt_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("after");

    QTest::newRow("ticks") << "Packing\r\n- [ ] passport\r\n- [x] charger" << 1
                           << "Packing\r\n- [x] passport\r\n- [x] charger";
    QTest::newRow("unticks") << "Packing\r\n- [ ] passport\r\n- [X] charger" << 2
                             << "Packing\r\n- [ ] passport\r\n- [ ] charger";
    QTest::newRow("indented, with emphasis") << "  - [ ] **now** *or* never" << 0 << "  - [x] **now** *or* never";
    QTest::newRow("a bullet is no box") << "- milk\n- [ ] eggs" << 0 << "- milk\n- [ ] eggs";
}

// A click on a box changes exactly its three characters and is undone in one step; the cursor stays.
void TestNoteEditor::clickOnACheckboxTicksIt()
{
    QFETCH(QString, body);
    QFETCH(int, line);
    QFETCH(QString, after);

    editor->setBody(body);
    // Taken after setBody, which may move the cursor itself.
    const int cursorBefore = editor->textCursor().position();
    // A text edit receives its mouse events through the viewport, and markerCentre gives viewport
    // coordinates.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, markerCentre(*editor, line));
    QCOMPARE(editor->body(), after);
    // The bullet row ends here: the click changed nothing, so there is no step to undo, and where
    // it leaves the cursor is not checked.
    if (after == body)
        return;
    QCOMPARE(editor->textCursor().position(), cursorBefore);

    editor->undo();
    QCOMPARE(editor->body(), body);
}

void TestNoteEditor::linksOpenOnlyWithCtrl_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("clickAt");
    // The rows build Qt::KeyboardModifiers explicitly, because QtTest compares the type of a value
    // with its column at run time and Qt::ControlModifier alone is another type.
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("opened"); // empty: nothing opens

    // The closing bracket belongs to the address because it pairs with the one inside it; the full
    // stop behind it ends the sentence and is left out.
    QTest::newRow("Ctrl+click on a web address")
        << "see https://example.org/a_(b). then" << 12 << Qt::KeyboardModifiers(Qt::ControlModifier)
        << "https://example.org/a_(b)";
    QTest::newRow("Ctrl+click on an e-mail address")
        << "write ada@example.org" << 8 << Qt::KeyboardModifiers(Qt::ControlModifier) << "mailto:ada@example.org";
    QTest::newRow("Ctrl+click on a bold link")
        << "**https://example.org**" << 5 << Qt::KeyboardModifiers(Qt::ControlModifier) << "https://example.org";
    QTest::newRow("a plain click edits") << "see https://example.org" << 12 << Qt::KeyboardModifiers() << "";
    QTest::newRow("Ctrl+click beside the link")
        << "see https://example.org" << 1 << Qt::KeyboardModifiers(Qt::ControlModifier) << "";
}

// The desktop's handler opens a link (here the test's own), and only when the user asks with Ctrl; the text
// never changes.
void TestNoteEditor::linksOpenOnlyWithCtrl()
{
    QFETCH(QString, line);
    QFETCH(int, clickAt);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, opened);

    OpenedLinks links;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &links, "open");
    editor->setBody(line);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, modifiers, characterCentre(*editor, 0, clickAt));
    // Unset before the checks, since a failing QCOMPARE returns at once and would leave the test's
    // handlers registered.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    // An empty expectation needs its own case: a list holding one empty QUrl is not an empty list.
    QCOMPARE(links.urls, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    QCOMPARE(editor->body(), line);
}

// A double click takes the whole address, its slashes and dots too, as a word elsewhere.
void TestNoteEditor::doubleClickSelectsAWholeLink()
{
    editor->setBody(QStringLiteral("go to https://example.org/path/page.html?q=1 now"));
    QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, characterCentre(*editor, 0, 20));
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("https://example.org/path/page.html?q=1"));

    // The same gesture on the "o" of "go" has to stop at the space, so the wider selection is
    // limited to links.
    QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, characterCentre(*editor, 0, 1));
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("go"));
}

// The classes with Q_OBJECT are defined in this .cpp, so their moc output has to be included
// below, or the program does not link.
QTEST_MAIN(TestNoteEditor)
#include "TestNoteEditor.moc"
