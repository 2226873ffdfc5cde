// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPlainTextEdit;
class QToolButton;

namespace corkwren {

// One note on screen: a frameless window with a coloured header and a plain-text editor. It never touches
// the store; it reports changes as signals (debounced where the user makes many small ones) and takes
// reloaded notes through applyNote.
class NoteWindow : public QWidget
{
    Q_OBJECT

public:
    explicit NoteWindow(const Note &note, QWidget *parent = nullptr);

    // Brings the window in line with the stored note without emitting anything.
    void applyNote(const Note &note);
    // Reports a pending, not yet reported edit at once.
    void flushPendingEdit();
    // The last reported body could not be stored: the text counts as unsaved again, against what the
    // store still holds, and is reported anew after the usual pause.
    void saveFailed(const QString &storedBody);
    bool hasUnsavedEdit() const;
    QString currentText() const;

    QString noteId() const { return id; }
    QString colorKey() const { return color; }
    // The body last reported or applied; the editor may hold newer text.
    QString savedBody() const { return body; }

signals:
    void bodyChanged(const QString &id, const QString &body);
    void colorChanged(const QString &id, const QString &color);
    void geometryChanged(const QString &id, const QRect &geometry);
    void newNoteRequested();
    void deleteRequested(const QString &id);
    void conflictDismissed(const QString &id);
    // A right click on the header, at this point of the screen.
    void headerMenuRequested(const QPoint &globalPosition);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void buildHeader(const Note &note);
    void applyStyle();

    QString id;
    QString color;
    QString body;
    QWidget *header = nullptr;
    QToolButton *colorButton = nullptr;
    QToolButton *conflictButton = nullptr;
    QPlainTextEdit *editor = nullptr;
    QTimer saveTimer;
    QTimer geometryTimer;
    bool dragging = false;
    QPoint dragOffset;
};

} // namespace corkwren
