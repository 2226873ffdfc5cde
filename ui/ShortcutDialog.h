// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDialog>
#include <QKeySequence>

class QKeySequenceEdit;
class QLabel;
class QPushButton;

namespace corkwren {

class GlobalShortcut;

// "Global shortcut": the key that makes a new note from any program, changed or turned off, with what the
// desktop made of it (in use by another program, or no global shortcuts there at all).
class ShortcutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ShortcutDialog(GlobalShortcut *shortcut, QWidget *parent = nullptr);
    ~ShortcutDialog() override;

signals:
    // The user chose another key; an empty one turns the shortcut off.
    void keyChosen(const QKeySequence &key);

private:
    void choose(const QKeySequence &key);
    void showStatus();

    GlobalShortcut *shortcut;
    QKeySequenceEdit *keyEdit = nullptr;
    QLabel *status = nullptr;
    QPushButton *defaultButton = nullptr;
    QPushButton *offButton = nullptr;
};

} // namespace corkwren
