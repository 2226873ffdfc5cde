// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/NoteFile.h"

#include "sync/Crypto.h"
#include "sync/JsonNumbers.h"
#include "sync/TargetPaths.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace corkwren {

// Turns a note and its version vector into the JSON file a target holds, reads such a file back,
// and tells the names of note files from others. A file has plain header fields beside a content
// object, which is either readable or sealed as the keys demand. noteAad ties the header to the
// sealed content, so encodeNoteFile and decodeNoteFile must feed it the same values or nothing
// opens. contentHash stands apart from the file format: it reduces a note to the text that
// conflictCopyId builds its ids on.
const QRegularExpression &noteFileNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\\.json$"));
    return pattern;
}

QString noteIdOfFileName(const QString &fileName)
{
    // A listing names thousands of them, nearly all in exactly this form, which is told without the
    // pattern; any other name is left to it.
    constexpr qsizetype idLength = 36;
    const auto isIdCharacter = [](qsizetype i, QChar c) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            return c == u'-';
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    };
    // The usual name has 36 + 5 = 41 characters.
    if (fileName.size() == idLength + 5 && fileName.endsWith(QLatin1String(".json"))) {
        qsizetype i = 0;
        // Stops at the first character that does not fit: an uppercase "A" at index 3 leaves i at
        // 3, and the name goes on to the pattern.
        while (i < idLength && isIdCharacter(i, fileName[i]))
            ++i;
        if (i == idLength)
            return fileName.left(idLength);
    }
    const QRegularExpressionMatch match = noteFileNamePattern().match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Same form as the id in a file name, lowercase only. learnDeviceNames relies on this before it
// builds a path from an id that another device wrote.
bool isNoteId(const QString &id)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

// Every deletion gives the same word, whatever colour or text the row still holds; conflictCopyId
// therefore clears the deleted flag first. The order of the fields and the separators must stay as
// they are, or devices would derive different ids for the same conflict copy.
QString contentHash(const Note &note)
{
    if (note.deleted)
        return QStringLiteral("deleted");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(note.body.toUtf8());
    // The zero byte keeps body "ab" with colour "c" apart from body "a" with colour "bc". The
    // length is given because a view made from the literal alone would end before the zero.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(note.color.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(note.conflictOf.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

QJsonObject noteContent(const Note &note, const VersionVector &vector)
{
    QJsonObject content;
    content.insert(QStringLiteral("body"), note.deleted ? QString() : note.body);
    content.insert(QStringLiteral("color"), note.color);
    content.insert(QStringLiteral("conflictOf"), note.deleted ? QString() : note.conflictOf);
    // An empty vector is left out altogether, so that a reader gets no vector instead of an empty
    // one.
    if (!vector.isEmpty())
        content.insert(QStringLiteral("versionVector"), vector.toJson());
    return content;
}

// Joins the header fields in a fixed order, as in "corkwren-note-v1|<id>|1000|2000|0|3|<deviceId>"
// for a live note at rev 3. The header is readable in a sealed file, but changing one of these
// fields there makes unseal fail.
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

QByteArray encodeNoteFile(const Note &note, const QString &deviceId, const SyncKeys &keys, const VersionVector &vector)
{
    // deviceId names the writer: the device writing the file, also for a note created elsewhere.
    QJsonObject file;
    file.insert(QStringLiteral("v"), 1);
    file.insert(QStringLiteral("id"), note.id);
    // Times and rev travel as doubles, exact up to 2^53, while noteAad uses the integers: a sealed
    // file opens only if they come back unchanged.
    file.insert(QStringLiteral("createdAt"), double(note.createdAt.toMSecsSinceEpoch()));
    file.insert(QStringLiteral("updatedAt"), double(note.updatedAt.toMSecsSinceEpoch()));
    file.insert(QStringLiteral("deleted"), note.deleted);
    file.insert(QStringLiteral("rev"), double(note.rev));
    file.insert(QStringLiteral("deviceId"), deviceId);
    const QJsonObject content = noteContent(note, vector);
    if (!keys.encrypted) {
        file.insert(QStringLiteral("content"), content);
    } else {
        const QByteArray plain = QJsonDocument(content).toJson(QJsonDocument::Compact);
        const QByteArray sealed = seal(keys.key, plain, noteAad(note, deviceId));
        // An empty result means that sealing failed; it must not be written as a file.
        if (sealed.isEmpty())
            return {};
        file.insert(QStringLiteral("keyId"), keys.keyId);
        file.insert(QStringLiteral("sealed"), QString::fromLatin1(sealed.toBase64()));
    }
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

// The id comes from the file's name, and the file must repeat it. A result without a note carries
// the fault instead, and foldArtefacts counts such a file as unreadable.
DecodedNoteFile decodeNoteFile(const QByteArray &data, const QString &id, const SyncKeys &keys)
{
    const auto fault = [](NoteFileFault why) { return DecodedNoteFile{std::nullopt, why, std::nullopt, QString()}; };
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return fault(NoteFileFault::NotAnObject);
    const QJsonObject file = document.object();
    if (file.value(QStringLiteral("id")).toString() != id)
        return fault(NoteFileFault::WrongId);
    // A missing version reads as 0 and 1.5 does too, so both are refused here.
    if (jsonInt(file.value(QStringLiteral("v"))) != 1)
        return fault(NoteFileFault::WrongVersion);

    // The header is read before the content because noteAad needs these fields to open the seal.
    Note note;
    note.id = id;
    note.createdAt = utcFromMSecs(jsonInt64(file.value(QStringLiteral("createdAt"))));
    note.updatedAt = utcFromMSecs(jsonInt64(file.value(QStringLiteral("updatedAt"))));
    note.deleted = file.value(QStringLiteral("deleted")).toBool(false);
    note.rev = jsonInt64(file.value(QStringLiteral("rev")));

    QJsonObject content;
    if (keys.encrypted) {
        // With encryption on, readable content is not accepted in place of sealed content.
        if (!file.contains(QStringLiteral("sealed")))
            return fault(NoteFileFault::NotSealed);
        // Checked before opening, so that a file under another key is told apart from one that
        // fails to open.
        if (file.value(QStringLiteral("keyId")).toString() != keys.keyId)
            return fault(NoteFileFault::OtherKey);
        // The device id is the one in the file, its writer's, not this device's.
        const QByteArray aad = noteAad(note, file.value(QStringLiteral("deviceId")).toString());
        const QByteArray sealed = QByteArray::fromBase64(file.value(QStringLiteral("sealed")).toString().toLatin1());
        const std::optional<QByteArray> plain = unseal(keys.key, sealed, aad);
        if (!plain)
            return fault(NoteFileFault::DoesNotOpen);
        content = QJsonDocument::fromJson(*plain).object();
    } else {
        if (file.contains(QStringLiteral("sealed")))
            return fault(NoteFileFault::Sealed);
        if (!file.contains(QStringLiteral("content")))
            return fault(NoteFileFault::NoContent);
        content = file.value(QStringLiteral("content")).toObject();
    }
    note.color = content.value(QStringLiteral("color")).toString();
    // A writer that kept the text in a tombstone would otherwise make a deletion look like an edit to
    // that text, and a local edit that happens to match it would be deleted without a conflict copy.
    if (!note.deleted) {
        note.body = content.value(QStringLiteral("body")).toString();
        note.conflictOf = content.value(QStringLiteral("conflictOf")).toString();
    }
    DecodedNoteFile decoded{note, NoteFileFault::None, std::nullopt, file.value(QStringLiteral("deviceId")).toString()};
    if (content.contains(QStringLiteral("versionVector"))) {
        bool outOfBounds = false;
        decoded.vector = VersionVector::fromJson(content.value(QStringLiteral("versionVector")), &outOfBounds);
        // A vector out of bounds refuses the whole file, although the note itself was read.
        if (outOfBounds)
            return fault(NoteFileFault::HistoryOutOfBounds);
    }
    return decoded;
}

} // namespace corkwren
