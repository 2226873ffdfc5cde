// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/ImportSources.h"

#include "transfer/NoteImport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace corkwren {

SourceRoots SourceRoots::fromEnvironment()
{
    return SourceRoots{QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME"),
                       qEnvironmentVariable("XDG_DATA_HOME")};
}

QList<FoundSource> findImportSources(const SourceRoots &roots, const QSet<QString> &known)
{
    const QDir home(roots.home);
    // Each program under the folder of today's desktops ($XDG_…) and under the home's default one, which
    // an older version of it, or a session with other settings, may have used.
    QStringList configs{home.filePath(QStringLiteral(".config"))};
    QStringList datas{home.filePath(QStringLiteral(".local/share"))};
    if (!roots.configHome.isEmpty())
        configs.prepend(roots.configHome);
    if (!roots.dataHome.isEmpty())
        datas.prepend(roots.dataHome);

    QList<std::pair<QString, QString>> candidates;
    for (const QString &config : std::as_const(configs))
        candidates.append({QStringLiteral("Xpad"), QDir(config).filePath(QStringLiteral("xpad"))});
    for (const QString &data : std::as_const(datas)) {
        candidates.append({QStringLiteral("Gnote"), QDir(data).filePath(QStringLiteral("gnote"))});
        candidates.append({QStringLiteral("Tomboy"), QDir(data).filePath(QStringLiteral("tomboy"))});
    }
    for (const QString &data : std::as_const(datas))
        candidates.append({QStringLiteral("KNotes"), QDir(data).filePath(QStringLiteral("knotes/notes.ics"))});
    candidates.append({QStringLiteral("KNotes"), home.filePath(QStringLiteral(".kde/share/apps/knotes/notes.ics"))});
    candidates.append({QStringLiteral("KNotes"), home.filePath(QStringLiteral(".kde4/share/apps/knotes/notes.ics"))});
    for (const QString &config : std::as_const(configs))
        candidates.append({QStringLiteral("Sticky"), QDir(config).filePath(QStringLiteral("sticky/notes.json"))});

    QList<FoundSource> found;
    QSet<QString> seen;
    for (const auto &[program, path] : std::as_const(candidates)) {
        const QFileInfo info(path);
        if (!info.exists() || seen.contains(info.canonicalFilePath()))
            continue;
        seen.insert(info.canonicalFilePath());
        const ImportResult read = readNotesFrom(path);
        // A folder of another program's that holds nothing of its notes is not offered.
        // Empty notes are not imported, and so not counted.
        int noteCount = 0;
        int knownCount = 0;
        for (const ImportedNote &note : read.notes) {
            if (note.text.trimmed().isEmpty())
                continue;
            ++noteCount;
            knownCount += known.contains(note.text) ? 1 : 0;
        }
        if (info.isDir() && noteCount == 0 && read.problems.isEmpty())
            continue;
        found.append({program, path, noteCount, knownCount, int(read.problems.size())});
    }
    return found;
}

} // namespace corkwren
