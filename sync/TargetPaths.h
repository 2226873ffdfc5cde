// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// Where everything lies on a target, relative to the root that the user chose. Every path that a connect
// or a pass reads or writes is made here, so that the layout other devices rely on is written down once.
extern const QString targetTopFolder;   // "CorkWren"
extern const QString targetInfoPath;    // "CorkWren/info.json"
extern const QString targetNotesPath;   // "CorkWren/notes"
extern const QString targetLocksPath;   // "CorkWren/locks"
extern const QString targetDevicesPath; // "CorkWren/devices"

// "CorkWren/notes/<id>.json".
QString notePath(const QString &noteId);
// "CorkWren/devices/<id>.json": the device's record of its last completed pass.
QString deviceRecordPath(const QString &deviceId);

// Of the files in the locks folder, only a device's own and the exclusive locks of others are ever acted
// on. "CorkWren/locks/sync_<id>.json": the advisory lock of a device that is syncing.
QString syncLockPath(const QString &deviceId);
// Whether a file of the locks folder, by its name, is an exclusive lock ("exclusive_…").
bool isExclusiveLockName(const QString &fileName);
// "CorkWren/locks/probe_<id>.json": the file of the probe of conditional writes.
QString probeFilePath(const QString &deviceId);
// "CorkWren/locks/probe_<id>", a folder of the device's own that it locks to see whether the target's
// locks keep a writer without the token out, and the file it writes into it.
QString lockProbeFolder(const QString &deviceId);
QString lockProbeFilePath(const QString &deviceId);

} // namespace corkwren
