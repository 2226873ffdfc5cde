// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/SyncBackend.h"

#include <QString>

namespace corkwren {

// A target in a directory of the local file system: a local folder, a network share, or a folder that
// another program keeps in sync between computers. Several devices may write into it at once, so the
// etag is the SHA-256 of a file's bytes (time stamps do not survive a file-sync tool), and a file is
// only ever replaced through a temporary file and a rename: a reader sees the old content or the new
// content, never a half-written file.
class FolderBackend : public SyncBackend
{
public:
    // The root is kept exactly as given; nothing is touched until the first operation.
    explicit FolderBackend(const QString &root);

    BackendResult check() override;
    BackendResult makeDirectory(const QString &path) override;
    BackendResult list(const QString &path) override;
    BackendResult write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    BackendResult remove(const QString &path) override;

    // Every operation is a short file-system call, so there is nothing to interrupt.
    void cancel() override {}

    QString root() const { return m_root; }

protected:
    BackendResult readFile(const QString &path, qint64 maxBytes) override;

private:
    QString fullPath(const QString &path) const;
    BackendResult createOnly(const QString &full, const QByteArray &data);
    BackendResult replace(const QString &full, const QByteArray &data);

    QString m_root;
};

} // namespace corkwren
