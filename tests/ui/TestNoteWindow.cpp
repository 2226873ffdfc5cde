// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteWindow.h"

#include "ui/NoteColor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRegularExpression>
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

using namespace corkwren;

namespace {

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
    auto window = std::make_unique<NoteWindow>(note);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    return window;
}

QPlainTextEdit *editorOf(NoteWindow &window)
{
    return window.findChild<QPlainTextEdit *>();
}

QToolButton *button(NoteWindow &window, const char *name)
{
    return window.findChild<QToolButton *>(QLatin1String(name));
}

QString pixel(NoteWindow &window, const QPoint &at)
{
    return window.grab().toImage().pixelColor(at * window.devicePixelRatio()).name();
}

void type(QWidget *editor, const QString &text, int pauseMs = 0)
{
    for (QChar c : text) {
        QTest::keyClicks(editor, QString(c));
        if (pauseMs)
            QTest::qWait(pauseMs);
    }
}

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButton button)
{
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
    void unknownColourKeyDrawsYellow_data();
    void unknownColourKeyDrawsYellow();
    void colourMenu();
    void choosingTheCurrentColourStillReports();
    void colourMenuShowsSwatchesAndTheCurrentColour();
    void keyboardShortcuts_data();
    void keyboardShortcuts();
    void headerButtonsReachableByKeyboard();

    void conflictMarker();
    void conflictLabelIsNeverCut_data();
    void conflictLabelIsNeverCut();
    void headerButtons();
    void activatedWindowTakesTyping();
    void accessibleNames_data();
    void accessibleNames();

    void windowIconHasOnlySmallSizes();
    void geometryDefaultsAndLimits();
    void storedGeometryIsAppliedUnchanged();
    void draggingTheHeaderMovesTheWindow();
};

void TestNoteWindow::initTestCase()
{
    // Set before the first window exists, as start-up does.
    QIcon icon;
    for (int size : {16, 32, 48, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::darkYellow);
        icon.addPixmap(pixmap);
    }
    QGuiApplication::setWindowIcon(icon);
}

void TestNoteWindow::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestNoteWindow::typingIsReportedOnceAfterAPause()
{
    auto window = shownWindow(makeNote());
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    type(editorOf(*window), QStringLiteral("abc"), 100);
    QVERIFY(window->hasUnsavedEdit());
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), window->noteId());
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("abc"));
    QVERIFY(!window->hasUnsavedEdit());
    QTest::qWait(600);
    QCOMPARE(spy.size(), 1);
}

void TestNoteWindow::flushReportsAPendingEditAtOnce()
{
    auto window = shownWindow(makeNote(QStringLiteral("old")));
    QSignalSpy spy(window.get(), &NoteWindow::bodyChanged);
    window->flushPendingEdit();
    QCOMPARE(spy.size(), 0);

    editorOf(*window)->moveCursor(QTextCursor::End);
    type(editorOf(*window), QStringLiteral("!"));
    window->flushPendingEdit();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("old!"));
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
    QCOMPARE(window->storedBody(), QStringLiteral("old"));

    window->saveFailed();
    QVERIFY(window->hasUnsavedEdit());
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.last().at(1).toString(), QStringLiteral("old!"));
    QCOMPARE(window->storedBody(), QStringLiteral("old"));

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
    cursor.setPosition(2);
    editor->setTextCursor(cursor);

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
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QSignalSpy body(window.get(), &NoteWindow::bodyChanged);
    QSignalSpy colour(window.get(), &NoteWindow::colorChanged);
    QSignalSpy geometry(window.get(), &NoteWindow::geometryChanged);
    QTRY_COMPARE(geometry.size(), 1); // the show itself
    geometry.clear();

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
    QPlainTextEdit *editor = editorOf(*window);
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

    editor->selectAll();
    QVERIFY(coloursIn().first.contains(QStringLiteral("#93c384")));

    QVERIFY(window->styleSheet().isEmpty());
    for (const QWidget *child : window->findChildren<QWidget *>())
        QVERIFY2(child->styleSheet().isEmpty(), qPrintable(child->objectName()));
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
    for (QAction *action : colour->menu()->actions())
        labels.append(action->text());
    QCOMPARE(labels, (QStringList{"Yellow", "Green", "Blue", "Pink", "Purple"}));

    QSignalSpy spy(window.get(), &NoteWindow::colorChanged);
    colour->menu()->actions().at(3)->trigger();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), window->noteId());
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("pink"));
    QCOMPARE(window->colorKey(), QStringLiteral("pink"));
    QCOMPARE(pixel(*window, QPoint(120, 120)), QStringLiteral("#fad1e3"));
}

// Each entry shows its colour, and the note's current colour is marked when the menu opens, also after a
// reload brought another one.
void TestNoteWindow::colourMenuShowsSwatchesAndTheCurrentColour()
{
    auto window = shownWindow(makeNote(QString(), QStringLiteral("blue")));
    QMenu *menu = button(*window, "colorButton")->menu();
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
    QTest::newRow("Ctrl+N: new note") << int(Qt::Key_N) << int(Qt::ControlModifier) << "new";
    QTest::newRow("Ctrl+D: delete") << int(Qt::Key_D) << int(Qt::ControlModifier) << "delete";
    QTest::newRow("Ctrl+Shift+C: colour menu")
        << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::ShiftModifier) << "colour";
}

// Typed while the text has the keyboard, the keys do what the header's buttons do, and the text is left as
// it was.
void TestNoteWindow::keyboardShortcuts()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);
    auto window = shownWindow(makeNote(QStringLiteral("some text")));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QPlainTextEdit *editor = editorOf(*window);
    editor->setFocus();
    editor->moveCursor(QTextCursor::Start);
    QSignalSpy newNote(window.get(), &NoteWindow::newNoteRequested);
    QSignalSpy deleted(window.get(), &NoteWindow::deleteRequested);
    QMenu *menu = button(*window, "colorButton")->menu();
    bool menuShown = false;
    // The menu runs its own event loop until it closes.
    connect(menu, &QMenu::aboutToShow, this, [&] {
        menuShown = true;
        QTimer::singleShot(0, menu, &QMenu::close);
    });

    QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(newNote.size(), effect == QLatin1String("new") ? 1 : 0);
    QCOMPARE(deleted.size(), effect == QLatin1String("delete") ? 1 : 0);
    if (effect == QLatin1String("delete"))
        QCOMPARE(deleted.first().at(0).toString(), window->noteId());
    QCOMPARE(menuShown, effect == QLatin1String("colour"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("some text"));
    QVERIFY(!window->hasUnsavedEdit());
}

// The header's buttons take the keyboard from the text with Shift+Tab (Tab itself types a tab), move
// along with Tab, show where the keyboard is, and are pressed with Space; a click on one leaves the
// keyboard in the text.
void TestNoteWindow::headerButtonsReachableByKeyboard()
{
    auto window = shownWindow(makeNote(QStringLiteral("text"), QStringLiteral("green")));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Beside the symbol, inside the button's shade.
    const auto besideSymbol = [&](const char *name) {
        QToolButton *target = button(*window, name);
        return pixel(*window, target->mapTo(window.get(), QPoint(4, target->height() / 2)));
    };
    const QString header = QStringLiteral("#93c384");
    QPlainTextEdit *editor = editorOf(*window);
    editor->setFocus();
    QCOMPARE(besideSymbol("deleteButton"), header);
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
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

    editor->setFocus();
    QTest::mouseClick(button(*window, "newNoteButton"), Qt::LeftButton);
    QCOMPARE(newNote.size(), 2);
    QCOMPARE(QApplication::focusWidget(), editor);
}

void TestNoteWindow::choosingTheCurrentColourStillReports()
{
    auto window = shownWindow(makeNote(QString(), QStringLiteral("yellow")));
    QSignalSpy spy(window.get(), &NoteWindow::colorChanged);
    button(*window, "colorButton")->menu()->actions().at(0)->trigger();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("yellow"));
}

void TestNoteWindow::conflictMarker()
{
    auto plain = shownWindow(makeNote());
    QVERIFY(!button(*plain, "conflictButton")->isVisible());
    QVERIFY(!plain->findChild<QLabel *>(QStringLiteral("conflictLabel"))->isVisible());

    Note copy = makeNote(QStringLiteral("copy"), QStringLiteral("yellow"), QStringLiteral("original"));
    copy.updatedAt = QDateTime(QDate(2026, 3, 14), QTime(15, 9), QTimeZone::utc());
    auto window = shownWindow(copy);
    QToolButton *marker = button(*window, "conflictButton");
    auto *label = window->findChild<QLabel *>(QStringLiteral("conflictLabel"));
    QVERIFY(marker->isVisible());
    QVERIFY(label->isVisible());
    // Says what dismissing does, and what the note is, with the time of the edit it holds.
    QCOMPARE(marker->text(), QStringLiteral("Keep both"));
    QCOMPARE(label->text(), QStringLiteral("Conflict copy — the other version is in the note beside it\nThis version: "
                                           "edited %1")
                                .arg(QLocale().toString(copy.updatedAt.toLocalTime(), QLocale::ShortFormat)));

    // Where the manager knows whose version it is, the label says so too.
    window->setConflictOrigin(QStringLiteral("from another device"));
    QCOMPARE(label->text(), QStringLiteral("Conflict copy — the other version is in the note beside it\nThis version: "
                                           "from another device, edited %1")
                                .arg(QLocale().toString(copy.updatedAt.toLocalTime(), QLocale::ShortFormat)));

    QSignalSpy spy(window.get(), &NoteWindow::conflictDismissed);
    QTest::mouseClick(marker, Qt::LeftButton);
    QVERIFY(!marker->isVisible());
    QVERIFY(!label->isVisible());
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), window->noteId());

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
    // The narrowest a window can be, in German, whose words are long.
    QTest::newRow("German, narrowest") << true << QStringLiteral("von einem anderen Gerät") << QRect();
    // A window stored shorter than the label and the editor need.
    QTest::newRow("English, stored short")
        << false << QStringLiteral("from another device") << QRect(100, 100, 240, 150);
}

// The conflict label breaks only between words, and the window is tall enough for all of its lines, the
// button and the editor at its smallest.
void TestNoteWindow::conflictLabelIsNeverCut()
{
    QFETCH(bool, german);
    QFETCH(QString, origin);
    QFETCH(QRect, stored);
    QTranslator translator;
    QVERIFY(translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("corkwren"), QStringLiteral("_"),
                            QStringLiteral(":/i18n")));
    if (german)
        QCoreApplication::installTranslator(&translator);
    Note copy = makeNote(QStringLiteral("Kopie"), QStringLiteral("yellow"), QStringLiteral("original"), stored);
    copy.updatedAt = QDateTime(QDate(2026, 12, 21), QTime(18, 40), QTimeZone::utc());
    auto window = shownWindow(copy);
    window->setConflictOrigin(origin);
    QCoreApplication::removeTranslator(&translator);
    if (stored.isNull()) {
        window->resize(window->minimumSize());
        QCOMPARE(window->width(), 140);
    }
    QTest::qWait(0);
    window->grab();

    auto *label = window->findChild<QLabel *>(QStringLiteral("conflictLabel"));
    QCOMPARE(label->text().startsWith(QStringLiteral("Conflict copy")), !german);
    const int room = label->contentsRect().width();
    const QFontMetrics metrics(label->font());
    for (const QString &word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        QVERIFY2(metrics.horizontalAdvance(word) <= room, qPrintable(word));
    // Nothing is cut at the right edge either.
    QVERIFY(label->minimumSizeHint().width() <= label->width());
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    QToolButton *keep = button(*window, "conflictButton");
    QVERIFY(keep->isVisible());
    QVERIFY(keep->geometry().top() >= label->geometry().bottom());
    QVERIFY(keep->geometry().bottom() < keep->parentWidget()->height());
    QPlainTextEdit *editor = editorOf(*window);
    QVERIFY(editor->height() >= editor->minimumSizeHint().height());
}

// The header's buttons are reachable by Tab, yet a note that becomes active takes typing in its text.
void TestNoteWindow::activatedWindowTakesTyping()
{
    auto window = shownWindow(makeNote());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(QApplication::focusWidget(), editorOf(*window));
}

void TestNoteWindow::headerButtons()
{
    auto window = shownWindow(makeNote());
    QSignalSpy newNote(window.get(), &NoteWindow::newNoteRequested);
    QSignalSpy deleted(window.get(), &NoteWindow::deleteRequested);

    QTest::mouseClick(button(*window, "newNoteButton"), Qt::LeftButton);
    QCOMPARE(newNote.size(), 1);
    QCOMPARE(deleted.size(), 0);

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
    QTest::newRow("editor") << "editor"
                            << "Note text";
}

void TestNoteWindow::accessibleNames()
{
    QFETCH(QString, objectName);
    QFETCH(QString, name);
    auto window = shownWindow(makeNote(QString(), QStringLiteral("yellow"), QStringLiteral("original")));
    QWidget *widget = window->findChild<QWidget *>(objectName);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), name);
}

void TestNoteWindow::windowIconHasOnlySmallSizes()
{
    // Each window's icon goes to the window system as raw pixels, so notes leave out the big sizes.
    auto window = shownWindow(makeNote());
    QCOMPARE(window->windowIcon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    QCOMPARE(window->windowHandle()->icon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
}

void TestNoteWindow::geometryDefaultsAndLimits()
{
    auto window = shownWindow(makeNote());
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

QTEST_MAIN(TestNoteWindow)
#include "TestNoteWindow.moc"
