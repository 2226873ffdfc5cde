// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/ImportedNote.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corkwren {

// Older versions of KNotes keep every note in one iCalendar file (RFC 5545), each note a VJOURNAL entry
// whose SUMMARY is its title and whose DESCRIPTION is its text. The notes of the whole file, or nothing
// and *error when the file is not such a calendar or is cut short.
std::optional<QList<ImportedNote>> parseVJournal(const QByteArray &bytes, QString *error);

// A description kept as HTML (a rich-text note), as the text it shows, with line breaks and lists as a
// note writes them.
QString htmlAsText(const QString &html);

bool isCalendarName(const QString &fileName);

ImportResult readCalendarFile(const QString &path);

} // namespace corkwren
