// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SyncTestDevice.h"

#include "sync/Crypto.h"
#include "sync/NoteFile.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace corkwren;

class TestNoteFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void contentHashCoversContentOnly();
    void tombstoneKeepsOnlyItsColour();
    void roundTrip_data();
    void roundTrip();
    void rejectsTampering_data();
    void rejectsTampering();
    void aadNamesEveryClearMember();
    void jsonNumbersNeverOverflow_data();
    void jsonNumbersNeverOverflow();

private:
    QByteArray writeFile(const Note &note, bool encrypted);
    std::optional<Note> readFile(const QByteArray &data, const QString &id, bool encrypted);
    Note sample() const;

    std::unique_ptr<SyncTestTarget> m_target;
    std::unique_ptr<SyncTestDevice> m_device;
    SyncKeys m_sealed;
};

void TestNoteFile::init()
{
    m_target = std::make_unique<SyncTestTarget>(SyncTestTarget::Folder);
    m_device = std::make_unique<SyncTestDevice>(*m_target);
    m_sealed = SyncKeys{true, QStringLiteral("0190a000-0000-7000-8000-00000000000a"), generateKey()};
}

void TestNoteFile::cleanup()
{
    m_device.reset();
    m_target.reset();
}

Note TestNoteFile::sample() const
{
    Note note;
    note.id = QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b");
    note.body = QStringLiteral("Milk, eggs\nand \u00e9clairs \U0001F370");
    note.color = QStringLiteral("pink");
    note.createdAt = utcFromMSecs(1734000000123);
    note.updatedAt = utcFromMSecs(1734000999456);
    note.rev = 17;
    note.conflictOf = QStringLiteral("0190a1b2-0000-7000-8000-000000000001");
    return note;
}

QByteArray TestNoteFile::writeFile(const Note &note, bool encrypted)
{
    FolderBackend folder(m_target->localPath());
    SyncEngine engine(*m_device->store, folder, encrypted ? m_sealed : SyncKeys{});
    return engine.noteFileData(note);
}

std::optional<Note> TestNoteFile::readFile(const QByteArray &data, const QString &id, bool encrypted)
{
    FolderBackend folder(m_target->localPath());
    SyncEngine engine(*m_device->store, folder, encrypted ? m_sealed : SyncKeys{});
    return engine.parseNoteFile(data, id);
}

void TestNoteFile::contentHashCoversContentOnly()
{
    const Note note = sample();
    Note later = note;
    later.updatedAt = later.updatedAt.addSecs(60);
    later.rev = 99;
    later.createdAt = utcFromMSecs(0);
    QCOMPARE(contentHash(later), contentHash(note));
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
    Note dismissed = note;
    dismissed.conflictOf.clear();
    QVERIFY(contentHash(dismissed) != contentHash(note));
}

void TestNoteFile::tombstoneKeepsOnlyItsColour()
{
    Note note = sample();
    note.deleted = true;
    QCOMPARE(contentHash(note), QStringLiteral("deleted"));
    const QJsonObject content = noteContent(note);
    QCOMPARE(content.value(QStringLiteral("body")).toString(), QString());
    QCOMPARE(content.value(QStringLiteral("conflictOf")).toString(), QString());
    QCOMPARE(content.value(QStringLiteral("color")).toString(), QStringLiteral("pink"));
    const QJsonObject file = QJsonDocument::fromJson(writeFile(note, false)).object();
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
    Note note = sample();
    note.deleted = deleted;
    const QByteArray data = writeFile(note, encrypted);
    QVERIFY(!data.isEmpty());
    const QJsonObject file = QJsonDocument::fromJson(data).object();
    QCOMPARE(file.value(QStringLiteral("v")).toInt(), 1);
    QCOMPARE(file.value(QStringLiteral("deviceId")).toString(), m_device->store->deviceId());
    QCOMPARE(file.contains(QStringLiteral("content")), !encrypted);
    QCOMPARE(file.contains(QStringLiteral("sealed")), encrypted);
    QCOMPARE(file.contains(QStringLiteral("keyId")), encrypted);
    if (encrypted)
        QVERIFY2(!data.contains("clairs") && !data.contains("pink"), "sealed content must not show in the clear");
    QVERIFY(noteFileNamePattern().match(notePath(note.id).section(QLatin1Char('/'), -1)).hasMatch());

    const std::optional<Note> read = readFile(data, note.id, encrypted);
    QVERIFY(read);
    QCOMPARE(read->id, note.id);
    QCOMPARE(read->body, deleted ? QString() : note.body);
    QCOMPARE(read->color, note.color);
    QCOMPARE(read->conflictOf, deleted ? QString() : note.conflictOf);
    QCOMPARE(read->createdAt.toMSecsSinceEpoch(), note.createdAt.toMSecsSinceEpoch());
    QCOMPARE(read->updatedAt.toMSecsSinceEpoch(), note.updatedAt.toMSecsSinceEpoch());
    QCOMPARE(read->deleted, deleted);
    QCOMPARE(read->rev, note.rev);
    QVERIFY(read->geometry.isNull());

    // The other kind of target cannot read it: a sealed note needs the key, a plain one is refused by
    // a device that expects sealed files.
    QVERIFY(!readFile(data, note.id, !encrypted));
}

void TestNoteFile::rejectsTampering_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("readable");
    const QString otherId = QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-000000000000");
    for (bool encrypted : {true, false}) {
        const char *kind = encrypted ? "sealed" : "plain";
        QTest::addRow("%s: v 2", kind) << encrypted << "v" << QJsonValue(2) << false;
        QTest::addRow("%s: v \"1\"", kind) << encrypted << "v" << QJsonValue(QStringLiteral("1")) << false;
        QTest::addRow("%s: v missing", kind) << encrypted << "v" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::addRow("%s: moved to another note's name", kind)
            << encrypted << "id" << QJsonValue(otherId) << !encrypted;
        // The clear members are bound to sealed content only.
        QTest::addRow("%s: updatedAt", kind) << encrypted << "updatedAt" << QJsonValue(1.0) << !encrypted;
        QTest::addRow("%s: createdAt", kind) << encrypted << "createdAt" << QJsonValue(2.0) << !encrypted;
        QTest::addRow("%s: deleted", kind) << encrypted << "deleted" << QJsonValue(true) << !encrypted;
        QTest::addRow("%s: rev", kind) << encrypted << "rev" << QJsonValue(18.0) << !encrypted;
        QTest::addRow("%s: deviceId", kind) << encrypted << "deviceId" << QJsonValue(otherId) << !encrypted;
    }
    QTest::newRow("sealed: keyId") << true << "keyId" << QJsonValue(QStringLiteral("another key")) << false;
    QTest::newRow("sealed: sealed garbage") << true << "sealed" << QJsonValue(QStringLiteral("AAAA")) << false;
    QTest::newRow("plain: content and sealed") << false << "sealed" << QJsonValue(QStringLiteral("AAAA")) << false;
    QTest::newRow("plain: no content") << false << "content" << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("plain: content not an object") << false << "content" << QJsonValue(5) << true;
}

void TestNoteFile::rejectsTampering()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(bool, readable);
    const Note note = sample();
    const QByteArray original = writeFile(note, encrypted);
    QVERIFY(readFile(original, note.id, encrypted));
    QVERIFY2(!readFile(original, QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-111111111111"), encrypted),
             "a file whose id differs from its name is not that note");
    QJsonObject file = QJsonDocument::fromJson(original).object();
    if (value.isUndefined())
        file.remove(member);
    else
        file.insert(member, value);
    // A renamed file carries its new id in its name, so the id check alone cannot catch a moved file.
    const QString id = member == QLatin1String("id") ? value.toString() : note.id;
    QCOMPARE(bool(readFile(QJsonDocument(file).toJson(), id, encrypted)), readable);
    QVERIFY(!readFile("not json at all", note.id, encrypted));
    QVERIFY(!readFile("[1, 2, 3]", note.id, encrypted));
}

void TestNoteFile::aadNamesEveryClearMember()
{
    Note note = sample();
    note.deleted = true;
    note.createdAt = utcFromMSecs(-5);
    QCOMPARE(noteAad(note, QStringLiteral("dev")),
             QByteArray(noteLabel) + "|0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b|-5|1734000999456|1|17|dev");
    QCOMPARE(qsizetype(sizeof(noteLabel) - 1), 16);
}

void TestNoteFile::jsonNumbersNeverOverflow_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << QByteArray("1734000999456") << qint64(1734000999456);
    QTest::newRow("exponent") << QByteArray("1.7e12") << qint64(1700000000000);
    QTest::newRow("negative") << QByteArray("-42") << qint64(-42);
    QTest::newRow("huge") << QByteArray("1e300") << qint64(0);
    QTest::newRow("just beyond 2^63") << QByteArray("9223372036854775808") << qint64(0);
    QTest::newRow("text") << QByteArray("\"12\"") << qint64(0);
    QTest::newRow("null") << QByteArray("null") << qint64(0);
}

void TestNoteFile::jsonNumbersNeverOverflow()
{
    QFETCH(QByteArray, number);
    QFETCH(qint64, expected);
    const QJsonObject object = QJsonDocument::fromJson("{\"n\": " + number + "}").object();
    QCOMPARE(jsonInt64(object.value(QStringLiteral("n"))), expected);
    // A file with such times still parses; it just carries odd values rather than crashing the pass.
    const QByteArray file = "{\"v\": 1, \"id\": \"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b\", \"rev\": " + number +
                            ", \"updatedAt\": " + number + ", \"content\": {\"body\": \"x\"}}";
    const std::optional<Note> read = readFile(file, sample().id, false);
    QVERIFY(read);
    QCOMPARE(read->rev, expected);
}

QTEST_GUILESS_MAIN(TestNoteFile)
#include "TestNoteFile.moc"
