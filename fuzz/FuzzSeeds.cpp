// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// FuzzSeeds FOLDER: writes note files as a pass writes them, into FOLDER/FuzzNoteFile and, sealed with
// the fuzz key, into FOLDER/FuzzSealedNoteFile: a note, a conflict copy and a tombstone, each with a
// version vector, and a note as an older writer left it, without one.

#include "fuzz/FuzzKeys.h"
#include "sync/NoteFile.h"

#include <QDir>
#include <QFile>

#include <tuple>

using namespace corkwren;

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    const SyncKeys plain;
    const SyncKeys sealed = fuzzKeys();
    const VersionVector vector = VersionVector().raised(fuzzDeviceId()).raised(fuzzDeviceId()).raised(fuzzNoteId());
    Note note;
    note.id = fuzzNoteId();
    note.color = QStringLiteral("green");
    note.createdAt = utcFromMSecs(1765432100000);
    note.updatedAt = utcFromMSecs(1765432199999);
    note.rev = 7;
    note.body = QStringLiteral("Buy oat milk\nand bread, é ✓");
    Note copy = note;
    copy.conflictOf = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5d");
    Note tombstone = note;
    tombstone.deleted = true;
    const QList<std::tuple<const char *, Note, VersionVector>> notes = {{"note", note, vector},
                                                                        {"copy", copy, vector},
                                                                        {"tombstone", tombstone, vector},
                                                                        {"unversioned", note, VersionVector()}};
    for (const auto &[folder, keys] : {std::pair{"FuzzNoteFile", &plain}, std::pair{"FuzzSealedNoteFile", &sealed}}) {
        const QString path = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/') + QLatin1String(folder);
        QDir().mkpath(path);
        for (const auto &[name, value, history] : notes) {
            QFile file(path + QStringLiteral("/pass-") + QLatin1String(name) + QStringLiteral(".json"));
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(encodeNoteFile(value, fuzzDeviceId(), *keys, history)) < 0)
                return 1;
        }
    }
    return 0;
}
