// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace corkwren {

struct PassContext;

// The locks of one pass on the target. The sync lock is advisory: a file of this device's own, written
// without conditions at the start and at least once a minute while the pass reads or writes notes, so
// that a person looking at the target sees who is syncing; a fresh exclusive lock of another device
// (which changes the target as a whole) stops the pass before it writes anything. The write lock is the
// target's own lock on the notes folder, where it offers one that keeps other writers out: held for
// the writes of one push, so that no two devices' writes cross.
class TargetLocks
{
public:
    // An exclusive lock younger than this stops a pass; the sync lock is refreshed when it is this old.
    static constexpr qint64 exclusiveLockLifetime = 300000;
    static constexpr qint64 syncLockRefreshInterval = 60000;
    // How long a push waits for another device's write lock before it leaves its notes for a later pass.
    // That device holds it while its own push runs, which is a moment for a few notes.
    static constexpr qint64 defaultLockWait = 15000;

    // Whether an exclusive lock file with this content, read at time now, still stops a pass.
    static bool exclusiveLockIsFresh(const QByteArray &lock, qint64 now);

    explicit TargetLocks(PassContext &pass);
    ~TargetLocks();

    TargetLocks(const TargetLocks &) = delete;
    TargetLocks &operator=(const TargetLocks &) = delete;

    // Honours exclusive locks and writes this device's sync lock. False stops the pass; the report says
    // why.
    bool begin();
    // Writes the sync lock again if it is due; a failure is not reported, the next call tries again.
    void refresh();
    // Removes this device's sync lock, whatever became of the pass.
    void end();
    // The time of the last successful write of the sync lock; 0 when none.
    qint64 lockWrittenAt() const { return m_lockWrittenAt; }

    enum class WriteAccess
    {
        Open,          // write, with or without the write lock
        HeldElsewhere, // another device holds the write lock: every write would be refused
        Stopped        // the pass must stop; the report says why
    };
    // Before a push writes notes: the probe and the questions about write locks if they are still open,
    // then the write lock where the target has one that works, waiting for another device's.
    WriteAccess beginWrites();
    // Releases the write lock, if it is held.
    void endWrites();

    // Tests turn the write lock off to show what happens on a target without one.
    void setWriteLocksEnabled(bool enabled) { m_writeLocksEnabled = enabled; }
    void setLockWait(qint64 milliseconds) { m_lockWait = milliseconds; }

private:
    PassContext &m_pass;
    qint64 m_lockWrittenAt = 0;
    bool m_holdingWriteLock = false;
    bool m_writeLocksEnabled = true;
    qint64 m_lockWait = defaultLockWait;
};

} // namespace corkwren
