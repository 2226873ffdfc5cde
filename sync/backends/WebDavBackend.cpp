// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/WebDavBackend.h"

#include "sync/backends/BackendKind.h"
#include "sync/backends/DavEtag.h"
#include "sync/backends/DavLock.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <utility>

namespace corkwren {

namespace {

const QByteArray propfindBody = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/>"
    "<d:getlastmodified/><d:getcontentlength/></d:prop></d:propfind>");
const QByteArray xmlContentType = QByteArrayLiteral("application/xml; charset=utf-8");

BackendResult changedResult()
{
    return HttpTransport::changedResult();
}

BackendResult lockedResult(const QString &path)
{
    return BackendResult::failure(BackendStatus::Changed,
                                  WebDavBackend::tr("%1 is locked by another writer.").arg(path));
}

BackendResult notStoredResult(const QString &path)
{
    BackendResult result = BackendResult::failure(
        BackendStatus::Changed,
        WebDavBackend::tr("The server answered the upload of %1 with success but stored nothing.").arg(path));
    result.storedNothing = true;
    return result;
}

BackendResult notLockedResult(const QString &path)
{
    return BackendResult::failure(BackendStatus::Changed,
                                  WebDavBackend::tr("%1 was not written: the server takes conditional writes as plain "
                                                    "ones, and this device does not hold the write lock over it.")
                                      .arg(path));
}

bool isConditional(const WriteCondition &condition)
{
    return condition.mode == WriteMode::CreateOnly || condition.mode == WriteMode::IfMatch;
}

// A server gives a file a new tag whenever it stores new content, so an upload over a version after which
// the file still has that version's tag stored nothing, whatever the server answered. Synthetic tags are
// made of a time to the second and a size, which a real write may leave as they were: they tell nothing.
bool keptItsTag(const WriteCondition &condition, const QString &after)
{
    if (condition.mode != WriteMode::IfMatch || condition.etag.isEmpty() || after.isEmpty() ||
        condition.etag.startsWith(QLatin1String("synthetic:")) || after.startsWith(QLatin1String("synthetic:")))
        return false;
    return isSameEtagVersion(condition.etag, after) || isSameEtagVersion(after, condition.etag);
}

// Another writer's lock refuses an upload like a failed condition: with 423, or, for a new file in a
// locked folder, with a multistatus that holds the failure. A multistatus answer to an upload is never
// a success, whatever it holds.
std::optional<BackendResult> refusedByLock(const DavReply &reply, const QString &path)
{
    if (reply.result.status == BackendStatus::Cancelled)
        return std::nullopt;
    if (reply.httpStatus == 423)
        return lockedResult(path);
    if (reply.httpStatus != 207)
        return std::nullopt;
    const QList<int> codes = multistatusCodes(reply.replyBody);
    if (codes.contains(423))
        return lockedResult(path);
    if (codes.contains(412))
        return changedResult();
    return BackendResult::failure(BackendStatus::Error, WebDavBackend::tr("The server refused %1 (207).").arg(path));
}

QString directoryPath(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

BackendResult readResult(const DavReply &reply)
{
    if (reply.result.status != BackendStatus::Ok)
        return reply.result;
    BackendResult result;
    result.data = reply.replyBody;
    result.etag = reply.replyEtag;
    return result;
}

} // namespace

WebDavBackend::WebDavBackend(const QUrl &baseUrl, const QString &username, const QString &password,
                             int transferTimeoutMs, const WebDavLimits &limits)
    : m_http(baseUrl, username, password, transferTimeoutMs)
    , m_limits(limits)
{}

WebDavBackend::~WebDavBackend() = default;

const BackendKind &WebDavBackend::kind()
{
    static const BackendKind webDav{
        QStringLiteral("webdav"),
        true,
        true,
        [](const SyncConnection &connection) -> std::unique_ptr<SyncBackend> {
            return std::make_unique<WebDavBackend>(QUrl(connection.location), connection.username, connection.password);
        },
        [](const QString &location) {
            // The backend sends credentials from the user name and password fields alone, so a password
            // typed into the address is never used; it must not end up in the database in the clear
            // either. Otherwise the address stays as typed: a server may give "." or a trailing slash a
            // meaning of its own.
            QUrl url(location);
            if (url.password().isEmpty())
                return location;
            url.setPassword(QString());
            return url.toString();
        },
    };
    return webDav;
}

void WebDavBackend::cancel()
{
    m_http.cancel();
}

void WebDavBackend::setDeadline(const QDeadlineTimer &deadline)
{
    m_http.setDeadline(deadline);
}

bool WebDavBackend::isSameVersion(const QString &known, const QString &listed) const
{
    return isSameEtagVersion(known, listed);
}

BackendResult WebDavBackend::propfind(const QString &path, const QByteArray &depth, QList<DavEntry> *files)
{
    Transfer transfer;
    if (beginPropfind(transfer, path, depth, files))
        m_http.finishTransfer(transfer);
    return propfindResult(transfer.outcome, path, depth, files);
}

bool WebDavBackend::beginPropfind(Transfer &transfer, const QString &path, const QByteArray &depth,
                                  QList<DavEntry> *files)
{
    transfer.listing = std::make_unique<Listing>(depth, files, m_limits.listingEntries);
    return m_http.begin(transfer, "PROPFIND", path, propfindBody, {{"Depth", depth}, {"Content-Type", xmlContentType}},
                        m_limits.listingBytes);
}

BackendResult WebDavBackend::propfindResult(const DavReply &reply, const QString &path, const QByteArray &depth,
                                            QList<DavEntry> *files) const
{
    if (reply.result.status != BackendStatus::Ok || reply.listed)
        return reply.result;
    Listing listing(depth, files, m_limits.listingEntries);
    listing.restart();
    listing.feed(reply.replyBody, reply.url);
    return listing.conclude(QStringLiteral("PROPFIND ") + m_http.urlFor(path).toDisplayString(QUrl::RemoveUserInfo));
}

WebDavBackend::Listing::Listing(const QByteArray &depth, QList<DavEntry> *files, int maxEntries)
    : depth(depth)
    , files(files)
    , maxEntries(maxEntries)
{}

void WebDavBackend::Listing::restart()
{
    reader.emplace(maxEntries);
    collection.reset();
    result = BackendResult();
    listed = 0;
    inside = 0;
    if (files)
        files->clear();
}

bool WebDavBackend::Listing::feed(const QByteArray &piece, const QUrl &answeredBy)
{
    // Names from the listing become paths on this side, so only the folder's direct members count:
    // members of the folder that answered, wherever a redirect on the same server led.
    if (!collection)
        collection.emplace(answeredBy);
    const bool readable = reader->feed(piece);
    place(reader->takeEntries());
    return readable;
}

void WebDavBackend::Listing::place(const QList<DavEntry> &entries)
{
    for (const DavEntry &entry : entries) {
        ++listed;
        if (depth == "0") {
            result.etag = entryEtag(entry);
            continue;
        }
        const DavHrefPlace place = placeOfHref(*collection, entry.href);
        if (place.kind == DavHrefPlace::Outside)
            continue;
        ++inside;
        if (place.kind == DavHrefPlace::Child && !entry.isCollection) {
            result.entries.append(RemoteEntry{place.name, entryEtag(entry)});
            if (files) {
                files->append(entry);
                files->last().name = place.name;
            }
        }
    }
}

BackendResult WebDavBackend::Listing::conclude(const QString &description)
{
    if (reader->finish())
        place(reader->takeEntries());
    BackendResult failure;
    if (reader->tooManyEntries()) {
        failure = BackendResult::failure(BackendStatus::Error,
                                         WebDavBackend::tr("%1 was refused: the server listed more than %2 entries.")
                                             .arg(description)
                                             .arg(maxEntries));
    } else if (reader->failed()) {
        failure = BackendResult::failure(
            BackendStatus::Error, WebDavBackend::tr("This doesn't look like a WebDAV server: %1").arg(reader->error()));
    } else if (depth != "0" && inside == 0 && listed > 0) {
        // A listing in which nothing lies in the folder is not an empty folder: the server names its
        // files by another address (a proxy in front of it, a wrong base path), and taking it for empty
        // would pass off every pass as done.
        failure = BackendResult::failure(
            BackendStatus::Error,
            WebDavBackend::tr("The server's listing of %1 names nothing in that folder. Check the "
                              "address of the WebDAV folder.")
                .arg(collection->url.toDisplayString(QUrl::RemoveUserInfo)));
    } else {
        return std::exchange(result, BackendResult());
    }
    if (files)
        files->clear();
    return failure;
}

BackendResult WebDavBackend::check()
{
    const DavReply reply = m_http.request("PROPFIND", QString(), propfindBody,
                                          {{"Depth", "0"}, {"Content-Type", xmlContentType}}, m_limits.listingBytes);
    BackendResult result = reply.result;
    if (result.status == BackendStatus::NotFound) {
        result = BackendResult::failure(BackendStatus::NotFound,
                                        tr("The folder %1 was not found on the server (404). Check the address.")
                                            .arg(m_http.baseUrl().toDisplayString(QUrl::RemoveUserInfo)));
        result.problem = TargetProblem::FolderMissing;
        return result;
    }
    if (result.problem == TargetProblem::SecureConnectionFailed) {
        // Typing https for a server that speaks plain http is a common slip, and the handshake's own
        // complaint does not say so.
        if (const std::optional<QUrl> plain = m_http.plainHttpAnswers(m_limits.otherAnswerBytes)) {
            result.problem = TargetProblem::PlainHttpPort;
            result.message =
                tr("This address answers without encryption: try %1").arg(plain->toDisplayString(QUrl::RemoveUserInfo));
        }
        return result;
    }
    const int status = reply.httpStatus;
    if (result.status == BackendStatus::Ok && status != 207)
        result = BackendResult::failure(BackendStatus::Error,
                                        tr("This doesn't look like a WebDAV server (it answered %1).").arg(status));
    // A page, or a place where the server takes no PROPFIND: no WebDAV folder either way.
    if (result.status == BackendStatus::Error &&
        ((status >= 200 && status < 300 && status != 207) || status == 405 || status == 501))
        result.problem = TargetProblem::NotWebDav;
    return result;
}

BackendResult WebDavBackend::makeDirectory(const QString &path)
{
    const DavReply reply = m_http.request("MKCOL", directoryPath(path), QByteArray(), {}, m_limits.otherAnswerBytes);
    if (reply.httpStatus == 405 && reply.result.status != BackendStatus::Cancelled)
        return {};
    return reply.result;
}

BackendResult WebDavBackend::listFiles(const QString &path, const std::optional<QRegularExpression> &, qint64)
{
    BackendResult listing = propfind(directoryPath(path), "1");
    if (listing.status == BackendStatus::Ok)
        m_folderSizes.insert(directoryPath(path), listing.entries.size());
    return listing;
}

BackendResult WebDavBackend::readFile(const QString &path, qint64 maxBytes)
{
    return readResult(m_http.request("GET", path, QByteArray(), {}, maxBytes));
}

BackendResult WebDavBackend::remove(const QString &path)
{
    const DavReply reply = m_http.request("DELETE", path, QByteArray(), {}, m_limits.otherAnswerBytes);
    if (reply.result.status == BackendStatus::NotFound)
        return {};
    return reply.result;
}

BackendResult WebDavBackend::write(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    BackendResult result = upload(path, data, condition);
    // Many servers answer a PUT without an ETag (or with a weak one); the next conditional write needs
    // the tag of what is stored now.
    if (result.status == BackendStatus::Ok)
        learnOwnTag(path, condition, result);
    return result;
}

QList<BackendResult> WebDavBackend::writeFiles(const QList<FileWrite> &writes, const std::function<bool()> &proceed)
{
    QList<bool> locked(writes.size(), false);
    QList<BackendResult> results = m_http.runBatch(
        writes.size(), proceed,
        [&](qsizetype i, Transfer &transfer) -> std::optional<BackendResult> {
            Headers headers;
            if (std::optional<BackendResult> refused =
                    uploadHeaders(writes[i].path, writes[i].condition, headers, locked[i]))
                return refused;
            if (!m_http.begin(transfer, "PUT", writes[i].path, writes[i].data, headers, m_limits.otherAnswerBytes))
                return transfer.outcome.result;
            return std::nullopt;
        },
        [&](qsizetype i, const DavReply &reply) {
            BackendResult result = uploadResult(reply, writes[i].path, writes[i].condition, locked[i]);
            if (result.status == BackendStatus::Ok && !result.underWriteLock)
                learnOwnTag(writes[i].path, writes[i].condition, result);
            return result;
        },
        // A server that needs the lock for every write may also take each request's token for that
        // request alone, and refuse a second one with the same token while the first is under way
        // (rclone answers it 412): there the writes go one at a time.
        isFinalFailure, m_writesNeedLock ? 1 : maxInFlight);
    QList<qsizetype> untagged;
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results[i].status == BackendStatus::Ok && results[i].underWriteLock && !isSendableEtag(results[i].etag))
            untagged.append(i);
    }
    learnStoredTags(writes, results, untagged);
    return results;
}

void WebDavBackend::learnOwnTag(const QString &path, const WriteCondition &condition, BackendResult &result)
{
    if (isSendableEtag(result.etag))
        return;
    // Without the lock any writer may replace the file at any moment, and a tag asked for later could be
    // the tag of its version, never read here: asked for at once, the window is one round trip, as for a
    // single write.
    const BackendResult stored = propfind(path, "0");
    const bool missing = stored.status == BackendStatus::NotFound && isConditional(condition);
    if (missing || (stored.status == BackendStatus::Ok && keptItsTag(condition, stored.etag)))
        result = notStoredResult(path);
    else if (stored.status != BackendStatus::Ok)
        result = stored;
    else
        result.etag = stored.etag;
}

QList<BackendResult> WebDavBackend::readFiles(const QStringList &paths, qint64 maxBytes,
                                              const std::function<bool()> &proceed)
{
    return m_http.runBatch(
        paths.size(), proceed,
        [&](qsizetype i, Transfer &transfer) -> std::optional<BackendResult> {
            if (!m_http.begin(transfer, "GET", paths[i], QByteArray(), {}, maxBytes))
                return transfer.outcome.result;
            return std::nullopt;
        },
        [](qsizetype, const DavReply &reply) { return readResult(reply); }, isFinalReadFailure);
}

// A listing entry costs the server and this side about a twentieth of a request of its own.
constexpr qsizetype listedEntriesPerRequest = 20;

// Only for writes made under this backend's write lock: while it is held no other writer can have
// replaced a file since its upload, so whatever a later look at it shows is this device's own version.
void WebDavBackend::learnStoredTags(const QList<FileWrite> &writes, QList<BackendResult> &results,
                                    const QList<qsizetype> &untagged)
{
    if (untagged.isEmpty())
        return;
    // The lock must outlive the look as well: once it lapsed (or a refresh lost it), another device may
    // have taken it and written. What was uploaded is then not known to be what is stored; the engine
    // reads the file again in its next cycle, as after a refused write.
    const std::optional<QString> token = m_lock ? std::optional(m_lock->token) : std::nullopt;
    const auto lockHeld = [this, &token] {
        return token && m_lock && m_lock->token == *token && m_lock->age.elapsed() < m_lock->lifetimeMs;
    };
    QHash<QString, QList<qsizetype>> byFolder;
    for (const qsizetype i : untagged) {
        const QString &path = writes[i].path;
        byFolder[path.left(path.lastIndexOf(QLatin1Char('/')) + 1)].append(i);
    }
    for (auto folder = byFolder.constBegin(); folder != byFolder.constEnd(); ++folder) {
        const auto known = m_folderSizes.constFind(folder.key());
        const qsizetype size = known == m_folderSizes.constEnd() ? -1 : *known + folder->size();
        if (size >= 0 && folder->size() * listedEntriesPerRequest < size) {
            // A few files in a large folder: their own tags are cheaper than the whole listing. Each look
            // stands for its own write only, so one that fails stops none of the others.
            const QList<qsizetype> &members = *folder;
            const QList<BackendResult> looks = m_http.runBatch(
                members.size(), [] { return true; },
                [&](qsizetype k, Transfer &transfer) -> std::optional<BackendResult> {
                    if (!beginPropfind(transfer, writes[members[k]].path, "0"))
                        return transfer.outcome.result;
                    return std::nullopt;
                },
                [&](qsizetype k, const DavReply &reply) {
                    const qsizetype i = members[k];
                    const BackendResult stored = propfindResult(reply, writes[i].path, "0");
                    if (stored.status != BackendStatus::Ok)
                        return stored;
                    // Asked as each answer is taken: an answer that came after the lock lapsed may show
                    // another writer's version.
                    if (!lockHeld())
                        return changedResult();
                    if (keptItsTag(writes[i].condition, stored.etag))
                        return notStoredResult(writes[i].path);
                    BackendResult tagged = results[i];
                    tagged.etag = stored.etag;
                    return tagged;
                },
                [](BackendStatus) { return false; });
            for (qsizetype k = 0; k < looks.size(); ++k)
                results[members[k]] = looks[k];
            m_folderSizes[folder.key()] = size;
            continue;
        }
        QList<DavEntry> files;
        const BackendResult listing = propfind(folder.key(), "1", &files);
        if (listing.status != BackendStatus::Ok) {
            // The uploads happened, but without their tags nothing can be written against them.
            for (const qsizetype i : *folder)
                results[i] = listing;
            continue;
        }
        if (!lockHeld()) {
            for (const qsizetype i : *folder)
                results[i] = changedResult();
            continue;
        }
        m_folderSizes.insert(folder.key(), files.size());
        QHash<QString, const DavEntry *> byName;
        for (const DavEntry &entry : std::as_const(files))
            byName.insert(entry.name, &entry);
        for (const qsizetype i : *folder) {
            const QString name = writes[i].path.mid(folder.key().size());
            const DavEntry *entry = byName.value(name);
            // Under the lock nobody else can have removed the file or put it back as it was: a file that
            // is missing, or still has its tag from before the upload, was not stored.
            if (!entry || keptItsTag(writes[i].condition, entryEtag(*entry))) {
                results[i] = notStoredResult(writes[i].path);
                continue;
            }
            // A server that lets another writer past the lock shows it here: a file of a size other than
            // that of what was uploaded cannot be this device's content, and its tag must not be taken
            // for it. The next cycle reads that file and merges it.
            if (!entry->contentLength.isEmpty() &&
                entry->contentLength.trimmed() != QString::number(writes[i].data.size())) {
                results[i] = changedResult();
                continue;
            }
            results[i].etag = entryEtag(*entry);
        }
    }
}

std::optional<BackendResult> WebDavBackend::uploadHeaders(const QString &path, const WriteCondition &condition,
                                                          Headers &headers, bool &locked)
{
    // Settled before the look at the file below: under the lock, that look and the upload are one step
    // for every other writer.
    locked = heldFor(path);
    // On a server that would take the condition as decoration, only the lock keeps another writer's
    // version from being overwritten unseen.
    if (m_writesNeedLock && isConditional(condition) && !locked)
        return notLockedResult(path);
    headers = {{"Content-Type", "application/json"}};
    if (locked)
        headers.emplaceBack("If", m_lock->ifHeader);
    if (condition.mode == WriteMode::CreateOnly) {
        headers.emplaceBack("If-None-Match", "*");
    } else if (condition.mode == WriteMode::IfMatch) {
        if (isSendableEtag(condition.etag)) {
            headers.emplaceBack("If-Match", condition.etag.toLatin1());
        } else {
            // The server cannot check this tag for us (weak, synthetic, or not fit for a header), so
            // compare it with a fresh one ourselves. Nothing holds the file between this look and the
            // upload; that gap is the price of servers that hand out no usable tags.
            const BackendResult current = propfind(path, "0");
            if (current.status == BackendStatus::NotFound)
                return changedResult();
            if (current.status != BackendStatus::Ok)
                return current;
            if (condition.etag.isEmpty() || current.etag != condition.etag)
                return changedResult();
        }
    }
    return std::nullopt;
}

BackendResult WebDavBackend::upload(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    Headers headers;
    bool locked = false;
    if (std::optional<BackendResult> refused = uploadHeaders(path, condition, headers, locked))
        return *refused;
    return uploadResult(m_http.request("PUT", path, data, headers, m_limits.otherAnswerBytes), path, condition, locked);
}

BackendResult WebDavBackend::uploadResult(const DavReply &reply, const QString &path, const WriteCondition &condition,
                                          bool locked) const
{
    if (const std::optional<BackendResult> refused = refusedByLock(reply, path))
        return *refused;
    if (reply.result.status != BackendStatus::Ok)
        return reply.result;
    BackendResult result;
    // A write that took longer than the lock's life may have been stored after the lock expired.
    result.underWriteLock = locked && m_lock && m_lock->age.elapsed() < m_lock->lifetimeMs;
    // Where the server does not check the condition, such a write may have replaced another writer's
    // version that came in once the lock had lapsed: what is stored is not known to be this device's.
    if (m_writesNeedLock && isConditional(condition) && !result.underWriteLock)
        return changedResult();
    result.etag = reply.replyEtag;
    if (keptItsTag(condition, result.etag))
        return notStoredResult(path);
    return result;
}

std::optional<bool> WebDavBackend::offersWriteLocks(const QString &folder)
{
    const DavReply reply =
        m_http.request("OPTIONS", directoryPath(folder), QByteArray(), {}, m_limits.otherAnswerBytes);
    if (reply.result.status == BackendStatus::Ok)
        return offersLockClass(reply.header("DAV"));
    // No answer says nothing about the server; a refusal of OPTIONS says it offers no locks.
    if (reply.httpStatus == 0 || reply.result.status == BackendStatus::AuthFailed)
        return std::nullopt;
    return false;
}

BackendResult WebDavBackend::beginWrites(const QString &folder)
{
    return lock(directoryPath(folder));
}

BackendResult WebDavBackend::beginFileWrites(const QString &file)
{
    return lock(file);
}

BackendResult WebDavBackend::lock(const QString &path)
{
    endWrites();
    const BackendResult taken = requestLock(path);
    if (taken.status == BackendStatus::Ok || m_lockOwner.isEmpty())
        return taken;
    // A LOCK whose answer never came may have been granted all the same, and a lock that refuses this
    // device may be its own: one whose grant went unheard, or whose release never arrived. Left alone,
    // it would keep every device out, this one too, until it lapses. Its owner tells whose it is.
    const bool unanswered = taken.status == BackendStatus::NetworkError;
    if (!unanswered && taken.status != BackendStatus::Changed)
        return taken;
    const std::optional<ActiveLock> own = ownLockOn(path);
    if (own) {
        if (adopt(path, own->token))
            return {};
        // Known to the server but no longer refreshable as this device's: given back, then asked for anew.
        WriteLock stale;
        stale.path = path;
        stale.token = own->token;
        release(stale);
    } else if (!unanswered) {
        return taken; // another device's
    }
    return requestLock(path);
}

BackendResult WebDavBackend::requestLock(const QString &path)
{
    // The server counts the lock's life from before its answer arrives; so does this side.
    QElapsedTimer age;
    age.start();
    const DavReply reply = m_http.request("LOCK", path, lockRequestBody(lockOwnerText(m_lockOwner)),
                                          {{"Depth", "infinity"},
                                           {"Timeout", "Second-" + QByteArray::number(writeLockSeconds)},
                                           {"Content-Type", xmlContentType}},
                                          m_limits.otherAnswerBytes);
    if (reply.result.status == BackendStatus::Cancelled)
        return reply.result;
    // A folder whose member another writer locked answers with a multistatus that says so.
    if (reply.httpStatus == 423 || (reply.httpStatus == 207 && multistatusCodes(reply.replyBody).contains(423)))
        return lockedResult(path);
    if (reply.result.status != BackendStatus::Ok)
        return reply.result;
    const QString token = lockTokenFromHeader(reply.header("Lock-Token"));
    if (token.isEmpty())
        return BackendResult::failure(BackendStatus::Error, tr("The server locked %1 without a lock token.").arg(path));
    hold(path, token, age, reply.replyBody);
    return {};
}

std::optional<ActiveLock> WebDavBackend::ownLockOn(const QString &path)
{
    const DavReply reply =
        m_http.request("PROPFIND", path, lockDiscoveryBody, {{"Depth", "0"}, {"Content-Type", xmlContentType}},
                       m_limits.otherAnswerBytes);
    if (reply.result.status != BackendStatus::Ok)
        return std::nullopt;
    for (const ActiveLock &found : activeLocks(reply.replyBody)) {
        // The token goes back into headers, so it must be one that a Lock-Token header could carry.
        const bool usable =
            !found.token.isEmpty() && lockTokenFromHeader('<' + found.token.toUtf8() + '>') == found.token;
        if (usable && found.owner.contains(m_lockOwner))
            return found;
    }
    return std::nullopt;
}

bool WebDavBackend::adopt(const QString &path, const QString &token)
{
    QElapsedTimer age;
    age.start();
    const DavReply reply = refresh(path, token);
    if (reply.result.status != BackendStatus::Ok)
        return false;
    hold(path, token, age, reply.replyBody);
    return true;
}

DavReply WebDavBackend::refresh(const QString &path, const QString &token)
{
    return m_http.request(
        "LOCK", path, QByteArray(),
        {{"If", "(<" + token.toLatin1() + ">)"}, {"Timeout", "Second-" + QByteArray::number(writeLockSeconds)}},
        m_limits.otherAnswerBytes);
}

void WebDavBackend::hold(const QString &path, const QString &token, const QElapsedTimer &age,
                         const QByteArray &lockAnswer)
{
    WriteLock held;
    held.path = path;
    held.token = token;
    held.ifHeader = taggedIfHeader(m_http.urlFor(path).toEncoded(), token);
    held.age = age;
    m_lock = held;
    setLockLifetime(lockAnswer);
}

bool WebDavBackend::heldFor(const QString &path)
{
    if (!m_lock ||
        !(path == m_lock->path || (m_lock->path.endsWith(QLatin1Char('/')) && path.startsWith(m_lock->path))))
        return false;
    if (m_lock->age.elapsed() < m_lock->refreshAfterMs)
        return true;
    QElapsedTimer age;
    age.start();
    const DavReply reply = refresh(m_lock->path, m_lock->token);
    if (reply.result.status != BackendStatus::Ok) {
        // Expired, or taken from us: writes go on without it and say so, so the engine checks them
        // itself; another writer's lock still refuses them. A refresh can fail while the server still
        // holds the lock for this token, which would then refuse this device's own writes and everyone
        // else's until it lapses: it is released all the same.
        release(*std::exchange(m_lock, std::nullopt));
        return false;
    }
    m_lock->age = age;
    setLockLifetime(reply.replyBody);
    return true;
}

void WebDavBackend::setLockLifetime(const QByteArray &lockAnswer)
{
    // Refreshed at half its life: of what the server granted, if that is less than what was asked.
    const int seconds = qMin(grantedLockSeconds(lockAnswer).value_or(writeLockSeconds), writeLockSeconds);
    m_lock->lifetimeMs = qint64(seconds) * 1000;
    m_lock->refreshAfterMs = m_lock->lifetimeMs / 2;
}

void WebDavBackend::endWrites()
{
    if (!m_lock)
        return;
    release(*std::exchange(m_lock, std::nullopt));
}

void WebDavBackend::release(const WriteLock &held)
{
    // Whatever the answer, the lock is no longer this backend's to use; one that could not be released
    // expires on the server within writeLockSeconds.
    const auto releasing = qScopeGuard([this, before = m_http.releasing()] { m_http.setReleasing(before); });
    m_http.setReleasing(true);
    m_http.request("UNLOCK", held.path, QByteArray(), {{"Lock-Token", '<' + held.token.toLatin1() + '>'}},
                   m_limits.otherAnswerBytes);
}

BackendResult WebDavBackend::checkWriteLocks(const QString &folder, const QString &member, const QByteArray &data)
{
    const BackendResult locked = lock(directoryPath(folder));
    if (locked.status != BackendStatus::Ok)
        return locked;
    // As any other writer would send it: without an If header, and so without the token.
    const auto outsider = [&]() -> BackendResult {
        const DavReply reply =
            m_http.request("PUT", member, data, {{"Content-Type", "application/json"}}, m_limits.otherAnswerBytes);
        if (const std::optional<BackendResult> refused = refusedByLock(reply, member)) {
            if (refused->status == BackendStatus::Changed)
                return {};
            return *refused;
        }
        if (reply.result.status == BackendStatus::Ok)
            return BackendResult::failure(
                BackendStatus::Error,
                tr("The server let a write into %1 past its write lock.").arg(directoryPath(folder)));
        return reply.result;
    };
    BackendResult verdict = outsider(); // a new file in the locked folder
    if (verdict.status == BackendStatus::Ok) {
        const BackendResult holder = upload(member, data, WriteCondition{});
        if (holder.status == BackendStatus::Changed)
            verdict = BackendResult::failure(
                BackendStatus::Error,
                tr("The server refused a write into %1 that carried the lock's token.").arg(directoryPath(folder)));
        else if (holder.status != BackendStatus::Ok)
            verdict = holder;
        else
            verdict = outsider(); // the file that is there now
    }
    endWrites();
    return verdict;
}

} // namespace corkwren
