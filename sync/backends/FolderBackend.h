// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/OpenFolder.h"
#include "sync/backends/SyncBackend.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace corkwren {

struct BackendKind;

// A target in a directory of the local file system: a local folder, a network share, or a folder that
// another program keeps in sync between computers. Several devices may write into it at once, so the
// etag is the SHA-256 of a file's bytes (time stamps do not survive a file-sync tool), and a file is
// only ever replaced through a temporary file and a rename: a reader sees the old content or the new
// content, never a half-written file.
//
// Whoever can write to the folder can put anything into it, so nothing below the root is trusted to be
// what its name says: links are never followed, only plain files are opened, and a conditional write
// holds a lock file beside its file from the comparison to the replacement.
class FolderBackend : public SyncBackend
{
public:
    // A note's lock that stays exactly as it is for this long was left by a writer that died.
    static constexpr int lockStaleAfterMs = 5000;

    // A listing reuses a file's etag instead of reading and hashing the file again while the file's status
    // (size, file number, modification and change times) stays the same, but only once that status has
    // been seen for this long: a file system stamps times from a clock that ticks coarsely (two seconds on
    // FAT), and a same-size rewrite within one tick leaves the status as it was. A rewrite after the tick
    // always changes it, so the hash taken this long after the status was first seen is final for it.
    static constexpr int tagSettlesAfterMs = 3000;
    // And for at most this long after the file was last hashed, so that a file system that keeps a status
    // through a change after all can hide it for a while, never for good.
    static constexpr int tagReusedForMs = 10 * 60 * 1000;

    // What the listings learnt of the etags of each folder's files. The sync worker builds a new backend
    // for every pass, so by default all backends of this program share one cache (sharedTags()), kept in
    // memory only: it is nothing but a shortcut to the hashes, and a file-sync tool would copy anything
    // written beside the notes. Tests hand in one of their own with a clock they move.
    class TagCache
    {
    public:
        explicit TagCache(std::function<qint64()> clock = {});

    private:
        friend class FolderBackend;
        struct Known
        {
            EntryStatus status;
            std::array<char, 32> digest{};
            qint64 firstSeen = 0; // when this status was first seen
            qint64 hashedAt = 0;  // when the hash was last taken
            bool settled = false; // hashed at least tagSettlesAfterMs after firstSeen
        };
        qint64 now() const;
        QHash<QString, Known> known(const QString &folder);
        void keep(const QString &folder, const QHash<QString, Known> &known);

        std::function<qint64()> m_clock;
        QMutex m_mutex;
        QHash<QString, QHash<QString, Known>> m_folders;
    };
    static std::shared_ptr<TagCache> sharedTags();

    // The root is kept as given; operations resolve it as an absolute, clean path, so that "..", "./" and
    // a trailing slash name the same folder as the controller's normalised location.
    explicit FolderBackend(const QString &root, std::shared_ptr<TagCache> tags = sharedTags());

    // The kind "folder": a path on this computer, which may be a network share or a folder that another
    // app keeps in sync.
    static const BackendKind &kind();
    ~FolderBackend() override;

    BackendResult check() override;
    BackendResult makeDirectory(const QString &path) override;
    BackendResult write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    BackendResult remove(const QString &path) override;

    // Cuts short a wait for another writer's lock; every other operation is a short file-system call.
    void cancel() override { m_cancelled = true; }

    QString root() const { return m_root; }

    // The moments of a conditional write at which another writer matters: when the file has been
    // compared with the expected etag (and is about to be replaced), and when another writer's lock is
    // found in the way. Tests put a second device's write there.
    enum class WriteStep
    {
        Compared,
        WaitingForLock
    };
    void setWriteStepHook(std::function<void(WriteStep, const QString &path)> hook) { m_writeStep = std::move(hook); }
    // Asked before each name of a listing is read; an errno value other than 0 is taken as the failure of
    // that read. Tests end a listing part-way with it, which no folder does on demand.
    void setEntryReadFault(std::function<int(int entry)> fault) { m_entryReadFault = std::move(fault); }
    // Changes every status a listing takes before the tag cache sees it. Tests coarsen the times with it,
    // as a file system with a coarse clock would, which no local file system does on demand.
    void setStatusFilter(std::function<void(EntryStatus &)> filter) { m_statusFilter = std::move(filter); }

protected:
    BackendResult listFiles(const QString &path, const std::optional<QRegularExpression> &etagsFor,
                            qint64 maxBytes) override;
    BackendResult readFile(const QString &path, qint64 maxBytes) override;

private:
    QString shown(const QString &path) const;
    BackendResult openFolder(const QString &path, bool create, OpenFolder &folder, BackendStatus missing,
                             const QString &missingMessage) const;
    BackendResult createOnly(const OpenFolder &folder, const QString &name, const QString &full,
                             const QByteArray &data);
    BackendResult ifMatch(const OpenFolder &folder, const QString &name, const QString &full, const QByteArray &data,
                          const QString &etag);
    BackendResult replace(const OpenFolder &folder, const QString &name, const QString &full, const QByteArray &data,
                          const std::function<bool()> &stillAllowed = {});
    BackendResult lock(const OpenFolder &folder, const QString &name, const QString &full, EntryStatus &held);

    QString m_root;
    QString m_base;
    std::atomic<bool> m_cancelled{false};
    std::function<void(WriteStep, const QString &)> m_writeStep;
    std::function<int(int)> m_entryReadFault;
    std::function<void(EntryStatus &)> m_statusFilter;
    std::shared_ptr<TagCache> m_tags;
};

} // namespace corkwren
