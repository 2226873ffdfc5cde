// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/Crypto.h"
#include "sync/SyncRecords.h"
#include "sync/TargetPaths.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corkwren {

class SyncBackend;
struct TargetChecks;

// The highest "format" this program understands, and the one it writes.
inline constexpr int targetFormat = 1;

// A device that finds several keys with the active id tries only this many of them: each try is a
// full password hash, and a hostile info.json could otherwise list thousands.
inline constexpr int maxUnlockAttempts = 4;

// The parsed info.json: the target's format and whether, and with which key, its notes are sealed.
struct TargetInfo
{
    int format = targetFormat;
    bool encryptionEnabled = false;
    QString activeKeyId;
    QList<WrappedKey> keys;
};

// info.json comes from a place other devices write to: any bytes give a value or nothing, never a
// crash. Absent means damaged (not JSON, not an object, or no "format").
std::optional<TargetInfo> parseTargetInfo(const QByteArray &data);
QByteArray targetInfoJson(const TargetInfo &info);

// A connect: makes the target's folders, probes that the target honours conditional writes, then
// creates info.json for a new target (and its key when it is to be encrypted) or unlocks the key of an
// existing one with the password. What the probe learnt goes into learnt, when given.
ConnectResult prepareTarget(SyncBackend &backend, const ConnectOptions &options, TargetChecks *learnt = nullptr);

// The first step of every pass: re-reads info.json and checks that this device's keys still fit the
// target. A pass never creates a target. On false the report says why and nothing was written.
bool openTarget(SyncBackend &backend, const SyncKeys &keys, SyncReport &report);

} // namespace corkwren
