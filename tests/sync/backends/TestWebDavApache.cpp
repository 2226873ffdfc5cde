// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ApacheServer.h"
#include "sync/Target.h"
#include "sync/backends/DavEtag.h"
#include "sync/backends/WebDavBackend.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace corkwren;

// Runs the WebDAV backend, and prepareTarget() on top of it, against a live server and checks the
// statuses, messages, tags and file contents that come back. initTestCase() has to succeed first:
// it creates a uniquely named folder and stores its address in m_base, from which the tests build
// nearly all their URLs. Tests that write do so in differently named subfolders, so they don't see
// one another's files. Functions ending in _data fill tables whose rows the function of the same
// name fetches, and the metatype declarations let the enums serve as column types there.
Q_DECLARE_METATYPE(corkwren::BackendStatus)
Q_DECLARE_METATYPE(corkwren::TargetProblem)
Q_DECLARE_METATYPE(corkwren::ConnectFault)
Q_DECLARE_METATYPE(corkwren::ConnectStatus)

namespace {

QString describe(const BackendResult &result)
{
    // The message goes in last, so a percent sign followed by a digit inside it is not taken for
    // another placeholder.
    return QStringLiteral("status %1: %2").arg(int(result.status)).arg(result.message);
}

// Sorted, so that a comparison does not depend on the order in which the server lists the folder.
// The sort goes by character code, which puts ".hidden" before "info.json".
QStringList names(const BackendResult &result)
{
    QStringList list;
    for (const RemoteEntry &entry : result.entries)
        list << entry.name;
    list.sort();
    return list;
}

// An empty result can mean that the name is not listed, that its entry has no tag, or that the
// listing brought no entries. strongEtagOf() treats all three as a reason to try again.
QString listedEtag(const BackendResult &result, const QString &name)
{
    for (const RemoteEntry &entry : result.entries) {
        if (entry.name == name)
            return entry.etag;
    }
    return {};
}

} // namespace

// Every operation against a real Apache httpd with mod_dav, which the "Apache" fixture starts. Each run
// works in a folder of its own, so that other tests can share the server.
class TestWebDavApache : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the test functions and runs none of them if it fails, so they
    // can use m_server and m_base without checking them.
    void initTestCase();

    void checkProbesTheFolder_data();
    void checkProbesTheFolder();
    void makeDirectoryAndList();
    void createOnlyNeverOverwrites();
    void ifMatchWritesOnlyOverTheTagItSaw();
    void readAndRemove();
    void namesNeedingEscapes_data();
    void namesNeedingEscapes();
    void answersBeyondTheirCaps_data();
    void answersBeyondTheirCaps();
    void writeLockKeepsOtherWritersOut();
    void connectSaysWhatIsWrong_data();
    void connectSaysWhatIsWrong();
    void connectCreatesAMissingFolderWhenAsked_data();
    void connectCreatesAMissingFolderWhenAsked();

private:
    // Returns a new, independent backend on each call, owned by the caller.
    // writeLockKeepsOtherWritersOut() relies on that to play two devices. Without an argument it
    // addresses the run's folder itself.
    std::unique_ptr<WebDavBackend> backend(const QString &folder = QString()) const;
    QString strongEtagOf(WebDavBackend &dav, const QString &folder, const QString &name);
    // A failed check returns from this helper only. The test is marked as failed, but the calling
    // function carries on with its next statement.
    void verifyNoSecret(const BackendResult &result) const;

    // Default-constructed until initTestCase() copies in the server that it found.
    ApacheServer m_server;
    QUrl m_base; // this run's folder on the server
};

void TestWebDavApache::initTestCase()
{
    QString error;
    // Without a usable server the optional is empty and the reason is in error, which then becomes
    // the failure message.
    const std::optional<ApacheServer> server = ApacheServer::fromEnvironment(&error);
    QVERIFY2(server, qPrintable(error));
    m_server = *server;

    // The UUID keeps repeated or simultaneous runs on the same server out of each other's folders.
    const QString run = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    WebDavBackend root(m_server.url, m_server.user, m_server.password);
    const BackendResult made = root.makeDirectory(run);
    QVERIFY2(made.status == BackendStatus::Ok, qPrintable(describe(made)));
    // The trailing slash matters, because the tests append names straight to this path. resolved()
    // also replaces whatever follows the last slash of the server's URL: "/dav/" with "run-1/"
    // gives "/dav/run-1/", whereas "/dav" would give "/run-1/".
    m_base = m_server.url.resolved(QUrl(run + QLatin1Char('/')));
}

std::unique_ptr<WebDavBackend> TestWebDavApache::backend(const QString &folder) const
{
    QUrl url = m_base;
    if (!folder.isEmpty())
        url.setPath(m_base.path() + folder); // no trailing slash: the backend adds it
    return std::make_unique<WebDavBackend>(url, m_server.user, m_server.password);
}

// Apache reports a weak tag for about a second after each write, then the same tag strong.
QString TestWebDavApache::strongEtagOf(WebDavBackend &dav, const QString &folder, const QString &name)
{
    QString tag;
    // Sixty rounds with a pause of 100 ms make about six seconds, plus the time of the listings,
    // which is well above the second or so that the tag stays weak.
    for (int i = 0; i < 60; ++i) {
        // A listing that fails yields an empty tag here and simply costs one round.
        tag = listedEtag(dav.list(folder), name);
        if (!tag.isEmpty() && isStrongEtag(tag))
            return tag;
        // qWait() keeps the event loop running during the pause, which a plain sleep would not.
        QTest::qWait(100);
    }
    // Callers have to check for the empty string, which means that no strong tag turned up in
    // time.
    return {};
}

void TestWebDavApache::verifyNoSecret(const BackendResult &result) const
{
    QVERIFY2(!result.message.contains(m_server.password), "the password is in a message");
}

void TestWebDavApache::checkProbesTheFolder_data()
{
    // An empty user or password stands for the server's real one, and "-" as the user stands for
    // no name at all. The row "unknown user" thus sends the right password with a name that the
    // server does not know.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<BackendStatus>("status");
    QTest::newRow("207") << ""
                         << ""
                         << "" << BackendStatus::Ok;
    QTest::newRow("wrong password") << ""
                                    << ""
                                    << "not the password" << BackendStatus::AuthFailed;
    QTest::newRow("no user name") << ""
                                  << "-"
                                  << "" << BackendStatus::AuthFailed;
    QTest::newRow("unknown user") << ""
                                  << "mallory"
                                  << "" << BackendStatus::AuthFailed;
    QTest::newRow("missing folder") << "missing"
                                    << ""
                                    << "" << BackendStatus::NotFound;
}

void TestWebDavApache::checkProbesTheFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(BackendStatus, status);
    QUrl url = m_base;
    url.setPath(m_base.path() + folder);
    // The name is chosen in three steps: empty gives the real user, "-" gives an empty string, and
    // other text such as "mallory" is used unchanged.
    const QString name = user.isEmpty() ? m_server.user : user == QLatin1String("-") ? QString() : user;
    WebDavBackend dav(url, name, password.isEmpty() ? m_server.password : password);
    const BackendResult result = dav.check();
    QVERIFY2(result.status == status, qPrintable(describe(result)));
    verifyNoSecret(result);
    // The missing folder's URL is built without a trailing slash, yet the expected message has one
    // after %1, so this also checks that the backend completes the address.
    if (status == BackendStatus::NotFound)
        QCOMPARE(
            result.message,
            QStringLiteral("The folder %1/ was not found on the server (404). Check the address.").arg(url.toString()));
}

void TestWebDavApache::makeDirectoryAndList()
{
    const auto dav = backend();
    BackendResult result = dav->makeDirectory("CorkWren");
    QVERIFY2(result.status == BackendStatus::Ok, qPrintable(describe(result))); // 201
    // Creating a folder that is already there counts as success, so callers need not look first.
    result = dav->makeDirectory("CorkWren");
    QVERIFY2(result.status == BackendStatus::Ok, qPrintable(describe(result))); // 405: it exists
    result = dav->makeDirectory("CorkWren/locks");
    QVERIFY2(result.status == BackendStatus::Ok, qPrintable(describe(result)));

    // Parents are not created: 409.
    result = dav->makeDirectory("absent/child");
    QCOMPARE(result.status, BackendStatus::Error);
    QCOMPARE(result.message, QStringLiteral("MKCOL %1absent/child/ returned 409.").arg(m_base.toString()));

    // A folder with only a subfolder lists nothing; a missing one is NotFound.
    result = dav->list("CorkWren");
    // "CorkWren" holds just the subfolder "locks" at this point. The zero below shows that neither
    // the folder itself nor a subfolder is reported as an entry.
    QVERIFY2(result.status == BackendStatus::Ok, qPrintable(describe(result)));
    QCOMPARE(result.entries.size(), 0);
    QCOMPARE(dav->list("absent").status, BackendStatus::NotFound);

    QCOMPARE(dav->write("CorkWren/info.json", "{}", {WriteMode::CreateOnly, {}}).status, BackendStatus::Ok);
    QCOMPARE(dav->write("CorkWren/.hidden", "h", {WriteMode::CreateOnly, {}}).status, BackendStatus::Ok);
    // Names with a leading dot have to be listed like the others, and each entry must carry a tag,
    // since later conditional writes depend on it.
    result = dav->list("CorkWren");
    QVERIFY2(result.status == BackendStatus::Ok, qPrintable(describe(result)));
    QCOMPARE(names(result), (QStringList{".hidden", "info.json"}));
    for (const RemoteEntry &entry : result.entries)
        QVERIFY(!entry.etag.isEmpty());
}

void TestWebDavApache::createOnlyNeverOverwrites()
{
    const auto dav = backend();
    QCOMPARE(dav->makeDirectory("create").status, BackendStatus::Ok);
    const BackendResult first = dav->write("create/n.json", "first", {WriteMode::CreateOnly, {}});
    QVERIFY2(first.status == BackendStatus::Ok, qPrintable(describe(first)));
    // Apache's PUT answer has no ETag; the tag comes from the PROPFIND that follows it.
    QVERIFY(!first.etag.isEmpty());

    // The body differs from the first one, so the read at the end can tell whether the refused
    // write got through.
    const BackendResult second = dav->write("create/n.json", "second", {WriteMode::CreateOnly, {}});
    QCOMPARE(second.status, BackendStatus::Changed);
    QCOMPARE(second.message, QStringLiteral("The file changed on the server."));
    // A refused write hands out no tag that a caller could mistake for that of its own content.
    QVERIFY(second.etag.isEmpty());

    const BackendResult read = dav->read("create/n.json");
    QVERIFY2(read.status == BackendStatus::Ok, qPrintable(describe(read)));
    QCOMPARE(read.data, QByteArray("first"));
}

void TestWebDavApache::ifMatchWritesOnlyOverTheTagItSaw()
{
    const auto dav = backend();
    QCOMPARE(dav->makeDirectory("match").status, BackendStatus::Ok);
    const BackendResult created = dav->write("match/n.json", "v1", {WriteMode::CreateOnly, {}});
    QVERIFY2(created.status == BackendStatus::Ok, qPrintable(describe(created)));

    // Straight after a write Apache's tag is weak: the backend checks it itself before the upload.
    const BackendResult second = dav->write("match/n.json", "v2", {WriteMode::IfMatch, created.etag});
    QVERIFY2(second.status == BackendStatus::Ok, qPrintable(describe(second)));
    QVERIFY(!second.etag.isEmpty());
    // Both bodies are two bytes long, so a tag derived from the size alone would not pass here.
    QVERIFY(second.etag != created.etag);

    // A stale tag, weak or strong, does not write.
    BackendResult stale = dav->write("match/n.json", "stale", {WriteMode::IfMatch, created.etag});
    QCOMPARE(stale.status, BackendStatus::Changed);
    // Taken after the refused write, so this is the tag of "v2". The third write needs it as its
    // condition, and the read that follows confirms that "stale" was not stored.
    const QString strong = strongEtagOf(*dav, "match", "n.json");
    QVERIFY2(!strong.isEmpty(), "the tag never became strong");
    QCOMPARE(dav->read("match/n.json").data, QByteArray("v2"));

    // The weak tag of the last write, once Apache has made it strong, is no longer the very same tag.
    if (!isStrongEtag(second.etag)) {
        const BackendResult late = dav->write("match/n.json", "late", {WriteMode::IfMatch, second.etag});
        QCOMPARE(late.status, BackendStatus::Changed);
    }

    // With the current strong tag the condition goes to the server in If-Match.
    const BackendResult third = dav->write("match/n.json", "v3", {WriteMode::IfMatch, strong});
    QVERIFY2(third.status == BackendStatus::Ok, qPrintable(describe(third)));
    const BackendResult afterThird = dav->read("match/n.json");
    QCOMPARE(afterThird.data, QByteArray("v3"));
    // The tag returned by a write has to be the one that a read reports, or the next conditional
    // write based on it would be refused.
    QCOMPARE(afterThird.etag, third.etag);

    // The strong tag is stale now: Apache answers 412.
    stale = dav->write("match/n.json", "stale", {WriteMode::IfMatch, strong});
    QCOMPARE(stale.status, BackendStatus::Changed);
    QCOMPARE(stale.message, QStringLiteral("The file changed on the server."));
    QCOMPARE(dav->read("match/n.json").data, QByteArray("v3"));

    // Onto a file deleted in the meantime: Changed, not NotFound, with a weak or a strong tag, and the
    // file stays deleted.
    const QString current = strongEtagOf(*dav, "match", "n.json");
    QVERIFY(!current.isEmpty());
    QCOMPARE(dav->remove("match/n.json").status, BackendStatus::Ok);
    const BackendResult ontoDeletedStrong = dav->write("match/n.json", "ghost", {WriteMode::IfMatch, current});
    QVERIFY2(ontoDeletedStrong.status == BackendStatus::Changed, qPrintable(describe(ontoDeletedStrong)));
    const BackendResult ontoDeletedWeak = dav->write("match/n.json", "ghost", {WriteMode::IfMatch, third.etag});
    QVERIFY2(ontoDeletedWeak.status == BackendStatus::Changed, qPrintable(describe(ontoDeletedWeak)));
    // Reading the file again shows that neither refused write brought it back.
    QCOMPARE(dav->read("match/n.json").status, BackendStatus::NotFound);
}

void TestWebDavApache::readAndRemove()
{
    const auto dav = backend();
    QCOMPARE(dav->makeDirectory("rm").status, BackendStatus::Ok);
    BackendResult result = dav->read("rm/missing.json");
    QCOMPARE(result.status, BackendStatus::NotFound);
    QCOMPARE(result.message, QStringLiteral("GET %1rm/missing.json returned 404.").arg(m_base.toString()));

    // Overwrite needs no tag. The first of these writes creates the file and the second replaces
    // it, and both have to return Ok.
    QCOMPARE(dav->write("rm/n.json", "x", {WriteMode::Overwrite, {}}).status, BackendStatus::Ok);
    result = dav->write("rm/n.json", "y", {WriteMode::Overwrite, {}});
    QVERIFY2(result.status == BackendStatus::Ok, qPrintable(describe(result))); // 204 over the existing file
    QCOMPARE(dav->read("rm/n.json").data, QByteArray("y"));

    QCOMPARE(dav->remove("rm/n.json").status, BackendStatus::Ok);
    QCOMPARE(dav->read("rm/n.json").status, BackendStatus::NotFound);
    // Removing a file that is gone is a success, so a removal can be repeated without harm.
    result = dav->remove("rm/n.json"); // 404: gone already
    QVERIFY2(result.status == BackendStatus::Ok, qPrintable(describe(result)));

    // A password that the server refuses is refused on every verb.
    WebDavBackend wrong(m_base, m_server.user, QStringLiteral("wrong"));
    // All five calls run, in the order written, while the list is built, before the first result
    // is checked. The file "rm/n.json" no longer exists, so AuthFailed also shows that the refused
    // login is reported rather than the missing file.
    for (const BackendResult &refused :
         {wrong.read("rm/n.json"), wrong.remove("rm/n.json"), wrong.list("rm"), wrong.makeDirectory("rm2"),
          wrong.write("rm/n.json", "z", {WriteMode::Overwrite, {}})}) {
        QVERIFY2(refused.status == BackendStatus::AuthFailed, qPrintable(describe(refused)));
        verifyNoSecret(refused);
    }
}

void TestWebDavApache::namesNeedingEscapes_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("space") << "with space"
                           << "a b.json";
    QTest::newRow("e acute") << "caf\u00e9"
                             << "\u00e9t\u00e9.json";
    // In a URL path a plus sign is an ordinary character, but form decoding would turn it into a
    // space. This row catches a mix-up of the two.
    QTest::newRow("plus") << "one+two"
                          << "c+d.json";
    QTest::newRow("all of them") << "a \u00e9+"
                                 << "x \u00e9+y.json";
}

void TestWebDavApache::namesNeedingEscapes()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const auto dav = backend();
    QCOMPARE(dav->makeDirectory(folder).status, BackendStatus::Ok);
    const QString path = folder + QLatin1Char('/') + name;
    // The content contains the name, so a request that ended up at another row's file would be
    // noticed.
    const QByteArray content = "content of " + name.toUtf8();
    const BackendResult written = dav->write(path, content, {WriteMode::CreateOnly, {}});
    QVERIFY2(written.status == BackendStatus::Ok, qPrintable(describe(written)));

    const BackendResult listed = dav->list(folder);
    QVERIFY2(listed.status == BackendStatus::Ok, qPrintable(describe(listed)));
    // The listing has to return the name decoded, exactly as it was passed to write().
    QCOMPARE(names(listed), QStringList{name});

    // Once settled, a listing reports the very tag that a read does.
    const QString strong = strongEtagOf(*dav, folder, name);
    QVERIFY(!strong.isEmpty());
    const BackendResult read = dav->read(path);
    QVERIFY2(read.status == BackendStatus::Ok, qPrintable(describe(read)));
    QCOMPARE(read.data, content);
    QCOMPARE(read.etag, strong);

    // A base URL inside the escaped folder works the same.
    const auto inside = backend(folder);
    QCOMPARE(inside->read(name).data, content);
    // The tag was obtained through the outer address, so this also checks that it holds for the
    // same file reached through the inner one.
    QCOMPARE(inside->write(name, "again", {WriteMode::IfMatch, strong}).status, BackendStatus::Ok);
    QCOMPARE(inside->remove(name).status, BackendStatus::Ok);
    QCOMPARE(dav->list(folder).entries.size(), 0);
}

void TestWebDavApache::answersBeyondTheirCaps_data()
{
    // With the folder counted in, four files make five listed items, which is just within the cap,
    // and five files make six, which is one too many. The read cap is 1 << 20, or 1048576 bytes: a
    // file of exactly that size is still read, and one byte more is TooLarge.
    QTest::addColumn<int>("files");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<BackendStatus>("readStatus");
    QTest::addColumn<BackendStatus>("listStatus");
    // A listing of the folder holds the folder itself and its files; the cap below is five.
    QTest::newRow("within both") << 4 << qint64(1 << 20) << BackendStatus::Ok << BackendStatus::Ok;
    QTest::newRow("a file beyond its cap")
        << 1 << qint64((1 << 20) + 1) << BackendStatus::TooLarge << BackendStatus::Ok;
    QTest::newRow("a listing beyond its entries") << 5 << qint64(10) << BackendStatus::Ok << BackendStatus::Error;
}

void TestWebDavApache::answersBeyondTheirCaps()
{
    QFETCH(int, files);
    QFETCH(qint64, size);
    QFETCH(BackendStatus, readStatus);
    QFETCH(BackendStatus, listStatus);
    // One folder for each row, since files left by an earlier row would change the number of
    // listed items. The row "within both" works in "caps-within-both".
    const QString folder = QStringLiteral("caps-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), '-');
    QVERIFY(backend()->makeDirectory(folder).status == BackendStatus::Ok);
    // The files are written through backends with default limits, so the lowered cap applies to
    // the calls under test and not to the preparation.
    for (int i = 0; i < files; ++i) {
        const BackendResult written =
            backend()->write(folder + QStringLiteral("/%1.json").arg(i), QByteArray(size, 'x'), {});
        QVERIFY2(written.status == BackendStatus::Ok, qPrintable(describe(written)));
    }

    // Just the number of listed items is lowered here. The size cap is passed to read() with the
    // call.
    WebDavLimits limits;
    limits.listingEntries = 5;
    WebDavBackend dav(m_base, m_server.user, m_server.password, WebDavBackend::defaultTransferTimeoutMs, limits);
    // The file "0.json" exists in all rows, because none of them has fewer than one file.
    const BackendResult read = dav.read(folder + QStringLiteral("/0.json"), 1 << 20);
    QVERIFY2(read.status == readStatus, qPrintable(describe(read)));
    // Beyond the cap no partial data is returned. The same goes for the entries of the listing
    // further down.
    QCOMPARE(read.data.size(), readStatus == BackendStatus::Ok ? size : 0);
    const BackendResult listed = dav.list(folder);
    QVERIFY2(listed.status == listStatus, qPrintable(describe(listed)));
    QCOMPARE(listed.entries.size(), listStatus == BackendStatus::Ok ? files : 0);
}

// Two devices on one folder: while one holds the write lock, the other can read but not write, new
// files included, and the holder's own writes still have their conditions checked.
void TestWebDavApache::writeLockKeepsOtherWritersOut()
{
    // Two levels and characters that need escaping, so that the lock is also tried on an address
    // that is not plain.
    const QString folder = QStringLiteral("locked \u00e9+/notes");
    const auto holder = backend();
    const auto other = backend();
    // section() cuts out the part before the first slash. The parent has to be created first,
    // because makeDirectory() does not create missing parents.
    QCOMPARE(holder->makeDirectory(folder.section(QLatin1Char('/'), 0, 0)).status, BackendStatus::Ok);
    QCOMPARE(holder->makeDirectory(folder).status, BackendStatus::Ok);
    const QString old = folder + QStringLiteral("/old.json");
    const QString fresh = folder + QStringLiteral("/fresh.json");
    const BackendResult created = other->write(old, "before", {WriteMode::CreateOnly, {}});
    QVERIFY2(created.status == BackendStatus::Ok, qPrintable(describe(created)));
    // Written before anybody holds a lock, so the flag must be false. It is checked again, as
    // true, for the holder's writes.
    QVERIFY(!created.underWriteLock);

    // The optional must hold a value, and that value must be true: an empty one fails the
    // comparison too.
    QCOMPARE(holder->offersWriteLocks(folder), std::optional<bool>(true));
    BackendResult locked = holder->beginWrites(folder);
    QVERIFY2(locked.status == BackendStatus::Ok, qPrintable(describe(locked)));
    locked = other->beginWrites(folder);
    QVERIFY2(locked.status == BackendStatus::Changed, qPrintable(describe(locked)));

    // The first condition carries the file's current tag and the second asks for none, so it is
    // the lock that causes the refusal and not an outdated tag.
    for (const WriteCondition &condition : {WriteCondition{WriteMode::IfMatch, created.etag}, WriteCondition{}}) {
        const BackendResult refused = other->write(old, "other's", condition);
        QVERIFY2(refused.status == BackendStatus::Changed, qPrintable(describe(refused)));
    }
    // The lock is on the folder, so it also has to cover a name that does not exist in it yet.
    const BackendResult refusedNew = other->write(fresh, "other's", {WriteMode::CreateOnly, {}});
    QVERIFY2(refusedNew.status == BackendStatus::Changed, qPrintable(describe(refusedNew)));
    QCOMPARE(other->read(old).data, QByteArray("before"));
    QCOMPARE(other->read(fresh).status, BackendStatus::NotFound);

    // The quotes are part of the tag. Holding the lock does not switch off the condition, so a
    // wrong tag is refused for the holder as well.
    const BackendResult stale = holder->write(old, "holder's", {WriteMode::IfMatch, QStringLiteral("\"stale\"")});
    QVERIFY2(stale.status == BackendStatus::Changed, qPrintable(describe(stale)));
    // The refused writes so far have left the file as it was created, which is why the tag from
    // its creation is still accepted.
    const BackendResult overwritten = holder->write(old, "holder's", {WriteMode::IfMatch, created.etag});
    QVERIFY2(overwritten.status == BackendStatus::Ok, qPrintable(describe(overwritten)));
    QVERIFY(overwritten.underWriteLock);
    const BackendResult createdUnder = holder->write(fresh, "holder's", {WriteMode::CreateOnly, {}});
    QVERIFY2(createdUnder.status == BackendStatus::Ok, qPrintable(describe(createdUnder)));
    QVERIFY(createdUnder.underWriteLock);
    QCOMPARE(holder->write(fresh, "again", {WriteMode::CreateOnly, {}}).status, BackendStatus::Changed);

    // Releasing is what lets the other backend succeed with the same call that was refused above.
    holder->endWrites();
    locked = other->beginWrites(folder);
    QVERIFY2(locked.status == BackendStatus::Ok, qPrintable(describe(locked)));
    other->endWrites();
    const BackendResult after = other->write(old, "after", {WriteMode::Overwrite, {}});
    QVERIFY2(after.status == BackendStatus::Ok, qPrintable(describe(after)));
    // The file created under the lock outlives it.
    QCOMPARE(holder->read(fresh).data, QByteArray("holder's"));
}

// Generates a main() with a QCoreApplication, which provides the event loop without needing a
// display. The moc output is included because the Q_OBJECT class is declared in a .cpp file, and
// it has to come after that declaration.
QTEST_GUILESS_MAIN(TestWebDavApache)
#include "TestWebDavApache.moc"

void TestWebDavApache::connectSaysWhatIsWrong_data()
{
    QTest::addColumn<QString>("address"); // {base}: this run's folder, {server}: host and port, {tls}: https
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<TargetProblem>("problem");
    QTest::addColumn<ConnectFault>("fault");
    QTest::newRow("wrong password") << "{base}" << false << TargetProblem::LoginRefused << ConnectFault::Login;
    QTest::newRow("missing folder") << "{base}missing/" << true << TargetProblem::FolderMissing
                                    << ConnectFault::Location;
    QTest::newRow("web page") << "http://{server}/site/" << true << TargetProblem::NotWebDav << ConnectFault::Location;
    QTest::newRow("https on the plain port")
        << "{base}" << true << TargetProblem::PlainHttpPort << ConnectFault::Location;
    // Not to be taken for the slip above: that port speaks TLS, and answers a plain request with 400.
    QTest::newRow("a certificate nobody trusts")
        << "{tls}" << true << TargetProblem::SecureConnectionFailed << ConnectFault::Location;
}

// What the user did wrong, told apart on a real server, with the field that holds the mistake.
void TestWebDavApache::connectSaysWhatIsWrong()
{
    QFETCH(QString, address);
    QFETCH(bool, rightPassword);
    QFETCH(TargetProblem, problem);
    QFETCH(ConnectFault, fault);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(m_server.url.port());
    QUrl url(address.replace(QLatin1String("{base}"), m_base.toString())
                 .replace(QLatin1String("{server}"), server)
                 .replace(QLatin1String("{tls}"), m_server.tlsUrl.toString()));
    // The scheme is changed after the substitution and the port stays, so a TLS handshake goes to
    // the port that speaks plain http.
    if (problem == TargetProblem::PlainHttpPort)
        url.setScheme(QStringLiteral("https"));
    WebDavBackend dav(url, m_server.user, rightPassword ? m_server.password : QStringLiteral("not the password"));
    ConnectOptions options;
    options.encrypt = false;
    const ConnectResult result = prepareTarget(dav, options);
    QCOMPARE(result.status, ConnectStatus::ConnectFailed);
    QCOMPARE(result.problem, problem);
    QCOMPARE(result.fault, fault);
    // Checked directly, because verifyNoSecret() takes a BackendResult and this is a
    // ConnectResult.
    QVERIFY(!result.message.contains(m_server.password));
    if (problem != TargetProblem::PlainHttpPort)
        return;

    QUrl plain = url;
    plain.setScheme(QStringLiteral("http"));
    QCOMPARE(result.message, QStringLiteral("This address answers without encryption: try %1").arg(plain.toString()));
    // Asking whether the port speaks plain http sends no credentials: the server logs the request without
    // a user.
    const QRegularExpression asked(QStringLiteral("^\\S+ (\\S+) \"GET %1 ").arg(QRegularExpression::escape(url.path())),
                                   QRegularExpression::MultilineOption);
    // Declared outside the lambda, so that the captured name is still there for the final
    // comparison.
    QString user;
    // The server may write its log line after the client has its answer, so the whole log is read
    // again until the request shows up or the macro's timeout ends the test.
    QTRY_VERIFY([&] {
        QFile log(m_server.accessLog);
        if (!log.open(QIODevice::ReadOnly))
            return false;
        // The multiline option lets the pattern start at any line of the log. A line beginning
        // with an address, "-" and then "GET with the path gives "-" as the user. The space after
        // the path keeps requests for files inside the folder from matching.
        const QRegularExpressionMatch match = asked.match(QString::fromUtf8(log.readAll()));
        user = match.captured(1);
        return match.hasMatch();
    }());
    QCOMPARE(user, QStringLiteral("-"));
}

void TestWebDavApache::connectCreatesAMissingFolderWhenAsked_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("create");
    QTest::addColumn<ConnectStatus>("status");
    QTest::newRow("asked") << "new" << true << ConnectStatus::Connected;
    QTest::newRow("not asked") << "new" << false << ConnectStatus::ConnectFailed;
    // One level only: a wrong address deep down is not built up folder by folder.
    QTest::newRow("parent missing too") << "gone/new" << true << ConnectStatus::ConnectFailed;
}

void TestWebDavApache::connectCreatesAMissingFolderWhenAsked()
{
    QFETCH(QString, folder);
    QFETCH(bool, create);
    QFETCH(ConnectStatus, status);
    // The UUID joins the last part of the path, so "gone/new" still has the missing parent "gone".
    // Without it, the row "asked" would create "new" and the row "not asked" would then find it.
    const QString unique = folder + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto dav = backend(unique);
    ConnectOptions options;
    options.encrypt = false;
    options.createFolder = create;
    const ConnectResult result = prepareTarget(*dav, options);
    QVERIFY2(result.status == status, qPrintable(result.message));
    QCOMPARE(result.created, status == ConnectStatus::Connected);
    if (status == ConnectStatus::Connected) {
        // Connecting has to leave the target's info file in the new folder, not just an empty
        // folder.
        QCOMPARE(dav->read(targetInfoPath, recordSizeCap).status, BackendStatus::Ok);
        return;
    }
    QCOMPARE(result.fault, ConnectFault::Location);
    QCOMPARE(result.problem, TargetProblem::FolderMissing);
    // Asking the server again afterwards shows that the failed attempt did not create the folder.
    QCOMPARE(dav->check().problem, TargetProblem::FolderMissing);
}
