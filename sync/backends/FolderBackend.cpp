// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/FolderBackend.h"

#include "sync/backends/BackendKind.h"
#include "sync/backends/OpenFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <cstring>

namespace corkwren {

namespace {

NativeName native(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toStdWString();
#else
    return QFile::encodeName(name).toStdString();
#endif
}

QString fromNative(const NativeName &name)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(name);
#else
    return QFile::decodeName(QByteArray::fromStdString(name));
#endif
}

// The system's words for an errno value, which the folder layer reports on every system.
QString reason(int error)
{
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(std::strerror(error));
#else
    return qt_error_string(error);
#endif
}

QString sha256Hex(QByteArrayView data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString hexOf(const std::array<char, 32> &digest)
{
    return QString::fromLatin1(QByteArray::fromRawData(digest.data(), qsizetype(digest.size())).toHex());
}

// Listings of this many folders are remembered; a program syncs with one target at a time.
constexpr qsizetype rememberedFolders = 8;

BackendResult written(const QByteArray &data)
{
    BackendResult result;
    result.etag = sha256Hex(data);
    return result;
}

// A name beside the destination that no reader takes for a file of the target: readers skip what does
// not match their names, and file-sync tools skip ".tmp" files.
QString temporaryName(const QString &name)
{
    return name + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

QString linkedFolder(const QString &path)
{
    return QCoreApplication::translate("FolderBackend", "The folder %1 is a link. CorkWren does not follow links "
                                                        "inside a sync target: put the folder itself in its place.")
        .arg(path);
}

// What stands where a file should be, for every kind of entry but a plain file.
QString notAFile(EntryKind kind, const QString &path)
{
    switch (kind) {
    case EntryKind::Link:
        return QCoreApplication::translate("FolderBackend",
                                           "%1 is a link. CorkWren does not follow links inside a sync target: put the "
                                           "file itself in its place or remove the link.")
            .arg(path);
    case EntryKind::Folder:
        return QCoreApplication::translate("FolderBackend", "%1 is a folder where a file should be.").arg(path);
    default:
        return QCoreApplication::translate(
                   "FolderBackend",
                   "%1 is not a plain file. Remove it or move it out of the sync target so that CorkWren can sync.")
            .arg(path);
    }
}

// The kind that readFile's refusals stand for.
EntryKind refusedKind(int error)
{
    switch (error) {
    case ELOOP:
        return EntryKind::Link;
    case EISDIR:
        return EntryKind::Folder;
    case EINVAL:
        return EntryKind::Other;
    default:
        return EntryKind::File;
    }
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

FolderBackend::TagCache::TagCache(std::function<qint64()> clock)
    : m_clock(std::move(clock))
{}

qint64 FolderBackend::TagCache::now() const
{
    if (m_clock)
        return m_clock();
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

QHash<QString, FolderBackend::TagCache::Known> FolderBackend::TagCache::known(const QString &folder)
{
    const QMutexLocker locker(&m_mutex);
    return m_folders.value(folder);
}

// Only what one whole listing saw: a name gone from the folder is forgotten with it.
void FolderBackend::TagCache::keep(const QString &folder, const QHash<QString, Known> &known)
{
    const QMutexLocker locker(&m_mutex);
    if (!m_folders.contains(folder) && m_folders.size() >= rememberedFolders)
        m_folders.clear();
    m_folders.insert(folder, known);
}

std::shared_ptr<FolderBackend::TagCache> FolderBackend::sharedTags()
{
    static const std::shared_ptr<TagCache> tags = std::make_shared<TagCache>();
    return tags;
}

const BackendKind &FolderBackend::kind()
{
    static const BackendKind folder{
        QStringLiteral("folder"),
        false,
        false,
        [](const SyncConnection &connection) -> std::unique_ptr<SyncBackend> {
            return std::make_unique<FolderBackend>(connection.location);
        },
        [](const QString &location) {
            // The same folder typed as "/a/b/", "/a/./b" or "/a/c/../b" is one target: its absolute,
            // cleaned path. An empty location is no folder, not the current one.
            return location.isEmpty() ? location : QDir::cleanPath(QDir().absoluteFilePath(location));
        },
    };
    return folder;
}

FolderBackend::FolderBackend(const QString &root, std::shared_ptr<TagCache> tags)
    : m_root(root)
    , m_base(root.isEmpty() ? QString() : QDir::cleanPath(QDir(root).absolutePath()))
    , m_tags(std::move(tags))
{}

FolderBackend::~FolderBackend() = default;

QString FolderBackend::shown(const QString &path) const
{
    return path.isEmpty() ? m_base : QDir(m_base).filePath(path);
}

// Opens the folder at path, one level at a time from the root, refusing a link at every level below the
// root: a link there could lead a write anywhere on this computer.
BackendResult FolderBackend::openFolder(const QString &path, bool create, OpenFolder &folder, BackendStatus missing,
                                        const QString &missingMessage) const
{
    OpenFolder current;
    int error = m_base.isEmpty() ? ENOENT : OpenFolder::openRoot(native(m_base), current);
    if (error == ENOENT || error == ENOTDIR)
        return BackendResult::failure(
            missing, QCoreApplication::translate("FolderBackend", "The folder %1 does not exist.").arg(m_base));
    if (error != 0)
        return BackendResult::failure(BackendStatus::Error,
                                      QCoreApplication::translate("FolderBackend", "Could not open the folder %1: %2.")
                                          .arg(m_base, reason(error)));

    QString reached;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        reached = reached.isEmpty() ? part : reached + QLatin1Char('/') + part;
        OpenFolder child;
        error = current.openChild(native(part), create, child);
        switch (error) {
        case 0:
            current = std::move(child);
            continue;
        case ELOOP:
            return BackendResult::failure(BackendStatus::Error, linkedFolder(shown(reached)));
        case ENOENT:
            return BackendResult::failure(missing, missingMessage);
        case ENOTDIR:
            return BackendResult::failure(
                missing, QCoreApplication::translate("FolderBackend", "%1 is not a folder.").arg(shown(reached)));
        default:
            return BackendResult::failure(
                BackendStatus::Error,
                (create ? QCoreApplication::translate("FolderBackend", "Could not create %1: %2.")
                        : QCoreApplication::translate("FolderBackend", "Could not open the folder %1: %2."))
                    .arg(shown(reached), reason(error)));
        }
    }
    folder = std::move(current);
    return {};
}

BackendResult FolderBackend::check()
{
    OpenFolder root;
    BackendResult result = openFolder(QString(), false, root, BackendStatus::NotFound, QString());
    if (result.status == BackendStatus::NotFound) {
        result.status = BackendStatus::Error;
        result.problem = TargetProblem::FolderMissing;
    }
    return result;
}

BackendResult FolderBackend::makeDirectory(const QString &path)
{
    OpenFolder folder;
    return openFolder(path, true, folder, BackendStatus::Error,
                      QCoreApplication::translate("FolderBackend", "Could not create %1.").arg(shown(path)));
}

BackendResult FolderBackend::listFiles(const QString &path, const std::optional<QRegularExpression> &etagsFor,
                                       qint64 maxBytes)
{
    const QString full = shown(path);
    OpenFolder folder;
    BackendResult result = openFolder(path, false, folder, BackendStatus::NotFound,
                                      QCoreApplication::translate("FolderBackend", "%1 does not exist.").arg(full));
    if (result.status != BackendStatus::Ok)
        return result;

    const auto failed = [&](int error) {
        return BackendResult::failure(
            BackendStatus::Error,
            QCoreApplication::translate("FolderBackend", "Could not read the folder %1: %2.").arg(full, reason(error)));
    };
    OpenFolder::Reader reader;
    if (const int error = folder.read(reader))
        return failed(error);
    const bool reuseTags = OpenFolder::statusTellsChanges && m_tags && etagsFor;
    const QHash<QString, TagCache::Known> known = reuseTags ? m_tags->known(full) : QHash<QString, TagCache::Known>();
    QHash<QString, TagCache::Known> learnt;
    learnt.reserve(known.size());
    const auto filtered = [&](EntryStatus status) {
        if (m_statusFilter)
            m_statusFilter(status);
        return status;
    };
    // A listing that ends early must not look complete: every note missing from it would look deleted.
    for (int index = 0;; ++index) {
        NativeName name;
        EntryKind kind = EntryKind::Missing;
        bool done = false;
        int error = m_entryReadFault ? m_entryReadFault(index) : 0;
        if (error == 0)
            error = reader.next(name, kind, done);
        if (error != 0)
            return failed(error);
        if (done)
            break;
        RemoteEntry entry;
        entry.name = fromNative(name);
        const bool wanted = etagsFor && etagsFor->match(entry.name).hasMatch();
        // The status of a wanted file is taken anyway: it is what tells whether its etag can be reused.
        EntryStatus status;
        if (kind == EntryKind::Missing || (reuseTags && wanted && kind == EntryKind::File)) {
            status = filtered(folder.status(name));
            kind = status.kind;
        }
        // Subdirectories are never listed, and a name that is gone again was never there.
        if (kind == EntryKind::Missing || kind == EntryKind::Folder)
            continue;

        if (kind != EntryKind::File) {
            // A link, FIFO, socket or device is never opened; a note file of that name stays alone.
            entry.unreadable = true;
        } else if (wanted) {
            const auto previous = known.constFind(entry.name);
            if (reuseTags && status.size > maxBytes) {
                entry.unreadable = true;
            } else if (reuseTags && previous != known.constEnd() && previous->settled &&
                       previous->status.unchanged(status) && m_tags->now() - previous->hashedAt < tagReusedForMs) {
                entry.etag = hexOf(previous->digest);
                learnt.insert(entry.name, *previous);
            } else {
                const qint64 before = reuseTags ? m_tags->now() : 0;
                std::string data;
                EntryStatus opened;
                error = folder.readFile(name, maxBytes, data, &opened);
                if (error == ENOENT || error == EISDIR)
                    continue;
                if (error != 0) {
                    entry.unreadable = true;
                } else {
                    TagCache::Known hashed;
                    const QByteArray digest = QCryptographicHash::hash(
                        QByteArrayView(data.data(), qsizetype(data.size())), QCryptographicHash::Sha256);
                    std::copy(digest.cbegin(), digest.cend(), hashed.digest.begin());
                    entry.etag = hexOf(hashed.digest);
                    if (reuseTags) {
                        // The status of the file as it was opened, not as the listing saw it: the name may
                        // have been given to another file in between.
                        hashed.status = filtered(opened);
                        hashed.hashedAt = before;
                        if (previous != known.constEnd() && previous->status.unchanged(hashed.status)) {
                            hashed.firstSeen = previous->firstSeen;
                            hashed.settled = before - previous->firstSeen >= tagSettlesAfterMs;
                        } else {
                            // Taken after the read, so that the status surely existed by then.
                            hashed.firstSeen = m_tags->now();
                        }
                        learnt.insert(entry.name, hashed);
                    }
                }
            }
        }
        result.entries.append(entry);
    }
    if (reuseTags)
        m_tags->keep(full, learnt);
    return result;
}

BackendResult FolderBackend::readFile(const QString &path, qint64 maxBytes)
{
    const QString full = shown(path);
    const QString notFound = QCoreApplication::translate("FolderBackend", "%1 does not exist.").arg(full);
    OpenFolder folder;
    BackendResult result = openFolder(parentOf(path), false, folder, BackendStatus::NotFound, notFound);
    if (result.status != BackendStatus::Ok)
        return result;
    const NativeName name = native(nameOf(path));
    // Looked at before it is opened: a FIFO, a socket or a device node is never opened at all.
    const EntryStatus status = folder.status(name);
    if (status.kind == EntryKind::Missing)
        return BackendResult::failure(BackendStatus::NotFound, notFound);
    if (status.kind != EntryKind::File)
        return BackendResult::failure(BackendStatus::Error, notAFile(status.kind, full));
    const QString tooLarge = QCoreApplication::translate("FolderBackend", "%1 is too large.").arg(full);
    if (status.size > maxBytes)
        return BackendResult::failure(BackendStatus::TooLarge, tooLarge);

    std::string data;
    switch (const int error = folder.readFile(name, maxBytes, data)) {
    case 0:
        break;
    case ENOENT:
        return BackendResult::failure(BackendStatus::NotFound, notFound);
    case EFBIG:
        return BackendResult::failure(BackendStatus::TooLarge, tooLarge);
    case ELOOP:
    case EISDIR:
    case EINVAL:
        return BackendResult::failure(BackendStatus::Error, notAFile(refusedKind(error), full));
    default:
        return BackendResult::failure(
            BackendStatus::Error,
            QCoreApplication::translate("FolderBackend", "Could not read %1: %2.").arg(full, reason(error)));
    }
    result.data = QByteArray::fromStdString(data);
    result.etag = sha256Hex(result.data);
    return result;
}

BackendResult FolderBackend::write(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    const QString full = shown(path);
    OpenFolder folder;
    const BackendResult opened =
        openFolder(parentOf(path), false, folder, BackendStatus::Error,
                   QCoreApplication::translate("FolderBackend", "Could not write %1: the folder %2 does not exist.")
                       .arg(full, shown(parentOf(path))));
    if (opened.status != BackendStatus::Ok)
        return opened;
    const QString name = nameOf(path);
    switch (condition.mode) {
    case WriteMode::CreateOnly:
        return createOnly(folder, name, full, data);
    case WriteMode::IfMatch:
        return ifMatch(folder, name, full, data, condition.etag);
    case WriteMode::Overwrite:
    default:
        return replace(folder, name, full, data);
    }
}

BackendResult FolderBackend::createOnly(const OpenFolder &folder, const QString &name, const QString &full,
                                        const QByteArray &data)
{
    // The temporary file lies next to the destination, so that the rename stays within one file system.
    // It is an ordinary named file: an unnamed one costs a scan of the inode tables on some file
    // systems, many times the cost of the write itself.
    const NativeName temporary = native(temporaryName(name));
    if (const int error = folder.createFile(temporary, data.constData(), std::size_t(data.size()), false))
        return BackendResult::failure(
            BackendStatus::Error,
            QCoreApplication::translate("FolderBackend", "Could not write %1: %2.").arg(full, reason(error)));

    // The rename that never replaces is what makes the write create-only, also against another writer
    // that creates the same file at the same moment.
    const NativeName destination = native(name);
    const int error = folder.rename(temporary, destination, false);
    if (error == 0)
        return written(data);
    folder.removeFile(temporary);
    if (error != EEXIST)
        return BackendResult::failure(
            BackendStatus::Error,
            QCoreApplication::translate("FolderBackend", "Could not write %1: %2.").arg(full, reason(error)));
    // Anything but a file in the way would make this note answer "changed" on every pass and never sync.
    const EntryKind kind = folder.status(destination).kind;
    if (kind != EntryKind::File && kind != EntryKind::Missing)
        return BackendResult::failure(BackendStatus::Error, notAFile(kind, full));
    return BackendResult::failure(BackendStatus::Changed,
                                  QCoreApplication::translate("FolderBackend", "Could not write %1.").arg(full));
}

BackendResult FolderBackend::ifMatch(const OpenFolder &folder, const QString &name, const QString &full,
                                     const QByteArray &data, const QString &etag)
{
    // Without the lock, another device could compare the same etag in the moment between this
    // comparison and the replacement; both would hear success and one edit would be gone.
    EntryStatus held;
    const BackendResult locked = lock(folder, name, full, held);
    if (locked.status != BackendStatus::Ok)
        return locked;
    const NativeName lockName = native(name + QStringLiteral(".lock"));
    const auto stillHeld = [&] { return folder.status(lockName).sameFile(held); };
    // Only this writer's own lock goes: one that was taken over as stale belongs to someone else now.
    const auto release = qScopeGuard([&] {
        if (stillHeld())
            folder.removeFile(lockName);
    });

    const QString changed = QCoreApplication::translate("FolderBackend", "%1 has changed.").arg(full);
    const NativeName destination = native(name);
    const EntryStatus status = folder.status(destination);
    // A file that vanished counts as changed: another device deleted what this one last saw.
    if (status.kind == EntryKind::Missing)
        return BackendResult::failure(BackendStatus::Changed, changed);
    if (status.kind != EntryKind::File)
        return BackendResult::failure(BackendStatus::Error, notAFile(status.kind, full));
    // No etag this backend hands out is of a file beyond the largest cap, so such a file has changed.
    std::string current;
    const int error = folder.readFile(destination, noteFileSizeCap, current);
    if (error == ELOOP || error == EISDIR || error == EINVAL)
        return BackendResult::failure(BackendStatus::Error, notAFile(refusedKind(error), full));
    if (error != 0 || sha256Hex(QByteArrayView(current.data(), qsizetype(current.size()))) != etag)
        return BackendResult::failure(BackendStatus::Changed, changed);
    if (m_writeStep)
        m_writeStep(WriteStep::Compared, full);
    return replace(folder, name, full, data, stillHeld);
}

BackendResult FolderBackend::replace(const OpenFolder &folder, const QString &name, const QString &full,
                                     const QByteArray &data, const std::function<bool()> &stillAllowed)
{
    // Written beside the destination and renamed over it: until then the destination keeps its old
    // content, and a failure leaves it untouched. A link of the destination's name is replaced itself,
    // so no write lands where a link points.
    const NativeName temporary = native(temporaryName(name));
    if (const int error = folder.createFile(temporary, data.constData(), std::size_t(data.size()), true))
        return BackendResult::failure(
            BackendStatus::Error,
            QCoreApplication::translate("FolderBackend", "Could not write %1: %2.").arg(full, reason(error)));
    if (stillAllowed && !stillAllowed()) {
        folder.removeFile(temporary);
        return BackendResult::failure(BackendStatus::Changed,
                                      QCoreApplication::translate("FolderBackend", "%1 has changed.").arg(full));
    }
    const NativeName destination = native(name);
    const int error = folder.rename(temporary, destination, true);
    if (error == 0)
        return written(data);
    folder.removeFile(temporary);
    const EntryKind kind = folder.status(destination).kind;
    if (kind != EntryKind::File && kind != EntryKind::Missing)
        return BackendResult::failure(BackendStatus::Error, notAFile(kind, full));
    return BackendResult::failure(
        BackendStatus::Error,
        QCoreApplication::translate("FolderBackend", "Could not write %1: %2.").arg(full, reason(error)));
}

// Takes "<name>.lock" beside the file. A lock is a file created only if it does not exist, which every
// system and share offers (an advisory lock is not seen by a device on another system of the same share).
// Its age is never read from a clock: a lock copied from another computer by a file-sync tool, or written
// by a device whose clock is off, would look fresh or stale for the wrong reasons. A lock counts as left
// behind when it has stayed exactly the same file for lockStaleAfterMs as this device watched it.
BackendResult FolderBackend::lock(const OpenFolder &folder, const QString &name, const QString &full, EntryStatus &held)
{
    const QString lockName = name + QStringLiteral(".lock");
    const QString lockFull = full + QStringLiteral(".lock");
    const NativeName nativeLock = native(lockName);
    QJsonObject record;
    record.insert(QStringLiteral("createdAt"), double(QDateTime::currentMSecsSinceEpoch()));
    const QByteArray content = QJsonDocument(record).toJson(QJsonDocument::Indented);

    QElapsedTimer waited;
    waited.start();
    EntryStatus watched;
    qint64 watchedSince = -1;
    unsigned long delay = 1;
    bool reported = false;
    for (;;) {
        const int error = folder.createFile(nativeLock, content.constData(), std::size_t(content.size()), false);
        if (error == 0) {
            held = folder.status(nativeLock);
            return {};
        }
        if (error != EEXIST)
            return BackendResult::failure(
                BackendStatus::Error,
                QCoreApplication::translate("FolderBackend", "Could not lock %1: %2.").arg(lockFull, reason(error)));
        // Missing: released between the two calls, so try again at once.
        const EntryStatus found = folder.status(nativeLock);
        if (found.kind != EntryKind::File && found.kind != EntryKind::Missing)
            return BackendResult::failure(BackendStatus::Error, notAFile(found.kind, lockFull));
        const qint64 now = waited.elapsed();
        if (found.kind == EntryKind::File) {
            if (!reported) {
                reported = true;
                if (m_writeStep)
                    m_writeStep(WriteStep::WaitingForLock, full);
            }
            if (watchedSince < 0 || !found.sameFile(watched)) {
                watched = found;
                watchedSince = now;
            } else if (now - watchedSince >= lockStaleAfterMs) {
                // Set aside under a name of its own, then removed only if it is still the lock that was
                // watched: of several devices that found it stale at once, one removes it, and none
                // removes the fresh lock of a device that took the file in the meantime.
                const NativeName aside = native(temporaryName(lockName));
                if (folder.rename(nativeLock, aside, true) == 0) {
                    if (folder.status(aside).sameFile(watched) || folder.rename(aside, nativeLock, false) != 0)
                        folder.removeFile(aside);
                }
                watchedSince = -1;
                continue;
            }
        }
        // Writers hold a lock for a few milliseconds; one who keeps the file this long is busy with it,
        // and the write is refused like any other that lost a race.
        if (now >= 2 * lockStaleAfterMs)
            return BackendResult::failure(
                BackendStatus::Changed,
                QCoreApplication::translate("FolderBackend", "%1 is being written by another device.").arg(full));
        if (m_cancelled)
            return BackendResult::failure(BackendStatus::Cancelled,
                                          QCoreApplication::translate("FolderBackend", "Cancelled."));
        if (found.kind == EntryKind::Missing)
            continue;
        QThread::msleep(delay);
        delay = std::min<unsigned long>(delay * 2, 50);
    }
}

BackendResult FolderBackend::remove(const QString &path)
{
    const QString full = shown(path);
    OpenFolder folder;
    const BackendResult opened = openFolder(parentOf(path), false, folder, BackendStatus::NotFound, QString());
    if (opened.status == BackendStatus::NotFound)
        return {};
    if (opened.status != BackendStatus::Ok)
        return opened;
    const NativeName name = native(nameOf(path));
    const EntryKind kind = folder.status(name).kind;
    if (kind == EntryKind::Missing)
        return {};
    if (kind == EntryKind::Folder)
        return BackendResult::failure(BackendStatus::Error, notAFile(kind, full));
    // A link is removed itself, never what it points to.
    const int error = folder.removeFile(name);
    if (error == 0 || error == ENOENT)
        return {};
    return BackendResult::failure(
        BackendStatus::Error,
        QCoreApplication::translate("FolderBackend", "Could not remove %1: %2.").arg(full, reason(error)));
}

} // namespace corkwren
