// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/Crypto.h"
#include "sync/NoteFile.h"
#include "sync/PullDecision.h"
#include "sync/Target.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace corkwren;

// Checks that notes survive being written to and read from sync files, in the clear and sealed,
// and that damaged or foreign files are reported with the right fault. Most tests run from a
// table: a function ending in _data adds rows, and the function of the same name runs once per row
// and fetches the columns. Expected results come from the codec's own output read back, from
// golden files on disk and from the worked example in the format document. The key sets made in
// initTestCase are shared by the later tests, and a default SyncKeys stands for a plain target.
// Tests for malformed input mostly encode a valid note, change members of its JSON and decode the
// result.
Q_DECLARE_METATYPE(corkwren::NoteFileFault)
Q_DECLARE_METATYPE(corkwren::VersionOrder)

namespace {

// The device that writes the files in tests that don't care who wrote them. It is also device "a"
// of the version vector tables, so raising a vector for it there raises an entry that already
// exists.
const QString writer = QStringLiteral("0190a000-0000-7000-8000-00000000000a");

// The golden targets: written once by tests/data/targets/regenerate.py, which follows the format on its
// own, and only read here.
const QString goldenRoot = QStringLiteral(CORKWREN_TEST_DATA "/targets");
// Must stay the password that the encrypted golden target was wrapped with. If the two differ,
// unwrapping fails in initTestCase and none of the tests run.
const QString goldenPassword = QStringLiteral("golden password");

// What one golden file must decode to: the note itself, and the writer and history that the
// decoder returns beside it.
struct GoldenNote
{
    Note note;
    QString deviceId;
    // Left empty when the file has no vector. The tests read a missing vector as an empty one
    // before comparing, so the two count as equal.
    VersionVector vector;
};

// What the golden note files hold, as the script that wrote them lists it.
QList<GoldenNote> goldenNotes()
{
    // The body is a QString because it may hold characters beyond Latin-1, such as the emoji in
    // the first note. The other texts go through QLatin1String and must stay plain ASCII.
    const auto make = [](const char *id, const QString &body, const char *color, const char *conflictOf,
                         qint64 createdAt, qint64 updatedAt, qint64 rev, bool deleted, const char *deviceId,
                         const char *vector = nullptr) {
        Note note;
        note.id = QLatin1String(id);
        note.body = body;
        note.color = QLatin1String(color);
        note.conflictOf = QLatin1String(conflictOf);
        note.createdAt = utcFromMSecs(createdAt);
        note.updatedAt = utcFromMSecs(updatedAt);
        note.rev = rev;
        note.deleted = deleted;
        // The result of fromText is dereferenced unchecked, so a vector given in the list below
        // has to be valid. Leaving the argument out gives the empty vector.
        return GoldenNote{note, QLatin1String(deviceId),
                          vector ? *VersionVector::fromText(QLatin1String(vector)) : VersionVector()};
    };
    // The order matters: tests pick entries by index 0 to 4, and sample() takes the first. That
    // first body mixes quotes, a backslash, a newline, a tab, a control character, an accented
    // letter and an emoji, to try the escaping. The second note was updated one millisecond before
    // it was created (1734000999999 against 1734001000000), so a codec that put the two times in
    // order would fail.
    return {
        make("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b",
             QStringLiteral("Milk, \"eggs\" & \\ butter\nand \u00e9clairs \U0001F370\tthen/\u0001 done"), "pink", "",
             1734000000123, 1734000999456, 17, false, "0190a000-0000-7000-8000-00000000000a"),
        make("0190a1b2-c3d5-7000-8000-000000000002", QStringLiteral("Milk and cream"), "pink",
             "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b", 1734001000000, 1734000999999, 1, false,
             "0190a000-0000-7000-8000-00000000000b"),
        make("0190a1b2-c3d6-7000-8000-000000000003", QString(), "green", "", 1733000000000, 1734002000000, 5, true,
             "0190a000-0000-7000-8000-00000000000a"),
        make("0190a1b2-c3d7-7000-8000-000000000004", QStringLiteral("Call the plumber\nbefore Friday"), "blue", "",
             1734003000000, 1734003500000, 4, false, "0190a000-0000-7000-8000-00000000000b",
             R"({"0190a000-0000-7000-8000-00000000000a": 2, "0190a000-0000-7000-8000-00000000000b": 1})"),
        make("0190a1b2-c3d8-7000-8000-000000000005", QString(), "purple", "", 1734004000000, 1734004900000, 9, true,
             "0190a000-0000-7000-8000-00000000000a",
             R"({"0190a000-0000-7000-8000-00000000000a": 3, "0190a000-0000-7000-8000-00000000000b": 7})"),
    };
}

QByteArray goldenFile(const QString &target, const QString &relative)
{
    // A file that cannot be opened and an empty one both give an empty array, so a test that needs
    // the file has to check for that before it trusts the bytes.
    QFile file(goldenRoot + QLatin1Char('/') + target + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every field that a note file carries, so that one comparison shows which one differs.
QString fields(const Note &note)
{
    // The four texts go in with a single arg() call, which fills %1 to %4 in one pass, so a marker
    // such as "%3" inside a body is not replaced by the colour. Times are compared as milliseconds
    // since the epoch, so two QDateTime values for the same instant in different zones are equal
    // here. Geometry appears as none or some, which exposes a decoder that sets one where none is
    // expected.
    return QStringLiteral("%1 body=[%2] color=%3 conflictOf=%4 created=%5 updated=%6 rev=%7 deleted=%8 geometry=%9")
        .arg(note.id, note.body, note.color, note.conflictOf)
        .arg(note.createdAt.toMSecsSinceEpoch())
        .arg(note.updatedAt.toMSecsSinceEpoch())
        .arg(note.rev)
        .arg(note.deleted)
        .arg(note.geometry.isNull() ? QStringLiteral("none") : QStringLiteral("some"));
}

Note sample()
{
    // Returns a new copy each time, so a test may change it freely. Several tests depend on its
    // values: rev 17 and the update time appear in the expected associated data, "pink" and
    // "clairs" are searched for in sealed output, and the tampering rows need a live note.
    return goldenNotes().constFirst().note;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, after initTestCase. A slot ending
// in _data is not a test of its own: it is called to fill the table of the slot it is named after,
// so the two names must stay in step.
class TestNoteFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void contentHashCoversContentOnly();
    void tombstoneKeepsOnlyItsColour();
    void roundTrip_data();
    void roundTrip();
    void rejectsTampering_data();
    void rejectsTampering();
    void tombstoneCarriesNoText_data();
    void tombstoneCarriesNoText();
    void oddNumbersStillDecode_data();
    void oddNumbersStillDecode();
    void aadNamesEveryClearMember();
    void versionVectorsDecode_data();
    void versionVectorsDecode();
    void versionOrder_data();
    void versionOrder();
    void formatExampleVersions();
    void largestVectorFitsItsRoom();

    void goldenFilesDecode_data();
    void goldenFilesDecode();
    void plainFilesAreWrittenByteForByte_data();
    void plainFilesAreWrittenByteForByte();
    void sealedFilesReadBack_data();
    void sealedFilesReadBack();
    void namesNoteFiles_data();
    void namesNoteFiles();

private:
    // Made afresh for each run, so what is sealed with it can be read back but not compared with
    // stored bytes.
    SyncKeys m_sealed;
    // The key that the golden encrypted files were sealed with, for reading those files and for
    // sealing new ones under the same key.
    SyncKeys m_golden;
};

// Runs once before the tests. If a check fails here, Qt Test skips the test functions, so they can
// use both key sets without checking them again.
void TestNoteFile::initTestCase()
{
    // The key id is arbitrary. It is written into sealed files and has to match on reading, which
    // the "sealed: keyId" row relies on.
    m_sealed = SyncKeys{true, QStringLiteral("0190a000-0000-7000-8000-0000000000c2"), generateKey()};
    QCOMPARE(m_sealed.key.size(), dataKeyLength);
    const std::optional<TargetInfo> info = parseTargetInfo(goldenFile(QStringLiteral("encrypted"), targetInfoPath));
    // The target must hold a single key. The code below takes the first key and pairs it with
    // activeKeyId, and with several keys those two might not belong together.
    QVERIFY2(info && info->keys.size() == 1, "the golden encrypted target's info.json");
    const std::optional<QByteArray> key = unwrapKey(info->keys.first(), goldenPassword);
    QVERIFY(key);
    m_golden = SyncKeys{true, info->activeKeyId, *key};
}

void TestNoteFile::contentHashCoversContentOnly()
{
    const Note note = sample();
    // Changes the times and the revision but not the content. The hash must stay the same, so that
    // saving a note again without an edit does not look like one.
    Note later = note;
    later.updatedAt = later.updatedAt.addSecs(60);
    later.rev = 99;
    later.createdAt = utcFromMSecs(0);
    QCOMPARE(contentHash(later), contentHash(note));
    // The hash of a live note has 64 characters, so it can never equal the fixed word "deleted"
    // that a tombstone gets.
    QCOMPARE(contentHash(note).size(), 64);
    QVERIFY(contentHash(note) == contentHash(note).toLower());

    // The zero byte keeps "ab"+"x" apart from "a"+"bx".
    Note first = note;
    first.body = QStringLiteral("ab");
    first.color = QStringLiteral("x");
    Note second = note;
    second.body = QStringLiteral("a");
    second.color = QStringLiteral("bx");
    QVERIFY(contentHash(first) != contentHash(second));

    Note recoloured = note;
    recoloured.color = QStringLiteral("blue");
    QVERIFY(contentHash(recoloured) != contentHash(note));
    // The conflict mark counts as content: a conflict copy hashes differently from an ordinary
    // note with the same text and colour.
    Note marked = note;
    marked.conflictOf = QStringLiteral("0190a1b2-0000-7000-8000-000000000001");
    QVERIFY(contentHash(marked) != contentHash(note));
}

// The note keeps its body and gets a conflict mark in memory before it is marked deleted. The
// empty values below therefore come from noteContent dropping them, not from a note that was empty
// to begin with.
void TestNoteFile::tombstoneKeepsOnlyItsColour()
{
    Note note = sample();
    note.conflictOf = QStringLiteral("0190a1b2-0000-7000-8000-000000000001");
    note.deleted = true;
    // The body is still set at this point, so the fixed word shows that the deleted flag decides
    // the hash and the text does not enter it.
    QCOMPARE(contentHash(note), QStringLiteral("deleted"));
    const QJsonObject content = noteContent(note);
    QCOMPARE(content.value(QStringLiteral("body")).toString(), QString());
    QCOMPARE(content.value(QStringLiteral("conflictOf")).toString(), QString());
    QCOMPARE(content.value(QStringLiteral("color")).toString(), QStringLiteral("pink"));
    // Default keys write a plain file, whose content object can be compared directly with what
    // noteContent returned.
    const QJsonObject file = QJsonDocument::fromJson(encodeNoteFile(note, writer, {})).object();
    QCOMPARE(file.value(QStringLiteral("deleted")).toBool(), true);
    QCOMPARE(file.value(QStringLiteral("content")).toObject(), content);
}

void TestNoteFile::roundTrip_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("plain") << false << false;
    QTest::newRow("sealed") << true << false;
    QTest::newRow("plain tombstone") << false << true;
    QTest::newRow("sealed tombstone") << true << true;
}

void TestNoteFile::roundTrip()
{
    QFETCH(bool, encrypted);
    QFETCH(bool, deleted);
    const SyncKeys keys = encrypted ? m_sealed : SyncKeys{};
    Note note = sample();
    // The sample has no conflict mark of its own. Setting one lets the live rows prove that it
    // survives and the tombstone rows that it is dropped.
    note.conflictOf = QStringLiteral("0190a1b2-0000-7000-8000-000000000001");
    note.deleted = deleted;
    const QByteArray data = encodeNoteFile(note, writer, keys);
    QVERIFY(!data.isEmpty());
    const QJsonObject file = QJsonDocument::fromJson(data).object();
    QCOMPARE(file.value(QStringLiteral("v")).toInt(), 1);
    QCOMPARE(file.value(QStringLiteral("deviceId")).toString(), writer);
    // A file has either content or the pair sealed and keyId, never a mix. The decoder uses this
    // to tell the two kinds of file apart.
    QCOMPARE(file.contains(QStringLiteral("content")), !encrypted);
    QCOMPARE(file.contains(QStringLiteral("sealed")), encrypted);
    QCOMPARE(file.contains(QStringLiteral("keyId")), encrypted);
    // The test looks for "clairs" and not the whole word, because the accented first letter could
    // be written in more than one way and the ASCII rest could not.
    if (encrypted)
        QVERIFY2(!data.contains("clairs") && !data.contains("pink"), "sealed content must not show in the clear");
    // The last part of the path the writer chooses has to match the pattern that recognises note
    // files. Otherwise a note would be written under a name that is later not taken for a note.
    QVERIFY(noteFileNamePattern().match(notePath(note.id).section(QLatin1Char('/'), -1)).hasMatch());

    // A tombstone loses its text and conflict mark on writing but keeps its colour, so the
    // expected note is the input with just those two cleared.
    Note expected = note;
    if (deleted) {
        expected.body.clear();
        expected.conflictOf.clear();
    }
    const DecodedNoteFile read = decodeNoteFile(data, note.id, keys);
    QCOMPARE(read.fault, NoteFileFault::None);
    QVERIFY(read.note);
    QCOMPARE(fields(*read.note), fields(expected));

    // The other kind of target cannot read it: a sealed note needs the key, a plain one is refused by
    // a device that expects sealed files.
    QCOMPARE(decodeNoteFile(data, note.id, encrypted ? SyncKeys{} : m_sealed).fault,
             encrypted ? NoteFileFault::Sealed : NoteFileFault::NotSealed);
    // Without a key, nothing is sealed at all.
    if (encrypted)
        QVERIFY(encodeNoteFile(note, writer, SyncKeys{true, m_sealed.keyId, QByteArray()}).isEmpty());
}

void TestNoteFile::rejectsTampering_data()
{
    // Each row names one member of a valid file and the value put in its place; an undefined value
    // means the member is removed. The last column is the fault that decoding must report, where
    // None means that a note is still returned.
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<NoteFileFault>("fault");
    // A well-formed id that differs from the sample's in its last group, so the rows using it test
    // the binding to the content and not the form of an id.
    const QString otherId = QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-000000000000");
    for (bool encrypted : {true, false}) {
        const char *kind = encrypted ? "sealed" : "plain";
        // The clear members are bound to sealed content only.
        const NoteFileFault bound = encrypted ? NoteFileFault::DoesNotOpen : NoteFileFault::None;
        // The v member is not part of the associated data, so a sealed file with a changed version
        // would still open. The version check has to refuse it, and it must not round or convert:
        // 1.5 is not 1, and neither is the text "1".
        QTest::addRow("%s: v 2", kind) << encrypted << "v" << QJsonValue(2) << NoteFileFault::WrongVersion;
        QTest::addRow("%s: v 1.5", kind) << encrypted << "v" << QJsonValue(1.5) << NoteFileFault::WrongVersion;
        QTest::addRow("%s: v \"1\"", kind)
            << encrypted << "v" << QJsonValue(QStringLiteral("1")) << NoteFileFault::WrongVersion;
        QTest::addRow("%s: v missing", kind)
            << encrypted << "v" << QJsonValue(QJsonValue::Undefined) << NoteFileFault::WrongVersion;
        QTest::addRow("%s: moved to another note's name", kind) << encrypted << "id" << QJsonValue(otherId) << bound;
        // The replacements in these rows have to differ from the sample's own values, for example
        // rev 18 against 17 and deleted true against false. With an equal value the sealed file
        // would rightly open and the row would fail.
        QTest::addRow("%s: updatedAt", kind) << encrypted << "updatedAt" << QJsonValue(1.0) << bound;
        QTest::addRow("%s: createdAt", kind) << encrypted << "createdAt" << QJsonValue(2.0) << bound;
        QTest::addRow("%s: deleted", kind) << encrypted << "deleted" << QJsonValue(true) << bound;
        QTest::addRow("%s: rev", kind) << encrypted << "rev" << QJsonValue(18.0) << bound;
        QTest::addRow("%s: deviceId", kind) << encrypted << "deviceId" << QJsonValue(otherId) << bound;
    }
    // A foreign key id gets a fault of its own, so a file sealed under another key can be told
    // from one whose content is damaged.
    QTest::newRow("sealed: keyId") << true << "keyId" << QJsonValue(QStringLiteral("another key"))
                                   << NoteFileFault::OtherKey;
    // The text is valid Base64 but gives just three bytes, so the file has to fail on opening and
    // not on its form.
    QTest::newRow("sealed: sealed garbage")
        << true << "sealed" << QJsonValue(QStringLiteral("AAAA")) << NoteFileFault::DoesNotOpen;
    QTest::newRow("sealed: no sealed") << true << "sealed" << QJsonValue(QJsonValue::Undefined)
                                       << NoteFileFault::NotSealed;
    // When both members are present, sealed decides: the file is reported as sealed even though
    // readable content stands beside it.
    QTest::newRow("plain: content and sealed")
        << false << "sealed" << QJsonValue(QStringLiteral("AAAA")) << NoteFileFault::Sealed;
    QTest::newRow("plain: no content") << false << "content" << QJsonValue(QJsonValue::Undefined)
                                       << NoteFileFault::NoContent;
    // Content of the wrong type is treated differently from content that is missing: the row above
    // is a fault, while this file still yields a note.
    QTest::newRow("plain: content not an object") << false << "content" << QJsonValue(5) << NoteFileFault::None;
}

void TestNoteFile::rejectsTampering()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(NoteFileFault, fault);
    const SyncKeys keys = encrypted ? m_sealed : SyncKeys{};
    const Note note = sample();
    const QByteArray original = encodeNoteFile(note, writer, keys);
    // The untouched file has to decode first. Otherwise a fault further down could come from the
    // writer and not from the changed member.
    QVERIFY(decodeNoteFile(original, note.id, keys).note);
    // The caller passes the id it took from the file name, and an id member that differs from it
    // is refused even when the rest of the file is intact.
    QCOMPARE(decodeNoteFile(original, QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-111111111111"), keys).fault,
             NoteFileFault::WrongId);
    QJsonObject file = QJsonDocument::fromJson(original).object();
    if (value.isUndefined())
        file.remove(member);
    else
        file.insert(member, value);
    // A renamed file carries its new id in its name, so the id check alone cannot catch a moved file.
    const QString id = member == QLatin1String("id") ? value.toString() : note.id;
    // Writing the object out again changes the spacing of the whole file. The sealed rows with
    // unchanged clear members elsewhere depend on this being harmless, because the seal covers the
    // values of members and not the bytes of the file.
    const DecodedNoteFile read = decodeNoteFile(QJsonDocument(file).toJson(), id, keys);
    QCOMPARE(read.fault, fault);
    // A note is returned exactly when the fault is None, which lets other tests dereference it
    // once they have checked the fault.
    QCOMPARE(bool(read.note), fault == NoteFileFault::None);
    // Text that does not parse and valid JSON that is not an object end in the same fault.
    QCOMPARE(decodeNoteFile("not json at all", note.id, keys).fault, NoteFileFault::NotAnObject);
    QCOMPARE(decodeNoteFile("[1, 2, 3]", note.id, keys).fault, NoteFileFault::NotAnObject);
}

void TestNoteFile::tombstoneCarriesNoText_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("sealed") << true;
}

// A writer that does not follow the format leaves text and a conflict mark in a tombstone. Read as they
// are, they would make the deletion look like an edit to that text.
void TestNoteFile::tombstoneCarriesNoText()
{
    QFETCH(bool, encrypted);
    Note tombstone = sample();
    tombstone.deleted = true;
    // Built by hand because noteContent would clear the body and the conflict mark of a deleted
    // note, and this test needs them in the file.
    const QJsonObject content{{QStringLiteral("body"), QStringLiteral("text left behind")},
                              {QStringLiteral("color"), QStringLiteral("blue")},
                              {QStringLiteral("conflictOf"), QStringLiteral("0190a1b2-0000-7000-8000-000000000001")}};
    QJsonObject file =
        QJsonDocument::fromJson(encodeNoteFile(tombstone, writer, encrypted ? m_sealed : SyncKeys{})).object();
    // Sealed with the right key and the right associated data, so the file opens normally. What
    // removes the text is then the decoder's own handling of tombstones, not a failed seal.
    if (encrypted) {
        const QByteArray sealed =
            seal(m_sealed.key, QJsonDocument(content).toJson(QJsonDocument::Compact), noteAad(tombstone, writer));
        file.insert(QStringLiteral("sealed"), QString::fromLatin1(sealed.toBase64()));
    } else {
        file.insert(QStringLiteral("content"), content);
    }
    const DecodedNoteFile read =
        decodeNoteFile(QJsonDocument(file).toJson(), tombstone.id, encrypted ? m_sealed : SyncKeys{});
    QVERIFY(read.note);
    QVERIFY(read.note->deleted);
    QCOMPARE(read.note->body, QString());
    QCOMPARE(read.note->conflictOf, QString());
    // The sample is pink, so blue shows that the replaced content was really read and not the
    // content first encoded.
    QCOMPARE(read.note->color, QStringLiteral("blue"));
}

void TestNoteFile::oddNumbersStillDecode_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<qint64>("expected");
    // What counts is the value and not the spelling: 1.7e12 is read as 1700000000000. A number
    // beyond the range of qint64 becomes 0, and so does a number written as text, which is not
    // converted to 12.
    QTest::newRow("exponent") << QByteArray("1.7e12") << qint64(1700000000000);
    QTest::newRow("negative") << QByteArray("-42") << qint64(-42);
    QTest::newRow("huge") << QByteArray("1e300") << qint64(0);
    QTest::newRow("text") << QByteArray("\"12\"") << qint64(0);
}

// Times and revisions that no conversion can hold leave a readable note with odd values, never a crash.
void TestNoteFile::oddNumbersStillDecode()
{
    QFETCH(QByteArray, number);
    QFETCH(qint64, expected);
    // Put together as text so that each number reaches the decoder spelled exactly as in the row.
    // The file also has no deviceId, deleted, color or conflictOf, and none of these gaps may stop
    // it from decoding.
    const QByteArray file = "{\"v\": 1, \"id\": \"" + sample().id.toLatin1() + "\", \"rev\": " + number +
                            ", \"createdAt\": " + number + ", \"updatedAt\": " + number +
                            ", \"content\": {\"body\": \"x\"}}";
    const DecodedNoteFile read = decodeNoteFile(file, sample().id, {});
    QVERIFY(read.note);
    QCOMPARE(read.note->rev, expected);
    QCOMPARE(read.note->createdAt.toMSecsSinceEpoch(), expected);
    QCOMPARE(read.note->updatedAt.toMSecsSinceEpoch(), expected);
}

void TestNoteFile::aadNamesEveryClearMember()
{
    Note note = sample();
    note.deleted = true;
    note.createdAt = utcFromMSecs(-5);
    // Fixes the order of the parts: label, id, created, updated, deleted as 1, rev and writer,
    // joined by bars. Reader and writer must build the same bytes, so any change to this text
    // makes existing sealed notes impossible to open. The creation time of -5 shows that the sign
    // is kept.
    QCOMPARE(noteAad(note, QStringLiteral("dev")),
             QByteArray(noteLabel) + "|0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b|-5|1734000999456|1|17|dev");
    // Subtracting one leaves out the closing zero byte. This works because noteLabel is an array;
    // sizeof on a pointer would give the size of the pointer instead.
    QCOMPARE(qsizetype(sizeof(noteLabel) - 1), 16);
}

void TestNoteFile::versionVectorsDecode_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QString>("expected"); // the vector read, as compact JSON; empty for none
    QTest::addColumn<bool>("damaged");
    // The quotes are part of the value, so the rows below can be joined into JSON fragments.
    const QByteArray a = "\"0190a000-0000-7000-8000-00000000000a\"";
    const QByteArray b = "\"0190a000-0000-7000-8000-00000000000b\"";
    const QString one = QStringLiteral(R"({"0190a000-0000-7000-8000-00000000000a":1})");
    QTest::newRow("one device") << "{" + a + ": 1}" << one << false;
    // The second counter is written as 1e1 and must come back as 10, so a whole number is accepted
    // however it is spelled.
    QTest::newRow("two devices") << "{" + a + ": 2, " + b + ": 1e1}"
                                 << QStringLiteral(R"({"0190a000-0000-7000-8000-00000000000a":2,)"
                                                   R"("0190a000-0000-7000-8000-00000000000b":10})")
                                 << false;
    // The largest counter that is accepted. Up to here a double tells each whole number from the
    // next, and one more is already out of bounds.
    QTest::newRow("2^53 - 1") << "{" + a + ": 9007199254740991}"
                              << QStringLiteral(R"({"0190a000-0000-7000-8000-00000000000a":9007199254740991})")
                              << false;
    // A history that cannot be trusted is no history: the file reads as one from an older writer.
    QTest::newRow("absent") << QByteArray() << QString() << false;
    QTest::newRow("empty") << QByteArray("{}") << QString() << false;
    QTest::newRow("not an object") << QByteArray("[1]") << QString() << false;
    QTest::newRow("text") << "{" + a + ": \"1\"}" << QString() << false;
    QTest::newRow("zero") << "{" + a + ": 0}" << QString() << false;
    QTest::newRow("negative") << "{" + a + ": -1}" << QString() << false;
    QTest::newRow("fraction") << "{" + a + ": 1.5}" << QString() << false;
    QTest::newRow("not a device id") << QByteArray("{\"laptop\": 1}") << QString() << false;
    QTest::newRow("upper-case id") << QByteArray("{\"0190A000-0000-7000-8000-00000000000A\": 1}") << QString() << false;
    // One bad entry discards the whole vector, the valid entry included. Half a history could make
    // a note look older than it is.
    QTest::newRow("one bad entry") << "{" + a + ": 1, \"x\": 1}" << QString() << false;
    // Beyond the bounds the file is damaged: a counter that reads as another number (2^53 + 1 reads as
    // 2^53) or that no device could raise, and more entries than any user has devices.
    QTest::newRow("2^53") << "{" + a + ": 9007199254740992}" << QString() << true;
    QTest::newRow("2^53 + 1") << "{" + a + ": 9007199254740993}" << QString() << true;
    // The bound outranks the bad entry: "x" alone would mean no vector, but together with a
    // counter out of range the file counts as damaged.
    QTest::newRow("2^53 beside a bad entry") << "{\"x\": 1, " + a + ": 9007199254740992}" << QString() << true;
    QTest::newRow("1e300") << "{" + a + ": 1e300}" << QString() << true;
    // Writes the index as the last group of the id, twelve hex digits padded with zeros, so index
    // 10 ends in 00000000000a. The ids are all different, so no entries merge and the count stays
    // as asked.
    const auto devices = [](int count, const QByteArray &counter) {
        QByteArray vector = "{";
        for (int i = 0; i < count; ++i)
            vector += (i ? ", " : "") +
                      QStringLiteral("\"0190a000-0000-7000-8000-%1\": ").arg(i, 12, 16, QLatin1Char('0')).toLatin1() +
                      counter;
        return vector + "}";
    };
    // The largest accepted size, with the largest counter in each entry. The expected text is
    // passed through QJsonDocument to get the compact form that toText is compared in.
    QTest::newRow("1000 devices") << devices(1000, "9007199254740991")
                                  << QString::fromLatin1(QJsonDocument::fromJson(devices(1000, "9007199254740991"))
                                                             .toJson(QJsonDocument::Compact))
                                  << false;
    // One device above the limit, with the smallest valid counter, so the number of entries alone
    // is what makes the file damaged.
    QTest::newRow("1001 devices") << devices(1001, "1") << QString() << true;
    QTest::newRow("10000 devices") << devices(10000, "1") << QString() << true;
}

// The vector is read from the content, sealed or not; one that is not a valid vector leaves the file
// readable, as one without any, unless it is beyond the bounds.
void TestNoteFile::versionVectorsDecode()
{
    QFETCH(QByteArray, member);
    QFETCH(QString, expected);
    QFETCH(bool, damaged);
    for (const bool encrypted : {false, true}) {
        const SyncKeys keys = encrypted ? m_sealed : SyncKeys{};
        const Note note = sample();
        QJsonObject content = noteContent(note);
        // An empty fragment stands for the row without the member, so nothing is inserted and the
        // content stays as the writer makes it.
        if (!member.isEmpty()) {
            // The fragment is wrapped in an object so that it can be parsed whatever its type, and
            // its value is then taken out again.
            const QJsonDocument parsed = QJsonDocument::fromJson("{\"v\": " + member + "}");
            QVERIFY(parsed.isObject());
            content.insert(QStringLiteral("versionVector"), parsed.object().value(QStringLiteral("v")));
        }
        QJsonObject file = QJsonDocument::fromJson(encodeNoteFile(note, writer, keys)).object();
        // The clear members are unchanged, so the associated data of the original note still fits
        // and the new content opens.
        if (encrypted) {
            const QByteArray sealed =
                seal(keys.key, QJsonDocument(content).toJson(QJsonDocument::Compact), noteAad(note, writer));
            file.insert(QStringLiteral("sealed"), QString::fromLatin1(sealed.toBase64()));
        } else {
            file.insert(QStringLiteral("content"), content);
        }
        const DecodedNoteFile read = decodeNoteFile(QJsonDocument(file).toJson(), note.id, keys);
        QCOMPARE(read.fault, damaged ? NoteFileFault::HistoryOutOfBounds : NoteFileFault::None);
        QCOMPARE(bool(read.note), !damaged);
        // A damaged file returns no note, so there is nothing below to compare.
        if (damaged)
            continue;
        QCOMPARE(read.note->body, note.body);
        QCOMPARE(read.vector ? read.vector->toText() : QString(), expected);
        if (read.vector) {
            // A vector that was accepted on reading must also be fit for writing, or a device
            // could take over a note and then be unable to save it. The second round through the
            // codec must give the same vector.
            QVERIFY(read.vector->isWritable());
            const DecodedNoteFile again =
                decodeNoteFile(encodeNoteFile(note, writer, keys, *read.vector), note.id, keys);
            QCOMPARE(again.vector, read.vector);
        }
    }
}

void TestNoteFile::versionOrder_data()
{
    // The order is that of the first vector as seen from the second. A device missing from a
    // vector counts as behind any entry it has in the other, which is why two vectors with one
    // different device each are concurrent.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<VersionOrder>("order");
    const QString a = QStringLiteral("0190a000-0000-7000-8000-00000000000a");
    const QString b = QStringLiteral("0190a000-0000-7000-8000-00000000000b");
    QTest::newRow("same") << QStringLiteral(R"({"%1":2,"%2":1})").arg(a, b)
                          << QStringLiteral(R"({"%1":2,"%2":1})").arg(a, b) << VersionOrder::Same;
    QTest::newRow("one entry behind") << QStringLiteral(R"({"%1":1,"%2":1})").arg(a, b)
                                      << QStringLiteral(R"({"%1":2,"%2":1})").arg(a, b) << VersionOrder::Older;
    QTest::newRow("a device more") << QStringLiteral(R"({"%1":2,"%2":1})").arg(a, b)
                                   << QStringLiteral(R"({"%1":2})").arg(a) << VersionOrder::Newer;
    // The first leads on one device, 3 against 2, and trails on the other, 1 against 2. Neither
    // contains the other, so the two versions were made apart.
    QTest::newRow("each ahead once") << QStringLiteral(R"({"%1":3,"%2":1})").arg(a, b)
                                     << QStringLiteral(R"({"%1":2,"%2":2})").arg(a, b) << VersionOrder::Concurrent;
    QTest::newRow("two devices alone") << QStringLiteral(R"({"%1":1})").arg(a) << QStringLiteral(R"({"%1":1})").arg(b)
                                       << VersionOrder::Concurrent;
}

void TestNoteFile::versionOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(VersionOrder, order);
    const VersionVector x = *VersionVector::fromText(first);
    const VersionVector y = *VersionVector::fromText(second);
    QCOMPARE(VersionVector::compare(x, y), order);
    // Swapping the two sides swaps Older and Newer, while Same and Concurrent stay as they are.
    const VersionOrder mirrored = order == VersionOrder::Older   ? VersionOrder::Newer
                                  : order == VersionOrder::Newer ? VersionOrder::Older
                                                                 : order;
    QCOMPARE(VersionVector::compare(y, x), mirrored);
    // What builds on both is at least each of them.
    const VersionVector both = VersionVector::joined(x, y);
    QVERIFY(VersionVector::compare(both, x) != VersionOrder::Older &&
            VersionVector::compare(both, x) != VersionOrder::Concurrent);
    QVERIFY(VersionVector::compare(both, y) != VersionOrder::Older &&
            VersionVector::compare(both, y) != VersionOrder::Concurrent);
    // Raising one device's entry must make the vector newer than it was, so that a new version
    // replaces the one it was built from.
    QCOMPARE(VersionVector::compare(both.raised(writer), both), VersionOrder::Newer);
}

// The worked example of the format description, read from the document itself: the note files decode,
// their vectors stand to each other as the text says, and a device follows the text's rules with them.
void TestNoteFile::formatExampleVersions()
{
    QFile format(QStringLiteral(CORKWREN_DOCS "/FORMAT.md"));
    QVERIFY(format.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(format.readAll());
    // The search depends on the headings of the document: the example has to come after the
    // "Version vectors" heading. It ends at the next heading with exactly three hashes, since the
    // space in the search text rules out deeper ones.
    const qsizetype start = text.indexOf(QStringLiteral("#### Worked example"), text.indexOf("### Version vectors"));
    QVERIFY(start > 0);
    const QString section = text.mid(start, text.indexOf(QStringLiteral("\n### "), start) - start);
    // The short match ends each block at its first closing fence. A greedy one would run from the
    // first example to the last fence and give a single block.
    static const QRegularExpression block(QStringLiteral("```json\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QList<DecodedNoteFile> files;
    for (auto it = block.globalMatch(section); it.hasNext();) {
        const QByteArray data = it.next().captured(1).toUtf8();
        // The id comes from the example itself, since there is no file name here, so the id check
        // passes and the rest of the file is what gets tested.
        const QString id = QJsonDocument::fromJson(data).object().value(QStringLiteral("id")).toString();
        files << decodeNoteFile(data, id, SyncKeys{});
        QVERIFY(files.last().note);
        QVERIFY(files.last().vector);
    }
    // The document must show exactly three files, in this order: the first version, then two
    // versions that were both built on it without knowing of each other.
    QCOMPARE(files.size(), 3);
    const VersionVector first = *files[0].vector;
    const VersionVector second = *files[1].vector;
    const VersionVector third = *files[2].vector;
    QCOMPARE(VersionVector::compare(first, second), VersionOrder::Older);
    QCOMPARE(VersionVector::compare(first, third), VersionOrder::Older);
    QCOMPARE(VersionVector::compare(second, third), VersionOrder::Concurrent);

    // B holds the second version and meets the first, then the third.
    const QString deviceB = files[1].writer;
    PullFacts facts;
    facts.local = *files[1].note;
    // The base has the same vector and hash as the local note, which means that B has changed
    // nothing since it last synced.
    facts.base = NoteVersion{second, contentHash(*files[1].note)};
    facts.remote = *files[0].note;
    facts.remoteVector = first;
    // B keeps the second version as it is, and so writes it again with its own vector.
    const PullDecision kept = decidePull(facts);
    QCOMPARE(kept.action, PullAction::Keep);
    // The remote version is older than what B already holds, so there is no new version to record.
    QVERIFY(!kept.version);
    facts.remote = *files[2].note;
    facts.remoteVector = third;
    const PullDecision taken = decidePull(facts);
    // The third version was made without knowledge of B's, so it is applied and B's own text is
    // kept as a copy instead of being lost.
    QCOMPARE(taken.action, PullAction::ApplyKeepingCopy);
    QVERIFY(taken.version);
    QCOMPARE(taken.version->vector, third);
    // B's next write builds on the version it took: the other writer's counter stays at 2 and B
    // gets an entry of 1.
    QCOMPARE(taken.version->vector.raised(deviceB).toText(),
             QStringLiteral(R"({"%1":2,"%2":1})").arg(files[0].writer, deviceB));
    // B now holds the third version as both its note and its base. The same writer then edits that
    // version again, which gives a vector newer than the base, so the remote is applied and no
    // copy is needed.
    facts.local = *files[2].note;
    facts.base = taken.version;
    facts.remote = *files[2].note;
    facts.remote.body = QStringLiteral("Buy oat milk and bread");
    facts.remoteVector = third.raised(files[0].writer);
    QCOMPARE(decidePull(facts).action, PullAction::Apply);
}

// The room every note file keeps for its vector holds the largest one a reader accepts, in the clear and
// sealed, whatever the length of the rest (Base64 rounds it up to whole groups of three bytes).
void TestNoteFile::largestVectorFitsItsRoom()
{
    QJsonObject largest;
    // Each id has the same length, so the longest vector is the one with the most entries, each
    // holding the largest counter.
    for (int i = 0; i < VersionVector::maxEntries; ++i)
        largest.insert(QStringLiteral("0190a000-0000-7000-8000-%1").arg(i, 12, 16, QLatin1Char('0')),
                       double(VersionVector::maxCounter));
    const std::optional<VersionVector> vector = VersionVector::fromJson(largest);
    QVERIFY(vector);
    QVERIFY(vector->isWritable());
    for (const bool encrypted : {false, true}) {
        const SyncKeys keys = encrypted ? m_sealed : SyncKeys{};
        // Base64 turns every started group of three bytes into four characters, so one more byte
        // costs four characters or none: 3 to 4 bytes grows the text, 4 to 5 does not. Three body
        // lengths in a row cover all the remainders, including the worst one.
        for (int extra = 0; extra < 3; ++extra) {
            Note note = sample();
            note.body += QString(extra, QLatin1Char('x'));
            const qsizetype without = encodeNoteFile(note, writer, keys).size();
            const qsizetype with = encodeNoteFile(note, writer, keys, *vector).size();
            QVERIFY2(with - without <= noteVectorRoom, qPrintable(QString::number(with - without)));
        }
    }
}

void TestNoteFile::goldenFilesDecode_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("index");
    // Runs parallel to goldenNotes: the loop index picks both the row name here and the expected
    // note there, so a new golden note needs a name here and a higher loop limit.
    const char *kinds[] = {"note", "conflict copy", "tombstone", "note with a vector", "tombstone with a vector"};
    for (const char *target : {"plain", "encrypted"}) {
        for (int i = 0; i < 5; ++i)
            QTest::addRow("%s %s", target, kinds[i]) << QString::fromLatin1(target) << i;
    }
}

// Files written by another writer from the format alone: a reader that got a member, the associated
// data, the Base64 or the sealing wrong fails here even when the program's own writer made the same
// mistake.
void TestNoteFile::goldenFilesDecode()
{
    QFETCH(QString, target);
    QFETCH(int, index);
    const GoldenNote golden = goldenNotes().at(index);
    const QByteArray data = goldenFile(target, notePath(golden.note.id));
    QVERIFY(!data.isEmpty());
    const SyncKeys keys = target == QLatin1String("encrypted") ? m_golden : SyncKeys{};
    const DecodedNoteFile read = decodeNoteFile(data, golden.note.id, keys);
    QCOMPARE(read.fault, NoteFileFault::None);
    QCOMPARE(fields(*read.note), fields(golden.note));
    QCOMPARE(read.writer, golden.deviceId);
    // Compared as text, so that a failure shows the two histories.
    QCOMPARE(read.vector.value_or(VersionVector()).toText(), golden.vector.toText());
}

void TestNoteFile::plainFilesAreWrittenByteForByte_data()
{
    // The indexes follow the order of goldenNotes. sealedFilesReadBack uses the same rows.
    QTest::addColumn<int>("index");
    QTest::newRow("note") << 0;
    QTest::newRow("conflict copy") << 1;
    QTest::newRow("tombstone") << 2;
    QTest::newRow("note with a vector") << 3;
    QTest::newRow("tombstone with a vector") << 4;
}

void TestNoteFile::plainFilesAreWrittenByteForByte()
{
    QFETCH(int, index);
    const GoldenNote golden = goldenNotes().at(index);
    const QByteArray expected = goldenFile(QStringLiteral("plain"), notePath(golden.note.id));
    QVERIFY(!expected.isEmpty());
    // Compares raw bytes, so the order of members, the spacing, the escapes and the spelling of
    // numbers all count. The notes with an empty vector must also come out exactly as their golden
    // files.
    QCOMPARE(encodeNoteFile(golden.note, golden.deviceId, {}, golden.vector), expected);
}

void TestNoteFile::sealedFilesReadBack_data()
{
    // Calling the other function adds its rows to the table of this test.
    plainFilesAreWrittenByteForByte_data();
}

// Sealing takes a fresh nonce every time, so the golden files cannot be matched byte for byte; what this
// writer seals under the golden target's key must read back as the note it was.
void TestNoteFile::sealedFilesReadBack()
{
    QFETCH(int, index);
    const GoldenNote golden = goldenNotes().at(index);
    const QByteArray data = encodeNoteFile(golden.note, golden.deviceId, m_golden, golden.vector);
    QVERIFY(!data.isEmpty());
    QVERIFY(data != goldenFile(QStringLiteral("encrypted"), notePath(golden.note.id)));
    const DecodedNoteFile read = decodeNoteFile(data, golden.note.id, m_golden);
    QCOMPARE(read.fault, NoteFileFault::None);
    QCOMPARE(fields(*read.note), fields(golden.note));
    QCOMPARE(read.vector.value_or(VersionVector()), golden.vector);
    // Sealed with the content: nothing of the history shows in the clear.
    QVERIFY(!data.contains("versionVector"));
}

void TestNoteFile::namesNoteFiles_data()
{
    // An expected id that is empty means that the name must be refused.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    const QString id = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    QTest::newRow("a note file") << id + ".json" << id;
    QTest::newRow("every hex digit") << "01234567-89ab-cdef-0123-456789abcdef.json"
                                     << "01234567-89ab-cdef-0123-456789abcdef";
    QTest::newRow("upper-case hex") << "0190A1B2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.json"
                                    << "";
    // This row and the two after it keep the length of a real name and misplace or drop the
    // dashes, so a check of the length alone would not refuse them.
    QTest::newRow("a dash one place early") << "0190a1b-2c3d4-7e5f-8a9b-0c1d2e3f4a5b.json"
                                            << "";
    QTest::newRow("a dash one place late") << "0190a1b2c-3d4-7e5f-8a9b-0c1d2e3f4a5b.json"
                                           << "";
    QTest::newRow("no dashes") << "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b0000.json"
                               << "";
    QTest::newRow("a letter beyond hex") << "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g.json"
                                         << "";
    QTest::newRow("one digit short") << "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5.json"
                                     << "";
    QTest::newRow("one digit more") << "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5bb.json"
                                    << "";
    QTest::newRow("upper-case extension") << id + ".JSON"
                                          << "";
    // As long as ".json" and different in its last letter alone, so the extension has to be
    // compared to its end.
    QTest::newRow("another extension of the same length") << id + ".jsoo"
                                                          << "";
    QTest::newRow("a conflict artefact") << id + " (conflicted copy).json"
                                         << "";
    QTest::newRow("a temporary file") << id + ".json.tmp"
                                      << "";
    QTest::newRow("a prefix") << "." + id + ".json"
                              << "";
    QTest::newRow("the id alone") << id << "";
    // A name shorter than an id must be refused without reading characters that are not there.
    QTest::newRow("empty") << ""
                           << "";
}

// The shortcut for note file names says what the pattern says, for the names it takes and the ones it
// leaves to the pattern.
void TestNoteFile::namesNoteFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    // Both ways of reading a name are held to the same expected id. If one is changed without the
    // other, a row here fails.
    QCOMPARE(noteIdOfFileName(name), id);
    const QRegularExpressionMatch match = noteFileNamePattern().match(name);
    QCOMPARE(match.hasMatch() ? match.captured(1) : QString(), id);
}

// Runs the tests under QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestNoteFile)
#include "TestNoteFile.moc"
