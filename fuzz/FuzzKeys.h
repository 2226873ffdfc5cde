// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/SyncRecords.h"

#include <QString>

namespace corkwren {

// The key of the fuzzed sealed note files. The corpus holds files sealed with it, so that mutated
// inputs reach the decryption and the content behind it, not only the outer JSON.
inline SyncKeys fuzzKeys()
{
    return SyncKeys{true, QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"), QByteArray(32, '\x42')};
}

// The id the fuzzed files claim in their names.
inline QString fuzzNoteId()
{
    return QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c");
}

// The device that writes the seed files and the files written again from fuzzed input.
inline QString fuzzDeviceId()
{
    return QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5e");
}

} // namespace corkwren
