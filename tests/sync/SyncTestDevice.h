#pragma once

#include "store/NoteStore.h"
#include "support/InstrumentedBackend.h"
#include "sync/SyncEngine.h"
#include "sync/Target.h"
#include "sync/backends/FolderBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace corkwren {

// Small, fast key derivation for tests: the pass does not depend on the cost parameters.
inline KdfParams testKdf()
{
    return KdfParams{1, 8192 * 1024};
}

// One device: its own database file, and the keys its connect to the shared target folder produced.
struct SyncTestDevice
{
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store;
    SyncKeys keys;
    QString target;

    explicit SyncTestDevice(const QString &targetFolder)
        : store(std::make_unique<NoteStore>(dir.filePath(QStringLiteral("corkwren.sqlite"))))
        , target(targetFolder)
    {
        store->open();
    }

    bool connect(bool encrypt, const QString &password = QStringLiteral("correct horse battery"))
    {
        FolderBackend backend(target);
        ConnectOptions options;
        options.encrypt = encrypt;
        options.password = encrypt ? password : QString();
        options.confirmPassword = options.password;
        options.kdf = testKdf();
        const ConnectResult result = prepareTarget(backend, options);
        keys = SyncKeys{result.encrypted, result.keyId, result.key};
        return result.status == Connected;
    }

    // One pass; the instrumented backend lets a test look at, or interfere with, each operation.
    SyncReport sync(InstrumentedBackend::Interceptor interceptor = {}, QStringList *trace = nullptr)
    {
        FolderBackend folder(target);
        InstrumentedBackend backend(folder);
        backend.setInterceptor(std::move(interceptor));
        SyncEngine engine(*store, backend, keys);
        const SyncReport report = engine.run();
        if (trace)
            *trace = backend.trace();
        return report;
    }

    Note add(const QString &body, const QString &color = QStringLiteral("yellow"))
    {
        Note note = store->createNote(color);
        if (!body.isEmpty())
            store->setBody(note.id, body);
        return *store->note(note.id);
    }

    QString path() const { return dir.filePath(QStringLiteral("corkwren.sqlite")); }
};

// What a user would compare of a note. A tombstone is only its id, its colour and the fact.
inline QString noteLine(const Note &note)
{
    if (note.deleted)
        return QStringLiteral("%1 deleted [%2]").arg(note.id, note.color);
    return QStringLiteral("%1 live [%2] %3 %4")
        .arg(note.id, note.color,
             note.conflictOf.isEmpty() ? QStringLiteral("-") : QStringLiteral("copy-of:") + note.conflictOf, note.body);
}

// Every note of a store, in id order.
inline QStringList noteState(NoteStore &store)
{
    QStringList lines;
    for (const Note &note : store.allNotes())
        lines << noteLine(note);
    lines.sort();
    return lines;
}

inline QStringList noteFileNames(const QString &target)
{
    return QDir(target + QStringLiteral("/CorkWren/notes")).entryList(QDir::Files, QDir::Name);
}

} // namespace corkwren
