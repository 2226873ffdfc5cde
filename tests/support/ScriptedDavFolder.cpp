// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ScriptedDavFolder.h"

namespace corkwren {

namespace {

// Plays a WebDAV server by answering from maps in memory: the constructor installs answer() as the
// server's responder, which turns the request target into a path below this base, checks the locks
// and then acts by method. Tests change the same files, folders and locks between requests, and an
// upload that is stored goes through put() just as a test's own write does. A second map holds the
// version of each file that went through put(), from which its tag is made, so the two maps have
// to change together.
const QByteArray base = "/dav/";

QByteArray response(const QString &path, bool folder, const QByteArray &etag, qsizetype size = -1)
{
    // Slashes stay unescaped and a folder gets one at its end: "CorkWren/notes" becomes
    // "/dav/CorkWren/notes/". The root adds none, as base already ends in one.
    const QByteArray href = base + QUrl::toPercentEncoding(path, "/") + (folder && !path.isEmpty() ? "/" : "");
    QByteArray xml = "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>";
    xml += folder ? "<d:resourcetype><d:collection/></d:resourcetype>" : "<d:resourcetype/>";
    if (!etag.isEmpty())
        xml += "<d:getetag>" + etag + "</d:getetag>";
    // The default of -1 leaves the length out, as for folders; an empty file still reports 0.
    if (size >= 0)
        xml += "<d:getcontentlength>" + QByteArray::number(size) + "</d:getcontentlength>";
    return xml + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

bool covers(const QString &root, const QString &path)
{
    return root.isEmpty() || path == root || path.startsWith(root + QLatin1Char('/'));
}

QByteArray activeLock(const ScriptedDavFolder::Lock &lock)
{
    // The D prefix is bound by the document around this piece, so both users of it declare
    // xmlns:D. The owner is escaped because it is free text and a "<" in it would break the XML.
    return "<D:activelock><D:locktype><D:write/></D:locktype><D:lockscope><D:exclusive/></D:lockscope>"
           "<D:depth>infinity</D:depth><D:owner>" +
           lock.owner.toHtmlEscaped().toUtf8() + "</D:owner><D:timeout>Second-120</D:timeout><D:locktoken><D:href>" +
           lock.token + "</D:href></D:locktoken></D:activelock>";
}

QByteArray lockAnswerBody(const ScriptedDavFolder::Lock &lock)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:prop xmlns:D=\"DAV:\"><D:lockdiscovery>" + activeLock(lock) +
           "</D:lockdiscovery></D:prop>";
}

} // namespace

ScriptedDavFolder::ScriptedDavFolder(ScriptedHttpServer &server)
    : m_server(server)
{
    // The responder holds a plain pointer to this object, which therefore has to live as long as
    // the server may still take requests.
    server.setResponder([this](const ScriptedRequest &request) { return answer(request); });
}

QUrl ScriptedDavFolder::url() const
{
    return m_server.url(QString::fromLatin1(base));
}

int ScriptedDavFolder::count(const QByteArray &method, const QString &pathPrefix) const
{
    int n = 0;
    for (const ScriptedRequest &request : m_server.requests()) {
        // Goes by the server's own record, so requests answered from the script count as well. The
        // path is decoded but keeps a trailing slash, unlike the one answer() works with.
        const QString path = QUrl::fromPercentEncoding(request.target.mid(base.size()));
        n += request.method == method && path.startsWith(pathPrefix);
    }
    return n;
}

void ScriptedDavFolder::put(const QString &path, const QByteArray &data)
{
    files.insert(path, data);
    // One counter serves all files and is not reset, so a file that is deleted and stored again
    // does not get an old tag back.
    m_versions.insert(path, m_nextVersion++);
}

QByteArray ScriptedDavFolder::lock(const QString &root, const QString &owner)
{
    const QByteArray token = "opaquelocktoken:scripted-" + QByteArray::number(m_nextToken++);
    locks.append(Lock{root, token, owner});
    return token;
}

// Each lock that covers the path has to be named in the If header; the first one that is not is
// returned. The pointer leads into locks and holds only until that list changes.
const ScriptedDavFolder::Lock *ScriptedDavFolder::lockAgainst(const ScriptedRequest &request, const QString &path) const
{
    if (!enforceLocks)
        return nullptr;
    const QByteArray condition = request.header("If");
    for (const Lock &held : locks) {
        // The angle brackets are part of the search, so that a token ending in "-1" is not found
        // inside one ending in "-12".
        if (covers(held.root, path) && !condition.contains('<' + held.token + '>'))
            return &held;
    }
    return nullptr;
}

ScriptedAnswer ScriptedDavFolder::answerLock(const ScriptedRequest &request, const QString &path)
{
    if (request.method == "UNLOCK") {
        const QByteArray token = request.header("Lock-Token").trimmed();
        for (qsizetype i = 0; i < locks.size(); ++i) {
            // The token alone is not enough: the UNLOCK has to name the lock's own root, and a
            // path below it gets the 409.
            if ('<' + locks[i].token + '>' == token && locks[i].root == path) {
                locks.removeAt(i);
                return ScriptedAnswer::reply(204);
            }
        }
        return ScriptedAnswer::reply(409);
    }
    // Locks here have no clock, so a refresh changes nothing; it confirms a lock the request
    // names, or fails with 412 when none fits.
    if (request.body.isEmpty()) { // a refresh
        for (const Lock &held : std::as_const(locks)) {
            if (covers(held.root, path) && request.header("If").contains('<' + held.token + '>'))
                return ScriptedAnswer::reply(200, lockAnswerBody(held), {{"Content-Type", "text/xml"}});
        }
        return ScriptedAnswer::reply(412);
    }
    for (const Lock &held : std::as_const(locks)) {
        // Depth infinity makes locks clash in both directions: with "CorkWren/notes" held, a LOCK
        // on "CorkWren" and one on "CorkWren/notes/a" are both refused. This holds even when
        // enforceLocks is off.
        if (covers(held.root, path) || covers(path, held.root))
            return ScriptedAnswer::reply(423);
    }
    const qsizetype from = request.body.indexOf("<d:owner>");
    const qsizetype to = request.body.indexOf("</d:owner>");
    // The 9 is the length of "<d:owner>". A body without that exact tag pair still gets its lock,
    // with an empty owner.
    const QString owner =
        from < 0 || to < from ? QString() : QString::fromUtf8(request.body.mid(from + 9, to - from - 9));
    lock(path, owner);
    // The lock is already in the list at this point, so it goes on blocking others although its
    // client did not hear the token.
    if (unansweredLocks > 0) {
        --unansweredLocks;
        return ScriptedAnswer::of(ScriptedAnswer::Hang);
    }
    return ScriptedAnswer::reply(200, lockAnswerBody(locks.last()),
                                 {{"Lock-Token", '<' + locks.last().token + '>'}, {"Content-Type", "text/xml"}});
}

QByteArray ScriptedDavFolder::etagOf(const QString &path) const
{
    // A file placed straight into files has no version and shows as "v0", which put() does not
    // hand out as it counts from 1. Later changes made that way keep the same tag.
    return "\"v" + QByteArray::number(m_versions.value(path)) + '"';
}

ScriptedAnswer ScriptedDavFolder::answer(const ScriptedRequest &request)
{
    // Runs before the maps are looked at, so what it changes already shows in this answer.
    if (beforeAnswer)
        beforeAnswer(request);
    if (!request.target.startsWith(base))
        return ScriptedAnswer::reply(404);
    QString path = QUrl::fromPercentEncoding(request.target.mid(base.size()));
    // A folder may be asked for with or without its slash: "/dav/CorkWren/" and "/dav/CorkWren"
    // both give "CorkWren", and "/dav/" gives the empty path of the root.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const bool isFolder = path.isEmpty() || folders.contains(path);
    const bool isFile = files.contains(path);

    if (request.method == "OPTIONS")
        return ScriptedAnswer::reply(200, {}, {{"DAV", davHeader}, {"Allow", "OPTIONS, GET, PUT, DELETE, PROPFIND"}});
    // Without class 2 in the header, LOCK and UNLOCK fall through to the 405 at the end and held
    // locks stop nobody.
    const bool locking = davHeader.contains('2');
    if (locking && (request.method == "LOCK" || request.method == "UNLOCK"))
        return refuseLocks ? ScriptedAnswer::reply(405) : answerLock(request, path);
    // Locks come before the conditions below, so a write that fails on both is answered 423 and
    // not 412.
    if (locking && (request.method == "PUT" || request.method == "DELETE" || request.method == "MKCOL") &&
        lockAgainst(request, path))
        return ScriptedAnswer::reply(423);
    if (request.method == "MKCOL") {
        if (isFolder || isFile)
            return ScriptedAnswer::reply(405);
        if (!parentOf(path).isEmpty() && !folders.contains(parentOf(path)))
            return ScriptedAnswer::reply(409);
        folders.insert(path);
        return ScriptedAnswer::reply(201);
    }
    if (request.method == "GET") {
        if (!isFile)
            return ScriptedAnswer::reply(404);
        return ScriptedAnswer::reply(200, files.value(path), {{"ETag", etagOf(path)}});
    }
    if (request.method == "DELETE") {
        if (isFolder && !path.isEmpty()) {
            folders.remove(path);
            // keys() returns a list of its own, so files can be removed from the map during the
            // loop.
            for (const QString &file : files.keys()) {
                if (file.startsWith(path + QLatin1Char('/'))) {
                    files.remove(file);
                    m_versions.remove(file);
                }
            }
            return ScriptedAnswer::reply(204);
        }
        if (!isFile)
            return ScriptedAnswer::reply(404);
        files.remove(path);
        m_versions.remove(path);
        return ScriptedAnswer::reply(204);
    }
    if (request.method == "PUT") {
        if (!folders.contains(parentOf(path)) && !parentOf(path).isEmpty())
            return ScriptedAnswer::reply(409);
        const QByteArray ifMatch = request.header("If-Match");
        if (request.header("If-None-Match") == "*" && isFile && !ignoreIfNoneMatch)
            return ScriptedAnswer::reply(412);
        // hasHeader tells a missing If-Match from an empty one, which header() returns alike. A
        // file that does not exist fails the condition too.
        if (request.hasHeader("If-Match") && (!isFile || ifMatch != etagOf(path)) && !ignoreIfMatch)
            return ScriptedAnswer::reply(412);
        // Placed after the conditions, so that a refused upload does not use up the count. An
        // existing file is answered with its old tag, a new one without a tag, as it has no
        // version yet.
        if (putsStoringNothing > 0 && path.startsWith(QLatin1String("CorkWren/notes/"))) {
            --putsStoringNothing;
            return ScriptedAnswer::reply(
                isFile ? 204 : 201, {}, putAnswersEtag && isFile ? HttpHeaders{{"ETag", etagOf(path)}} : HttpHeaders{});
        }
        put(path, request.body);
        // isFile is from before the put, so a first upload is answered 201; etagOf runs after it
        // and gives the new tag.
        return ScriptedAnswer::reply(isFile ? 204 : 201, {},
                                     putAnswersEtag ? HttpHeaders{{"ETag", etagOf(path)}} : HttpHeaders{});
    }
    if (request.method == "PROPFIND") {
        if (!isFolder && !isFile)
            return ScriptedAnswer::reply(404);
        if (request.body.contains("lockdiscovery")) {
            QByteArray found;
            for (const Lock &held : std::as_const(locks)) {
                // Reports locks rooted at exactly this path; one inherited from a folder above is
                // not listed.
                if (held.root == path && locking)
                    found += activeLock(held);
            }
            return ScriptedAnswer::reply(
                207,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" +
                    base + QUrl::toPercentEncoding(path, "/") + "</D:href><D:propstat><D:prop><D:lockdiscovery>" +
                    found +
                    "</D:lockdiscovery></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                    "</D:multistatus>",
                {{"Content-Type", "application/xml; charset=utf-8"}});
        }
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\">";
        xml += response(path, isFolder, isFile ? etagOf(path) : QByteArray(), isFile ? files.value(path).size() : -1);
        // The entry itself is listed at any depth, its direct children at "1" alone. Other values,
        // "infinity" among them, are answered like "0".
        if (isFolder && request.header("Depth") == "1") {
            const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('/');
            for (const QString &folder : std::as_const(folders)) {
                if (parentOf(folder) == path)
                    xml += response(folder, true, {});
            }
            for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
                if (it.key().startsWith(prefix) && parentOf(it.key()) == path)
                    xml += response(it.key(), false, etagOf(it.key()), it->size());
            }
        }
        return ScriptedAnswer::reply(207, xml + "</d:multistatus>",
                                     {{"Content-Type", "application/xml; charset=utf-8"}});
    }
    return ScriptedAnswer::reply(405);
}

} // namespace corkwren
