// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace corkwren {

namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions groupAndOthers =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Takes group's and others' access away from a file or folder of this user's; a link is followed by
// nothing here and left alone.
void narrowToOwner(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.exists())
        return;
#ifdef Q_OS_UNIX
    if (info.ownerId() != geteuid())
        return;
#endif
    const QFile::Permissions permissions = info.permissions();
    if (permissions & groupAndOthers)
        QFile::setPermissions(path, permissions & ~groupAndOthers);
}

bool makePrivatePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.path();
    if (parent != path && !makePrivatePath(parent))
        return false;
    // Another start may make the same folder at the same moment.
    return QDir().mkdir(path, ownerOnly) || QFileInfo(path).isDir();
}

} // namespace

bool makePrivateDataFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(path).isDir()) {
        narrowToOwner(path);
        return true;
    }
    return makePrivatePath(path);
}

void makeDatabasePrivate(const QString &database)
{
    const QFileInfo info(database);
    if (!info.exists() && !info.isSymLink()) {
        // An empty file is an empty database to SQLite. NewOnly: a file that appeared meanwhile is not
        // truncated.
        QFile file(database);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            file.close();
    }
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString path = database + QLatin1String(suffix);
        if (QFileInfo(path).isFile())
            narrowToOwner(path);
    }
}

} // namespace corkwren
