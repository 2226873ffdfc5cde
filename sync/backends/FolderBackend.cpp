// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/FolderBackend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace corkwren {

namespace {

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The etag of what is on disk now, or an empty text when the file cannot be read.
QString fileEtag(const QString &path)
{
    // Unbuffered: a note file is read whole in one go, and a listing reads thousands of them.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    return sha256Hex(data);
}

BackendResult written(const QByteArray &data)
{
    BackendResult result;
    result.etag = sha256Hex(data);
    return result;
}

// Moves from onto to only if to does not exist, as one step of the file system. QFile::rename is no
// use here: when the no-replace rename fails because another writer's file appeared a moment ago,
// it falls back to copying over that file, which is exactly the overwrite this must never do.
bool renameNoReplace(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    return MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()), 0) != 0;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // File systems without the no-replace rename (several network file systems): a hard link also
    // fails as one step when the target exists.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // Neither is available (a share without hard links): only the window between the check and the
    // rename is left open, as small as it can be made there.
    if (QFileInfo::exists(to))
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
#endif
}

} // namespace

FolderBackend::FolderBackend(const QString &root)
    : m_root(root)
{}

QString FolderBackend::fullPath(const QString &path) const
{
    return QDir(m_root).filePath(path);
}

BackendResult FolderBackend::check()
{
    if (QFileInfo(m_root).isDir())
        return {};
    return BackendResult::failure(BackendStatus::Error, QStringLiteral("The folder %1 does not exist.").arg(m_root));
}

BackendResult FolderBackend::makeDirectory(const QString &path)
{
    const QString full = fullPath(path);
    if (QDir().mkpath(full))
        return {};
    return BackendResult::failure(BackendStatus::Error, QStringLiteral("Could not create %1.").arg(full));
}

BackendResult FolderBackend::list(const QString &path)
{
    const QString full = fullPath(path);
    if (!QFileInfo(full).isDir())
        return BackendResult::failure(BackendStatus::NotFound, QStringLiteral("%1 does not exist.").arg(full));
    BackendResult result;
    // Unsorted, in the order the file system gives; subdirectories are not files and never listed.
    QDirIterator it(full, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString file = it.next();
        result.entries.append(RemoteEntry{it.fileName(), fileEtag(file)});
    }
    return result;
}

BackendResult FolderBackend::readFile(const QString &path, qint64 maxBytes)
{
    const QString full = fullPath(path);
    if (!QFileInfo::exists(full))
        return BackendResult::failure(BackendStatus::NotFound, QStringLiteral("%1 does not exist.").arg(full));
    QFile file(full);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return BackendResult::failure(BackendStatus::Error, file.errorString());
    BackendResult result;
    // One byte more than allowed tells a file at the cap from one beyond it, whatever the size claims.
    result.data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return BackendResult::failure(BackendStatus::Error, file.errorString());
    if (result.data.size() > maxBytes)
        return BackendResult::failure(BackendStatus::TooLarge, QStringLiteral("%1 is too large.").arg(full));
    result.etag = sha256Hex(result.data);
    return result;
}

BackendResult FolderBackend::write(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    const QString full = fullPath(path);
    switch (condition.mode) {
    case WriteMode::CreateOnly:
        return createOnly(full, data);
    case WriteMode::IfMatch:
        // A file that vanished counts as changed: another device deleted what this one last saw.
        // Nothing holds the file between this comparison and the replacement below; a writer that
        // slips in between is the rare case that the next pass sorts out by content.
        if (!QFileInfo::exists(full) || fileEtag(full) != condition.etag)
            return BackendResult::failure(BackendStatus::Changed, QStringLiteral("%1 has changed.").arg(full));
        return replace(full, data);
    case WriteMode::Overwrite:
    default:
        return replace(full, data);
    }
}

BackendResult FolderBackend::createOnly(const QString &full, const QByteArray &data)
{
    // The temporary file lies next to the destination, so that the rename stays within one file system.
    // It is an ordinary named file: an unnamed one (what QTemporaryFile makes on Linux) costs a scan of
    // the inode tables on some file systems, many times the cost of the write itself.
    const QString name =
        full + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    QFile temporary(name);
    if (!temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return BackendResult::failure(BackendStatus::Error, temporary.errorString());
    if (temporary.write(data) != data.size() || !temporary.flush()) {
        const QString message = temporary.errorString();
        temporary.close();
        temporary.remove();
        return BackendResult::failure(BackendStatus::Error, message);
    }
    temporary.close();

    if (renameNoReplace(name, full))
        return written(data);
    const bool exists = QFileInfo::exists(full);
    QFile::remove(name);
    return BackendResult::failure(exists ? BackendStatus::Changed : BackendStatus::Error,
                                  QStringLiteral("Could not write %1.").arg(full));
}

BackendResult FolderBackend::replace(const QString &full, const QByteArray &data)
{
    // The save file writes beside the destination and renames over it on commit: until then the
    // destination keeps its old content, and a failure leaves it untouched.
    QSaveFile file(full);
    if (!file.open(QIODevice::WriteOnly))
        return BackendResult::failure(BackendStatus::Error, file.errorString());
    if (file.write(data) != data.size()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return BackendResult::failure(BackendStatus::Error, message);
    }
    if (!file.commit())
        return BackendResult::failure(BackendStatus::Error, file.errorString());
    return written(data);
}

BackendResult FolderBackend::remove(const QString &path)
{
    const QString full = fullPath(path);
    QFile file(full);
    if (!file.exists())
        return {};
    if (file.remove())
        return {};
    return BackendResult::failure(BackendStatus::Error, file.errorString());
}

} // namespace corkwren
