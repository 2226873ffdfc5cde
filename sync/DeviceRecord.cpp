// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/DeviceRecord.h"

#include "store/Identifiers.h"
#include "store/NoteStore.h"
#include "sync/Crypto.h"
#include "sync/JsonNumbers.h"
#include "sync/NoteFile.h"
#include "sync/PassContext.h"
#include "sync/SyncLedger.h"
#include "sync/TargetPaths.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>

#include <algorithm>

namespace corkwren {

namespace {

// What a sealed host name is bound to: the record of this one device.
QByteArray deviceNameAad(const QString &deviceId)
{
    return QByteArrayLiteral("device-name|") + deviceId.toUtf8();
}

} // namespace

// Two databases under one device id make versions that every device takes for the same one: an edit of
// one of them would be judged a copy of the other's, or older than it, and lost. The device record tells:
// this database knows the records it put there, so a record with another instance value, or a later or
// different one than it wrote, was written by another database under its id: a copy of it (a data folder
// copied to another computer, or the database that an older backup of this one replaced). This one then
// takes a new id before it writes anything, and builds on its history under that. A record older than this
// database's own last one is its own, from a target that went back.
bool checkIdentity(PassContext &pass)
{
    const BackendResult record = pass.backend.read(deviceRecordPath(pass.deviceId), recordSizeCap);
    // A target that cannot be reached now fails the pass here as it would at its next step; a record that
    // cannot be read (too large, a link where a file should be) tells nothing, like one of an older writer.
    if (record.status == BackendStatus::Cancelled || record.status == BackendStatus::AuthFailed ||
        record.status == BackendStatus::NetworkError) {
        pass.backendFailure(record.status, record.message);
        return false;
    }
    if (record.status != BackendStatus::Ok)
        return true;
    const QJsonObject fields = QJsonDocument::fromJson(record.data).object();
    const QString instance = fields.value(QStringLiteral("instance")).toString();
    const DevicePass found{jsonInt64(fields.value(QStringLiteral("pass"))),
                           fields.value(QStringLiteral("passId")).toString()};
    // A record of an older writer, or none of this program's: it tells nothing about who else writes.
    if (instance.isEmpty() || found.number <= 0 || found.id.isEmpty())
        return true;
    bool ok = false;
    const QString ownInstance = pass.store.deviceInstance(&ok);
    DevicePasses passes = ok ? pass.ledger.devicePasses(&ok) : DevicePasses();
    if (!ok) {
        pass.storeFailure();
        return false;
    }
    if (instance == ownInstance && (found == passes.confirmed || found == passes.sent)) {
        // The last record sent did arrive; from now on that is the one to find.
        if (!(found == passes.confirmed)) {
            passes.confirmed = found;
            if (!pass.ledger.saveDevicePasses(passes)) {
                pass.storeFailure();
                return false;
            }
        }
        return true;
    }
    if (instance == ownInstance && found.number < passes.confirmed.number)
        return true;
    // Once per program run at most: a target whose record claims the new id straight away is not followed
    // from one id to the next.
    if (pass.store.renewedDeviceId()) {
        pass.report.message = QCoreApplication::translate(
            "SyncEngine", "Another copy of this computer's notes database syncs with this target under the same "
                          "device. Sync stops here until CorkWren is started again.");
        return false;
    }
    if (!pass.store.renewDeviceId()) {
        pass.storeFailure();
        return false;
    }
    pass.deviceId = pass.store.deviceId();
    pass.report.newDeviceId = true;
    return true;
}

bool writeDeviceRecord(PassContext &pass)
{
    // The record is noted before it is sent: one whose answer never comes back is still this database's
    // own when the next pass finds it.
    bool ok = false;
    const QString instance = pass.store.deviceInstance(&ok);
    DevicePasses passes = ok ? pass.ledger.devicePasses(&ok) : DevicePasses();
    if (!ok)
        return false;
    passes.sent = DevicePass{qMax(passes.confirmed.number, passes.sent.number) + 1, newId()};
    if (!pass.ledger.saveDevicePasses(passes))
        return false;
    QJsonObject record;
    record.insert(QStringLiteral("deviceId"), pass.deviceId);
    record.insert(QStringLiteral("os"), QSysInfo::productType());
    record.insert(QStringLiteral("appVersion"), QCoreApplication::applicationVersion());
    record.insert(QStringLiteral("lastSync"), double(pass.clock()));
    record.insert(QStringLiteral("instance"), instance);
    record.insert(QStringLiteral("pass"), double(passes.sent.number));
    record.insert(QStringLiteral("passId"), passes.sent.id);
    // The name the user knows the computer by, for the strips of its conflict copies elsewhere. Where the
    // notes are sealed the name is too: the target's host learns no more than before.
    if (const QString host = QSysInfo::machineHostName(); !host.isEmpty()) {
        if (pass.keys.encrypted)
            record.insert(
                QStringLiteral("sealedHostName"),
                QString::fromLatin1(seal(pass.keys.key, host.toUtf8(), deviceNameAad(pass.deviceId)).toBase64()));
        else
            record.insert(QStringLiteral("hostName"), host);
    }
    const BackendResult written = pass.backend.write(
        deviceRecordPath(pass.deviceId), QJsonDocument(record).toJson(QJsonDocument::Indented), WriteCondition{});
    // For a person the record is advisory, and the next pass takes the one sent for its own either way: a
    // write that failed does not fail the pass.
    if (written.status != BackendStatus::Ok)
        return true;
    passes.confirmed = passes.sent;
    return pass.ledger.saveDevicePasses(passes);
}

bool learnDeviceNames(PassContext &pass)
{
    QSet<QString> asked;
    for (const QString &id : std::as_const(pass.report.changedNotes)) {
        bool ok = false;
        const std::optional<Note> note = pass.store.note(id, &ok);
        if (!ok)
            return false;
        if (!note || note->deleted || note->conflictOf.isEmpty())
            continue;
        const QStringList devices = pass.ledger.versionDevices(id, &ok);
        if (!ok)
            return false;
        for (const QString &device : devices) {
            if (device == pass.deviceId || asked.contains(device))
                continue;
            asked.insert(device);
            const bool known = !pass.ledger.deviceName(device, &ok).isEmpty();
            if (!ok)
                return false;
            // Only a well-formed id names a file: a vector is another device's word.
            if (known || !isNoteId(device))
                continue;
            const BackendResult record = pass.backend.read(deviceRecordPath(device), recordSizeCap);
            if (record.status != BackendStatus::Ok)
                continue;
            const QJsonObject fields = QJsonDocument::fromJson(record.data).object();
            QString name = fields.value(QStringLiteral("hostName")).toString();
            if (pass.keys.encrypted) {
                const QByteArray sealed =
                    QByteArray::fromBase64(fields.value(QStringLiteral("sealedHostName")).toString().toLatin1());
                const std::optional<QByteArray> opened = unseal(pass.keys.key, sealed, deviceNameAad(device));
                name = opened ? QString::fromUtf8(*opened) : QString();
            }
            // A name for one line of a strip: printable, short; anything else is no name.
            name = name.simplified().left(64);
            if (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isPrint(); }) &&
                !pass.ledger.saveDeviceName(device, name))
                return false;
        }
    }
    return true;
}

} // namespace corkwren
