// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSettings;

namespace corkwren {

// Keeps the secrets of the configured sync target ("password" for WebDAV, "key" for the data key of an
// encrypted target) in the system's credential store. A plain INI file next to the database is only a
// fallback that the caller opts into with writePlainSecret, after the user agreed; reads consult it
// whenever the credential store cannot deliver a value.
//
// Main thread only. Callbacks run from the event loop, always after the call that started them has
// returned. Keychain jobs run one after another in the order they were started, so a write that follows a
// remove of the same name wins, and the other way round.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    SecretStore(const QString &dataFolder, const QString &deviceId, QObject *parent = nullptr);
    ~SecretStore() override;

    // The callback receives the secret, or an empty string when neither the credential store nor the
    // plain file holds it.
    void readSecret(const QString &name, std::function<void(const QString &)> callback);
    // The callback receives true when the credential store now holds the value; any plain copy of the
    // name is then dropped. On false nothing was written anywhere: falling back to the plain file is the
    // caller's decision.
    void writeSecret(const QString &name, const QString &value, std::function<void(bool)> callback);
    // Drops the plain entry at once and starts removing the credential-store entry; a secret that exists
    // nowhere is fine.
    void removeSecret(const QString &name);

    // The plain file is never readable by anyone but its owner, not even while it is being written.
    // Both return false (and log why, never the value) when the file could not be rewritten.
    bool writePlainSecret(const QString &name, const QString &value);
    bool removePlainSecret(const QString &name);

    QString keychainKey(const QString &name) const;

private:
    QString plainSecret(const QString &name) const;
    bool rewritePlainFile(const std::function<void(QSettings &)> &change);

    QString m_dataFolder;
    QString m_plainFilePath;
    QString m_deviceId;
};

} // namespace corkwren
