// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>

namespace corkwren {

// Names of note files: a lower-case note id and ".json". Anything else in the notes folder is not ours.
const QRegularExpression &noteFileNamePattern();

// "CorkWren/notes/<id>.json".
QString notePath(const QString &noteId);

// Changes when, and only when, what is synchronised of a note changes: "deleted" for a tombstone,
// otherwise the SHA-256 of body, colour and conflict mark separated by zero bytes. Timestamps, rev and
// the writer are left out, so equal content hashes equal on every device.
QString contentHash(const Note &note);

// {"body", "color", "conflictOf"}; a tombstone keeps only its colour.
QJsonObject noteContent(const Note &note);

// Binds every clear member of a sealed note file to its content: the note label, then id, createdAt,
// updatedAt, deleted, rev and the writer's device id, each after a "|".
QByteArray noteAad(const Note &note, const QString &deviceId);

// A JSON number from a file on a target, as a 64-bit integer: 0 when it is missing, not a number, not
// finite or beyond what a 64-bit integer holds, so no file can make a conversion overflow.
qint64 jsonInt64(const QJsonValue &value);

} // namespace corkwren
