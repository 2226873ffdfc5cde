// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/DavEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace corkwren {

// A PROPFIND answer read into its entries. When error is not empty the answer could not be read and
// entries must not be used.
struct DavMultistatus
{
    QList<DavEntry> entries;
    QString error;
};

// Reads a multistatus body. Only elements of the "DAV:" namespace count, whatever prefix the server
// chose; names come from the decoded href path without trailing slashes.
DavMultistatus parseMultistatus(const QByteArray &body);

} // namespace corkwren
