// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/SyncBackend.h"

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>

namespace corkwren {

// The value records that travel between the main thread and the sync thread in queued calls. Each
// is a plain copy of Qt value types: nothing in them is shared, and none of them is ever written to
// disk or to a log, since ConnectOptions, ConnectResult, SyncConnection and SyncKeys carry secrets.

// Where a target is. kind is the name of one of backendKinds(); a kind this program does not know is
// refused, never taken for another.
struct SyncConnection
{
    QString kind;
    QString location;
    QString username;
    QString password;
};

// Cost of the Argon2id password hash. The defaults are libsodium's "moderate" limits.
struct KdfParams
{
    quint64 ops = 3;
    quint64 mem = 268435456;
};

// How a connect sets up a new target, and the password that unlocks an existing one.
struct ConnectOptions
{
    bool encrypt = true;
    QString password;
    QString confirmPassword;
    KdfParams kdf;
    // Names this device's probe file on the target; a connect without one probes under a fresh id.
    QString deviceId;
    // This device has the target set up as encrypted, or holds its key: a target that now says it is not
    // encrypted is refused, whatever encrypt says. info.json is not authenticated, and anyone who can
    // write the target could otherwise switch encryption off for every device that connects again.
    bool knownEncrypted = false;
    // The target's folder itself is made when the server has none at that address; its parent must exist.
    bool createFolder = false;
    // The key this device holds for the target, which unlocks it again without the password as long as
    // it is still the target's active key. Set by the controller, never from what the user typed.
    QString heldKeyId;
    QByteArray heldKey;
};

enum class ConnectStatus : int
{
    Connected = 0,
    PasswordNeeded = 1,
    WrongPassword = 2,
    PasswordMismatch = 3,
    ConnectFailed = 4,
    // Encryption was asked for, and the target is an existing plain one: nothing was set up. Only a
    // connect without encryption joins it, in the clear.
    NotEncrypted = 5
};

// What a failed connect's message is about, so that the user is taken to the field to correct.
enum class ConnectFault : int
{
    None = 0,     // nothing the user typed: a damaged or newer target, a failure of this computer
    Location = 1, // the folder or the server address: not found, not reachable, not writable
    Login = 2     // the server refused the username or password
};

// The outcome of a connect. encrypted, keyId, key and created mean something only with Connected; fault
// and problem only with ConnectFailed. The message holds the details, for the log; the problem says what
// the user can do about it.
struct ConnectResult
{
    ConnectStatus status = ConnectStatus::ConnectFailed;
    QString message;
    ConnectFault fault = ConnectFault::None;
    bool encrypted = false;
    QString keyId;
    QByteArray key;
    bool created = false;
    TargetProblem problem = TargetProblem::None;
};

// The unlocked key that a pass needs for an encrypted target; kept by the controller between passes.
struct SyncKeys
{
    bool encrypted = false;
    QString keyId;
    QByteArray key;
};

enum class SyncStatus : int
{
    Synced = 0,
    SyncCancelled = 1,
    SyncNeedsPassword = 2,
    SyncFailed = 3
};

// The outcome of one pass. The counters are kept on failure: they say what the pass did before it stopped.
struct SyncReport
{
    SyncStatus status = SyncStatus::SyncFailed;
    QString message;
    int pushed = 0;
    int pulled = 0;
    int conflicts = 0;
    int unreadable = 0;
    // Notes whose rows the pass wrote: remote versions applied (tombstones too) and conflict copies made.
    // Only their windows need to follow.
    QSet<QString> changedNotes;
    // The pass found another copy of this database writing under its device id, and took a new one.
    bool newDeviceId = false;
    // Notes that were not written because their files would be too large, each with the size its file
    // would take against noteContentLimit; every other note synced as usual.
    QHash<QString, qint64> tooLong;
};

} // namespace corkwren

Q_DECLARE_METATYPE(corkwren::SyncConnection)
Q_DECLARE_METATYPE(corkwren::ConnectOptions)
Q_DECLARE_METATYPE(corkwren::ConnectResult)
Q_DECLARE_METATYPE(corkwren::SyncKeys)
Q_DECLARE_METATYPE(corkwren::SyncReport)
