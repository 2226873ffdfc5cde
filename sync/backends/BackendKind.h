// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/SyncRecords.h"

#include <QList>
#include <QString>

#include <memory>

namespace corkwren {

class SyncBackend;

// One kind of sync target, as the layers above its backend need to know it. Each backend class describes
// its own kind (its static kind()); backendKinds() lists every kind this program knows, and nothing else
// tells one kind from another by its name.
struct BackendKind
{
    // As stored in the settings and the database (sync_state.kind). Once released, a kind's name never
    // changes: a device that set up its target under the old one would no longer find it.
    QString name;
    // The location is a server's address, reached over the network with a login, rather than a path on this
    // computer.
    bool onServer = false;
    // The connection's password is a secret this device keeps between runs (in the secret store).
    bool keepsPassword = false;
    std::unique_ptr<SyncBackend> (*makeBackend)(const SyncConnection &connection) = nullptr;
    // The one spelling of a location that is compared and stored, so that the same target typed in two
    // ways is one target.
    QString (*normalisedLocation)(const QString &location) = nullptr;
};

// In the order the user is offered them.
const QList<const BackendKind *> &backendKinds();

// Null for a name that no kind has: settings written by a newer version, or damaged ones. Names are
// compared exactly, as stored.
const BackendKind *findBackendKind(const QString &name);

// The kind's own normalisation; a location of a kind this program doesn't know stays as it is.
QString normalisedLocation(const QString &kind, const QString &location);

} // namespace corkwren
