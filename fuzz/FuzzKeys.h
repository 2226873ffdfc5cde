// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/NoteStore.h"
#include "sync/SyncEngine.h"
#include "sync/backends/SyncBackend.h"

namespace corkwren {

// The key of the fuzzed sealed note files. The corpus holds files sealed with it, so that mutated
// inputs reach the decryption and the content behind it, not only the outer JSON.
inline SyncKeys fuzzKeys()
{
    return SyncKeys{true, QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"), QByteArray(32, '\x42')};
}

// Parsing a note file needs the pass object only for its keys: a store that is never opened and a
// backend that is never called stand in for the rest.
class NoBackend : public SyncBackend
{
public:
    BackendResult check() override { return {}; }
    BackendResult makeDirectory(const QString &) override { return {}; }
    BackendResult write(const QString &, const QByteArray &, const WriteCondition &) override { return {}; }
    BackendResult remove(const QString &) override { return {}; }

protected:
    BackendResult listFiles(const QString &, const std::optional<QRegularExpression> &, qint64) override { return {}; }
    BackendResult readFile(const QString &, qint64) override { return {}; }
};

struct FuzzEngine
{
    NoteStore store{QStringLiteral(":memory:")};
    NoBackend backend;
    SyncEngine engine;
    explicit FuzzEngine(const SyncKeys &keys)
        : engine(store, backend, keys)
    {}
};

// The id the fuzzed files claim in their names.
inline QString fuzzNoteId()
{
    return QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c");
}

} // namespace corkwren
