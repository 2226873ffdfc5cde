// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ShortcutDialog.h"

#include "ui/GlobalShortcut.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>

namespace corkwren {

// Offers a key field, a default button and an off button, and reports what the user picks without
// applying it. Each of the three ends in choose(), which emits keyChosen and then has showStatus()
// read the key and status back from shortcut. The shortcut is held as a plain pointer and must
// outlive the dialog, whose destructor still uses it.
ShortcutDialog::ShortcutDialog(GlobalShortcut *shortcut, QWidget *parent)
    : QDialog(parent)
    , shortcut(shortcut)
{
    setObjectName(QStringLiteral("shortcutDialog"));
    setWindowTitle(tr("Global shortcut"));

    auto *intro =
        new QLabel(tr("A key that makes a new note, with the cursor in it, whatever program you are in."), this);
    intro->setWordWrap(true);
    // Filled before keySequenceChanged is connected, so opening the dialog does not count as a
    // choice.
    keyEdit = new QKeySequenceEdit(shortcut->key(), this);
    keyEdit->setObjectName(QStringLiteral("keyEdit"));
    keyEdit->setAccessibleName(tr("Key for a new note"));
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    defaultButton =
        new QPushButton(tr("Use %1").arg(GlobalShortcut::defaultKey().toString(QKeySequence::NativeText)), this);
    defaultButton->setObjectName(QStringLiteral("defaultButton"));
    offButton = new QPushButton(tr("Turn off"), this);
    offButton->setObjectName(QStringLiteral("offButton"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto *choices = new QHBoxLayout;
    choices->addWidget(keyEdit, 1);
    choices->addWidget(defaultButton);
    choices->addWidget(offButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(choices);
    layout->addWidget(status);
    layout->addWidget(buttons);

    // One combination: the first key pressed with its modifiers is the whole choice.
    connect(keyEdit, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence &key) {
        // Clearing the field chooses nothing; only the off button sends an empty key. A longer
        // sequence such as Ctrl+K, Ctrl+N is cut to Ctrl+K.
        if (!key.isEmpty())
            choose(QKeySequence(key[0]));
    });
    connect(defaultButton, &QPushButton::clicked, this, [this] { choose(GlobalShortcut::defaultKey()); });
    connect(offButton, &QPushButton::clicked, this, [this] { choose(QKeySequence()); });
    // Close has the reject role, so it arrives here. It undoes nothing, as choose() has already
    // emitted each choice.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(shortcut, &GlobalShortcut::statusChanged, this, &ShortcutDialog::showStatus);
    showStatus();
}

ShortcutDialog::~ShortcutDialog()
{
    // The key field reports its sequence once more when it loses the keyboard as the dialog goes; by
    // then nothing of this dialog is left to take it.
    disconnect(keyEdit, nullptr, this, nullptr);
    // Stops a late statusChanged from running showStatus() while the base class deletes the
    // widgets it writes to.
    disconnect(shortcut, nullptr, this, nullptr);
}

void ShortcutDialog::choose(const QKeySequence &key)
{
    {
        // Without the blocker, setting a different sequence would signal back into choose() and
        // emit keyChosen twice for one choice.
        const QSignalBlocker blocker(keyEdit);
        keyEdit->setKeySequence(key);
    }
    emit keyChosen(key);
    // Refreshes even if the choice caused no statusChanged, since the buttons depend on the key
    // too.
    showStatus();
}

void ShortcutDialog::showStatus()
{
    const QString key = shortcut->key().toString(QKeySequence::NativeText);
    QString text;
    switch (shortcut->status()) {
    case GlobalShortcut::Status::Off:
        // Off covers two cases: the user can still set a key, or the desktop has no support for
        // one.
        text = shortcut->isAvailable() ? tr("Off: no key makes a new note from other programs.")
                                       : tr("This desktop offers programs no global shortcuts.");
        break;
    case GlobalShortcut::Status::Active:
        text = tr("%1 makes a new note from any program.").arg(key);
        break;
    case GlobalShortcut::Status::Pending:
        text = tr("Waiting for the desktop to take %1…").arg(key);
        break;
    case GlobalShortcut::Status::Taken:
        text = tr("%1 is in use by another program. Choose another key.").arg(key);
        break;
    case GlobalShortcut::Status::Refused:
        text = tr("%1 cannot be used here. Choose another key, with Ctrl or Alt.").arg(key);
        break;
    case GlobalShortcut::Status::Unavailable:
        text = tr("This desktop offers programs no global shortcuts.");
        break;
    }
    status->setText(text);
    const bool available = shortcut->isAvailable();
    keyEdit->setEnabled(available);
    // Each button is enabled only if it would change something: with no key set, the off button is
    // disabled, and with the default key set, the default button is.
    defaultButton->setEnabled(available && shortcut->key() != GlobalShortcut::defaultKey());
    offButton->setEnabled(available && !shortcut->key().isEmpty());
}

} // namespace corkwren
