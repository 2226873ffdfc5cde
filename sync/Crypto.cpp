// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/Crypto.h"

#include <sodium.h>

namespace corkwren {

namespace {

const uchar *bytes(const QByteArray &array)
{
    return reinterpret_cast<const uchar *>(array.constData());
}

uchar *bytes(QByteArray &array)
{
    return reinterpret_cast<uchar *>(array.data());
}

// Clears a buffer that held a password or a key before its memory goes back to the heap. Only
// buffers this file owns alone are wiped: writing to a shared one would only wipe a fresh copy.
void wipe(QByteArray &array)
{
    if (!array.isEmpty())
        sodium_memzero(array.data(), size_t(array.size()));
}

void wipe(QString &text)
{
    if (!text.isEmpty())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
}

} // namespace

bool cryptoReady()
{
    // A function-local static is initialised exactly once, also when several threads arrive first together.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

KdfParams defaultKdfParams()
{
    return KdfParams{3, 268435456};
}

std::optional<QByteArray> deriveKey(const QString &password, const QByteArray &salt, const KdfParams &kdf)
{
    // The parameters come from a file on the target: check them before libsodium allocates anything.
    if (!cryptoReady() || salt.size() != saltLength)
        return std::nullopt;
    if (kdf.ops < minKdfOps || kdf.ops > maxKdfOps || kdf.mem < minKdfMem || kdf.mem > maxKdfMem)
        return std::nullopt;

    // A password typed with a composed "é" on one device and a decomposed one on another must agree.
    QString normalized = password.normalized(QString::NormalizationForm_C);
    QByteArray utf8 = normalized.toUtf8();
    wipe(normalized);

    QByteArray derived(derivedKeyLength, Qt::Uninitialized);
    const int result = crypto_pwhash(bytes(derived), quint64(derived.size()), utf8.constData(), quint64(utf8.size()),
                                     bytes(salt), kdf.ops, size_t(kdf.mem), crypto_pwhash_ALG_ARGON2ID13);
    wipe(utf8);
    if (result != 0) {
        wipe(derived);
        return std::nullopt;
    }
    return derived;
}

QByteArray generateKey()
{
    if (!cryptoReady())
        return {};
    QByteArray key(dataKeyLength, Qt::Uninitialized);
    crypto_aead_xchacha20poly1305_ietf_keygen(bytes(key));
    return key;
}

QByteArray seal(const QByteArray &key, const QByteArray &plaintext, const QByteArray &aad)
{
    if (!cryptoReady() || key.size() != dataKeyLength)
        return {};
    QByteArray sealed(nonceLength + plaintext.size() + tagLength, Qt::Uninitialized);
    uchar *nonce = bytes(sealed);
    randombytes_buf(nonce, size_t(nonceLength));
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + nonceLength, &written, bytes(plaintext),
                                                   quint64(plaintext.size()), bytes(aad), quint64(aad.size()), nullptr,
                                                   nonce, bytes(key)) != 0)
        return {};
    return sealed;
}

std::optional<QByteArray> unseal(const QByteArray &key, const QByteArray &sealed, const QByteArray &aad)
{
    if (!cryptoReady() || key.size() != dataKeyLength || sealed.size() < nonceLength + tagLength)
        return std::nullopt;
    QByteArray plaintext(sealed.size() - nonceLength - tagLength, Qt::Uninitialized);
    // libsodium only verifies the tag when it is given no output buffer, which is what an empty
    // plaintext needs.
    uchar *out = plaintext.isEmpty() ? nullptr : bytes(plaintext);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out, &length, nullptr, bytes(sealed) + nonceLength,
                                                   quint64(sealed.size() - nonceLength), bytes(aad),
                                                   quint64(aad.size()), bytes(sealed), bytes(key)) != 0)
        return std::nullopt;
    return plaintext;
}

QByteArray keyAad(const QString &keyId)
{
    // Binding the id means that a wrapped key copied under another id does not open.
    return QByteArray(keyLabel) + keyId.toUtf8();
}

std::optional<WrappedKey> wrapKey(const QByteArray &key, const QString &keyId, const QString &password,
                                  const KdfParams &kdf)
{
    if (!cryptoReady() || key.size() != dataKeyLength)
        return std::nullopt;
    QByteArray salt(saltLength, Qt::Uninitialized);
    randombytes_buf(bytes(salt), size_t(salt.size()));
    std::optional<QByteArray> kek = deriveKey(password, salt, kdf);
    if (!kek)
        return std::nullopt;
    const QByteArray sealed = seal(*kek, key, keyAad(keyId));
    wipe(*kek);
    if (sealed.size() != nonceLength + dataKeyLength + tagLength)
        return std::nullopt;
    return WrappedKey{keyId, kdf, salt, sealed.left(nonceLength), sealed.mid(nonceLength)};
}

std::optional<QByteArray> unwrapKey(const WrappedKey &wrapped, const QString &password)
{
    // A nonce of another length would shift the boundary between nonce and ciphertext.
    if (wrapped.nonce.size() != nonceLength)
        return std::nullopt;
    std::optional<QByteArray> kek = deriveKey(password, wrapped.salt, wrapped.kdf);
    if (!kek)
        return std::nullopt;
    std::optional<QByteArray> key = unseal(*kek, wrapped.nonce + wrapped.data, keyAad(wrapped.id));
    wipe(*kek);
    // Anything but a 32-byte key could never seal a note; treat it like a key that did not open.
    if (key && key->size() != dataKeyLength) {
        wipe(*key);
        return std::nullopt;
    }
    return key;
}

} // namespace corkwren
