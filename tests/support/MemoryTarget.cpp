// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/MemoryTarget.h"

#include <QMutexLocker>
#include <QUuid>

namespace corkwren {

// Keeps the tree as flat collections keyed by whole path: the folders above a path are found by
// cutting it at its last slash, and what a folder holds by comparing prefixes. The public
// functions that touch files or folders take m_mutex first and then call the helpers, which take
// no lock themselves; QMutex is not recursive by default, so a helper that locked again would
// deadlock. The root is the empty path, put in when the target is made.
QString MemoryTarget::parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

bool MemoryTarget::isWithin(const QString &path, const QString &folder)
{
    // The added slash keeps siblings apart: "notes2/a" starts with "notes" but is not within it.
    return folder.isEmpty() || path == folder || path.startsWith(folder + QLatin1Char('/'));
}

MemoryTarget::MemoryTarget()
    : MemoryTarget(Options())
{}

MemoryTarget::MemoryTarget(Options options)
    : m_options(options)
    , m_location(QStringLiteral("memory:") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_folders.insert(QString());
}

// Never the same twice on one target, whatever the content: the engine must not take a rewrite with the
// same bytes for no write at all.
QString MemoryTarget::newTag()
{
    return QStringLiteral("\"m-%1\"").arg(m_nextTag++);
}

bool MemoryTarget::folderExistsLocked(const QString &path) const
{
    return m_folders.contains(path);
}

void MemoryTarget::makeFoldersLocked(const QString &path)
{
    // Stops short of the root, which the constructor put in: "a/b/c" adds "a/b/c", "a/b" and "a".
    for (QString folder = path; !folder.isEmpty(); folder = parentOf(folder))
        m_folders.insert(folder);
}

std::optional<MemoryTarget::Lock> MemoryTarget::blockingLockLocked(const QString &path, quint64 token) const
{
    for (const Lock &lock : m_locks) {
        // A lock reaches downwards: one on "a" keeps other writers out of "a/b", while one on
        // "a/b" does not block a write to "a" itself.
        if (lock.token != token && isWithin(path, lock.folder))
            return lock;
    }
    return std::nullopt;
}

bool MemoryTarget::writeFile(const QString &path, const QByteArray &data)
{
    const QMutexLocker locker(&m_mutex);
    if (m_folders.contains(path))
        return false;
    makeFoldersLocked(parentOf(path));
    m_files.insert(path, File{data, newTag()});
    return true;
}

std::optional<QByteArray> MemoryTarget::readFile(const QString &path) const
{
    const QMutexLocker locker(&m_mutex);
    const auto it = m_files.constFind(path);
    if (it == m_files.constEnd())
        return std::nullopt;
    return it->data;
}

bool MemoryTarget::exists(const QString &path) const
{
    const QMutexLocker locker(&m_mutex);
    return m_files.contains(path) || m_folders.contains(path);
}

bool MemoryTarget::remove(const QString &path)
{
    const QMutexLocker locker(&m_mutex);
    if (m_files.remove(path))
        return true;
    // The root cannot be removed, so the set keeps the entry that stands for it.
    if (path.isEmpty() || !m_folders.contains(path))
        return false;
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (isWithin(it.key(), path))
            it = m_files.erase(it);
        else
            ++it;
    }
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (isWithin(*it, path))
            it = m_folders.erase(it);
        else
            ++it;
    }
    return true;
}

bool MemoryTarget::makeFolder(const QString &path)
{
    const QMutexLocker locker(&m_mutex);
    for (QString folder = path; !folder.isEmpty(); folder = parentOf(folder)) {
        // The whole chain is checked before anything is made, so a refusal leaves no half of the
        // path behind.
        if (m_files.contains(folder))
            return false;
    }
    makeFoldersLocked(path);
    return true;
}

QStringList MemoryTarget::fileNames(const QString &folder) const
{
    const QMutexLocker locker(&m_mutex);
    QStringList names;
    for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it) {
        // Comparing the parent leaves out files deeper down. For "CorkWren/notes" (14 characters)
        // the name starts at 15, past the slash.
        if (parentOf(it.key()) == folder)
            names << it.key().mid(folder.isEmpty() ? 0 : folder.size() + 1);
    }
    return names; // a QMap keeps its keys sorted
}

QStringList MemoryTarget::allFiles() const
{
    const QMutexLocker locker(&m_mutex);
    return m_files.keys();
}

qint64 MemoryTarget::fileSize(const QString &path) const
{
    const QMutexLocker locker(&m_mutex);
    const auto it = m_files.constFind(path);
    // An empty file has size 0, so a missing one needs -1 to be told apart.
    return it == m_files.constEnd() ? -1 : it->data.size();
}

} // namespace corkwren
