// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"

#include <QDateTime>
#include <QKeySequence>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class QAction;
class QBoxLayout;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

namespace corkwren {

class NoteEditor;
class NoteTextView;

// One note on screen: a frameless window with a coloured header and a plain-text editor. It never touches
// the store; it reports changes as signals (debounced where the user makes many small ones) and takes
// reloaded notes through applyNote.
class NoteWindow : public QWidget
{
    Q_OBJECT

public:
    explicit NoteWindow(const Note &note, QWidget *parent = nullptr);

    // The keys of the header's buttons, anywhere in the window.
    static QKeySequence newNoteKey() { return QKeySequence(Qt::CTRL | Qt::Key_N); }
    static QKeySequence deleteKey() { return QKeySequence(Qt::CTRL | Qt::Key_D); }
    static QKeySequence colorMenuKey() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C); }
    static QKeySequence keepOnTopKey() { return QKeySequence(Qt::CTRL | Qt::Key_T); }
    static QKeySequence allNotesKey() { return QKeySequence(Qt::CTRL | Qt::Key_F); }
    // Ctrl+plus also as Ctrl+= for keyboards whose plus needs Shift.
    static QList<QKeySequence> largerTextKeys()
    {
        return {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)};
    }
    static QKeySequence smallerTextKey() { return QKeySequence(Qt::CTRL | Qt::Key_Minus); }
    static QKeySequence defaultTextKey() { return QKeySequence(Qt::CTRL | Qt::Key_0); }

    // Brings the window in line with the stored note without emitting anything.
    void applyNote(const Note &note);
    // Reports a pending, not yet reported edit at once.
    void flushPendingEdit();
    // The store now holds text as this note's body: the next edit is typed on it.
    void markSaved(const QString &text);
    // The last reported text could not be stored: it counts as unsaved again and is reported anew after
    // the usual pause.
    void saveFailed();
    // Puts the window at place for as long as nobody moves it, without reporting it: for a stored place
    // that does not fit the screens of this run (another resolution or scale), which stays stored. Only
    // a move or resize by the user reports a new place.
    void setShownPlace(const QRect &place);
    // The name of the device whose version a conflict copy holds ("work-laptop"), as the manager knows it;
    // empty where nobody knows. Shown on the copy's strip.
    void setConflictOrigin(const QString &device);
    // Why sync leaves this note alone ("This note is too long to sync …"), shown below the header; empty
    // when it syncs.
    void setSyncNotice(const QString &text);
    bool hasUnsavedEdit() const;
    QString currentText() const;

    // The colour button's menu, made now if nothing has needed it yet.
    QMenu *colorMenu();
    // The note's own entries of its menu: "Keep on top" (with its tick) and "Delete note".
    QAction *keepOnTopAction() const { return keepOnTop; }
    QAction *deleteAction() const { return remove; }
    // "Open link" for the link at the text cursor, so that the keyboard reaches links as Ctrl+click does;
    // null where the cursor is on none.
    QAction *openLinkAction();

    // Keeps the window above other windows, or puts it back on the desktop layer, without reporting it.
    void setKeepOnTop(bool keepOnTop);
    bool keepsOnTop() const;
    // The pixel size of the note's text on this device (0: the default), set without reporting it.
    void setTextSize(int textSize);
    int textSize() const { return textPixelSize; }
    // Gives the keyboard to the text, with the cursor at position (clamped to the text).
    void focusText(qsizetype position);

    QString noteId() const { return id; }
    QString colorKey() const { return color; }
    // The body the store last held for this note, as far as the window knows: what the editor's text was
    // typed on.
    QString storedBody() const { return body; }

signals:
    void bodyChanged(const QString &id, const QString &body);
    void colorChanged(const QString &id, const QString &color);
    void geometryChanged(const QString &id, const QRect &geometry);
    void newNoteRequested();
    void deleteRequested(const QString &id);
    void conflictDismissed(const QString &id);
    // A conflict copy's "Keep this one": this version stays, as a note of its own, and the other goes.
    void keepThisOneRequested(const QString &id);
    // The note's menu, at this point of the screen: a right click on the header, or the menu key (or
    // Shift+F10) anywhere in the window.
    void headerMenuRequested(const QPoint &globalPosition);
    void keepOnTopChanged(const QString &id, bool keepOnTop);
    // The user made the text larger or smaller (0: back to the default size).
    void textSizeChanged(const QString &id, int textSize);
    void allNotesRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    static constexpr int minimumNoteWidth = 140;
    static constexpr int minimumNoteHeight = 100;

    void buildHeader();
    QMenu *buildColorMenu();
    void buildShortcuts();
    void buildConflictBar();
    void showConflict(const Note &note);
    void updateConflictLabel();
    void applyConflictFont();
    void fitConflictBar();
    void applyStyle();
    void updateTitle();
    // Where the note's menu opens from the keyboard: below the text cursor, or below the header.
    QPoint keyboardMenuPosition() const;
    // Puts the real editor in the place of the painted text, once the user reaches for it.
    void ensureEditor();
    bool handleTextViewEvent(QEvent *event);
    void reportTyping();
    void changeTextSize(int textSize);

    QString id;
    QString color;
    QString body;
    QWidget *header = nullptr;
    QToolButton *colorButton = nullptr;
    QAction *keepOnTop = nullptr;
    QAction *remove = nullptr;
    QAction *openLink = nullptr;
    int textPixelSize = 0;
    // Null until the note first shows as a conflict copy.
    QWidget *conflictBar = nullptr;
    QLabel *conflictLabel = nullptr;
    QToolButton *conflictButton = nullptr;
    QToolButton *keepThisButton = nullptr;
    QBoxLayout *conflictButtons = nullptr;
    QString conflictOrigin;
    QDateTime conflictEditedAt;
    // Null until sync first has something to say about this note.
    QLabel *syncNotice = nullptr;
    // Null until the user first reaches for the text; the painted view shows it until then, and goes
    // once it has handed on the events that brought the editor.
    NoteEditor *editor = nullptr;
    QPointer<NoteTextView> textView;
    QTimer saveTimer;
    QTimer geometryTimer;
    // The place the store has for the window, as far as the window knows: a rest there is no change.
    QRect reportedGeometry;
    // Where the program put the window instead, until the user moves it: no change either.
    QRect shownPlace;
    bool dragging = false;
    QPoint dragOffset;
};

} // namespace corkwren
