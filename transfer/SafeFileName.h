// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// The most a file name made from a note takes, in UTF-8 bytes, before its number and extension: file
// systems allow 255, and some tools that copy files allow less.
inline constexpr int fileNameBytes = 120;

// A file name, without extension, that every common file system takes and that reads like text: the
// first line with text of the note (its list and emphasis markers left out), in composed Unicode, without
// the characters that Windows, macOS or Linux refuse (< > : " / \ | ? * and control characters), without
// leading dots, trailing dots and spaces, never a name Windows reserves for a device (CON, NUL, COM1,
// LPT1 and the others, with any extension), cut at a character boundary to fileNameBytes. "Note" when
// nothing is left.
QString safeFileName(const QString &text);

// Two names that a file system which ignores case (or composes characters) would take for one.
QString fileNameKey(const QString &name);

} // namespace corkwren
