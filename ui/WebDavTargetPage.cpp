// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WebDavTargetPage.h"

#include "sync/backends/BackendKind.h"
#include "sync/backends/WebDavBackend.h"
#include "ui/SyncDialog.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QUrl>

namespace corkwren {

namespace {

// Plain http addresses the user has agreed to during this run: asked once per address, not at every
// Connect.
QSet<QString> &acceptedPlainAddresses()
{
    static QSet<QString> addresses;
    return addresses;
}

} // namespace

// The page's texts are the dialog's, and are translated with them.
WebDavTargetPage::WebDavTargetPage(QWidget *parent)
    : SyncTargetPage(WebDavBackend::kind(), parent)
{
    auto *rows = new QFormLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    m_urlEdit = new QLineEdit;
    m_urlEdit->setObjectName(QStringLiteral("urlEdit"));
    m_urlEdit->setPlaceholderText(QStringLiteral("https://cloud.example.com/remote.php/dav/files/you/"));
    m_userEdit = new QLineEdit;
    m_userEdit->setObjectName(QStringLiteral("userEdit"));
    m_passwordEdit = new QLineEdit;
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    rows->addRow(SyncDialog::tr("Server URL:"), m_urlEdit);
    rows->addRow(SyncDialog::tr("Username:"), m_userEdit);
    rows->addRow(SyncDialog::tr("Password:"), m_passwordEdit);
    connect(m_urlEdit, &QLineEdit::textEdited, this, &SyncTargetPage::locationEdited);
}

QString WebDavTargetPage::title() const
{
    return SyncDialog::tr("WebDAV or Nextcloud");
}

void WebDavTargetPage::showTarget(const SyncState &state, const QString &password)
{
    m_urlEdit->setText(state.location);
    m_userEdit->setText(state.username);
    // A target that works shows as one: its password is there, as it will be sent.
    m_passwordEdit->setText(password);
}

std::optional<SyncConnection> WebDavTargetPage::connection(const SyncState &saved, const Question &ask,
                                                           QString *problem)
{
    // Read the way a browser's address bar reads it: a bare host name becomes an http address, and is then
    // asked about like any other.
    const QUrl url = QUrl::fromUserInput(m_urlEdit->text().trimmed());
    if (!url.isValid() || !url.scheme().startsWith(QLatin1String("http"))) {
        *problem = SyncDialog::tr("Enter the server's full address, starting with https://.");
        return std::nullopt;
    }
    // The saved target was agreed to when it was set up.
    const bool agreed = acceptedPlainAddresses().contains(url.toString()) ||
                        (saved.kind == kind().name && saved.location == url.toString());
    if (url.scheme() == QLatin1String("http") && !agreed) {
        const QPointer<WebDavTargetPage> self(this);
        const bool yes = ask(SyncDialog::tr("This address isn't encrypted (http), so your WebDAV password would be "
                                            "readable on the network. Connect anyway?"));
        if (!self || !yes)
            return std::nullopt;
        acceptedPlainAddresses().insert(url.toString());
    }
    SyncConnection connection;
    connection.kind = kind().name;
    connection.location = url.toString();
    connection.username = m_userEdit->text().trimmed();
    connection.password = m_passwordEdit->text();
    return connection;
}

QString WebDavTargetPage::password() const
{
    return m_passwordEdit->text();
}

void WebDavTargetPage::clearPassword()
{
    m_passwordEdit->clear();
}

QLineEdit *WebDavTargetPage::loginField() const
{
    return m_userEdit->text().trimmed().isEmpty() ? m_userEdit : m_passwordEdit;
}

QString WebDavTargetPage::failedPassAdvice() const
{
    return SyncDialog::tr("Check the server address, username and password, then click Connect to try again.");
}

} // namespace corkwren
