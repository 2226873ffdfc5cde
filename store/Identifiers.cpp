// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/Identifiers.h"

#include <QDateTime>
#include <QRandomGenerator64>
#include <QUuid>

#include <array>

namespace corkwren {

QString newId()
{
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    std::array<char, 16> bytes{};
    for (int i = 0; i < 6; ++i)
        bytes[i] = char((now >> (8 * (5 - i))) & 0xff);
    QRandomGenerator64 *random = QRandomGenerator64::system();
    for (size_t i = 6; i < bytes.size(); ++i)
        bytes[i] = char(random->generate() & 0xff);
    bytes[6] = char((bytes[6] & 0x0f) | 0x70);
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).toString(QUuid::WithoutBraces);
}

} // namespace corkwren
