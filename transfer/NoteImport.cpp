// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/NoteImport.h"

#include "store/NoteStore.h"
#include "store/WriteTransaction.h"
#include "transfer/NoteExport.h"
#include "transfer/NoteXmlReader.h"
#include "transfer/SourceFile.h"
#include "transfer/StickyReader.h"
#include "transfer/TextFileReader.h"
#include "transfer/VJournalReader.h"
#include "transfer/XpadReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonParseError>

#include <optional>

namespace corkwren {

namespace {

// Turns a path the user picked into notes, and puts such notes into the store. readNotesFrom
// chooses a reader by name and folder content and hands back its ImportResult without touching the
// store. addImportedNotes is the second step: it drops empty and known texts, then creates the
// rest through createNoteWithText inside batched transactions. The set from liveTexts, which grows
// as notes go in, is what tells new from known.
QString said(const char *text)
{
    return QCoreApplication::translate("NoteImport", text);
}

// Two kinds of notes come as JSON, and the marker key decides between them: with it the document
// goes to parseNotesExport, without it to parseStickyNotes. A failure at any step becomes one
// problem for the file and no notes.
ImportResult readJsonFile(const QString &path)
{
    ImportResult result;
    QString error;
    const std::optional<QByteArray> bytes = readSourceFile(path, collectionCap, &error);
    if (!bytes) {
        result.fail(path, error);
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.fail(path, said(QT_TRANSLATE_NOOP("NoteImport", "The file is not JSON, or it is damaged: %1."))
                              .arg(parseError.errorString()));
        return result;
    }
    const std::optional<QList<ImportedNote>> notes =
        isNotesExport(document) ? parseNotesExport(document, &error) : parseStickyNotes(document, &error);
    if (notes)
        result.notes = *notes;
    else
        result.fail(path, error);
    return result;
}

bool holdsFiles(const QDir &dir, const QString &pattern)
{
    return !dir.entryList({pattern}, QDir::Files | QDir::System | QDir::Hidden).isEmpty();
}

// If 600 notes are all created, commits come after 250 and 500, and the last 100 go in with the
// closing endBatch.
constexpr int notesPerTransaction = 250;

} // namespace

ImportResult readNotesFrom(const QString &path)
{
    const QFileInfo info(path);
    ImportResult result;
    // exists() follows links, so a dangling link would also pass for a missing file; it is tested
    // first to get its own message.
    if (info.isSymLink() && !info.exists()) {
        result.fail(path, said(QT_TRANSLATE_NOOP("NoteImport", "This link leads nowhere, or round in a circle.")));
        return result;
    }
    if (!info.exists()) {
        result.fail(path, said(QT_TRANSLATE_NOOP("NoteImport", "There is no file or folder of this name.")));
        return result;
    }
    const QString name = info.fileName();
    if (info.isDir()) {
        const QDir dir(path);
        // The first match wins: a folder holding both kinds is read as Xpad's alone, and its
        // ".note" files are left out.
        if (holdsFiles(dir, QStringLiteral("info-*")))
            return readXpadFolder(path);
        if (holdsFiles(dir, QStringLiteral("*.note")))
            return readNoteXmlFolder(path);
        return readTextFolder(path);
    }
    // The prefix is tested before the endings, so a file called info-a.json goes to the Xpad
    // reader and not to the JSON one.
    if (name.startsWith(QLatin1String("info-")))
        return readXpadPad(path);
    if (isNoteXmlName(name))
        return readNoteXmlFile(path);
    if (isCalendarName(name))
        return readCalendarFile(path);
    if (name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return readJsonFile(path);
    if (isTextNoteName(name) || name.startsWith(QLatin1String("content-")))
        return readTextFile(path);
    result.fail(path, said(QT_TRANSLATE_NOOP("NoteImport", "CorkWren does not know this kind of file. It imports "
                                                           "notes of Xpad, Gnote, Tomboy, KNotes and Sticky, its "
                                                           "own exports, and text and Markdown files.")));
    return result;
}

// Takes two writes, the note and then its body. The caller can tell failure by the empty id alone;
// error is written only then and must not be null.
QString createNoteWithText(NoteStore &store, const QString &color, const QString &text, QString *error)
{
    const Note note = store.createNote(color);
    if (note.id.isEmpty()) {
        *error = store.lastError();
        return {};
    }
    if (store.setBody(note.id, text))
        return note.id;
    // No empty note is left for a text that did not go in.
    *error = store.lastError();
    // The reason has been copied by now, because this further call on the store could change
    // lastError.
    if (!store.deleteNote(note.id))
        qWarning("CorkWren: a failed write left an empty note: %s", qUtf8Printable(note.id));
    return {};
}

// Bodies are compared exactly, so "milk" and "milk " are two texts. Deleted notes are left out,
// which lets a text come in again after its note was deleted.
QSet<QString> liveTexts(const NoteStore &store, bool *ok)
{
    QSet<QString> texts;
    for (const Note &note : store.allNotes(ok)) {
        if (!note.deleted)
            texts.insert(note.body);
    }
    return texts;
}

ImportSummary addImportedNotes(NoteStore &store, const QList<ImportedNote> &notes,
                               const std::function<QString(const QColor &)> &colorKey,
                               const std::function<QRect(const ImportedNote &)> &place)
{
    ImportSummary summary;
    bool read = false;
    // Without the known texts every note would look new and be added a second time, so a failed
    // read ends the import before any write.
    QSet<QString> known = liveTexts(store, &read);
    if (!read) {
        summary.error = store.lastError();
        return summary;
    }
    int inBatch = 0;
    // Many notes to one commit; the writes of each note keep their own outcome inside it.
    std::optional<WriteTransaction> batch;
    // Closes the open batch, if there is one. A failed commit takes its ids off the end of
    // created: with 260 created and 10 of them in this batch, 250 stay. The first error is the one
    // kept.
    const auto endBatch = [&] {
        if (batch && !batch->commit()) {
            // Nothing of the batch was kept.
            if (summary.error.isEmpty())
                summary.error = store.lastError();
            summary.created.resize(summary.created.size() - inBatch);
        }
        batch.reset();
        inBatch = 0;
    };
    for (const ImportedNote &imported : notes) {
        // Trimming serves this test only; a text that passes is stored with its spaces.
        if (imported.text.trimmed().isEmpty()) {
            ++summary.empty;
            continue;
        }
        if (known.contains(imported.text)) {
            ++summary.skipped;
            continue;
        }
        // Opened only when a note is really to be written, so an import of known notes starts no
        // transaction. No batch is pending if this fails, so returning at once drops nothing.
        if (!batch) {
            batch.emplace(store.database());
            if (!*batch) {
                summary.error = store.lastError();
                return summary;
            }
        }
        const QString color = imported.colorKey.isEmpty() ? colorKey(imported.color) : imported.colorKey;
        const QString id = createNoteWithText(store, color, imported.text, &summary.error);
        // Leaves the loop instead of returning, so that endBatch below still commits the notes
        // already in this batch.
        if (id.isEmpty())
            break;
        // Only where the note shows: a place that cannot be stored leaves it to the free-place rule.
        const QRect rect = place(imported);
        if (!rect.isNull() && !store.saveGeometry(id, rect))
            qWarning("CorkWren: could not save an imported note's place: %s", qUtf8Printable(store.lastError()));
        // From here on a second note with the same text in this import counts as skipped.
        known.insert(imported.text);
        summary.created.append(id);
        if (++inBatch == notesPerTransaction)
            endBatch();
    }
    endBatch();
    return summary;
}

} // namespace corkwren
