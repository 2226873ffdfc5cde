// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/ImportedNote.h"

#include <QString>

namespace corkwren {

// Whether a file of this name holds a note as plain text or Markdown (.txt, .md, .markdown).
bool isTextNoteName(const QString &fileName);

// One note: the file's text unchanged.
ImportResult readTextFile(const QString &path);

// One note per text or Markdown file in the folder and its subfolders.
ImportResult readTextFolder(const QString &folder);

} // namespace corkwren
