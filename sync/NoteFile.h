// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"
#include "sync/SyncRecords.h"
#include "sync/VersionVector.h"
#include "sync/backends/SyncBackend.h"

#include <QByteArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace corkwren {

// Room that every note file keeps for its version vector: a vector of the most entries a reader accepts,
// each with the longest counter, takes at most this much of the file in either form (indented in the
// clear, or sealed and in Base64), 76 bytes an entry and 64 for the member itself.
inline constexpr qint64 noteVectorRoom = qint64(VersionVector::maxEntries) * 76 + 64;
// The most a note file may take without its version vector. A note within it stays within the read cap
// with any vector a reader accepts, whoever writes it next: a peer's vector, however large, never makes
// a note too long that synced before.
inline constexpr qint64 noteContentLimit = noteFileSizeCap - noteVectorRoom;

// Names of note files: a lower-case note id and ".json". Anything else in the notes folder is not ours,
// but for conflict artefacts (ConflictCopies.h).
const QRegularExpression &noteFileNamePattern();
// The note id that the name of a note file holds, as noteFileNamePattern() captures it; empty for any
// other name.
QString noteIdOfFileName(const QString &fileName);

// Whether id has the form of a note id, the only form that names a note file.
bool isNoteId(const QString &id);

// Changes when, and only when, what is synchronised of a note changes: "deleted" for a tombstone,
// otherwise the SHA-256 of body, colour and conflict mark separated by zero bytes. Timestamps, rev and
// the writer are left out, so equal content hashes equal on every device.
QString contentHash(const Note &note);

// {"body", "color", "conflictOf"}, and "versionVector" when the vector is not empty; a tombstone keeps
// only its colour and its vector. The vector travels inside the content, so on an encrypted target it is
// sealed with it: authenticated, and no reader without the key learns who edited the note how often.
QJsonObject noteContent(const Note &note, const VersionVector &vector = VersionVector());

// Binds every clear member of a sealed note file to its content: the note label, then id, createdAt,
// updatedAt, deleted, rev and the writer's device id, each after a "|".
QByteArray noteAad(const Note &note, const QString &deviceId);

// The note file of note as the device deviceId writes it to a target with these keys: its content in
// the clear, or sealed with the data key, with the version vector of this version unless it is empty.
// Empty when sealing failed.
QByteArray encodeNoteFile(const Note &note, const QString &deviceId, const SyncKeys &keys,
                          const VersionVector &vector = VersionVector());

// Why a note file cannot be read on this device.
enum class NoteFileFault : int
{
    None = 0,        // it can
    NotAnObject = 1, // not JSON, or not a JSON object
    WrongId = 2,     // "id" is not the id in the file's name: the file belongs to another note
    WrongVersion = 3,
    NotSealed = 4,   // a plain note on a target this device reads as encrypted
    OtherKey = 5,    // sealed under another data key
    DoesNotOpen = 6, // damaged, or a clear member changed since it was sealed
    Sealed = 7,      // a sealed note on a target this device reads as plain
    NoContent = 8,
    // A version vector beyond what every reader accepts: more entries than any user has devices, or a
    // counter that a reader cannot hold exactly. A broken or hostile writer's; nothing can build on it.
    HistoryOutOfBounds = 9
};

// A note file as read: the note, or why there is none.
struct DecodedNoteFile
{
    std::optional<Note> note;
    NoteFileFault fault = NoteFileFault::None;
    // The history the version carries; nothing for a file written without one (by an older writer), or
    // with one that is not a valid vector.
    std::optional<VersionVector> vector;
    QString writer; // "deviceId": the device that wrote the file
};

// Reads the note file of the note id (taken from the file's name) with this device's keys. Any bytes
// give a note or a fault, never a crash. A tombstone reads with an empty body and conflict mark,
// whatever its writer left in them: a deletion carries no text.
DecodedNoteFile decodeNoteFile(const QByteArray &data, const QString &id, const SyncKeys &keys);

} // namespace corkwren
