// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/BackendKind.h"

#include "sync/backends/FolderBackend.h"
#include "sync/backends/WebDavBackend.h"

namespace corkwren {

// Looks up the kinds of sync target by their stored name in one fixed list, and passes a location
// through the spelling rule of the kind found.
const QList<const BackendKind *> &backendKinds()
{
    // Built on the first call rather than at program start, so it doesn't depend on when statics
    // in other files are initialised.
    static const QList<const BackendKind *> kinds{&FolderBackend::kind(), &WebDavBackend::kind()};
    return kinds;
}

const BackendKind *findBackendKind(const QString &name)
{
    for (const BackendKind *kind : backendKinds()) {
        if (kind->name == name)
            return kind;
    }
    return nullptr;
}

QString normalisedLocation(const QString &kind, const QString &location)
{
    const BackendKind *found = findBackendKind(kind);
    return found ? found->normalisedLocation(location) : location;
}

} // namespace corkwren
