// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corkwren {

// The daily copies of the notes database, in the folder "backups" beside it, one file a day:
// "corkwren-YYYY-MM-DD.sqlite" (the local date). Each is a whole SQLite database, written by SQLite
// itself from a consistent snapshot while the program goes on using the live one.
QString backupFolderFor(const QString &databasePath);
QString backupFileName(const QDate &day);
// The day a backup's file name stands for; nothing for any other name.
std::optional<QDate> backupDay(const QString &fileName);

struct BackupFile
{
    QString path;
    QDate day;
};

// The backups in the folder, the newest first.
QList<BackupFile> listBackups(const QString &folder);

// Which days' backups stay: the 7 newest, and the first backup of each of the 4 newest weeks (Monday to
// Sunday) that have one. A week's first copy stays its copy as later days come, so weekly copies reach
// back a month while the daily ones cover the last week.
QSet<QDate> backupsToKeep(const QList<QDate> &days);

struct BackupOutcome
{
    bool made = false;   // a new backup was written
    QString path;        // the day's backup, new or there already
    QString error;       // empty on success
    QStringList removed; // older backups that rotation took away
};

// Writes the day's backup of the database unless it exists, through a connection of its own (so it may
// run on any thread), then removes the backups rotation no longer keeps. The copy is made by SQLite's
// VACUUM INTO from one read transaction: never a copy of the file, which a write in between would leave
// torn. The folder is for the user alone (0700), and so is every file (0600).
BackupOutcome writeBackup(const QString &databasePath, const QDate &day);

} // namespace corkwren
