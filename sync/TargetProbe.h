// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/SyncBackend.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corkwren {

// What this program run has learnt about one target. The sync worker keeps it per target from the
// connect or the first pass that writes a note, so that later passes of the run ask nothing again.
struct TargetChecks
{
    bool conditionsHonoured = false; // the probe of conditional writes passed
    // What the probe found where it did not pass: the target takes these conditions as plain uploads.
    bool ignoresIfNoneMatch = false;
    bool ignoresIfMatch = false;
    // The target can lock the notes folder, and its locks keep other writers out; unknown until asked.
    std::optional<bool> writeLocks;

    bool conditionsIgnored() const { return ignoresIfNoneMatch || ignoresIfMatch; }
    // Where the conditions are not honoured, notes are written only under the write lock, with the tags
    // compared by this side while the lock is held: every device does the same, so no two cross.
    bool writesOnlyUnderLock() const { return !conditionsHonoured && conditionsIgnored(); }
    // Whether notes may be written to the target at all.
    bool usable() const { return conditionsHonoured || (conditionsIgnored() && writeLocks.value_or(false)); }
};

// The three writes of the probe, in the order they are sent; each file content names its step.
enum class ProbeStep : int
{
    Create = 0,      // create-only onto no file: must succeed
    CreateAgain = 1, // create-only onto the file just made: must be refused
    StaleIfMatch = 2 // if-match with a tag the file cannot have: must be refused
};

struct ProbeResult
{
    bool ignoresIfNoneMatch = false; // the second create-only write was accepted
    bool ignoresIfMatch = false;     // the write with a stale tag was accepted
    BackendResult failure;           // Ok unless the probe could not run to its end

    bool honoured() const { return failure.status == BackendStatus::Ok && !ignoresIfNoneMatch && !ignoresIfMatch; }
};

// A tag that no file can have on any backend: quoted like a server's strong tag, so that a WebDAV
// backend sends it to the server in If-Match, and never the hex digest a folder backend uses.
extern const QString probeUnmatchableEtag;

// The probe's files and folder are named in TargetPaths.h.
QByteArray probeFileData(const QString &deviceId, ProbeStep step);
QByteArray lockProbeFileData(const QString &deviceId);

// Tells a target that honours create-only and if-match writes from one that takes them as plain
// uploads (several WebDAV servers do), before the engine trusts it with a note. Writes the probe
// file create-only, tries create-only again and if-match with a stale tag, and removes the file.
ProbeResult probeConditionalWrites(SyncBackend &backend, const QString &deviceId);

// Whether the target offers write locks and they keep a writer without the token out. Ok: they do;
// Error: they do not (or cannot be used); any other failure: the question could not be answered.
BackendResult probeWriteLocks(SyncBackend &backend, const QString &deviceId);

// The probe if this run has not settled it yet, then the questions about write locks if they are still
// open; checks records what was learnt. The result's failure is set when what could not be learnt keeps
// the target from being used.
ProbeResult verifyTarget(SyncBackend &backend, const QString &deviceId, TargetChecks &checks);

// What a connect or pass says when the target cannot be trusted with notes; empty when it can.
QString probeRefusalText(const TargetChecks &checks);

} // namespace corkwren
