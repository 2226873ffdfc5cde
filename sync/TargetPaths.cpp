// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/TargetPaths.h"

namespace corkwren {

// Defined in this order in this one file, so that each path is built from an initialised top folder.
const QString targetTopFolder = QStringLiteral("CorkWren");
const QString targetInfoPath = targetTopFolder + QStringLiteral("/info.json");
const QString targetNotesPath = targetTopFolder + QStringLiteral("/notes");
const QString targetLocksPath = targetTopFolder + QStringLiteral("/locks");
const QString targetDevicesPath = targetTopFolder + QStringLiteral("/devices");

QString notePath(const QString &noteId)
{
    return targetNotesPath + QLatin1Char('/') + noteId + QStringLiteral(".json");
}

QString deviceRecordPath(const QString &deviceId)
{
    return targetDevicesPath + QLatin1Char('/') + deviceId + QStringLiteral(".json");
}

// One fixed name per device, so each refresh writes over the same file and the end of a pass finds
// it again from the id alone.
QString syncLockPath(const QString &deviceId)
{
    return targetLocksPath + QStringLiteral("/sync_") + deviceId + QStringLiteral(".json");
}

// Tests only the start of the name, and case counts. The sync_ and probe_ names built here don't
// match, so a device's own files in the folder never stop its pass.
bool isExclusiveLockName(const QString &fileName)
{
    return fileName.startsWith(QLatin1String("exclusive_"));
}

QString probeFilePath(const QString &deviceId)
{
    return targetLocksPath + QStringLiteral("/probe_") + deviceId + QStringLiteral(".json");
}

// The probe file's name without ".json", so that file and folder can stand side by side.
QString lockProbeFolder(const QString &deviceId)
{
    return targetLocksPath + QStringLiteral("/probe_") + deviceId;
}

QString lockProbeFilePath(const QString &deviceId)
{
    return lockProbeFolder(deviceId) + QStringLiteral("/lock.json");
}

} // namespace corkwren
