// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/TargetProbe.h"

#include "sync/Target.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace corkwren {

// Finds out whether a sync target really refuses a write whose condition does not hold, and words
// the refusal for the user. Callers enter through verifyTarget, which runs the probe unless their
// TargetChecks already records a pass, then asks about write locks. The probe sends conditional
// writes to one file per device, and ProbeResult keeps a failed call apart from an ignored
// condition, since only the latter has a text. The locks folder comes first: prepareTarget makes
// it before it calls in here.
const QString probeUnmatchableEtag = QStringLiteral("\"corkwren-probe-never-matches\"");

namespace {

QString stepName(ProbeStep step)
{
    switch (step) {
    case ProbeStep::Create:
        return QStringLiteral("create-only");
    case ProbeStep::CreateAgain:
        return QStringLiteral("create-only again");
    case ProbeStep::StaleIfMatch:
        return QStringLiteral("if-match");
    }
    return {};
}

// Refused (Changed) is what a sound target answers; Ok is the fault looked for; anything else ends the probe.
bool expectRefusal(const BackendResult &answer, bool &accepted, ProbeResult &result)
{
    accepted = answer.status == BackendStatus::Ok;
    if (accepted || answer.status == BackendStatus::Changed)
        return true;
    result.failure = answer;
    return false;
}

} // namespace

// Device "d1" gives "CorkWren/locks/probe_d1.json". The same id gives the same path each time,
// which is how a later probe finds its own leftover.
QString probeFilePath(const QString &deviceId)
{
    return targetLocksPath + QStringLiteral("/probe_") + deviceId + QStringLiteral(".json");
}

QByteArray probeFileData(const QString &deviceId, ProbeStep step)
{
    const QJsonObject probe{{QStringLiteral("deviceId"), deviceId}, {QStringLiteral("probe"), stepName(step)}};
    return QJsonDocument(probe).toJson(QJsonDocument::Indented);
}

ProbeResult probeConditionalWrites(SyncBackend &backend, const QString &deviceId)
{
    ProbeResult result;
    const QString path = probeFilePath(deviceId);
    const auto write = [&](ProbeStep step, const WriteCondition &condition) {
        return backend.write(path, probeFileData(deviceId, step), condition);
    };

    BackendResult created = write(ProbeStep::Create, {WriteMode::CreateOnly, {}});
    if (created.status == BackendStatus::Changed) {
        // The name is this device's own, so the file is what a probe of this device left when it was cut
        // off; nobody else reads it.
        const BackendResult removed = backend.remove(path);
        if (removed.status != BackendStatus::Ok) {
            result.failure = removed;
            return result;
        }
        // Tried once more only: a second Changed falls through to the check below and is returned
        // as a failure.
        created = write(ProbeStep::Create, {WriteMode::CreateOnly, {}});
    }
    if (created.status != BackendStatus::Ok) {
        result.failure = created;
        return result;
    }

    const BackendResult again = write(ProbeStep::CreateAgain, {WriteMode::CreateOnly, {}});
    // An accepted second create does not stop the probe, so a target that ignores both conditions
    // is reported for both. After a failed call the If-Match step is skipped, but the file is
    // still removed.
    if (expectRefusal(again, result.ignoresIfNoneMatch, result)) {
        const BackendResult stale = write(ProbeStep::StaleIfMatch, {WriteMode::IfMatch, probeUnmatchableEtag});
        expectRefusal(stale, result.ignoresIfMatch, result);
    }
    // The outcome does not matter: a probe file left behind disturbs nothing, and the next probe of this
    // device clears it.
    backend.remove(path);
    return result;
}

ProbeResult verifyTarget(SyncBackend &backend, const QString &deviceId, TargetChecks &checks)
{
    ProbeResult result;
    if (!checks.conditionsHonoured) {
        result = probeConditionalWrites(backend, deviceId);
        // Returning here leaves checks as it was, so the next call probes again.
        if (!result.honoured())
            return result;
        checks.conditionsHonoured = true;
    }
    // Tests whether an answer is stored, not what it is: a stored false counts as known and is not
    // asked again.
    if (!checks.writeLocks)
        checks.writeLocks = backend.offersWriteLocks(targetNotesPath);
    return result;
}

QString probeRefusalText(const ProbeResult &result)
{
    // The double fault must be tested first, or the single tests below would catch it and name
    // just one header.
    if (result.ignoresIfNoneMatch && result.ignoresIfMatch)
        return QCoreApplication::translate("SyncEngine",
                                           "This server replaces files even when told not to (it ignores If-Match "
                                           "and If-None-Match), so notes could be overwritten. CorkWren won't sync "
                                           "with it.");
    if (result.ignoresIfNoneMatch)
        return QCoreApplication::translate("SyncEngine",
                                           "This server replaces a file even when told to create it only if it "
                                           "doesn't exist yet (it ignores If-None-Match), so notes could be "
                                           "overwritten. CorkWren won't sync with it.");
    if (result.ignoresIfMatch)
        return QCoreApplication::translate("SyncEngine",
                                           "This server replaces a file even when it changed since this device "
                                           "read it (it ignores If-Match), so notes could be overwritten. CorkWren "
                                           "won't sync with it.");
    return {};
}

} // namespace corkwren
