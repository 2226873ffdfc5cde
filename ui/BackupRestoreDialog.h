// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/BackupRestore.h"
#include "transfer/DatabaseBackup.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corkwren {

class NoteStore;

// "Restore from a backup…": the daily backups by date; choosing one lists its notes that differ from
// today's (deleted since, or with another text), searchable, each with a tick. Restore asks whoever
// shows the dialog to bring the ticked ones back.
class BackupRestoreDialog : public QDialog
{
    Q_OBJECT

public:
    BackupRestoreDialog(const NoteStore *store, const QString &backupFolder, QWidget *parent = nullptr);

    // Reads the backups and the chosen one's notes anew, against the notes as they are now.
    void refresh();
    void chooseBackup(int row);
    void setSearchText(const QString &text);
    void setTicked(const QString &noteId, bool ticked);
    // The differences the chosen backup shows now (all, not only those the search finds).
    const QList<BackupChange> &changes() const { return m_changes; }
    QList<BackupChange> tickedChanges() const;
    void showError(const QString &error);

signals:
    void restoreRequested(const QList<corkwren::BackupChange> &changes);

private:
    void readBackup();
    void showChanges();
    void updateButtons();

    const NoteStore *m_store;
    QString m_folder;
    QList<BackupFile> m_backups;
    QList<BackupChange> m_changes;
    QSet<QString> m_ticked;
    QListWidget *m_backupList = nullptr;
    QLineEdit *m_search = nullptr;
    QListWidget *m_noteList = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_restore = nullptr;
};

} // namespace corkwren
