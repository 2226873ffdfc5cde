// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

class Database;

// The version of the schema that this program writes, kept in meta's "schema_version". What a migration
// does is driven by what the file holds, not by this number: it says only which program last opened it.
extern const QString schemaVersion;

// Creates the tables of a new file and brings an older one up to date: every table of every layer, in
// one place, so that a file has one schema whichever connection opens it first. No data is dropped; a
// step that fails leaves the file as it was before that step, and lastError says why.
bool updateSchema(Database &db);

// How the database names a target where it keeps what it knows per target (meta's "synced_target",
// device_records' target): its kind and location, one line each.
QString storedTargetKey(const QString &kind, const QString &location);

} // namespace corkwren
