// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/Identifiers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator64>
#include <QUuid>

#include <array>

namespace corkwren {

namespace {

// 48 bits of milliseconds, the version and variant bits, and 74 bits of whatever rest is given.
QString version7(qint64 msecs, std::array<char, 16> bytes)
{
    const quint64 time = quint64(msecs) & 0xffffffffffffULL;
    // Most significant byte first, with shifts from 40 down to 0, so ids compared as text compare
    // by time.
    for (int i = 0; i < 6; ++i)
        bytes[i] = char((time >> (8 * (5 - i))) & 0xff);
    // The low four bits stay as given: 0xab becomes 0x7b.
    bytes[6] = char((bytes[6] & 0x0f) | 0x70);
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).toString(QUuid::WithoutBraces);
}

} // namespace

QString newId()
{
    std::array<char, 16> bytes{};
    QRandomGenerator64 *random = QRandomGenerator64::system();
    // Bytes 0 to 5 stay zero here, as version7 overwrites them with the time.
    for (size_t i = 6; i < bytes.size(); ++i)
        bytes[i] = char(random->generate() & 0xff);
    return version7(QDateTime::currentMSecsSinceEpoch(), bytes);
}

QString derivedId(qint64 msecs, const QByteArray &seed)
{
    const QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
    std::array<char, 16> bytes{};
    // Takes digest bytes 6 to 15 of 32. Another choice of bytes would change the id derived from
    // the same facts, so devices would no longer agree.
    for (size_t i = 6; i < bytes.size(); ++i)
        bytes[i] = digest[qsizetype(i)];
    return version7(msecs, bytes);
}

} // namespace corkwren
