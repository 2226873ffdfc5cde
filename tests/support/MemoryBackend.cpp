// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/MemoryBackend.h"

#include <QMutexLocker>

namespace corkwren {

namespace {

// Answers sync operations from the maps of files, folders and locks in a MemoryTarget, which the
// backend only refers to, so backends built on one target see each other's changes. Most
// operations first ask stopped() about a cancel or deadline and then hold the target's mutex while
// they check and change its maps. For writing, beginWrites() takes a lock and keeps its token in
// m_token, write() hands that token to store(), and endWrites() gives it back. Token 0 means that
// no lock is held.
QString display(const QString &path)
{
    return QStringLiteral("memory:/") + path;
}

// The modes that depend on the file's present state; under m_writesNeedLock, store() refuses them
// without the lock.
bool isConditional(const WriteCondition &condition)
{
    return condition.mode == WriteMode::CreateOnly || condition.mode == WriteMode::IfMatch;
}

// The status is Changed, as for a failed condition, so store() reports a foreign lock and a lost
// race alike. remove() reports a foreign lock as Error instead.
BackendResult lockedBy(const QString &path)
{
    return BackendResult::failure(BackendStatus::Changed,
                                  QStringLiteral("%1 is locked by another writer.").arg(display(path)));
}

} // namespace

MemoryBackend::MemoryBackend(MemoryTarget &target)
    : m_target(target)
{}

// Like a server's, a lock that was never released outlives the connection that took it.
MemoryBackend::~MemoryBackend() = default;

// Returns the failure to hand back, or nullopt to go on. A cancel wins over an expired deadline.
// Operations ask once, before taking the mutex, so one already under way runs to its end.
std::optional<BackendResult> MemoryBackend::stopped(const QString &operation) const
{
    if (m_cancelled)
        return BackendResult::failure(BackendStatus::Cancelled, QStringLiteral("Cancelled."));
    if (m_deadline.hasExpired())
        return BackendResult::failure(BackendStatus::NetworkError,
                                      QStringLiteral("%1 was not made: the sync took too long.").arg(operation));
    return std::nullopt;
}

BackendResult MemoryBackend::check()
{
    if (std::optional<BackendResult> failure = stopped(QStringLiteral("check")))
        return *failure;
    return {};
}

BackendResult MemoryBackend::makeDirectory(const QString &path)
{
    if (std::optional<BackendResult> failure = stopped(QStringLiteral("makeDirectory ") + path))
        return *failure;
    const QMutexLocker locker(&m_target.m_mutex);
    // A file anywhere along the path blocks it: for "a/b/c" the loop looks at "a/b/c", "a/b" and
    // "a". This comes before any folder is made, so a refusal leaves the target as it was.
    for (QString folder = path; !folder.isEmpty(); folder = MemoryTarget::parentOf(folder)) {
        if (m_target.m_files.contains(folder))
            return BackendResult::failure(BackendStatus::Error,
                                          QStringLiteral("Could not create %1.").arg(display(path)));
    }
    m_target.makeFoldersLocked(path);
    return {};
}

BackendResult MemoryBackend::listFiles(const QString &path, const std::optional<QRegularExpression> &etagsFor,
                                       qint64 maxBytes)
{
    if (std::optional<BackendResult> failure = stopped(QStringLiteral("list ") + path))
        return *failure;
    const QMutexLocker locker(&m_target.m_mutex);
    if (!m_target.folderExistsLocked(path))
        return BackendResult::failure(BackendStatus::NotFound, QStringLiteral("%1 does not exist.").arg(display(path)));
    // A server's listing counts the folder itself as one of its entries.
    qsizetype listed = 1;
    // Subfolders count towards the cap below but are not returned as entries. The root's empty
    // path is no child of anything.
    for (const QString &folder : std::as_const(m_target.m_folders))
        listed += !folder.isEmpty() && MemoryTarget::parentOf(folder) == path;
    BackendResult result;
    for (auto it = m_target.m_files.constBegin(); it != m_target.m_files.constEnd(); ++it) {
        if (MemoryTarget::parentOf(it.key()) != path)
            continue;
        ++listed;
        RemoteEntry entry;
        // Cuts off the folder and its slash: in "notes", "notes/a.json" loses 6 characters and
        // becomes "a.json". At the root there is no slash to skip.
        entry.name = it.key().mid(path.isEmpty() ? 0 : path.size() + 1);
        // Only names that match get an etag. A matching file over maxBytes is marked unreadable
        // instead, and the rest of the listing still succeeds.
        if (etagsFor && etagsFor->match(entry.name).hasMatch()) {
            if (it->data.size() > maxBytes)
                entry.unreadable = true;
            else
                entry.etag = it->etag;
        }
        result.entries.append(entry);
    }
    // The listing is refused whole rather than cut short. Since the folder itself counts, a cap of
    // 3 lets two children through and refuses three.
    if (listed > m_target.m_options.listingEntryCap)
        return BackendResult::failure(BackendStatus::Error,
                                      QStringLiteral("The listing of %1 was refused: it has more than %2 entries.")
                                          .arg(display(path))
                                          .arg(m_target.m_options.listingEntryCap));
    return result;
}

BackendResult MemoryBackend::readFile(const QString &path, qint64 maxBytes)
{
    if (std::optional<BackendResult> failure = stopped(QStringLiteral("read ") + path))
        return *failure;
    const QMutexLocker locker(&m_target.m_mutex);
    const auto it = m_target.m_files.constFind(path);
    if (it == m_target.m_files.constEnd()) {
        // A folder at this path is an Error, so that callers don't take it for a file that is
        // merely absent.
        if (m_target.m_folders.contains(path))
            return BackendResult::failure(BackendStatus::Error,
                                          QStringLiteral("%1 is a folder where a file should be.").arg(display(path)));
        return BackendResult::failure(BackendStatus::NotFound, QStringLiteral("%1 does not exist.").arg(display(path)));
    }
    // A file of exactly maxBytes is still returned.
    if (it->data.size() > maxBytes)
        return BackendResult::failure(BackendStatus::TooLarge, QStringLiteral("%1 is too large.").arg(display(path)));
    BackendResult result;
    result.data = it->data;
    result.etag = it->etag;
    return result;
}

BackendResult MemoryBackend::write(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    if (std::optional<BackendResult> failure = stopped(QStringLiteral("write ") + path))
        return *failure;
    return store(path, data, condition, m_token);
}

// Does the write for whichever token it is given, so checkWriteLocks() can also write as a
// stranger with token 0. It takes the mutex itself and holds it from the checks to the insert, so
// no other writer gets in between. Folder errors come first, then foreign locks, then conditions.
BackendResult MemoryBackend::store(const QString &path, const QByteArray &data, const WriteCondition &condition,
                                   quint64 token)
{
    const QMutexLocker locker(&m_target.m_mutex);
    const QString parent = MemoryTarget::parentOf(path);
    if (!m_target.folderExistsLocked(parent))
        return BackendResult::failure(
            BackendStatus::Error,
            QStringLiteral("Could not write %1: the folder %2 does not exist.").arg(display(path), display(parent)));
    if (m_target.m_folders.contains(path))
        return BackendResult::failure(BackendStatus::Error,
                                      QStringLiteral("%1 is a folder where a file should be.").arg(display(path)));
    if (m_target.blockingLockLocked(path, token))
        return lockedBy(path);
    // The token must still be in the target's table and its folder must cover the path; a
    // remembered token alone is not enough.
    const bool underLock =
        m_target.m_locks.contains(token) && MemoryTarget::isWithin(path, m_target.m_locks.value(token).folder);
    // Where the target takes conditions as plain writes, only the lock keeps another writer's version
    // from being replaced unseen; the caller compares the tags itself under it.
    if (m_writesNeedLock && isConditional(condition) && !underLock)
        return BackendResult::failure(BackendStatus::Changed,
                                      QStringLiteral("%1 was not written: this device does not hold the write lock "
                                                     "over it.")
                                          .arg(display(path)));
    const auto current = m_target.m_files.constFind(path);
    const bool exists = current != m_target.m_files.constEnd();
    // A target that does not honour conditions stores the data whatever the mode says.
    if (m_target.m_options.honoursConditions) {
        if (condition.mode == WriteMode::CreateOnly && exists)
            return BackendResult::failure(BackendStatus::Changed,
                                          QStringLiteral("Could not write %1.").arg(display(path)));
        // A file that is gone fails IfMatch too, so it is not created again by an update.
        if (condition.mode == WriteMode::IfMatch && (!exists || current->etag != condition.etag))
            return BackendResult::failure(BackendStatus::Changed, QStringLiteral("%1 has changed.").arg(display(path)));
    }
    BackendResult result;
    // A tag is drawn for each stored write, even one with the same data.
    result.etag = m_target.newTag();
    result.underWriteLock = underLock;
    m_target.m_files.insert(path, MemoryTarget::File{data, result.etag});
    return result;
}

BackendResult MemoryBackend::remove(const QString &path)
{
    if (std::optional<BackendResult> failure = stopped(QStringLiteral("remove ") + path))
        return *failure;
    const QMutexLocker locker(&m_target.m_mutex);
    if (m_target.m_folders.contains(path))
        return BackendResult::failure(BackendStatus::Error,
                                      QStringLiteral("%1 is a folder where a file should be.").arg(display(path)));
    // Removing a missing file succeeds, even under another writer's lock, because this comes
    // before the lock check.
    if (!m_target.m_files.contains(path))
        return {};
    if (m_target.blockingLockLocked(path, m_token))
        return BackendResult::failure(BackendStatus::Error,
                                      QStringLiteral("%1 is locked by another writer.").arg(display(path)));
    m_target.m_files.remove(path);
    return {};
}

std::optional<bool> MemoryBackend::offersWriteLocks(const QString &)
{
    // No value means that the question went unanswered, which differs from a plain false.
    if (stopped(QStringLiteral("offersWriteLocks")))
        return std::nullopt;
    return m_target.m_options.offersWriteLocks;
}

BackendResult MemoryBackend::beginWrites(const QString &folder)
{
    if (std::optional<BackendResult> failure = stopped(QStringLiteral("beginWrites ") + folder))
        return *failure;
    if (!m_target.m_options.offersWriteLocks)
        return SyncBackend::beginWrites(folder);
    // A backend holds one lock at a time. Its earlier one has to go first, or lock() could find it
    // in the table and refuse an overlapping folder. If lock() then fails, no lock is left.
    endWrites();
    return lock(folder);
}

BackendResult MemoryBackend::lock(const QString &folder)
{
    const QMutexLocker locker(&m_target.m_mutex);
    if (!m_target.folderExistsLocked(folder))
        return BackendResult::failure(BackendStatus::Error,
                                      QStringLiteral("Could not lock %1: it does not exist.").arg(display(folder)));
    // Another lock over the folder, inside it or around it keeps this one out; one that this device
    // holds without knowing it is taken up again where the target tells its owner.
    for (const MemoryTarget::Lock &held : std::as_const(m_target.m_locks)) {
        // Overlap counts in both directions: for "a/b", locks on "a" and "a/b/c" both matter,
        // while one on "a/d" does not.
        if (!MemoryTarget::isWithin(folder, held.folder) && !MemoryTarget::isWithin(held.folder, folder))
            continue;
        // Only a lock on exactly this folder is taken up again, under its old token. An empty
        // owner never matches, or devices without a name would share each other's locks.
        if (m_target.m_options.reportsOwnLocks && !m_lockOwner.isEmpty() && held.owner == m_lockOwner &&
            held.folder == folder) {
            m_token = held.token;
            return {};
        }
        return lockedBy(folder);
    }
    MemoryTarget::Lock taken;
    taken.folder = folder;
    taken.token = m_target.m_nextToken++;
    taken.owner = m_lockOwner;
    m_target.m_locks.insert(taken.token, taken);
    m_token = taken.token;
    return {};
}

// Released even after a cancel or past the deadline, so that other devices need not wait for it to lapse.
void MemoryBackend::endWrites()
{
    // Makes a second call, or one without a lock, do nothing.
    if (m_token == 0)
        return;
    const QMutexLocker locker(&m_target.m_mutex);
    m_target.m_locks.remove(std::exchange(m_token, 0));
}

// Tries the lock out with real writes to member: a stranger must be refused, the holder let
// through, and the stranger refused again. The data stays in the target afterwards.
BackendResult MemoryBackend::checkWriteLocks(const QString &folder, const QString &member, const QByteArray &data)
{
    if (std::optional<BackendResult> failure = stopped(QStringLiteral("checkWriteLocks ") + folder))
        return *failure;
    if (!m_target.m_options.offersWriteLocks)
        return SyncBackend::checkWriteLocks(folder, member, data);
    const BackendResult locked = beginWrites(folder);
    if (locked.status != BackendStatus::Ok)
        return locked;
    const auto outsider = [&]() -> BackendResult {
        const BackendResult made = store(member, data, WriteCondition{}, 0);
        // A refusal is what the trial hopes for, so Changed becomes success and a write that went
        // through becomes an Error.
        if (made.status == BackendStatus::Changed)
            return {};
        if (made.status == BackendStatus::Ok)
            return BackendResult::failure(BackendStatus::Error,
                                          QStringLiteral("%1 let a write past its write lock.").arg(display(folder)));
        return made;
    };
    BackendResult verdict = outsider();
    if (verdict.status == BackendStatus::Ok) {
        // After this write the member surely exists, so the second stranger's attempt tests
        // replacing a file, where the first may have tested creating one.
        const BackendResult holder = store(member, data, WriteCondition{}, m_token);
        if (holder.status != BackendStatus::Ok)
            verdict =
                holder.status == BackendStatus::Changed
                    ? BackendResult::failure(BackendStatus::Error,
                                             QStringLiteral("%1 refused its lock holder's write.").arg(display(folder)))
                    : holder;
        else
            verdict = outsider();
    }
    // Each outcome of the trial passes through here, so the lock is not left behind.
    endWrites();
    return verdict;
}

} // namespace corkwren
