// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"
#include "support/ScriptedDavFolder.h"
#include "support/ScriptedHttpServer.h"
#include "sync/NoteFile.h"
#include "sync/SyncEngine.h"
#include "sync/Target.h"
#include "sync/backends/DavLock.h"
#include "sync/backends/WebDavBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace corkwren;
using namespace std::chrono_literals;

// Runs WebDavBackend, and in two tests a whole SyncEngine pass, against an HTTP server on the
// loopback that gives prepared answers, then checks both what the backend returned and what it
// sent. Most tests queue answers in the order the requests are expected, make one blocking backend
// call and compare its result with the server's record of requests. Where requests overlap and
// their order is not fixed, a responder picks the answer by method and target instead. The server
// normally lives on the test's own thread, so it can answer only because the backend handles
// events while it waits.
Q_DECLARE_METATYPE(corkwren::BackendStatus)
Q_DECLARE_METATYPE(corkwren::TargetProblem)
Q_DECLARE_METATYPE(corkwren::ScriptedAnswer)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// The password that must not show up in any message. Tests put it in the address or hand it to the
// constructor and then search the messages for it, so it has to be a string no message would
// contain by chance.
const QString secret = QStringLiteral("hunter2-Secret");

// Builds a multistatus body with one response per pair. An href that ends in a slash becomes a
// folder, any other a file: {"/dav/base/n/", ...} gives a collection and {"/dav/base/n/a.json",
// ...} a plain file. Hrefs and tags go in without XML escaping, so a caller that needs a special
// character writes it as a reference, as the CR LF row of writeChecksUnusableTagsFirst_data()
// does.
QByteArray listing(const QList<QPair<QByteArray, QByteArray>> &hrefsAndTags, const QByteArray &extra = {})
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\">";
    for (const auto &[href, tag] : hrefsAndTags) {
        const bool folder = href.endsWith('/');
        xml += "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>";
        xml += folder ? "<d:resourcetype><d:collection/></d:resourcetype>" : "<d:resourcetype/>";
        // An empty tag leaves the getetag element out altogether, which is not the same answer as
        // an empty element; listWithoutEtagsGivesStableSyntheticTags() covers the empty one.
        if (!tag.isEmpty())
            xml += "<d:getetag>" + tag + "</d:getetag>";
        xml += "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    }
    // The extra text lands inside the root element after the responses, so it may use the d:
    // prefix but must bring a declaration for any other prefix.
    return xml + extra + "</d:multistatus>";
}

ScriptedAnswer multistatus(const QByteArray &body)
{
    // The body is not checked here: several rows pass text that is no XML, or XML cut short, to
    // see how the backend takes a 207 with such content.
    return ScriptedAnswer::reply(207, body, {{"Content-Type", "application/xml; charset=utf-8"}});
}

// The depth-0 answer for one file.
ScriptedAnswer fileProps(const QByteArray &tag)
{
    // The href fits a write to n.json below /dav/base. A test that asks about another file has to
    // build its own listing, as the backend matches entries by address.
    return multistatus(listing({{"/dav/base/n.json", tag}}));
}

// One token for the whole suite: lockGranted() hands it out and the tests look for it again in the
// If and Lock-Token headers, so both sides agree without passing it around.
const QByteArray token = "opaquelocktoken:748e1fb5-9bc2-4cfb-96b4-fdf88ab39129";

// Apache's answer to a LOCK: the token in a header, the granted timeout in the body.
ScriptedAnswer lockGranted(const QByteArray &timeout = "Second-120")
{
    // The body binds DAV: to the prefix D, while listing() uses d, so a reader that went by prefix
    // instead of namespace would fail one of them. The default timeout equals what the backend
    // asks for; a test passes "Second-1" to get a lock whose half-life of 500 ms passes within the
    // test.
    return ScriptedAnswer::reply(200,
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:prop xmlns:D=\"DAV:\"><D:lockdiscovery>"
                                 "<D:activelock><D:locktype><D:write/></D:locktype><D:lockscope><D:exclusive/>"
                                 "</D:lockscope><D:depth>infinity</D:depth><D:timeout>" +
                                     timeout + "</D:timeout><D:locktoken><D:href>" + token +
                                     "</D:href></D:locktoken></D:activelock></D:lockdiscovery></D:prop>",
                                 {{"Lock-Token", '<' + token + '>'}, {"Content-Type", "text/xml; charset=\"utf-8\""}});
}

// What Apache answers an upload of a new file into a folder that is locked (or that its token does not fit).
ScriptedAnswer refusedInside(int code)
{
    // The outer status is 207, a success code, and the refusal is only in the body: the file gets
    // 424 and the folder the given code. With 423 the body says that the folder is locked, and a
    // backend that looked at the outer status alone would take the upload for done.
    return multistatus("<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/base/n.json</D:href><D:status>"
                       "HTTP/1.1 424 Failed Dependency</D:status></D:response><D:response><D:href>/dav/base</D:href>"
                       "<D:status>HTTP/1.1 " +
                       QByteArray::number(code) + " Whatever</D:status></D:response></D:multistatus>");
}

// Calls cancel() from another thread, as the sync worker does from the main thread, once the server has
// seen the given number of requests start and a little more time has passed.
class Canceller
{
public:
    // The server must really see the given number of requests, because the thread waits for that
    // without a limit and finish() waits for the thread. Create the object before the blocking
    // backend call: the call handles the server's signal while it runs, and the other thread then
    // ends it.
    Canceller(ScriptedHttpServer &server, WebDavBackend &backend, int requests)
    {
        // m_context is the receiver, so the connection goes away with this object and the lambda
        // cannot run on a dead one.
        QObject::connect(&server, &ScriptedHttpServer::requestStarted, &m_context, [this, &server, requests] {
            if (server.requests().size() >= requests)
                m_arrived = true;
        });
        // Started in the constructor's body, when every member the thread uses has been
        // initialised. It polls instead of waiting on an event, since this plain thread runs no Qt
        // event loop.
        m_thread = std::thread([this, &backend] {
            while (!m_arrived)
                std::this_thread::sleep_for(1ms);
            // The pause lets the request get properly under way, so that the cancel hits a running
            // transfer and not the moment of its start.
            std::this_thread::sleep_for(100ms);
            // Stored before cancel() is called, so that a caller whose operation was ended by the
            // cancel finds the moment already set.
            m_cancelledAt = std::chrono::steady_clock::now();
            backend.cancel();
        });
    }
    // A failed QVERIFY or QCOMPARE returns from the test at once. Joining here covers that way out
    // too, since destroying a std::thread that is still joinable ends the program.
    ~Canceller() { finish(); }
    void finish()
    {
        // joinable() is false after the first join, so a test may call finish() itself and the
        // destructor may call it again.
        if (m_thread.joinable())
            m_thread.join();
    }
    // Makes sense only once the cancel has happened, that is after the cancelled operation has
    // returned; before that m_cancelledAt is still the clock's zero point.
    qint64 millisecondsSinceCancel() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_cancelledAt)
            .count();
    }

private:
    QObject m_context;
    // Written where the server's signal is handled and read by the polling thread, hence atomic.
    std::atomic<bool> m_arrived{false};
    std::chrono::steady_clock::time_point m_cancelledAt;
    std::thread m_thread;
};

// The scripted server on a thread of its own, so that it sends as fast as its sockets take the data,
// whatever this thread, the backend's, is busy with.
class ServerOnItsOwnThread
{
public:
    // The responder is called on the server's thread. Whatever it captures by reference must be
    // created before this object and must not be changed by the test while the server runs.
    explicit ServerOnItsOwnThread(ScriptedHttpServer::Responder responder)
    {
        // Set while the server still belongs to this thread and no request can arrive, so it needs
        // no lock.
        m_server.setResponder(std::move(responder));
        // An object can only be pushed away by the thread it lives in, so this is done here,
        // before the other thread takes over.
        m_server.moveToThread(&m_thread);
        m_thread.start();
        // start() runs on the new thread because Qt sockets and servers belong to the thread that
        // creates them. The blocking connection makes the constructor wait, so listening() and
        // url() are valid as soon as it returns. It would deadlock if the server still lived on
        // the calling thread, so the move has to come first.
        QMetaObject::invokeMethod(
            &m_server, [this] { m_listening = m_server.start(); }, Qt::BlockingQueuedConnection);
    }
    // stop() also takes the server back to the destroying thread, so that its sockets are not torn
    // down from a foreign one.
    ~ServerOnItsOwnThread() { stop(); }
    // The thread and the lambdas hold pointers into this object, so it must stay where it was
    // built.
    ServerOnItsOwnThread(const ServerOnItsOwnThread &) = delete;
    ServerOnItsOwnThread &operator=(const ServerOnItsOwnThread &) = delete;

    bool listening() const { return m_listening; }
    QUrl url(const QString &path) const { return m_server.url(path); }
    // Brings the server back to this thread, where its counts can be read.
    ScriptedHttpServer &stop()
    {
        // A second call skips all of this, which matters because the destructor calls stop() after
        // a test has already done so.
        if (m_thread.isRunning()) {
            // Taken before the call, since inside the lambda the current thread is the server's.
            QThread *here = QThread::currentThread();
            QMetaObject::invokeMethod(
                &m_server, [this, here] { m_server.moveToThread(here); }, Qt::BlockingQueuedConnection);
            // Only after the server has left may the thread's event loop end: the blocking call
            // above needs that loop to run the move. After wait() nothing else touches the server,
            // so its counts can be read without a lock.
            m_thread.quit();
            m_thread.wait();
        }
        return m_server;
    }

private:
    // Declared before the server, so that it is destroyed after it.
    QThread m_thread;
    ScriptedHttpServer m_server;
    // Filled by the lambda in the constructor; false means the server could not open its port,
    // which the test checks before it uses url().
    bool m_listening = false;
};

using Operation = std::function<BackendResult(WebDavBackend &)>;

// Four create-only writes into notes/, for a batch of uploads under the write lock.
QList<FileWrite> fourNewFiles()
{
    // The body is "{}", two bytes, and that length matters: writeFilesLearnTagsFromOneListing()
    // accepts a listed size of 2 and expects a size of 57 to be taken for another version.
    QList<FileWrite> writes;
    for (const char *name : {"notes/a.json", "notes/b.json", "notes/c.json", "notes/d.json"})
        writes.append({QString::fromLatin1(name), "{}", {WriteMode::CreateOnly, {}}});
    return writes;
}

// The single operations with a name for the failure message, for checks that a cancelled backend
// refuses each of them. Their results are meant to come without any request, so no answers are
// queued. The write carries a weak tag, the kind that needs a look at the file before the upload,
// so its first request is not the PUT.
QList<QPair<QString, Operation>> everyOperation()
{
    return {
        {"check", [](WebDavBackend &dav) { return dav.check(); }},
        {"makeDirectory", [](WebDavBackend &dav) { return dav.makeDirectory("CorkWren"); }},
        {"list", [](WebDavBackend &dav) { return dav.list("CorkWren"); }},
        {"read", [](WebDavBackend &dav) { return dav.read("CorkWren/info.json"); }},
        {"write",
         [](WebDavBackend &dav) {
             return dav.write("CorkWren/n.json", "{}", {WriteMode::IfMatch, "W/\"1\""});
         }},
        {"remove", [](WebDavBackend &dav) { return dav.remove("CorkWren/n.json"); }},
    };
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs a slot once per row of
// the _data slot with its name. Each test creates its own server and backend, so nothing carries
// over between them but the application version and the certificate files in m_tls.
class TestWebDavScripted : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void resolvesPathsInsideTheBase_data();
    void resolvesPathsInsideTheBase();
    void sendsCredentialsOnlyWithAUserName_data();
    void sendsCredentialsOnlyWithAUserName();
    void keepsNoCookies();
    void mapsStatuses_data();
    void mapsStatuses();
    void normalizesTheEtagHeader_data();
    void normalizesTheEtagHeader();
    void failsWhenTheTransferBreaks_data();
    void failsWhenTheTransferBreaks();
    void refusedConnectionIsNetworkError();

    void cancelEndsARunningUpload();
    void cancelStopsAWriteBetweenItsRequests();
    void cancelledBackendSendsNothing();

    void checkProbesTheBaseFolder_data();
    void checkProbesTheBaseFolder();
    void listReportsFilesOnly();
    void listWithoutEtagsGivesStableSyntheticTags();
    void listRejectsWhatIsNoMultistatus_data();
    void listRejectsWhatIsNoMultistatus();
    void listKeepsOnlyTheFolderMembers_data();
    void listKeepsOnlyTheFolderMembers();
    void stopsAnswersBeyondTheirCap_data();
    void stopsAnswersBeyondTheirCap();
    void boundsAFastAnswerAmongOthers_data();
    void boundsAFastAnswerAmongOthers();
    void readsAListingAsItArrives_data();
    void readsAListingAsItArrives();
    void makeDirectoryAcceptsAnExistingFolder_data();
    void makeDirectoryAcceptsAnExistingFolder();
    void removeAcceptsAMissingFile_data();
    void removeAcceptsAMissingFile();

    void writeSendsItsCondition_data();
    void writeSendsItsCondition();
    void writeAsksForTheEtagThePutLacks_data();
    void writeAsksForTheEtagThePutLacks();
    void writeFilesLearnTagsFromOneListing();
    void writeFilesAskEachTagInALargeFolder();
    void anotherWriterAfterAnUnlockedUpload_data();
    void anotherWriterAfterAnUnlockedUpload();
    void batchesKeepAFewRequestsInFlight();
    void writeChecksUnusableTagsFirst_data();
    void writeChecksUnusableTagsFirst();

    void deadlineEndsATricklingAnswer();
    void passTimeLimitEndsATricklingServer();
    void offersWriteLocks_data();
    void offersWriteLocks();
    void lockRequestsAreTheDocumentedOnes();
    void lockAnswers_data();
    void lockAnswers();
    void writesRefusedByALock_data();
    void writesRefusedByALock();
    void lockIsRefreshedAndLetGoWhenLost();
    void lockIsReleasedWhenThePassStops_data();
    void lockIsReleasedWhenThePassStops();
    void lockTokenTagNamesTheEscapedFolder();
    void writesNeedTheLockWhereConditionsAreIgnored();

    void redirectsStayWithTheServer_data();
    void redirectsStayWithTheServer();
    void certificateErrorsAreNotIgnored();
    void redirectFromHttpsToHttpIsRefused();

private:
    bool makeCertificate(QSslCertificate *certificate, QSslKey *key);
    // Holds the certificate and its key for the whole run, so makeCertificate() has to create them
    // only once; the folder is removed with the test object.
    QTemporaryDir m_tls;
};

void TestWebDavScripted::initTestCase()
{
    // The backend puts the version into its User-Agent header, which
    // sendsCredentialsOnlyWithAUserName() compares word for word. The two strings must be changed
    // together.
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.12.18"));
}

void TestWebDavScripted::resolvesPathsInsideTheBase_data()
{
    // The target column holds the bytes of the request line, with escapes as sent. A base with and
    // without a trailing slash must give the same target, and an empty base must still give one
    // leading slash.
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("no trailing slash") << "/dav/base"
                                       << "CorkWren/info.json" << QByteArray("/dav/base/CorkWren/info.json");
    QTest::newRow("trailing slash") << "/dav/base/"
                                    << "CorkWren/info.json" << QByteArray("/dav/base/CorkWren/info.json");
    QTest::newRow("server root") << ""
                                 << "CorkWren/info.json" << QByteArray("/CorkWren/info.json");
    // The base is escaped already. Escaping it again would turn %20 into %2520 and name another
    // folder.
    QTest::newRow("escaped base") << "/dav/my%20notes"
                                  << "a.json" << QByteArray("/dav/my%20notes/a.json");
    // An unescaped # would start a fragment and a ? a query, cutting the file name short, and a
    // bare % would read as the start of an escape. They become %23, %3F and %25, é becomes its two
    // UTF-8 bytes %C3%A9, while + is allowed in a path and stays.
    QTest::newRow("names that need escapes")
        << "/dav/base"
        << "CorkWren/a b+é%#?.json" << QByteArray("/dav/base/CorkWren/a%20b+%C3%A9%25%23%3F.json");
}

void TestWebDavScripted::resolvesPathsInsideTheBase()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QByteArray, target);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    QUrl url = server.url();
    // TolerantMode reads %20 in the base as an escape. The default mode would take the percent
    // sign literally and the escaped row would test another folder. The call replaces the whole
    // path that url() gave, which is how the empty base comes to mean the server's root.
    url.setPath(base, QUrl::TolerantMode);
    WebDavBackend dav(url, QString(), QString());
    server.enqueue(ScriptedAnswer::reply(200, "x"));
    QCOMPARE(dav.read(path).status, BackendStatus::Ok);
    // Checked before requests()[0] is read, as indexing an empty list is not allowed.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].target, target);
}

void TestWebDavScripted::sendsCredentialsOnlyWithAUserName_data()
{
    // The authorization column is the whole header value, "Basic " and the base64 of name, colon
    // and password; an empty one means that no such header may be sent.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("credentialsInAddress");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("user and password") << "alice"
                                       << "s3cret" << false << QByteArray("Basic YWxpY2U6czNjcmV0");
    // The password holds a colon itself. Only the first colon divides the name from the password,
    // so it needs no escape. The expected value is built from explicit UTF-8 bytes, so that it
    // does not depend on the encoding the code under test picks.
    QTest::newRow("non-ASCII, as UTF-8") << "zoë"
                                         << "pässwörd:x" << false
                                         << "Basic " + QByteArray("zo\xc3\xab:p\xc3\xa4ssw\xc3\xb6rd:x").toBase64();
    // An empty password still counts as a login: the header holds the base64 of "alice:", with the
    // colon and nothing after it.
    QTest::newRow("empty password") << "alice"
                                    << "" << false << QByteArray("Basic YWxpY2U6");
    // Without a name there is nobody to log in as, so a password left over in the settings must
    // not go out.
    QTest::newRow("no user name: password ignored") << ""
                                                    << "s3cret" << false << QByteArray();
    // The address carries another name and password here. The header must hold the ones given to
    // the constructor.
    QTest::newRow("the address's credentials are not used") << "alice"
                                                            << "s3cret" << true << QByteArray("Basic YWxpY2U6czNjcmV0");
    // Credentials that are only in the address must not turn into a login, neither at once nor as
    // an answer to a challenge.
    QTest::newRow("credentials only in the address") << ""
                                                     << "" << true << QByteArray();
}

void TestWebDavScripted::sendsCredentialsOnlyWithAUserName()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, credentialsInAddress);
    QFETCH(QByteArray, authorization);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    QUrl base = server.url("/dav/base");
    // Set on the address and not passed to the constructor, so a header that contains them can
    // only have come from the URL.
    if (credentialsInAddress) {
        base.setUserName(QStringLiteral("bob"));
        base.setPassword(secret);
    }
    WebDavBackend dav(base, user, password);
    server.enqueue(multistatus(listing({{"/dav/base/", "\"1\""}})));
    QCOMPARE(dav.check().status, BackendStatus::Ok);

    // Sent with the first request, without waiting for a challenge.
    const ScriptedRequest &request = server.requests().value(0);
    // header() compares as empty when the header is missing, so presence is checked on its own: an
    // Authorization header without a value would pass the next comparison.
    QCOMPARE(request.hasHeader("Authorization"), !authorization.isEmpty());
    QCOMPARE(request.header("Authorization"), authorization);
    QCOMPARE(request.header("User-Agent"), QByteArray("CorkWren/2026.12.18"));
}

void TestWebDavScripted::keepsNoCookies()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base/"), "alice", "pw");
    // Path=/ makes the cookie fit every address on this server, so a client that kept cookies
    // would have to send it with the second read.
    server.enqueue(ScriptedAnswer::reply(200, "x", {{"Set-Cookie", "session=abc123; Path=/"}}));
    server.enqueue(ScriptedAnswer::reply(200, "y"));
    QCOMPARE(dav.read("a").status, BackendStatus::Ok);
    QCOMPARE(dav.read("b").status, BackendStatus::Ok);
    QCOMPARE(server.requests().size(), 2);
    QVERIFY(!server.requests()[1].hasHeader("Cookie"));
}

void TestWebDavScripted::mapsStatuses_data()
{
    // The rows run through read(), the plainest operation. Other operations read some codes in
    // their own way, such as 405 for a new folder or 404 for a removal, and have their own tests.
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<BackendStatus>("status");
    QTest::addColumn<QString>("message"); // %1 stands for the request's description
    QTest::newRow("200") << 200 << BackendStatus::Ok << "";
    QTest::newRow("204") << 204 << BackendStatus::Ok << "";
    // A code without a meaning of its own: it shows that the whole 2xx range counts as success for
    // a read and not just the familiar codes.
    QTest::newRow("299") << 299 << BackendStatus::Ok << "";
    // With nowhere to go the redirect cannot be followed, so the 302 becomes the final status.
    QTest::newRow("302 without a Location") << 302 << BackendStatus::Error << "%1 returned 302.";
    QTest::newRow("304") << 304 << BackendStatus::Error << "%1 returned 304.";
    QTest::newRow("401") << 401 << BackendStatus::AuthFailed << "The server refused the username or password.";
    // Both 401 and 403 end as AuthFailed, so a caller cannot tell a wrong password from a missing
    // right by the status.
    QTest::newRow("403") << 403 << BackendStatus::AuthFailed << "The server refused the username or password.";
    QTest::newRow("404") << 404 << BackendStatus::NotFound << "%1 returned 404.";
    QTest::newRow("409") << 409 << BackendStatus::Error << "%1 returned 409.";
    // Changed is the status of a failed condition, and it has a fixed message without the
    // request's address.
    QTest::newRow("412") << 412 << BackendStatus::Changed << "The file changed on the server.";
    QTest::newRow("500") << 500 << BackendStatus::Error << "%1 returned 500.";
    QTest::newRow("507") << 507 << BackendStatus::Error << "%1 returned 507.";
}

void TestWebDavScripted::mapsStatuses()
{
    QFETCH(int, httpStatus);
    QFETCH(BackendStatus, status);
    QFETCH(QString, message);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    // User information in the address must stay out of every message, like the password given apart.
    QUrl base = server.url("/dav/my base");
    base.setUserName(QStringLiteral("bob"));
    base.setPassword(secret);
    WebDavBackend dav(base, "alice", secret);
    // The challenge goes with every status: a 401 must stay final even with credentials in the address.
    server.enqueue(
        ScriptedAnswer::reply(httpStatus, "body of the answer", {{"WWW-Authenticate", "Basic realm=\"dav\""}}));

    // The space in the base and the é and + in the name show that messages quote the address in
    // readable form, while the request line carries it escaped.
    const BackendResult result = dav.read("CorkWren/é+.json");
    QCOMPARE(result.status, status);
    const QString description =
        QStringLiteral("GET http://127.0.0.1:%1/dav/my base/CorkWren/é+.json").arg(server.serverPort());
    // The check for %1 is needed because QString::arg() on a text without a placeholder prints a
    // warning.
    QCOMPARE(result.message, message.contains("%1") ? message.arg(description) : message);
    QVERIFY(!result.message.contains(secret));
    QVERIFY(!result.message.contains("bob"));
    // A 204 has no body by definition, so it is a success without data. For every other failed row
    // the text the server sent must not be handed out as if it were the file.
    QCOMPARE(result.data,
             status == BackendStatus::Ok && httpStatus != 204 ? QByteArray("body of the answer") : QByteArray());
    // One request also for the 401 row: a second would mean that the client had answered the
    // challenge with other credentials.
    QCOMPARE(server.requests().size(), 1);
}

void TestWebDavScripted::normalizesTheEtagHeader_data()
{
    // The etag column is the form the backend keeps: in quotes, with the W/ of a weak tag left in
    // place. 5f-2a with and without quotes ends up as the same tag, so the two compare as equal
    // later.
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("etag");
    QTest::newRow("quoted") << QByteArray("\"5f-2a\"") << "\"5f-2a\"";
    QTest::newRow("bare") << QByteArray("5f-2a") << "\"5f-2a\"";
    QTest::newRow("weak") << QByteArray("W/\"5f-2a\"") << "W/\"5f-2a\"";
    QTest::newRow("none") << QByteArray() << "";
    // As a listing's getetag gives it, so that comparing the two finds the same version.
    QTest::newRow("UTF-8") << QByteArray("\"caf\xc3\xa9-\xe2\x82\xac\"") << QStringLiteral("\"café-€\"");
    // The byte E9 alone is no valid UTF-8. The backend then reads the header as Latin-1, where E9
    // is é, and does not lose the character.
    QTest::newRow("bytes that are no UTF-8") << QByteArray("\"caf\xe9\"") << QStringLiteral("\"café\"");
}

void TestWebDavScripted::normalizesTheEtagHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, etag);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    HttpHeaders headers;
    // The row "none" must have no ETag header at all, not one with an empty value.
    if (!header.isEmpty())
        headers.append({"ETag", header});
    server.enqueue(ScriptedAnswer::reply(200, "{\"a\":1}", headers));
    const BackendResult result = dav.read("n.json");
    QCOMPARE(result.status, BackendStatus::Ok);
    QCOMPARE(result.data, QByteArray("{\"a\":1}"));
    QCOMPARE(result.etag, etag);
}

void TestWebDavScripted::failsWhenTheTransferBreaks_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("message"); // {server} is host and port, {request} the request's description
    QTest::addColumn<TargetProblem>("problem");
    // The answer promises 4000 bytes and the connection ends after 1000, so the end of the data
    // alone does not tell that something is missing.
    ScriptedAnswer truncated = ScriptedAnswer::reply(200, QByteArray(4000, 'n'));
    truncated.kind = ScriptedAnswer::Truncate;
    truncated.truncateAt = 1000;
    const QString stopped = QStringLiteral("The server {server} stopped answering. Try again later.");
    const QString closed =
        QStringLiteral("The server {server} closed the connection before it finished answering. Try again later.");
    // Nothing comes back, so the transfer time-out ends the request. The backend is given 700 ms
    // in this test, which keeps the row short.
    QTest::newRow("never answers") << ScriptedAnswer::of(ScriptedAnswer::Hang) << false << 1 << stopped
                                   << TargetProblem::NoAnswer;
    // Here it is the sending that stands still: the server stops reading, and the time-out has to
    // cover an upload as well as an answer.
    QTest::newRow("stops taking an upload")
        << ScriptedAnswer::of(ScriptedAnswer::Stall) << true << 1 << stopped << TargetProblem::NoAnswer;
    // Qt sends a request again once when the connection closes before any answer.
    QTest::newRow("closes without an answer")
        << ScriptedAnswer::of(ScriptedAnswer::Drop) << false << 2 << closed << TargetProblem::NoAnswer;
    // A 200 that delivers a quarter of the file must not pass for the file.
    QTest::newRow("closes in the middle of the body") << truncated << false << 1 << closed << TargetProblem::NoAnswer;
    // The status and the transfer are fine and only the content is wrong, so this is no missing
    // answer. The problem is NetworkFailure, and the message names the encoding the server
    // claimed.
    QTest::newRow("cannot be decompressed")
        << ScriptedAnswer::reply(200, "plain text, not gzip at all", {{"Content-Encoding", "gzip"}}) << false << 1
        << "The server's answer to {request} could not be decompressed: the data is damaged or not in the format the "
           "server named (gzip)."
        << TargetProblem::NetworkFailure;
}

void TestWebDavScripted::failsWhenTheTransferBreaks()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, upload);
    QFETCH(int, attempts);
    QFETCH(QString, message);
    QFETCH(TargetProblem, problem);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw", 700);
    // Each attempt takes one queued answer, so the row that Qt sends twice needs two of them. With
    // one too few, the second attempt would be counted as unscripted and fail for another reason.
    for (int i = 0; i < attempts; ++i)
        server.enqueue(answer);
    // 8 << 20 is 8 MiB, much more than the socket buffers usually take in. A small body would
    // vanish into them and the stalled server would go unnoticed.
    const BackendResult result =
        upload ? dav.write("n.json", QByteArray(8 << 20, 'x'), {WriteMode::Overwrite, {}}) : dav.read("n.json");
    QCOMPARE(result.status, BackendStatus::NetworkError);
    const QString serverName = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    QCOMPARE(result.message,
             QString(message)
                 .replace("{server}", serverName)
                 .replace("{request}", QStringLiteral("GET http://%1/dav/base/n.json").arg(serverName)));
    QCOMPARE(result.problem, problem);
    // The 1000 bytes that did arrive in the truncated row must not be handed out, as a caller
    // could take them for the file.
    QVERIFY(result.data.isEmpty());
    QCOMPARE(server.requests().size(), attempts);
    QCOMPARE(server.unscripted(), 0);
}

void TestWebDavScripted::refusedConnectionIsNetworkError()
{
    // The port comes from a server that is started and destroyed again. Nothing listens on it
    // afterwards, so the connection is refused at once and no time-out is involved.
    quint16 port = 0;
    {
        ScriptedHttpServer closed;
        QVERIFY(closed.start());
        port = closed.serverPort();
    }
    QUrl base(QStringLiteral("http://127.0.0.1/dav/base"));
    // Set apart from the URL's text, since the system picked the port at run time.
    base.setPort(port);
    base.setUserName(QStringLiteral("bob"));
    base.setPassword(secret);
    WebDavBackend dav(base, "alice", secret);
    const BackendResult result = dav.check();
    QCOMPARE(result.status, BackendStatus::NetworkError);
    // A refused connection has its own problem value and advice, while a server that is connected
    // but silent gives NoAnswer.
    QCOMPARE(result.problem, TargetProblem::ConnectionRefused);
    QCOMPARE(result.message, QStringLiteral("The server 127.0.0.1:%1 could not be reached: it refused the "
                                            "connection. Check the address and that the server is running.")
                                 .arg(port));
    QVERIFY(!result.message.contains(secret));
}

void TestWebDavScripted::cancelEndsARunningUpload()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw"); // the default 30 s time-out
    // The server accepts the upload and then stops reading, so the transfer cannot end by itself
    // while the cancel is on its way.
    server.enqueue(ScriptedAnswer::of(ScriptedAnswer::Stall));
    // 32 MiB, so that most of the body is still on this side when the buffers are full. The check
    // on bytesReceived() below relies on that.
    const QByteArray large(32 << 20, 'x');

    // Created before the write, which blocks this thread: the cancel has to come from elsewhere.
    // One request is enough, as a create-only write begins with its PUT.
    Canceller canceller(server, dav, 1);
    const BackendResult result = dav.write("CorkWren/notes/n.json", large, {WriteMode::CreateOnly, {}});
    // Read right after the write returns, before finish() could add any waiting. The figure is
    // only logged, so a slow machine does not fail the test. The status is what shows that the
    // cancel ended the upload and not the time-out.
    const qint64 reaction = canceller.millisecondsSinceCancel();
    canceller.finish();
    qInfo("the upload ended %lld ms after cancel()", reaction);
    QCOMPARE(result.status, BackendStatus::Cancelled);
    QCOMPARE(result.message, QStringLiteral("Cancelled."));

    // The aborted upload's connection is closed, and what arrived is not the whole body.
    server.resumeReading();
    // Closing is seen through the event loop, so this retries until it happens and does not
    // compare once.
    QTRY_COMPARE(server.openConnections(), 0);
    QVERIFY(server.bytesReceived() < large.size());

    // The object stays cancelled: nothing more goes out.
    for (const auto &[name, operation] : everyOperation()) {
        const BackendResult later = operation(dav);
        QVERIFY2(later.status == BackendStatus::Cancelled, qPrintable(name));
        QCOMPARE(later.message, QStringLiteral("Cancelled."));
    }
    // The server lives on this thread and sees requests only while events are handled. Without the
    // wait a stray request would not have been counted yet.
    QTest::qWait(50);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.connectionsAccepted(), 1);
}

void TestWebDavScripted::cancelStopsAWriteBetweenItsRequests()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    // The weak tag needs a look at the file before the upload; the server never answers it.
    server.enqueue(ScriptedAnswer::of(ScriptedAnswer::Hang));
    Canceller canceller(server, dav, 1);
    // A write with a weak tag takes two requests, first a PROPFIND and then the PUT. The cancel
    // falls into the first one, and the write must not go on to the upload after it.
    const BackendResult result = dav.write("n.json", "{}", {WriteMode::IfMatch, "W/\"1\""});
    canceller.finish();
    QCOMPARE(result.status, BackendStatus::Cancelled);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].method, QByteArray("PROPFIND"));
}

void TestWebDavScripted::cancelledBackendSendsNothing()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    // Called before the first request, so the refusal cannot depend on a transfer being under way.
    dav.cancel();
    for (const auto &[name, operation] : everyOperation()) {
        const BackendResult result = operation(dav);
        QVERIFY2(result.status == BackendStatus::Cancelled, qPrintable(name));
        QCOMPARE(result.message, QStringLiteral("Cancelled."));
    }
    QTest::qWait(50);
    // Counts connections and not requests: even opening one would mean that a cancelled backend
    // still reached out to the server.
    QCOMPARE(server.connectionsAccepted(), 0);
}

void TestWebDavScripted::checkProbesTheBaseFolder_data()
{
    // The status and the problem are kept apart: the status steers the caller and the problem says
    // what to tell the user. So 500 and 405 share the status Error, but only 405 hints that the
    // address is no WebDAV folder.
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<BackendStatus>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<TargetProblem>("problem");
    QTest::newRow("207") << multistatus(listing({{"/dav/base/", "\"1\""}})) << BackendStatus::Ok << ""
                         << TargetProblem::None;
    // The body of a 207 is not read: a probe only asks whether the folder speaks WebDAV.
    QTest::newRow("207 with any body") << multistatus("not even XML") << BackendStatus::Ok << "" << TargetProblem::None;
    // A web server may well answer an unknown method with a page and 200. Only 207 counts as an
    // answer to PROPFIND, so every other success code is read as NotWebDav.
    QTest::newRow("a web page with 200") << ScriptedAnswer::reply(200, "<html><body>It works!</body></html>",
                                                                  {{"Content-Type", "text/html"}})
                                         << BackendStatus::Error
                                         << "This doesn't look like a WebDAV server (it answered 200)."
                                         << TargetProblem::NotWebDav;
    QTest::newRow("204") << ScriptedAnswer::reply(204) << BackendStatus::Error
                         << "This doesn't look like a WebDAV server (it answered 204)." << TargetProblem::NotWebDav;
    QTest::newRow("401") << ScriptedAnswer::reply(401, "", {{"WWW-Authenticate", "Basic realm=\"dav\""}})
                         << BackendStatus::AuthFailed << "The server refused the username or password."
                         << TargetProblem::LoginRefused;
    // At the base folder a 404 means that the address itself is wrong, so it has its own problem
    // and advice. For a file the same code gives the plain "returned 404".
    QTest::newRow("404") << ScriptedAnswer::reply(404) << BackendStatus::NotFound
                         << "The folder http://127.0.0.1:%1/dav/base/ was not found on the server (404). Check the "
                            "address."
                         << TargetProblem::FolderMissing;
    QTest::newRow("500") << ScriptedAnswer::reply(500) << BackendStatus::Error
                         << "PROPFIND http://127.0.0.1:%1/dav/base/ returned 500." << TargetProblem::None;
    QTest::newRow("405") << ScriptedAnswer::reply(405) << BackendStatus::Error
                         << "PROPFIND http://127.0.0.1:%1/dav/base/ returned 405." << TargetProblem::NotWebDav;
}

void TestWebDavScripted::checkProbesTheBaseFolder()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(BackendStatus, status);
    QFETCH(QString, message);
    QFETCH(TargetProblem, problem);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    server.enqueue(answer);
    const BackendResult result = dav.check();
    QCOMPARE(result.status, status);
    QCOMPARE(result.message, message.contains("%1") ? message.arg(server.serverPort()) : message);
    QCOMPARE(result.problem, problem);
    // The 207 rows name the folder itself, yet check() must not pass on a listing.
    QVERIFY(result.entries.isEmpty());

    // Exactly one request, and a 401 is final: no second try.
    QCOMPARE(server.requests().size(), 1);
    const ScriptedRequest &request = server.requests()[0];
    QCOMPARE(request.method, QByteArray("PROPFIND"));
    // The base was given as /dav/base. The slash is added because the address means a folder, and
    // a server may answer a missing slash with a redirect.
    QCOMPARE(request.target, QByteArray("/dav/base/"));
    // Depth 0 asks about the folder alone, so the answer stays small however many files it holds.
    QCOMPARE(request.header("Depth"), QByteArray("0"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/xml; charset=utf-8"));
    QCOMPARE(request.body.size(), 165);
    // The last two properties are what a tag is made from when the server gives no getetag; see
    // listWithoutEtagsGivesStableSyntheticTags().
    QCOMPARE(request.body, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>"
                                      "<d:resourcetype/><d:getetag/><d:getlastmodified/><d:getcontentlength/>"
                                      "</d:prop></d:propfind>"));
}

void TestWebDavScripted::listReportsFilesOnly()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    // Some hrefs here are full addresses and one is a bare path. A server may send either, and
    // both must be matched against the same folder.
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    // The elements of the other namespace have the same local names, href and getetag, and come
    // after the real ones. A reader that ignored the namespace would end up with fake.json or its
    // tag. This propstat has no status element, and the entry counts all the same.
    const QByteArray foreign = "<d:response xmlns:o=\"urn:example:other\"><d:href>" + origin +
                               "/dav/base/CorkWren/notes/plain.json</d:href><o:href>/elsewhere/fake.json</o:href>"
                               "<d:propstat><d:prop><d:resourcetype/><d:getetag>\"p\"</d:getetag>"
                               "<o:getetag>\"fake\"</o:getetag></d:prop></d:propstat></d:response>";
    // The folder's own entry and the subfolder must be left out, the tag without quotes gains
    // them, and the lower-case escape %c3%a9 must give the same é as the upper-case one. A leading
    // dot does not hide a file from the listing.
    server.enqueue(multistatus(listing({{origin + "/dav/base/CorkWren/notes/", "\"folder\""},
                                        {origin + "/dav/base/CorkWren/notes/a%20b.json", "bare-tag"},
                                        {origin + "/dav/base/CorkWren/notes/%c3%a9+.json", "W/\"weak\""},
                                        {origin + "/dav/base/CorkWren/notes/sub%20folder/", "\"sub\""},
                                        {"/dav/base/CorkWren/notes/.hidden", "\"h\""}},
                                       foreign)));

    const BackendResult result = dav.list("CorkWren/notes");
    QCOMPARE(result.status, BackendStatus::Ok);
    QStringList entries;
    for (const RemoteEntry &entry : result.entries)
        entries << entry.name + QLatin1Char('=') + entry.etag;
    // Compared as a list, so the order counts too: the entries come in the order in which the
    // server named them.
    QCOMPARE(entries,
             (QStringList{"a b.json=\"bare-tag\"", "é+.json=W/\"weak\"", ".hidden=\"h\"", "plain.json=\"p\""}));
    // The folder has a tag in the answer, but list() does not pass it on.
    QVERIFY(result.etag.isEmpty());

    const ScriptedRequest &request = server.requests().value(0);
    QCOMPARE(request.target, QByteArray("/dav/base/CorkWren/notes/"));
    QCOMPARE(request.header("Depth"), QByteArray("1"));
}

void TestWebDavScripted::listWithoutEtagsGivesStableSyntheticTags()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    // The getetag element is there but empty, which must count as no tag. The tag is then made
    // from the date and the length, as in "synthetic:" + date + "|120".
    auto answer = [](const QByteArray &length) {
        return multistatus("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dav/base/n/</d:href><d:propstat>"
                           "<d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat>"
                           "</d:response><d:response><d:href>/dav/base/n/x.json</d:href><d:propstat><d:prop>"
                           "<d:resourcetype/><d:getlastmodified>Mon, 21 Dec 2026 09:00:00 GMT</d:getlastmodified>"
                           "<d:getcontentlength>" +
                           length +
                           "</d:getcontentlength><d:getetag></d:getetag></d:prop></d:propstat></d:response>"
                           "</d:multistatus>");
    };
    server.enqueue(answer("120"));
    server.enqueue(answer("120"));
    // The same date with one byte more. Taking the length into the tag shows a change that falls
    // within the same second, which the date alone would miss.
    server.enqueue(answer("121"));
    const BackendResult first = dav.list("n");
    const BackendResult second = dav.list("n");
    const BackendResult changed = dav.list("n");
    QCOMPARE(first.status, BackendStatus::Ok);
    QCOMPARE(first.entries.size(), 1);
    QCOMPARE(first.entries[0].etag, QStringLiteral("synthetic:Mon, 21 Dec 2026 09:00:00 GMT|120"));
    // The same answer must give the same tag each time. Otherwise every pass would take an
    // untouched file for a changed one.
    QCOMPARE(second.entries.value(0).etag, first.entries[0].etag);
    QCOMPARE(changed.entries.value(0).etag, QStringLiteral("synthetic:Mon, 21 Dec 2026 09:00:00 GMT|121"));
}

void TestWebDavScripted::listRejectsWhatIsNoMultistatus_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<BackendStatus>("status");
    // A valid listing whose first half serves as the truncated one, so that nothing but the cut is
    // wrong with it.
    const QByteArray whole = listing({{"/dav/base/n/", "\"1\""}, {"/dav/base/n/a.json", "\"2\""}});
    QTest::newRow("HTML with 200") << ScriptedAnswer::reply(200,
                                                            "<!DOCTYPE html><html><head><meta charset=utf-8>"
                                                            "<title>Login</title></head><body></body></html>",
                                                            {{"Content-Type", "text/html"}})
                                   << BackendStatus::Error;
    QTest::newRow("empty 207") << multistatus("") << BackendStatus::Error;
    QTest::newRow("truncated XML") << multistatus(whole.left(whole.size() / 2)) << BackendStatus::Error;
    QTest::newRow("malformed XML") << multistatus("<d:multistatus xmlns:d=\"DAV:\"><d:response></d:multistatus>")
                                   << BackendStatus::Error;
    // The status is looked at before the body: a missing folder is NotFound and does not get the
    // message about an answer that is no WebDAV.
    QTest::newRow("missing folder") << ScriptedAnswer::reply(404) << BackendStatus::NotFound;
}

void TestWebDavScripted::listRejectsWhatIsNoMultistatus()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(BackendStatus, status);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    server.enqueue(answer);
    const BackendResult result = dav.list("n");
    QCOMPARE(result.status, status);
    // The truncated listing may have held a whole response before the cut. What was read until
    // then must not be returned, as a caller would take the files that are not in it for deleted.
    QVERIFY(result.entries.isEmpty());
    if (status == BackendStatus::Error) {
        QVERIFY2(result.message.startsWith("This doesn't look like a WebDAV server: "), qPrintable(result.message));
        // The fixed part has 40 characters, so more than 42 means that at least three more follow
        // it.
        QVERIFY(result.message.size() > 42); // the XML reader's reason follows
    }
}

void TestWebDavScripted::listKeepsOnlyTheFolderMembers_data()
{
    // Each href gets the tag "t" later, so only the address decides whether an entry is kept.
    QTest::addColumn<QByteArray>("movedTo");   // the folder a redirect leads to; empty for none
    QTest::addColumn<QByteArrayList>("hrefs"); // a trailing slash makes a folder
    QTest::addColumn<BackendStatus>("status");
    QTest::addColumn<QStringList>("names");
    const QByteArray folder = "/dav/base/CorkWren/notes/";
    // Only a plain name directly below the folder counts. The strays leave it by ".." written out,
    // as %2e%2e or with %2F for the slashes, lie deeper, in a sibling folder or on another server.
    // Even "./dotted.json", which would resolve into the folder, is left out. A name with ".." in
    // it would lead later requests out of the folder.
    QTest::newRow("members and strays") << QByteArray()
                                        << QByteArrayList{folder,
                                                          folder + "kept.json",
                                                          folder + "../info.json",
                                                          folder + "%2e%2e/info.json",
                                                          folder + "%2E%2E",
                                                          folder + "..%2F..%2Finfo.json",
                                                          folder + "sub/deeper.json",
                                                          "/dav/base/CorkWren/locks/exclusive_x.json",
                                                          "/elsewhere/other.json",
                                                          "http://evil.example/dav/base/CorkWren/notes/foreign.json",
                                                          "https://127.0.0.1:1/dav/base/CorkWren/notes/foreign.json",
                                                          folder + "./dotted.json"}
                                        << BackendStatus::Ok << QStringList{"kept.json"};
    // The folder's own href is in the answer, which proves that the server and the backend mean
    // the same address. So no files is a valid result here, unlike in the next row.
    QTest::newRow("an empty folder") << QByteArray() << QByteArrayList{folder} << BackendStatus::Ok << QStringList{};
    // Nothing in the folder at all: the server names its files by another address, and an empty
    // listing would have every pass report success while nothing syncs.
    QTest::newRow("nothing inside the folder")
        << QByteArray() << QByteArrayList{"/proxy/CorkWren/notes/", "/proxy/CorkWren/notes/a.json"}
        << BackendStatus::Error << QStringList{};
    // Names are members of the folder that answered.
    QTest::newRow("redirected on the same server")
        << QByteArray("/dav/moved/notes/")
        << QByteArrayList{"/dav/moved/notes/", "/dav/moved/notes/kept.json", folder + "stray.json"} << BackendStatus::Ok
        << QStringList{"kept.json"};
}

void TestWebDavScripted::listKeepsOnlyTheFolderMembers()
{
    QFETCH(QByteArray, movedTo);
    QFETCH(QByteArrayList, hrefs);
    QFETCH(BackendStatus, status);
    QFETCH(QStringList, names);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    // The redirect has to be queued before the listing, since answers are handed out in the order
    // they were queued.
    if (!movedTo.isEmpty())
        server.enqueue(ScriptedAnswer::reply(301, {}, {{"Location", movedTo}}));
    QList<QPair<QByteArray, QByteArray>> responses;
    for (const QByteArray &href : std::as_const(hrefs))
        responses.append({href, "\"t\""});
    server.enqueue(multistatus(listing(responses)));

    const BackendResult result = dav.list("CorkWren/notes");
    QCOMPARE(result.status, status);
    QStringList listed;
    for (const RemoteEntry &entry : result.entries)
        listed << entry.name;
    QCOMPARE(listed, names);
    if (status == BackendStatus::Error)
        QCOMPARE(result.message, QStringLiteral("The server's listing of http://127.0.0.1:%1/dav/base/CorkWren/notes/ "
                                                "names nothing in that folder. Check the address of the WebDAV folder.")
                                     .arg(server.serverPort()));
}

void TestWebDavScripted::stopsAnswersBeyondTheirCap_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<BackendStatus>("status");
    QTest::addColumn<QString>("message"); // {request} is the request's description
    QTest::addColumn<bool>("cutShort");   // the backend went away before the server sent everything

    // Far more than Qt, the sockets and the kernel between them hold, so that a client that takes it
    // all in is told from one that stops.
    const qint64 flood = qint64(128) << 20;
    const QByteArray unit(64 << 10, 'x');
    // A response with an href and nothing else: it counts towards the number of entries but is so
    // short that the limit on entries is reached long before the one on bytes.
    const QByteArray entry = "<d:response><d:href>/dav/base/n/a.json</d:href></d:response>";
    const QByteArray open = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
    // Builds a whole listing, root element closed, for the two rows on either side of the limit:
    // 1000 entries pass and 1001 do not.
    const auto entries = [&](int count) {
        QByteArray xml = open;
        for (int i = 0; i < count; ++i)
            xml += "<d:response><d:href>/dav/base/n/" + QByteArray::number(i) + ".json</d:href></d:response>";
        return multistatus(xml + "</d:multistatus>");
    };
    // Takes the cap of the row, while {request} stays in the text until the test knows the port.
    const QString tooLarge = QStringLiteral("{request} was stopped: the answer is larger than %1 bytes.");

    // With an announced length the answer can be refused as soon as its headers are in. The next
    // two rows give no length, so there the bytes have to be counted as they come.
    QTest::newRow("a file that announces its size") << "read" << ScriptedAnswer::stream(200, {}, unit, flood, true)
                                                    << BackendStatus::TooLarge << tooLarge.arg(1 << 20) << true;
    QTest::newRow("a file that does not") << "read" << ScriptedAnswer::stream(200, {}, unit, flood, false)
                                          << BackendStatus::TooLarge << tooLarge.arg(1 << 20) << true;
    QTest::newRow("a file sent chunked") << "read" << ScriptedAnswer::chunkedStream(200, {}, unit, flood)
                                         << BackendStatus::TooLarge << tooLarge.arg(1 << 20) << true;
    // Exactly 1 << 20 bytes, or 1048576: the cap is the largest size allowed and not the first one
    // refused.
    QTest::newRow("a file at the cap") << "read" << ScriptedAnswer::reply(200, QByteArray(1 << 20, 'x'))
                                       << BackendStatus::Ok << "" << false;
    // The error page is not needed to tell a missing file.
    QTest::newRow("a missing file's endless error page")
        << "read" << ScriptedAnswer::stream(404, {}, unit, flood, false) << BackendStatus::NotFound
        << "{request} returned 404." << true;
    // Elements that are no entries, so that only the bytes stop it.
    const QByteArray filler = "<d:status>HTTP/1.1 200 OK</d:status>";
    QTest::newRow("a listing beyond its bytes") << "list" << ScriptedAnswer::stream(207, open, filler, flood, false)
                                                << BackendStatus::Error << tooLarge.arg(1 << 20) << true;
    // Refused where the one too many begins, while the rest streams in.
    QTest::newRow("a listing streaming entries beyond its cap")
        << "list" << ScriptedAnswer::chunkedStream(207, open, entry, flood) << BackendStatus::Error
        << "{request} was refused: the server listed more than 1000 entries." << true;
    // This listing is short and may be on the wire completely before the backend refuses it, so no
    // early end is expected of the server.
    QTest::newRow("a listing beyond its entries")
        << "list" << entries(1001) << BackendStatus::Error
        << "{request} was refused: the server listed more than 1000 entries." << false;
    QTest::newRow("a listing at its entries") << "list" << entries(1000) << BackendStatus::Ok << "" << false;
    // The PUT succeeded with 201, but the answer's body breaks the cap of 64 KiB for answers that
    // are neither files nor listings, so the write is reported as failed.
    QTest::newRow("an upload's answer") << "write" << ScriptedAnswer::stream(201, {}, unit, flood, false)
                                        << BackendStatus::Error << tooLarge.arg(64 << 10) << true;
}

void TestWebDavScripted::stopsAnswersBeyondTheirCap()
{
    QFETCH(QString, operation);
    QFETCH(ScriptedAnswer, answer);
    QFETCH(BackendStatus, status);
    QFETCH(QString, message);
    QFETCH(bool, cutShort);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    // The limits are lowered from their defaults so that small answers reach them. The cap for a
    // file is not among them: read() takes it as an argument.
    WebDavLimits limits;
    limits.listingBytes = 1 << 20;
    limits.listingEntries = 1000;
    limits.otherAnswerBytes = 64 << 10;
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw", WebDavBackend::defaultTransferTimeoutMs, limits);
    server.enqueue(answer);

    BackendResult result;
    QString request;
    if (operation == "read") {
        result = dav.read("n/a.json", 1 << 20);
        request = QStringLiteral("GET http://127.0.0.1:%1/dav/base/n/a.json");
    } else if (operation == "list") {
        result = dav.list("n");
        request = QStringLiteral("PROPFIND http://127.0.0.1:%1/dav/base/n/");
    } else {
        result = dav.write("n/a.json", "{}", {WriteMode::CreateOnly, {}});
        request = QStringLiteral("PUT http://127.0.0.1:%1/dav/base/n/a.json");
    }
    QCOMPARE(result.status, status);
    QCOMPARE(result.message, QString(message).replace("{request}", request.arg(server.serverPort())));
    // Memory is the real point: the backend may hold one cap's worth plus what Qt reads ahead. One
    // bound serves all rows, taken from the largest cap among them.
    QVERIFY2(dav.peakAnswerBytes() <= (1 << 20) + WebDavBackend::readAheadBytes,
             qPrintable(QString::number(dav.peakAnswerBytes())));
    if (status == BackendStatus::Ok) {
        // One line for both kinds of success: the file at the cap has its full 1 MiB, the listing
        // at the cap its 1000 entries.
        QVERIFY(result.data.size() == 1 << 20 || result.entries.size() == 1000);
        return;
    }
    QVERIFY(result.data.isEmpty());
    QVERIFY(result.entries.isEmpty());
    if (cutShort) {
        // Stopped while the answer streamed in, not once it had all arrived.
        QTRY_COMPARE(server.answersCutShort(), 1);
        // The answer's full size without the framing: the opening text once and the repeated unit
        // as often as planned. Less than that sent means that the connection ended while the
        // server was still writing.
        const qint64 whole = answer.body.size() + answer.repeat.size() * answer.repeatCount;
        QVERIFY2(server.bytesSent() < whole, qPrintable(QString::number(server.bytesSent())));
    }
    QCOMPARE(server.requests().size(), 1);
}

void TestWebDavScripted::boundsAFastAnswerAmongOthers_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("chunked") << true;
    QTest::newRow("without a length") << false;
}

// A note's GET answered with a flood, sent as fast as this side reads it, while the other reads of the
// batch wait for their answers: the backend never holds more of it than the cap and Qt's read-ahead,
// and stops it there.
void TestWebDavScripted::boundsAFastAnswerAmongOthers()
{
    QFETCH(bool, chunked);
    const QByteArray unit(64 << 10, 'x');
    // 1536 MiB, so that even a server that sends at full speed cannot be through before the
    // backend closes the connection.
    const qint64 flood = qint64(1536) << 20;
    const QByteArray note = "{\"n\": 1}";
    // The four reads overlap and may arrive in any order, so the answer is chosen by target. The
    // other notes come a byte every 100 ms, eight bytes in all, and so are still open while the
    // flood runs.
    ServerOnItsOwnThread running([&](const ScriptedRequest &request) {
        if (request.target.endsWith("/flood.json"))
            return chunked ? ScriptedAnswer::chunkedStream(200, {}, unit, flood)
                           : ScriptedAnswer::stream(200, {}, unit, flood, false);
        return ScriptedAnswer::trickle(200, note, 100);
    });
    QVERIFY(running.listening());
    WebDavBackend dav(running.url("/dav/base"), "alice", "pw");
    // This thread is busy now and then, as with a listing to read or the database to write, while the
    // answers come in.
    QTimer busy;
    // Fires every 5 ms and then sleeps for 5 ms, so this thread is away from its sockets for about
    // half of the time. Data piles up meanwhile, which is when a missing bound on the read-ahead
    // would show in the peak.
    busy.setInterval(5);
    QObject::connect(&busy, &QTimer::timeout, &busy, [] { QThread::msleep(5); });
    busy.start();
    const QStringList paths{"notes/a.json", "notes/flood.json", "notes/b.json", "notes/c.json"};
    // The four paths stay below maxInFlight's purpose of overlapping reads: the flood sits second
    // in the list, so notes are asked for both before and after it.
    const QList<BackendResult> results = dav.readFiles(paths, noteFileSizeCap, [] { return true; });

    QCOMPARE(results.size(), paths.size());
    // One file beyond its cap fails alone. The notes read beside it keep their data, and the
    // results stay in the order of the paths whatever order the answers came in.
    QCOMPARE(results[1].status, BackendStatus::TooLarge);
    QVERIFY(results[1].data.isEmpty());
    for (const int i : {0, 2, 3}) {
        QCOMPARE(results[i].status, BackendStatus::Ok);
        QCOMPARE(results[i].data, note);
    }
    QVERIFY2(dav.peakAnswerBytes() <= noteFileSizeCap + WebDavBackend::readAheadBytes,
             qPrintable(QString::number(dav.peakAnswerBytes())));
    // The count belongs to the server's thread until stop() has ended it, so it is read from the
    // reference that stop() returns.
    QVERIFY(running.stop().bytesSent() < flood);
}

void TestWebDavScripted::readsAListingAsItArrives_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("with a length") << false;
    QTest::newRow("chunked") << true;
}

// A long listing is read while it streams in: the backend holds no more of the answer than Qt's
// read-ahead and the piece the reader is in the middle of, never the whole body.
void TestWebDavScripted::readsAListingAsItArrives()
{
    QFETCH(bool, chunked);
    // Enough entries to make the body many times larger than the read-ahead. The backend is
    // created with its default limits, which must allow this many.
    const int count = 30000;
    QList<QPair<QByteArray, QByteArray>> files{{"/dav/base/n/", "\"dir\""}};
    for (int i = 0; i < count; ++i)
        files.append({"/dav/base/n/" + QByteArray::number(i) + ".json", "\"t" + QByteArray::number(i) + "\""});
    const QByteArray body = listing(files);
    // Without this the memory check below would prove little: a body that fits into the read-ahead
    // would pass even if it were kept whole. At more than eight times that size, a peak of twice
    // the read-ahead rules it out.
    QVERIFY(body.size() > 8 * WebDavBackend::readAheadBytes);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    ScriptedAnswer answer = multistatus(body);
    answer.chunked = chunked;
    server.enqueue(answer);
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");

    const BackendResult result = dav.list("n");
    QCOMPARE(result.status, BackendStatus::Ok);
    QCOMPARE(result.entries.size(), count);
    // The first name and the last tag are checked besides the count, as a reader that lost its
    // place between two pieces of the answer would spoil one of them.
    QCOMPARE(result.entries.first().name, QStringLiteral("0.json"));
    QCOMPARE(result.entries.last().etag, QStringLiteral("\"t%1\"").arg(count - 1));
    QVERIFY2(dav.peakAnswerBytes() <= 2 * WebDavBackend::readAheadBytes,
             qPrintable(QString::number(dav.peakAnswerBytes())));
}

void TestWebDavScripted::makeDirectoryAcceptsAnExistingFolder_data()
{
    // MKCOL on a folder that exists is answered with 405. The caller wants the folder to be there,
    // so that counts as success. 409 means that the parent is missing, which is a real failure.
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<BackendStatus>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("201 created") << 201 << BackendStatus::Ok << "";
    QTest::newRow("405 exists") << 405 << BackendStatus::Ok << "";
    QTest::newRow("409 no parent") << 409 << BackendStatus::Error
                                   << "MKCOL http://127.0.0.1:%1/dav/base/CorkWren/notes/ returned 409.";
    QTest::newRow("401") << 401 << BackendStatus::AuthFailed << "The server refused the username or password.";
}

void TestWebDavScripted::makeDirectoryAcceptsAnExistingFolder()
{
    QFETCH(int, httpStatus);
    QFETCH(BackendStatus, status);
    QFETCH(QString, message);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    server.enqueue(ScriptedAnswer::reply(httpStatus));
    const BackendResult result = dav.makeDirectory("CorkWren/notes");
    QCOMPARE(result.status, status);
    QCOMPARE(result.message, message.contains("%1") ? message.arg(server.serverPort()) : message);
    QCOMPARE(server.requests().size(), 1); // parents are the caller's business
    QCOMPARE(server.requests()[0].method, QByteArray("MKCOL"));
    // The path was given without a slash; the backend adds it, as it does for a listing.
    QCOMPARE(server.requests()[0].target, QByteArray("/dav/base/CorkWren/notes/"));
    QVERIFY(server.requests()[0].body.isEmpty());
}

void TestWebDavScripted::removeAcceptsAMissingFile_data()
{
    // A file that is already gone is what a removal wants, so 404 is Ok here. 423 is a plain Error
    // for a removal, while an upload answered with 423 is Changed; see
    // writesRefusedByALock_data().
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<BackendStatus>("status");
    QTest::newRow("204") << 204 << BackendStatus::Ok;
    QTest::newRow("200") << 200 << BackendStatus::Ok;
    QTest::newRow("404") << 404 << BackendStatus::Ok;
    QTest::newRow("403") << 403 << BackendStatus::AuthFailed;
    QTest::newRow("423 locked") << 423 << BackendStatus::Error;
}

void TestWebDavScripted::removeAcceptsAMissingFile()
{
    QFETCH(int, httpStatus);
    QFETCH(BackendStatus, status);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    server.enqueue(ScriptedAnswer::reply(httpStatus));
    const BackendResult result = dav.remove("CorkWren/locks/d.json");
    QCOMPARE(result.status, status);
    // The message is empty exactly when the status is Ok, so the 404 that counts as success must
    // leave no text behind either.
    QCOMPARE(result.message.isEmpty(), status == BackendStatus::Ok);
    QCOMPARE(server.requests().value(0).method, QByteArray("DELETE"));
    QCOMPARE(server.requests().value(0).target, QByteArray("/dav/base/CorkWren/locks/d.json"));
}

void TestWebDavScripted::writeSendsItsCondition_data()
{
    // The mode is kept as a number, so that one row can hold 7, which is none of the named modes.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("ifMatch");
    QTest::addColumn<QByteArray>("ifNoneMatch");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<BackendStatus>("status");
    QTest::addColumn<QString>("etag");
    QTest::newRow("overwrite") << int(WriteMode::Overwrite) << "\"ignored\"" << QByteArray() << QByteArray() << 204
                               << BackendStatus::Ok << "\"new\"";
    // A mode outside the known ones sends no condition, just like Overwrite, and the tag that came
    // with it is ignored.
    QTest::newRow("unknown mode overwrites")
        << 7 << "\"ignored\"" << QByteArray() << QByteArray() << 204 << BackendStatus::Ok << "\"new\"";
    // If-None-Match with * asks the server to store the file only if nothing has that name; 412
    // then means that another writer was first.
    QTest::newRow("create-only") << int(WriteMode::CreateOnly) << "" << QByteArray() << QByteArray("*") << 201
                                 << BackendStatus::Ok << "\"new\"";
    QTest::newRow("create-only onto an existing file")
        << int(WriteMode::CreateOnly) << "" << QByteArray() << QByteArray("*") << 412 << BackendStatus::Changed << "";
    // Only a strong tag goes into If-Match directly. writeChecksUnusableTagsFirst() covers the
    // tags that cannot be sent that way.
    QTest::newRow("if-match") << int(WriteMode::IfMatch) << "\"old\"" << QByteArray("\"old\"") << QByteArray() << 204
                              << BackendStatus::Ok << "\"new\"";
    QTest::newRow("if-match, stale") << int(WriteMode::IfMatch) << "\"old\"" << QByteArray("\"old\"") << QByteArray()
                                     << 412 << BackendStatus::Changed << "";
}

void TestWebDavScripted::writeSendsItsCondition()
{
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QFETCH(QByteArray, ifMatch);
    QFETCH(QByteArray, ifNoneMatch);
    QFETCH(int, httpStatus);
    QFETCH(BackendStatus, status);
    QFETCH(QString, etag);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    // The 412 rows get the header as well. Their result must have no tag, because the tag would
    // belong to a version this device has not seen.
    server.enqueue(ScriptedAnswer::reply(httpStatus, "", {{"ETag", "new"}})); // bare, so it gains quotes

    // The cast also lets the number 7 through, which is what the row with the unknown mode needs.
    const BackendResult result = dav.write("n.json", "{\"body\":1}", {WriteMode(mode), expected});
    QCOMPARE(result.status, status);
    QCOMPARE(result.etag, etag);
    QCOMPARE(result.message,
             status == BackendStatus::Changed ? QStringLiteral("The file changed on the server.") : QString());

    // A strong tag on the answer is taken as it is: one request.
    QCOMPARE(server.requests().size(), 1);
    const ScriptedRequest &put = server.requests()[0];
    QCOMPARE(put.method, QByteArray("PUT"));
    QCOMPARE(put.target, QByteArray("/dav/base/n.json"));
    QCOMPARE(put.body, QByteArray("{\"body\":1}"));
    QCOMPARE(put.header("Content-Type"), QByteArray("application/json"));
    // Presence and value are compared apart, so that an empty If-Match header is not mistaken for
    // none.
    QCOMPARE(put.hasHeader("If-Match"), !ifMatch.isEmpty());
    QCOMPARE(put.header("If-Match"), ifMatch);
    QCOMPARE(put.hasHeader("If-None-Match"), !ifNoneMatch.isEmpty());
    QCOMPARE(put.header("If-None-Match"), ifNoneMatch);
}

void TestWebDavScripted::writeAsksForTheEtagThePutLacks_data()
{
    // A caller needs the tag of what it wrote to spot later changes. When the PUT names none, or
    // just a weak one, the backend asks with a second request, and these rows are its possible
    // answers.
    QTest::addColumn<QByteArray>("putEtag");
    QTest::addColumn<ScriptedAnswer>("propfind");
    QTest::addColumn<BackendStatus>("status");
    QTest::addColumn<QString>("result"); // the etag, or the message of a failure; %1 is the port
    const ScriptedAnswer noGetetag =
        multistatus("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dav/base/n.json</d:href><d:propstat><d:prop>"
                    "<d:getlastmodified>Mon, 21 Dec 2026 10:00:00 GMT</d:getlastmodified><d:getcontentlength>10"
                    "</d:getcontentlength></d:prop></d:propstat></d:response></d:multistatus>");
    QTest::newRow("no ETag") << QByteArray() << fileProps("\"stored\"") << BackendStatus::Ok << "\"stored\"";
    QTest::newRow("no ETag, bare getetag") << QByteArray() << fileProps("stored") << BackendStatus::Ok << "\"stored\"";
    // The question is asked once. A tag that is weak again is accepted as it is, and the next
    // if-match write with it will look at the file first.
    QTest::newRow("weak ETag, still weak")
        << QByteArray("W/\"fresh\"") << fileProps("W/\"fresh\"") << BackendStatus::Ok << "W/\"fresh\"";
    QTest::newRow("no ETag, no getetag") << QByteArray() << noGetetag << BackendStatus::Ok
                                         << "synthetic:Mon, 21 Dec 2026 10:00:00 GMT|10";
    // The upload itself went through with 201. Without a tag the caller could not recognise its
    // own version, so the write is still reported as failed, with the status and message of the
    // query.
    QTest::newRow("the query fails") << QByteArray() << ScriptedAnswer::reply(500) << BackendStatus::Error
                                     << "PROPFIND http://127.0.0.1:%1/dav/base/n.json returned 500.";
    QTest::newRow("the query gets HTML") << QByteArray() << ScriptedAnswer::reply(200, "<html><p>hi</html>")
                                         << BackendStatus::Error << "This doesn't look like a WebDAV server: ";
}

void TestWebDavScripted::writeAsksForTheEtagThePutLacks()
{
    QFETCH(QByteArray, putEtag);
    QFETCH(ScriptedAnswer, propfind);
    QFETCH(BackendStatus, status);
    QFETCH(QString, result);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    HttpHeaders headers;
    if (!putEtag.isEmpty())
        headers.append({"ETag", putEtag});
    server.enqueue(ScriptedAnswer::reply(201, "", headers));
    server.enqueue(propfind);

    const BackendResult written = dav.write("n.json", "{}", {WriteMode::CreateOnly, {}});
    QCOMPARE(written.status, status);
    // The result column is a tag on success and the start of the message otherwise. Only the start
    // is compared because the message about HTML goes on with the XML reader's own words.
    if (status == BackendStatus::Ok)
        QCOMPARE(written.etag, result);
    else
        QVERIFY2(written.message.startsWith(result.contains("%1") ? result.arg(server.serverPort()) : result),
                 qPrintable(written.message));

    QCOMPARE(server.requests().size(), 2);
    const ScriptedRequest &query = server.requests()[1];
    QCOMPARE(query.method, QByteArray("PROPFIND"));
    QCOMPARE(query.target, QByteArray("/dav/base/n.json"));
    QCOMPARE(query.header("Depth"), QByteArray("0"));
}

// Under the write lock, a listing after the uploads gives every file its tag, unless it shows that the
// file is not the one uploaded: gone, or of another size.
void TestWebDavScripted::writeFilesLearnTagsFromOneListing()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    // The lock must be held before the batch: only then can nobody else have changed the folder
    // between the uploads and the listing, so that its tags may be taken for those of the uploads.
    server.enqueue(lockGranted());
    QCOMPARE(dav.beginWrites(QStringLiteral("notes")).status, BackendStatus::Ok);
    const QList<FileWrite> writes = fourNewFiles();
    // 201 without an ETag, so each of the four files still lacks its tag after its PUT.
    for (int i = 0; i < writes.size(); ++i)
        server.enqueue(ScriptedAnswer::reply(201));
    // Builds the response for one file with the given properties, as listing() can only add a tag.
    const auto file = [](const QByteArray &name, const QByteArray &props) {
        return "<d:response><d:href>/dav/base/notes/" + name + "</d:href><d:propstat><d:prop><d:resourcetype/>" +
               props + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    };
    // Each file is compared with the two bytes uploaded. a.json matches, b.json is listed with 57
    // bytes and c.json is not listed, so both were replaced or removed. d.json has no tag and gets
    // a synthetic one, and e.json was not part of the batch and must not disturb the others.
    server.enqueue(
        multistatus("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dav/base/notes/</d:href><d:propstat><d:prop>"
                    "<d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>" +
                    file("a.json", "<d:getetag>\"ta\"</d:getetag><d:getcontentlength>2</d:getcontentlength>") +
                    file("b.json", "<d:getetag>\"tb\"</d:getetag><d:getcontentlength>57</d:getcontentlength>") +
                    file("d.json", "<d:getlastmodified>Mon, 21 Dec 2026 10:00:00 GMT</d:getlastmodified>"
                                   "<d:getcontentlength>2</d:getcontentlength>") +
                    file("e.json", "<d:getetag>\"te\"</d:getetag>") + "</d:multistatus>"));

    // Counts how often the batch asks whether to go on; the answer is true each time, so all four
    // files go out.
    int asked = 0;
    const QList<BackendResult> results = dav.writeFiles(writes, [&] { return ++asked > 0; });
    QCOMPARE(asked, 4);
    QCOMPARE(results.size(), 4);
    QCOMPARE(results[0].status, BackendStatus::Ok);
    QCOMPARE(results[0].etag, QStringLiteral("\"ta\""));
    QCOMPARE(results[1].status, BackendStatus::Changed);
    QCOMPARE(results[2].status, BackendStatus::Changed);
    QCOMPARE(results[3].status, BackendStatus::Ok);
    QCOMPARE(results[3].etag, QStringLiteral("synthetic:Mon, 21 Dec 2026 10:00:00 GMT|2"));

    // One LOCK, four PUTs and one PROPFIND. Asking for each tag alone would have taken three
    // requests more.
    QCOMPARE(server.requests().size(), 6);
    for (int i = 1; i < 5; ++i) {
        QCOMPARE(server.requests()[i].method, QByteArray("PUT"));
        // The create-only condition goes out under the lock as well, since the lock does not tell
        // whether the file existed before.
        QCOMPARE(server.requests()[i].header("If-None-Match"), QByteArray("*"));
    }
    const ScriptedRequest &query = server.requests()[5];
    QCOMPARE(query.method, QByteArray("PROPFIND"));
    QCOMPARE(query.target, QByteArray("/dav/base/notes/"));
    QCOMPARE(query.header("Depth"), QByteArray("1"));
    QCOMPARE(server.unscripted(), 0);
}

// A few writes into a folder listed as large ask for each file's tag on its own, the looks side by side.
// Their answers come back in another order than they were asked; each one still counts for its own
// write only: a failed look fails that write and no other, and one answered after the lock lapsed may
// show another writer's version, so that write is Changed while those answered in time keep their tags.
void TestWebDavScripted::writeFilesAskEachTagInALargeFolder()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    // Has to lie above the trickled answer's time from byte to byte and is also how long the look
    // that hangs takes to fail. The last timing check compares with this value.
    const int transferTimeoutMs = 2500;
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw", transferTimeoutMs);
    // The folder itself without a tag and a hundred files. Listing it first tells the backend the
    // folder's size, and with that many members one full listing costs more than four single
    // questions.
    QList<QPair<QByteArray, QByteArray>> members{{"/dav/base/notes/", {}}};
    for (int i = 0; i < 100; ++i)
        members.append({"/dav/base/notes/old" + QByteArray::number(i) + ".json", "\"old\""});
    server.enqueue(multistatus(listing(members)));
    QCOMPARE(dav.list(QStringLiteral("notes")).entries.size(), 100);

    // A lock of one second, short enough to lapse while the slow answer for c.json is still coming
    // in.
    server.enqueue(lockGranted("Second-1"));
    QCOMPARE(dav.beginWrites(QStringLiteral("notes")).status, BackendStatus::Ok);
    const QList<FileWrite> writes = fourNewFiles();

    QElapsedTimer clock;
    clock.start();
    QHash<QByteArray, qint64> looked; // target, when its look arrived
    // The queue cannot be used here: the looks overlap, so which one arrives first is not fixed.
    // The answer follows from the method and the file's name.
    server.setResponder([&](const ScriptedRequest &request) {
        if (request.method == "PUT")
            return ScriptedAnswer::reply(201);
        if (request.method == "UNLOCK")
            return ScriptedAnswer::reply(204);
        // A slow machine reaches the lock's half-life within the batch and refreshes it there.
        if (request.method == "LOCK")
            return lockGranted("Second-1");
        // Everything that reaches this point is a PROPFIND for a single file, as the other methods
        // of the batch were answered above.
        looked.insert(request.target, clock.elapsed());
        const QByteArray name = request.target.mid(request.target.lastIndexOf('/') + 1);
        const QByteArray props = listing({{request.target, "\"t-" + name + '"'}});
        // a.json is never answered and runs into the transfer time-out, which gives the
        // NetworkError for the first write.
        if (name == "a.json")
            return ScriptedAnswer::of(ScriptedAnswer::Hang);
        if (name == "c.json") {
            // Each byte in time for the transfer, the whole answer well after the lock's second.
            const int intervalMs = int(2000 / props.size()) + 1;
            ScriptedAnswer slow = ScriptedAnswer::trickle(207, props, intervalMs);
            slow.headers = {{"Content-Type", "application/xml; charset=utf-8"}};
            return slow;
        }
        return multistatus(props);
    });

    const QList<BackendResult> results = dav.writeFiles(writes, [] { return true; });
    // Called before the checks, so that the UNLOCK is on record as the last request.
    dav.endWrites();
    QCOMPARE(results.size(), 4);
    QCOMPARE(results[0].status, BackendStatus::NetworkError);
    QCOMPARE(results[1].status, BackendStatus::Ok);
    QCOMPARE(results[1].etag, QStringLiteral("\"t-b.json\""));
    // Its look succeeded and named a tag, but only after the lock's second was over. Nobody can
    // say then whether the tag is that of this upload, so the write counts as Changed.
    QCOMPARE(results[2].status, BackendStatus::Changed);
    QCOMPARE(results[3].status, BackendStatus::Ok);
    QCOMPARE(results[3].etag, QStringLiteral("\"t-d.json\""));

    // Only the Depth 0 questions are collected, since the listing at the start is a PROPFIND too.
    // They are sorted because the order of arrival is not fixed.
    QStringList asked;
    for (const ScriptedRequest &request : server.requests()) {
        if (request.method == "PROPFIND" && request.header("Depth") == "0")
            asked.append(QString::fromLatin1(request.target));
    }
    asked.sort();
    QCOMPARE(asked, QStringList({"/dav/base/notes/a.json", "/dav/base/notes/b.json", "/dav/base/notes/c.json",
                                 "/dav/base/notes/d.json"}));
    // One after another, every look would have waited for the one that hangs to give up.
    const auto [first, last] = std::minmax_element(looked.cbegin(), looked.cend());
    // Asked in turn, the look after a.json could not start before that one gave up after 2500 ms.
    // A smaller gap shows that they were under way together.
    QVERIFY2(*last - *first < transferTimeoutMs, qPrintable(QString::number(*last - *first)));
    QCOMPARE(server.requests().last().method, QByteArray("UNLOCK"));
    QCOMPARE(server.unscripted(), 0);
}

// Reads and writes of a batch go out several at a time, never more than the bound, and a failure
// stops what has not begun yet.
void TestWebDavScripted::batchesKeepAFewRequestsInFlight()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    QStringList paths;
    // Twelve equal answers, so it does not matter which request takes which.
    for (int i = 0; i < 12; ++i) {
        paths << QStringLiteral("notes/%1.json").arg(i);
        server.enqueue(ScriptedAnswer::reply(200, "{}", {{"ETag", "\"t\""}}));
    }
    int maxOpen = 0;
    // Open connections at the start of each request stand in for the requests under way, and the
    // highest number seen is kept.
    QObject::connect(&server, &ScriptedHttpServer::requestStarted, &server,
                     [&] { maxOpen = qMax(maxOpen, server.openConnections()); });
    // The callback lets every read begin, so the bound on requests in flight is the only thing
    // that holds the batch back.
    const QList<BackendResult> read = dav.readFiles(paths, 1024, [] { return true; });
    QCOMPARE(read.size(), 12);
    for (const BackendResult &file : read) {
        QCOMPARE(file.status, BackendStatus::Ok);
        QCOMPARE(file.data, QByteArray("{}"));
    }
    // If the reads came one after another, a single connection could have been used again for all
    // of them.
    QVERIFY2(server.connectionsAccepted() > 1, "one request after another");
    QVERIFY(maxOpen <= WebDavBackend::maxInFlight);

    // The first answer fails: at most the requests already under way follow it.
    ScriptedHttpServer failing;
    QVERIFY(failing.start());
    WebDavBackend other(failing.url("/dav/base"), "alice", "pw");
    // The 500 is first in the queue and meets the first request that arrives; the others still get
    // a proper answer.
    failing.enqueue(ScriptedAnswer::reply(500));
    for (int i = 1; i < 12; ++i)
        failing.enqueue(ScriptedAnswer::reply(200, "{}", {{"ETag", "\"t\""}}));
    const QList<BackendResult> cut = other.readFiles(paths, 1024, [] { return true; });
    // The result holds entries only for the files that were begun, so it is shorter than the list
    // of paths, and a caller must not index it by the paths without checking its size.
    QVERIFY(cut.size() < 12);
    // Every request sent has its result, including those that were under way when the failure came
    // in.
    QCOMPARE(failing.requests().size(), cut.size());
    QCOMPARE(std::count_if(cut.cbegin(), cut.cend(),
                           [](const BackendResult &r) { return r.status == BackendStatus::Error; }),
             1);
}

void TestWebDavScripted::anotherWriterAfterAnUnlockedUpload_data()
{
    // Two ways to end up without the lock: the server never offers it, or it names class 2 and
    // then refuses.
    QTest::addColumn<QByteArray>("davHeader");
    QTest::newRow("no locks offered") << QByteArray("1");
    // The server names class 2 but refuses the LOCK: the writes go on without the lock.
    QTest::newRow("lock refused") << QByteArray("1,2");
}

// Without the write lock another device may overwrite a file as soon as this device's upload of it is
// answered. The tag this device keeps for the file must be that of its own upload: were it that of the
// other device's version (of the same size, so that no listed size gives it away), this device would
// take it for its own, never read it, and the other device's edit would be lost here for good.
void TestWebDavScripted::anotherWriterAfterAnUnlockedUpload()
{
    QFETCH(QByteArray, davHeader);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    ScriptedDavFolder dav(server);
    dav.davHeader = davHeader;
    dav.refuseLocks = true;
    // The PUT's answer does not name a tag, so the backend has to ask, and that leaves the gap in
    // which the other device's version can appear.
    dav.putAnswersEtag = false;
    QTemporaryDir dir;
    // Two stores stand for two devices. The second one only lends its device id to the foreign
    // edit and never syncs.
    NoteStore store(dir.filePath(QStringLiteral("mine.sqlite")));
    QVERIFY(store.open());
    NoteStore other(dir.filePath(QStringLiteral("other.sqlite")));
    QVERIFY(other.open());
    WebDavBackend backend(dav.url(), QString(), QString());
    ConnectOptions options;
    // Without encryption the test can write and read note files itself with empty keys.
    options.encrypt = false;
    options.deviceId = store.deviceId();
    // Sets up the folder before the first pass, as the engine expects a connected target.
    QCOMPARE(prepareTarget(backend, options).status, ConnectStatus::Connected);

    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        const Note note = store.createNote(QStringLiteral("yellow"));
        // The 80 letters give the first note enough length for the other device's shorter text to
        // be filled up to the same size.
        QVERIFY(store.setBody(note.id, QStringLiteral("mine %1 ").arg(i) + QString(80, QLatin1Char('m'))));
        ids << note.id;
    }
    const QString path = notePath(ids[0]);
    const QByteArray target = QByteArrayLiteral("/dav/") + path.toUtf8();
    QByteArray uploaded;
    QString theirs;
    // The other device's edit builds on this device's upload and lands after it, before the next listing.
    dav.beforeAnswer = [&](const ScriptedRequest &request) {
        if (request.method == "PUT" && request.target == target) {
            uploaded = request.body;
        } else if (!uploaded.isEmpty() && theirs.isEmpty() && request.method == "PROPFIND" &&
                   request.header("Depth") == "1") {
            Note edited = *store.note(ids[0]);
            // Raised for this device and then for the other one, so the edit counts as a successor
            // of the upload and not as a conflicting version.
            const VersionVector vector = VersionVector().raised(store.deviceId()).raised(other.deviceId());
            // The file is encoded twice to reach the size of the upload. If the upload has 400
            // bytes and the short version 330, 70 letters t are added, each of them one byte in
            // the file. The comparison after it makes sure that this came out even.
            edited.body = QStringLiteral("theirs ");
            QByteArray file = encodeNoteFile(edited, other.deviceId(), SyncKeys{}, vector);
            edited.body += QString(uploaded.size() - file.size(), QLatin1Char('t'));
            file = encodeNoteFile(edited, other.deviceId(), SyncKeys{}, vector);
            QCOMPARE(file.size(), uploaded.size());
            // Written straight into the folder's files, the way another client's upload would
            // appear, without passing through the backend under test.
            dav.put(path, file);
            theirs = edited.body;
        }
    };

    // In two passes, each with an engine of its own: the first uploads the notes, and by the end
    // of the second the other device's text must have come in.
    for (int pass = 0; pass < 2; ++pass) {
        SyncEngine engine(store, backend, SyncKeys{});
        const SyncReport report = engine.run();
        QVERIFY2(report.status == SyncStatus::Synced, qPrintable(report.message));
    }
    // Proves that the hook found its moment. Without a listing after the upload there would have
    // been no foreign edit, and the checks below would compare nothing of interest.
    QVERIFY(!theirs.isEmpty());
    QCOMPARE(store.note(ids[0])->body, theirs);
    // The folder must still hold the other device's text too: taking it for an old version, this
    // device could also have written over it.
    QCOMPARE(decodeNoteFile(dav.files.value(path), ids[0], SyncKeys{}).note->body, theirs);
    for (int i = 1; i < 3; ++i)
        QCOMPARE(decodeNoteFile(dav.files.value(notePath(ids[i])), ids[i], SyncKeys{}).note->body,
                 store.note(ids[i])->body);
    // LOCK may be tried only if the server names class 2, and in that row it must have been tried,
    // or the row would test the same as the first.
    QCOMPARE(dav.count("LOCK") > 0, davHeader.contains('2'));
}

void TestWebDavScripted::writeChecksUnusableTagsFirst_data()
{
    // These tags cannot serve in an If-Match header, so the backend asks for the file's present
    // tag, compares the two itself and uploads without a condition if they are equal.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<ScriptedAnswer>("precheck");
    QTest::addColumn<BackendStatus>("status");
    QTest::addColumn<QString>("message"); // %1 is the port
    const ScriptedAnswer synthetic =
        multistatus("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dav/base/n.json</d:href><d:propstat><d:prop>"
                    "<d:getlastmodified>Mon, 21 Dec 2026 10:00:00 GMT</d:getlastmodified><d:getcontentlength>10"
                    "</d:getcontentlength></d:prop></d:propstat></d:response></d:multistatus>");
    QTest::newRow("weak, unchanged") << "W/\"1\"" << fileProps("W/\"1\"") << BackendStatus::Ok << "";
    QTest::newRow("synthetic, unchanged")
        << "synthetic:Mon, 21 Dec 2026 10:00:00 GMT|10" << synthetic << BackendStatus::Ok << "";
    QTest::newRow("weak, changed") << "W/\"1\"" << fileProps("W/\"2\"") << BackendStatus::Changed
                                   << "The file changed on the server.";
    // Only the very same tag will do, even when the server merely made it strong.
    QTest::newRow("weak, now strong") << "W/\"1\"" << fileProps("\"1\"") << BackendStatus::Changed
                                      << "The file changed on the server.";
    // The server's file is from 10:00 and the caller's tag from 09:00, with the same length: the
    // date alone tells them apart.
    QTest::newRow("synthetic, changed") << "synthetic:Mon, 21 Dec 2026 09:00:00 GMT|10" << synthetic
                                        << BackendStatus::Changed << "The file changed on the server.";
    // The caller expected a version and there is none, so this is a change and not a missing file.
    // Uploading here would bring back a file that somebody removed.
    QTest::newRow("weak, file gone") << "W/\"1\"" << ScriptedAnswer::reply(404) << BackendStatus::Changed
                                     << "The file changed on the server.";
    // An if-match write without a tag has nothing to compare, so it is refused although the file
    // exists.
    QTest::newRow("no tag at all: never an unconditional write")
        << "" << fileProps("\"1\"") << BackendStatus::Changed << "The file changed on the server.";
    QTest::newRow("weak, refused") << "W/\"1\"" << ScriptedAnswer::reply(403) << BackendStatus::AuthFailed
                                   << "The server refused the username or password.";
    QTest::newRow("weak, server error") << "W/\"1\"" << ScriptedAnswer::reply(500) << BackendStatus::Error
                                        << "PROPFIND http://127.0.0.1:%1/dav/base/n.json returned 500.";
    // Tags that would not reach the server as themselves in a header line: a line break would add a
    // header of its own, and a character beyond Latin-1 would arrive as "?" and never match.
    QTest::newRow("CR LF inside") << "\"1\"\r\nX-Injected: yes" << fileProps("\"1\"&#13;&#10;X-Injected: yes")
                                  << BackendStatus::Ok << "";
    // é would fit into Latin-1, but a header does not say which encoding it uses. So this tag too
    // is compared by the backend and not sent.
    QTest::newRow("beyond ASCII") << QStringLiteral("\"caf\u00e9\"") << fileProps("\"caf\xc3\xa9\"")
                                  << BackendStatus::Ok << "";
    QTest::newRow("beyond Latin-1") << QStringLiteral("\"\u20ac1\"")
                                    << fileProps(QStringLiteral("\"\u20ac1\"").toUtf8()) << BackendStatus::Ok << "";
    QTest::newRow("beyond Latin-1, changed")
        << QStringLiteral("\"\u20ac1\"") << fileProps(QStringLiteral("\"\u20ac2\"").toUtf8()) << BackendStatus::Changed
        << "The file changed on the server.";
}

void TestWebDavScripted::writeChecksUnusableTagsFirst()
{
    QFETCH(QString, expected);
    QFETCH(ScriptedAnswer, precheck);
    QFETCH(BackendStatus, status);
    QFETCH(QString, message);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    // Both answers are queued for all rows. Where the first look already ends the write, the
    // second one stays unused.
    server.enqueue(precheck);
    server.enqueue(ScriptedAnswer::reply(204, "", {{"ETag", "\"2\""}}));

    const BackendResult result = dav.write("n.json", "{}", {WriteMode::IfMatch, expected});
    QCOMPARE(result.status, status);
    QCOMPARE(result.message, message.contains("%1") ? message.arg(server.serverPort()) : message);

    const ScriptedRequest &query = server.requests().value(0);
    QCOMPARE(query.method, QByteArray("PROPFIND"));
    QCOMPARE(query.header("Depth"), QByteArray("0"));
    QCOMPARE(query.target, QByteArray("/dav/base/n.json"));
    if (status != BackendStatus::Ok) {
        QCOMPARE(server.requests().size(), 1); // nothing uploaded
        return;
    }
    // The new tag is the strong one from the PUT, so no further question is needed after the
    // upload.
    QCOMPARE(result.etag, QStringLiteral("\"2\""));
    QCOMPARE(server.requests().size(), 2);
    const ScriptedRequest &put = server.requests()[1];
    QCOMPARE(put.method, QByteArray("PUT"));
    QVERIFY(!put.hasHeader("If-Match")); // the server would compare strongly and refuse
    QVERIFY(!put.hasHeader("If-None-Match"));
    QVERIFY(!put.hasHeader("X-Injected"));
}

void TestWebDavScripted::deadlineEndsATricklingAnswer()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    // Each byte comes well within the transfer time-out, so only the deadline can end this answer.
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw", 2000);
    // 200 bytes at 50 ms each take ten seconds, far beyond the deadline of 600 ms.
    server.enqueue(ScriptedAnswer::trickle(200, QByteArray(200, 'x'), 50));
    dav.setDeadline(QDeadlineTimer(600));
    QElapsedTimer clock;
    clock.start();
    const BackendResult result = dav.read("n.json");
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(result.status, BackendStatus::NetworkError);
    QCOMPARE(result.message, QStringLiteral("GET http://127.0.0.1:%1/dav/base/n.json was stopped: the sync took too "
                                            "long.")
                                 .arg(server.serverPort()));
    QVERIFY(result.data.isEmpty());
    // The lower bound leaves 50 ms for timers that fire a little early. The upper one is well
    // under the ten seconds of the full answer, with room for a slow machine.
    QVERIFY2(elapsed >= 550 && elapsed < 3000, qPrintable(QString::number(elapsed)));

    // Past the deadline nothing more is sent.
    const BackendResult later = dav.remove("CorkWren/locks/sync_d.json");
    QCOMPARE(later.status, BackendStatus::NetworkError);
    QCOMPARE(later.message, QStringLiteral("DELETE http://127.0.0.1:%1/dav/base/CorkWren/locks/sync_d.json was not "
                                           "sent: the sync took too long.")
                                .arg(server.serverPort()));
    QTest::qWait(50);
    QCOMPARE(server.requests().size(), 1);
}

void TestWebDavScripted::passTimeLimitEndsATricklingServer()
{
    QTemporaryDir dir;
    NoteStore store(dir.filePath(QStringLiteral("corkwren.sqlite")));
    QVERIFY(store.open());
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw", 2000);
    // Valid JSON followed by 150 spaces, which JSON allows. At 50 ms a byte the answer takes
    // almost ten seconds, and nothing but its slowness is wrong with it.
    server.enqueue(ScriptedAnswer::trickle(
        200, "{\"format\": 1, \"encryption\": {\"enabled\": false}}" + QByteArray(150, ' '), 50));

    SyncEngine engine(store, dav, SyncKeys{});
    // The limit is given to the engine, which has to hand it on to the backend's running request;
    // checking the clock between requests would not end this one.
    engine.setTimeLimit(600);
    QElapsedTimer clock;
    clock.start();
    const SyncReport report = engine.run();
    const qint64 elapsed = clock.elapsed();
    // The engine reports its own text about the whole sync and not the backend's message about one
    // GET.
    QCOMPARE(report.status, SyncStatus::SyncFailed);
    QCOMPARE(report.message, QStringLiteral("The sync took too long and was stopped; the server may be answering "
                                            "very slowly. What it finished is kept, and the next sync goes on from "
                                            "there."));
    QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    QTest::qWait(50);
    // The pass ends with the request that ran out of time. No other follows, not even one to clean
    // up.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].target, QByteArray("/dav/base/CorkWren/info.json"));
}

void TestWebDavScripted::offersWriteLocks_data()
{
    // The result has three values: true, false, and empty for not known. False is a real answer
    // from the server that names no class 2; empty means that the question got none.
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<std::optional<bool>>("offered");
    const auto options = [](const QByteArray &dav) { return ScriptedAnswer::reply(200, {}, {{"DAV", dav}}); };
    QTest::newRow("class 2") << options("1,2") << std::optional<bool>(true);
    // The classes are a list with commas and optional spaces, so each item has to be trimmed
    // before it is compared.
    QTest::newRow("with spaces and more") << options("1, 2, access-control") << std::optional<bool>(true);
    QTest::newRow("class 1 only") << options("1") << std::optional<bool>(false);
    QTest::newRow("class 3 without 2") << options("1, 3") << std::optional<bool>(false);
    // A search for the character 2 anywhere in the header would wrongly find it here.
    QTest::newRow("12 is not 2") << options("1,12") << std::optional<bool>(false);
    QTest::newRow("no DAV header") << ScriptedAnswer::reply(200) << std::optional<bool>(false);
    QTest::newRow("OPTIONS refused") << ScriptedAnswer::reply(405) << std::optional<bool>(false);
    // Without an answer nothing is known; the next pass that writes asks again.
    QTest::newRow("no answer") << ScriptedAnswer::of(ScriptedAnswer::Hang) << std::optional<bool>();
    // A refused login says nothing about locks, so it must not be kept as a no.
    QTest::newRow("password refused") << ScriptedAnswer::reply(401) << std::optional<bool>();
}

void TestWebDavScripted::offersWriteLocks()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(std::optional<bool>, offered);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw", 700);
    server.enqueue(answer);
    QCOMPARE(dav.offersWriteLocks("CorkWren/notes"), offered);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].method, QByteArray("OPTIONS"));
    // Asked of the folder that would be locked, as a server may offer locks in some places and not
    // in others.
    QCOMPARE(server.requests()[0].target, QByteArray("/dav/base/CorkWren/notes/"));
}

// docs/FORMAT.md shows the lock, an upload under it and the release as they go over the wire; the
// backend must send exactly those.
void TestWebDavScripted::lockRequestsAreTheDocumentedOnes()
{
    const QString documentPath = QFINDTESTDATA("../../../docs/FORMAT.md");
    QVERIFY(!documentPath.isEmpty());
    QFile file(documentPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString document = QString::fromUtf8(file.readAll());
    // The search for examples starts at this heading, so code blocks in earlier sections do not
    // count. One added further down would count and break the check for three.
    const qsizetype section = document.indexOf(QStringLiteral("## Write locks on WebDAV targets"));
    QVERIFY(section >= 0);
    QList<QStringList> examples; // request line, headers, an empty line, the body
    // The lazy match ends at the first closing fence, so that two examples do not run into one.
    // The dot has to match line breaks because an example has several lines.
    QRegularExpressionMatchIterator blocks =
        QRegularExpression(QStringLiteral("```http\n(.*?)\n```"), QRegularExpression::DotMatchesEverythingOption)
            .globalMatch(document, section);
    while (blocks.hasNext())
        examples << blocks.next().captured(1).split(QLatin1Char('\n'));
    QCOMPARE(examples.size(), 3);

    ScriptedHttpServer server;
    // Scheme, host and port only. The port changes with every run, so the documented addresses are
    // adapted to the server and not the other way round.
    QVERIFY(server.start());
    // The examples' server is dav.example; this one is on another address.
    const QString address = server.url().toString(QUrl::RemovePath);
    for (QStringList &example : examples)
        example.replaceInStrings(QStringLiteral("http://dav.example"), address);
    WebDavBackend dav(server.url("/dav/"), "alice", "pw");
    // The owner's id is part of the LOCK body, so it must be the one in the document for the
    // bodies to match.
    dav.setLockOwner(QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"));
    server.enqueue(lockGranted());
    server.enqueue(ScriptedAnswer::reply(204, {}, {{"ETag", "\"2a-5f3b1c0d8e9a1\""}}));
    server.enqueue(ScriptedAnswer::reply(204));
    QCOMPARE(dav.beginWrites(QStringLiteral("CorkWren/notes")).status, BackendStatus::Ok);
    // The path and the expected tag are those of the documented upload, and endWrites() then gives
    // the third request.
    const BackendResult written = dav.write(QStringLiteral("CorkWren/notes/0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c.json"),
                                            "{}", {WriteMode::IfMatch, QStringLiteral("\"2a-5f3b1c0d8e9a0\"")});
    QCOMPARE(written.status, BackendStatus::Ok);
    QVERIFY(written.underWriteLock);
    dav.endWrites();
    QCOMPARE(server.requests().size(), 3);

    for (int i = 0; i < 3; ++i) {
        const QStringList &example = examples[i];
        const ScriptedRequest &sent = server.requests()[i];
        QCOMPARE(sent.method + ' ' + sent.target + " HTTP/1.1", example.first().toLatin1());
        const qsizetype blank = example.indexOf(QString());
        for (const QString &line : example.mid(1, blank < 0 ? -1 : blank - 1)) {
            // Split at the first ": " only, so that a value may contain one itself.
            const QByteArray name = line.section(QStringLiteral(": "), 0, 0).toLatin1();
            QCOMPARE(sent.header(name), line.section(QStringLiteral(": "), 1).toLatin1());
        }
        if (blank >= 0)
            QCOMPARE(sent.body, example.mid(blank + 1).join(QLatin1Char('\n')).toLatin1());
    }
}

void TestWebDavScripted::lockAnswers_data()
{
    // Only a granted lock whose token can be used counts as held. Changed means that somebody else
    // has the lock and a later try may work; Error means that locking does not work here.
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<BackendStatus>("status");
    QTest::newRow("granted") << lockGranted() << BackendStatus::Ok;
    // "Infinite" is not a number of seconds, and the backend has to accept it as a grant all the
    // same.
    QTest::newRow("granted for longer than asked") << lockGranted("Infinite") << BackendStatus::Ok;
    QTest::newRow("held by another") << ScriptedAnswer::reply(423, "<html>Locked</html>") << BackendStatus::Changed;
    // The outer status is 207, so the lock looks granted unless the body is read.
    QTest::newRow("a member held by another") << refusedInside(423) << BackendStatus::Changed;
    QTest::newRow("granted without a token")
        << ScriptedAnswer::reply(200, "<D:prop xmlns:D=\"DAV:\"/>") << BackendStatus::Error;
    // The token goes back to the server inside the If header, where a space would end it early.
    // Such a token is not used at all, although the LOCK was answered with 200.
    QTest::newRow("a token that would split a header")
        << ScriptedAnswer::reply(200, {}, {{"Lock-Token", "<opaquelocktoken:a b>"}}) << BackendStatus::Error;
    QTest::newRow("not offered after all") << ScriptedAnswer::reply(405) << BackendStatus::Error;
    QTest::newRow("no answer") << ScriptedAnswer::of(ScriptedAnswer::Hang) << BackendStatus::NetworkError;
}

// Only a granted lock with a token is held: a write after any other answer carries no If header.
void TestWebDavScripted::lockAnswers()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(BackendStatus, status);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw", 700);
    server.enqueue(answer);
    const BackendResult locked = dav.beginWrites(QStringLiteral("CorkWren/notes"));
    QCOMPARE(locked.status, status);
    const ScriptedRequest &lock = server.requests().value(0);
    QCOMPARE(lock.method, QByteArray("LOCK"));
    QCOMPARE(lock.target, QByteArray("/dav/base/CorkWren/notes/"));
    QCOMPARE(lock.header("Depth"), QByteArray("infinity"));
    QCOMPARE(lock.header("Timeout"), QByteArray("Second-120"));
    // Compared with the function that builds the body, for the owner that applies when
    // setLockOwner() was not called.
    QCOMPARE(lock.body, lockRequestBody(QStringLiteral("CorkWren")));

    server.enqueue(ScriptedAnswer::reply(201, {}, {{"ETag", "\"1\""}}));
    const BackendResult written = dav.write(QStringLiteral("CorkWren/notes/n.json"), "{}", {WriteMode::CreateOnly, {}});
    QCOMPARE(written.status, BackendStatus::Ok);
    // value(1) gives an empty request if there is none, so a write that was not sent fails the
    // comparisons and not the whole program.
    const ScriptedRequest &put = server.requests().value(1);
    QCOMPARE(put.header("If-None-Match"), QByteArray("*"));
    QCOMPARE(written.underWriteLock, status == BackendStatus::Ok);
    // The address in front ties the token to the folder. It is needed because the request is for a
    // file below it, and a token without an address would be checked against that file.
    QCOMPARE(put.header("If"), status == BackendStatus::Ok
                                   ? '<' + server.url("/dav/base/CorkWren/notes/").toEncoded() + "> (<" + token + ">)"
                                   : QByteArray());

    // A file outside the locked folder is written without the token.
    server.enqueue(ScriptedAnswer::reply(204, {}, {{"ETag", "\"2\""}}));
    // locks/ lies beside notes/ and not in it, so the held lock does not cover this file, and the
    // result must not claim that it does.
    const BackendResult outside = dav.write(QStringLiteral("CorkWren/locks/sync_d.json"), "{}", {});
    QVERIFY(!outside.underWriteLock);
    QVERIFY(!server.requests().value(2).hasHeader("If"));

    // Queued in every row. Without a lock there must be no UNLOCK, and the answer stays unused.
    server.enqueue(ScriptedAnswer::reply(204));
    dav.endWrites();
    // LOCK and two PUTs, and the UNLOCK only where the lock was granted.
    QCOMPARE(server.requests().size(), status == BackendStatus::Ok ? 4 : 3);
    if (status == BackendStatus::Ok) {
        const ScriptedRequest &unlock = server.requests()[3];
        QCOMPARE(unlock.method, QByteArray("UNLOCK"));
        QCOMPARE(unlock.target, QByteArray("/dav/base/CorkWren/notes/"));
        QCOMPARE(unlock.header("Lock-Token"), '<' + token + '>');
    }
    QCOMPARE(server.unscripted(), 0);
}

void TestWebDavScripted::writesRefusedByALock_data()
{
    // All these say that the file was not stored. A lock held by somebody else is Changed, so the
    // caller treats it like any other lost race; what the backend does not know is Error.
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<BackendStatus>("status");
    QTest::newRow("423") << ScriptedAnswer::reply(423) << BackendStatus::Changed;
    QTest::newRow("new file in a locked folder") << refusedInside(423) << BackendStatus::Changed;
    // The 412 is about the token and not about the file's tag, but it has the same meaning for the
    // caller: the view of the folder is out of date.
    QTest::newRow("token not among the folder's locks") << refusedInside(412) << BackendStatus::Changed;
    // An upload that succeeded has no multistatus to tell; whatever else is in one is a failure.
    QTest::newRow("a multistatus of something else") << refusedInside(403) << BackendStatus::Error;
    QTest::newRow("an empty multistatus") << multistatus("<D:multistatus xmlns:D=\"DAV:\"/>") << BackendStatus::Error;
}

void TestWebDavScripted::writesRefusedByALock()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(BackendStatus, status);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    // Overwrite is included because a lock can refuse an upload that has no condition of its own.
    // The tag is passed for all three modes and only matters to IfMatch.
    for (const WriteMode mode : {WriteMode::CreateOnly, WriteMode::IfMatch, WriteMode::Overwrite}) {
        server.enqueue(answer);
        const BackendResult result = dav.write("n.json", "{}", {mode, QStringLiteral("\"1\"")});
        QCOMPARE(result.status, status);
        QVERIFY(!result.message.isEmpty());
        QVERIFY(result.etag.isEmpty());
    }
    // One PUT per mode. An answer of 207 must not lead to the question for a tag that follows a
    // successful upload without one.
    QCOMPARE(server.requests().size(), 3); // no tag query after a refusal
}

// A lock is refreshed before a write once half its time is gone (here half a second: the server granted
// less than was asked). A refresh that fails lets the lock go: later writes carry no token and say so.
void TestWebDavScripted::lockIsRefreshedAndLetGoWhenLost()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    server.enqueue(lockGranted("Second-1"));
    QCOMPARE(dav.beginWrites(QStringLiteral("CorkWren/notes")).status, BackendStatus::Ok);
    server.enqueue(ScriptedAnswer::reply(204, {}, {{"ETag", "\"1\""}}));
    QVERIFY(dav.write(QStringLiteral("CorkWren/notes/n.json"), "{}", {}).underWriteLock);
    // The LOCK and the PUT. The write came within the first half second, so the lock was not
    // refreshed yet.
    QCOMPARE(server.requests().size(), 2); // young enough: no refresh yet

    // 600 ms is beyond the half-life of 500 ms but before the end of the second, so the lock is
    // due for a refresh and has not lapsed.
    QTest::qWait(600);
    server.enqueue(lockGranted("Second-1"));
    server.enqueue(ScriptedAnswer::reply(204, {}, {{"ETag", "\"2\""}}));
    const BackendResult first = dav.write(QStringLiteral("CorkWren/notes/n.json"), "{}", {WriteMode::IfMatch, "\"1\""});
    QCOMPARE(first.status, BackendStatus::Ok);
    QVERIFY(first.underWriteLock);
    const ScriptedRequest &refresh = server.requests().value(2);
    QCOMPARE(refresh.method, QByteArray("LOCK"));
    QCOMPARE(refresh.target, QByteArray("/dav/base/CorkWren/notes/"));
    // Here the token stands without an address, since the request goes to the locked folder
    // itself. On the upload below, the folder's address comes first.
    QCOMPARE(refresh.header("If"), "(<" + token + ">)");
    QCOMPARE(refresh.header("Timeout"), QByteArray("Second-120"));
    // A LOCK without a body refreshes the lock named in the If header; with a body it would ask
    // for a new one.
    QVERIFY(refresh.body.isEmpty());
    QCOMPARE(server.requests().value(3).header("If"),
             '<' + server.url("/dav/base/CorkWren/notes/").toEncoded() + "> (<" + token + ">)");

    QTest::qWait(600);
    server.enqueue(ScriptedAnswer::reply(412)); // expired meanwhile, or so the server says
    // The server refuses the release too. That answer must not stop the write that follows.
    server.enqueue(ScriptedAnswer::reply(409));
    server.enqueue(ScriptedAnswer::reply(204, {}, {{"ETag", "\"3\""}}));
    const BackendResult second =
        dav.write(QStringLiteral("CorkWren/notes/n.json"), "{}", {WriteMode::IfMatch, "\"2\""});
    // The upload still goes out because it has a condition of its own, the If-Match with the last
    // tag. setWritesNeedLock() turns this off; see writesNeedTheLockWhereConditionsAreIgnored().
    QCOMPARE(second.status, BackendStatus::Ok);
    QVERIFY(!second.underWriteLock);
    // Released all the same: a lock the server still holds would refuse every writer until it lapses.
    const ScriptedRequest &release = server.requests().value(5);
    QCOMPARE(release.method, QByteArray("UNLOCK"));
    QCOMPARE(release.header("Lock-Token"), "<" + token + ">");
    QVERIFY(!server.requests().value(6).hasHeader("If"));
    QCOMPARE(server.requests().value(6).header("If-Match"), QByteArray("\"2\""));

    dav.endWrites(); // nothing left to release
    QCOMPARE(server.requests().size(), 7);
    QCOMPARE(server.unscripted(), 0);
}

void TestWebDavScripted::lockIsReleasedWhenThePassStops_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("cancelled") << true;
    QTest::newRow("past the time limit") << false;
}

// A pass that is cancelled or runs out of time still gives its lock back, so that other devices need
// not wait two minutes for it to lapse.
void TestWebDavScripted::lockIsReleasedWhenThePassStops()
{
    QFETCH(bool, cancelled);
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    server.enqueue(lockGranted());
    QCOMPARE(dav.beginWrites(QStringLiteral("CorkWren/notes")).status, BackendStatus::Ok);
    // Both ways block every normal request from here on: cancel() at once, and a deadline of 0 ms
    // because it has passed already.
    if (cancelled)
        dav.cancel();
    else
        dav.setDeadline(QDeadlineTimer(0));
    // Refused without a request; the status tells which of the two reasons it was.
    QCOMPARE(dav.write(QStringLiteral("CorkWren/notes/n.json"), "{}", {}).status,
             cancelled ? BackendStatus::Cancelled : BackendStatus::NetworkError);
    server.enqueue(ScriptedAnswer::reply(204));
    dav.endWrites();
    // Only the LOCK and the UNLOCK: the release is the one request that still goes out after a
    // cancel or past the deadline.
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests()[1].method, QByteArray("UNLOCK"));
    QCOMPARE(server.requests()[1].header("Lock-Token"), "<" + token + ">");
    QCOMPARE(server.unscripted(), 0);
}

// The tag names the folder by its full address, escaped as on the request line.
void TestWebDavScripted::lockTokenTagNamesTheEscapedFolder()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    QUrl base = server.url();
    // The space and the é must be escaped and the + must not, so a difference in escaping between
    // the header and the request line would show.
    base.setPath(QStringLiteral("/dav/my notes \u00e9+"));
    WebDavBackend dav(base, "alice", "pw");
    server.enqueue(lockGranted());
    server.enqueue(ScriptedAnswer::reply(201, {}, {{"ETag", "\"1\""}}));
    QCOMPARE(dav.beginWrites(QStringLiteral("CorkWren/notes")).status, BackendStatus::Ok);
    QCOMPARE(dav.write(QStringLiteral("CorkWren/notes/n.json"), "{}", {WriteMode::CreateOnly, {}}).status,
             BackendStatus::Ok);
    // One string serves for both comparisons, because a server matches the address in the If
    // header against the one it knows from the LOCK.
    const QByteArray folder = "/dav/my%20notes%20%C3%A9+/CorkWren/notes/";
    QCOMPARE(server.requests().value(0).target, folder);
    QCOMPARE(server.requests().value(1).header("If"),
             "<http://127.0.0.1:" + QByteArray::number(server.serverPort()) + folder + "> (<" + token + ">)");
}

// On a server that takes conditions as decoration, a create-only or if-match write goes out only while
// this backend holds the lock over its file; plain writes (the sync lock, the device record) need none.
void TestWebDavScripted::writesNeedTheLockWhereConditionsAreIgnored()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    WebDavBackend dav(server.url("/dav/base"), "alice", "pw");
    dav.setWritesNeedLock(true);
    // Both modes that rely on a condition. They are refused before anything is sent, with Changed,
    // so the caller keeps its edit for a later pass.
    for (const WriteCondition &condition :
         {WriteCondition{WriteMode::CreateOnly, {}}, WriteCondition{WriteMode::IfMatch, QStringLiteral("\"1\"")}}) {
        const BackendResult unlocked = dav.write(QStringLiteral("CorkWren/notes/n.json"), "{}", condition);
        QCOMPARE(unlocked.status, BackendStatus::Changed);
        QVERIFY2(unlocked.message.contains(QStringLiteral("was not written")), qPrintable(unlocked.message));
    }
    QCOMPARE(server.requests().size(), 0);
    server.enqueue(ScriptedAnswer::reply(204, {}, {{"ETag", "\"s1\""}}));
    // A plain write has no condition that the server could ignore, so it passes without the lock.
    QCOMPARE(dav.write(QStringLiteral("CorkWren/locks/sync_d.json"), "{}", {}).status, BackendStatus::Ok);

    // The lock lasts one second, so that the second half of the test can let its half-life go by.
    server.enqueue(lockGranted("Second-1"));
    QCOMPARE(dav.beginWrites(QStringLiteral("CorkWren/notes")).status, BackendStatus::Ok);
    server.enqueue(ScriptedAnswer::reply(201, {}, {{"ETag", "\"2\""}}));
    const BackendResult locked = dav.write(QStringLiteral("CorkWren/notes/n.json"), "{}", {WriteMode::CreateOnly, {}});
    QCOMPARE(locked.status, BackendStatus::Ok);
    QVERIFY(locked.underWriteLock);
    QVERIFY(server.requests().last().header("If").contains('<' + token + '>'));

    // Once the lock is lost (its refresh refused), nothing conditional goes out any more.
    QTest::qWait(600);
    server.enqueue(ScriptedAnswer::reply(412));
    server.enqueue(ScriptedAnswer::reply(204));
    const qsizetype before = server.requests().size();
    // Unlike in lockIsRefreshedAndLetGoWhenLost(), no PUT follows the refused refresh: the two new
    // requests are the refresh and the release.
    QCOMPARE(
        dav.write(QStringLiteral("CorkWren/notes/n.json"), "{}", {WriteMode::IfMatch, QStringLiteral("\"2\"")}).status,
        BackendStatus::Changed);
    QCOMPARE(server.requests().size(), before + 2);
    QCOMPARE(server.requests()[before].method, QByteArray("LOCK"));
    QCOMPARE(server.requests()[before + 1].method, QByteArray("UNLOCK"));
    QCOMPARE(server.unscripted(), 0);
}

void TestWebDavScripted::redirectsStayWithTheServer_data()
{
    // The location is a word for the test to replace, since the ports are known only at run time.
    // Only the relative row is used as it stands.
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("followed");
    QTest::newRow("same server") << "home" << true;
    QTest::newRow("relative") << "/dav/moved/n.json" << true;
    QTest::newRow("another port") << "elsewhere" << false;
    QTest::newRow("another host name") << "localhost" << false;
    // 303 points to the same server, yet it is not followed: it refers to another resource to look
    // at and not to a new place of this file.
    QTest::newRow("see other") << "see other" << false;
    QTest::newRow("endless") << "endless" << false;
}

void TestWebDavScripted::redirectsStayWithTheServer()
{
    QFETCH(QString, location);
    QFETCH(bool, followed);
    ScriptedHttpServer home;
    ScriptedHttpServer elsewhere;
    QVERIFY(home.start());
    QVERIFY(elsewhere.start());
    QUrl target = QUrl(location);
    if (location == "home")
        target = home.url("/dav/moved/n.json");
    else if (location == "elsewhere")
        target = elsewhere.url("/dav/moved/n.json");
    else if (location == "localhost")
        target = QUrl(QStringLiteral("http://localhost:%1/dav/moved/n.json").arg(elsewhere.serverPort()));
    int status = 302;
    int hops = 1;
    if (location == "see other") {
        status = 303;
        target = home.url("/dav/moved/n.json");
    } else if (location == "endless") {
        // Ten redirects are followed, so eleven requests are made, and the eleventh 302 is
        // returned as the result.
        hops = 11; // the first answer and ten redirects followed
        target = home.url("/dav/base/n.json");
    }
    for (int i = 0; i < hops; ++i)
        home.enqueue(ScriptedAnswer::reply(status, "<html>moved</html>", {{"Location", target.toEncoded()}}));
    // Queued behind the redirects. A row that is followed gets it as its second answer; in the
    // endless row it is never reached.
    home.enqueue(ScriptedAnswer::reply(200, "moved here"));
    elsewhere.enqueue(ScriptedAnswer::reply(200, "moved here"));

    WebDavBackend dav(home.url("/dav/base"), "alice", secret);
    const BackendResult result = dav.read("n.json");
    if (followed) {
        QCOMPARE(result.status, BackendStatus::Ok);
        QCOMPARE(result.data, QByteArray("moved here"));
        QCOMPARE(home.requests().size(), 2);
        QCOMPARE(home.requests()[1].target, QByteArray("/dav/moved/n.json"));
        // On the same server the login has to go along, or the moved file would be answered with
        // 401.
        QCOMPARE(home.requests()[1].header("Authorization"), home.requests()[0].header("Authorization"));
    } else {
        // The redirected request would carry the Authorization header: another server would get the
        // password.
        QCOMPARE(result.status, BackendStatus::Error);
        // The status of the redirect itself becomes the message, 302 or 303, with the address
        // first asked for.
        QCOMPARE(
            result.message,
            QStringLiteral("GET http://127.0.0.1:%1/dav/base/n.json returned %2.").arg(home.serverPort()).arg(status));
        QCOMPARE(home.requests().size(), hops);
    }
    QTest::qWait(50);
    // Not even a connection may be opened, which is stricter than checking that no request
    // arrived. The wait before it gives a late one time to show up.
    QCOMPARE(elsewhere.connectionsAccepted(), 0);
}

bool TestWebDavScripted::makeCertificate(QSslCertificate *certificate, QSslKey *key)
{
    if (!QSslSocket::supportsSsl()) {
        qWarning("no TLS backend");
        return false;
    }
    const QString certPath = m_tls.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = m_tls.filePath(QStringLiteral("key.pem"));
    // Whichever test comes first creates the files and the other one reads them again, so both use
    // the same certificate.
    if (!QFile::exists(certPath)) {
        QProcess openssl;
        // The address has to be in subjectAltName as an IP, since the client connects by number
        // and compares that entry. Without it, redirectFromHttpsToHttpIsRefused() would fail on
        // the name even with the certificate trusted. -nodes leaves the key without a passphrase,
        // as it is read without one below.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                       "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyPath,
                       "-out", certPath});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            qWarning("openssl failed: %s", openssl.readAllStandardError().constData());
            return false;
        }
    }
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    *certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    *key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    // Parsing reports no error of its own: a damaged file gives a null object. The key has to be
    // read as an elliptic curve key, matching how it was made above.
    return !certificate->isNull() && !key->isNull();
}

void TestWebDavScripted::certificateErrorsAreNotIgnored()
{
    QSslCertificate certificate;
    QSslKey key;
    QVERIFY(makeCertificate(&certificate, &key));
    ScriptedHttpServer server;
    QVERIFY(server.startTls(certificate, key));
    // The server has a good answer ready, so a backend that went on despite the certificate would
    // succeed and fail this test.
    server.enqueue(multistatus(listing({{"/dav/base/", "\"1\""}})));
    WebDavBackend dav(server.url("/dav/base"), "alice", secret);

    // A self-signed certificate nobody trusts: the handshake fails and no request goes out, not even to
    // ask whether the port speaks plain http, which it does not.
    const BackendResult result = dav.check();
    QCOMPARE(result.status, BackendStatus::NetworkError);
    QCOMPARE(result.problem, TargetProblem::SecureConnectionFailed);
    QVERIFY(!result.message.isEmpty());
    QVERIFY(!result.message.contains(secret));
    // Counts what arrived after the handshake. None means that the Authorization header was not
    // sent to a server whose identity is unproven.
    QCOMPARE(server.requests().size(), 0);
}

void TestWebDavScripted::redirectFromHttpsToHttpIsRefused()
{
    QSslCertificate certificate;
    QSslKey key;
    QVERIFY(makeCertificate(&certificate, &key));
    // The default configuration holds for the whole process, so the old one is kept to be put
    // back.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    // Runs on every way out of the test, including a failed check in the middle; otherwise later
    // tests would trust this certificate as well.
    auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(original); });

    ScriptedHttpServer secure;
    ScriptedHttpServer plain;
    QVERIFY(secure.startTls(certificate, key));
    QVERIFY(plain.start());
    WebDavBackend dav(secure.url("/dav/base"), "alice", secret);

    secure.enqueue(multistatus(listing({{"/dav/base/", "\"1\""}})));
    // Shows that https works here, so that the refusal below is about the redirect and not about
    // the certificate.
    QCOMPARE(dav.check().status, BackendStatus::Ok); // the certificate is trusted now

    secure.enqueue(ScriptedAnswer::reply(302, "", {{"Location", plain.url("/dav/base/n.json").toEncoded()}}));
    const BackendResult result = dav.read("n.json");
    QCOMPARE(result.status, BackendStatus::Error);
    // Only the end is compared: the message names the request that was redirected, as in
    // redirectsStayWithTheServer().
    QVERIFY(result.message.endsWith(" returned 302."));
    QTest::qWait(50);
    // Checked before the second half of the test, which connects to this server on purpose.
    QCOMPARE(plain.connectionsAccepted(), 0);

    // The other way round, from http to https on the same host, is an upgrade and is followed.
    WebDavBackend upgrading(plain.url("/dav/base"), "alice", secret);
    plain.enqueue(ScriptedAnswer::reply(301, "", {{"Location", secure.url("/dav/base/n.json").toEncoded()}}));
    secure.enqueue(ScriptedAnswer::reply(200, "upgraded"));
    const BackendResult upgraded = upgrading.read("n.json");
    QCOMPARE(upgraded.status, BackendStatus::Ok);
    QCOMPARE(upgraded.data, QByteArray("upgraded"));
}

// A main() with a QCoreApplication and no GUI: the sockets and timers need an event loop but no
// display. The moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestWebDavScripted)
#include "TestWebDavScripted.moc"
