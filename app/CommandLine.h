// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

#include <optional>

namespace corkwren {

// Sets the application's name, organisation, version and desktop file name; the data folder depends on
// them, so this comes before anything asks for it.
void setApplicationIdentity();

// Answers --help and --version on standard output and returns the exit code; returns nothing when the
// program is to start. Needs no display, database or lock: it runs before any of them. Every other
// argument is left to the application object (Qt's own options, a session manager's -session).
std::optional<int> answerCommandLine(int argc, char *argv[]);

// The same for arguments already split, with the output returned instead of printed; an application
// object must exist.
std::optional<int> answerArguments(const QStringList &arguments, QString *output);

// Whether the arguments ask for the list of all notes (--list): of the running program, or of this one
// once it has started.
bool asksForList(const QStringList &arguments);

} // namespace corkwren
