// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/SyncRecords.h"
#include "sync/SyncState.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace corkwren {

class SyncController;
class SyncTargetPage;
struct ConnectOptions;
struct ConnectResult;
struct SyncConnection;

// Where the user sets up sync on this device: a target of any kind (a folder, a WebDAV server), with or
// without encryption, and where sync is stopped again. The dialog checks only what it can see locally;
// connecting decides the rest, and the controller saves the target once a connect succeeds. The dialog
// itself stores nothing.
class SyncDialog : public QDialog
{
    Q_OBJECT

public:
    // A message box the dialog is about to show, and the answer to it. Tests answer through the hook
    // instead of a modal box; without a hook the box is shown.
    struct MessageBoxRequest
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };
    using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageBoxRequest &request)>;
    static void setMessageBoxHook(MessageBoxHook hook);

    explicit SyncDialog(SyncController *controller, QWidget *parent = nullptr);

    // What the status line says after a failed connect to the target at location, a folder's path or a
    // server's address: the dialog's own words for a problem the user can act on, the result's message
    // otherwise.
    static QString failureText(const ConnectResult &result, const QString &kind, const QString &location);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void connectClicked();
    void onConnectFinished(const corkwren::ConnectResult &result);
    void startConnect(const SyncConnection &connection, const ConnectOptions &options);
    void connectFailed(const corkwren::ConnectResult &result);
    // The server has no folder at the address: make it, then connect, if the user says so. True when a
    // connect was started.
    bool askToCreateFolder();
    void setStatus(const QString &text);
    // The dialog's height follows what its texts need at its width: it grows with them, shrinks when
    // asked (rows hidden), and cannot be made smaller than they need.
    void fitHeight(bool shrink);
    // The fields show the target that is set up here; editing where the target is leaves that.
    void showSavedTarget(bool saved);
    // The target turned out plain although encryption was asked for: go on in the clear only if the user
    // says so.
    void askAboutPlainTarget();
    void setBusy(bool busy);
    void stopClicked();
    void loadState();
    void showSyncStatus(const corkwren::SyncState &state);
    // Null for a kind that has no page: a stored target this version doesn't know.
    SyncTargetPage *pageFor(const QString &kind) const;
    SyncTargetPage *currentPage() const;
    void focusFault(corkwren::ConnectFault fault);
    QMessageBox::StandardButton showMessageBox(QMessageBox::Icon icon, const QString &text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton);

    // Not owned. It outlives the dialog while the program runs; the guard covers the way out, when the
    // note manager and its controller go first.
    QPointer<SyncController> controller;
    QWidget *form;
    QComboBox *kindCombo;
    QStackedWidget *pages;
    // One for each kind of target, in the kinds' order; the kind list's items follow it.
    QList<SyncTargetPage *> targetPages;
    QCheckBox *encryptCheck;
    QWidget *encryptionFields;
    QLineEdit *encryptionPasswordEdit;
    QLineEdit *confirmPasswordEdit;
    QFormLayout *encryptionRows;
    QLabel *statusLabel;
    QPushButton *connectButton;
    QPushButton *stopButton;
    // What the last Connect asked for, kept to ask again without encryption.
    QString lastKind;
    QString lastLocation;
    QString lastUsername;
    ConnectOptions lastOptions;
    // The encryption password field holds a stand-in for the key this device keeps, not a password.
    bool keyStandIn = false;
    bool fitting = false;
    bool shrinkPending = false;
};

} // namespace corkwren
