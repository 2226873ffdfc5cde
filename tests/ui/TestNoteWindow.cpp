// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteWindow.h"

#include "ui/DesktopLayering.h"
#include "ui/NoteColor.h"
#include "ui/NoteEditor.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <memory>
#include <vector>

using namespace corkwren;

namespace {

// The id is the same for each note built here, so passing a second makeNote() result to
// applyNote() stands for a newer version of the same note, not another note. A null geometry means
// that nothing was stored, and the window then picks its own size. updatedAt keeps its default;
// the conflict tests set it themselves.
Note makeNote(const QString &body = QString(), const QString &color = QStringLiteral("yellow"),
              const QString &conflictOf = QString(), const QRect &geometry = QRect())
{
    Note note;
    note.id = QStringLiteral("019400aa-0000-7000-8000-000000000001");
    note.body = body;
    note.color = color;
    note.conflictOf = conflictOf;
    note.geometry = geometry;
    return note;
}

// A window that stays alive when closed, so a test can look at it afterwards.
std::unique_ptr<NoteWindow> shownWindow(const Note &note)
{
    // The unique_ptr is the owner. With WA_DeleteOnClose on, close() would have Qt delete the
    // window as well, and the pointer would be left dangling once the event loop ran.
    auto window = std::make_unique<NoteWindow>(note);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    // QVERIFY returns without a value and so cannot stand in a function that returns one. A
    // timeout therefore leaves a warning in the log, and the test goes on to its own checks.
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    return window;
}

QWidget *textViewOf(NoteWindow &window)
{
    return window.findChild<QWidget *>(QStringLiteral("textView"));
}

// The editor, as the user gets it: by clicking into the text (here at its start).
QPlainTextEdit *editorOf(NoteWindow &window)
{
    if (auto *editor = window.findChild<QPlainTextEdit *>())
        return editor;
    QTest::mouseClick(textViewOf(window), Qt::LeftButton, {}, QPoint(1, 1));
    return window.findChild<QPlainTextEdit *>();
}

// Gives the text the keyboard: the editor's, or while nobody has edited yet the painted view's (there is
// no editor until the event loop is back). Null when the window is not in the state asked for.
QWidget *focusText(NoteWindow &window, bool painted)
{
    if (!painted) {
        QPlainTextEdit *editor = editorOf(window);
        editor->setFocus();
        editor->moveCursor(QTextCursor::Start);
        return editor;
    }
    QWidget *view = textViewOf(window);
    if (!view || window.findChild<QPlainTextEdit *>())
        return nullptr;
    view->setFocus(Qt::OtherFocusReason);
    return view;
}

// The text area as it looks now, without the text cursor.
QImage textArea(NoteWindow &window)
{
    if (auto *editor = window.findChild<QPlainTextEdit *>()) {
        // Nor the mark that tells a cursor's direction in right-to-left text.
        editor->setCursorWidth(0);
        editor->clearFocus();
        QTest::qWait(20); // what is left of its layout
    }
    return window.grab(QRect(0, 26, window.width(), window.height() - 26)).toImage();
}

// Looks a button up by its object name, which makes those names part of what the tests depend on.
// An unknown name gives null, which the callers use without a check, so a renamed button shows up
// as a crash here.
QToolButton *button(NoteWindow &window, const char *name)
{
    return window.findChild<QToolButton *>(QLatin1String(name));
}

// Takes a point in logical coordinates, while the grabbed image is in device pixels. At a ratio of
// 2, (120, 13) reads image pixel (240, 26). The result is lower-case "#rrggbb", so expected
// colours must be written that way too.
QString pixel(NoteWindow &window, const QPoint &at)
{
    return window.grab().toImage().pixelColor(at * window.devicePixelRatio()).name();
}

// Sends one click per character. A pause runs the event loop after each character, the last one
// included, so the window's timers can fire between keys; with 0 the text goes in without such
// waits.
void type(QWidget *editor, const QString &text, int pauseMs = 0)
{
    for (QChar c : text) {
        QTest::keyClicks(editor, QString(c));
        if (pauseMs)
            QTest::qWait(pauseMs);
    }
}

// Delivers the event straight to the widget, without moving the real cursor. The global position
// is worked out at the moment of the call, so the same local point gives another global one after
// the window has moved.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButton button)
{
    // Qt reports the buttons held after the event: a release of the single button leaves none,
    // while a press or a move still has it down.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

class TestNoteWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void typingIsReportedOnceAfterAPause();
    void flushReportsAPendingEditAtOnce();
    void reportedTextIsStoredOnlyWhenConfirmed();
    void closingByTheUserKeepsTheLastTyping();
    void applyNoteWithTheSameBodyLeavesTypingAlone();
    void applyNoteKeepsTheCursorWhereTheTextAllows_data();
    void applyNoteKeepsTheCursorWhereTheTextAllows();
    void applyNoteDropsAPendingEditSilently();

    void paletteColours_data();
    void paletteColours();
    void textColours();
    void everyTextReadsOnEveryColour_data();
    void everyTextReadsOnEveryColour();
    void borderAndButtonStates();
    void unknownColourKeyDrawsYellow_data();
    void unknownColourKeyDrawsYellow();
    void colourMenu();
    void colourMenuIsMadeWhenFirstNeeded_data();
    void colourMenuIsMadeWhenFirstNeeded();
    void colourButtonReadsAsAMenuButton();
    void choosingTheCurrentColourStillReports();
    void colourMenuShowsSwatchesAndTheCurrentColour();
    void keyboardShortcuts_data();
    void keyboardShortcuts();
    void headerButtonsReachableByKeyboard_data();
    void headerButtonsReachableByKeyboard();

    void textIsPaintedAsTheEditorShowsIt_data();
    void textIsPaintedAsTheEditorShowsIt();
    void textLongerThanTheWindowGetsTheEditor();
    void scrollBarOnlyWhenTheTextDoesNotFit_data();
    void scrollBarOnlyWhenTheTextDoesNotFit();
    void clickingIntoTheTextEditsItThere();
    void keyboardReachesTheText();
    void windowsNobodyEditsCarryNoEditor();

    void conflictMarker();
    void conflictLabelIsNeverCut_data();
    void conflictLabelIsNeverCut();
    void syncNoticeIsShownWhole_data();
    void syncNoticeIsShownWhole();
    void headerButtons();
    void activatedWindowTakesTyping_data();
    void activatedWindowTakesTyping();
    void accessibleNames_data();
    void accessibleNames();

    void titleIsTheFirstLine_data();
    void titleIsTheFirstLine();
    void focusTextPutsTheCursorThere_data();
    void focusTextPutsTheCursorThere();
    void keepOnTopFromTheStoreIsNotReported();
    void keysChangeTheTextSize();
    void windowIconHasOnlySmallSizes();
    void geometryDefaultsAndLimits();
    void storedGeometryIsAppliedUnchanged();
    void draggingTheHeaderMovesTheWindow();
};

void TestNoteWindow::initTestCase()
{
    // Set before the first window exists, as start-up does.
    QIcon icon;
    // The 48 and 256 pixel versions are there to be left out: windowIconHasOnlySmallSizes()
    // expects a note to carry just the 16 and 32 pixel ones.
    for (int size : {16, 32, 48, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::darkYellow);
        icon.addPixmap(pixmap);
    }
    QGuiApplication::setWindowIcon(icon);
}

// Runs after each test function and each data row. Objects handed to deleteLater() are destroyed
// here, so none of them lives on into the next test.
void TestNoteWindow::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestNoteWindow::typingIsReportedOnceAfterAPause()
{
    auto window = shownWindow(makeNote());
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    // The 100 ms gaps are shorter than the window's delay. Each key has to start that delay
    // afresh; otherwise "a" or "ab" would be reported before the full "abc".
    type(editorOf(*window), QStringLiteral("abc"), 100);
    QVERIFY(window->hasUnsavedEdit());
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), window->noteId());
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("abc"));
    // No markSaved() was called, so an edit stops counting as unsaved once it has been reported,
    // not once it has been stored.
    QVERIFY(!window->hasUnsavedEdit());
    QTest::qWait(600);
    QCOMPARE(spy.size(), 1);
}

void TestNoteWindow::flushReportsAPendingEditAtOnce()
{
    auto window = shownWindow(makeNote(QStringLiteral("old")));
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    // With nothing typed there is nothing to report, so callers may flush at any time without
    // causing a needless save.
    window->flushPendingEdit();
    QCOMPARE(spy.size(), 0);

    editorOf(*window)->moveCursor(QTextCursor::End);
    type(editorOf(*window), QStringLiteral("!"));
    window->flushPendingEdit();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("old!"));
    // The flush must also stop the delayed report. If the timer were still running, the same text
    // would arrive a second time during this wait.
    QTest::qWait(600);
    QCOMPARE(spy.size(), 1);
}

// Reported text counts as stored only when the store took it; text it refused is reported again, and
// until then the window still knows the body that text was typed on.
void TestNoteWindow::reportedTextIsStoredOnlyWhenConfirmed()
{
    auto window = shownWindow(makeNote(QStringLiteral("old")));
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    editorOf(*window)->moveCursor(QTextCursor::End);
    type(editorOf(*window), QStringLiteral("!"));
    window->flushPendingEdit();
    QCOMPARE(spy.size(), 1);
    // Reporting alone does not move storedBody(). It stays at "old" until markSaved() names the
    // text that was taken.
    QCOMPARE(window->storedBody(), QStringLiteral("old"));

    // A failed save makes the edit pending again and restarts the delay, so the second report
    // comes without another key being pressed.
    window->saveFailed();
    QVERIFY(window->hasUnsavedEdit());
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.last().at(1).toString(), QStringLiteral("old!"));
    QCOMPARE(window->storedBody(), QStringLiteral("old"));

    // The confirmed text becomes the new stored body and ends the retries, which the unchanged
    // count after the wait shows.
    window->markSaved(QStringLiteral("old!"));
    QCOMPARE(window->storedBody(), QStringLiteral("old!"));
    QVERIFY(!window->hasUnsavedEdit());
    QTest::qWait(600);
    QCOMPARE(spy.size(), 2);
}

void TestNoteWindow::closingByTheUserKeepsTheLastTyping()
{
    auto window = shownWindow(makeNote());
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    type(editorOf(*window), QStringLiteral("bye"));
    // A close event from the window system, as the window manager's close button sends it.
    QCloseEvent event;
    // The window tells a user's close from the program's own by the spontaneous flag. An event
    // built in code does not have it, so it is set by hand through Qt Test's helper.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(window.get(), &event); // sendEvent would clear the spontaneous flag
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("bye"));

    // A close by the program itself reports nothing: the note is being deleted or replaced.
    auto other = shownWindow(makeNote());
    QSignalSpy otherSpy(other.get(), &NoteWindow::bodyChanged);
    type(editorOf(*other), QStringLiteral("x"));
    other->close();
    QCOMPARE(otherSpy.size(), 0);
}

void TestNoteWindow::applyNoteWithTheSameBodyLeavesTypingAlone()
{
    auto window = shownWindow(makeNote(QStringLiteral("hello")));
    QPlainTextEdit *editor = editorOf(*window);
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    editor->moveCursor(QTextCursor::End);
    type(editor, QStringLiteral("!"));
    QTextCursor cursor = editor->textCursor();
    // The cursor is put in the middle, away from the end at 6 where typing left it. If applyNote()
    // set the text again, the position would not stay at 2.
    cursor.setPosition(2);
    editor->setTextCursor(cursor);

    // The incoming body equals the stored "hello" but not the "hello!" in the editor. The
    // comparison has to be with the stored body: the store has nothing new, so the typing stays
    // pending and just the colour changes.
    window->applyNote(makeNote(QStringLiteral("hello"), QStringLiteral("blue")));
    QCOMPARE(window->currentText(), QStringLiteral("hello!"));
    QCOMPARE(editor->textCursor().position(), 2);
    QVERIFY(window->hasUnsavedEdit());
    QCOMPARE(window->colorKey(), QStringLiteral("blue"));
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("hello!"));
}

void TestNoteWindow::applyNoteKeepsTheCursorWhereTheTextAllows_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("expected");

    // The expected position is the smaller of the old position and the new length: 11 in a text of
    // 2 characters becomes 2, and 3 in a text of 11 stays 3.
    QTest::newRow("shorter text: end of it") << "hello world" << 11 << "hi" << 2;
    QTest::newRow("longer text: unchanged") << "hello" << 3 << "hello there" << 3;
    QTest::newRow("empty text: start") << "hello" << 5 << "" << 0;
    QTest::newRow("same length: unchanged") << "hello" << 5 << "jelly" << 5;
}

void TestNoteWindow::applyNoteKeepsTheCursorWhereTheTextAllows()
{
    QFETCH(QString, before);
    QFETCH(int, position);
    QFETCH(QString, after);
    QFETCH(int, expected);

    auto window = shownWindow(makeNote(before));
    QPlainTextEdit *editor = editorOf(*window);
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(0);
    // Selects from the start up to the position, so the test can also see that the selection is
    // gone once the text is replaced.
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QSignalSpy body(window.get(), &NoteWindow::bodyChanged);
    QSignalSpy colour(window.get(), &NoteWindow::colorChanged);
    QSignalSpy geometry(window.get(), &NoteWindow::geometryChanged);
    QTRY_COMPARE(geometry.size(), 1); // the show itself
    // The report caused by showing the window has been waited for and is cleared here, so the
    // later count of 0 speaks for applyNote() alone.
    geometry.clear();

    // Body, colour and conflict state change in one call. None of these may come back as a signal,
    // because a listener that saves would then write the store's own change to the store again.
    window->applyNote(makeNote(after, QStringLiteral("pink"), QStringLiteral("x")));
    QCOMPARE(window->currentText(), after);
    QCOMPARE(window->storedBody(), after);
    QCOMPARE(editor->textCursor().position(), expected);
    QVERIFY(!editor->textCursor().hasSelection());
    QVERIFY(!window->hasUnsavedEdit());

    QTest::qWait(600);
    QCOMPARE(body.size(), 0);
    QCOMPARE(colour.size(), 0);
    QCOMPARE(geometry.size(), 0);
}

void TestNoteWindow::applyNoteDropsAPendingEditSilently()
{
    auto window = shownWindow(makeNote(QStringLiteral("mine")));
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    // The cursor starts at the front, so the editor holds "typed mine" over a stored "mine". The
    // incoming "theirs" differs from the stored body, so it replaces the text and the delayed
    // report must be cancelled with it.
    type(editorOf(*window), QStringLiteral("typed "));
    window->applyNote(makeNote(QStringLiteral("theirs")));
    QCOMPARE(window->currentText(), QStringLiteral("theirs"));
    QVERIFY(!window->hasUnsavedEdit());
    QTest::qWait(600);
    QCOMPARE(spy.size(), 0);
}

void TestNoteWindow::paletteColours_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("header");

    // The background is the palette colour as it is. The header is the accent after darker(115),
    // which divides the brightness by 1.15, so a change to an accent also changes the header value
    // here.
    QTest::newRow("yellow") << "yellow"
                            << "#fff29e"
                            << "#d5c360";
    QTest::newRow("green") << "green"
                           << "#cdf2c2"
                           << "#93c384";
    QTest::newRow("blue") << "blue"
                          << "#c9e4fa"
                          << "#8ab1d2";
    QTest::newRow("pink") << "pink"
                          << "#fad1e3"
                          << "#d293af";
    QTest::newRow("purple") << "purple"
                            << "#e1d4f7"
                            << "#ad9acf";
}

void TestNoteWindow::paletteColours()
{
    QFETCH(QString, key);
    QFETCH(QString, background);
    QFETCH(QString, header);

    const NoteColor &entry = noteColorFor(key);
    QCOMPARE(entry.key, key);
    QCOMPARE(entry.accent.darker(115).name(), header);

    auto window = shownWindow(makeNote(QString(), key));
    // With the default width of 240 and a header 26 high, (120, 13) is the middle of the header
    // and has to stay clear of its buttons. (120, 120) lies in the editor, where the empty body
    // leaves no letters to hit.
    QCOMPARE(pixel(*window, QPoint(120, 13)), header);
    QCOMPARE(pixel(*window, QPoint(120, 120)), background);
    // The window's own background shows in the strip beside the size grip.
    QCOMPARE(pixel(*window, QPoint(4, window->height() - 3)), background);
}

// The text in dark grey on the note's colour, selected text on the header colour; all of it from one
// palette per colour, never a style sheet of the window's own.
void TestNoteWindow::textColours()
{
    auto window = shownWindow(makeNote(QStringLiteral("MMMM MMMM"), QStringLiteral("green")));
    const QRect line(10, 26 + 10, 80, 14);
    auto coloursIn = [&] {
        const QImage image = window->grab().toImage();
        QSet<QString> colours;
        QColor darkest = Qt::white;
        for (int y = line.top(); y <= line.bottom(); ++y) {
            for (int x = line.left(); x <= line.right(); ++x) {
                const QColor c = image.pixelColor(QPoint(x, y) * window->devicePixelRatio());
                colours.insert(c.name());
                if (c.lightness() < darkest.lightness())
                    darkest = c;
            }
        }
        return std::make_pair(colours, darkest.name());
    };
    const auto [plain, darkest] = coloursIn();

    QVERIFY(plain.contains(QStringLiteral("#cdf2c2")));
    QCOMPARE(darkest, QStringLiteral("#222222"));
    QVERIFY(!plain.contains(QStringLiteral("#93c384")));

    editorOf(*window)->selectAll();
    QVERIFY(coloursIn().first.contains(QStringLiteral("#93c384")));

    QVERIFY(window->styleSheet().isEmpty());
    for (const QWidget *child : window->findChildren<QWidget *>())
        QVERIFY2(child->styleSheet().isEmpty(), qPrintable(child->objectName()));
}

void TestNoteWindow::everyTextReadsOnEveryColour_data()
{
    QTest::addColumn<QString>("key");
    for (const NoteColor &entry : notePalette())
        QTest::newRow(qPrintable(entry.key)) << entry.key;
}

// Text, selected text, what is dimmed (markers, ticked items, the placeholder), links and the header's
// symbols all read at 4.5:1 or more on what they are drawn on; the border shows against the note.
void TestNoteWindow::everyTextReadsOnEveryColour()
{
    QFETCH(QString, key);
    const NoteColor &entry = noteColorFor(key);
    const QPalette &palette = noteWindowPalette(entry);
    const QColor base = palette.color(QPalette::Base);
    QCOMPARE(base, entry.background);
    const auto readable = [](const QColor &text, const QColor &background) {
        const double ratio = contrastRatio(text, background);
        return ratio >= 4.5 ? QString() : QStringLiteral("%1 on %2: %3").arg(text.name(), background.name()).arg(ratio);
    };
    QCOMPARE(readable(palette.color(QPalette::Text), base), QString());
    QCOMPARE(readable(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)), QString());
    QCOMPARE(readable(palette.color(QPalette::PlaceholderText), base), QString());
    QCOMPARE(readable(palette.color(QPalette::Link), base), QString());
    QCOMPARE(readable(noteSymbolColor(), noteHeaderColor(entry)), QString());
    // Dimmed is still dimmer than the text, or markers would not stand back.
    QVERIFY(contrastRatio(palette.color(QPalette::PlaceholderText), base) <
            contrastRatio(palette.color(QPalette::Text), base));
    QVERIFY(contrastRatio(noteBorderColor(entry), base) > 1.3);
    // The measure itself, at its ends and in between.
    QCOMPARE(qRound(contrastRatio(Qt::black, Qt::white) * 10), 210);
    QCOMPARE(contrastRatio(base, base), 1.0);
    QCOMPARE(qRound(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) * 100), 454);
}

// A hairline in the darker shade round the whole note, header and text alike, also beside a scroll bar;
// header buttons shade under the pointer and more while pressed.
void TestNoteWindow::borderAndButtonStates()
{
    const NoteColor &entry = noteColorFor(QStringLiteral("yellow"));
    auto window = shownWindow(
        makeNote(QString(QStringLiteral("line\n")).repeated(30), entry.key, QString(), QRect(300, 200, 240, 220)));
    QTRY_VERIFY(window->findChild<QPlainTextEdit *>());
    QTRY_VERIFY(window->findChild<QPlainTextEdit *>()->verticalScrollBar()->isVisible());
    const QString border = noteBorderColor(entry).name();
    for (const QPoint &at :
         {QPoint(0, 13), QPoint(120, 0), QPoint(0, 120), QPoint(239, 13), QPoint(239, 120), QPoint(120, 219)})
        QCOMPARE(pixel(*window, at), border);
    QCOMPARE(pixel(*window, QPoint(1, 120)), entry.background.name());
    QVERIFY(window->findChild<QPlainTextEdit *>()->verticalScrollBar()->width() <= 8);

    QToolButton *newNote = button(*window, "newNoteButton");
    const QPoint corner = newNote->geometry().topLeft() + QPoint(2, newNote->height() / 2);
    const int plain = QColor(pixel(*window, corner)).lightness();
    QCOMPARE(pixel(*window, corner), noteHeaderColor(entry).name());
    QTest::mouseMove(newNote, QPoint(2, 2));
    QTRY_VERIFY(newNote->underMouse());
    const int hovered = QColor(pixel(*window, corner)).lightness();
    QTest::mousePress(newNote, Qt::LeftButton, {}, QPoint(2, 2));
    const int pressed = QColor(pixel(*window, corner)).lightness();
    QTest::mouseRelease(newNote, Qt::LeftButton, {}, QPoint(-20, -20));
    QVERIFY2(plain > hovered && hovered > pressed,
             qPrintable(QStringLiteral("%1 %2 %3").arg(plain).arg(hovered).arg(pressed)));
}

void TestNoteWindow::unknownColourKeyDrawsYellow_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("capital letter") << "Yellow";
    QTest::newRow("unknown colour") << "orange";
    QTest::newRow("empty") << "";
}

void TestNoteWindow::unknownColourKeyDrawsYellow()
{
    QFETCH(QString, key);
    auto window = shownWindow(makeNote(QString(), key));
    // The fallback concerns drawing alone. The key stays as it was given, so a colour this program
    // does not know is not overwritten by showing the note.
    QCOMPARE(window->colorKey(), key);
    QCOMPARE(pixel(*window, QPoint(120, 13)), QStringLiteral("#d5c360"));
    QCOMPARE(pixel(*window, QPoint(120, 120)), QStringLiteral("#fff29e"));

    // Coming from the store later, the key is kept as well.
    auto blue = shownWindow(makeNote(QString(), QStringLiteral("blue")));
    blue->applyNote(makeNote(QString(), key));
    QCOMPARE(blue->colorKey(), key);
    QCOMPARE(pixel(*blue, QPoint(120, 120)), QStringLiteral("#fff29e"));
}

void TestNoteWindow::colourMenu()
{
    auto window = shownWindow(makeNote());
    QToolButton *colour = button(*window, "colorButton");
    QCOMPARE(colour->popupMode(), QToolButton::InstantPopup);
    QStringList labels;
    for (QAction *action : window->colorMenu()->actions())
        labels.append(action->text());
    QCOMPARE(labels, (QStringList{"Yellow", "Green", "Blue", "Pink", "Purple"}));

    QSignalSpy spy(window.get(), &NoteWindow::colorChanged);
    window->colorMenu()->actions().at(3)->trigger();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), window->noteId());
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("pink"));
    QCOMPARE(window->colorKey(), QStringLiteral("pink"));
    QCOMPARE(pixel(*window, QPoint(120, 120)), QStringLiteral("#fad1e3"));
}

void TestNoteWindow::colourMenuIsMadeWhenFirstNeeded_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("mouse press") << "mouse";
    QTest::newRow("Space on the button") << "space";
    QTest::newRow("shortcut in the text") << "shortcut";
    QTest::newRow("screen reader") << "accessible";
}

// A window has no colour menu until the user first opens it, whichever way; then it opens as it would
// have, once, marked at the note's colour, and stays for the next time.
void TestNoteWindow::colourMenuIsMadeWhenFirstNeeded()
{
    QFETCH(QString, how);
    auto window = shownWindow(makeNote(QStringLiteral("text"), QStringLiteral("blue")));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QToolButton *colour = button(*window, "colorButton");
    QVERIFY(!colour->menu());
    QVERIFY(!window->findChild<QMenu *>());

    // The menu runs its own event loop until it closes: what pops up is written down and closed.
    QStringList shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QStringList marked;
        for (QAction *action : menu->actions()) {
            if (action->isChecked())
                marked.append(action->data().toString());
        }
        shown.append(menu->objectName() + QLatin1Char(':') + marked.join(QLatin1Char(',')));
        menu->close();
    });
    closer.start(5);
    const auto open = [&] {
        if (how == QLatin1String("mouse")) {
            QTest::mousePress(colour, Qt::LeftButton);
            QTest::mouseRelease(colour, Qt::LeftButton);
        } else if (how == QLatin1String("space")) {
            colour->setFocus(Qt::TabFocusReason);
            QTest::keyClick(colour, Qt::Key_Space);
        } else if (how == QLatin1String("shortcut")) {
            QWidget *text = focusText(*window, false);
            QVERIFY(text);
            QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(colour);
            QVERIFY(accessible && accessible->actionInterface());
            accessible->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        }
        QTest::qWait(30);
    };

    open();
    QCOMPARE(shown, QStringList{QStringLiteral("colorMenu:blue")});
    QVERIFY(colour->menu());
    QCOMPARE(window->colorMenu(), colour->menu());
    QVERIFY(!colour->isDown());

    window->applyNote(makeNote(QStringLiteral("text"), QStringLiteral("green")));
    // The test platform gives the keyboard to every window it shows, the menu's too, and may leave it
    // with the closed menu's window; a shortcut works only in the window that has the keyboard, so the
    // note takes it back, as a click on it would.
    window->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), window->windowHandle());
    open();
    QCOMPARE(shown, (QStringList{QStringLiteral("colorMenu:blue"), QStringLiteral("colorMenu:green")}));
    QCOMPARE(window->findChildren<QMenu *>().size(), 1);
    QCOMPARE(window->currentText(), QStringLiteral("text"));
}

// Before its menu is made, the colour button reads to a screen reader exactly as a menu button made with
// its menu does, and after.
void TestNoteWindow::colourButtonReadsAsAMenuButton()
{
    auto window = shownWindow(makeNote());
    QToolButton *colour = button(*window, "colorButton");
    QWidget plain;
    auto *reference = new QToolButton(&plain);
    reference->setText(colour->text());
    reference->setToolTip(colour->toolTip());
    reference->setAccessibleName(colour->accessibleName());
    reference->setFocusPolicy(colour->focusPolicy());
    reference->setPopupMode(QToolButton::InstantPopup);
    reference->setMenu(new QMenu(reference));
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));

    const auto reading = [](QToolButton *button) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        const QAccessible::State state = accessible->state();
        return QStringList{QString::number(accessible->role()),
                           accessible->text(QAccessible::Name),
                           accessible->text(QAccessible::Description),
                           accessible->text(QAccessible::Accelerator),
                           QStringLiteral("popup %1 focusable %2 pressed %3 disabled %4")
                               .arg(state.hasPopup)
                               .arg(state.focusable)
                               .arg(state.pressed)
                               .arg(state.disabled),
                           accessible->actionInterface()->actionNames().join(QLatin1Char(',')),
                           QString::number(accessible->childCount())};
    };
    QCOMPARE(reading(colour), reading(reference));
    QCOMPARE(reading(colour).first(), QString::number(QAccessible::ButtonMenu));
    colour->setDown(true);
    reference->setDown(true);
    QCOMPARE(reading(colour), reading(reference));
    colour->setDown(false);
    reference->setDown(false);
    window->colorMenu();
    QCOMPARE(reading(colour), reading(reference));
    colour->setEnabled(false);
    reference->setEnabled(false);
    QCOMPARE(reading(colour), reading(reference));
}

// Each entry shows its colour, and the note's current colour is marked when the menu opens, also after a
// reload brought another one.
void TestNoteWindow::colourMenuShowsSwatchesAndTheCurrentColour()
{
    auto window = shownWindow(makeNote(QString(), QStringLiteral("blue")));
    QMenu *menu = window->colorMenu();
    const QList<QAction *> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        const QImage swatch = actions.at(i)->icon().pixmap(16, 16).toImage();
        QVERIFY(!swatch.isNull());
        QCOMPARE(swatch.pixelColor(8, 8), notePalette().at(i).background);
    }
    const auto marked = [&] {
        emit menu->aboutToShow();
        QStringList keys;
        for (QAction *action : actions) {
            if (action->isChecked())
                keys.append(action->data().toString());
        }
        return keys;
    };
    QCOMPARE(marked(), QStringList{QStringLiteral("blue")});
    actions.at(3)->trigger();
    QCOMPARE(marked(), QStringList{QStringLiteral("pink")});
    window->applyNote(makeNote(QString(), QStringLiteral("green")));
    QCOMPARE(marked(), QStringList{QStringLiteral("green")});
    // A key from another device that the palette does not know: nothing is marked.
    window->applyNote(makeNote(QString(), QStringLiteral("orange")));
    QCOMPARE(marked(), QStringList());
}

void TestNoteWindow::keyboardShortcuts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<bool>("painted");
    for (const bool painted : {false, true}) {
        const char *text = painted ? "painted text" : "editor";
        QTest::addRow("Ctrl+N: new note, %s", text) << int(Qt::Key_N) << int(Qt::ControlModifier) << "new" << painted;
        QTest::addRow("Ctrl+D: delete, %s", text) << int(Qt::Key_D) << int(Qt::ControlModifier) << "delete" << painted;
        QTest::addRow("Ctrl+Shift+C: colour menu, %s", text)
            << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::ShiftModifier) << "colour" << painted;
        QTest::addRow("Ctrl+T: keep on top, %s", text)
            << int(Qt::Key_T) << int(Qt::ControlModifier) << "top" << painted;
        QTest::addRow("Ctrl+F: all notes, %s", text) << int(Qt::Key_F) << int(Qt::ControlModifier) << "list" << painted;
        QTest::addRow("menu key: the note's menu, %s", text) << int(Qt::Key_Menu) << 0 << "menu" << painted;
        QTest::addRow("Shift+F10: the note's menu, %s", text)
            << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "menu" << painted;
        // Where the platform makes a menu event of the key itself.
        QTest::addRow("keyboard menu event: the note's menu, %s", text) << -1 << 0 << "menu" << painted;
    }
}

// Typed while the text has the keyboard, the keys do what the header's buttons do, and the text is left as
// it was.
void TestNoteWindow::keyboardShortcuts()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);
    QFETCH(bool, painted);
    auto window = shownWindow(makeNote(QStringLiteral("some text")));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QWidget *text = focusText(*window, painted);
    QVERIFY(text);
    QSignalSpy newNote(window.get(), &NoteWindow::newNoteRequested);
    QSignalSpy deleted(window.get(), &NoteWindow::deleteRequested);
    QMenu *menu = window->colorMenu();
    bool menuShown = false;
    // The menu runs its own event loop until it closes.
    connect(menu, &QMenu::aboutToShow, this, [&] {
        menuShown = true;
        QTimer::singleShot(0, menu, &QMenu::close);
    });

    QSignalSpy onTop(window.get(), &NoteWindow::keepOnTopChanged);
    QSignalSpy allNotes(window.get(), &NoteWindow::allNotesRequested);
    QSignalSpy noteMenu(window.get(), &NoteWindow::headerMenuRequested);

    if (key < 0) {
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5), text->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(text, &menuKey);
    } else {
        QTest::keyClick(text, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(onTop.size(), effect == QLatin1String("top") ? 1 : 0);
    QCOMPARE(window->keepsOnTop(), effect == QLatin1String("top"));
    QCOMPARE(bool(window->windowFlags() & Qt::WindowStaysOnTopHint), effect == QLatin1String("top"));
    QCOMPARE(allNotes.size(), effect == QLatin1String("list") ? 1 : 0);
    QCOMPARE(noteMenu.size(), effect == QLatin1String("menu") ? 1 : 0);
    if (effect == QLatin1String("menu")) {
        // Below the text cursor, which is at the start of the text: inside the window, under the header.
        const QPoint at = window->mapFromGlobal(noteMenu.first().at(0).toPoint());
        QVERIFY2(window->rect().contains(at) && at.y() >= 26,
                 qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    }
    QCOMPARE(newNote.size(), effect == QLatin1String("new") ? 1 : 0);
    QCOMPARE(deleted.size(), effect == QLatin1String("delete") ? 1 : 0);
    if (effect == QLatin1String("delete"))
        QCOMPARE(deleted.first().at(0).toString(), window->noteId());
    QCOMPARE(menuShown, effect == QLatin1String("colour"));
    QCOMPARE(window->currentText(), QStringLiteral("some text"));
    QVERIFY(!window->hasUnsavedEdit());
}

void TestNoteWindow::headerButtonsReachableByKeyboard_data()
{
    QTest::addColumn<bool>("painted");
    QTest::newRow("from the editor") << false;
    QTest::newRow("from the painted text") << true;
}

// The header's buttons take the keyboard from the text with Shift+Tab (Tab itself types a tab), move
// along with Tab, show where the keyboard is, and are pressed with Space; a click on one leaves the
// keyboard in the text.
void TestNoteWindow::headerButtonsReachableByKeyboard()
{
    QFETCH(bool, painted);
    auto window = shownWindow(makeNote(QStringLiteral("text"), QStringLiteral("green")));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Beside the symbol, inside the button's shade.
    const auto besideSymbol = [&](const char *name) {
        QToolButton *target = button(*window, name);
        return pixel(*window, target->mapTo(window.get(), QPoint(4, target->height() / 2)));
    };
    const QString header = QStringLiteral("#93c384");
    QCOMPARE(besideSymbol("deleteButton"), header);
    QWidget *text = focusText(*window, painted);
    QVERIFY(text);
    QTest::keyClick(text, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), button(*window, "deleteButton"));
    QVERIFY(QColor(besideSymbol("deleteButton")).lightness() < QColor(header).lightness());
    QCOMPARE(besideSymbol("colorButton"), header);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), button(*window, "colorButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), button(*window, "newNoteButton"));
    QSignalSpy newNote(window.get(), &NoteWindow::newNoteRequested);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(newNote.size(), 1);

    QPlainTextEdit *editor = editorOf(*window);
    QCOMPARE(window->currentText(), QStringLiteral("text"));
    editor->setFocus();
    QTest::mouseClick(button(*window, "newNoteButton"), Qt::LeftButton);
    QCOMPARE(newNote.size(), 2);
    QCOMPARE(QApplication::focusWidget(), editor);
}

void TestNoteWindow::choosingTheCurrentColourStillReports()
{
    auto window = shownWindow(makeNote(QString(), QStringLiteral("yellow")));
    QSignalSpy spy(window.get(), &NoteWindow::colorChanged);
    window->colorMenu()->actions().at(0)->trigger();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("yellow"));
}

void TestNoteWindow::textIsPaintedAsTheEditorShowsIt_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QSize>("size");
    QTest::newRow("short") << "Buy oat milk"
                           << "yellow" << QSize(240, 220);
    QTest::newRow("empty: the placeholder") << ""
                                            << "blue" << QSize(240, 220);
    QTest::newRow("wrapped words and lines")
        << "Call Ada about Thursday's rehearsal, and ask whether the hall has a piano.\n\n- and the chairs"
        << "green" << QSize(200, 220);
    QTest::newRow("unknown colour") << "Über größe ½ → ✓"
                                    << "orange" << QSize(200, 140);
    QTest::newRow("checklist, wrapped and nested")
        << "Packing\n- [ ] passport and the tickets for the early train\n- [x] charger\n  - [ ] the one for the "
           "camera, too"
        << "yellow" << QSize(220, 220);
    QTest::newRow("emphasis and links")
        << "**Bold**, *italic* and ~~gone~~; see https://example.org/a_(b) or write to ada@example.org."
        << "blue" << QSize(240, 220);
    QTest::newRow("right to left") << QString::fromUtf8("- [ ] שלום עולם וגם עוד מילים רבות כדי לעטוף\n"
                                                        "مرحبا **بالعالم**")
                                   << "pink" << QSize(220, 220);
    QTest::newRow("emoji and CR LF") << QString::fromUtf8("😀 **Party** 🎉\r\n- 🍰 cake\r\n- [x] ✓ done\r\n") << "purple"
                                     << QSize(220, 220);
    QTest::newRow("malformed markup") << "- [\n**unclosed\n*a **b* c**\n~~ ~~\n-[x] no space\n- [y] no box"
                                      << "green" << QSize(220, 220);
}

// Until the user reaches for the text, no editor exists and the window paints the text itself: it must
// look exactly as the editor then shows it, placeholder included.
void TestNoteWindow::textIsPaintedAsTheEditorShowsIt()
{
    QFETCH(QString, body);
    QFETCH(QString, color);
    QFETCH(QSize, size);
    auto window = shownWindow(makeNote(body, color, QString(), QRect(QPoint(300, 200), size)));
    QVERIFY(!window->findChild<QPlainTextEdit *>());
    const QImage painted = textArea(*window);

    QPlainTextEdit *editor = editorOf(*window);
    QVERIFY(editor);
    QCOMPARE(editor->accessibleName(), QStringLiteral("Note text"));
    QCOMPARE(editor->placeholderText(), QStringLiteral("Write something…"));
    QCOMPARE(textArea(*window), painted);
    QCOMPARE(window->currentText(), body);
    QVERIFY(!window->hasUnsavedEdit());
}

void TestNoteWindow::scrollBarOnlyWhenTheTextDoesNotFit_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("textSize");
    QTest::addColumn<bool>("scrolls");

    QTest::newRow("seven lines in 300 x 200") << "1\n2\n3\n4\n5\n6\n7" << QSize(300, 200) << 0 << false;
    QTest::newRow("a checklist that fits")
        << "Packing\n- [ ] a\n- [x] b\n  - [ ] c\n**d**" << QSize(240, 220) << 0 << false;
    QTest::newRow("a wrapped item that fits")
        << "- [ ] passport and the tickets for the early train to the coast" << QSize(240, 220) << 0 << false;
    QTest::newRow("thirty lines") << QString(QStringLiteral("line\n")).repeated(30) << QSize(240, 220) << 0 << true;
    QTest::newRow("seven lines in large print") << "1\n2\n3\n4\n5\n6\n7" << QSize(300, 200) << 32 << true;
}

// A scroll bar says that there is more to see: a text that fits shows none, in the editor as in the
// painted text, and one that does not shows it.
void TestNoteWindow::scrollBarOnlyWhenTheTextDoesNotFit()
{
    QFETCH(QString, body);
    QFETCH(QSize, size);
    QFETCH(int, textSize);
    QFETCH(bool, scrolls);

    Note note = makeNote(body, QStringLiteral("yellow"), QString(), QRect(QPoint(300, 200), size));
    note.textSize = textSize;
    auto window = shownWindow(note);
    QPlainTextEdit *editor = editorOf(*window);
    QVERIFY(editor);
    QTest::qWait(50);
    QCOMPARE(editor->verticalScrollBar()->isVisible(), scrolls);
    QVERIFY(!editor->horizontalScrollBar()->isVisible());
    window->resize(size + QSize(30, 0));
    QTest::qWait(50);
    QCOMPARE(editor->verticalScrollBar()->isVisible(), scrolls);
}

// Only the editor can show all of a text that does not fit, through its scroll bar: such a note gets
// its editor at once, and that changes nothing about the note.
void TestNoteWindow::textLongerThanTheWindowGetsTheEditor()
{
    const QString body = QString(QStringLiteral("line\n")).repeated(30);
    auto window =
        std::make_unique<NoteWindow>(makeNote(body, QStringLiteral("pink"), QString(), QRect(300, 200, 240, 220)));
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    QTRY_VERIFY(window->findChild<QPlainTextEdit *>());
    auto *editor = window->findChild<QPlainTextEdit *>();
    QTRY_VERIFY(editor->verticalScrollBar()->isVisible());
    QCOMPARE(editor->toPlainText(), body);
    QCOMPARE(window->currentText(), body);
    QVERIFY(!window->hasUnsavedEdit());
    QTest::qWait(500);
    QCOMPARE(spy.size(), 0);
}

void TestNoteWindow::clickingIntoTheTextEditsItThere()
{
    auto window = shownWindow(
        makeNote(QStringLiteral("abc\ndef"), QStringLiteral("yellow"), QString(), QRect(300, 200, 240, 220)));
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    // Right of the end of the first line.
    QTest::mouseClick(textViewOf(*window), Qt::LeftButton, {}, QPoint(200, 12));
    auto *editor = window->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    QVERIFY(editor->hasFocus());
    QCOMPARE(editor->textCursor().position(), 3);
    QTest::keyClicks(editor, QStringLiteral("!"));
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("abc!\ndef"));
    // The press and release went through: moving the pointer afterwards selects nothing.
    QTest::mouseMove(editor->viewport(), QPoint(5, 30));
    QVERIFY(!editor->textCursor().hasSelection());
}

void TestNoteWindow::keyboardReachesTheText()
{
    // A key that reaches the painted text goes into the editor that takes its place.
    auto typed = shownWindow(makeNote(QStringLiteral("abc")));
    QWidget *view = textViewOf(*typed);
    view->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view, Qt::Key_X);
    QCOMPARE(typed->currentText(), QStringLiteral("xabc"));
    QVERIFY(typed->hasUnsavedEdit());

    // Focus alone, in the active window, brings the editor with its cursor.
    auto focused = shownWindow(makeNote(QStringLiteral("abc")));
    focused->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(focused.get()));
    textViewOf(*focused)->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(focused->findChild<QPlainTextEdit *>());
    QVERIFY(focused->findChild<QPlainTextEdit *>()->hasFocus());
}

// The offscreen platform activates every window it shows, one after another: only a window still active
// once the event loop is back gets an editor.
void TestNoteWindow::windowsNobodyEditsCarryNoEditor()
{
    std::vector<std::unique_ptr<NoteWindow>> windows;
    for (int i = 0; i < 8; ++i) {
        windows.push_back(std::make_unique<NoteWindow>(makeNote(QStringLiteral("note %1").arg(i))));
        windows.back()->setAttribute(Qt::WA_DeleteOnClose, false);
        windows.back()->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(windows.back().get()));
    QTest::qWait(50);
    int editors = 0;
    for (const auto &window : windows)
        editors += window->findChild<QPlainTextEdit *>() ? 1 : 0;
    QVERIFY2(editors <= 1, qPrintable(QString::number(editors)));
}

void TestNoteWindow::conflictMarker()
{
    auto plain = shownWindow(makeNote());
    QToolButton *none = button(*plain, "conflictButton");
    QVERIFY(!none || !none->isVisible());
    auto *noLabel = plain->findChild<QLabel *>(QStringLiteral("conflictLabel"));
    QVERIFY(!noLabel || !noLabel->isVisible());
    // A note that becomes a copy later shows its label as one shown from the start: between the header
    // and the text, and between them in the Tab order.
    plain->applyNote(makeNote(QString(), QStringLiteral("yellow"), QStringLiteral("original")));
    QToolButton *late = button(*plain, "conflictButton");
    QVERIFY(late && late->isVisible());
    QWidget *bar = late->parentWidget();
    QCOMPARE(bar->geometry().top(), plain->findChild<QWidget *>(QStringLiteral("header"))->geometry().bottom() + 1);
    QVERIFY(textViewOf(*plain)->geometry().top() > bar->geometry().bottom());
    plain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(plain.get()));
    button(*plain, "deleteButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button(*plain, "keepThisButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), late);
    QTest::keyClick(late, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), textViewOf(*plain));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), late);

    Note copy = makeNote(QStringLiteral("copy"), QStringLiteral("yellow"), QStringLiteral("original"));
    copy.updatedAt = QDateTime(QDate(2026, 3, 14), QTime(15, 9), QTimeZone::utc());
    auto window = shownWindow(copy);
    QToolButton *marker = button(*window, "conflictButton");
    auto *label = window->findChild<QLabel *>(QStringLiteral("conflictLabel"));
    QVERIFY(marker->isVisible());
    QVERIFY(label->isVisible());
    // One line: whose version and when; what the note is in its tooltip.
    const QString when = QLocale().toString(copy.updatedAt.toLocalTime(), QLocale::ShortFormat);
    QCOMPARE(marker->text(), QStringLiteral("Keep both"));
    QCOMPARE(button(*window, "keepThisButton")->text(), QStringLiteral("Keep this one"));
    QCOMPARE(label->text(), QStringLiteral("From another device, edited %1").arg(when));
    QVERIFY(label->toolTip().startsWith(QStringLiteral("Conflict copy")));
    window->setConflictOrigin(QStringLiteral("work-laptop"));
    QCOMPARE(label->text(), QStringLiteral("From work-laptop, edited %1").arg(when));
    // Real buttons, side by side where they fit, each whole.
    QVERIFY(!marker->autoRaise());
    QCOMPARE(button(*window, "keepThisButton")->geometry().top(), marker->geometry().top());
    QVERIFY(button(*window, "keepThisButton")->geometry().right() < marker->geometry().left());

    QSignalSpy keepThis(window.get(), &NoteWindow::keepThisOneRequested);
    QSignalSpy spy(window.get(), &NoteWindow::conflictDismissed);
    QTest::mouseClick(marker, Qt::LeftButton);
    QVERIFY(!marker->isVisible());
    QVERIFY(!label->isVisible());
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), window->noteId());
    QCOMPARE(keepThis.size(), 0);

    window->applyNote(copy);
    QVERIFY(marker->isVisible());
    QTest::mouseClick(button(*window, "keepThisButton"), Qt::LeftButton);
    QVERIFY(!marker->isVisible());
    QCOMPARE(keepThis.size(), 1);
    QCOMPARE(keepThis.first().at(0).toString(), window->noteId());
    window->applyNote(copy);
    QVERIFY(marker->isVisible());
    window->applyNote(makeNote(QStringLiteral("copy")));
    QVERIFY(!marker->isVisible());
    QCOMPARE(spy.size(), 1);
}

void TestNoteWindow::conflictLabelIsNeverCut_data()
{
    QTest::addColumn<bool>("german");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<int>("textSize");
    // The narrowest a window can be, in German, whose words are long.
    QTest::newRow("German, narrowest") << true << QString() << QRect() << 0;
    // A window stored shorter than the label and the editor need.
    QTest::newRow("English, stored short") << false << QStringLiteral("work-laptop") << QRect(100, 100, 240, 150) << 0;
    // The strip reads in the note's own size of text.
    QTest::newRow("large print, narrowest") << false << QStringLiteral("work-laptop") << QRect() << 20;
}

// The conflict label breaks only between words, and the window is tall enough for all of its lines, the
// button and the editor at its smallest.
void TestNoteWindow::conflictLabelIsNeverCut()
{
    QFETCH(bool, german);
    QFETCH(QString, origin);
    QFETCH(QRect, stored);
    QFETCH(int, textSize);
    QTranslator translator;
    QVERIFY(translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("corkwren"), QStringLiteral("_"),
                            QStringLiteral(":/i18n")));
    if (german)
        QCoreApplication::installTranslator(&translator);
    Note copy = makeNote(QStringLiteral("Kopie"), QStringLiteral("yellow"), QStringLiteral("original"), stored);
    copy.updatedAt = QDateTime(QDate(2026, 12, 21), QTime(18, 40), QTimeZone::utc());
    copy.textSize = textSize;
    auto window = shownWindow(copy);
    window->setConflictOrigin(origin);
    QCoreApplication::removeTranslator(&translator);
    if (stored.isNull()) {
        window->resize(window->minimumSize());
        // Large print makes the narrowest note wider, never a button narrower than its text.
        if (textSize == 0)
            QCOMPARE(window->width(), 140);
    }
    QTest::qWait(0);
    window->grab();

    auto *label = window->findChild<QLabel *>(QStringLiteral("conflictLabel"));
    QCOMPARE(label->text().startsWith(QStringLiteral("From ")), !german);
    QCOMPARE(label->font().pixelSize(), textSize > 0 ? textSize : NoteEditor::defaultTextSize);
    const int room = label->contentsRect().width();
    const QFontMetrics metrics(label->font());
    for (const QString &word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        QVERIFY2(metrics.horizontalAdvance(word) <= room, qPrintable(word));
    // Nothing is cut at the right edge either.
    QVERIFY(label->minimumSizeHint().width() <= label->width());
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    for (const char *name : {"keepThisButton", "conflictButton"}) {
        QToolButton *keep = button(*window, name);
        QVERIFY(keep->isVisible());
        QCOMPARE(keep->font().pixelSize(), label->font().pixelSize());
        QVERIFY(keep->geometry().top() >= label->geometry().bottom());
        QVERIFY(keep->geometry().bottom() < keep->parentWidget()->height());
        QVERIFY2(keep->width() >= keep->sizeHint().width() && keep->geometry().right() < window->width(), name);
    }
    QVERIFY(!button(*window, "keepThisButton")->geometry().intersects(button(*window, "conflictButton")->geometry()));
    QPlainTextEdit *editor = editorOf(*window);
    QVERIFY(editor->height() >= editor->minimumSizeHint().height());
}

void TestNoteWindow::syncNoticeIsShownWhole_data()
{
    QTest::addColumn<QString>("conflictOf");
    QTest::newRow("a note") << QString();
    QTest::newRow("a conflict copy") << QStringLiteral("original");
}

// What sync says about a note stands between the header and the text, whole at the narrowest window and
// with a conflict label beside it, and goes once there is nothing to say.
void TestNoteWindow::syncNoticeIsShownWhole()
{
    QFETCH(QString, conflictOf);
    auto window = shownWindow(makeNote(QStringLiteral("text"), QStringLiteral("yellow"), conflictOf));
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("syncNotice")));
    const QString notice = QStringLiteral("Diese Notiz ist zu lang zum Synchronisieren (1,05 MiB von höchstens "
                                          "949,73 KiB). Kürzen Sie sie, dann wird sie wieder synchronisiert.");
    window->setSyncNotice(notice);
    window->resize(window->minimumSize());
    QCOMPARE(window->width(), 140);
    QTest::qWait(0);
    window->grab();

    auto *label = window->findChild<QLabel *>(QStringLiteral("syncNotice"));
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->text(), notice);
    QVERIFY(label->geometry().top() > window->findChild<QWidget *>(QStringLiteral("header"))->geometry().bottom());
    QPlainTextEdit *editor = editorOf(*window);
    QVERIFY(editor->geometry().top() > label->geometry().bottom());
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    if (auto *conflict = window->findChild<QLabel *>(QStringLiteral("conflictLabel")))
        QVERIFY2(conflict->height() >= conflict->heightForWidth(conflict->width()),
                 qPrintable(QStringLiteral("%1 < %2 at %3; window %4 x %5, at least %6")
                                .arg(conflict->height())
                                .arg(conflict->heightForWidth(conflict->width()))
                                .arg(conflict->width())
                                .arg(window->width())
                                .arg(window->height())
                                .arg(window->minimumHeight())));
    QVERIFY(editor->height() >= editor->minimumSizeHint().height());

    window->setSyncNotice(QString());
    QVERIFY(!label->isVisible());
    // Without it, a window may be as low as any other.
    if (conflictOf.isEmpty())
        QCOMPARE(window->minimumHeight(), 100);
}

void TestNoteWindow::activatedWindowTakesTyping_data()
{
    QTest::addColumn<QString>("conflictOf");
    QTest::addColumn<bool>("waitForEditor");
    QTest::addColumn<QString>("grownWhileInactive");
    QTest::newRow("typed at once") << QString() << false << QString();
    QTest::newRow("typed once the editor is there") << QString() << true << QString();
    // Its label's button takes Tab focus as well.
    QTest::newRow("conflict copy, typed at once") << "original" << false << QString();
    // The text grew past the window's room while another window was active: the editor it got then is
    // what takes typing.
    QTest::newRow("editor made while inactive") << QString() << true << QStringLiteral("line\n").repeated(30);
}

// The header's buttons are reachable by Tab, yet a note that becomes active takes typing in its text, also
// while its editor is still being made.
void TestNoteWindow::activatedWindowTakesTyping()
{
    QFETCH(QString, conflictOf);
    QFETCH(bool, waitForEditor);
    QFETCH(QString, grownWhileInactive);
    Note note = makeNote(QStringLiteral("abc"), QStringLiteral("yellow"), conflictOf, QRect(300, 200, 240, 220));
    auto window = std::make_unique<NoteWindow>(note);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    QSignalSpy newNote(window.get(), &NoteWindow::newNoteRequested);
    std::unique_ptr<NoteWindow> other;
    if (!grownWhileInactive.isEmpty()) {
        // Active before the event loop is back, so that the note never was.
        other = shownWindow(makeNote());
        other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(other.get()));
        QVERIFY(!window->findChild<QPlainTextEdit *>());
        note.body = grownWhileInactive;
        window->applyNote(note);
        QTRY_VERIFY(window->findChild<QPlainTextEdit *>());
        QVERIFY(!window->isActiveWindow());
    }
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    if (waitForEditor)
        QTRY_VERIFY(window->findChild<QPlainTextEdit *>());
    // As the window system delivers keys: to whatever has the keyboard in the active window.
    QTest::keyClick(window->windowHandle(), 'x');
    QTest::keyClick(window->windowHandle(), 'y');
    QCOMPARE(window->currentText(), QStringLiteral("xy") + note.body);
    QVERIFY(window->hasUnsavedEdit());
    QCOMPARE(newNote.size(), 0);
    auto *editor = window->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    QTRY_COMPARE(QApplication::focusWidget(), editor);
}

void TestNoteWindow::headerButtons()
{
    auto window = shownWindow(makeNote());
    QSignalSpy newNote(window.get(), &NoteWindow::newNoteRequested);
    QSignalSpy deleted(window.get(), &NoteWindow::deleteRequested);

    QTest::mouseClick(button(*window, "newNoteButton"), Qt::LeftButton);
    QCOMPARE(newNote.size(), 1);
    QCOMPARE(deleted.size(), 0);

    // The signal is there as soon as the click returns, with no question to the user in between,
    // and it carries the id because the receiver has to know which note is meant.
    QTest::mouseClick(button(*window, "deleteButton"), Qt::LeftButton);
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().at(0).toString(), window->noteId());
    // Deleting is the manager's business; the window itself stays until it is closed.
    QVERIFY(window->isVisible());
}

void TestNoteWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("name");
    QTest::newRow("new") << "newNoteButton"
                         << "New note";
    QTest::newRow("conflict") << "conflictButton"
                              << "Keep both notes";
    QTest::newRow("colour") << "colorButton"
                            << "Colour";
    QTest::newRow("delete") << "deleteButton"
                            << "Delete note";
    QTest::newRow("text") << "textView"
                          << "Note text";
}

void TestNoteWindow::accessibleNames()
{
    QFETCH(QString, objectName);
    QFETCH(QString, name);
    // Built as a conflict copy, so the conflict button is looked at in the state in which it is
    // used. Its accessible name, "Keep both notes", is longer than the "Keep both" it shows.
    auto window = shownWindow(makeNote(QString(), QStringLiteral("yellow"), QStringLiteral("original")));
    QWidget *widget = window->findChild<QWidget *>(objectName);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), name);
}

void TestNoteWindow::titleIsTheFirstLine_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("title");
    QTest::newRow("one line") << "Buy milk"
                              << "Buy milk";
    QTest::newRow("blank lines first") << "\n  \n  Call Ada  \nabout the key"
                                       << "Call Ada";
    QTest::newRow("spaces inside") << "a\tb   c"
                                   << "a b c";
    QTest::newRow("empty") << ""
                           << "Empty note";
    QTest::newRow("only blanks") << " \n\t\n"
                                 << "Empty note";
    QTest::newRow("long") << QString(100, QLatin1Char('x')) << QString(79, QLatin1Char('x')) + QChar(0x2026);
}

// Window lists, Alt+Tab and screen readers tell notes apart by their first lines, as they are typed.
void TestNoteWindow::titleIsTheFirstLine()
{
    QFETCH(QString, body);
    QFETCH(QString, title);
    auto window = shownWindow(makeNote(body));
    QCOMPARE(window->windowTitle(), title);
    QPlainTextEdit *editor = editorOf(*window);
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClicks(editor, QStringLiteral("New first"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(window->windowTitle(), QStringLiteral("New first"));
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(window->windowTitle(), QStringLiteral("Empty note"));
    Note stored = makeNote(body);
    stored.id = window->noteId();
    stored.body = QStringLiteral("From another device\nsecond line");
    window->applyNote(stored);
    QCOMPARE(window->windowTitle(), QStringLiteral("From another device"));
}

void TestNoteWindow::focusTextPutsTheCursorThere_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expected");
    QTest::newRow("inside") << 6 << 6;
    QTest::newRow("start") << 0 << 0;
    QTest::newRow("beyond the end") << 500 << 17;
    QTest::newRow("before the start") << -3 << 0;
}

void TestNoteWindow::focusTextPutsTheCursorThere()
{
    QFETCH(int, position);
    QFETCH(int, expected);
    auto window = shownWindow(makeNote(QStringLiteral("first\nsecond line")));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->focusText(position);
    auto *editor = window->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    QCOMPARE(QApplication::focusWidget(), editor);
    QCOMPARE(editor->textCursor().position(), expected);
    QVERIFY(!editor->textCursor().hasSelection());
    QVERIFY(!window->hasUnsavedEdit());
}

// The store's size is shown, painted as in the editor and never reported; the keys step it, each step
// reported once, and the default is no size of its own.
void TestNoteWindow::keysChangeTheTextSize()
{
    Note note = makeNote(QStringLiteral("Packing\n- [ ] **passport**\n- [x] https://x.org"), "blue", QString(),
                         QRect(300, 200, 240, 220));
    note.textSize = 24;
    auto window = shownWindow(note);
    QSignalSpy changed(window.get(), &NoteWindow::textSizeChanged);
    QCOMPARE(window->textSize(), 24);
    QCOMPARE(textViewOf(*window)->font().pixelSize(), 24);
    const QImage painted = textArea(*window);
    QPlainTextEdit *editor = editorOf(*window);
    QCOMPARE(editor->font().pixelSize(), 24);
    QCOMPARE(textArea(*window), painted);

    const auto press = [&](const QKeySequence &key) {
        QTest::keyClick(editor, key[0].key(), key[0].keyboardModifiers());
        return editor->font().pixelSize();
    };
    QCOMPARE(press(NoteWindow::largerTextKeys().at(0)), 28);
    QCOMPARE(press(NoteWindow::largerTextKeys().at(1)), 32);
    QCOMPARE(press(NoteWindow::smallerTextKey()), 28);
    QCOMPARE(press(NoteWindow::defaultTextKey()), NoteEditor::defaultTextSize);
    QCOMPARE(press(NoteWindow::defaultTextKey()), NoteEditor::defaultTextSize);
    QCOMPARE(press(NoteWindow::smallerTextKey()), 12);
    QCOMPARE(press(NoteWindow::largerTextKeys().at(0)), NoteEditor::defaultTextSize);
    QList<int> reported;
    for (const QList<QVariant> &signal : std::as_const(changed)) {
        QCOMPARE(signal.at(0).toString(), note.id);
        reported << signal.at(1).toInt();
    }
    QCOMPARE(reported, (QList<int>{28, 32, 28, 0, 12, 0}));
    QCOMPARE(editor->toPlainText().count(u'\n'), 2);
    QVERIFY(!window->hasUnsavedEdit());

    // At either end the keys do nothing.
    for (int i = 0; i < 20; ++i)
        press(NoteWindow::largerTextKeys().at(0));
    QCOMPARE(editor->font().pixelSize(), 48);
    for (int i = 0; i < 20; ++i)
        press(NoteWindow::smallerTextKey());
    QCOMPARE(editor->font().pixelSize(), 9);
    changed.clear();
    press(NoteWindow::smallerTextKey());
    QCOMPARE(changed.size(), 0);
}

void TestNoteWindow::keepOnTopFromTheStoreIsNotReported()
{
    Note note = makeNote(QStringLiteral("pinned"));
    note.keepOnTop = true;
    auto window = shownWindow(note);
    QSignalSpy onTop(window.get(), &NoteWindow::keepOnTopChanged);
    QVERIFY(window->keepsOnTop());
    QVERIFY(window->keepOnTopAction()->isChecked());
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(noteLayer(window.get()), NoteLayer::Top);
    window->setKeepOnTop(false);
    QCOMPARE(noteLayer(window.get()), NoteLayer::Desktop);
    QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));
    window->keepOnTopAction()->trigger();
    QCOMPARE(onTop.size(), 1);
    QCOMPARE(onTop.first().at(1).toBool(), true);
    QVERIFY(onTop.first().at(0).toString() == window->noteId());
    QVERIFY(onTop.size() == 1 && window->keepsOnTop());
}

void TestNoteWindow::windowIconHasOnlySmallSizes()
{
    // Each window's icon goes to the window system as raw pixels, so notes leave out the big sizes.
    auto window = shownWindow(makeNote());
    QCOMPARE(window->windowIcon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    // The native window holds an icon of its own, and that is the one passed to the window system,
    // so it is checked apart from the widget's.
    QCOMPARE(window->windowHandle()->icon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
}

void TestNoteWindow::geometryDefaultsAndLimits()
{
    auto window = shownWindow(makeNote());
    // A note without stored geometry opens at 240 by 220. A resize below the minimum is raised in
    // each direction: 50 by 40 becomes 140 by 100.
    QCOMPARE(window->size(), QSize(240, 220));
    window->resize(50, 40);
    QCOMPARE(window->size(), QSize(140, 100));
    QCOMPARE(window->findChild<QWidget *>(QStringLiteral("header"))->height(), 26);
}

// A stored place is used as it is, and a window that rests where the store has it reports nothing: the
// moves and resizes of its own mapping are no change.
void TestNoteWindow::storedGeometryIsAppliedUnchanged()
{
    const QRect offScreen(-5000, 9000, 300, 180);
    auto window = std::make_unique<NoteWindow>(makeNote(QString(), QStringLiteral("yellow"), QString(), offScreen));
    QSignalSpy spy(window.get(), &NoteWindow::geometryChanged);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(600);
    QCOMPARE(window->geometry(), offScreen);
    QCOMPARE(spy.size(), 0);

    // Moved away and back before the pause is over: still where the store has it.
    window->move(offScreen.topLeft() + QPoint(10, 10));
    window->move(offScreen.topLeft());
    QTest::qWait(600);
    QCOMPARE(spy.size(), 0);

    window->resize(320, 180);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(1).toRect(), QRect(offScreen.topLeft(), QSize(320, 180)));
}

void TestNoteWindow::draggingTheHeaderMovesTheWindow()
{
    auto window = shownWindow(makeNote(QString(), QStringLiteral("yellow"), QString(), QRect(300, 200, 240, 220)));
    QSignalSpy spy(window.get(), &NoteWindow::geometryChanged);
    QWidget *header = window->findChild<QWidget *>(QStringLiteral("header"));

    // Without a window system that moves windows, the header drags the window itself.
    QVERIFY(!window->windowHandle()->startSystemMove());
    sendMouse(header, QEvent::MouseButtonPress, QPoint(60, 10), Qt::LeftButton);
    // The cursor moves by (20, 15) twice; the second event is relative to the window's new place.
    sendMouse(header, QEvent::MouseMove, QPoint(80, 25), Qt::LeftButton);
    QCOMPARE(window->pos(), QPoint(320, 215));
    sendMouse(header, QEvent::MouseMove, QPoint(80, 25), Qt::LeftButton);
    sendMouse(header, QEvent::MouseButtonRelease, QPoint(80, 25), Qt::LeftButton);
    QCOMPARE(window->pos(), QPoint(340, 230));

    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(1).toRect(), QRect(340, 230, 240, 220));
    QTest::qWait(600);
    QCOMPARE(spy.size(), 1);

    // Other buttons drag nothing.
    sendMouse(header, QEvent::MouseButtonPress, QPoint(60, 10), Qt::RightButton);
    sendMouse(header, QEvent::MouseMove, QPoint(90, 30), Qt::RightButton);
    sendMouse(header, QEvent::MouseButtonRelease, QPoint(90, 30), Qt::RightButton);
    QCOMPARE(window->pos(), QPoint(340, 230));
}

// Supplies main() with a QApplication and runs the slots above. The .moc include after it is
// needed because the Q_OBJECT class is declared in a source file rather than a header.
QTEST_MAIN(TestNoteWindow)
#include "TestNoteWindow.moc"
