// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteWindow.h"

#include "ui/DesktopLayering.h"
#include "ui/NoteColor.h"
#include "ui/NoteEditor.h"
#include "ui/NoteScrollBarStyle.h"
#include "ui/NoteText.h"
#include "ui/NoteTextView.h"
#include "ui/NoteTitle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QActionGroup>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSizeGrip>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>

namespace corkwren {

namespace {

// A header button: its symbol in dark grey on the header, nothing else (no frame, no arrow for a menu),
// with a shade behind it under the pointer, a darker one while pressed, and one while it has the keyboard.
class HeaderButton : public QToolButton
{
public:
    explicit HeaderButton(QWidget *parent)
        : QToolButton(parent)
    {
        QFont symbols = font();
        symbols.setPixelSize(15);
        setFont(symbols);
        // Painted anew as the pointer comes and goes.
        setAttribute(Qt::WA_Hover);
    }

    // As wide as the text with a space and four pixels on either side.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const QSize text = metrics.size(Qt::TextShowMnemonic, this->text());
        return {text.width() + 2 * metrics.horizontalAdvance(QLatin1Char(' ')) + 11, text.height() + 3};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int shade = isDown() ? 70 : (hasFocus() ? 40 : (underMouse() ? 30 : 0));
        if (shade > 0) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, shade));
            painter.drawRoundedRect(QRectF(rect()), 3, 3);
        }
        painter.setPen(noteSymbolColor());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The colour button. Its menu is made the first time it is needed (NoteWindow::colorMenu): each menu is a
// widget, and every widget of every window costs each activation of any window a little, while most notes
// never change colour.
class ColorButton : public HeaderButton
{
public:
    using HeaderButton::HeaderButton;
};

// What a screen reader hears of the colour button: a menu button, as it would with its menu made, and a
// press that opens the menu. Without this it would be a plain button until the first press.
class ColorButtonAccessible : public QAccessibleWidget
{
public:
    explicit ColorButtonAccessible(ColorButton *button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        state.hasPopup = true;
        return state;
    }
    QStringList actionNames() const override
    {
        return widget()->isEnabled() ? QStringList{showMenuAction()} : QStringList();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &actionName) override
    {
        // A click presses the button as the mouse and Space do, and the press opens the menu.
        if (widget()->isEnabled() && (actionName == showMenuAction() || actionName == pressAction()))
            button()->click();
    }

private:
    QToolButton *button() const { return static_cast<QToolButton *>(widget()); }
};

QAccessibleInterface *colorButtonAccessible(const QString &className, QObject *object)
{
    if (className != QLatin1String("QToolButton"))
        return nullptr;
    auto *button = dynamic_cast<ColorButton *>(object);
    return button ? new ColorButtonAccessible(button) : nullptr;
}

// The conflict copy's label strip: a shade over the note's colour, painted rather than styled so that a
// window carries no style sheet.
class ConflictBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override { QPainter(this).fillRect(event->rect(), QColor(0, 0, 0, 30)); }
};

template<typename Button = HeaderButton>
QToolButton *headerButton(QWidget *header, const QString &objectName, const QString &text, const QString &toolTip,
                          const QString &accessibleName)
{
    auto *button = new Button(header);
    button->setObjectName(objectName);
    // Reached with the keyboard (Tab), while a click leaves the keyboard in the text.
    button->setFocusPolicy(Qt::TabFocus);
    button->setText(text);
    button->setToolTip(toolTip);
    // The texts are symbols; a screen reader needs words.
    button->setAccessibleName(accessibleName);
    return button;
}

// A button's tooltip with its key, as the platform writes keys.
QString withKey(const QString &text, const QKeySequence &key)
{
    return QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText));
}

// The application icon in its small sizes only. The window system gets a window's icon as raw pixels,
// once per window: with hundreds of notes the 128 and 256 pixel images made up most of the start-up time
// and memory of the X server and the window manager, for windows that appear in no task bar.
const QIcon &noteWindowIcon()
{
    static const QIcon icon = [] {
        const QIcon application = QGuiApplication::windowIcon();
        QIcon small;
        for (const QSize &size : application.availableSizes()) {
            if (size.width() <= 32)
                small.addPixmap(application.pixmap(size));
        }
        return small.isNull() ? application : small;
    }();
    return icon;
}

} // namespace

NoteWindow::NoteWindow(const Note &note, QWidget *parent)
    : QWidget(parent, noteWindowFlags())
    , id(note.id)
    , color(note.color)
    , body(note.body)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("noteWindow"));
    setMinimumSize(minimumNoteWidth, minimumNoteHeight);
    setWindowIcon(noteWindowIcon());
    // The platform window takes its first icon from the window handle when it is created; without this,
    // every note would still send the full application icon once before the small one replaced it.
    setAttribute(Qt::WA_NativeWindow);
    if (QWindow *handle = windowHandle())
        handle->setIcon(noteWindowIcon());

    buildHeader();
    buildShortcuts();

    textView = new NoteTextView(note.body, tr("Write something…"), this);
    textView->setObjectName(QStringLiteral("textView"));
    textView->setAccessibleName(tr("Note text"));
    textView->installEventFilter(this);
    connect(textView, &NoteTextView::overflowed, this, &NoteWindow::ensureEditor, Qt::QueuedConnection);
    // The header buttons take Tab focus too, and a window that becomes active gives the keyboard to the
    // first of those unless it has a focus widget: a note that becomes active must take typing in its text.
    textView->setFocus();

    auto *grip = new QSizeGrip(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(textView);
    layout->addWidget(grip, 0, Qt::AlignRight | Qt::AlignBottom);

    saveTimer.setSingleShot(true);
    saveTimer.setInterval(400);
    // The text counts as stored only once the manager says so (markSaved): until then it was typed on
    // body, and a save that fails or meets a changed note must not lose track of that. The timer runs
    // only once there is an editor to type in.
    connect(&saveTimer, &QTimer::timeout, this, [this] { reportTyping(); });

    geometryTimer.setSingleShot(true);
    geometryTimer.setInterval(400);
    connect(&geometryTimer, &QTimer::timeout, this, [this] {
        // Every window is moved and resized once as it is mapped: with hundreds of notes, saving places
        // the store already holds was a commit each for nothing.
        if (geometry() == reportedGeometry || geometry() == shownPlace)
            return;
        reportedGeometry = geometry();
        shownPlace = QRect();
        emit geometryChanged(id, reportedGeometry);
    });

    if (note.geometry.isValid()) {
        setGeometry(note.geometry);
        reportedGeometry = note.geometry;
    } else {
        resize(240, 220);
    }

    applyStyle();
    showConflict(note);
    setKeepOnTop(note.keepOnTop);
    if (note.textSize > 0)
        setTextSize(note.textSize);
    updateTitle();
}

void NoteWindow::buildHeader()
{
    header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(26);
    header->setCursor(Qt::SizeAllCursor);
    header->installEventFilter(this);

    auto *newButton = headerButton(header, QStringLiteral("newNoteButton"), QStringLiteral("+"),
                                   withKey(tr("New note"), newNoteKey()), tr("New note"));
    connect(newButton, &QToolButton::clicked, this, &NoteWindow::newNoteRequested);

    [[maybe_unused]] static const bool accessibleColorButton = [] {
        QAccessible::installFactory(colorButtonAccessible);
        return true;
    }();
    colorButton = headerButton<ColorButton>(header, QStringLiteral("colorButton"), QStringLiteral("\u25CF"),
                                            withKey(tr("Colour"), colorMenuKey()), tr("Colour"));
    colorButton->setPopupMode(QToolButton::InstantPopup);
    // Every press comes here, from the mouse, the keyboard or a screen reader, after the button's own
    // handler: that one opens the menu once it exists, and the first time finds none.
    connect(colorButton, &QToolButton::pressed, this, [this] {
        if (!colorButton->menu()) {
            colorMenu();
            colorButton->showMenu();
        }
    });

    auto *deleteButton = headerButton(header, QStringLiteral("deleteButton"), QStringLiteral("\u00D7"),
                                      withKey(tr("Delete note"), deleteKey()), tr("Delete note"));
    connect(deleteButton, &QToolButton::clicked, this, [this] { emit deleteRequested(id); });

    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(2);
    layout->addWidget(newButton);
    layout->addStretch();
    layout->addWidget(colorButton);
    layout->addWidget(deleteButton);
}

// A swatch per colour, and a mark at the note's current one (none for a key outside the palette).
QMenu *NoteWindow::buildColorMenu()
{
    auto *menu = new QMenu(colorButton);
    menu->setObjectName(QStringLiteral("colorMenu"));
    // Its name where it is a submenu of the note's menu.
    menu->setTitle(tr("Colour"));
    auto *choices = new QActionGroup(menu);
    choices->setExclusive(true);
    for (const NoteColor &entry : notePalette()) {
        QPixmap swatch(16, 16);
        swatch.fill(entry.background);
        QPainter painter(&swatch);
        painter.setPen(entry.accent.darker(140));
        painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
        painter.end();
        QAction *action = menu->addAction(QIcon(swatch), entry.label());
        action->setCheckable(true);
        action->setData(entry.key);
        choices->addAction(action);
        const QString key = entry.key;
        connect(action, &QAction::triggered, this, [this, key] {
            color = key;
            applyStyle();
            emit colorChanged(id, key);
        });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction *action : menu->actions())
            action->setChecked(action->data().toString() == color);
    });
    return menu;
}

QMenu *NoteWindow::colorMenu()
{
    if (!colorButton->menu())
        colorButton->setMenu(buildColorMenu());
    return colorButton->menu();
}

// Everything the header offers, from the keyboard too. The deletion can be undone like a click on "×".
void NoteWindow::buildShortcuts()
{
    auto *newNote = new QShortcut(newNoteKey(), this);
    connect(newNote, &QShortcut::activated, this, &NoteWindow::newNoteRequested);
    auto *colours = new QShortcut(colorMenuKey(), this);
    connect(colours, &QShortcut::activated, this, [this] {
        colorMenu();
        colorButton->showMenu();
    });
    auto *allNotes = new QShortcut(allNotesKey(), this);
    connect(allNotes, &QShortcut::activated, this, &NoteWindow::allNotesRequested);
    for (const QKeySequence &key : largerTextKeys()) {
        auto *larger = new QShortcut(key, this);
        connect(larger, &QShortcut::activated, this,
                [this] { changeTextSize(NoteEditor::largerTextSize(textPixelSize)); });
    }
    auto *smaller = new QShortcut(smallerTextKey(), this);
    connect(smaller, &QShortcut::activated, this,
            [this] { changeTextSize(NoteEditor::smallerTextSize(textPixelSize)); });
    auto *standard = new QShortcut(defaultTextKey(), this);
    connect(standard, &QShortcut::activated, this, [this] { changeTextSize(0); });

    // Actions rather than bare shortcuts: the note's menu shows them, with their keys.
    remove = new QAction(tr("Delete note"), this);
    remove->setShortcut(deleteKey());
    connect(remove, &QAction::triggered, this, [this] { emit deleteRequested(id); });
    addAction(remove);
    keepOnTop = new QAction(tr("Keep on top"), this);
    keepOnTop->setCheckable(true);
    keepOnTop->setShortcut(keepOnTopKey());
    connect(keepOnTop, &QAction::triggered, this, [this](bool on) {
        setNoteLayer(this, on ? NoteLayer::Top : NoteLayer::Desktop);
        if (on)
            raise();
        emit keepOnTopChanged(id, on);
    });
    addAction(keepOnTop);
}

void NoteWindow::setTextSize(int textSize)
{
    textPixelSize = textSize > 0 ? textSize : 0;
    // The painted text and the editor in the same font, or the text would jump as the editor comes.
    if (textView)
        textView->setFont(NoteEditor::textFont(textView->font(), textPixelSize));
    if (editor)
        editor->setFont(NoteEditor::textFont(editor->font(), textPixelSize));
    applyConflictFont();
}

void NoteWindow::changeTextSize(int textSize)
{
    // The default is kept as no size of its own, so that it follows the program's default.
    const int size = textSize == NoteEditor::defaultTextSize ? 0 : textSize;
    if (size == textPixelSize)
        return;
    setTextSize(size);
    emit textSizeChanged(id, textPixelSize);
}

void NoteWindow::setKeepOnTop(bool on)
{
    keepOnTop->setChecked(on);
    if (on)
        setNoteLayer(this, NoteLayer::Top);
    else if (noteLayer(this) == NoteLayer::Top)
        setNoteLayer(this, NoteLayer::Desktop);
}

bool NoteWindow::keepsOnTop() const
{
    return keepOnTop->isChecked();
}

void NoteWindow::updateTitle()
{
    QString text;
    if (editor) {
        // The first block with anything in it: no copy of a long text for each key typed.
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
            text = block.text();
            if (!text.trimmed().isEmpty())
                break;
        }
    } else {
        text = body;
    }
    const QString title = noteWindowTitle(text);
    if (title != windowTitle())
        setWindowTitle(title);
}

// A conflict copy says in words what it is and where the other version is: a bare mark reads as if the
// conflict were settled. The button says what dismissing does, since both notes stay. Made for the first
// conflict a window shows: few notes ever are copies, and every widget of every window costs each
// activation of any window a little.
void NoteWindow::buildConflictBar()
{
    conflictBar = new ConflictBar(this);
    conflictBar->setObjectName(QStringLiteral("conflictBar"));

    conflictLabel = new QLabel(conflictBar);
    conflictLabel->setObjectName(QStringLiteral("conflictLabel"));
    // Wrapped at word boundaries: at the narrowest window a long (German) sentence must not be cut.
    conflictLabel->setWordWrap(true);
    // Its whole height: the editor below gives way, not the label.
    conflictLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    conflictBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    // Real buttons, drawn as the desktop draws buttons: the user's choice, not a symbol of the header.
    keepThisButton = headerButton<QToolButton>(conflictBar, QStringLiteral("keepThisButton"), tr("Keep this one"),
                                               tr("This version stays as a note of its own and the other one is "
                                                  "deleted; Undo brings it back."),
                                               tr("Keep this version and delete the other"));
    keepThisButton->setAccessibleDescription(keepThisButton->toolTip());
    connect(keepThisButton, &QToolButton::clicked, this, [this] {
        conflictBar->hide();
        fitConflictBar();
        emit keepThisOneRequested(id);
    });
    conflictButton =
        headerButton<QToolButton>(conflictBar, QStringLiteral("conflictButton"), tr("Keep both"),
                                  tr("Both notes stay as they are; only this label goes away."), tr("Keep both notes"));
    conflictButton->setAccessibleDescription(conflictButton->toolTip());
    connect(conflictButton, &QToolButton::clicked, this, [this] {
        conflictBar->hide();
        fitConflictBar();
        emit conflictDismissed(id);
    });

    conflictButtons = new QBoxLayout(QBoxLayout::LeftToRight);
    conflictButtons->setContentsMargins(0, 4, 0, 0);
    conflictButtons->setSpacing(4);
    conflictButtons->addStretch();
    conflictButtons->addWidget(keepThisButton, 0, Qt::AlignRight);
    conflictButtons->addWidget(conflictButton, 0, Qt::AlignRight);
    auto *layout = new QVBoxLayout(conflictBar);
    layout->setContentsMargins(6, 4, 4, 4);
    layout->setSpacing(0);
    layout->addWidget(conflictLabel);
    layout->addLayout(conflictButtons);

    // Below the header, and in the Tab order after its buttons and before the text, as if it had always
    // been there; left to right, as they stand.
    static_cast<QBoxLayout *>(this->layout())->insertWidget(1, conflictBar);
    setTabOrder(header->findChild<QToolButton *>(QStringLiteral("deleteButton")), keepThisButton);
    setTabOrder(keepThisButton, conflictButton);
    applyConflictFont();
}

void NoteWindow::showConflict(const Note &note)
{
    const bool conflict = !note.conflictOf.isEmpty();
    conflictEditedAt = note.updatedAt;
    if (!conflict && !conflictBar)
        return;
    if (!conflictBar)
        buildConflictBar();
    if (conflict)
        updateConflictLabel();
    conflictBar->setVisible(conflict);
    fitConflictBar();
}

void NoteWindow::setShownPlace(const QRect &place)
{
    shownPlace = place;
    setGeometry(place);
}

void NoteWindow::setConflictOrigin(const QString &device)
{
    conflictOrigin = device;
    updateConflictLabel();
    fitConflictBar();
}

void NoteWindow::setSyncNotice(const QString &text)
{
    if (text.isEmpty() && !syncNotice)
        return;
    if (!syncNotice) {
        // Made for the first notice: almost every note always syncs, and every widget of every window costs
        // each activation of any window a little.
        syncNotice = new QLabel(this);
        syncNotice->setObjectName(QStringLiteral("syncNotice"));
        syncNotice->setWordWrap(true);
        syncNotice->setContentsMargins(6, 4, 4, 4);
        syncNotice->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        static_cast<QBoxLayout *>(layout())->insertWidget(1, syncNotice);
    }
    syncNotice->setText(text);
    syncNotice->setVisible(!text.isEmpty());
    fitConflictBar();
}

void NoteWindow::updateConflictLabel()
{
    if (!conflictLabel)
        return;
    // One line: whose version and when; the rest is for the tooltip and for a screen reader.
    const QString device = conflictOrigin.isEmpty() ? tr("another device") : conflictOrigin;
    const QString when = conflictEditedAt.isValid()
                             ? QLocale().toString(conflictEditedAt.toLocalTime(), QLocale::ShortFormat)
                             : QString();
    conflictLabel->setText(when.isEmpty() ? tr("From %1").arg(device) : tr("From %1, edited %2").arg(device, when));
    conflictLabel->setToolTip(tr("Conflict copy: this note was changed on two devices at once, and the other "
                                 "version is in the note beside it."));
    conflictLabel->setAccessibleDescription(conflictLabel->toolTip());
}

// The strip reads in the size of the note's text.
void NoteWindow::applyConflictFont()
{
    if (!conflictBar)
        return;
    const QFont font = NoteEditor::textFont(conflictBar->font(), textPixelSize);
    for (QWidget *widget : {static_cast<QWidget *>(conflictLabel), static_cast<QWidget *>(keepThisButton),
                            static_cast<QWidget *>(conflictButton)})
        widget->setFont(font);
    fitConflictBar();
}

// However narrow the window is made, it stays tall enough for the whole conflict label and sync notice
// and the editor at its smallest below them.
void NoteWindow::fitConflictBar()
{
    // The buttons side by side where they fit, else one above the other: neither is ever cut.
    if (conflictButtons) {
        const QMargins margins = conflictBar->layout()->contentsMargins();
        const int side = keepThisButton->sizeHint().width() + conflictButtons->spacing() +
                         conflictButton->sizeHint().width() + margins.left() + margins.right();
        const auto direction = side > width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (conflictButtons->direction() != direction)
            conflictButtons->setDirection(direction);
        // In large print a button alone may be wider than the narrowest note: the note gives way.
        const int widest = std::max({conflictLabel->minimumSizeHint().width(), keepThisButton->sizeHint().width(),
                                     conflictButton->sizeHint().width()});
        const int narrowest = conflictBar->isHidden()
                                  ? minimumNoteWidth
                                  : std::max(minimumNoteWidth, widest + margins.left() + margins.right());
        if (narrowest != minimumWidth())
            setMinimumWidth(narrowest);
        // The label's lines at this width, held as its least height, and the strip told that it changed:
        // with the buttons below the label in a layout of their own, the window's layout would otherwise take
        // the room from the label first, or measure the strip as it was.
        conflictLabel->setMinimumHeight(
            conflictBar->isHidden() ? 0 : conflictLabel->heightForWidth(width() - margins.left() - margins.right()));
        conflictBar->updateGeometry();
    }
    if (syncNotice)
        syncNotice->setMinimumHeight(syncNotice->isHidden() ? 0 : syncNotice->heightForWidth(width()));
    // Tall enough for both, whole, and the editor at its smallest below them.
    const bool wrapped = (conflictBar && !conflictBar->isHidden()) || (syncNotice && !syncNotice->isHidden());
    const int needed = wrapped && layout() ? layout()->minimumSize().height() : 0;
    if (std::max(minimumNoteHeight, needed) != minimumHeight())
        setMinimumHeight(std::max(minimumNoteHeight, needed));
}

void NoteWindow::applyStyle()
{
    // The window's background comes from the palette, as every window's does.
    setPalette(noteWindowPalette(noteColorFor(color)));
    update();
}

void NoteWindow::paintEvent(QPaintEvent *event)
{
    const NoteColor &entry = noteColorFor(color);
    QPainter painter(this);
    // The header widget paints nothing itself: its strip is the window's.
    const QRect strip = header->geometry().intersected(event->rect());
    if (!strip.isEmpty())
        painter.fillRect(strip, noteHeaderColor(entry));
    // A shadow is the compositor's, where there is one; the border keeps overlapping notes of one colour
    // apart everywhere. It runs under the children's edges, none of which fills its background there (the
    // editor's frame and scroll bar leave it to the window).
    painter.setPen(noteBorderColor(entry));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void NoteWindow::ensureEditor()
{
    if (editor)
        return;
    editor = new NoteEditor(this);
    editor->setObjectName(QStringLiteral("editor"));
    if (textPixelSize > 0)
        editor->setFont(NoteEditor::textFont(editor->font(), textPixelSize));
    editor->setBody(body);
    // Thin and in the note's colours; shown only where the text does not fit.
    editor->verticalScrollBar()->setStyle(NoteScrollBarStyle::instance());
    editor->setPlaceholderText(tr("Write something…"));
    editor->setAccessibleName(tr("Note text"));
    connect(editor, &QPlainTextEdit::textChanged, this, [this] {
        saveTimer.start();
        updateTitle();
    });

    // The window's focus widget whether the window is active or not: once active, it takes typing.
    const bool hadFocus = focusWidget() == textView;
    delete layout()->replaceWidget(textView, editor);
    // Laid out at its place before it shows, so its first layout of the text is the right one.
    editor->setGeometry(textView->geometry());
    // The view may be handing on the very event that brought the editor, and the rest of a click still
    // comes to it: it goes once the event loop is back.
    textView->hide();
    // Out of the filter before it goes: a widget being destroyed still sends events, and by then it is no
    // longer a text view.
    QTimer::singleShot(0, this, [this, view = textView.data()] {
        view->removeEventFilter(this);
        delete view;
    });
    editor->show();
    if (hadFocus)
        editor->setFocus(Qt::OtherFocusReason);
    // The editor's smallest height is not the painted view's: a conflict copy's label stays whole.
    fitConflictBar();
}

bool NoteWindow::handleTextViewEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        // Later, not in the middle of the focus change. A window that is shown active only in passing (the
        // offscreen platform activates every window it shows) has moved on by then and keeps its view.
        QTimer::singleShot(0, this, [this] {
            if (!editor && textView && textView->hasFocus() && isActiveWindow())
                ensureEditor();
        });
        return false;
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // The rest of the click that brought the editor.
        if (!editor)
            return false;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }

    // The click, key or turn of the wheel is the editor's: handed to it as if it had been there all along.
    ensureEditor();
    if (event->type() == QEvent::KeyPress) {
        editor->setFocus(Qt::OtherFocusReason);
        QCoreApplication::sendEvent(editor, event);
        return true;
    }
    QPoint position;
    if (event->type() == QEvent::ContextMenu)
        position = static_cast<QContextMenuEvent *>(event)->pos();
    else
        position = static_cast<QSinglePointEvent *>(event)->position().toPoint();
    QWidget *target = editor->childAt(position);
    if (!target)
        target = editor;
    const QPointF local = target->mapFrom(editor, QPointF(position));
    if (event->type() == QEvent::ContextMenu) {
        auto *menu = static_cast<QContextMenuEvent *>(event);
        QContextMenuEvent forwarded(menu->reason(), local.toPoint(), menu->globalPos(), menu->modifiers());
        QCoreApplication::sendEvent(target, &forwarded);
    } else if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QWheelEvent forwarded(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                              wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
        QCoreApplication::sendEvent(target, &forwarded);
    } else {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            editor->setFocus(Qt::MouseFocusReason);
        QMouseEvent forwarded(mouse->type(), local, mouse->globalPosition(), mouse->button(), mouse->buttons(),
                              mouse->modifiers());
        QCoreApplication::sendEvent(target, &forwarded);
    }
    return true;
}

void NoteWindow::applyNote(const Note &note)
{
    if (note.body != body) {
        // Whatever was still unsaved is replaced: the manager applies another body only once pending text
        // has been stored, in the note or in a conflict copy.
        saveTimer.stop();
        body = note.body;
        if (!editor) {
            textView->setText(body);
        } else {
            const QSignalBlocker blocker(editor);
            const int position = editor->textCursor().position();
            editor->setBody(body);
            QTextCursor cursor = editor->textCursor();
            cursor.setPosition(qMin(position, editor->document()->characterCount() - 1));
            editor->setTextCursor(cursor);
        }
    }
    if (note.color != color) {
        color = note.color;
        applyStyle();
    }
    showConflict(note);
    updateTitle();
}

void NoteWindow::flushPendingEdit()
{
    if (!saveTimer.isActive())
        return;
    saveTimer.stop();
    reportTyping();
}

void NoteWindow::reportTyping()
{
    // The document says it changed also where only its dressing did (a new colour, its first highlight):
    // only a text that differs from the stored one is an edit.
    const QString text = editor->body();
    if (text != body)
        emit bodyChanged(id, text);
}

void NoteWindow::markSaved(const QString &text)
{
    body = text;
}

void NoteWindow::saveFailed()
{
    saveTimer.start();
}

bool NoteWindow::hasUnsavedEdit() const
{
    return editor && saveTimer.isActive() && editor->body() != body;
}

QString NoteWindow::currentText() const
{
    // Without an editor nothing was typed: the text is the stored body.
    return editor ? editor->body() : body;
}

void NoteWindow::focusText(qsizetype position)
{
    ensureEditor();
    QTextCursor cursor(editor->document());
    const int shown = documentPosition(editor->body(), position);
    cursor.setPosition(std::clamp(shown, 0, editor->document()->characterCount() - 1));
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
    editor->setFocus(Qt::OtherFocusReason);
}

QAction *NoteWindow::openLinkAction()
{
    const QString url = editor ? editor->linkAtCursor() : QString();
    if (url.isEmpty())
        return nullptr;
    if (!openLink) {
        openLink = new QAction(tr("Open link"), this);
        connect(openLink, &QAction::triggered, this, [this] { NoteEditor::openLink(openLink->data().toString()); });
    }
    openLink->setData(url);
    return openLink;
}

QPoint NoteWindow::keyboardMenuPosition() const
{
    if (editor && editor->hasFocus())
        return editor->viewport()->mapToGlobal(editor->cursorRect().bottomLeft());
    return header->mapToGlobal(header->rect().bottomLeft());
}

void NoteWindow::keyPressEvent(QKeyEvent *event)
{
    // Keys the text and the buttons leave alone come here: the menu key, and Shift+F10 for keyboards
    // without one, open the note's menu as a right click on the header does.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        emit headerMenuRequested(keyboardMenuPosition());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NoteWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // Where the platform turns the menu key into a menu event itself; the editor passes those on.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        emit headerMenuRequested(keyboardMenuPosition());
        event->accept();
        return;
    }
    QWidget::contextMenuEvent(event);
}

bool NoteWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (textView && watched == textView)
        return handleTextViewEvent(event);
    if (watched != header)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The window system moves the window best (snapping, screen edges); a manual drag is the fallback.
        if (QWindow *window = windowHandle(); window && window->startSystemMove())
            return true;
        dragging = true;
        dragOffset = mouse->position().toPoint();
        return true;
    }
    case QEvent::MouseMove:
        if (!dragging)
            return false;
        move(pos() + static_cast<QMouseEvent *>(event)->position().toPoint() - dragOffset);
        geometryTimer.start();
        return true;
    case QEvent::MouseButtonRelease:
        dragging = false;
        return false;
    case QEvent::ContextMenu:
        emit headerMenuRequested(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

void NoteWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    geometryTimer.start();
}

void NoteWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitConflictBar();
    geometryTimer.start();
}

void NoteWindow::showEvent(QShowEvent *event)
{
    // Before the window system maps the window, which follows this event.
    keepOutOfTaskbars(this);
    QWidget::showEvent(event);
    // A window that stays at the bottom by its flags was mapped there.
    if (windowFlags() & Qt::WindowStaysOnBottomHint)
        return;
    // Once the window system has the window, not before: it would put a fresh window back on top.
    QTimer::singleShot(0, this, [this] { keepOnDesktopLayer(this); });
}

void NoteWindow::closeEvent(QCloseEvent *event)
{
    // Closed by the user through the window system: what was typed in the last moments is not lost with
    // the window. Closes by the manager (the note was deleted or replaced) have dealt with it already.
    if (event->spontaneous())
        flushPendingEdit();
    QWidget::closeEvent(event);
}

bool NoteWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    handleNativeMessage(this, eventType, message);
    return QWidget::nativeEvent(eventType, message, result);
}

} // namespace corkwren
