// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/ScriptedHttpServer.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

namespace corkwren {

// Files kept in memory behind a scripted server, answering the WebDAV requests of whole connects and
// passes (OPTIONS, PROPFIND, MKCOL, GET, PUT, DELETE, LOCK, UNLOCK) once the script is empty, for the
// kinds of server Apache cannot be made into: one that takes a conditional upload as a plain one, one
// that grants locks it does not enforce, one that stores nothing, one whose answers get lost.
class ScriptedDavFolder
{
public:
    explicit ScriptedDavFolder(ScriptedHttpServer &server);

    QUrl url() const; // the folder's address, ending in "/"

    bool ignoreIfNoneMatch = false; // If-None-Match: * onto an existing file does not stop the upload
    bool ignoreIfMatch = false;     // nor does an If-Match that fails
    QByteArray davHeader = "1";     // what OPTIONS names in its DAV header
    bool putAnswersEtag = true;     // false: a PUT is answered without a tag, as Apache does
    // Exclusive write locks, depth infinity, once davHeader names class 2. Enforced: a write into what a
    // lock covers needs its token in the If header, or it is answered 423.
    bool enforceLocks = true;
    bool refuseLocks = false;   // a LOCK is answered 405 all the same
    int unansweredLocks = 0;    // so many LOCKs are granted and then answered with silence
    int putsStoringNothing = 0; // so many uploads into CorkWren/notes are answered with success, unstored
    // Called with each request before it is answered: another writer may change the files in between.
    std::function<void(const ScriptedRequest &request)> beforeAnswer;

    QMap<QString, QByteArray> files; // by path below the folder ("CorkWren/info.json")
    QSet<QString> folders;           // "CorkWren", "CorkWren/notes" …

    struct Lock
    {
        QString root; // a path below the folder, without a trailing slash
        QByteArray token;
        QString owner;
    };
    QList<Lock> locks; // held now
    // Grants a lock as another client would; its token.
    QByteArray lock(const QString &root, const QString &owner);

    // Stores a file as another writer would: a new version, under a new tag.
    void put(const QString &path, const QByteArray &data);

    // The requests that reached the server with this method and, when given, a path below the folder
    // that starts with pathPrefix.
    int count(const QByteArray &method, const QString &pathPrefix = {}) const;

private:
    ScriptedAnswer answer(const ScriptedRequest &request);
    ScriptedAnswer answerLock(const ScriptedRequest &request, const QString &path);
    QByteArray etagOf(const QString &path) const;
    // A lock that keeps this request out of path, if any.
    const Lock *lockAgainst(const ScriptedRequest &request, const QString &path) const;

    ScriptedHttpServer &m_server;
    QMap<QString, int> m_versions;
    int m_nextVersion = 1;
    int m_nextToken = 1;
};

} // namespace corkwren
