// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/SyncBackend.h"

#include <QString>

#include <atomic>
#include <functional>

namespace corkwren {

class OpenFolder;
struct EntryStatus;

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

    // The root is kept as given; operations resolve it as an absolute, clean path, so that "..", "./" and
    // a trailing slash name the same folder as the controller's normalised location.
    explicit FolderBackend(const QString &root);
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
};

} // namespace corkwren
