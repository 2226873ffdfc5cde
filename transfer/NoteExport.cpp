// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/NoteExport.h"

#include "transfer/SafeFileName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

namespace corkwren {

namespace {

// Writes notes out of the program, as a folder of Markdown files or as one JSON document, and
// reads that JSON back. exportJsonFile gets its bytes from notesJson, and parseNotesExport takes
// text and colour key out of the same shape; isNotesExport tells such a document by its marker
// key. Failures come back as translated text for the user, in ExportResult or through the error
// pointer. The Markdown export keeps only the body of each note.
QString said(const char *text)
{
    return QCoreApplication::translate("NoteExport", text);
}

// The key under which the version stands. notesJson writes it and both readers look for it, so
// another name here would leave earlier exports unrecognised.
const QLatin1String exportMarker("corkwrenNotes");
constexpr int exportVersion = 1;
constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

ExportResult exportMarkdownFolder(const QList<Note> &notes, const QString &folder)
{
    ExportResult result;
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder)) {
        result.error = said(QT_TRANSLATE_NOOP("NoteExport", "The folder %1 cannot be made."))
                           .arg(QDir::toNativeSeparators(folder));
        return result;
    }
    // Names already there count as taken, whatever their case: nothing of the user's is overwritten, and a
    // folder copied to a file system that ignores case keeps every note.
    QSet<QString> taken;
    // Hidden entries, folders and dangling links are listed too, since each of them occupies a
    // name a note could want.
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        taken.insert(fileNameKey(name));
    for (const Note &note : notes) {
        const QString base = safeFileName(note.body);
        // Numbers start again for each note: three notes with the base Milk become Milk.md, Milk
        // (2).md and Milk (3).md. The loop ends with a written file or an error.
        for (int number = 1;; ++number) {
            const QString name =
                (number == 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(number)) + QStringLiteral(".md");
            if (taken.contains(fileNameKey(name)))
                continue;
            QFile file(dir.filePath(name));
            // Made new, never opened over something that appeared meanwhile.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, privateFile)) {
                // NewOnly fails on a name that is there already; that costs only the name, and the
                // next number is tried. Another reason ends the export, with the files before it
                // kept and counted.
                if (file.exists()) {
                    taken.insert(fileNameKey(name));
                    continue;
                }
                result.error = said(QT_TRANSLATE_NOOP("NoteExport", "%1 cannot be written: %2"))
                                   .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
                return result;
            }
            taken.insert(fileNameKey(name));
            const QByteArray bytes = note.body.toUtf8();
            // QFile buffers, so a full disk may show only at flush. The half-written file is then
            // removed.
            if (file.write(bytes) != bytes.size() || !file.flush()) {
                result.error = said(QT_TRANSLATE_NOOP("NoteExport", "%1 cannot be written: %2"))
                                   .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
                file.close();
                file.remove();
                return result;
            }
            ++result.written;
            break;
        }
    }
    return result;
}

QByteArray notesJson(const QList<Note> &notes, qint64 exportedAt)
{
    QJsonArray list;
    for (const Note &note : notes) {
        QJsonObject content;
        content.insert(QLatin1String("body"), note.body);
        content.insert(QLatin1String("color"), note.color);
        content.insert(QLatin1String("conflictOf"), note.conflictOf);
        QJsonObject entry;
        entry.insert(QLatin1String("id"), note.id);
        entry.insert(QLatin1String("createdAt"), double(note.createdAt.toMSecsSinceEpoch()));
        entry.insert(QLatin1String("updatedAt"), double(note.updatedAt.toMSecsSinceEpoch()));
        entry.insert(QLatin1String("content"), content);
        list.append(entry);
    }
    QJsonObject document;
    document.insert(exportMarker, exportVersion);
    document.insert(QLatin1String("exportedAt"), double(exportedAt));
    document.insert(QLatin1String("notes"), list);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

ExportResult exportJsonFile(const QList<Note> &notes, const QString &file, qint64 exportedAt)
{
    ExportResult result;
    QSaveFile out(file);
    const QByteArray bytes = notesJson(notes, exportedAt);
    // The chain stops at the first step that fails. Permissions are set before the text goes in,
    // and the old file is replaced only by commit, so a failure before that leaves it as it was.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(privateFile) || out.write(bytes) != bytes.size() ||
        !out.commit()) {
        result.error = said(QT_TRANSLATE_NOOP("NoteExport", "%1 cannot be written: %2"))
                           .arg(QDir::toNativeSeparators(file), out.errorString());
        out.cancelWriting();
        return result;
    }
    result.written = int(notes.size());
    return result;
}

// Only the key counts, not its version: an export too new to read still goes to parseNotesExport,
// which can say so.
bool isNotesExport(const QJsonDocument &document)
{
    return document.isObject() && document.object().contains(exportMarker);
}

std::optional<QList<ImportedNote>> parseNotesExport(const QJsonDocument &document, QString *error)
{
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(exportMarker);
    // With exportVersion at 1, a 1 passes and a 2 is refused.
    if (!version.isDouble() || version.toDouble() > exportVersion) {
        *error = said(QT_TRANSLATE_NOOP("NoteExport", "These notes were exported by a newer CorkWren. Please update "
                                                      "this copy."));
        return std::nullopt;
    }
    if (!object.value(QLatin1String("notes")).isArray()) {
        *error = said(QT_TRANSLATE_NOOP("NoteExport", "The file is damaged: it lists no notes."));
        return std::nullopt;
    }
    QList<ImportedNote> notes;
    const QJsonArray list = object.value(QLatin1String("notes")).toArray();
    for (const auto &value : list) {
        // toObject gives an empty object for a value of another kind, so a broken entry ends at
        // the body test, and one such entry refuses the whole document.
        const QJsonObject content = value.toObject().value(QLatin1String("content")).toObject();
        if (!content.value(QLatin1String("body")).isString()) {
            *error = said(QT_TRANSLATE_NOOP("NoteExport", "The file is damaged: a note in it has no text."));
            return std::nullopt;
        }
        ImportedNote note;
        note.text = content.value(QLatin1String("body")).toString();
        // A missing colour gives an empty key, for which addImportedNotes asks its colorKey
        // function instead.
        note.colorKey = content.value(QLatin1String("color")).toString();
        notes.append(note);
    }
    return notes;
}

} // namespace corkwren
