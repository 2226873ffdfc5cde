// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/SyncTargetPage.h"

namespace corkwren {

// A folder on this computer: its path, typed or chosen.
class FolderTargetPage : public SyncTargetPage
{
    Q_OBJECT

public:
    explicit FolderTargetPage(QWidget *parent = nullptr);

    QString title() const override;
    void showTarget(const SyncState &state, const QString &password) override;
    std::optional<SyncConnection> connection(const SyncState &saved, const Question &ask, QString *problem) override;
    QLineEdit *locationField() const override { return m_folderEdit; }
    QString failedPassAdvice() const override;
    QLineEdit *failedPassField() const override { return m_folderEdit; }

private:
    void browse();

    QLineEdit *m_folderEdit;
};

} // namespace corkwren
