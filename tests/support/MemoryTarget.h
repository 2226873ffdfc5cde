// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/DavMultistatusReader.h"
#include "sync/backends/SyncBackend.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corkwren {

// The files, folders and write locks of one sync target, held in memory and shared by every
// MemoryBackend made for it, as a server's storage is shared by every device that talks to it. It keeps
// what the engine relies on from a sound target and nothing of how a real one is reached: every write
// gives its file a new strong tag (also when the content is the same, as a server's tag does), a
// condition is checked and the content stored as one step, and a write lock keeps every other writer out
// of its folder until its holder releases it. A server's lock that nobody releases lapses after minutes;
// no test waits that long, so here it stays.
//
// Where the real targets differ among themselves the model takes the stricter side that the engine must
// cope with anyway: a listing carries the tags of the names asked for only (as a folder's does), and a
// file of such a name beyond the caller's cap is listed as unreadable.
//
// Tests reach past the backends with the functions below, as a person or another program changes the
// files of a real target.
class MemoryTarget
{
public:
    struct Options
    {
        // False: create-only and if-match writes are stored as plain ones, as some servers take them.
        bool honoursConditions = true;
        bool offersWriteLocks = true;
        // Whether a device can find a lock it holds without knowing it (one whose grant or release went
        // unheard) by its owner; a server that does not tell leaves it to lapse.
        bool reportsOwnLocks = true;
        // A listing of more entries than this, the folder itself among them, is refused whole, as the
        // WebDAV backend refuses a server's answer beyond the same cap.
        int listingEntryCap = multistatusEntryCap;
    };

    MemoryTarget();
    explicit MemoryTarget(Options options);

    // A location string for the target: unique per target, so that stores tell targets apart.
    QString location() const { return m_location; }

    // Behind the backends' backs. writeFile makes the file's folders as needed and gives it a new tag.
    bool writeFile(const QString &path, const QByteArray &data);
    std::optional<QByteArray> readFile(const QString &path) const;
    bool exists(const QString &path) const;
    // A file, or a folder with everything in it.
    bool remove(const QString &path);
    bool makeFolder(const QString &path);
    // The files directly in a folder, sorted.
    QStringList fileNames(const QString &folder) const;
    // Every file below the root, by its path, sorted.
    QStringList allFiles() const;
    qint64 fileSize(const QString &path) const;

private:
    friend class MemoryBackend;

    struct File
    {
        QByteArray data;
        QString etag;
    };
    struct Lock
    {
        QString folder; // with no trailing slash
        quint64 token = 0;
        QString owner;
    };

    static QString parentOf(const QString &path);
    static bool isWithin(const QString &path, const QString &folder);
    QString newTag();
    bool folderExistsLocked(const QString &path) const;
    void makeFoldersLocked(const QString &path);
    // The lock, other than the one of token, that keeps a writer out of path; nothing when none does.
    std::optional<Lock> blockingLockLocked(const QString &path, quint64 token) const;

    mutable QMutex m_mutex;
    Options m_options;
    QString m_location;
    QMap<QString, File> m_files;
    QSet<QString> m_folders; // "" is the root
    QHash<quint64, Lock> m_locks;
    quint64 m_nextTag = 1;
    quint64 m_nextToken = 1;
};

} // namespace corkwren
