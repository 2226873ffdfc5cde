// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/ImportedNote.h"

#include <QJsonDocument>
#include <QString>

#include <optional>

namespace corkwren {

// Linux Mint's Sticky keeps every note in one JSON file: an object whose members are the groups of
// notes, each an array of note objects with the text and, where set, a title, a colour and the note's
// place and size. A plain array of note objects is read too.
std::optional<QList<ImportedNote>> parseStickyNotes(const QJsonDocument &document, QString *error);

// Sticky's own marks at the start of a line (a checkbox, ticked or not, a bullet) as a note's markers.
QString stickyTextAsPlain(const QString &text);

} // namespace corkwren
