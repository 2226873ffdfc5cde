// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/Target.h"

#include "store/Identifiers.h"
#include "sync/TargetProbe.h"
#include "sync/backends/FolderBackend.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <climits>
#include <functional>
#include <thread>

using namespace corkwren;

namespace {

// Cheap enough for the sanitizer build.
const KdfParams cheap{1, 8192 * 1024};

// The tests compare these texts for equality with what prepareTarget and openTarget report, so a
// reworded message has to be changed here too. The damaged and newer texts are expected from both
// functions, for the same file.
const QString damaged = QStringLiteral("The target's info.json is damaged.");
const QString newer = QStringLiteral("This sync target was set up by a newer CorkWren. Please update this copy.");
// The remaining texts are expected from openTarget alone. A vanished info.json gets this one
// whether only the file or the whole top folder is missing.
const QString notFound =
    QStringLiteral("The sync target wasn't found. If it is a network folder, check that it is mounted.");
const QString needsPassword = QStringLiteral("Sync needs the encryption password.");
const QString turnedPlain = QStringLiteral(
    "The target now says it isn't encrypted, so nothing was synced. Set up sync again if this is expected.");

// Builds the options for one connect. The default confirmation is a marker meaning "repeat the
// password", because an empty confirmation is a case of its own: options(true, "pw") confirms with
// "pw", while options(true, "pw", QString()) leaves the confirmation empty and has to end in a
// mismatch.
ConnectOptions options(bool encrypt, const QString &password = {}, const QString &confirm = QStringLiteral("<same>"))
{
    ConnectOptions result;
    result.encrypt = encrypt;
    result.password = password;
    result.confirmPassword = confirm == QLatin1String("<same>") ? password : confirm;
    // The lowered cost applies to keys that this connect creates. When it joins an existing
    // target, the cost stored beside the wrapped key counts instead.
    result.kdf = cheap;
    return result;
}

// A real folder backend whose chosen calls a test can answer itself, for the faults that a folder
// does not produce on demand: a cancelled read, a creation race lost at exactly the right moment.
class HookedFolder : public FolderBackend
{
public:
    using Hook = std::function<std::optional<BackendResult>(const QString &operation, const QString &path)>;
    using FolderBackend::FolderBackend;

    // Has no path, so it appears in the call list as the bare word "check". Like the other
    // overrides it names FolderBackend explicitly in the lambda; an unqualified call would be
    // virtual, land here again and never end.
    BackendResult check() override
    {
        return run(QStringLiteral("check"), {}, [&] { return FolderBackend::check(); });
    }
    BackendResult makeDirectory(const QString &path) override
    {
        return run(QStringLiteral("makeDirectory"), path, [&] { return FolderBackend::makeDirectory(path); });
    }
    // Listed as "list", not by the method's name. Hooks compare against these short operation
    // names, so they have to match exactly.
    BackendResult listFiles(const QString &path, const std::optional<QRegularExpression> &etagsFor,
                            qint64 maxBytes) override
    {
        return run(QStringLiteral("list"), path, [&] { return FolderBackend::listFiles(path, etagsFor, maxBytes); });
    }
    // Listed as "read". Tests call read() on the backend and still find the call under this name,
    // since the read arrives here.
    BackendResult readFile(const QString &path, qint64 maxBytes) override
    {
        return run(QStringLiteral("read"), path, [&] { return FolderBackend::readFile(path, maxBytes); });
    }
    BackendResult write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        return run(QStringLiteral("write"), path, [&] { return FolderBackend::write(path, data, condition); });
    }
    BackendResult remove(const QString &path) override
    {
        return run(QStringLiteral("remove"), path, [&] { return FolderBackend::remove(path); });
    }

    // Consulted before each operation. An empty hook, or an answer of nullopt, lets the real
    // folder do the work; a BackendResult is returned in its place and the folder is not touched
    // by that call.
    Hook hook;
    // The operations in the order they arrived, for tests that check what was done and what was
    // not even tried.
    QStringList calls;

private:
    // Common way through for all overrides: record the call, ask the hook, then go to the folder.
    // Because the hook runs before the real operation, it can also change the folder at that
    // moment and then return nullopt, which is how a test places another device between a read and
    // the write that follows it.
    template<typename Forward>
    BackendResult run(const QString &operation, const QString &path, Forward forward)
    {
        // Gives "write CorkWren/info.json" for a write with a path. Recording comes before the
        // hook, so calls that the hook answers are counted as well; the tests that count refused
        // or faked writes depend on that.
        calls.append(path.isEmpty() ? operation : operation + QLatin1Char(' ') + path);
        if (hook) {
            if (std::optional<BackendResult> answer = hook(operation, path))
                return *answer;
        }
        return forward();
    }
};

// Returns an empty array both for an empty file and for one that cannot be opened. Where the
// difference matters, the caller has to check separately that the file exists or that the content
// isn't empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces existing content, but does not create folders, so callers make the parent folder first.
// The file is closed when the function returns, which means a backend opened afterwards sees all
// the bytes.
bool putFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Every file and folder below root with its content, for "nothing was written" checks.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // Keyed by the path relative to root, so two snapshots of the same folder compare directly.
    // Only names and bytes are compared, not times or permissions.
    QMap<QString, QByteArray> tree;
    // Hidden and system entries are included, so that a leftover temporary file with a leading dot
    // shows up as a difference too.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Folders get a placeholder as content. Without it a newly made empty folder would leave
        // no trace in the map, and "nothing was written" would miss it.
        tree.insert(QDir(root).relativeFilePath(path), it.fileInfo().isDir() ? QByteArray("<dir>") : contentOf(path));
    }
    return tree;
}

// Text that is not a JSON object yields an empty object. Comparing the results ignores whitespace
// and member order, so tests that care about the exact bytes compare the raw data.
QJsonObject jsonOf(const QByteArray &data)
{
    return QJsonDocument::fromJson(data).object();
}

// The highest resident memory of the process so far, which Linux reports in KiB. The value never
// falls, so the difference between two calls is only what was used beyond every earlier peak.
qint64 peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// An encrypted info.json whose one active key has the given members replaced.
QByteArray encryptedInfoWith(const QString &password, const QJsonObject &replaced, QByteArray *key = nullptr)
{
    // Starts from a key that is properly wrapped, so that whatever the caller replaces is the only
    // thing wrong with the file.
    const QByteArray dataKey = generateKey();
    if (key)
        *key = dataKey;
    const std::optional<WrappedKey> wrapped = wrapKey(dataKey, QStringLiteral("key-a"), password, cheap);
    // An empty result tells the caller that wrapping itself failed, which must not be mistaken for
    // a file that the target refuses.
    if (!wrapped)
        return {};
    const TargetInfo info{1, true, QStringLiteral("key-a"), {*wrapped}};
    // The record is written out first and then edited as JSON. This way the file can hold values
    // that the record's unsigned numbers cannot, such as a negative mem or 1e300.
    QJsonObject root = jsonOf(targetInfoJson(info));
    QJsonObject encryption = root.value(QLatin1String("encryption")).toObject();
    QJsonObject first = encryption.value(QLatin1String("keys")).toArray().first().toObject();
    // Inserting under an existing name overwrites it: {"ops": 17} changes ops and leaves id, mem,
    // salt, nonce and data as they were.
    for (auto it = replaced.begin(); it != replaced.end(); ++it)
        first.insert(it.key(), it.value());
    // Objects and arrays taken out of a QJsonObject are copies, so the changed key has to be put
    // back level by level: into the keys array, into encryption, and into the root below.
    encryption.insert(QStringLiteral("keys"), QJsonArray{first});
    root.insert(QStringLiteral("encryption"), encryption);
    return QJsonDocument(root).toJson();
}

} // namespace

// Qt Test runs each private slot as a test, with init and cleanup around every data row. The slots
// ending in _data only fill the table for the test of the same name. As each run has a folder of
// its own, no test depends on what another one left behind.
class TestTarget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutPaths();
    void parseTargetInfo_data();
    void parseTargetInfo();
    void parseReadsKeysLeniently();
    void writesTheDocumentedForm();
    void goldenInfoFiles_data();
    void goldenInfoFiles();

    void createsPlainTarget();
    void createsEncryptedTarget();
    void newEncryptedTargetNeedsTheSamePasswordTwice_data();
    void newEncryptedTargetNeedsTheSamePasswordTwice();
    void wrappingFailureWritesNothing();
    void secondDeviceJoins_data();
    void secondDeviceJoins();
    void existingPlainTargetStaysPlain_data();
    void existingPlainTargetStaysPlain();
    void damagedOrNewerInfo_data();
    void damagedOrNewerInfo();
    void unusableActiveKey_data();
    void unusableActiveKey();
    void onlyKeysWithTheActiveIdAreTried();
    void connectStopsAtTheFirstBackendFailure();
    void lostCreationRaceJoinsTheWinner();
    void lostCreationRaceTwiceGivesUp();
    void twoDevicesConnectAtOnce_data();
    void twoDevicesConnectAtOnce();
    void joinsTheDocumentedExample();
    void connectProbesConditionalWritesFirst_data();
    void connectProbesConditionalWritesFirst();
    void probeFileOfACutOffConnectIsCleared();

    void openTargetComparesKeys_data();
    void openTargetComparesKeys();
    void openTargetWhenInfoIsGone();
    void openTargetReadFailures();

private:
    // Usable only between init and cleanup, because m_dir is null outside of them.
    QString root() const { return m_dir->path(); }
    // The target paths already begin with the top folder, so path(targetInfoPath) leads to
    // CorkWren/info.json below the temporary folder.
    QString path(const QString &relative) const { return QDir(root()).filePath(relative); }

    // Held by pointer so that each run can get a fresh folder; destroying the object deletes the
    // folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A failed check in here makes Qt Test skip the test itself, so the tests can take a working
// folder for granted.
void TestTarget::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestTarget::cleanup()
{
    // Deletes the folder now, after each data row, and not only when the next run replaces it.
    m_dir.reset();
}

void TestTarget::layoutPaths()
{
    // The names are spelt out because they are part of the format that devices share. Most other
    // tests build their paths from the constants and would follow a changed constant without
    // complaint.
    QCOMPARE(targetTopFolder, QStringLiteral("CorkWren"));
    QCOMPARE(targetInfoPath, QStringLiteral("CorkWren/info.json"));
    QCOMPARE(targetNotesPath, QStringLiteral("CorkWren/notes"));
    QCOMPARE(targetLocksPath, QStringLiteral("CorkWren/locks"));
    QCOMPARE(targetDevicesPath, QStringLiteral("CorkWren/devices"));
}

void TestTarget::parseTargetInfo_data()
{
    QTest::addColumn<QByteArray>("data");
    // Whether parsing yields a record at all. For rows with false the remaining columns are
    // fillers, because the test returns before it fetches them.
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("activeKeyId");
    // The number of entries in the keys array, whether or not an entry could ever open anything.
    QTest::addColumn<int>("keys");

    QTest::newRow("not JSON") << QByteArray("format: 1") << false << 0 << false << QString() << 0;
    QTest::newRow("empty file") << QByteArray() << false << 0 << false << QString() << 0;
    QTest::newRow("empty object") << QByteArray("{}") << false << 0 << false << QString() << 0;
    // An object inside an array is not looked into: the top level itself has to be the object.
    QTest::newRow("array") << QByteArray("[{\"format\": 1}]") << false << 0 << false << QString() << 0;
    QTest::newRow("number") << QByteArray("1") << false << 0 << false << QString() << 0;
    QTest::newRow("truncated") << QByteArray("{\"format\": 1, \"encryption\": {\"enabled\": tr") << false << 0 << false
                               << QString() << 0;
    // A missing format makes the document invalid, whereas a format that is present with an odd
    // value is accepted and read as 0 in the rows further down.
    QTest::newRow("no format") << QByteArray("{\"encryption\": {\"enabled\": false}}") << false << 0 << false
                               << QString() << 0;
    // Two hundred thousand brackets, nested 100000 deep, have to end in an ordinary parse failure
    // and must not exhaust the stack.
    QTest::newRow("deep nesting") << (QByteArray(100000, '[') + QByteArray(100000, ']')) << false << 0 << false
                                  << QString() << 0;

    // The format is the only member a document must have. Without an encryption member it reads as
    // a plain target with no keys.
    QTest::newRow("format only") << QByteArray("{\"format\": 1}") << true << 1 << false << QString() << 0;
    QTest::newRow("format 0") << QByteArray("{\"format\": 0}") << true << 0 << false << QString() << 0;
    QTest::newRow("format 2") << QByteArray("{\"format\": 2}") << true << 2 << false << QString() << 0;
    QTest::newRow("format 1.0") << QByteArray("{\"format\": 1.0}") << true << 1 << false << QString() << 0;
    // A fraction is neither rounded nor cut to 1. It reads as 0, just like the text and the null
    // in the next rows, so only a whole number can claim a format.
    QTest::newRow("format 1.5") << QByteArray("{\"format\": 1.5}") << true << 0 << false << QString() << 0;
    QTest::newRow("format text") << QByteArray("{\"format\": \"1\"}") << true << 0 << false << QString() << 0;
    QTest::newRow("format null") << QByteArray("{\"format\": null}") << true << 0 << false << QString() << 0;
    // Negative whole numbers are kept as they are; only the upper end is limited.
    QTest::newRow("format -4") << QByteArray("{\"format\": -4}") << true << -4 << false << QString() << 0;
    // Far beyond an int: must still read as newer, not wrap round to an old format.
    QTest::newRow("format 4294967297") << QByteArray("{\"format\": 4294967297}") << true << INT_MAX << false
                                       << QString() << 0;
    // Large formats stop at INT_MAX. 4294967297 is 2^32 + 1, so keeping just its low 32 bits would
    // give 1, a format that is accepted. 1e300 does not even fit a 64-bit integer, so the limit
    // has to be applied before the conversion.
    QTest::newRow("format 1e300") << QByteArray("{\"format\": 1e300}") << true << INT_MAX << false << QString() << 0;

    QTest::newRow("plain") << QByteArray("{\"format\": 1, \"encryption\": {\"enabled\": false}}") << true << 1 << false
                           << QString() << 0;
    // A member of the wrong type counts as absent. Here that means no encryption, even though the
    // value is true.
    QTest::newRow("encryption not an object")
        << QByteArray("{\"format\": 1, \"encryption\": true}") << true << 1 << false << QString() << 0;
    // Only a JSON true switches encryption on; the number 1 does not.
    QTest::newRow("enabled not a bool") << QByteArray("{\"format\": 1, \"encryption\": {\"enabled\": 1}}") << true << 1
                                        << false << QString() << 0;
    // Keys that carry nothing but an id are still listed. Whether a key can be used is decided
    // when a password is tried, not while parsing.
    QTest::newRow("encrypted") << QByteArray(
                                      "{\"format\": 1, \"encryption\": {\"enabled\": true, \"activeKeyId\": \"k\", "
                                      "\"keys\": [{\"id\": \"k\"}, {\"id\": \"j\"}]}}")
                               << true << 1 << true << QStringLiteral("k") << 2;
    // The wrong type of keys costs only the keys. Encryption stays on, so a spoilt list cannot
    // make an encrypted target look like a plain one.
    QTest::newRow("keys not an array")
        << QByteArray("{\"format\": 1, \"encryption\": {\"enabled\": true, \"activeKeyId\": \"k\", \"keys\": {}}}")
        << true << 1 << true << QStringLiteral("k") << 0;
    // Entries that are not objects still take a place in the list, which is why two are counted.
    // The missing activeKeyId reads as empty.
    QTest::newRow("key not an object")
        << QByteArray("{\"format\": 1, \"encryption\": {\"enabled\": true, \"keys\": [7, \"x\"]}}") << true << 1 << true
        << QString() << 2;
}

void TestTarget::parseTargetInfo()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    // The namespace has to be named, because inside this class the plain name means the test
    // method.
    const std::optional<TargetInfo> info = corkwren::parseTargetInfo(data);
    QCOMPARE(info.has_value(), valid);
    // An invalid document leaves nothing to compare, and reading through the empty optional would
    // be undefined.
    if (!info)
        return;
    QFETCH(int, format);
    QFETCH(bool, enabled);
    QFETCH(QString, activeKeyId);
    QFETCH(int, keys);
    QCOMPARE(info->format, format);
    QCOMPARE(info->encryptionEnabled, enabled);
    QCOMPARE(info->activeKeyId, activeKeyId);
    QCOMPARE(info->keys.size(), keys);
}

void TestTarget::parseReadsKeysLeniently()
{
    // In the raw string \n stays a backslash and an n, so it is the JSON parser that turns it into
    // a line break within the Base64 text. The numbers 3e0 and 2.68435456e8 are whole numbers in
    // another notation and have to read as 3 and 268435456.
    const QByteArray data = R"({"format": 1, "encryption": {"enabled": true, "activeKeyId": "a", "keys": [
        {"id": "a", "kdf": "whatever", "ops": 3e0, "mem": 2.68435456e8,
         "salt": "AAEC\nAwQF BgcICQoLDA0ODw==", "nonce": "é", "data": 5},
        {},
        {"id": "c", "ops": -3, "mem": 1e300},
        {"id": "d", "ops": 2.9, "mem": 18446744073709551615}
    ]}})";
    const std::optional<TargetInfo> info = corkwren::parseTargetInfo(data);
    QVERIFY(info);
    QCOMPARE(info->keys.size(), 4);

    const WrappedKey &a = info->keys.at(0);
    QCOMPARE(a.id, QStringLiteral("a"));
    QCOMPARE(a.kdf.ops, quint64(3));
    QCOMPARE(a.kdf.mem, quint64(268435456));
    // Characters outside the alphabet are skipped, not fatal.
    QCOMPARE(a.salt, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    // The nonce has no character of the Base64 alphabet and the data is a number instead of text.
    // Both give empty bytes, and the rest of the key is kept.
    QVERIFY(a.nonce.isEmpty());
    QVERIFY(a.data.isEmpty());

    // An empty object is kept as an entry with empty or zero members, so later keys stay at the
    // positions they have in the file.
    const WrappedKey &empty = info->keys.at(1);
    QVERIFY(empty.id.isEmpty());
    QCOMPARE(empty.kdf.ops, quint64(0));
    QCOMPARE(empty.kdf.mem, quint64(0));
    QVERIFY(empty.salt.isEmpty() && empty.nonce.isEmpty() && empty.data.isEmpty());

    // Out-of-range numbers are clamped, never converted with undefined results.
    QCOMPARE(info->keys.at(2).kdf.ops, quint64(0));
    // 1e300 ends at the largest 64-bit value, as -3 ended at 0 above. Such a mem is then over the
    // permitted maximum and gets refused, where a wrapped value might have passed for a small one.
    QCOMPARE(info->keys.at(2).kdf.mem, ~quint64(0));
    // The fraction of 2.9 is cut off, unlike that of a format, which makes the whole number count
    // as 0.
    QCOMPARE(info->keys.at(3).kdf.ops, quint64(2));
    // 18446744073709551615 is 2^64 - 1, which a double cannot hold exactly. The check therefore
    // asks only that the result is above the limit, not for one particular value.
    QVERIFY(info->keys.at(3).kdf.mem > maxKdfMem);
}

void TestTarget::writesTheDocumentedForm()
{
    // A default record stands for a plain target of format 1, and other tests rely on this when
    // they start from an empty TargetInfo.
    const QByteArray plain = targetInfoJson(TargetInfo{});
    QCOMPARE(jsonOf(plain),
             (QJsonObject{{QStringLiteral("format"), 1},
                          {QStringLiteral("encryption"), QJsonObject{{QStringLiteral("enabled"), false}}}}));
    // The comparison above ignores layout, so the indentation of four spaces is checked on the raw
    // text.
    QVERIFY(plain.contains("\n    \"format\": 1"));

    // Not encrypted: no key members, even when the record carries some.
    TargetInfo stray;
    // encryptionEnabled is still false here and decides alone what is written: the id and the key
    // set on the record have to vanish from the output.
    stray.activeKeyId = QStringLiteral("k");
    stray.keys = {WrappedKey{}};
    QCOMPARE(jsonOf(targetInfoJson(stray)), jsonOf(plain));

    // Salt, nonce and data differ in length and in fill byte, so a writer or reader that mixes up
    // two of them is noticed.
    const WrappedKey key{QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"), KdfParams{3, 268435456},
                         QByteArray(16, '\x01'), QByteArray(24, '\x02'), QByteArray(48, '\x03')};
    const TargetInfo encrypted{1, true, key.id, {key}};
    const QByteArray written = targetInfoJson(encrypted);
    const QJsonObject encryption = jsonOf(written).value(QLatin1String("encryption")).toObject();
    QCOMPARE(encryption.value(QLatin1String("enabled")).toBool(), true);
    QCOMPARE(encryption.value(QLatin1String("activeKeyId")).toString(), key.id);
    const QJsonArray keys = encryption.value(QLatin1String("keys")).toArray();
    QCOMPARE(keys.size(), 1);
    const QJsonObject object = keys.first().toObject();
    // QJsonObject returns its names sorted, hence the alphabetical list. Comparing the whole list
    // also catches a member that was added without being documented.
    QCOMPARE(object.keys(),
             (QStringList{QStringLiteral("data"), QStringLiteral("id"), QStringLiteral("kdf"), QStringLiteral("mem"),
                          QStringLiteral("nonce"), QStringLiteral("ops"), QStringLiteral("salt")}));
    QCOMPARE(object.value(QLatin1String("kdf")).toString(), QStringLiteral("argon2id13"));
    // JSON numbers are read as doubles. 268435456 is 2^28 and therefore exact, so comparing with
    // equality works.
    QCOMPARE(object.value(QLatin1String("ops")).toDouble(), 3.0);
    QCOMPARE(object.value(QLatin1String("mem")).toDouble(), 268435456.0);
    QCOMPARE(object.value(QLatin1String("salt")).toString(), QString::fromLatin1(QByteArray(16, '\x01').toBase64()));
    QCOMPARE(object.value(QLatin1String("nonce")).toString(), QString::fromLatin1(QByteArray(24, '\x02').toBase64()));
    QCOMPARE(object.value(QLatin1String("data")).toString(), QString::fromLatin1(QByteArray(48, '\x03').toBase64()));

    // The way back through the reader has to restore every member, including the raw bytes behind
    // the Base64 text.
    const std::optional<TargetInfo> back = corkwren::parseTargetInfo(written);
    QVERIFY(back);
    QCOMPARE(back->format, 1);
    QVERIFY(back->encryptionEnabled);
    QCOMPARE(back->activeKeyId, key.id);
    QCOMPARE(back->keys.size(), 1);
    QCOMPARE(back->keys.first().id, key.id);
    QCOMPARE(back->keys.first().kdf.ops, key.kdf.ops);
    QCOMPARE(back->keys.first().kdf.mem, key.kdf.mem);
    QCOMPARE(back->keys.first().salt, key.salt);
    QCOMPARE(back->keys.first().nonce, key.nonce);
    QCOMPARE(back->keys.first().data, key.data);
}

void TestTarget::goldenInfoFiles_data()
{
    QTest::addColumn<QString>("target");
    // The row value doubles as the name of the folder below the targets test data.
    QTest::newRow("plain") << "plain";
    QTest::newRow("encrypted") << "encrypted";
}

// The golden targets' info.json, written by another writer from the format alone (see
// tests/data/targets): this reader must take it in, and this writer must write it back byte for byte.
void TestTarget::goldenInfoFiles()
{
    QFETCH(QString, target);
    // CORKWREN_TEST_DATA has to be defined by the build as a string literal, since it is joined
    // with the text after it at compile time.
    const QByteArray golden =
        contentOf(QStringLiteral(CORKWREN_TEST_DATA "/targets/") + target + QLatin1Char('/') + targetInfoPath);
    // contentOf gives an empty array for a file it cannot open, so this separates missing test
    // data from a document that fails to parse.
    QVERIFY(!golden.isEmpty());
    const std::optional<TargetInfo> info = corkwren::parseTargetInfo(golden);
    QVERIFY(info);
    QCOMPARE(info->format, 1);
    QCOMPARE(info->encryptionEnabled, target == QLatin1String("encrypted"));
    // Parsing and writing has to give the same bytes, so member order, indentation and the end of
    // the file all count. A change in the writer's layout shows up here even when the JSON still
    // means the same.
    QCOMPARE(targetInfoJson(*info), golden);
    if (!info->encryptionEnabled)
        return;
    QCOMPARE(info->keys.size(), 1);
    QCOMPARE(info->keys.first().id, info->activeKeyId);
    QCOMPARE(info->keys.first().kdf.ops, quint64(1));
    QCOMPARE(info->keys.first().kdf.mem, quint64(8192));
    // The wrapped key was made by another writer. That it opens shows that both agree on the key
    // derivation and the encryption, not merely on the JSON.
    const std::optional<QByteArray> key = unwrapKey(info->keys.first(), QStringLiteral("golden password"));
    QVERIFY(key);
    QCOMPARE(key->size(), dataKeyLength);
}

void TestTarget::createsPlainTarget()
{
    FolderBackend backend(root());
    const ConnectResult result = prepareTarget(backend, options(false));
    QCOMPARE(result.status, ConnectStatus::Connected);
    QVERIFY(result.message.isEmpty());
    // Tells a target that was newly set up from one that was joined, which ends in the same
    // status.
    QVERIFY(result.created);
    QVERIFY(!result.encrypted);
    QVERIFY(result.key.isEmpty());

    for (const QString &folder : {targetTopFolder, targetNotesPath, targetLocksPath, targetDevicesPath})
        QVERIFY2(QFileInfo(path(folder)).isDir(), qPrintable(folder));
    QCOMPARE(jsonOf(contentOf(path(targetInfoPath))),
             (QJsonObject{{QStringLiteral("format"), 1},
                          {QStringLiteral("encryption"), QJsonObject{{QStringLiteral("enabled"), false}}}}));
    // The listing is compared as a whole and includes hidden entries, so a temporary file left
    // from writing info.json would fail the test.
    QCOMPARE(QDir(path(targetTopFolder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("devices"), QStringLiteral("info.json"), QStringLiteral("locks"),
                          QStringLiteral("notes")}));
}

void TestTarget::createsEncryptedTarget()
{
    FolderBackend backend(root());
    // The confirmation is left to its default and so repeats the password, which a new encrypted
    // target requires.
    const ConnectResult result = prepareTarget(backend, options(true, QStringLiteral("hunter2")));
    QCOMPARE(result.status, ConnectStatus::Connected);
    QVERIFY(result.created);
    QVERIFY(result.encrypted);
    QCOMPARE(result.key.size(), 32);
    // The pattern of a version 7 UUID in lower case: the third group begins with the version digit
    // 7, and the fourth with the variant, one of 8, 9, a or b.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                .match(result.keyId)
                .hasMatch());

    const std::optional<TargetInfo> info = corkwren::parseTargetInfo(contentOf(path(targetInfoPath)));
    QVERIFY(info);
    QCOMPARE(info->format, 1);
    QVERIFY(info->encryptionEnabled);
    QCOMPARE(info->activeKeyId, result.keyId);
    QCOMPARE(info->keys.size(), 1);
    QCOMPARE(info->keys.first().id, result.keyId);
    QCOMPARE(info->keys.first().kdf.ops, cheap.ops);
    QCOMPARE(info->keys.first().kdf.mem, cheap.mem);
    // If the key cannot be unwrapped, value_or puts in a word that cannot equal a 32-byte key. The
    // test then fails with a comparison instead of reading an empty optional.
    QCOMPARE(unwrapKey(info->keys.first(), QStringLiteral("hunter2")).value_or("failed"), result.key);
    // Neither the password nor the key is in the file.
    const QByteArray file = contentOf(path(targetInfoPath));
    QVERIFY(!file.contains("hunter2"));
    QVERIFY(!file.contains(result.key.toBase64()));
    QVERIFY(!file.contains(result.key.toHex()));
}

void TestTarget::newEncryptedTargetNeedsTheSamePasswordTwice_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("status");
    QTest::newRow("no password") << QString() << QString() << int(ConnectStatus::PasswordNeeded);
    // An empty password is asked for before the two are compared, so this is PasswordNeeded
    // although they also differ.
    QTest::newRow("only the confirmation") << QString() << QStringLiteral("pw") << int(ConnectStatus::PasswordNeeded);
    // The two differ only in the case of one letter, which is enough for a mismatch.
    QTest::newRow("different") << QStringLiteral("pw") << QStringLiteral("pW") << int(ConnectStatus::PasswordMismatch);
    QTest::newRow("no confirmation") << QStringLiteral("pw") << QString() << int(ConnectStatus::PasswordMismatch);
}

void TestTarget::newEncryptedTargetNeedsTheSamePasswordTwice()
{
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(int, status);
    FolderBackend backend(root());
    const ConnectResult result = prepareTarget(backend, options(true, password, confirm));
    QCOMPARE(int(result.status), status);
    // The password statuses speak for themselves and carry no text; a message is expected with
    // ConnectFailed.
    QVERIFY(result.message.isEmpty());
    // Only info.json is checked for. Without it there is no target yet, so the user can try again
    // and is still the one who creates it.
    QVERIFY(!QFileInfo::exists(path(targetInfoPath)));
}

void TestTarget::wrappingFailureWritesNothing()
{
    FolderBackend backend(root());
    ConnectOptions impossible = options(true, QStringLiteral("pw"));
    // Zero passes make the key derivation fail. The password is confirmed and mem keeps its usual
    // value, so nothing else can be the reason for the failure.
    impossible.kdf = KdfParams{0, cheap.mem};
    const ConnectResult result = prepareTarget(backend, impossible);
    QCOMPARE(result.status, ConnectStatus::ConnectFailed);
    QCOMPARE(result.message, QStringLiteral("Could not set up encryption."));
    QVERIFY(!QFileInfo::exists(path(targetInfoPath)));
}

void TestTarget::secondDeviceJoins_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("held"); // the key the device holds: "" none, "active", or "other" (another id)
    QTest::addColumn<int>("status");
    QTest::newRow("right password") << true << QStringLiteral("pässword") << "" << int(ConnectStatus::Connected);
    // The confirmation does not matter when joining.
    QTest::newRow("right password, asked for no encryption")
        << false << QStringLiteral("pässword") << "" << int(ConnectStatus::Connected);
    // The same word with "a" followed by the combining diaeresis U+0308 instead of the single
    // letter "ä". Keyboards and systems differ in which form they produce, so both have to lead to
    // the same key.
    QTest::newRow("decomposed form of the right password")
        << true << (QStringLiteral("pa") + QChar(0x0308) + QStringLiteral("ssword")) << ""
        << int(ConnectStatus::Connected);
    // Differs from the right password only in the missing diaeresis: the two forms of "ä" count as
    // equal, but "a" and "ä" do not.
    QTest::newRow("wrong password") << true << QStringLiteral("password") << "" << int(ConnectStatus::WrongPassword);
    QTest::newRow("no password") << true << QString() << "" << int(ConnectStatus::PasswordNeeded);
    QTest::newRow("no password, asked for no encryption")
        << false << QString() << "" << int(ConnectStatus::PasswordNeeded);
    // A device that connects again to its own target holds the key already.
    QTest::newRow("no password, the active key held") << true << QString() << "active" << int(ConnectStatus::Connected);
    // The held key only helps if its id is the target's active one; otherwise the password is
    // needed as if no key were held.
    QTest::newRow("no password, a key of another id held")
        << true << QString() << "other" << int(ConnectStatus::PasswordNeeded);
    // What the user typed speaks before what the device holds.
    QTest::newRow("wrong password, the active key held")
        << true << QStringLiteral("password") << "active" << int(ConnectStatus::WrongPassword);
}

void TestTarget::secondDeviceJoins()
{
    QFETCH(bool, encrypt);
    QFETCH(QString, password);
    QFETCH(QString, held);
    QFETCH(int, status);
    FolderBackend first(root());
    const ConnectResult created = prepareTarget(first, options(true, QStringLiteral("pässword")));
    QCOMPARE(created.status, ConnectStatus::Connected);
    // Taken after the first device has finished, so that any difference at the end comes from the
    // second.
    const QMap<QString, QByteArray> before = snapshot(root());

    FolderBackend second(root());
    // The confirmation is "other" in every row and matches none of the passwords. Rows that still
    // connect show that it is not looked at when joining.
    ConnectOptions asked = options(encrypt, password, QStringLiteral("other"));
    if (!held.isEmpty()) {
        // In the "other" case the key bytes are the right ones and only the id is new. A connect
        // that is refused then shows that the id decides, not whether the key would have worked.
        asked.heldKeyId = held == QLatin1String("active") ? created.keyId : newId();
        asked.heldKey = created.key;
    }
    const ConnectResult joined = prepareTarget(second, asked);
    QCOMPARE(int(joined.status), status);
    QVERIFY(joined.message.isEmpty());
    if (joined.status == ConnectStatus::Connected) {
        QVERIFY(!joined.created);
        QVERIFY(joined.encrypted);
        QCOMPARE(joined.keyId, created.keyId);
        // Joining has to give the very key that the first device made, since notes written by one
        // device must be readable by the other.
        QCOMPARE(joined.key, created.key);
    }
    // Holds for successful and refused rows alike: joining a complete target neither rewrites
    // info.json nor leaves a file behind.
    QCOMPARE(snapshot(root()), before);
}

void TestTarget::existingPlainTargetStaysPlain_data()
{
    QTest::addColumn<bool>("encrypt");
    // Whether this device remembers the target as encrypted. It turns a plain info.json from a
    // question for the user into a failure.
    QTest::addColumn<bool>("knownEncrypted");
    QTest::addColumn<int>("status");
    QTest::newRow("plain asked") << false << false << int(ConnectStatus::Connected);
    // Whether to go on in the clear is the user's answer, not the connect's.
    QTest::newRow("encryption asked") << true << false << int(ConnectStatus::NotEncrypted);
    // A device that set the target up as encrypted: someone turned it plain.
    QTest::newRow("known as encrypted") << true << true << int(ConnectStatus::ConnectFailed);
    // The memory of encryption weighs more than the present wish: even a device that now asks for
    // a plain target is stopped.
    QTest::newRow("known as encrypted, plain asked") << false << true << int(ConnectStatus::ConnectFailed);
}

void TestTarget::existingPlainTargetStaysPlain()
{
    QFETCH(bool, encrypt);
    QFETCH(bool, knownEncrypted);
    QFETCH(int, status);
    FolderBackend first(root());
    QCOMPARE(prepareTarget(first, options(false)).status, ConnectStatus::Connected);
    // Not even a missing folder is made again on a target that is refused.
    QVERIFY(QDir(root() + QStringLiteral("/CorkWren/locks")).removeRecursively());
    // Taken without the locks folder, so a connect that put it back would show as a difference.
    const QMap<QString, QByteArray> before = snapshot(root());

    FolderBackend second(root());
    ConnectOptions asked = options(encrypt, encrypt ? QStringLiteral("pw") : QString());
    asked.knownEncrypted = knownEncrypted;
    const ConnectResult joined = prepareTarget(second, asked);
    QCOMPARE(int(joined.status), status);
    // These hold in every row. A refused connect must not hand out a key or claim encryption, even
    // if a password was given.
    QVERIFY(!joined.encrypted);
    QVERIFY(!joined.created);
    QVERIFY(joined.key.isEmpty());
    if (knownEncrypted) {
        QCOMPARE(joined.message,
                 QStringLiteral("This target was set up with encryption on this device, but it now says it isn't "
                                "encrypted, so nothing was written to it. If that is expected, stop syncing on this "
                                "device first, then set the target up again."));
        // Compared only for the refused rows. There the missing locks folder has to stay missing,
        // which means that the refusal comes before any folder is made.
        QCOMPARE(snapshot(root()), before);
    }
}

void TestTarget::damagedOrNewerInfo_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("empty object") << QByteArray("{}") << damaged;
    QTest::newRow("array") << QByteArray("[]") << damaged;
    // The length is given because the data begins with a zero byte, where a C string would end.
    // One zero byte, one 0xff, a space and the seven letters make 10.
    QTest::newRow("not JSON") << QByteArray("\x00\xff garbage", 10) << damaged;
    QTest::newRow("empty file") << QByteArray() << damaged;
    QTest::newRow("format 2") << QByteArray("{\"format\": 2, \"encryption\": {\"enabled\": false}}") << newer;
    // Depends on the reader stopping at INT_MAX. Cut to 32 bits the number would be 1, and the
    // file would be taken for a current one.
    QTest::newRow("format 4294967297") << QByteArray("{\"format\": 4294967297}") << newer;
    // Only formats above the known one are refused. Lower ones are read like format 1.
    QTest::newRow("format 0") << QByteArray("{\"format\": 0, \"encryption\": {\"enabled\": false}}") << QString();
    QTest::newRow("format 1 without encryption") << QByteArray("{\"format\": 1}") << QString();
}

void TestTarget::damagedOrNewerInfo()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    // Creates the top folder on the way, which putFile needs for info.json.
    QVERIFY(QDir(root()).mkpath(targetNotesPath));
    QVERIFY(putFile(path(targetInfoPath), data));

    FolderBackend backend(root());
    // The connect and the later opening of a sync are run on the same file, as both have to judge
    // it alike. The connect goes first, so a repair made by it would also change what openTarget
    // sees.
    const ConnectResult result = prepareTarget(backend, options(true, QStringLiteral("pw")));
    SyncReport report;
    const bool opened = openTarget(backend, SyncKeys{}, report);
    if (message.isEmpty()) {
        // Read as a plain target, which a connect asking for encryption does not join by itself.
        QCOMPARE(result.status, ConnectStatus::NotEncrypted);
        QVERIFY(opened);
    } else {
        // The same text has to come out of both ways, once in the connect result and once in the
        // sync report.
        QCOMPARE(result.status, ConnectStatus::ConnectFailed);
        QCOMPARE(result.message, message);
        QVERIFY(!opened);
        QCOMPARE(report.status, SyncStatus::SyncFailed);
        QCOMPARE(report.message, message);
    }
    // A damaged or newer info.json is never repaired or replaced.
    QCOMPARE(contentOf(path(targetInfoPath)), data);
}

void TestTarget::unusableActiveKey_data()
{
    // The members to put in place of the valid ones in an otherwise usable key.
    QTest::addColumn<QJsonObject>("replaced");
    QTest::newRow("mem 0") << QJsonObject{{QStringLiteral("mem"), 0}};
    QTest::newRow("ops 0") << QJsonObject{{QStringLiteral("ops"), 0}};
    QTest::newRow("ops 17") << QJsonObject{{QStringLiteral("ops"), 17}};
    // Four GiB would be allocatable on many machines: it has to be refused before anything is allocated.
    QTest::newRow("mem 4 GiB") << QJsonObject{{QStringLiteral("mem"), 4294967296.0}};
    // The reader limits this to the largest 64-bit value, which then has to fail the same upper
    // limit as the row before.
    QTest::newRow("mem 1e300") << QJsonObject{{QStringLiteral("mem"), 1e300}};
    // Becomes 0 when read, as in the row "mem 0". Converted without a check, a negative number
    // could turn into a huge one.
    QTest::newRow("mem negative") << QJsonObject{{QStringLiteral("mem"), -8388608}};
    QTest::newRow("salt missing") << QJsonObject{{QStringLiteral("salt"), QString()}};
    // "AAAA" decodes to three zero bytes, far too few to hold a wrapped 32-byte key.
    QTest::newRow("data cut short") << QJsonObject{{QStringLiteral("data"), QStringLiteral("AAAA")}};
    // activeKeyId still says "key-a", so the list holds a key but none with the active id.
    QTest::newRow("id not the active one") << QJsonObject{{QStringLiteral("id"), QStringLiteral("key-b")}};
}

void TestTarget::unusableActiveKey()
{
    QFETCH(QJsonObject, replaced);
    QVERIFY(QDir(root()).mkpath(targetTopFolder));
    const QByteArray info = encryptedInfoWith(QStringLiteral("pw"), replaced);
    // encryptedInfoWith returns nothing if wrapping failed, and an empty file would be refused for
    // quite another reason.
    QVERIFY(!info.isEmpty());
    QVERIFY(putFile(path(targetInfoPath), info));

    FolderBackend backend(root());
    // Measured right before the connect, because wrapping the key above has already raised the
    // peak by its own hash.
    const qint64 peakBefore = peakResidentKiB();
    const ConnectResult result = prepareTarget(backend, options(true, QStringLiteral("pw")));
    const qint64 grown = peakResidentKiB() - peakBefore;
    // All of these are reported as a wrong password, without saying that the stored key is at
    // fault.
    QCOMPARE(result.status, ConnectStatus::WrongPassword);
    QVERIFY(result.message.isEmpty());
    // The limit is 256 * 1024 KiB, or 256 MiB. An ordinary try at the cheap setting takes 8 MiB
    // and stays far below it, while a hash that really filled 4 GiB would go far above.
    QVERIFY2(grown < 256 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(grown)));
    QCOMPARE(contentOf(path(targetInfoPath)), info);
}

void TestTarget::onlyKeysWithTheActiveIdAreTried()
{
    // One data key wrapped several times: under other passwords, and once under another id.
    const QByteArray key = generateKey();
    // The result is dereferenced without a check, so this works only with ids, passwords and costs
    // for which wrapping succeeds.
    auto wrapped = [&](const QString &id, const QString &password) { return *wrapKey(key, id, password, cheap); };
    TargetInfo info{1, true, QStringLiteral("active"), {}};
    // The first entry has the right password but the wrong id, the second the right id but another
    // password, and only the third has both. To connect, the search has to pass over the first and
    // go on after the second has failed.
    info.keys << wrapped(QStringLiteral("retired"), QStringLiteral("pw"))
              << wrapped(QStringLiteral("active"), QStringLiteral("someone else's"))
              << wrapped(QStringLiteral("active"), QStringLiteral("pw"));
    QVERIFY(QDir(root()).mkpath(targetTopFolder));
    QVERIFY(putFile(path(targetInfoPath), targetInfoJson(info)));

    FolderBackend backend(root());
    const ConnectResult joined = prepareTarget(backend, options(true, QStringLiteral("pw")));
    QCOMPARE(joined.status, ConnectStatus::Connected);
    QCOMPARE(joined.keyId, QStringLiteral("active"));
    QCOMPARE(joined.key, key);

    // The key of a retired id is never used, even though the password opens it.
    info.keys = {wrapped(QStringLiteral("retired"), QStringLiteral("pw"))};
    QVERIFY(QFile::remove(path(targetInfoPath)));
    QVERIFY(putFile(path(targetInfoPath), targetInfoJson(info)));
    QCOMPARE(prepareTarget(backend, options(true, QStringLiteral("pw"))).status, ConnectStatus::WrongPassword);

    // Each try costs a full password hash, so a file full of decoys is not tried to the end.
    info.keys.clear();
    // Fills every permitted attempt with a key of the active id that the password does not open.
    // The right key then follows in place maxUnlockAttempts + 1 and is not reached.
    for (int i = 0; i < maxUnlockAttempts; ++i)
        info.keys << wrapped(QStringLiteral("active"), QStringLiteral("decoy %1").arg(i));
    info.keys << wrapped(QStringLiteral("active"), QStringLiteral("pw"));
    QVERIFY(QFile::remove(path(targetInfoPath)));
    QVERIFY(putFile(path(targetInfoPath), targetInfoJson(info)));
    QCOMPARE(prepareTarget(backend, options(true, QStringLiteral("pw"))).status, ConnectStatus::WrongPassword);
    // With one decoy less, the right key moves up to place maxUnlockAttempts, the last that is
    // still tried. Together the two connects pin the limit from both sides.
    info.keys.removeFirst();
    QVERIFY(QFile::remove(path(targetInfoPath)));
    QVERIFY(putFile(path(targetInfoPath), targetInfoJson(info)));
    QCOMPARE(prepareTarget(backend, options(true, QStringLiteral("pw"))).status, ConnectStatus::Connected);
}

void TestTarget::connectStopsAtTheFirstBackendFailure()
{
    // A path below the temporary folder that is never created, standing for a share that is not
    // mounted.
    const QString missing = path(QStringLiteral("unmounted"));
    HookedFolder absent(missing);
    const ConnectResult noRoot = prepareTarget(absent, options(false));
    QCOMPARE(noRoot.status, ConnectStatus::ConnectFailed);
    QCOMPARE(noRoot.message, QStringLiteral("The folder %1 does not exist.").arg(missing));
    // The cause is also given as values, so that a caller does not have to read it out of the
    // message.
    QCOMPARE(noRoot.problem, TargetProblem::FolderMissing);
    QCOMPARE(noRoot.fault, ConnectFault::Location);
    // After the failed check no folder may be made. Creating the missing root would set up a new
    // target at an empty mount point.
    QCOMPARE(absent.calls, QStringList{QStringLiteral("check")});
    QVERIFY(!QFileInfo::exists(missing));

    // A file where the locks folder belongs: notes was made, devices never tried.
    QVERIFY(QDir(root()).mkpath(targetTopFolder));
    QVERIFY(putFile(path(targetLocksPath), "in the way"));
    HookedFolder blocked(root());
    const ConnectResult noLocks = prepareTarget(blocked, options(false));
    QCOMPARE(noLocks.status, ConnectStatus::ConnectFailed);
    QCOMPARE(noLocks.message, QStringLiteral("%1 is not a folder.").arg(path(targetLocksPath)));
    QCOMPARE(noLocks.problem, TargetProblem::None);
    // Fixes the order of the steps: check, top folder, notes, locks. Nothing comes after the first
    // failure, so neither devices nor info.json is tried.
    QCOMPARE(blocked.calls, (QStringList{QStringLiteral("check"), QStringLiteral("makeDirectory CorkWren"),
                                         QStringLiteral("makeDirectory CorkWren/notes"),
                                         QStringLiteral("makeDirectory CorkWren/locks")}));
    // What was made before the failure stays in place; there is no rollback, and a later connect
    // can go on from there.
    QVERIFY(QFileInfo(path(targetNotesPath)).isDir());
    QVERIFY(!QFileInfo::exists(path(targetDevicesPath)));
    QVERIFY(!QFileInfo::exists(path(targetInfoPath)));

    // An info.json that cannot be read is not a missing one: nothing is created over it.
    QVERIFY(QFile::remove(path(targetLocksPath)));
    // Makes a folder with the name info.json. Reading it is an error but not "not found", and only
    // "not found" may lead to creating a target.
    QVERIFY(QDir(root()).mkpath(targetInfoPath));
    FolderBackend unreadable(root());
    // Fetches the backend's own message, so that the connect can be checked for passing it on
    // unchanged without the text being repeated here.
    const BackendResult readFailure = unreadable.read(targetInfoPath);
    QCOMPARE(readFailure.status, BackendStatus::Error);
    const ConnectResult noInfo = prepareTarget(unreadable, options(false));
    QCOMPARE(noInfo.status, ConnectStatus::ConnectFailed);
    QCOMPARE(noInfo.message, readFailure.message);
    QVERIFY(QFileInfo(path(targetInfoPath)).isDir());
}

void TestTarget::lostCreationRaceJoinsTheWinner()
{
    // The other device creates the target between this device's read and its write.
    ConnectResult winner;
    // The winner is declared before the backend because the hook refers to it and stores the other
    // device's result there.
    HookedFolder backend(root());
    backend.hook = [&](const QString &operation, const QString &path) -> std::optional<BackendResult> {
        // The empty key id makes this happen only once, at the first write of info.json. The
        // parameter named path hides the method of the same name in here.
        if (operation == QLatin1String("write") && path == targetInfoPath && winner.keyId.isEmpty()) {
            // A plain FolderBackend has no hook, so the other device's own write cannot lead back
            // into this one.
            FolderBackend other(root());
            winner = prepareTarget(other, options(true, QStringLiteral("shared")));
        }
        // The delayed write now goes to the real folder, finds the file already there and is
        // refused, since it may only create.
        return std::nullopt;
    };
    const ConnectResult joined = prepareTarget(backend, options(true, QStringLiteral("shared")));
    QCOMPARE(winner.status, ConnectStatus::Connected);
    QVERIFY(winner.created);
    QCOMPARE(joined.status, ConnectStatus::Connected);
    QVERIFY(!joined.created);
    QVERIFY(joined.encrypted);
    QCOMPARE(joined.keyId, winner.keyId);
    // The loser had made a key of its own for the write that was refused. It has to drop that key
    // and take the one the winner stored.
    QCOMPARE(joined.key, winner.key);
    // One write and two reads: the first read finds nothing, the write loses, and the second read
    // finds the winner's file, which is then joined.
    QCOMPARE(backend.calls.filter(QStringLiteral("write CorkWren/info.json")).size(), 1);
    QCOMPARE(backend.calls.filter(QStringLiteral("read CorkWren/info.json")).size(), 2);
    QCOMPARE(corkwren::parseTargetInfo(contentOf(path(targetInfoPath)))->activeKeyId, winner.keyId);
}

void TestTarget::lostCreationRaceTwiceGivesUp()
{
    // A file that keeps appearing between read and write (a file-sync tool that is still catching up).
    QVERIFY(QDir(root()).mkpath(targetTopFolder));
    QVERIFY(putFile(path(targetInfoPath), "{\"format\": 1}"));
    HookedFolder backend(root());
    // Reads claim that the file is missing while it really lies in the folder. Each create-only
    // write is therefore refused by the real folder, and the connect can neither join nor create.
    backend.hook = [](const QString &operation, const QString &path) -> std::optional<BackendResult> {
        if (operation == QLatin1String("read") && path == targetInfoPath)
            return BackendResult{BackendStatus::NotFound, QStringLiteral("gone"), {}, {}, {}};
        return std::nullopt;
    };
    const ConnectResult result = prepareTarget(backend, options(false));
    QCOMPARE(result.status, ConnectStatus::ConnectFailed);
    QCOMPARE(result.message, QStringLiteral("Could not read the target's info.json."));
    // The connect starts over once after a lost write and then gives up. Without such a bound it
    // would repeat these steps for ever here.
    QCOMPARE(backend.calls.filter(QStringLiteral("write CorkWren/info.json")).size(), 2);
    // The refused writes must have left the existing file exactly as it was.
    QCOMPARE(contentOf(path(targetInfoPath)), QByteArray("{\"format\": 1}"));
}

void TestTarget::twoDevicesConnectAtOnce_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<bool>("rendezvous"); // hold both devices at the write, so the race is certain
    QTest::newRow("encrypted, both at the write together") << true << true;
    QTest::newRow("plain, both at the write together") << false << true;
    QTest::newRow("encrypted, free running") << true << false;
    QTest::newRow("plain, free running") << false << false;
}

void TestTarget::twoDevicesConnectAtOnce()
{
    QFETCH(bool, encrypt);
    QFETCH(bool, rendezvous);
    // Repeated because the free-running rows depend on how the threads happen to be scheduled;
    // each round starts with an empty folder and new semaphores.
    for (int round = 0; round < 12; ++round) {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QSemaphore atWrite[2];
        QSemaphore start;
        ConnectResult results[2];
        // Runs in its own thread with its own backend, so the two devices share nothing but the
        // folder and the semaphores. Each writes only its own element of results, which therefore
        // needs no lock.
        auto device = [&](int self) {
            HookedFolder backend(folder.path());
            backend.hook = [&](const QString &operation, const QString &path) -> std::optional<BackendResult> {
                if (rendezvous && operation == QLatin1String("write") && path == targetInfoPath) {
                    // Each device reports its arrival before it waits for the other. If both
                    // waited first, neither report would come and both would sit out the ten
                    // seconds.
                    atWrite[self].release();
                    // Bounded, so that a device that never gets here cannot hang the test.
                    atWrite[1 - self].tryAcquire(1, 10000);
                }
                return std::nullopt;
            };
            // Both threads wait here until they have both been let go, so the time it takes to
            // start a thread gives neither of them a lead.
            start.acquire();
            results[self] = prepareTarget(backend, options(encrypt, QStringLiteral("same for both")));
        };
        std::thread first(device, 0);
        std::thread second(device, 1);
        start.release(2);
        // The results are read only after both threads have ended, and all checks run on the main
        // thread.
        first.join();
        second.join();

        QCOMPARE(results[0].status, ConnectStatus::Connected);
        QCOMPARE(results[1].status, ConnectStatus::Connected);
        // Exactly one device may claim to have created the target. With two, one device's
        // info.json would have replaced the other's.
        QCOMPARE(int(results[0].created) + int(results[1].created), 1);
        QCOMPARE(results[0].encrypted, encrypt);
        QCOMPARE(results[1].encrypted, encrypt);
        // The loser has to return the winner's id and key. With its own key it would write notes
        // that the other device cannot read.
        QCOMPARE(results[0].keyId, results[1].keyId);
        QCOMPARE(results[0].key, results[1].key);
        QCOMPARE(results[0].key.size(), encrypt ? 32 : 0);

        // Exactly one info.json, whole, and the winner's; no temporary file of the loser.
        const QStringList top = QDir(QDir(folder.path()).filePath(targetTopFolder))
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(top, (QStringList{QStringLiteral("devices"), QStringLiteral("info.json"), QStringLiteral("locks"),
                                   QStringLiteral("notes")}));
        const std::optional<TargetInfo> info =
            corkwren::parseTargetInfo(contentOf(QDir(folder.path()).filePath(targetInfoPath)));
        QVERIFY(info);
        QCOMPARE(info->encryptionEnabled, encrypt);
        // What the devices report is also compared with the file, as that is what a third device
        // would join with.
        QCOMPARE(info->activeKeyId, results[0].keyId);
        QCOMPARE(info->keys.size(), encrypt ? 1 : 0);
    }
}

void TestTarget::joinsTheDocumentedExample()
{
    // docs/FORMAT.md is what another program would implement from: its worked example must open here.
    const QString documentPath = QFINDTESTDATA("../../docs/FORMAT.md");
    QVERIFY(!documentPath.isEmpty());
    const QString document = QString::fromUtf8(contentOf(documentPath));
    // The dot also matches line breaks, so the capture spans the whole block, and being non-greedy
    // it stops at the first closing fence instead of the last one in the document.
    const QRegularExpressionMatch example = QRegularExpression(QStringLiteral("## info.json\\s+```json\\n(.*?)```"),
                                                               QRegularExpression::DotMatchesEverythingOption)
                                                .match(document);
    QVERIFY(example.hasMatch());
    // Each label has to stand alone in a code block exactly as the program uses it. Changing a
    // label in the code without the document, or the other way round, fails here.
    QVERIFY(document.contains(QStringLiteral("```\n%1\n```").arg(QLatin1String(keyLabel))));
    QVERIFY(document.contains(QStringLiteral("```\n%1\n```").arg(QLatin1String(noteLabel))));

    QVERIFY(QDir(root()).mkpath(targetTopFolder));
    QVERIFY(putFile(path(targetInfoPath), example.captured(1).toUtf8()));
    FolderBackend backend(root());
    // Neither encryption nor a confirmation is asked for: the file says that the target is
    // encrypted, and to join it the password is enough.
    const ConnectResult joined = prepareTarget(backend, options(false, QStringLiteral("correct horse battery staple")));
    QCOMPARE(joined.status, ConnectStatus::Connected);
    QCOMPARE(joined.keyId, QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"));
    // The example's data key is the 32 consecutive bytes from 0x40 to 0x5f.
    QCOMPARE(joined.key.toHex(), QByteArray("404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"));
    const std::optional<TargetInfo> info = corkwren::parseTargetInfo(example.captured(1).toUtf8());
    QVERIFY(info);
    const WrappedKey &key = info->keys.first();
    // Checks the derived key by itself. If the example stops opening, this tells whether the
    // derivation changed or the unwrapping after it.
    QCOMPARE(deriveKey(QStringLiteral("correct horse battery staple"), key.salt, key.kdf).value_or("failed").toHex(),
             QByteArray("9aeef75313e585f492c33c5e12d82e9ad253b7dd78632d537e899cd4eddd789c"));
    // The wrapped key is bound to its id through this text: label, a bar, then the id.
    QCOMPARE(keyAad(key.id), QByteArray("corkwren-key-v1|0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"));
}

void TestTarget::connectProbesConditionalWritesFirst_data()
{
    // Holds the step names that the hook in the test compares with, so the spelling has to be the
    // same in both places.
    QTest::addColumn<QStringList>("accepted"); // probe writes the target takes although it must refuse them
    QTest::addColumn<QString>("failure");      // a backend failure of the first probe write
    QTest::addColumn<QString>("refusal");
    // A folder has no locks to make up for conditions it would ignore.
    const QString both = QStringLiteral(
        "This server replaces files even when told not to (it ignores If-Match and If-None-Match), and it has no "
        "WebDAV locks that keep other writers out. It supports neither conditional writes nor WebDAV locks, so "
        "notes could be overwritten. CorkWren won't sync with it.");
    // The message names only the condition that was ignored, so there is one text for each of the
    // three combinations.
    const QString noneMatch = QStringLiteral(
        "This server replaces a file even when told to create it only if it doesn't exist yet (it ignores "
        "If-None-Match), and it has no WebDAV locks that keep other writers out. It supports neither conditional "
        "writes nor WebDAV locks, so notes could be overwritten. CorkWren won't sync with it.");
    const QString match = QStringLiteral(
        "This server replaces a file even when it changed since this device read it (it ignores If-Match), and it "
        "has no WebDAV locks that keep other writers out. It supports neither conditional writes nor WebDAV locks, "
        "so notes could be overwritten. CorkWren won't sync with it.");
    QTest::newRow("honoured") << QStringList() << QString() << QString();
    QTest::newRow("ignores If-None-Match") << QStringList{"create-only again"} << QString() << noneMatch;
    QTest::newRow("ignores If-Match") << QStringList{"if-match"} << QString() << match;
    QTest::newRow("ignores both") << QStringList{"create-only again", "if-match"} << QString() << both;
    QTest::newRow("probe write fails") << QStringList() << QStringLiteral("No space left on device.") << QString();
}

// Before info.json is read or created, the target shows that it refuses a second create-only write and
// an if-match write with a stale tag. One that takes either is refused, and nothing else is written.
void TestTarget::connectProbesConditionalWritesFirst()
{
    QFETCH(QStringList, accepted);
    QFETCH(QString, failure);
    QFETCH(QString, refusal);
    const QString device = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    const QString probe = probeFilePath(device);
    // Written out because another connect of the same device has to find a probe file left behind
    // under this very name.
    QCOMPARE(probe, QStringLiteral("CorkWren/locks/probe_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.json"));

    HookedFolder backend(root());
    int probeWrites = 0;
    QStringList contents;
    backend.hook = [&](const QString &operation, const QString &path) -> std::optional<BackendResult> {
        // Writes to other paths, above all the one of info.json, go to the real folder and do not
        // advance the step counter.
        if (operation != QLatin1String("write") || path != probe)
            return std::nullopt;
        const QStringList steps{"create-only", "create-only again", "if-match"};
        // The probe writes are told apart by their order alone: the first creates, the second
        // tries to create again, the third uses a stale tag. Past the third, value() gives an
        // empty name, which stands in no row's list.
        const QString step = steps.value(probeWrites++);
        if (!failure.isEmpty())
            return BackendResult::failure(BackendStatus::Error, failure);
        // The write is reported as done although the folder was not changed. What counts for the
        // probe is that the target agreed to it.
        if (accepted.contains(step))
            return BackendResult(); // taken, as by a server that ignores the condition
        // The real folder keeps the conditions: it accepts the first write and refuses the other
        // two.
        return std::nullopt;
    };
    ConnectOptions connect = options(false);
    connect.deviceId = device;
    TargetChecks learnt;
    const ConnectResult result = prepareTarget(backend, connect, &learnt);

    // All folders come before the probe, as the probe file lies in locks. Every list of expected
    // calls below starts with these.
    const QStringList folders{QStringLiteral("check"), QStringLiteral("makeDirectory CorkWren"),
                              QStringLiteral("makeDirectory CorkWren/notes"),
                              QStringLiteral("makeDirectory CorkWren/locks"),
                              QStringLiteral("makeDirectory CorkWren/devices")};
    const QString write = QStringLiteral("write ") + probe;
    const QString remove = QStringLiteral("remove ") + probe;
    QVERIFY(!QFileInfo::exists(path(probe)));
    if (!failure.isEmpty()) {
        QCOMPARE(result.status, ConnectStatus::ConnectFailed);
        QCOMPARE(result.message, failure);
        // When the first probe write fails, nothing was stored, so neither the other writes nor a
        // removal follow.
        QCOMPARE(backend.calls, folders + QStringList{write});
        QVERIFY(!QFileInfo::exists(path(targetInfoPath)));
        QVERIFY(!learnt.conditionsHonoured);
        return;
    }
    // All three writes are made even if the second was wrongly accepted. Only so can the result
    // tell a target that ignores one condition from one that ignores both. The probe file is
    // removed in either case.
    const QStringList probed = folders + QStringList{write, write, write, remove};
    if (!refusal.isEmpty()) {
        QCOMPARE(result.status, ConnectStatus::ConnectFailed);
        QCOMPARE(result.message, refusal);
        QCOMPARE(backend.calls, probed);
        // A refused target is left without info.json, so no other device can find it and join.
        QVERIFY(!QFileInfo::exists(path(targetInfoPath)));
        QVERIFY(!learnt.conditionsHonoured);
        return;
    }
    QCOMPARE(result.status, ConnectStatus::Connected);
    const QStringList info{QStringLiteral("read CorkWren/info.json"), QStringLiteral("write CorkWren/info.json")};
    // info.json is read and created only after the probe has finished and cleaned up.
    QCOMPARE(backend.calls, probed + info);
    QVERIFY(learnt.conditionsHonoured);
    QCOMPARE(learnt.writeLocks, std::optional<bool>(false)); // a folder offers none
    // Only the layout and info.json are left; the probe file is gone.
    QCOMPARE(QDir(path(targetLocksPath)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// A connect cut off in the middle of its probe leaves the probe file behind. The device's next probe
// takes it away and goes on; another device's probe file is none of its business.
void TestTarget::probeFileOfACutOffConnectIsCleared()
{
    const QString device = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    // Differs from the first id only in its last two characters, so the files have to be matched
    // by the full id.
    const QString other = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a60");
    QVERIFY(QDir(root()).mkpath(targetLocksPath));
    // The device's own file holds what the second step writes, as if the connect had stopped
    // there. The first create-only write of the new probe is bound to run into it.
    QVERIFY(putFile(path(probeFilePath(device)), probeFileData(device, ProbeStep::CreateAgain)));
    QVERIFY(putFile(path(probeFilePath(other)), probeFileData(other, ProbeStep::Create)));
    ConnectOptions connect = options(false);
    connect.deviceId = device;
    FolderBackend backend(root());
    const ConnectResult result = prepareTarget(backend, connect);
    QCOMPARE(result.status, ConnectStatus::Connected);
    QVERIFY(!QFileInfo::exists(path(probeFilePath(device))));
    // The other device might be in the middle of its own probe, so its file has to keep even its
    // content.
    QCOMPARE(contentOf(path(probeFilePath(other))), probeFileData(other, ProbeStep::Create));
}

void TestTarget::openTargetComparesKeys_data()
{
    QTest::addColumn<bool>("targetEncrypted");
    QTest::addColumn<bool>("deviceEncrypted");
    QTest::addColumn<QString>("keyId");
    QTest::addColumn<bool>("hasKey");
    // What openTarget returns, which is separate from the status it leaves in the report.
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // For targets that open, the report still says SyncFailed and has no message. The caller has
    // to go by the returned value, since opening does not set a success.
    QTest::newRow("plain device, plain target")
        << false << false << QString() << false << true << int(SyncStatus::SyncFailed) << QString();
    QTest::newRow("plain device, encrypted target")
        << true << false << QString() << false << false << int(SyncStatus::SyncNeedsPassword) << needsPassword;
    QTest::newRow("same key") << true << true << QStringLiteral("key-a") << true << true << int(SyncStatus::SyncFailed)
                              << QString();
    // The device has a key, but the target's active key has another id. The new key can be had
    // only with the password.
    QTest::newRow("active key changed") << true << true << QStringLiteral("key-old") << true << false
                                        << int(SyncStatus::SyncNeedsPassword) << needsPassword;
    // The id matches, but the key itself is missing on the device. Knowing the id is not enough to
    // sync.
    QTest::newRow("key lost") << true << true << QStringLiteral("key-a") << false << false
                              << int(SyncStatus::SyncNeedsPassword) << needsPassword;
    // A password would not help here, so this is a failure with its own message and not a request
    // for one.
    QTest::newRow("target turned plain") << false << true << QStringLiteral("key-a") << true << false
                                         << int(SyncStatus::SyncFailed) << turnedPlain;
}

void TestTarget::openTargetComparesKeys()
{
    QFETCH(bool, targetEncrypted);
    QFETCH(bool, deviceEncrypted);
    QFETCH(QString, keyId);
    QFETCH(bool, hasKey);
    QFETCH(bool, opens);
    QFETCH(int, status);
    QFETCH(QString, message);

    TargetInfo info;
    if (targetEncrypted) {
        info.encryptionEnabled = true;
        info.activeKeyId = QStringLiteral("key-a");
        // The target's key and the one the device gets below are generated separately and differ.
        // The row "same key" opens all the same, because opening compares the id and whether a key
        // is there, not the bytes.
        info.keys = {*wrapKey(generateKey(), QStringLiteral("key-a"), QStringLiteral("pw"), cheap)};
    }
    QVERIFY(QDir(root()).mkpath(targetTopFolder));
    QVERIFY(putFile(path(targetInfoPath), targetInfoJson(info)));
    const QMap<QString, QByteArray> before = snapshot(root());

    HookedFolder backend(root());
    const SyncKeys keys{deviceEncrypted, keyId, hasKey ? generateKey() : QByteArray()};
    SyncReport report;
    // An arbitrary count set beforehand, to show that openTarget changes only status and message
    // and does not reset what the report already holds.
    report.pushed = 7;
    QCOMPARE(openTarget(backend, keys, report), opens);
    QCOMPARE(int(report.status), status);
    QCOMPARE(report.message, message);
    QCOMPARE(report.pushed, 7);
    // Opening is one read and nothing else, whatever it finds.
    QCOMPARE(backend.calls, QStringList{QStringLiteral("read CorkWren/info.json")});
    QCOMPARE(snapshot(root()), before);
}

void TestTarget::openTargetWhenInfoIsGone()
{
    FolderBackend setup(root());
    QCOMPARE(prepareTarget(setup, options(false)).status, ConnectStatus::Connected);
    // The folders stay, so this is a target that was set up and has lost only its info.json.
    QVERIFY(QFile::remove(path(targetInfoPath)));
    const QMap<QString, QByteArray> before = snapshot(root());

    HookedFolder backend(root());
    SyncReport report;
    QVERIFY(!openTarget(backend, SyncKeys{}, report));
    QCOMPARE(report.status, SyncStatus::SyncFailed);
    QCOMPARE(report.message, notFound);
    // A single read and no write: a sync never sets a target up, not even over one that seems to
    // be empty. Only a connect does that.
    QCOMPARE(backend.calls, QStringList{QStringLiteral("read CorkWren/info.json")});
    QCOMPARE(snapshot(root()), before);

    // Also when the whole target folder is gone, as with a share that is not mounted.
    QDir(path(targetTopFolder)).removeRecursively();
    SyncReport unmounted;
    QVERIFY(!openTarget(backend, SyncKeys{}, unmounted));
    QCOMPARE(unmounted.message, notFound);
    // The root is empty and has to stay so. Folders made here would end up in the bare mount
    // point.
    QVERIFY(snapshot(root()).isEmpty());
}

void TestTarget::openTargetReadFailures()
{
    // A folder in the place of info.json makes the read fail with an error other than "not found".
    QVERIFY(QDir(root()).mkpath(targetInfoPath));
    HookedFolder backend(root());
    const BackendResult failure = backend.read(targetInfoPath);
    QCOMPARE(failure.status, BackendStatus::Error);
    SyncReport unreadable;
    QVERIFY(!openTarget(backend, SyncKeys{}, unreadable));
    QCOMPARE(unreadable.status, SyncStatus::SyncFailed);
    // The backend's text is passed on, so the user sees the actual cause and not the advice about
    // a missing target.
    QCOMPARE(unreadable.message, failure.message);

    // Answers every operation, whatever its path, so the folder from above no longer plays a part.
    backend.hook = [](const QString &, const QString &) -> std::optional<BackendResult> {
        return BackendResult{BackendStatus::Cancelled, QStringLiteral("Cancelled."), {}, {}, {}};
    };
    SyncReport cancelled;
    QVERIFY(!openTarget(backend, SyncKeys{}, cancelled));
    // A cancelled read keeps its own status, so a sync that the user stopped is not reported as
    // failed.
    QCOMPARE(cancelled.status, SyncStatus::SyncCancelled);
    QCOMPARE(cancelled.message, QStringLiteral("Cancelled."));
}

// Runs the tests with a core application and without a display. The include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTarget)
#include "TestTarget.moc"
