// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace corkwren {

// Where the programs people move from keep their notes, below a home folder and the XDG folders in it.
struct SourceRoots
{
    QString home;
    // $XDG_CONFIG_HOME and $XDG_DATA_HOME; empty where unset, which means ~/.config and ~/.local/share.
    QString configHome;
    QString dataHome;

    static SourceRoots fromEnvironment();
};

struct FoundSource
{
    QString program; // "Xpad", "Gnote", …: the program's own name, the same in every language
    QString path;
    int noteCount = 0;
    int knownCount = 0;   // of those, the ones whose text is in a note already
    int problemCount = 0; // files of it that cannot be read
};

// The sources of notes that are there, each once, with the notes they hold (and how many of those hold a
// text of known); the files are only read.
QList<FoundSource> findImportSources(const SourceRoots &roots, const QSet<QString> &known = {});

} // namespace corkwren
