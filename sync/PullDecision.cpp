// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/PullDecision.h"

#include "sync/NoteFile.h"

namespace corkwren {

namespace {

// Where the remote version stands against the one the local content builds on.
enum class Standing
{
    Unknown,   // no vector on one side: the item or the change log has to tell
    Basis,     // it is the very version the local content builds on
    Older,     // the local content builds on a later version
    Newer,     // it builds on the local basis
    Concurrent // neither builds on the other
};

Standing standing(const PullFacts &facts, const QString &remoteHash)
{
    if (!facts.remoteVector || !facts.base)
        return Standing::Unknown;
    switch (VersionVector::compare(*facts.remoteVector, facts.base->vector)) {
    case VersionOrder::Same:
        // The same history with other content was not written by any device that follows the format.
        return remoteHash == facts.base->contentHash ? Standing::Basis : Standing::Concurrent;
    case VersionOrder::Older:
        return Standing::Older;
    case VersionOrder::Newer:
        return Standing::Newer;
    case VersionOrder::Concurrent:
        break;
    }
    return Standing::Concurrent;
}

// The version a note holds once the remote version has replaced the local one. The local content is
// gone from the note (into a conflict copy, or dropped as a deletion or a recolouring that lost), so the
// note builds on the file's history alone. Joined with the local history, it would go on claiming the
// local version's counters, above all this device's own for a write that was refused: the next version
// that any device builds on this one would then look concurrent, and an unchanged note would become a
// conflict copy of itself, on every device that kept such a version under an id of its own.
std::optional<NoteVersion> takenVersion(const PullFacts &facts, const std::optional<NoteVersion> &applied,
                                        const QString &remoteHash)
{
    if (facts.remoteVector)
        return NoteVersion{*facts.remoteVector, remoteHash};
    return applied;
}

// What every tombstone hashes to, whatever it held before.
QString tombstoneHash()
{
    Note tombstone;
    tombstone.deleted = true;
    return contentHash(tombstone);
}

} // namespace

bool needsChangeLog(const PullFacts &facts)
{
    return facts.local && !facts.agreed && !(facts.remoteVector && facts.base);
}

PullDecision decidePull(const PullFacts &facts)
{
    const QString remoteHash = contentHash(facts.remote);
    const VersionVector baseVector = facts.base ? facts.base->vector : VersionVector();
    // Once the note holds the remote version it builds on it, and on everything the local note had seen.
    std::optional<NoteVersion> applied;
    if (facts.remoteVector)
        applied = NoteVersion{VersionVector::joined(baseVector, *facts.remoteVector), remoteHash};
    else if (facts.base)
        applied = NoteVersion{baseVector, remoteHash};

    if (!facts.local)
        return PullDecision{PullAction::Insert, applied, true};

    const Note &local = *facts.local;
    const QString localHash = contentHash(local);
    const bool localOnTarget = localHash == remoteHash;
    // What the local content builds on, as far as this device can tell.
    const QString basisHash = facts.base     ? facts.base->contentHash
                              : facts.agreed ? facts.agreed->syncedHash
                                             : QString();
    // The local note stays; when the file holds its content, or the content it builds on, the note now
    // builds on that file's history too. When it holds the file's content on a history beside the file's,
    // another device made the same change (or a copy of this database had the same edit) and this one's
    // write of it was refused or never made: the file's history is then the note's alone. Joined with its
    // own, the note would claim a version that no file carries and no other device knows, and the next
    // version that any device builds on the file would look concurrent, turning the unchanged note into a
    // conflict copy of itself.
    const auto keep = [&] {
        PullDecision decision{PullAction::Keep, std::nullopt, localOnTarget};
        if (facts.remoteVector && localOnTarget && standing(facts, remoteHash) == Standing::Concurrent)
            decision.version = NoteVersion{*facts.remoteVector, remoteHash};
        else if (facts.remoteVector && (localOnTarget || remoteHash == basisHash))
            decision.version = applied;
        return decision;
    };
    // Only the text is worth a copy: a deleted or empty local note, or one that differs in colour or
    // conflict mark alone, gives way to the remote version.
    const bool worthACopy = !local.deleted && !local.body.isEmpty() && local.body != facts.remote.body;
    const auto take = [&](bool localChanged) {
        return PullDecision{localChanged && worthACopy ? PullAction::ApplyKeepingCopy : PullAction::Apply,
                            takenVersion(facts, applied, remoteHash), true};
    };

    // The file holds what the local content builds on: only its tag moved (a server turning a weak tag
    // strong, a tool rewriting the same bytes), or, after a reconnect, it is the version last agreed. A
    // local edit is then no conflict, and the push writes it.
    if (localOnTarget || remoteHash == basisHash || (facts.agreed && facts.agreed->syncedHash == remoteHash))
        return keep();

    const Standing order = standing(facts, remoteHash);
    // A live version over the deletion this device took from the target or wrote to it: somebody brought
    // the note back from their "Recently deleted", with the text their own row kept. That text may be
    // older than the one this row kept (they never saw the last edit before the deletion), and a tombstone
    // carries none: the row's text is kept as a conflict copy rather than lost, unless it is the same.
    const bool restoresDeletion = local.deleted && !facts.remote.deleted && order != Standing::Basis &&
                                  order != Standing::Older &&
                                  ((facts.agreed && facts.agreed->syncedHash == tombstoneHash()) ||
                                   (order == Standing::Newer && facts.base->contentHash == tombstoneHash()));
    if (restoresDeletion && !local.body.isEmpty() && local.body != facts.remote.body)
        return PullDecision{PullAction::ApplyKeepingCopy, takenVersion(facts, applied, remoteHash), true};

    switch (order) {
    case Standing::Basis:
    case Standing::Older:
        // A target gone back to an older version (a restored backup, a lost write, a replayed file, a
        // copy from another machine), or this device's own write that it never heard back about: the
        // local version is newer, and the push writes it again on top of both.
        return keep();
    case Standing::Concurrent:
        return take(true);
    case Standing::Newer:
        return take(localHash != facts.base->contentHash);
    case Standing::Unknown:
        break;
    }
    return take(facts.agreed ? localHash != facts.agreed->syncedHash : facts.unsyncedEdits);
}

} // namespace corkwren
