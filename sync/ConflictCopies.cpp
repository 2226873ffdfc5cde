// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/ConflictCopies.h"

#include "store/Identifiers.h"
#include "store/NoteStore.h"
#include "sync/NoteFile.h"
#include "sync/TargetLocks.h"
#include "sync/TargetPaths.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace corkwren {

namespace {

// How many copies of copies of one text a pull follows before it gives up on a shared id for its copy.
constexpr int maxDerivedCopySteps = 8;

} // namespace

QString conflictArtefactNoteId(const QString &fileName)
{
    // The id, then a suffix that such tools begin with a blank, a dash, an underscore or a dot, then
    // ".json". Temporary files end otherwise (".tmp", "#", ".lock"), or begin with a dot or a tilde.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})[ ._-][^/]*\\.json$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString conflictCopyId(const Note &local)
{
    // What makes the kept version the same on two devices is what it holds: the note and its content.
    // Neither the moment of the local change nor the version it builds on goes into the id. Two devices
    // that made the same change (the same colour, the same dismissed mark), each at its own moment, keep
    // the same text; so do two whose writes of it were both refused, although each raised its own counter
    // for it. Under ids of their own they would keep it twice, and every device would get both copies.
    // With one id, the second device meets the first one's copy as its own content. The time part is
    // the note's creation, which every device that has the note agrees on.
    // A deleted note keeps the text its row still holds, which a restore elsewhere would replace.
    Note kept = local;
    kept.deleted = false;
    const QByteArray seed = QByteArrayLiteral("conflict-copy|") + local.id.toUtf8() + '|' + contentHash(kept).toUtf8();
    return derivedId(local.createdAt.toMSecsSinceEpoch(), seed);
}

ConflictCopies::ConflictCopies(PassContext &pass, TargetLocks &locks)
    : m_pass(pass)
    , m_locks(locks)
{}

ConflictCopies::Plan ConflictCopies::planFor(const Note &local, bool *ok)
{
    Plan plan;
    QString wanted = conflictCopyId(local);
    std::optional<Note> kept = m_pass.store.note(wanted, ok);
    // The id is taken by something else: the copy was edited or deleted since. The text then goes into the
    // copy that a device makes of that copy as it was, when it meets the change: the id every device derives
    // that keeps this text again, whichever way it learnt of the change, so that it is kept once.
    for (int step = 0; *ok && kept && (kept->deleted || kept->body != local.body); ++step) {
        if (step == maxDerivedCopySteps) {
            wanted.clear();
            break;
        }
        Note copy = local;
        copy.id = wanted;
        copy.deleted = false;
        copy.conflictOf = local.conflictOf.isEmpty() ? local.id : local.conflictOf;
        wanted = conflictCopyId(copy);
        kept = m_pass.store.note(wanted, ok);
    }
    if (!*ok)
        return plan;
    // A deleted row's text that a note of its own holds already (the copy an edit made when it met the
    // deletion) needs no second copy.
    const bool heldNearby = local.deleted && !m_pass.store.nearbyNoteHolding(local.id, local.body, ok).isEmpty();
    if (!*ok)
        return plan;
    // Another device kept this very version already, and its copy arrived first.
    if (heldNearby || (kept && !kept->deleted && kept->body == local.body)) {
        plan.needed = false;
        return plan;
    }
    // Empty where the chain of copies of copies ran out: a copy under an id of its own.
    plan.copyId = wanted;
    return plan;
}

PhaseResult ConflictCopies::foldArtefacts(const QList<RemoteEntry> &artefacts)
{
    if (artefacts.isEmpty())
        return PhaseResult::Settled;
    bool ok = false;
    const QList<Note> notes = m_pass.store.allNotes(&ok);
    if (!ok)
        return m_pass.storeFailure();
    QHash<QString, Note> byId;
    for (const Note &note : notes)
        byId.insert(note.id, note);

    for (const RemoteEntry &entry : artefacts) {
        const QString id = conflictArtefactNoteId(entry.name);
        const auto local = byId.constFind(id);
        // A version of a note this device does not have yet waits for the note's own file.
        if (local == byId.constEnd())
            continue;
        if (entry.unreadable) {
            m_pass.unreadableArtefacts.insert(entry.name);
            continue;
        }
        if (m_pass.mustStop())
            return PhaseResult::Stopped;
        m_locks.refresh();
        const QString path = targetNotesPath + QLatin1Char('/') + entry.name;
        const BackendResult file = m_pass.backend.read(path, noteFileSizeCap);
        if (file.status == BackendStatus::NotFound)
            continue;
        if (file.status != BackendStatus::Ok && file.status != BackendStatus::TooLarge) {
            m_pass.backendFailure(file.status, file.message);
            return PhaseResult::Stopped;
        }
        const DecodedNoteFile decoded =
            file.status == BackendStatus::Ok ? decodeNoteFile(file.data, id, m_pass.keys) : DecodedNoteFile{};
        if (!decoded.note) {
            m_pass.unreadableArtefacts.insert(entry.name);
            continue;
        }
        m_pass.unreadableArtefacts.remove(entry.name);

        // The version the other machine lost, unless this device holds its text already: in the note or
        // in a live conflict copy of it. A deletion holds no text to keep.
        const Note &version = *decoded.note;
        const QString root = local->conflictOf.isEmpty() ? id : local->conflictOf;
        const bool held = version.deleted || std::any_of(notes.begin(), notes.end(), [&](const Note &note) {
                              return !note.deleted && (note.id == id || note.conflictOf == root) &&
                                     note.body == version.body && note.color == version.color;
                          });
        if (!held) {
            // The id a pull gives a copy of the same version: a machine that finds this version as its own
            // note, and the artefact's text in the note file, keeps it under this id too.
            Note kept = version;
            kept.createdAt = local->createdAt;
            const QString copyId = conflictCopyId(kept);
            // Already folded once (by this device, or by another whose copy arrived): not again.
            const std::optional<Note> folded = m_pass.store.note(copyId, &ok);
            if (!ok)
                return m_pass.storeFailure();
            if (!folded) {
                Note source = *local;
                source.color = version.color;
                if (!m_pass.store.createConflictCopy(source, version.body, copyId))
                    return m_pass.storeFailure();
                ++m_pass.report.conflicts;
                m_pass.report.changedNotes.insert(copyId);
            }
        }
        // Folded now or before: the artefact has nothing more to give. Should it stay (a target that
        // refuses), the next pass finds its text held and tries again.
        const BackendResult removed = m_pass.backend.remove(path);
        if (removed.status == BackendStatus::Cancelled) {
            m_pass.backendFailure(removed.status, removed.message);
            return PhaseResult::Stopped;
        }
    }
    return PhaseResult::Settled;
}

} // namespace corkwren
