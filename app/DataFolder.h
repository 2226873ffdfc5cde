// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// Makes the data folder with every missing parent, each new folder for the user alone (0700). A folder
// left by an older version, which made it 0755, is narrowed to the user too; where the folder is a link
// the user put there, the place it leads to is the user's choice and keeps its permissions. Folders
// above it belong to the user's home, not to the program, and are never changed. False when the folder
// is not there afterwards.
bool makePrivateDataFolder(const QString &folder);

// Creates the database file for the user alone (0600) before SQLite opens it, so that its journal files,
// which take the database's permissions, are private from the first write; a database and journal files
// of an older version (0644) are narrowed to the user.
void makeDatabasePrivate(const QString &database);

} // namespace corkwren
