// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/SyncRecords.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace corkwren {

struct BackendKind;
struct SyncState;

// The sync dialog's fields for one kind of target: where it is and how to log in. The dialog shows one page
// per kind, in the order of the kinds, and keeps everything that all kinds share (encryption, the status
// line, the buttons).
class SyncTargetPage : public QWidget
{
    Q_OBJECT

public:
    // A yes-or-no warning shown to the user; true means yes.
    using Question = std::function<bool(const QString &text)>;

    explicit SyncTargetPage(const BackendKind &kind, QWidget *parent = nullptr);

    const BackendKind &kind() const { return m_kind; }
    // The kind as the dialog's list offers it.
    virtual QString title() const = 0;
    // The target that is set up here, with the login password this device keeps for it.
    virtual void showTarget(const SyncState &state, const QString &password) = 0;
    // The target the fields name, for a connect. Nothing when they name none, with the reason in *problem;
    // with an empty *problem the user declined a question, and nothing needs saying. The page may be gone
    // when this returns nothing: it asks through ask, and the dialog may be closed meanwhile.
    virtual std::optional<SyncConnection> connection(const SyncState &saved, const Question &ask, QString *problem) = 0;
    // The login password as it is in its field, to connect once more to the target last asked for.
    virtual QString password() const { return {}; }
    virtual void clearPassword() {}
    // The field to correct when a connect failed over the location, or over the login.
    virtual QLineEdit *locationField() const = 0;
    virtual QLineEdit *loginField() const { return nullptr; }
    // What to check after the last pass failed, and the field to start in.
    virtual QString failedPassAdvice() const = 0;
    virtual QLineEdit *failedPassField() const = 0;

signals:
    // The user changed where the target is: the fields no longer show the one set up here.
    void locationEdited();

private:
    const BackendKind &m_kind;
};

} // namespace corkwren
