// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SyncDialog.h"

#include "sync/SyncController.h"
#include "sync/SyncRecords.h"
#include "sync/SyncState.h"
#include "sync/backends/BackendKind.h"
#include "ui/FolderTargetPage.h"
#include "ui/SyncTargetPage.h"
#include "ui/WebDavTargetPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace corkwren {

namespace {

constexpr int minimumDialogWidth = 480;

// A new kind of target gets its page here, in the place its kind has in backendKinds().
QList<SyncTargetPage *> makeTargetPages()
{
    return {new FolderTargetPage, new WebDavTargetPage};
}

// The target at location is on a server (an address) rather than in a folder on this computer (a path).
bool onServer(const QString &kind)
{
    const BackendKind *found = findBackendKind(kind);
    return found && found->onServer;
}

SyncDialog::MessageBoxHook &messageBoxHook()
{
    static SyncDialog::MessageBoxHook hook;
    return hook;
}

// Named after their members, so that tests and accessibility tools can tell the fields apart.
template<typename Widget>
Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLineEdit *passwordField(const char *name)
{
    auto *edit = named(new QLineEdit, name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Stands for the encryption key this device keeps: shown as a filled password field, never sent.
const QString keyStandInText = QStringLiteral("stored-key");

// What an edit put into before to make after: the text between what the two have in common at either end.
QString typedInto(const QString &before, const QString &after)
{
    const qsizetype shorter = qMin(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return after.mid(head, after.size() - head - tail);
}

QString serverName(const QUrl &url)
{
    return url.port() < 0 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

} // namespace

void SyncDialog::setMessageBoxHook(MessageBoxHook hook)
{
    messageBoxHook() = std::move(hook);
}

SyncDialog::SyncDialog(SyncController *controller, QWidget *parent)
    : QDialog(parent)
    , controller(controller)
{
    setWindowTitle(tr("CorkWren sync"));
    setMinimumWidth(minimumDialogWidth);

    form = named(new QWidget, "form");

    kindCombo = named(new QComboBox, "kindCombo");
    pages = named(new QStackedWidget, "pages");
    targetPages = makeTargetPages();
    for (SyncTargetPage *page : std::as_const(targetPages)) {
        kindCombo->addItem(page->title(), page->kind().name);
        pages->addWidget(page);
        connect(page, &SyncTargetPage::locationEdited, this, [this] { showSavedTarget(false); });
    }

    // Item order and page order are the same. The stack takes the height of the page on show, so that the
    // one folder row does not float in the middle of the WebDAV page's three.
    connect(kindCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        pages->setCurrentIndex(index);
        for (int page = 0; page < pages->count(); ++page)
            pages->widget(page)->setSizePolicy(QSizePolicy::Preferred,
                                               page == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        fitHeight(true);
    });
    for (int page = 1; page < pages->count(); ++page)
        pages->widget(page)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    encryptCheck =
        named(new QCheckBox(tr("Encrypt notes before they leave this computer (recommended)")), "encryptCheck");
    encryptCheck->setChecked(true);

    encryptionFields = named(new QWidget, "encryptionFields");
    encryptionRows = new QFormLayout(encryptionFields);
    encryptionRows->setContentsMargins(0, 0, 0, 0);
    encryptionPasswordEdit = passwordField("encryptionPasswordEdit");
    confirmPasswordEdit = passwordField("confirmPasswordEdit");
    confirmPasswordEdit->setPlaceholderText(tr("Only needed when the target is new"));
    encryptionRows->addRow(tr("Encryption password:"), encryptionPasswordEdit);
    encryptionRows->addRow(tr("Confirm password:"), confirmPasswordEdit);
    auto *warning = named(new QLabel(tr("Use the same password on all your devices. <b>If you lose it, your synced "
                                        "notes can't be recovered</b>, by anyone.")),
                          "encryptionWarning");
    warning->setTextFormat(Qt::RichText);
    warning->setWordWrap(true);
    encryptionRows->addRow(warning);
    connect(encryptCheck, &QCheckBox::toggled, this, [this](bool on) {
        encryptionFields->setVisible(on);
        fitHeight(true);
    });
    // What is typed into the stand-in for the stored key replaces it whole.
    connect(encryptionPasswordEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (std::exchange(keyStandIn, false))
            encryptionPasswordEdit->setText(typedInto(keyStandInText, text));
    });
    connect(kindCombo, &QComboBox::activated, this, [this] { showSavedTarget(false); });

    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(kindCombo);
    formLayout->addWidget(pages);
    formLayout->addSpacing(8);
    formLayout->addWidget(encryptCheck);
    formLayout->addWidget(encryptionFields);

    statusLabel = named(new QLabel, "statusLabel");
    // The line shows messages with a path, an address or a server's words in them: never as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setWordWrap(true);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox;
    connectButton = named(buttons->addButton(tr("Connect"), QDialogButtonBox::AcceptRole), "connectButton");
    stopButton = named(buttons->addButton(tr("Stop syncing"), QDialogButtonBox::DestructiveRole), "stopButton");
    QPushButton *closeButton = buttons->addButton(QDialogButtonBox::Close);
    // Return always means Connect: a button that takes the keyboard (after a click, or when a connect
    // disabled the fields) does not become the default in its place.
    connectButton->setDefault(true);
    stopButton->setAutoDefault(false);
    closeButton->setAutoDefault(false);
    connect(connectButton, &QPushButton::clicked, this, &SyncDialog::connectClicked);
    connect(stopButton, &QPushButton::clicked, this, &SyncDialog::stopClicked);
    // Only a successful connect closes the dialog on its own; the box's accepted signal stays unused.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(form);
    layout->addWidget(statusLabel);
    layout->addStretch();
    layout->addWidget(buttons);

    // For the dialog's whole life: an answer that arrives while idle is handled like any other.
    connect(controller, &SyncController::connectFinished, this, &SyncDialog::onConnectFinished);
    loadState();
}

void SyncDialog::loadState()
{
    const SyncState state = controller ? controller->syncState() : SyncState();
    stopButton->setVisible(!state.kind.isEmpty());
    setStatus(QString());
    showSavedTarget(false);
    if (state.kind.isEmpty() || !controller)
        return;

    // A kind without a page leaves the fields empty; the status line says what is wrong with it.
    if (SyncTargetPage *page = pageFor(state.kind)) {
        kindCombo->setCurrentIndex(int(targetPages.indexOf(page)));
        page->showTarget(state, controller->savedPassword());
    }
    encryptCheck->setChecked(state.encrypted);
    showSavedTarget(true);
    if (state.encrypted && controller->holdsKey()) {
        encryptionPasswordEdit->setText(keyStandInText);
        keyStandIn = true;
    }
    showSyncStatus(state);
}

void SyncDialog::showSavedTarget(bool saved)
{
    // An existing target needs no second password: the row, and its hint about new targets, go.
    encryptionRows->setRowVisible(confirmPasswordEdit, !saved);
    if (!saved && std::exchange(keyStandIn, false))
        encryptionPasswordEdit->clear();
    fitHeight(true);
}

void SyncDialog::connectClicked()
{
    if (!controller)
        return;

    const QPointer<SyncDialog> self(this);
    QString problem;
    const std::optional<SyncConnection> connection = currentPage()->connection(
        controller->syncState(),
        [this](const QString &question) {
            return showMessageBox(QMessageBox::Warning, question, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) == QMessageBox::Yes;
        },
        &problem);
    if (!self)
        return;
    if (!connection) {
        if (!problem.isEmpty())
            setStatus(problem);
        return;
    }

    // Whether the password is empty, or the two agree, is for the connect to say: only a new target
    // needs the second one.
    ConnectOptions options;
    options.encrypt = encryptCheck->isChecked();
    // The stand-in for the stored key is sent as no password: the controller unlocks the target with
    // the key it keeps.
    if (options.encrypt && !keyStandIn) {
        options.password = encryptionPasswordEdit->text();
        options.confirmPassword = confirmPasswordEdit->text();
    }
    startConnect(*connection, options);
}

void SyncDialog::startConnect(const SyncConnection &connection, const ConnectOptions &options)
{
    lastKind = connection.kind;
    lastLocation = connection.location;
    lastUsername = connection.username;
    lastOptions = options;
    setBusy(true);
    controller->connectTarget(connection, options);
}

void SyncDialog::askAboutPlainTarget()
{
    const QPointer<SyncDialog> self(this);
    const QMessageBox::StandardButton answer =
        showMessageBox(QMessageBox::Warning,
                       tr("This target isn't encrypted: the notes on it, and this device's notes once it syncs "
                          "there, can be read by anyone who can read the target. Sync with it without "
                          "encryption?"),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (!self)
        return;
    if (answer != QMessageBox::Yes || !controller) {
        setStatus(tr("Nothing was set up: this target isn't encrypted."));
        return;
    }
    // The same target once more, in the clear; the login password is still in its field.
    encryptCheck->setChecked(false);
    SyncConnection connection;
    connection.kind = lastKind;
    connection.location = lastLocation;
    connection.username = lastUsername;
    if (const SyncTargetPage *page = pageFor(lastKind))
        connection.password = page->password();
    ConnectOptions options;
    options.encrypt = false;
    startConnect(connection, options);
}

void SyncDialog::setBusy(bool busy)
{
    form->setEnabled(!busy);
    connectButton->setEnabled(!busy);
    stopButton->setEnabled(!busy);
    if (busy)
        setStatus(tr("Connecting…"));
}

void SyncDialog::onConnectFinished(const ConnectResult &result)
{
    setBusy(false);
    switch (result.status) {
    case ConnectStatus::Connected: {
        // The controller has saved what it needs; nothing secret stays on the screen.
        encryptionPasswordEdit->clear();
        confirmPasswordEdit->clear();
        for (SyncTargetPage *page : std::as_const(targetPages))
            page->clearPassword();
        close();
        break;
    }
    case ConnectStatus::NotEncrypted:
        askAboutPlainTarget();
        break;
    case ConnectStatus::PasswordNeeded:
        // The key kept here no longer opens the target (its key changed): the password is needed after all.
        if (std::exchange(keyStandIn, false))
            encryptionPasswordEdit->clear();
        encryptCheck->setChecked(true);
        setStatus(tr("Enter the encryption password for this target."));
        encryptionPasswordEdit->setFocus();
        break;
    case ConnectStatus::WrongPassword:
        setStatus(tr("That password doesn't unlock this target."));
        // Typing replaces the wrong password instead of adding to it.
        encryptionPasswordEdit->selectAll();
        encryptionPasswordEdit->setFocus();
        break;
    case ConnectStatus::PasswordMismatch:
        setStatus(tr("This is a new target, and the two passwords don't match."));
        confirmPasswordEdit->setFocus();
        break;
    case ConnectStatus::ConnectFailed:
        connectFailed(result);
        break;
    }
}

void SyncDialog::connectFailed(const ConnectResult &result)
{
    const QString text = failureText(result, lastKind, lastLocation);
    // The dialog speaks in its own words; what the server or the network said in detail is for the log.
    if (text != result.message)
        qWarning("CorkWren: could not connect to the sync target: %s", qUtf8Printable(result.message));
    if (result.problem == TargetProblem::FolderMissing && onServer(lastKind) && !lastOptions.createFolder) {
        const QPointer<SyncDialog> self(this);
        if (askToCreateFolder() || !self)
            return;
    }
    setStatus(text);
    focusFault(result.fault);
}

bool SyncDialog::askToCreateFolder()
{
    const QPointer<SyncDialog> self(this);
    const QMessageBox::StandardButton answer =
        showMessageBox(QMessageBox::Question,
                       tr("The folder %1 doesn't exist on the server. Create it, then connect?")
                           .arg(QUrl(lastLocation).toDisplayString(QUrl::RemoveUserInfo)),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (!self || answer != QMessageBox::Yes || !controller)
        return false;
    // The same target and login once more; its parent folder must exist, nothing further up is made.
    ConnectOptions options = lastOptions;
    options.createFolder = true;
    const SyncTargetPage *page = pageFor(lastKind);
    startConnect(SyncConnection{lastKind, lastLocation, lastUsername, page ? page->password() : QString()}, options);
    return true;
}

QString SyncDialog::failureText(const ConnectResult &result, const QString &kind, const QString &location)
{
    const QUrl url(location);
    const QString address = url.toDisplayString(QUrl::RemoveUserInfo);
    switch (result.problem) {
    case TargetProblem::HostNotFound:
        return tr("No server named %1 was found. Check the server address.").arg(url.host());
    case TargetProblem::ConnectionRefused:
        return tr("Nothing answers at %1: the server refused the connection. Check the address and its port, and "
                  "that the server is running.")
            .arg(serverName(url));
    case TargetProblem::NoAnswer:
        return tr("The server %1 did not answer. Check the address, or try again later.").arg(serverName(url));
    case TargetProblem::SecureConnectionFailed:
        return tr("The secure connection to %1 failed, so nothing was sent. If the server has a certificate of "
                  "its own, this computer has to trust it first. The details are in CorkWren's log.")
            .arg(serverName(url));
    case TargetProblem::PlainHttpPort: {
        QUrl plain = url;
        plain.setScheme(QStringLiteral("http"));
        plain.setPort(url.port(443));
        return tr("This address answers without encryption: try %1").arg(plain.toDisplayString(QUrl::RemoveUserInfo));
    }
    case TargetProblem::NetworkFailure:
        return tr("The server %1 could not be reached. The details are in CorkWren's log.").arg(serverName(url));
    case TargetProblem::NotWebDav:
        return tr("%1 is a web page, not a WebDAV folder. Check the address: on Nextcloud it ends in "
                  "/remote.php/dav/files/ and your username.")
            .arg(address);
    case TargetProblem::FolderMissing:
        if (onServer(kind))
            return tr("The folder %1 doesn't exist on the server. Check the address.").arg(address);
        return tr("The folder %1 doesn't exist. Check the path, or that the network share is mounted.").arg(location);
    case TargetProblem::LoginRefused:
        return tr("The server refused the username or password.");
    case TargetProblem::None:
        break;
    }
    return result.message;
}

void SyncDialog::setStatus(const QString &text)
{
    statusLabel->setText(text);
    statusLabel->setVisible(!text.isEmpty());
    fitHeight(false);
}

void SyncDialog::fitHeight(bool shrink)
{
    // A change deep inside, a page or a row shown or hidden, reaches the dialog's layout only through
    // requests posted from layout to layout: the fit is made again when the last of them arrives.
    shrinkPending = shrinkPending || shrink;
    // Before the first show the dialog takes the size its contents ask for, at the width they prefer.
    QLayout *rows = layout();
    if (!rows || fitting || !isVisible())
        return;
    const QScopedValueRollback guard(fitting, true);
    rows->activate();
    // Nor narrower than its widest row: a small screen can make the first size less than that.
    const int narrowest = qMax(minimumDialogWidth, rows->totalMinimumSize().width());
    setMinimumWidth(narrowest);
    const int wide = qMax(width(), narrowest);
    const int needed = rows->hasHeightForWidth() ? rows->totalHeightForWidth(wide) : rows->totalSizeHint().height();
    setMinimumHeight(needed);
    if (wide != width() || height() < needed || (shrink && height() > needed))
        resize(wide, height() < needed || shrink ? needed : height());
}

bool SyncDialog::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitHeight(std::exchange(shrinkPending, false));
    return handled;
}

void SyncDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fitHeight(true);
}

void SyncDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Wider, the texts need fewer lines; narrower, more.
    if (event->size().width() != event->oldSize().width())
        fitHeight(false);
}

// Takes the user to the field that a failed connect points at, its text selected so typing replaces it.
void SyncDialog::focusFault(ConnectFault fault)
{
    QLineEdit *field = nullptr;
    if (fault == ConnectFault::Location)
        field = currentPage()->locationField();
    else if (fault == ConnectFault::Login)
        field = currentPage()->loginField();
    if (!field)
        return;
    field->selectAll();
    field->setFocus();
}

// Opened from the tray while sync is stuck, the dialog says so and what to do about it.
void SyncDialog::showSyncStatus(const SyncState &state)
{
    const QString status = controller->statusText();
    QString advice;
    QLineEdit *field = nullptr;
    if (controller->currentState() == SyncController::State::NeedsPassword) {
        advice = tr("Enter the encryption password for this target, then click Connect.");
        field = encryptionPasswordEdit;
    } else if (const SyncTargetPage *page = pageFor(state.kind); page && !state.lastError.isEmpty()) {
        advice = page->failedPassAdvice();
        field = page->failedPassField();
    }
    setStatus(advice.isEmpty() ? status : status + QLatin1Char('\n') + advice);
    if (field)
        field->setFocus();
}

SyncTargetPage *SyncDialog::pageFor(const QString &kind) const
{
    for (SyncTargetPage *page : targetPages) {
        if (page->kind().name == kind)
            return page;
    }
    return nullptr;
}

SyncTargetPage *SyncDialog::currentPage() const
{
    return targetPages.at(pages->currentIndex());
}

void SyncDialog::stopClicked()
{
    const QPointer<SyncDialog> self(this);
    const QMessageBox::StandardButton answer =
        showMessageBox(QMessageBox::Question,
                       tr("Stop syncing on this device? Your notes stay here, and nothing is removed from the target."),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (!self || answer != QMessageBox::Yes || !controller)
        return;
    QString error;
    if (!controller->stopSyncing(&error)) {
        setStatus(tr("Could not stop syncing: %1").arg(error));
        return;
    }
    loadState();
}

QMessageBox::StandardButton SyncDialog::showMessageBox(QMessageBox::Icon icon, const QString &text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    const MessageBoxRequest request{icon, windowTitle(), text, buttons, defaultButton};
    if (const MessageBoxHook &hook = messageBoxHook())
        return hook(request);

    // On the heap and guarded: the box runs an event loop of its own, in which the dialog, and the box
    // with it as its child, may be deleted.
    const QPointer<QMessageBox> box = new QMessageBox(icon, request.title, text, buttons, this);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    const auto answer = static_cast<QMessageBox::StandardButton>(box->exec());
    delete box.data();
    return answer;
}

} // namespace corkwren
