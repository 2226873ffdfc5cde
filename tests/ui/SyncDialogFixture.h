// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/NoteStore.h"
#include "sync/SyncController.h"
#include "sync/Target.h"
#include "sync/backends/FolderBackend.h"
#include "ui/SyncDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace corkwren {

// A database in a temporary folder and the real sync controller on it, with room for folder targets.
struct Device
{
    Device()
        : store(dir.filePath(QStringLiteral("corkwren.sqlite")))
    {
        // A store that fails to open is only reported. The controller is still built on it, so
        // this warning is the first hint when a later check fails.
        if (!store.open())
            qWarning() << "store:" << store.lastError();
        controller = std::make_unique<SyncController>(&store);
    }

    // A folder for a target that does not exist yet.
    QString newFolder()
    {
        // The counter goes up before it is used, so the first call makes target-1 and the second
        // target-2, and one device does not hand out the same folder twice.
        const QString path = dir.filePath(QStringLiteral("target-%1").arg(++folders));
        QDir().mkpath(path);
        return path;
    }

    // A target another device set up already: plain, or encrypted with the password (cheaply hashed).
    QString existingTarget(const QString &password)
    {
        const QString path = newFolder();
        // The backend lives only for this call. What the tests get back is the folder, with
        // whatever prepareTarget left in it.
        FolderBackend backend(path);
        ConnectOptions options;
        // An empty password means a plain target. The same text goes into both password fields, so
        // a mismatch between them cannot be what stops the setup.
        options.encrypt = !password.isEmpty();
        options.password = password;
        options.confirmPassword = password;
        options.kdf = KdfParams{1, 8192};
        const ConnectResult result = prepareTarget(backend, options);
        // Being connected is not enough: the target must also have been created by this call. The
        // path is returned either way, so on failure the warning is all that tells.
        if (result.status != ConnectStatus::Connected || !result.created)
            qWarning() << "could not set up the target:" << result.message;
        return path;
    }

    // The order of these members matters. The folder is there before the store asks it for a path,
    // and on destruction the controller goes first, then the store, then the folder holding the
    // database.
    QTemporaryDir dir;
    NoteStore store;
    std::unique_ptr<SyncController> controller;
    int folders = 0;
};

// The dialog's widgets, found by their names.
struct Fields
{
    // findChild gives null when the name or the widget type does not match, and nothing is
    // reported here. Check complete() before using a field.
    explicit Fields(SyncDialog *dialog)
        : form(dialog->findChild<QWidget *>(QStringLiteral("form")))
        , kindCombo(dialog->findChild<QComboBox *>(QStringLiteral("kindCombo")))
        , pages(dialog->findChild<QStackedWidget *>(QStringLiteral("pages")))
        , folderEdit(dialog->findChild<QLineEdit *>(QStringLiteral("folderEdit")))
        , browseButton(dialog->findChild<QPushButton *>(QStringLiteral("browseButton")))
        , urlEdit(dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit")))
        , userEdit(dialog->findChild<QLineEdit *>(QStringLiteral("userEdit")))
        , passwordEdit(dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit")))
        , encryptCheck(dialog->findChild<QCheckBox *>(QStringLiteral("encryptCheck")))
        , encryptionFields(dialog->findChild<QWidget *>(QStringLiteral("encryptionFields")))
        , encryptionPasswordEdit(dialog->findChild<QLineEdit *>(QStringLiteral("encryptionPasswordEdit")))
        , confirmPasswordEdit(dialog->findChild<QLineEdit *>(QStringLiteral("confirmPasswordEdit")))
        , encryptionWarning(dialog->findChild<QLabel *>(QStringLiteral("encryptionWarning")))
        , statusLabel(dialog->findChild<QLabel *>(QStringLiteral("statusLabel")))
        , connectButton(dialog->findChild<QPushButton *>(QStringLiteral("connectButton")))
        , stopButton(dialog->findChild<QPushButton *>(QStringLiteral("stopButton")))
    {}

    bool complete() const
    {
        return form && kindCombo && pages && folderEdit && browseButton && urlEdit && userEdit && passwordEdit &&
               encryptCheck && encryptionFields && encryptionPasswordEdit && confirmPasswordEdit && encryptionWarning &&
               statusLabel && connectButton && stopButton;
    }

    // Reads three of the pointers without a check, so it needs complete() to hold. A widget also
    // counts as disabled while its parent is.
    bool idle() const { return form->isEnabled() && connectButton->isEnabled() && stopButton->isEnabled(); }

    // Borrowed pointers: the widgets belong to the dialog, so these fields must not be used once
    // it is gone.
    QWidget *form;
    QComboBox *kindCombo;
    QStackedWidget *pages;
    QLineEdit *folderEdit;
    QPushButton *browseButton;
    QLineEdit *urlEdit;
    QLineEdit *userEdit;
    QLineEdit *passwordEdit;
    QCheckBox *encryptCheck;
    QWidget *encryptionFields;
    QLineEdit *encryptionPasswordEdit;
    QLineEdit *confirmPasswordEdit;
    QLabel *encryptionWarning;
    QLabel *statusLabel;
    QPushButton *connectButton;
    QPushButton *stopButton;
};

inline std::unique_ptr<SyncDialog> shownDialog(SyncController *controller)
{
    auto dialog = std::make_unique<SyncDialog>(controller);
    dialog->show();
    dialog->activateWindow();
    // Keyboard focus needs an active window, so the dialog is given time to become one. If it does
    // not, the caller still gets the dialog, and the warning explains key presses that go astray.
    if (!QTest::qWaitForWindowActive(dialog.get()))
        qWarning("the dialog did not become active");
    return dialog;
}

} // namespace corkwren
