// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/PushDecision.h"

#include "sync/NoteFile.h"

namespace corkwren {

namespace {

// The write that the note's item asks for, or nothing when the note is not to be written.
std::optional<WriteCondition> writeFor(const PushFacts &facts, const QString &hash)
{
    const std::optional<SyncItem> &known = facts.item;
    if (!known) {
        // Never on the target: nothing to say about a note that is already gone or still empty.
        if (facts.note.deleted || facts.note.body.isEmpty())
            return std::nullopt;
        return WriteCondition{WriteMode::CreateOnly, {}};
    }
    if (known->syncedHash == hash)
        return std::nullopt;
    // The file went missing from the target: it is written again, whatever it held.
    if (known->remoteEtag.isEmpty())
        return WriteCondition{WriteMode::CreateOnly, {}};
    return WriteCondition{WriteMode::IfMatch, known->remoteEtag};
}

} // namespace

bool needsVersion(const PushFacts &facts)
{
    return !facts.unreadable && isNoteId(facts.note.id) && writeFor(facts, contentHash(facts.note)).has_value();
}

PushDecision decidePush(const PushFacts &facts)
{
    PushDecision decision;
    if (facts.unreadable)
        return decision;
    if (!isNoteId(facts.note.id)) {
        decision.action = PushAction::Unsendable;
        decision.reason = Unsendable::DamagedId;
        return decision;
    }
    decision.hash = contentHash(facts.note);
    const std::optional<WriteCondition> condition = writeFor(facts, decision.hash);
    if (!condition) {
        if (facts.item)
            decision.action = PushAction::InSync;
        return decision;
    }
    decision.condition = *condition;
    // A new content is a new version: raised above everything the note has seen, and above this
    // device's own earlier writes, sent or only meant to be sent. The content the note already builds
    // on, written again (its file vanished from the target, or the target went back to an older
    // version), is that same version and keeps its vector. Raised, it would pass on every other
    // device for an edit made here: concurrent with a deletion made there, which would give way and
    // bring the note back, or with a later edit there, whose text would become a conflict copy. A
    // write whose answer never came back, and a note that builds on a version that replaced its own,
    // are unaffected: their vectors are the ones recorded for the content they hold.
    decision.newContent = !facts.base || facts.base->contentHash != decision.hash;
    const VersionVector vector = decision.newContent
                                     ? (facts.base ? facts.base->vector : VersionVector()).raised(facts.writer)
                                     : facts.base->vector;
    if (!vector.isWritable()) {
        // A peer's history left no room: this device's counter is at the largest one a reader holds
        // exactly, or the vector has every entry a reader accepts. A file with it would be damaged for
        // every reader, so the note is left as it is, like a note whose file cannot be read.
        decision.action = PushAction::Unsendable;
        decision.reason = Unsendable::FullHistory;
        return decision;
    }
    decision.action = PushAction::Write;
    decision.version = NoteVersion{vector, decision.hash};
    return decision;
}

} // namespace corkwren
