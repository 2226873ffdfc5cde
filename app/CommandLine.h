// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corkwren {

// Sets the application's name, organisation, version and desktop file name; the data folder depends on
// them, so this comes before anything asks for it.
void setApplicationIdentity();

// What the program says instead of starting.
struct CommandLineAnswer
{
    int exitCode = 0;
    QString output; // for standard output
    QString errors; // for standard error
};

// The exit code of a command line the program does not understand.
inline constexpr int usageExitCode = 2;

// The answer to arguments that ask for one: --help, --help-all, --version, and any option or argument
// that is neither the program's own nor one that Qt or a session manager passes (those are left to the
// application object). Nothing when the program is to start. An application object must exist (the help
// names the program as it was called).
std::optional<CommandLineAnswer> answerArguments(const QStringList &arguments);

// answerArguments on the process's own arguments, printed, before any application object exists: returns
// the exit code, or nothing when the program is to start. Needs no display, database or lock.
std::optional<int> answerCommandLine(int argc, char *argv[]);

// Whether the arguments ask for the list of all notes (--list): of the running program, or of this one
// once it has started.
bool asksForList(const QStringList &arguments);

// The files and folders to import notes from (--import PATH…), made absolute against the working folder
// of this start, since the running program that imports them has another one. An empty list asks for the
// import dialog; nothing when --import was not asked for.
std::optional<QStringList> importAskedFor(const QStringList &arguments);

} // namespace corkwren
