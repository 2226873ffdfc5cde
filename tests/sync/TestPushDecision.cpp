// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/PushDecision.h"

#include "sync/NoteFile.h"

#include <QTest>

using namespace corkwren;

namespace {

// Both ids stay fixed for all rows: decidePush gets this one as the writing device, while peer
// appears only as another device's counter in the base vector.
const QString writer = QStringLiteral("0190a000-0000-7000-8000-00000000000a");
const QString peer = QStringLiteral("0190a000-0000-7000-8000-00000000000b");

// How a note stands against its sync item, or against the version it builds on.
enum class Agreed
{
    // Leaves facts.item or facts.base unset instead of filling in an empty value.
    Nothing,     // no item, or no version known
    SameContent, // on the note's own content
    Other        // on other content
};

} // namespace

// Qt Test pairs the slot with its _data function by name and runs it once per row, each time with
// a fresh PushFacts, so no row depends on another.
class TestPushDecision : public QObject
{
    Q_OBJECT

private slots:
    void decidesEachNote_data();
    void decidesEachNote();
};

void TestPushDecision::decidesEachNote_data()
{
    // Each row must stream its values in exactly this column order and with these types. The first
    // eight columns are input, the last four the expected decision.
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("id"); // empty: a note id
    QTest::addColumn<bool>("unreadable");
    // Item and etag settle whether and under which condition a note is written; base and
    // writerCounter settle the vector written with it.
    QTest::addColumn<Agreed>("item");
    QTest::addColumn<QString>("etag"); // of the item
    QTest::addColumn<Agreed>("base");
    QTest::addColumn<qint64>("writerCounter"); // in the base vector
    QTest::addColumn<PushAction>("action");
    QTest::addColumn<WriteMode>("mode");
    QTest::addColumn<bool>("newContent");
    QTest::addColumn<qint64>("writtenCounter"); // the writer's counter in the vector written

    const auto none = Agreed::Nothing;
    const auto same = Agreed::SameContent;
    const auto other = Agreed::Other;
    const QString noId;
    const QString noTag;
    // The quotes belong to the value, as in an HTTP entity tag, and the tag has to come back
    // unchanged in the write condition.
    const QString tag = QStringLiteral("\"e1\"");
    // Never on the target.
    QTest::newRow("new note with text") << "milk" << false << noId << false << none << noTag << none << qint64(0)
                                        << PushAction::Write << WriteMode::CreateOnly << true << qint64(1);
    // For every action but Write, the mode, newContent and writtenCounter values are fillers: the
    // test returns before comparing them.
    QTest::newRow("new empty note") << "" << false << noId << false << none << noTag << none << qint64(0)
                                    << PushAction::Skip << WriteMode::Overwrite << false << qint64(0);
    QTest::newRow("deleted before its first pass")
        << "milk" << true << noId << false << none << noTag << none << qint64(0) << PushAction::Skip
        << WriteMode::Overwrite << false << qint64(0);
    // On the target.
    QTest::newRow("in sync") << "milk" << false << noId << false << same << tag << same << qint64(2)
                             << PushAction::InSync << WriteMode::Overwrite << false << qint64(0);
    // The content hash is taken with the deleted flag set, so SameContent here means that the item
    // already records the tombstone.
    QTest::newRow("tombstone in sync") << "milk" << true << noId << false << same << tag << same << qint64(2)
                                       << PushAction::InSync << WriteMode::Overwrite << false << qint64(0);
    QTest::newRow("edited here") << "milk" << false << noId << false << other << tag << other << qint64(2)
                                 << PushAction::Write << WriteMode::IfMatch << true << qint64(3);
    // An empty body is skipped only while the note has no item. Here the target holds other text,
    // so the emptying has to be sent.
    QTest::newRow("emptied here") << "" << false << noId << false << other << tag << other << qint64(2)
                                  << PushAction::Write << WriteMode::IfMatch << true << qint64(3);
    QTest::newRow("deleted here") << "milk" << true << noId << false << other << tag << other << qint64(2)
                                  << PushAction::Write << WriteMode::IfMatch << true << qint64(3);
    // With no base the vector starts afresh: the writer gets 1 and the peer's counter reads 0.
    QTest::newRow("edited here, no version known")
        << "milk" << false << noId << false << other << tag << none << qint64(0) << PushAction::Write
        << WriteMode::IfMatch << true << qint64(1);
    // The file went missing: written again, and what the note builds on already keeps its vector.
    QTest::newRow("file gone, content as it was")
        << "milk" << false << noId << false << other << noTag << same << qint64(2) << PushAction::Write
        << WriteMode::CreateOnly << false << qint64(2);
    // Unlike the row before, the base has other content, so the writer's counter goes from 2 to 3
    // instead of staying at 2.
    QTest::newRow("file gone, edited since") << "milk" << false << noId << false << other << noTag << other << qint64(2)
                                             << PushAction::Write << WriteMode::CreateOnly << true << qint64(3);
    // What no file may carry, or what must not be overwritten.
    QTest::newRow("file unreadable here") << "milk" << false << noId << true << other << tag << other << qint64(2)
                                          << PushAction::Skip << WriteMode::Overwrite << false << qint64(0);
    QTest::newRow("damaged id") << "milk" << false << QStringLiteral("not-a-note-id") << false << none << noTag << none
                                << qint64(0) << PushAction::Unsendable << WriteMode::Overwrite << false << qint64(0);
    // New content needs the writer's counter raised by one, which is impossible at maxCounter, so
    // nothing is written.
    QTest::newRow("history full, edited here")
        << "milk" << false << noId << false << other << tag << other << VersionVector::maxCounter
        << PushAction::Unsendable << WriteMode::Overwrite << false << qint64(0);
    // The base already has this content, so no increment is needed and even a full counter can be
    // written again.
    QTest::newRow("history full, written again as it was")
        << "milk" << false << noId << false << other << noTag << same << VersionVector::maxCounter << PushAction::Write
        << WriteMode::CreateOnly << false << VersionVector::maxCounter;
}

// The rule of the push, note by note, without a target: whether a note is written, under which
// condition, and with which version.
void TestPushDecision::decidesEachNote()
{
    QFETCH(QString, body);
    QFETCH(bool, deleted);
    QFETCH(QString, id);
    QFETCH(bool, unreadable);
    QFETCH(Agreed, item);
    QFETCH(QString, etag);
    QFETCH(Agreed, base);
    QFETCH(qint64, writerCounter);
    QFETCH(PushAction, action);
    QFETCH(WriteMode, mode);
    QFETCH(bool, newContent);
    QFETCH(qint64, writtenCounter);

    PushFacts facts;
    facts.note.id = id.isEmpty() ? QStringLiteral("0190a000-0000-7000-8000-0000000000f1") : id;
    facts.note.body = body;
    facts.note.color = QStringLiteral("yellow");
    facts.note.deleted = deleted;
    facts.note.rev = 7;
    facts.unreadable = unreadable;
    facts.writer = writer;
    // Taken only after the note's fields are set, because SameContent rows hand this value back as
    // the hash of the item or base.
    const QString hash = contentHash(facts.note);
    // Stands for any other content; it only has to differ from the note's real hash.
    const QString otherHash = QStringLiteral("f00d");
    if (item != Agreed::Nothing)
        facts.item = SyncItem{item == Agreed::SameContent ? hash : otherHash, etag, 5};
    if (base != Agreed::Nothing) {
        QJsonObject counters{{peer, 4}};
        // A counter of 0 is expressed by leaving the device out. JSON numbers pass through double
        // here, which is exact for whole numbers up to 2^53, so maxCounter must stay within that
        // to arrive unchanged.
        if (writerCounter > 0)
            counters.insert(writer, double(writerCounter));
        facts.base = NoteVersion{*VersionVector::fromJson(counters), base == Agreed::SameContent ? hash : otherHash};
    }

    const PushDecision decision = decidePush(facts);
    // Checked first, since it decides which of the later comparisons apply to the row.
    QCOMPARE(decision.action, action);
    // The versions are read for exactly the notes that would be written.
    QCOMPARE(needsVersion(facts), action == PushAction::Write || decision.reason == Unsendable::FullHistory);
    // The id column tells the two reasons apart: a row that supplies its own id expects DamagedId,
    // one using the default id expects FullHistory.
    if (action == PushAction::Unsendable)
        QCOMPARE(decision.reason, id.isEmpty() ? Unsendable::FullHistory : Unsendable::DamagedId);
    if (action != PushAction::Write)
        return;
    QCOMPARE(decision.hash, hash);
    QCOMPARE(decision.condition.mode, mode);
    // A tag may accompany IfMatch only; the other modes must leave it empty.
    QCOMPARE(decision.condition.etag, mode == WriteMode::IfMatch ? etag : QString());
    QCOMPARE(decision.newContent, newContent);
    QCOMPARE(decision.version.contentHash, hash);
    // For "edited here" the base vector {peer: 4, writer: 2} must become {peer: 4, writer: 3}.
    QCOMPARE(decision.version.vector.counter(writer), writtenCounter);
    // Whatever this device writes keeps every counter it has seen.
    QCOMPARE(decision.version.vector.counter(peer), base == Agreed::Nothing ? 0 : 4);
}

// No application object is created, so the code under test must manage without an event loop.
QTEST_APPLESS_MAIN(TestPushDecision)
#include "TestPushDecision.moc"
