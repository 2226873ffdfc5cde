// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/SyncRecords.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corkwren {

// The encryption of a target: one random data key seals every note with XChaCha20-Poly1305, and the
// data key is stored on the target only wrapped under a key derived from the password with Argon2id.
// Everything here is a stateless function over libsodium; a failure is an absent or empty result,
// never a reason, so that nothing about a key or a password can leak into a message.

inline constexpr qsizetype dataKeyLength = 32;
inline constexpr qsizetype nonceLength = 24;
inline constexpr qsizetype tagLength = 16;
inline constexpr qsizetype saltLength = 16;
inline constexpr qsizetype derivedKeyLength = 32;

// What a target's info.json may ask of this device. The memory cap bounds what a damaged or hostile
// file can make it allocate.
inline constexpr quint64 minKdfOps = 1;
inline constexpr quint64 maxKdfOps = 16;
inline constexpr quint64 minKdfMem = 8192;
inline constexpr quint64 maxKdfMem = 1073741824;

inline constexpr char kdfName[] = "argon2id13";

// Prefixes of the associated data. They are part of the target format and must never change:
// keyLabel starts the associated data of a wrapped key, noteLabel that of a sealed note file.
inline constexpr char keyLabel[] = "corkwren-key-v1|";
inline constexpr char noteLabel[] = "corkwren-note-v1";
static_assert(sizeof(keyLabel) - 1 == 16 && sizeof(noteLabel) - 1 == 16);

// One data key as info.json stores it: the 48 bytes of data are the sealed key and its tag, and the
// nonce of that seal is kept apart.
struct WrappedKey
{
    QString id;
    KdfParams kdf;
    QByteArray salt;
    QByteArray nonce;
    QByteArray data;
};

bool cryptoReady();
KdfParams defaultKdfParams();
std::optional<QByteArray> deriveKey(const QString &password, const QByteArray &salt, const KdfParams &kdf);
QByteArray generateKey();
QByteArray seal(const QByteArray &key, const QByteArray &plaintext, const QByteArray &aad);
std::optional<QByteArray> unseal(const QByteArray &key, const QByteArray &sealed, const QByteArray &aad);
QByteArray keyAad(const QString &keyId);
std::optional<WrappedKey> wrapKey(const QByteArray &key, const QString &keyId, const QString &password,
                                  const KdfParams &kdf);
std::optional<QByteArray> unwrapKey(const WrappedKey &wrapped, const QString &password);

} // namespace corkwren
