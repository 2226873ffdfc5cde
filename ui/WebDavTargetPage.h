// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/SyncTargetPage.h"

namespace corkwren {

// A folder on a WebDAV server: its address, and the login for it.
class WebDavTargetPage : public SyncTargetPage
{
    Q_OBJECT

public:
    explicit WebDavTargetPage(QWidget *parent = nullptr);

    QString title() const override;
    void showTarget(const SyncState &state, const QString &password) override;
    std::optional<SyncConnection> connection(const SyncState &saved, const Question &ask, QString *problem) override;
    QString password() const override;
    void clearPassword() override;
    QLineEdit *locationField() const override { return m_urlEdit; }
    QLineEdit *loginField() const override;
    QString failedPassAdvice() const override;
    QLineEdit *failedPassField() const override { return m_passwordEdit; }

private:
    QLineEdit *m_urlEdit;
    QLineEdit *m_userEdit;
    QLineEdit *m_passwordEdit;
};

} // namespace corkwren
