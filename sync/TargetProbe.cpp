// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/TargetProbe.h"

#include "sync/TargetPaths.h"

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

QByteArray probeFileData(const QString &deviceId, ProbeStep step)
{
    const QJsonObject probe{{QStringLiteral("deviceId"), deviceId}, {QStringLiteral("probe"), stepName(step)}};
    return QJsonDocument(probe).toJson(QJsonDocument::Indented);
}

QByteArray lockProbeFileData(const QString &deviceId)
{
    const QJsonObject probe{{QStringLiteral("deviceId"), deviceId}, {QStringLiteral("probe"), QStringLiteral("lock")}};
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

BackendResult probeWriteLocks(SyncBackend &backend, const QString &deviceId)
{
    const std::optional<bool> offered = backend.offersWriteLocks(targetNotesPath);
    if (!offered)
        return BackendResult::failure(BackendStatus::NetworkError,
                                      QCoreApplication::translate("SyncEngine",
                                                                  "The server did not say whether it can lock "
                                                                  "files. Try again later."));
    if (!*offered)
        return BackendResult::failure(BackendStatus::Error, QStringLiteral("The target offers no write locks."));
    // A folder of this device's own, so that the lock keeps nobody else from anything while it is held.
    const QString folder = lockProbeFolder(deviceId);
    const BackendResult made = backend.makeDirectory(folder);
    if (made.status == BackendStatus::NetworkError || made.status == BackendStatus::Cancelled ||
        made.status == BackendStatus::AuthFailed)
        return made;
    if (made.status != BackendStatus::Ok)
        return BackendResult::failure(BackendStatus::Error, made.message);
    const BackendResult checked =
        backend.checkWriteLocks(folder, lockProbeFilePath(deviceId), lockProbeFileData(deviceId));
    // The folder goes with what is in it; one left behind disturbs nothing, and the next probe reuses it.
    backend.remove(folder + QLatin1Char('/'));
    return checked;
}

ProbeResult verifyTarget(SyncBackend &backend, const QString &deviceId, TargetChecks &checks)
{
    ProbeResult result;
    if (checks.usable()) {
        result.ignoresIfNoneMatch = checks.ignoresIfNoneMatch;
        result.ignoresIfMatch = checks.ignoresIfMatch;
    } else {
        // Whatever was learnt of the locks went with a target that could not be used; asked again.
        checks.writeLocks.reset();
        result = probeConditionalWrites(backend, deviceId);
        if (result.failure.status != BackendStatus::Ok)
            return result;
        checks.conditionsHonoured = result.honoured();
        checks.ignoresIfNoneMatch = result.ignoresIfNoneMatch;
        checks.ignoresIfMatch = result.ignoresIfMatch;
    }
    if (checks.writeLocks)
        return result;
    // A lock that is granted but lets other writers past it would be trusted with what only a lock can
    // keep safe: it counts as no lock at all.
    const BackendResult locks = probeWriteLocks(backend, deviceId);
    if (locks.status == BackendStatus::Ok || locks.status == BackendStatus::Error) {
        checks.writeLocks = locks.status == BackendStatus::Ok;
    } else if (checks.conditionsIgnored()) {
        // Without its locks such a target cannot be written to at all: this pass or connect cannot go on.
        result.failure = locks;
    }
    return result;
}

QString probeRefusalText(const TargetChecks &checks)
{
    if (checks.usable() || !checks.conditionsIgnored())
        return {};
    if (checks.ignoresIfNoneMatch && checks.ignoresIfMatch)
        return QCoreApplication::translate("SyncEngine",
                                           "This server replaces files even when told not to (it ignores If-Match "
                                           "and If-None-Match), and it has no WebDAV locks that keep other writers "
                                           "out. It supports neither conditional writes nor WebDAV locks, so notes "
                                           "could be overwritten. CorkWren won't sync with it.");
    if (checks.ignoresIfNoneMatch)
        return QCoreApplication::translate("SyncEngine",
                                           "This server replaces a file even when told to create it only if it "
                                           "doesn't exist yet (it ignores If-None-Match), and it has no WebDAV "
                                           "locks that keep other writers out. It supports neither conditional "
                                           "writes nor WebDAV locks, so notes could be overwritten. CorkWren won't "
                                           "sync with it.");
    return QCoreApplication::translate("SyncEngine",
                                       "This server replaces a file even when it changed since this device read it "
                                       "(it ignores If-Match), and it has no WebDAV locks that keep other writers "
                                       "out. It supports neither conditional writes nor WebDAV locks, so notes could "
                                       "be overwritten. CorkWren won't sync with it.");
}

} // namespace corkwren
