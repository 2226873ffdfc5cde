// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/SecretStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <qt6keychain/keychain.h>

#include <filesystem>
#include <system_error>

namespace corkwren {

namespace {

const QString serviceName = QStringLiteral("CorkWren");

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions groupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther;

void warnPlainFile(const QString &reason)
{
    qWarning("CorkWren: could not write the plain secrets file: %s", qUtf8Printable(reason));
}

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

SecretStore::SecretStore(const QString &dataFolder, const QString &deviceId, QObject *parent)
    : QObject(parent)
    , m_dataFolder(dataFolder)
    , m_plainFilePath(dataFolder + QStringLiteral("/sync-secrets.ini"))
    , m_deviceId(deviceId)
{}

SecretStore::~SecretStore()
{
    // The credential store answers a job through a pointer it was given when the job started, whether or not
    // the job still exists by then; deleting an unfinished job along with its parent would crash at that
    // answer. A job let go here finishes on its own and deletes itself; its callback went with this object.
    for (QKeychain::Job *job : findChildren<QKeychain::Job *>(Qt::FindDirectChildrenOnly))
        job->setParent(nullptr);
}

QString SecretStore::keychainKey(const QString &name) const
{
    return QStringLiteral("sync-%1-%2").arg(m_deviceId, name);
}

void SecretStore::readSecret(const QString &name, std::function<void(const QString &)> callback)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName, this);
    job->setKey(keychainKey(name));
    connect(job, &QKeychain::Job::finished, this,
            [this, name, callback = std::move(callback)](QKeychain::Job *finished) {
                // A missing entry, a locked keyring and no keyring at all are all answered from the plain file;
                // none of them is worth a log line, since a read at every start would repeat it.
                const auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
                callback(read->error() == QKeychain::NoError ? read->textData() : plainSecret(name));
            });
    job->start();
}

void SecretStore::writeSecret(const QString &name, const QString &value, std::function<void(bool)> callback)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName, this);
    job->setKey(keychainKey(name));
    job->setTextData(value);
    connect(job, &QKeychain::Job::finished, this,
            [this, name, callback = std::move(callback)](QKeychain::Job *finished) {
                if (finished->error() != QKeychain::NoError) {
                    qWarning("CorkWren: keychain write failed: %s", qUtf8Printable(finished->errorString()));
                    callback(false);
                    return;
                }
                // The keychain now holds the secret; a plain copy left from an earlier failure must not outlive it.
                removePlainSecret(name);
                callback(true);
            });
    job->start();
}

void SecretStore::removeSecret(const QString &name)
{
    removePlainSecret(name);
    auto *job = new QKeychain::DeletePasswordJob(serviceName, this);
    job->setKey(keychainKey(name));
    job->start();
}

bool SecretStore::writePlainSecret(const QString &name, const QString &value)
{
    return rewritePlainFile([&](QSettings &settings) { settings.setValue(name, value); });
}

bool SecretStore::removePlainSecret(const QString &name)
{
    if (!QFileInfo::exists(m_plainFilePath))
        return true;
    {
        const QSettings settings(m_plainFilePath, QSettings::IniFormat);
        if (!settings.contains(name))
            return true;
    }
    return rewritePlainFile([&](QSettings &settings) { settings.remove(name); });
}

QString SecretStore::plainSecret(const QString &name) const
{
    if (!QFileInfo::exists(m_plainFilePath))
        return {};
    const QSettings settings(m_plainFilePath, QSettings::IniFormat);
    return settings.value(name).toString();
}

bool SecretStore::rewritePlainFile(const std::function<void(QSettings &)> &change)
{
    const bool exists = QFileInfo::exists(m_plainFilePath);
    // A file from elsewhere may be open to others; close it before anything more goes into it.
    if (exists && (QFile::permissions(m_plainFilePath) & groupOrOthers) &&
        !QFile::setPermissions(m_plainFilePath, ownerOnly)) {
        warnPlainFile(QStringLiteral("cannot restrict its permissions"));
        return false;
    }

    // QSettings creates a new file with the process's umask and replaces an old one through temporary files
    // of its own, so it must not write next to the real file. The new version is put together in a folder
    // only the owner can enter, made owner-only there, and then renamed over the old one in a single step:
    // at no moment is a copy of the secrets open to anyone else.
    QTemporaryDir scratch(m_dataFolder + QStringLiteral("/.sync-secrets-XXXXXX"));
    if (!scratch.isValid()) {
        warnPlainFile(scratch.errorString());
        return false;
    }
    if (!QFile::setPermissions(scratch.path(), ownerOnly | QFileDevice::ExeOwner)) {
        warnPlainFile(QStringLiteral("cannot restrict the permissions of its scratch folder"));
        return false;
    }
    const QString draft = scratch.filePath(QStringLiteral("sync-secrets.ini"));
    if (exists && !QFile::copy(m_plainFilePath, draft)) {
        warnPlainFile(QStringLiteral("cannot read it"));
        return false;
    }
    {
        QSettings settings(draft, QSettings::IniFormat);
        change(settings);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            warnPlainFile(settings.status() == QSettings::FormatError ? QStringLiteral("its contents are malformed")
                                                                      : QStringLiteral("cannot write it"));
            return false;
        }
    }
    if (!QFile::setPermissions(draft, ownerOnly)) {
        warnPlainFile(QStringLiteral("cannot restrict its permissions"));
        return false;
    }
    std::error_code error;
    std::filesystem::rename(nativePath(draft), nativePath(m_plainFilePath), error);
    if (error) {
        warnPlainFile(QString::fromStdString(error.message()));
        return false;
    }
    return true;
}

} // namespace corkwren
