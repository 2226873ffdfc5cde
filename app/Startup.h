// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corkwren {

class NoteManager;

enum class StartupMessage
{
    Information,
    Critical
};

struct StartupOptions
{
    // Where the lock and the database live; empty for the per-user application data folder.
    QString dataFolder;
    // Tells the user why the program does not start and returns once it has been read; empty for a
    // message box titled "CorkWren".
    std::function<void(StartupMessage kind, const QString &text)> showMessage;
    // How long a second start keeps trying to reach the running instance.
    int instanceTimeoutMs = 5000;
    // Shows the list of all notes (--list): the running instance's, or this one's once it has started.
    bool showList = false;
    // Imports notes from these paths (--import): the running instance, or this one once it has started;
    // an empty list shows the import dialog.
    std::optional<QStringList> importPaths;
    // When the first look for a due backup comes after the start: not while the windows open.
    int firstBackupDelayMs = 5000;
    // Called once the manager has started, before the event loop runs: benchmarks and tests watch the
    // running program through it.
    std::function<void(NoteManager &manager)> started;
};

// The program from start to end, with the application object already constructed and its identity set:
// the single-instance lock, the store, the note manager and the event loop. Returns the exit code: 0 when
// another instance runs (it is asked to show its notes), 1 when the data folder or the database cannot
// be used, otherwise the event loop's result.
int runCorkWren(const StartupOptions &options = {});

} // namespace corkwren
