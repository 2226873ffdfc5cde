// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/Target.h"

#include "store/Identifiers.h"
#include "sync/JsonNumbers.h"
#include "sync/TargetProbe.h"
#include "sync/backends/SyncBackend.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QScopeGuard>
#include <QThread>

#include <initializer_list>

namespace corkwren {

namespace {

QString damagedText()
{
    return QCoreApplication::translate("SyncEngine", "The target's info.json is damaged.");
}

QString newerText()
{
    return QCoreApplication::translate("SyncEngine",
                                       "This sync target was set up by a newer CorkWren. Please update this copy.");
}

QString needsPasswordText()
{
    return QCoreApplication::translate("SyncEngine", "Sync needs the encryption password.");
}

QString downgradeText()
{
    return QCoreApplication::translate("SyncEngine",
                                       "This target was set up with encryption on this device, but it now says it "
                                       "isn't encrypted, so nothing was written to it. If that is expected, stop "
                                       "syncing on this device first, then set the target up again.");
}

QByteArray base64Member(const QJsonObject &object, const QString &key)
{
    return QByteArray::fromBase64(object.value(key).toString().toLatin1());
}

// A create-only write on a target that would take the condition as decoration: under a lock over the
// whole top folder, this side looks whether the file is there and writes it only if it is not. Another
// device setting up the same target at the same moment waits for the lock and then finds the file.
BackendResult createUnderLock(SyncBackend &backend, const QString &path, const QByteArray &data)
{
    BackendResult locked = backend.beginWrites(targetTopFolder);
    for (int pause = 50; locked.status == BackendStatus::Changed && pause <= 1600; pause *= 2) {
        QThread::msleep(quint64(pause));
        locked = backend.beginWrites(targetTopFolder);
    }
    if (locked.status != BackendStatus::Ok)
        return locked;
    const auto release = qScopeGuard([&backend] { backend.endWrites(); });
    const BackendResult existing = backend.read(path, recordSizeCap);
    if (existing.status != BackendStatus::NotFound)
        return existing.status == BackendStatus::Ok || existing.status == BackendStatus::TooLarge
                   ? BackendResult::failure(BackendStatus::Changed, QStringLiteral("%1 exists.").arg(path))
                   : existing;
    return backend.write(path, data, {WriteMode::CreateOnly, {}});
}

ConnectResult connectFailed(const QString &message)
{
    ConnectResult result;
    result.status = ConnectStatus::ConnectFailed;
    result.message = message;
    return result;
}

// A backend's failure on the way to the target: the place is wrong unless the login was refused.
ConnectResult connectFailed(const BackendResult &failure)
{
    ConnectResult result = connectFailed(failure.message);
    result.fault = failure.status == BackendStatus::AuthFailed ? ConnectFault::Login : ConnectFault::Location;
    result.problem = failure.problem;
    return result;
}

ConnectResult withStatus(ConnectStatus status)
{
    ConnectResult result;
    result.status = status;
    return result;
}

// Joins a target whose info.json exists: a plain one as it is, an encrypted one with the password.
ConnectResult joinTarget(const QByteArray &data, const ConnectOptions &options)
{
    const std::optional<TargetInfo> info = parseTargetInfo(data);
    if (!info)
        return connectFailed(damagedText());
    if (info->format > targetFormat)
        return connectFailed(newerText());
    if (!info->encryptionEnabled) {
        if (options.knownEncrypted)
            return connectFailed(downgradeText());
        // Asking for encryption does not turn an existing plain target encrypted, and going on in the
        // clear is the user's choice, not this connect's.
        if (options.encrypt)
            return withStatus(ConnectStatus::NotEncrypted);
        ConnectResult result = withStatus(ConnectStatus::Connected);
        result.encrypted = false;
        return result;
    }
    if (options.password.isEmpty()) {
        // Connecting again to a target whose key this device holds: nothing to unlock.
        if (options.heldKey.size() == dataKeyLength && options.heldKeyId == info->activeKeyId) {
            ConnectResult result = withStatus(ConnectStatus::Connected);
            result.encrypted = true;
            result.keyId = options.heldKeyId;
            result.key = options.heldKey;
            return result;
        }
        return withStatus(ConnectStatus::PasswordNeeded);
    }

    int attempts = 0;
    for (const WrappedKey &wrapped : info->keys) {
        if (wrapped.id != info->activeKeyId)
            continue;
        if (++attempts > maxUnlockAttempts)
            break;
        std::optional<QByteArray> key = unwrapKey(wrapped, options.password);
        if (!key)
            continue;
        ConnectResult result = withStatus(ConnectStatus::Connected);
        result.encrypted = true;
        result.keyId = wrapped.id;
        result.key = *key;
        return result;
    }
    return withStatus(ConnectStatus::WrongPassword);
}

} // namespace

std::optional<TargetInfo> parseTargetInfo(const QByteArray &data)
{
    // Text that is not JSON, or not an object, gives an empty object; so does an empty file.
    const QJsonObject root = QJsonDocument::fromJson(data).object();
    if (!root.contains(QLatin1String("format")))
        return std::nullopt;

    TargetInfo info;
    info.format = jsonInt(root.value(QLatin1String("format")));
    const QJsonObject encryption = root.value(QLatin1String("encryption")).toObject();
    info.encryptionEnabled = encryption.value(QLatin1String("enabled")).toBool(false);
    info.activeKeyId = encryption.value(QLatin1String("activeKeyId")).toString();
    const QJsonArray keys = encryption.value(QLatin1String("keys")).toArray();
    for (const auto &value : keys) {
        // A key with missing members cannot be unwrapped later, but it does not make the file damaged.
        const QJsonObject object = value.toObject();
        WrappedKey key;
        key.id = object.value(QLatin1String("id")).toString();
        key.kdf.ops = jsonUInt64(object.value(QLatin1String("ops")));
        key.kdf.mem = jsonUInt64(object.value(QLatin1String("mem")));
        key.salt = base64Member(object, QStringLiteral("salt"));
        key.nonce = base64Member(object, QStringLiteral("nonce"));
        key.data = base64Member(object, QStringLiteral("data"));
        info.keys.append(key);
    }
    return info;
}

QByteArray targetInfoJson(const TargetInfo &info)
{
    QJsonObject encryption{{QStringLiteral("enabled"), info.encryptionEnabled}};
    if (info.encryptionEnabled) {
        QJsonArray keys;
        for (const WrappedKey &key : info.keys) {
            keys.append(QJsonObject{
                {QStringLiteral("id"), key.id},
                {QStringLiteral("kdf"), QLatin1String(kdfName)},
                {QStringLiteral("ops"), double(key.kdf.ops)},
                {QStringLiteral("mem"), double(key.kdf.mem)},
                {QStringLiteral("salt"), QString::fromLatin1(key.salt.toBase64())},
                {QStringLiteral("nonce"), QString::fromLatin1(key.nonce.toBase64())},
                {QStringLiteral("data"), QString::fromLatin1(key.data.toBase64())},
            });
        }
        encryption.insert(QStringLiteral("activeKeyId"), info.activeKeyId);
        encryption.insert(QStringLiteral("keys"), keys);
    }
    const QJsonObject root{{QStringLiteral("format"), info.format}, {QStringLiteral("encryption"), encryption}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

ConnectResult prepareTarget(SyncBackend &backend, const ConnectOptions &options, TargetChecks *learnt)
{
    BackendResult probe = backend.check();
    if (probe.problem == TargetProblem::FolderMissing && options.createFolder) {
        const BackendResult made = backend.makeDirectory(QString());
        if (made.status != BackendStatus::Ok) {
            // Refused for a reason of the folder's own (the one above it is missing too, say): the folder
            // is still not there, and the address is what to look at.
            ConnectResult result = connectFailed(made);
            if (made.status == BackendStatus::Error || made.status == BackendStatus::NotFound)
                result.problem = TargetProblem::FolderMissing;
            return result;
        }
        probe = backend.check();
    }
    if (probe.status != BackendStatus::Ok)
        return connectFailed(probe);
    if (options.knownEncrypted) {
        // Before anything is written, even a folder: a target turned plain is refused untouched.
        const BackendResult existing = backend.read(targetInfoPath, recordSizeCap);
        const std::optional<TargetInfo> info =
            existing.status == BackendStatus::Ok ? parseTargetInfo(existing.data) : std::nullopt;
        if (info && !info->encryptionEnabled)
            return connectFailed(downgradeText());
    }
    // One level at a time, parents first: a WebDAV server creates no missing parents.
    for (const QString &directory : {targetTopFolder, targetNotesPath, targetLocksPath, targetDevicesPath}) {
        const BackendResult made = backend.makeDirectory(directory);
        if (made.status != BackendStatus::Ok)
            return connectFailed(made);
    }

    // Before info.json is read or made: on a target that takes conditional writes as plain ones and has
    // no locks to make up for it, devices would overwrite each other's notes unseen, so this device must
    // not join it at all.
    const QString deviceId = options.deviceId.isEmpty() ? newId() : options.deviceId;
    backend.setLockOwner(deviceId);
    TargetChecks checks;
    const ProbeResult conditions = verifyTarget(backend, deviceId, checks);
    if (conditions.failure.status != BackendStatus::Ok)
        return connectFailed(conditions.failure);
    if (!checks.usable())
        return connectFailed(probeRefusalText(checks));
    if (learnt)
        *learnt = checks;
    if (checks.writesOnlyUnderLock())
        backend.setWritesNeedLock(true);

    // The second round only follows a lost creation race: another device wrote info.json between
    // this device's read and its create-only write, and this device joins that target instead.
    for (int round = 0; round < 2; ++round) {
        const BackendResult existing = backend.read(targetInfoPath, recordSizeCap);
        if (existing.status == BackendStatus::Ok)
            return joinTarget(existing.data, options);
        if (existing.status == BackendStatus::TooLarge)
            return connectFailed(damagedText());
        if (existing.status != BackendStatus::NotFound)
            return connectFailed(existing);

        TargetInfo info;
        info.format = targetFormat;
        QString keyId;
        QByteArray key;
        if (options.encrypt) {
            if (options.password.isEmpty())
                return withStatus(ConnectStatus::PasswordNeeded);
            if (options.password != options.confirmPassword)
                return withStatus(ConnectStatus::PasswordMismatch);
            keyId = newId();
            key = generateKey();
            const std::optional<WrappedKey> wrapped =
                key.isEmpty() ? std::nullopt : wrapKey(key, keyId, options.password, options.kdf);
            if (!wrapped)
                return connectFailed(QCoreApplication::translate("SyncEngine", "Could not set up encryption."));
            info.encryptionEnabled = true;
            info.activeKeyId = keyId;
            info.keys = {*wrapped};
        }

        // Create-only, so that of two devices setting up the same folder at once exactly one wins;
        // the target's format and key are never rewritten afterwards.
        const BackendResult created =
            checks.writesOnlyUnderLock()
                ? createUnderLock(backend, targetInfoPath, targetInfoJson(info))
                : backend.write(targetInfoPath, targetInfoJson(info), {WriteMode::CreateOnly, {}});
        if (created.status == BackendStatus::Ok) {
            ConnectResult result = withStatus(ConnectStatus::Connected);
            result.created = true;
            result.encrypted = info.encryptionEnabled;
            result.keyId = keyId;
            result.key = key;
            return result;
        }
        if (created.status != BackendStatus::Changed)
            return connectFailed(created);
    }
    return connectFailed(QCoreApplication::translate("SyncEngine", "Could not read the target's info.json."));
}

bool openTarget(SyncBackend &backend, const SyncKeys &keys, SyncReport &report)
{
    const BackendResult read = backend.read(targetInfoPath, recordSizeCap);
    if (read.status == BackendStatus::TooLarge) {
        report.status = SyncStatus::SyncFailed;
        report.message = damagedText();
        return false;
    }
    if (read.status == BackendStatus::NotFound) {
        // Usually an unmounted share or a wrong folder: creating a target here would split the devices.
        report.status = SyncStatus::SyncFailed;
        report.message = QCoreApplication::translate(
            "SyncEngine", "The sync target wasn't found. If it is a network folder, check that it is mounted.");
        return false;
    }
    if (read.status != BackendStatus::Ok) {
        report.status = read.status == BackendStatus::Cancelled ? SyncStatus::SyncCancelled : SyncStatus::SyncFailed;
        report.message = read.message;
        return false;
    }

    const std::optional<TargetInfo> info = parseTargetInfo(read.data);
    if (!info || info->format > targetFormat) {
        report.status = SyncStatus::SyncFailed;
        report.message = info ? newerText() : damagedText();
        return false;
    }

    if (!keys.encrypted && !info->encryptionEnabled)
        return true;
    if (!keys.encrypted) {
        report.status = SyncStatus::SyncNeedsPassword;
        report.message = needsPasswordText();
        return false;
    }
    if (!info->encryptionEnabled) {
        // Never write in the clear to a target that this device believes encrypted.
        report.status = SyncStatus::SyncFailed;
        report.message =
            QCoreApplication::translate("SyncEngine", "The target now says it isn't encrypted, so nothing was "
                                                      "synced. Set up sync again if this is expected.");
        return false;
    }
    if (keys.key.isEmpty() || keys.keyId != info->activeKeyId) {
        // The target's active key changed, or this device lost its key: the password is needed again.
        report.status = SyncStatus::SyncNeedsPassword;
        report.message = needsPasswordText();
        return false;
    }
    return true;
}

} // namespace corkwren
