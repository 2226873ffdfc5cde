// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

namespace corkwren {

// One device record that this database wrote: its number, counting this database's records on the target,
// and a random id of its own, so that two copies of the database that write the same number still differ.
struct DevicePass
{
    qint64 number = 0;
    QString id;

    friend bool operator==(const DevicePass &a, const DevicePass &b) { return a.number == b.number && a.id == b.id; }
};

// The records of this database on one target: the one last found there or confirmed written, and the one
// last sent, whose answer may not have come back. Both are empty where this database never wrote one.
struct DevicePasses
{
    DevicePass confirmed;
    DevicePass sent;
};

} // namespace corkwren
