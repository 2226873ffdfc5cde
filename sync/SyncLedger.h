// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/ApplyResult.h"
#include "store/Note.h"
#include "sync/DevicePasses.h"
#include "sync/NoteVersion.h"
#include "sync/PushCandidate.h"
#include "sync/PushedNote.h"
#include "sync/SyncItem.h"
#include "sync/SyncState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace corkwren {

class Database;
class NoteStore;

// What this device knows about its sync target, kept in the notes database beside the notes: the
// configured target and the outcome of the last pass, per note what this device and the target last
// agreed on (sync items) and the version its content builds on, which edits reached the target (the
// change log's synced flags), and the device records this database wrote there. It is the only way the
// sync side changes local data: a remote version is written to the note and to these tables in one
// transaction.
//
// A ledger is a view over a store's connection and holds nothing of its own; make one wherever the
// store is at hand, on the store's thread. Reads that can fail take an ok flag, as the store's do, and
// failures are the store's lastError.
class SyncLedger
{
public:
    explicit SyncLedger(NoteStore &notes);

    QString lastError() const;

    // The configured target and the outcome of the last pass.
    SyncState syncState(bool *ok = nullptr) const;
    // A target other than the one set up before drops the sync items, and the synced flags that spoke
    // of the old one: entity tags and hashes of another target mean nothing for the new one.
    [[nodiscard]] bool saveSyncState(const SyncState &state);
    // An empty error is a success: it sets the time of the last sync and clears the last error. Any
    // other text is kept as the last error and leaves the time alone.
    [[nodiscard]] bool recordSyncResult(qint64 at, const QString &error);
    // Stops syncing on this device: the target and the sync items go, the notes stay as they are.
    [[nodiscard]] bool clearSyncState();

    QHash<QString, SyncItem> syncItems(bool *ok = nullptr) const;
    [[nodiscard]] bool saveSyncItem(const QString &noteId, const SyncItem &item);
    // saveSyncItem for several notes in one transaction.
    [[nodiscard]] bool saveSyncItems(const QHash<QString, SyncItem> &items);
    // The note's edits up to upTo reached the target.
    [[nodiscard]] bool markChangesSynced(const QString &noteId, const QDateTime &upTo);
    // saveSyncItem and markChangesSynced for several notes in one transaction.
    [[nodiscard]] bool recordPushed(const QList<PushedNote> &notes);
    // The notes that may differ from what was last written to or read from the target, oldest first:
    // those never synced that hold something to send, those whose revision moved since their item was
    // recorded or whose item names no revision, and those whose ids no file name could carry. Every
    // other note is at the revision its item was recorded with, so it holds what the target holds.
    QList<PushCandidate> pushCandidates(bool *ok = nullptr) const;
    // Records for notes found to hold what their items say (same hash) the revision they were found at,
    // so that later passes need not look at them again. An item that was replaced or removed since is
    // left alone.
    [[nodiscard]] bool recordInSync(const QList<std::pair<QString, SyncItem>> &items);
    // The notes that have a local edit no target has been sent since the synced flags last spoke of the
    // configured target.
    QSet<QString> notesWithUnsyncedChanges(bool *ok = nullptr) const;

    // The version each note's local content builds on, for the notes that have one. They outlive a change
    // of target: a note's history is the note's.
    QHash<QString, NoteVersion> noteVersions(bool *ok = nullptr) const;
    // Records, in one transaction, the versions that writes are about to produce: once a write is sent,
    // whether or not its answer comes back, the note's content builds on it.
    [[nodiscard]] bool saveNoteVersions(const QHash<QString, NoteVersion> &versions);
    // Remembers what the target holds of a note without changing the note: the item, the note's new
    // version if given, and, when syncedUpTo is valid, the note's edits up to then as synced.
    [[nodiscard]] bool recordAgreement(const QString &noteId, const SyncItem &item,
                                       const std::optional<NoteVersion> &version,
                                       const QDateTime &syncedUpTo = QDateTime());

    // A remote version replaces the note, only if the note is still at expectedRev (-1: there is no
    // such note here yet): with its item, its version if given, and the note's edits marked as synced,
    // since the note now holds what the target holds. The item is the remote version's, so it is
    // recorded with the revision the note gets (its own syncedRev is not used).
    [[nodiscard]] ApplyResult applyRemoteVersion(const Note &remote, qint64 expectedRev, const SyncItem &item,
                                                 const std::optional<NoteVersion> &version = std::nullopt);
    // As applyRemoteVersion against local's revision, keeping the local version as a conflict copy;
    // copyId names the copy when not empty (it must not exist yet), and *madeCopyId says which id the
    // copy got when the result is Applied.
    [[nodiscard]] ApplyResult applyRemoteWithConflictCopy(const Note &remote, const Note &local, const SyncItem &item,
                                                          const std::optional<NoteVersion> &version = std::nullopt,
                                                          const QString &copyId = QString(),
                                                          QString *madeCopyId = nullptr);

    // The device records this database wrote to the configured target, as far as it knows.
    DevicePasses devicePasses(bool *ok = nullptr) const;
    [[nodiscard]] bool saveDevicePasses(const DevicePasses &passes);

    // The host names that other devices give in their records on the target, kept for the strips of
    // their conflict copies.
    [[nodiscard]] bool saveDeviceName(const QString &deviceId, const QString &name);
    QString deviceName(const QString &deviceId, bool *ok = nullptr) const;
    // The devices in the version vector of a note as this device last synced it.
    QStringList versionDevices(const QString &noteId, bool *ok = nullptr) const;
    // The name of the other device whose version a conflict copy holds; empty where none is known.
    QString conflictCopyOrigin(const QString &copyId) const;

private:
    bool saveNoteVersion(const QString &noteId, const NoteVersion &version);
    bool markAllChangesSynced(const QString &noteId);
    // The configured target as device_records names it.
    QString configuredTargetKey(bool *ok) const;

    NoteStore &m_notes;
    Database &m_db;
};

} // namespace corkwren
