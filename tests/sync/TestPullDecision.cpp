// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/PullDecision.h"

#include "sync/NoteFile.h"

#include <QJsonObject>
#include <QTest>

using namespace corkwren;

namespace {

const QString here = QStringLiteral("0190a000-0000-7000-8000-00000000000a");
const QString peer = QStringLiteral("0190a000-0000-7000-8000-00000000000b");

// Where the remote file's history stands against the one the local content builds on, {here: 1, peer: 1}.
enum class History
{
    Newer,      // {here: 1, peer: 2}: it builds on the local basis
    Older,      // {here: 1}: the local content builds on a later version
    Concurrent, // {peer: 2}: neither builds on the other
    Same,       // {here: 1, peer: 1}
    None        // no vectors on either side (a file or a database from before them)
};

// A cell of the table: "-" for nothing, "(deleted)" for a tombstone, else a body.
std::optional<Note> noteFrom(const QString &cell, const QString &color = QStringLiteral("yellow"))
{
    if (cell == QLatin1String("-"))
        return std::nullopt;
    Note note;
    note.id = QStringLiteral("0190a000-0000-7000-8000-0000000000f1");
    note.color = color;
    note.deleted = cell == QLatin1String("(deleted)");
    note.body = note.deleted ? QString() : cell;
    note.rev = 3;
    return note;
}

VersionVector vector(std::initializer_list<std::pair<QString, int>> counters)
{
    QJsonObject json;
    for (const auto &[device, counter] : counters)
        json.insert(device, counter);
    return *VersionVector::fromJson(json);
}

} // namespace

class TestPullDecision : public QObject
{
    Q_OBJECT

private slots:
    void decidesEachFile_data();
    void decidesEachFile();
};

void TestPullDecision::decidesEachFile_data()
{
    QTest::addColumn<QString>("local");       // the local note
    QTest::addColumn<QString>("remoteColor"); // the file's colour; every other is yellow
    QTest::addColumn<QString>("lastText");    // the text a deleted local row still keeps
    QTest::addColumn<QString>("base");        // the content the local note builds on
    QTest::addColumn<QString>("agreed");      // the content of the sync item
    QTest::addColumn<bool>("unsynced");       // the change log holds an edit not yet sent
    QTest::addColumn<QString>("remote");      // what the file holds
    QTest::addColumn<History>("history");
    QTest::addColumn<PullAction>("action");

    const QString none = QStringLiteral("-");
    const QString yellow = QStringLiteral("yellow");
    const QString tomb = QStringLiteral("(deleted)");
    using H = History;
    using A = PullAction;
    // clang-format off
    QTest::newRow("new here")                      << none    << yellow << "" << none << none << false << "soy" << H::Newer      << A::Insert;
    QTest::newRow("changed there only")            << "milk"  << yellow << "" << "milk" << none << false << "soy" << H::Newer    << A::Apply;
    QTest::newRow("changed on both sides")         << "oat"   << yellow << "" << "milk" << none << false << "soy" << H::Newer    << A::ApplyKeepingCopy;
    QTest::newRow("concurrent, edited here")       << "oat"   << yellow << "" << "milk" << none << false << "soy" << H::Concurrent << A::ApplyKeepingCopy;
    QTest::newRow("concurrent, unchanged here")    << "milk"  << yellow << "" << "milk" << none << false << "soy" << H::Concurrent << A::ApplyKeepingCopy;
    QTest::newRow("older there")                   << "oat"   << yellow << "" << "milk" << none << false << "soy" << H::Older    << A::Keep;
    QTest::newRow("same history, its basis")       << "oat"   << yellow << "" << "milk" << none << false << "milk" << H::Same    << A::Keep;
    QTest::newRow("same history, other content")   << "oat"   << yellow << "" << "milk" << none << false << "soy" << H::Same     << A::ApplyKeepingCopy;
    QTest::newRow("holds the file's content")      << "soy"   << yellow << "" << "milk" << none << false << "soy" << H::Concurrent << A::Keep;
    // Only text is worth a copy.
    QTest::newRow("only recoloured there")         << "milk"  << "green" << "" << "milk" << none << false << "milk" << H::Concurrent << A::Apply;
    QTest::newRow("emptied here")                  << ""      << yellow << "" << "milk" << none << false << "soy" << H::Concurrent << A::Apply;
    QTest::newRow("deleted here, edited there")    << tomb    << yellow << "milk" << "milk" << none << false << "soy" << H::Newer << A::Apply;
    QTest::newRow("deleted there, edited here")    << "oat"   << yellow << "" << "milk" << none << false << tomb << H::Newer    << A::ApplyKeepingCopy;
    QTest::newRow("deleted there only")            << "milk"  << yellow << "" << "milk" << none << false << tomb << H::Newer    << A::Apply;
    // Brought back elsewhere from "Recently deleted": the text this row kept is not lost.
    QTest::newRow("brought back, other text")      << tomb    << yellow << "oat" << tomb << none << false << "soy" << H::Newer  << A::ApplyKeepingCopy;
    QTest::newRow("brought back, same text")       << tomb    << yellow << "soy" << tomb << none << false << "soy" << H::Newer  << A::Apply;
    // Without vectors the sync item tells, and without one the change log.
    QTest::newRow("no vectors, edited since agreed") << "oat" << yellow << "" << none << "milk" << false << "soy" << H::None << A::ApplyKeepingCopy;
    QTest::newRow("no vectors, as agreed")         << "milk"  << yellow << "" << none << "milk" << false << "soy" << H::None  << A::Apply;
    QTest::newRow("no vectors, file as agreed")    << "oat"   << yellow << "" << none << "soy" << false << "soy" << H::None    << A::Keep;
    QTest::newRow("no vectors, unsent edit")       << "oat"   << yellow << "" << none << none << true << "soy" << H::None      << A::ApplyKeepingCopy;
    QTest::newRow("no vectors, nothing unsent")    << "oat"   << yellow << "" << none << none << false << "soy" << H::None     << A::Apply;
    // clang-format on
}

// The rule of the pull, file by file, without a target or a store.
void TestPullDecision::decidesEachFile()
{
    QFETCH(QString, local);
    QFETCH(QString, remoteColor);
    QFETCH(QString, lastText);
    QFETCH(QString, base);
    QFETCH(QString, agreed);
    QFETCH(bool, unsynced);
    QFETCH(QString, remote);
    QFETCH(History, history);
    QFETCH(PullAction, action);

    PullFacts facts;
    facts.local = noteFrom(local);
    if (facts.local && facts.local->deleted)
        facts.local->body = lastText;
    facts.remote = *noteFrom(remote, remoteColor);
    const VersionVector basis = vector({{here, 1}, {peer, 1}});
    if (base != QLatin1String("-"))
        facts.base = NoteVersion{basis, contentHash(*noteFrom(base))};
    if (agreed != QLatin1String("-"))
        facts.agreed = SyncItem{contentHash(*noteFrom(agreed)), QStringLiteral("\"e1\""), 2};
    facts.unsyncedEdits = unsynced;
    switch (history) {
    case History::Newer:
        facts.remoteVector = vector({{here, 1}, {peer, 2}});
        break;
    case History::Older:
        facts.remoteVector = vector({{here, 1}});
        break;
    case History::Concurrent:
        facts.remoteVector = vector({{peer, 2}});
        break;
    case History::Same:
        facts.remoteVector = basis;
        break;
    case History::None:
        break;
    }

    const PullDecision decision = decidePull(facts);
    QCOMPARE(decision.action, action);
    // The change log is read only where nothing else can tell.
    QCOMPARE(needsChangeLog(facts), facts.local && !facts.agreed && history == History::None);
    const QString remoteHash = contentHash(facts.remote);
    if (action == PullAction::Keep) {
        QCOMPARE(decision.localOnTarget, contentHash(*facts.local) == remoteHash);
        return;
    }
    // Whatever takes the remote version holds it, with the file's own history: none of the local
    // version's counters that the file does not carry.
    QVERIFY(decision.localOnTarget);
    QCOMPARE(decision.version.has_value(), facts.remoteVector || facts.base);
    if (facts.remoteVector) {
        QCOMPARE(decision.version->contentHash, remoteHash);
        QCOMPARE(decision.version->vector, *facts.remoteVector);
    }
}

QTEST_APPLESS_MAIN(TestPullDecision)
#include "TestPullDecision.moc"
