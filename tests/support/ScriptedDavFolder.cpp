// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ScriptedDavFolder.h"

namespace corkwren {

namespace {

const QByteArray base = "/dav/";

QByteArray response(const QString &path, bool folder, const QByteArray &etag, qsizetype size = -1)
{
    const QByteArray href = base + QUrl::toPercentEncoding(path, "/") + (folder && !path.isEmpty() ? "/" : "");
    QByteArray xml = "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>";
    xml += folder ? "<d:resourcetype><d:collection/></d:resourcetype>" : "<d:resourcetype/>";
    if (!etag.isEmpty())
        xml += "<d:getetag>" + etag + "</d:getetag>";
    if (size >= 0)
        xml += "<d:getcontentlength>" + QByteArray::number(size) + "</d:getcontentlength>";
    return xml + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

ScriptedDavFolder::ScriptedDavFolder(ScriptedHttpServer &server)
    : m_server(server)
{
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
        const QString path = QUrl::fromPercentEncoding(request.target.mid(base.size()));
        n += request.method == method && path.startsWith(pathPrefix);
    }
    return n;
}

void ScriptedDavFolder::put(const QString &path, const QByteArray &data)
{
    files.insert(path, data);
    m_versions.insert(path, m_nextVersion++);
}

QByteArray ScriptedDavFolder::etagOf(const QString &path) const
{
    return "\"v" + QByteArray::number(m_versions.value(path)) + '"';
}

ScriptedAnswer ScriptedDavFolder::answer(const ScriptedRequest &request)
{
    if (beforeAnswer)
        beforeAnswer(request);
    if (!request.target.startsWith(base))
        return ScriptedAnswer::reply(404);
    QString path = QUrl::fromPercentEncoding(request.target.mid(base.size()));
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const bool isFolder = path.isEmpty() || folders.contains(path);
    const bool isFile = files.contains(path);

    if (request.method == "OPTIONS")
        return ScriptedAnswer::reply(200, {}, {{"DAV", davHeader}, {"Allow", "OPTIONS, GET, PUT, DELETE, PROPFIND"}});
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
        if (request.hasHeader("If-Match") && (!isFile || ifMatch != etagOf(path)) && !ignoreIfMatch)
            return ScriptedAnswer::reply(412);
        put(path, request.body);
        return ScriptedAnswer::reply(isFile ? 204 : 201, {},
                                     putAnswersEtag ? HttpHeaders{{"ETag", etagOf(path)}} : HttpHeaders{});
    }
    if (request.method == "PROPFIND") {
        if (!isFolder && !isFile)
            return ScriptedAnswer::reply(404);
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\">";
        xml += response(path, isFolder, isFile ? etagOf(path) : QByteArray(), isFile ? files.value(path).size() : -1);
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
