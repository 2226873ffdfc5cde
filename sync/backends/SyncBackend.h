// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corkwren {

// The numeric values are part of the contract: the engine tests NotFound, Changed and Cancelled.
enum class BackendStatus : int
{
    Ok = 0,
    NotFound = 1,
    Changed = 2, // a write condition failed: the file changed, appeared or vanished
    AuthFailed = 3,
    NetworkError = 4,
    Cancelled = 5,
    Error = 6,
    TooLarge = 7 // a read found the file larger than the caller's cap and used none of it
};

// What is wrong with the way to a target, in terms of what the user can change: told apart where the
// failure happens, so that nothing above the backend has to read its messages. None where nothing more
// is known than the status, or where the user can do nothing about it.
enum class TargetProblem : int
{
    None = 0,
    HostNotFound = 1,           // no server of that name
    ConnectionRefused = 2,      // the computer answers, but nothing listens at that port
    NoAnswer = 3,               // the server took the connection and then said nothing, or broke it off
    SecureConnectionFailed = 4, // the TLS handshake failed: an untrusted certificate, say
    PlainHttpPort = 5,          // an https address whose port speaks plain http
    NetworkFailure = 6,         // any other failure of the connection
    NotWebDav = 7,              // the address answers, but as a web page, not as a WebDAV folder
    FolderMissing = 8,          // the target's folder does not exist
    LoginRefused = 9            // the server refused the username or password
};

// What a target's files may weigh. Other devices and other people write to a target; a file far beyond
// anything this program writes is not read whole, so that no file can exhaust memory.
inline constexpr qint64 noteFileSizeCap = qint64(1) << 20; // a note file
inline constexpr qint64 recordSizeCap = qint64(64) << 10;  // info.json, a lock, a device record

struct RemoteEntry
{
    QString name;
    // As read() would report it; empty when the backend could not tell, or when the listing did not ask
    // for the etag of this name.
    QString etag;
    // Listed, but not a file this program may open (a link, a device, a file that cannot be opened or is
    // beyond the caps); a note file of that name is counted as unreadable and left alone.
    bool unreadable = false;
};

struct BackendResult
{
    BackendStatus status = BackendStatus::Ok;
    QString message;
    QString etag;
    QByteArray data;
    QList<RemoteEntry> entries;
    // write: the condition was checked and the content stored while this device held a write lock over
    // the file (beginWrites), so no other writer can have come between the two.
    bool underWriteLock = false;
    // write, with Changed: the server answered the upload with success, but the file still has the tag
    // it had before, so nothing was stored. Like a refused write, it is made again.
    bool storedNothing = false;
    TargetProblem problem = TargetProblem::None;

    static BackendResult failure(BackendStatus status, const QString &message)
    {
        BackendResult result;
        result.status = status;
        result.message = message;
        return result;
    }
};

enum class WriteMode : int
{
    Overwrite = 0,
    CreateOnly = 1, // succeeds only if the file does not exist yet
    IfMatch = 2     // succeeds only if the file exists with exactly this etag
};

struct WriteCondition
{
    WriteMode mode = WriteMode::Overwrite;
    QString etag;
};

// A write that failed for a reason other than its condition: what follows it is not attempted.
bool isFinalFailure(BackendStatus status);
// A read that failed for a reason other than the file itself.
bool isFinalReadFailure(BackendStatus status);

struct FileWrite
{
    QString path;
    QByteArray data;
    WriteCondition condition;
};

// Storage of a sync target: files addressed by paths relative to the target's root ("CorkWren/info.json").
// Every write can be made conditional on the etag last seen, so that no device overwrites a version it
// has not read. Operations are synchronous and run on the sync thread; only cancel() may be called from
// another thread.
class SyncBackend
{
public:
    virtual ~SyncBackend();
    virtual BackendResult check() = 0;
    virtual BackendResult makeDirectory(const QString &path) = 0;
    // The files directly in the folder. Only names that match etagsFor carry an etag, and a file of
    // such a name beyond maxBytes is marked unreadable: a backend that must read a file to tell its etag
    // (a folder) then reads just the files the caller goes on to look at, and none beyond the cap.
    BackendResult list(const QString &path, const std::optional<QRegularExpression> &etagsFor = std::nullopt,
                       qint64 maxBytes = noteFileSizeCap)
    {
        return listFiles(path, etagsFor, maxBytes);
    }
    // As list(), with meanwhile() run once while the listing is under way: the caller's work that need not
    // wait for it. A backend that cannot do both at once runs it after the listing.
    BackendResult listWhile(const QString &path, const std::optional<QRegularExpression> &etagsFor, qint64 maxBytes,
                            const std::function<void()> &meanwhile)
    {
        return listFilesWhile(path, etagsFor, maxBytes, meanwhile);
    }
    // A file larger than maxBytes gives TooLarge and no data.
    BackendResult read(const QString &path, qint64 maxBytes = noteFileSizeCap) { return readFile(path, maxBytes); }
    virtual BackendResult write(const QString &path, const QByteArray &data, const WriteCondition &condition) = 0;
    virtual BackendResult remove(const QString &path) = 0;
    // The writes as write() makes them, one answer for each write that was made, in their order. Before
    // each write proceed() is asked whether to go on; after a no, or after a failure other than Changed,
    // no further write is begun. A backend may have several writes under way at once, so writes after a
    // failed one may have been made too, and they answer for themselves. A write whose file was replaced
    // again before the backend could learn the tag of what it stored answers Changed, like a write whose
    // condition failed: the content on the target is not known to be this device's.
    virtual QList<BackendResult> writeFiles(const QList<FileWrite> &writes, const std::function<bool()> &proceed);
    // The files as read() reads them, one answer for each read that was made, in their order; proceed()
    // as for writeFiles. After a failure other than NotFound or TooLarge no further read is begun.
    virtual QList<BackendResult> readFiles(const QStringList &paths, qint64 maxBytes,
                                           const std::function<bool()> &proceed);
    virtual void cancel() {}
    // Whether a listed etag stands for the same content as the one this device last agreed on. A tag
    // is opaque to the engine; only the backend that made it knows which two forms mean one version.
    virtual bool isSameVersion(const QString &known, const QString &listed) const { return known == listed; }
    // When the pass that uses the backend must be over. A backend whose operations can wait on someone
    // else (a server) ends the one that runs at that moment with a failure and sends nothing after it;
    // the caller checks between operations itself.
    virtual void setDeadline(const QDeadlineTimer &) {}

    // Write locks, for targets that check a write's condition and store its content as two steps, so
    // that two writers holding the same etag can both succeed. Whether the target can lock folder for
    // writing; nothing when it could not be asked (ask again later). May cost a request.
    virtual std::optional<bool> offersWriteLocks(const QString &folder);
    // Holds folder for this backend's writes into it until endWrites(); other writers are refused
    // meanwhile. Changed: another writer holds it. Any other failure: no lock is held, writes go on
    // without one.
    virtual BackendResult beginWrites(const QString &folder);
    virtual void endWrites() {}
    // The device the writes are made for, named in every write lock, so that after a LOCK whose answer
    // was lost the device finds the lock it holds and uses it instead of waiting for it to lapse.
    virtual void setLockOwner(const QString &) {}
    // Whether a write lock over folder keeps out a writer that does not hold it: locks folder, writes
    // member without the lock's token (it must be refused), with it (it must be stored) and without it
    // again (refused), and releases the lock. Ok: the locks can be relied on. Error: they cannot (the
    // message says why). Any other failure: the question could not be answered. member is left behind.
    virtual BackendResult checkWriteLocks(const QString &folder, const QString &member, const QByteArray &data);
    // For a target that takes write conditions as plain uploads: from now on a create-only or if-match
    // write is made only while this backend's write lock covers its file, and answers Changed, unsent,
    // otherwise. The caller compares the tags itself under the lock, where no other writer can move them.
    virtual void setWritesNeedLock(bool) {}

protected:
    virtual BackendResult listFiles(const QString &path, const std::optional<QRegularExpression> &etagsFor,
                                    qint64 maxBytes) = 0;
    virtual BackendResult readFile(const QString &path, qint64 maxBytes) = 0;
    virtual BackendResult listFilesWhile(const QString &path, const std::optional<QRegularExpression> &etagsFor,
                                         qint64 maxBytes, const std::function<void()> &meanwhile)
    {
        BackendResult listing = listFiles(path, etagsFor, maxBytes);
        meanwhile();
        return listing;
    }
};

} // namespace corkwren
