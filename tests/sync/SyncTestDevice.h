// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/NoteStore.h"
#include "support/ApacheServer.h"
#include "support/InstrumentedBackend.h"
#include "support/MemoryBackend.h"
#include "support/MemoryTarget.h"
#include "support/NoteState.h"
#include "sync/Crypto.h"
#include "sync/NoteFile.h"
#include "sync/SyncEngine.h"
#include "sync/Target.h"
#include "sync/backends/FolderBackend.h"
#include "sync/backends/WebDavBackend.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace corkwren {

// The shared target of a test: a folder in a QTemporaryDir, a folder of its own on the private Apache
// mod_dav server or on rclone's WebDAV server, or a MemoryTarget. The files behind the first three lie in
// a local folder; the functions below reach them behind the target's back on every kind, as a person or
// another program would, so that a test can look at them and damage them.
class SyncTestTarget
{
public:
    enum Kind
    {
        Folder,
        WebDav, // Apache
        Rclone, // WebDAV that ignores write conditions but enforces its locks
        // A model of a sound server (strong tags, conditions, write locks) without the wire, for the
        // engine's logic: fast, and with no timing of a server in it.
        Memory,
        // The model taking conditional writes as plain ones, with its locks enforced, as rclone does.
        MemoryIgnoringConditions
    };

    explicit SyncTestTarget(Kind kind)
        : m_kind(kind)
    {
        if (kind == Folder) {
            m_folder = std::make_unique<QTemporaryDir>();
            m_localPath = m_folder->path();
            return;
        }
        if (isMemory()) {
            MemoryTarget::Options options;
            if (kind == MemoryIgnoringConditions) {
                options.honoursConditions = false;
                options.reportsOwnLocks = false;
            }
            m_memory = std::make_unique<MemoryTarget>(options);
            return;
        }
        QString error;
        const std::optional<ApacheServer> server =
            ApacheServer::fromEnvironment(&error, kind == Rclone ? "CORKWREN_RCLONE_ENV" : "CORKWREN_APACHE_ENV");
        if (!server) {
            m_error = error;
            return;
        }
        m_server = *server;
        const QString run = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        WebDavBackend root(m_server.url, m_server.user, m_server.password);
        if (root.makeDirectory(run).status != BackendStatus::Ok) {
            m_error = QStringLiteral("could not make %1 on the server").arg(run);
            return;
        }
        m_url = m_server.url.resolved(QUrl(run + QLatin1Char('/')));
        m_localPath = m_server.dataFolder + QLatin1Char('/') + run;
    }

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    Kind kind() const { return m_kind; }
    bool isWebDav() const { return m_kind == WebDav || m_kind == Rclone; }
    bool isMemory() const { return m_kind == Memory || m_kind == MemoryIgnoringConditions; }
    MemoryTarget *memory() const { return m_memory.get(); }
    // The folder behind a folder or server target; a memory target has none.
    QString localPath() const { return m_localPath; }
    QString localFile(const QString &relative) const { return m_localPath + QLatin1Char('/') + relative; }
    // What a store records as the target's location.
    QString location() const
    {
        if (m_memory)
            return m_memory->location();
        return isWebDav() ? m_url.toString() : m_localPath;
    }

    std::unique_ptr<SyncBackend> backend() const
    {
        if (m_kind == Folder)
            return std::make_unique<FolderBackend>(m_localPath);
        if (m_memory)
            return std::make_unique<MemoryBackend>(*m_memory);
        return std::make_unique<WebDavBackend>(m_url, m_server.user, m_server.password);
    }

    // Writes a file behind the target's back, owned like its folder so that the server may replace it.
    bool writeFile(const QString &relative, const QByteArray &data) const
    {
        if (m_memory)
            return m_memory->writeFile(relative, data);
        const QString path = localFile(relative);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
            return false;
        file.close();
        struct stat folder;
        if (::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder) != 0)
            return false;
        return ::geteuid() != 0 || ::chown(QFile::encodeName(path).constData(), folder.st_uid, folder.st_gid) == 0;
    }

    bool exists(const QString &relative) const
    {
        return m_memory ? m_memory->exists(relative) : QFileInfo::exists(localFile(relative));
    }

    // Removes a file, or a folder with everything in it.
    bool removeFile(const QString &relative) const
    {
        if (m_memory)
            return m_memory->remove(relative);
        if (QFileInfo(localFile(relative)).isDir())
            return QDir(localFile(relative)).removeRecursively();
        return QFile::remove(localFile(relative));
    }

    qint64 fileSize(const QString &relative) const
    {
        return m_memory ? m_memory->fileSize(relative) : QFileInfo(localFile(relative)).size();
    }

    // The note folder's files that a person sees (no hidden ones), by name.
    QStringList noteFileNames() const
    {
        if (!m_memory)
            return corkwren::noteFileNames(m_localPath);
        QStringList names = m_memory->fileNames(targetNotesPath);
        names.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
        return names;
    }

    // Every file directly in a folder of the target, hidden ones too, by name.
    QStringList filesIn(const QString &folder) const
    {
        if (m_memory)
            return m_memory->fileNames(folder);
        return QDir(folder.isEmpty() ? m_localPath : localFile(folder))
            .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Requests the server has logged for this target so far (Apache only).
    int loggedRequests() const
    {
        QTest::qWait(150); // the server logs a request once it is done with it
        QFile log(m_server.accessLog);
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray folder = ' ' + m_url.path(QUrl::FullyEncoded).toUtf8();
        int count = 0;
        for (const QByteArray &line : log.readAll().split('\n'))
            count += line.contains(folder);
        return count;
    }

    QByteArray readFile(const QString &relative) const
    {
        if (m_memory)
            return m_memory->readFile(relative).value_or(QByteArray());
        QFile file(localFile(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Copies every file under CorkWren/ of this target into another one, as a file-sync tool brings a
    // second machine's folder up to date.
    bool copyInto(const SyncTestTarget &other) const
    {
        for (const QString &folder : {targetNotesPath, targetLocksPath, targetDevicesPath}) {
            const bool made =
                other.m_memory ? other.m_memory->makeFolder(folder) : QDir().mkpath(other.localFile(folder));
            if (!made)
                return false;
        }
        QStringList files;
        if (m_memory) {
            files = m_memory->allFiles();
            files.removeIf(
                [](const QString &path) { return path.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')); });
        } else {
            QDirIterator it(localFile(targetTopFolder), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << QDir(m_localPath).relativeFilePath(it.next());
        }
        for (const QString &relative : std::as_const(files)) {
            if (!relative.startsWith(targetTopFolder + QLatin1Char('/')))
                continue;
            const QString folder = relative.section(QLatin1Char('/'), 0, -2);
            const bool made =
                other.m_memory ? other.m_memory->makeFolder(folder) : QDir().mkpath(other.localFile(folder));
            if (!made || !other.writeFile(relative, readFile(relative)))
                return false;
        }
        return true;
    }

private:
    Kind m_kind;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MemoryTarget> m_memory;
    ApacheServer m_server;
    QUrl m_url;
    QString m_localPath;
    QString m_error;
};

// One device: its own database file, and the keys its connect to the shared target produced. Like the
// sync worker it carries what its connect and passes learnt about the target from pass to pass.
struct SyncTestDevice
{
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store;
    SyncKeys keys;
    TargetChecks checks;
    QString lockOwner; // the device that the last pass named as the owner of its write locks
    qint64 lockWait = SyncEngine::defaultLockWait;
    const SyncTestTarget *target;

    // Every device starts on one machine; a test that copies a database puts the copy on another.
    static QByteArray firstMachine() { return QByteArrayLiteral("first machine"); }

    explicit SyncTestDevice(const SyncTestTarget &sharedTarget)
        : store(std::make_unique<NoteStore>(dir.filePath(QStringLiteral("corkwren.sqlite"))))
        , target(&sharedTarget)
    {
        store->open();
        static_cast<void>(store->bindToMachine(firstMachine()));
    }

    // From now on this device is a copy of original's database, as it is now, started on machine: a data
    // folder copied to another computer, or an older backup put back on the same one. *renewed says
    // whether the start took a new device id.
    bool becomeCopyOf(const SyncTestDevice &original, const QByteArray &machine, bool *renewed = nullptr)
    {
        store.reset();
        QFile::remove(path());
        const QString connection = QStringLiteral("copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        bool copied = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(original.path());
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("VACUUM INTO ?"));
                query.addBindValue(path());
                copied = query.exec();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        store = std::make_unique<NoteStore>(path());
        keys = original.keys;
        checks = TargetChecks();
        return copied && store->open() && store->bindToMachine(machine, renewed);
    }

    // From now on the device syncs with another target, keeping what it knows, as a device does whose
    // folder another program keeps in sync with the shared one.
    void moveTo(const SyncTestTarget &other)
    {
        target = &other;
        checks = TargetChecks();
    }

    bool connect(bool encrypt, const QString &password = QStringLiteral("correct horse battery"))
    {
        const std::unique_ptr<SyncBackend> backend = target->backend();
        ConnectOptions options;
        options.encrypt = encrypt;
        options.password = encrypt ? password : QString();
        options.confirmPassword = options.password;
        options.kdf = testKdf();
        options.deviceId = store->deviceId();
        const ConnectResult result = prepareTarget(*backend, options, &checks);
        keys = SyncKeys{result.encrypted, result.keyId, result.key};
        return result.status == ConnectStatus::Connected;
    }

    // One pass; the instrumented backend lets a test look at, or interfere with, each operation.
    SyncReport sync(InstrumentedBackend::Interceptor interceptor = {}, QStringList *trace = nullptr)
    {
        const std::unique_ptr<SyncBackend> inner = target->backend();
        InstrumentedBackend backend(*inner);
        backend.setInterceptor(std::move(interceptor));
        SyncEngine engine(*store, backend, keys);
        engine.setTargetChecks(checks);
        engine.setLockWait(lockWait);
        const SyncReport report = engine.run();
        checks = engine.targetChecks();
        lockOwner = backend.lockOwner();
        if (trace)
            *trace = backend.trace();
        return report;
    }

    Note add(const QString &body, const QString &color = QStringLiteral("yellow"))
    {
        Note note = store->createNote(color);
        if (!body.isEmpty() && !store->setBody(note.id, body))
            qFatal("could not write a note to set up the test: %s", qPrintable(store->lastError()));
        return *store->note(note.id);
    }

    QString path() const { return dir.filePath(QStringLiteral("corkwren.sqlite")); }
};

// The note file that another writer, writer, makes of note, with vector as it stands in its content:
// sealed under keys when they are for an encrypted target. vector may be anything a broken or hostile
// program writes, beyond what a version vector of this program can hold.
inline QByteArray peerNoteFile(const Note &note, const QString &writer, const QJsonObject &vector, const SyncKeys &keys)
{
    QJsonObject file = QJsonDocument::fromJson(encodeNoteFile(note, writer, keys)).object();
    QJsonObject content = noteContent(note);
    content.insert(QStringLiteral("versionVector"), vector);
    if (keys.encrypted) {
        const QByteArray sealed =
            seal(keys.key, QJsonDocument(content).toJson(QJsonDocument::Compact), noteAad(note, writer));
        file.insert(QStringLiteral("sealed"), QString::fromLatin1(sealed.toBase64()));
    } else {
        file.insert(QStringLiteral("content"), content);
    }
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

// The ids of count devices of no test device, the same for every call.
inline QStringList peerDeviceIds(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QStringLiteral("0190a000-0000-7000-8000-%1").arg(i, 12, 16, QLatin1Char('0'));
    return ids;
}

// The notes on a target as a device with these keys reads them, one noteLine each (a file it cannot read
// as "<id> unreadable"), in id order. ids, if given, receives the ids of the note files.
inline QStringList targetState(const SyncTestTarget &target, const SyncKeys &keys, QSet<QString> *ids = nullptr)
{
    QStringList lines;
    for (const QString &name : target.noteFileNames()) {
        const QRegularExpressionMatch match = noteFileNamePattern().match(name);
        if (!match.hasMatch())
            continue;
        const QString id = match.captured(1);
        if (ids)
            ids->insert(id);
        const std::optional<Note> note = decodeNoteFile(target.readFile(notePath(id)), id, keys).note;
        lines << (note ? noteLine(*note) : id + QStringLiteral(" unreadable"));
    }
    lines.sort();
    return lines;
}

// The notes of a store that a peer can know of: those with a file on the target, by their whole content.
// A note without a file must be one that never had anything to send (still empty, or deleted before its
// first pass); any other shows as "<id> not on the target".
inline QStringList deviceState(NoteStore &store, const QSet<QString> &onTarget)
{
    QStringList lines;
    for (const Note &note : store.allNotes()) {
        if (onTarget.contains(note.id))
            lines << noteLine(note);
        else if (!note.deleted && !note.body.isEmpty())
            lines << note.id + QStringLiteral(" not on the target");
    }
    lines.sort();
    return lines;
}

} // namespace corkwren
