// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/DatabaseBackup.h"

#include "store/Identifiers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace corkwren {

namespace {

QString said(const char *text)
{
    return QCoreApplication::translate("Backups", text);
}

constexpr int dailyCopies = 7;
constexpr int weeklyCopies = 4;
constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions privateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The file is on the disk before its name says it is a backup: a crash leaves a temporary file, never
// a backup that is not whole.
bool syncToDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
#else
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.flush();
#endif
}

// VACUUM INTO on a connection of its own, closed again before the function returns.
QString vacuumInto(const QString &databasePath, const QString &target)
{
    const QString connection = QStringLiteral("corkwren-backup-") + newId();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        // The copy only reads, from one snapshot, and waits for no writer; opened for writing all the
        // same, since a connection that may only read cannot open a WAL database whose shared-memory file
        // is not there yet. Its first read may wait for the other connection's checkpoint.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("VACUUM INTO ?"));
            query.addBindValue(target);
            if (!query.exec())
                error = query.lastError().text();
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return error;
}

} // namespace

QString backupFolderFor(const QString &databasePath)
{
    return QFileInfo(databasePath).dir().filePath(QStringLiteral("backups"));
}

QString backupFileName(const QDate &day)
{
    return QStringLiteral("corkwren-%1.sqlite").arg(day.toString(Qt::ISODate));
}

std::optional<QDate> backupDay(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^corkwren-(\\d{4}-\\d{2}-\\d{2})\\.sqlite$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(match.captured(1), Qt::ISODate);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

QList<BackupFile> listBackups(const QString &folder)
{
    QList<BackupFile> backups;
    const QDir dir(folder);
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("corkwren-*.sqlite")}, QDir::Files)) {
        if (const std::optional<QDate> day = backupDay(file.fileName()))
            backups.append({file.filePath(), *day});
    }
    std::sort(backups.begin(), backups.end(), [](const BackupFile &a, const BackupFile &b) { return a.day > b.day; });
    return backups;
}

QSet<QDate> backupsToKeep(const QList<QDate> &days)
{
    QList<QDate> newestFirst = days;
    std::sort(newestFirst.begin(), newestFirst.end(), std::greater<>());
    newestFirst.erase(std::unique(newestFirst.begin(), newestFirst.end()), newestFirst.end());
    QSet<QDate> keep;
    for (int i = 0; i < std::min<qsizetype>(dailyCopies, newestFirst.size()); ++i)
        keep.insert(newestFirst.at(i));
    // Each week's first copy, for the newest weeks that have one.
    QList<QDate> weekStarts; // the Monday of each week, newest first
    QHash<QDate, QDate> firstOfWeek;
    for (const QDate &day : std::as_const(newestFirst)) {
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        if (!firstOfWeek.contains(monday))
            weekStarts.append(monday);
        firstOfWeek.insert(monday, day); // newest first, so the last one written is the week's first
    }
    for (int i = 0; i < std::min<qsizetype>(weeklyCopies, weekStarts.size()); ++i)
        keep.insert(firstOfWeek.value(weekStarts.at(i)));
    return keep;
}

BackupOutcome writeBackup(const QString &databasePath, const QDate &day)
{
    BackupOutcome outcome;
    const QString folder = backupFolderFor(databasePath);
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkdir(folder, privateFolder)) {
        outcome.error =
            said(QT_TRANSLATE_NOOP("Backups", "The folder %1 cannot be made.")).arg(QDir::toNativeSeparators(folder));
        return outcome;
    }
    // The notes are private, and so are their copies, also in a folder an older version or the user made.
    if (!QFile::setPermissions(folder, privateFolder)) {
        outcome.error = said(QT_TRANSLATE_NOOP("Backups", "The folder %1 cannot be made private."))
                            .arg(QDir::toNativeSeparators(folder));
        return outcome;
    }
    outcome.path = dir.filePath(backupFileName(day));
    if (!QFileInfo::exists(outcome.path)) {
        // Whatever a crash left half-written goes first: only one program writes here, and it is this one.
        for (const QString &left : dir.entryList({QStringLiteral(".corkwren-*.tmp")}, QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(left));
        const QString temporary =
            dir.filePath(QStringLiteral(".%1.%2.tmp").arg(backupFileName(day), newId().right(12)));
        // SQLite writes into an empty file that is there already, which thus has the right permissions
        // from its first byte.
        QFile empty(temporary);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly, privateFile)) {
            outcome.error = said(QT_TRANSLATE_NOOP("Backups", "%1 cannot be written: %2"))
                                .arg(QDir::toNativeSeparators(temporary), empty.errorString());
            return outcome;
        }
        empty.close();
        const QString vacuumError = vacuumInto(databasePath, temporary);
        if (!vacuumError.isEmpty() || !syncToDisk(temporary) || !QFile::rename(temporary, outcome.path)) {
            QFile::remove(temporary);
            outcome.error =
                vacuumError.isEmpty()
                    ? said(QT_TRANSLATE_NOOP("Backups", "%1 cannot be written."))
                          .arg(QDir::toNativeSeparators(outcome.path))
                    : said(QT_TRANSLATE_NOOP("Backups", "The database could not be copied: %1")).arg(vacuumError);
            return outcome;
        }
        outcome.made = true;
    }
    const QList<BackupFile> backups = listBackups(folder);
    QList<QDate> days;
    for (const BackupFile &backup : backups)
        days.append(backup.day);
    const QSet<QDate> keep = backupsToKeep(days);
    for (const BackupFile &backup : backups) {
        if (!keep.contains(backup.day) && QFile::remove(backup.path))
            outcome.removed.append(backup.path);
    }
    return outcome;
}

} // namespace corkwren
