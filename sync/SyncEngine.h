// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"
#include "store/Note.h"
#include "store/NoteVersion.h"
#include "store/PushedNote.h"
#include "store/SyncItem.h"
#include "sync/NoteFile.h"
#include "sync/SyncRecords.h"
#include "sync/TargetProbe.h"
#include "sync/backends/SyncBackend.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace corkwren {

class NoteStore;

enum class PhaseResult : int
{
    Settled = 0,   // nothing in this phase needs another look
    Unsettled = 1, // something moved underneath (a note in the store, a file on the target)
    Stopped = 2    // the pass must stop; the report says why
};

// One sync pass between the sync thread's store connection and a target. It never overwrites what it
// has not seen: writes to the target are conditional on the etag last agreed, remote versions reach the
// store only if the note's revision has not moved, and a version that loses becomes a conflict copy.
class SyncEngine
{
public:
    // An exclusive lock younger than this stops a pass; the sync lock is refreshed when it is this old.
    static constexpr qint64 exclusiveLockLifetime = 300000;
    static constexpr qint64 syncLockRefreshInterval = 60000;
    // However the target keeps a pass going (a server that trickles its answers, a share that answers
    // every call slowly), the pass ends with a failure after this long; what it finished stays done,
    // and the next pass goes on from there.
    static constexpr qint64 defaultTimeLimit = 600000;
    // How long a push waits for another device's write lock before it leaves its notes for a later pass.
    // That device holds it while its own push runs, which is a moment for a few notes.
    static constexpr qint64 defaultLockWait = 15000;

    SyncEngine(NoteStore &store, SyncBackend &backend, const SyncKeys &keys);

    SyncReport run();
    // Safe from any thread: stops the pass at its next operation and aborts the one in flight.
    void cancel();

    PhaseResult pull(SyncReport &report);
    PhaseResult push(SyncReport &report);

    // Whether an exclusive lock file with this content, read at time now, still stops a pass.
    static bool exclusiveLockIsFresh(const QByteArray &lock, qint64 now);

    bool openTarget(SyncReport &report);
    // Whether this database is the only one that writes under its device id; one that is not takes a new
    // id here, before anything is written. False stops the pass.
    bool checkIdentity(SyncReport &report);
    bool checkLocks(SyncReport &report);
    void writeSyncLock();
    void removeSyncLock();
    // False only when the store failed; whether the record reached the target is not the pass's concern.
    [[nodiscard]] bool writeDeviceRecord();
    // Reads the host names of the devices whose conflict copies this pass brought, each once. False only
    // when the store failed.
    [[nodiscard]] bool learnDeviceNames(const SyncReport &report);

    // The note file this device writes for note with these keys, carrying vector.
    QByteArray noteFileData(const Note &note, const VersionVector &vector = VersionVector()) const;
    std::optional<Note> parseNoteFile(const QByteArray &data, const QString &id) const;

    // Tests set their own to check the lock ages to the millisecond.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Called between reading a local note and applying a remote version to it: the moment at which an
    // edit on another connection must make the apply stale. Tests put such an edit there.
    void setBeforeApply(std::function<void(const QString &noteId)> hook) { m_beforeApply = std::move(hook); }
    qint64 lockWrittenAt() const { return m_lockWrittenAt; }
    void setTimeLimit(qint64 milliseconds) { m_timeLimit = milliseconds; }

    // What this program run already knows about the target; the sync worker carries it from pass to
    // pass. The probe and the question about write locks come before the first note write of a pass
    // for as long as they are not settled.
    void setTargetChecks(const TargetChecks &checks) { m_checks = checks; }
    TargetChecks targetChecks() const { return m_checks; }
    // Tests turn the write lock off to show what happens on a target without one.
    void setWriteLocksEnabled(bool enabled) { m_writeLocksEnabled = enabled; }
    void setLockWait(qint64 milliseconds) { m_lockWait = milliseconds; }

private:
    enum class WriteAccess
    {
        Open,          // write, with or without the lock
        HeldElsewhere, // another device holds the write lock: every write would be refused
        Stopped        // the pass must stop; the report says why
    };

    WriteAccess prepareWrites(SyncReport &report);
    // A note push is about to write, and the version its file will carry.
    struct Outgoing
    {
        Note note;
        QString hash;
        WriteCondition condition;
        NoteVersion version;
        bool newContent; // a version of its own, recorded before the write; else the one the note has
    };
    PhaseResult pushBatch(SyncReport &report, const QList<Outgoing> &batch, QList<PushedNote> &written);
    PhaseResult keepUnchangedUnderLock(SyncReport &report, QList<Outgoing> &due);

    // What pull knows of the store before it reads any file.
    struct PullContext
    {
        QHash<QString, SyncItem> items;
        // Read when a file first needs them: a pass that finds nothing changed parses none.
        std::optional<QHash<QString, NoteVersion>> versions;
        std::optional<QSet<QString>> unsynced; // read from the change log when first needed
        // The local notes, read once when the first changed file is in.
        std::optional<QHash<QString, Note>> locals;
    };

    QString syncLockPath() const;
    QString deviceRecordPath() const;
    // The id this pass writes under: the one run() read, or before a pass the store's.
    QString writerId() const;
    void stopWithBackendFailure(SyncReport &report, BackendStatus status, const QString &message) const;
    bool mustStop(SyncReport &report) const;
    PhaseResult storeFailure(SyncReport &report) const;
    // Merges one decoded note file into the store.
    PhaseResult takeIn(SyncReport &report, PullContext &context, const QString &id, const QString &listedEtag,
                       const BackendResult &file);
    PhaseResult merge(SyncReport &report, PullContext &context, const DecodedNoteFile &file, const QString &etag);
    // Folds the conflict artefacts of file-sync tools into conflict copies of their notes.
    PhaseResult foldArtefacts(SyncReport &report, const QList<RemoteEntry> &artefacts);
    // The id that a conflict copy of local gets: the same on every device that keeps the same content.
    static QString conflictCopyId(const Note &local);
    // What note's file takes against noteContentLimit: its size without the version vector, for which
    // the limit keeps room. 0 for a note that is far from the limit.
    qint64 noteFileWeight(const Note &note) const;

    NoteStore &m_store;
    SyncBackend &m_backend;
    SyncKeys m_keys;
    // Read once at the start of a pass, and changed only by checkIdentity: the pass writes under one id.
    QString m_deviceId;
    QSet<QString> m_unreadable;
    // Conflict artefacts (by file name) that could not be read, and local notes that no file can carry:
    // their ids name no file, or their history has no room for another version.
    QSet<QString> m_unreadableArtefacts;
    QSet<QString> m_unsendable;
    qint64 m_lockWrittenAt = 0;
    std::atomic<bool> m_cancelled{false};
    qint64 m_timeLimit = defaultTimeLimit;
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    TargetChecks m_checks;
    bool m_writeLocksEnabled = true;
    bool m_holdingWriteLock = false;
    // The last push had a write refused: the file changed on the target under it.
    bool m_writesRefused = false;
    // The last push wrote nothing: another device held the write lock for longer than this one waits.
    bool m_writesBlocked = false;
    // A write of the last push was answered with success, but the server stored nothing.
    bool m_writesLost = false;
    qint64 m_lockWait = defaultLockWait;
    Clock m_clock;
    std::function<void(const QString &)> m_beforeApply;
};

} // namespace corkwren
