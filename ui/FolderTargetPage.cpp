// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/FolderTargetPage.h"

#include "sync/backends/BackendKind.h"
#include "sync/backends/FolderBackend.h"
#include "ui/SyncDialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace corkwren {

// The page's texts are the dialog's, and are translated with them.
FolderTargetPage::FolderTargetPage(QWidget *parent)
    : SyncTargetPage(FolderBackend::kind(), parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The page borrows SyncDialog's translation context, so a text moved to the page's own tr
    // would no longer find its translation.
    auto *label = new QLabel(SyncDialog::tr("Folder:"));
    // Made without a parent, like the label and the button; addWidget below hands them to the
    // page, which then owns them.
    m_folderEdit = new QLineEdit;
    m_folderEdit->setObjectName(QStringLiteral("folderEdit"));
    label->setBuddy(m_folderEdit);
    auto *browseButton = new QPushButton(SyncDialog::tr("Browse…"));
    browseButton->setObjectName(QStringLiteral("browseButton"));
    // Return connects wherever the keyboard is; only Space presses the button that has it.
    browseButton->setAutoDefault(false);
    connect(browseButton, &QPushButton::clicked, this, &FolderTargetPage::browse);
    // textEdited fires for typing but not for setText, so showTarget can fill in the field without
    // reporting an edit.
    connect(m_folderEdit, &QLineEdit::textEdited, this, &SyncTargetPage::locationEdited);
    row->addWidget(label);
    row->addWidget(m_folderEdit, 1);
    row->addWidget(browseButton);
}

QString FolderTargetPage::title() const
{
    return SyncDialog::tr("Folder (a local or network folder, or one kept in sync by another app)");
}

void FolderTargetPage::showTarget(const SyncState &state, const QString &password)
{
    // This page has no field for a password; the cast only keeps the compiler from warning about
    // the unused parameter.
    static_cast<void>(password);
    m_folderEdit->setText(state.location);
}

// Builds the connection from the field alone and asks the user nothing. Without a folder it
// returns nothing and writes the reason to problem, which must therefore point to a string.
// Whether the folder exists is not looked at here.
std::optional<SyncConnection> FolderTargetPage::connection(const SyncState &saved, const Question &ask,
                                                           QString *problem)
{
    static_cast<void>(saved);
    static_cast<void>(ask);
    SyncConnection connection;
    connection.kind = kind().name;
    // Spaces around a typed path are dropped, so a field of nothing but spaces counts as empty.
    connection.location = m_folderEdit->text().trimmed();
    if (connection.location.isEmpty()) {
        *problem = SyncDialog::tr("Choose a folder first.");
        return std::nullopt;
    }
    return connection;
}

QString FolderTargetPage::failedPassAdvice() const
{
    return SyncDialog::tr("Check that the folder is there and can be written to, then click Connect to try again.");
}

void FolderTargetPage::browse()
{
    // The file dialog runs its own event loop, in which this page may be deleted. The guarded
    // pointer turns null then, and it has to be tested before any member is touched.
    const QPointer<FolderTargetPage> self(this);
    const QString folder = QFileDialog::getExistingDirectory(this, SyncDialog::tr("Choose the sync folder"),
                                                             m_folderEdit->text(), QFileDialog::ShowDirsOnly);
    if (!self || folder.isEmpty())
        return;
    // setText does not raise textEdited, so a chosen folder is announced by hand, and only when it
    // differs from the one in the field.
    if (folder != m_folderEdit->text())
        emit locationEdited();
    m_folderEdit->setText(folder);
}

} // namespace corkwren
