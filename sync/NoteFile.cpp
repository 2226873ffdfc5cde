// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/NoteFile.h"

#include "sync/Crypto.h"
#include "sync/Target.h"

#include <QCryptographicHash>

#include <cmath>

namespace corkwren {

const QRegularExpression &noteFileNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\\.json$"));
    return pattern;
}

QString notePath(const QString &noteId)
{
    return targetNotesPath + QLatin1Char('/') + noteId + QStringLiteral(".json");
}

QString contentHash(const Note &note)
{
    if (note.deleted)
        return QStringLiteral("deleted");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(note.body.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(note.color.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(note.conflictOf.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

QJsonObject noteContent(const Note &note)
{
    QJsonObject content;
    content.insert(QStringLiteral("body"), note.deleted ? QString() : note.body);
    content.insert(QStringLiteral("color"), note.color);
    content.insert(QStringLiteral("conflictOf"), note.deleted ? QString() : note.conflictOf);
    return content;
}

QByteArray noteAad(const Note &note, const QString &deviceId)
{
    QByteArray aad(noteLabel);
    const auto field = [&aad](const QByteArray &value) {
        aad.append('|');
        aad.append(value);
    };
    field(note.id.toUtf8());
    field(QByteArray::number(note.createdAt.toMSecsSinceEpoch()));
    field(QByteArray::number(note.updatedAt.toMSecsSinceEpoch()));
    field(note.deleted ? "1" : "0");
    field(QByteArray::number(note.rev));
    field(deviceId.toUtf8());
    return aad;
}

qint64 jsonInt64(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
        return 0;
    return qint64(number);
}

} // namespace corkwren
