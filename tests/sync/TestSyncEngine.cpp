// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SyncTestDevice.h"

#include "support/RefusedWrites.h"
#include "sync/Crypto.h"
#include "sync/DevicePasses.h"
#include "sync/NoteFile.h"
#include "sync/SyncLedger.h"
#include "sync/TargetProbe.h"
#include "sync/backends/DavEtag.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace corkwren;

// Devices are stores on separate database files sharing one target folder. Every test runs twice,
// against a plain and an encrypted target, and ends by comparing the whole state of every device with
// the files on the target.
class TestSyncEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void editReachesOtherDevice();
    void differentEditsMakeOneConflictCopy_data();
    void differentEditsMakeOneConflictCopy();
    void sameEditOnBothSidesIsNoConflict();
    void conflictCopyNamesItsDevice();
    void deletions_data();
    void deletions();
    void restoredNoteReturnsEverywhere_data();
    void restoredNoteReturnsEverywhere();
    void emptyNoteWaitsForText();
    void removedFileIsWrittenAgain_data();
    void removedFileIsWrittenAgain();
    void tooLongNotesAreNotWritten_data();
    void tooLongNotesAreNotWritten();
    void foreignNamesAreIgnored();
    void unreadableFilesAreLeftAlone_data();
    void unreadableFilesAreLeftAlone();
    void peerHistoriesBeyondTheBounds_data();
    void peerHistoriesBeyondTheBounds();
    void tagOnlyChangeIsNoConflict();
    void changedWritesEndAfterThreeCycles();
    void failedWriteInABatchKeepsTheOthers();
    void cancellation();
    void backendFailureStopsThePass_data();
    void backendFailureStopsThePass();
    void timeLimitStopsASlowPass();
    void storeFailureStopsThePass();
    void noOpPassTouchesNoNoteFile();
    void quietPassPushesEveryChange_data();
    void quietPassPushesEveryChange();
    void probeComesOnceBeforeTheFirstNoteWrite();
    void probeFilesLeftBehindDisturbNothing();
    void pushWritesUnderTheWriteLock();
    void lockHeldByAnotherDeviceWaitsForALaterPass();
    void lockReleasedWhileWaitingIsTakenInThatPass();
    void lockThatFailsFallsBackToReadingBack();
    void ownLockLeftBehindIsUsed();
    void exclusiveLocks_data();
    void exclusiveLocks();
    void syncLockRefreshesOncePerMinute();
    void racingOverwriteBecomesAConflict_data();
    void racingOverwriteBecomesAConflict();
    void racingConditionalWritesOnAFolderKeepBothEdits();
    void hostileEntriesOnAFolder_data();
    void hostileEntriesOnAFolder();
    void editDuringApplyIsNeverOverwritten_data();
    void editDuringApplyIsNeverOverwritten();
    void noEditLostWhileSyncing();
    void targetGoesBack_data();
    void targetGoesBack();
    void vanishedFileBringsNothingBack_data();
    void vanishedFileBringsNothingBack();
    void restoredTargetMakesNoCopies();
    void anotherMachinesFileCopiedOver();
    void editAfterRefusedWritesMakesNoCopy();
    void sameChangeOnTwoDevicesMakesOneCopy_data();
    void sameChangeOnTwoDevicesMakesOneCopy();
    void sameChangeKeptMakesNoLaterCopy_data();
    void sameChangeKeptMakesNoLaterCopy();
    void deletedCopyIsKeptAgainOnce_data();
    void deletedCopyIsKeptAgainOnce();
    void reconnectKeepsWhatWasAgreed_data();
    void reconnectKeepsWhatWasAgreed();
    void targetWithOlderCopiesRevertsNothing_data();
    void targetWithOlderCopiesRevertsNothing();
    void ownUnrecordedWriteIsNoRemoteEdit_data();
    void ownUnrecordedWriteIsNoRemoteEdit();
    void conflictArtefactsAreFolded_data();
    void conflictArtefactsAreFolded();
    void toolAndOwnFilesAreNoArtefacts();
    void damagedLocalIdsAreNotSent();
    void copiedDatabaseKeepsBothEdits_data();
    void copiedDatabaseKeepsBothEdits();
    void deviceRecordTellsWhetherTheIdIsShared_data();
    void deviceRecordTellsWhetherTheIdIsShared();
    void staleRestoreKeepsTheNewerText();
    void restoreSeesTheCopyOfAnEditThatMetTheDeletion_data();
    void restoreSeesTheCopyOfAnEditThatMetTheDeletion();
    void artefactAndPullKeepOneCopy();
    void recentlyDeletedFollowsWhenThisDeviceLearnt();

private:
    void stripVersionVectors();
    void setUpAgain(SyncTestDevice &device, const QString &location);
    bool encrypted() const;
    void putTextIntoTombstone(const QString &id, const QString &text);
    Note noteEditedOnA(const QString &edit);
    void verifyConverged(const QList<SyncTestDevice *> &devices);

    bool runsOverHttp();

    bool m_encrypted = false;
    // A target with write locks whose operations a cancel stops: Apache, rclone or the model of a server.
    bool m_webdav = false;
    bool m_apache = false;
    // Ignores write conditions, so notes go there only under the write lock: rclone or the model of it.
    bool m_rclone = false;
    bool m_model = false;                // the in-memory model of a server
    QHash<QString, QString> m_firstRows; // of each test and server row, its first data row
    std::unique_ptr<SyncTestTarget> m_target;
    std::unique_ptr<SyncTestDevice> m_a;
    std::unique_ptr<SyncTestDevice> m_b;
};

// The engine's logic runs on a folder and on the in-memory model of a server, plain and encrypted, and
// on the model taking conditions as plain writes, as rclone does. The real servers add one end-to-end
// row of each test (runsOverHttp).
void TestSyncEngine::initTestCase_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("folder plain") << int(SyncTestTarget::Folder) << false;
    QTest::newRow("folder encrypted") << int(SyncTestTarget::Folder) << true;
    QTest::newRow("memory plain") << int(SyncTestTarget::Memory) << false;
    QTest::newRow("memory encrypted") << int(SyncTestTarget::Memory) << true;
    QTest::newRow("memory ignoring conditions") << int(SyncTestTarget::MemoryIgnoringConditions) << false;
    QTest::newRow("webdav plain") << int(SyncTestTarget::WebDav) << false;
    QTest::newRow("webdav encrypted") << int(SyncTestTarget::WebDav) << true;
    QTest::newRow("rclone plain") << int(SyncTestTarget::Rclone) << false;
    QTest::newRow("rclone encrypted") << int(SyncTestTarget::Rclone) << true;
}

bool TestSyncEngine::encrypted() const
{
    return m_encrypted;
}

// Over HTTP each test runs as one end-to-end row on each server: its first data row, plain on Apache and
// encrypted on rclone, so that both kinds of note file cross the wire. The tests of what a server does
// that the model leaves out run every row on both servers: the request in flight that a cancel stops,
// tags that turn from weak to strong and the requests that costs, the probe, the write lock and rclone's
// writes under it, reading back without the lock, and batches with several writes under way at once.
bool TestSyncEngine::runsOverHttp()
{
    static const QSet<QString> everyRow = {
        QStringLiteral("failedWriteInABatchKeepsTheOthers"),
        QStringLiteral("cancellation"),
        QStringLiteral("noOpPassTouchesNoNoteFile"),
        QStringLiteral("probeComesOnceBeforeTheFirstNoteWrite"),
        QStringLiteral("pushWritesUnderTheWriteLock"),
        QStringLiteral("lockHeldByAnotherDeviceWaitsForALaterPass"),
        QStringLiteral("lockReleasedWhileWaitingIsTakenInThatPass"),
        QStringLiteral("lockThatFailsFallsBackToReadingBack"),
        QStringLiteral("ownLockLeftBehindIsUsed"),
        QStringLiteral("racingOverwriteBecomesAConflict"),
    };
    // Where the first row is not the one that meets the server: a failed write keeps what the pass
    // recorded, with the tags the server handed out.
    static const QHash<QString, QString> chosenRow = {
        {QStringLiteral("backendFailureStopsThePass"), QStringLiteral("write NetworkError")},
    };
    // As in the fault sweep, CORKWREN_FULL_SWEEP runs every row over HTTP too: the long form, for a change
    // to a backend or to what the engine asks of one.
    if (qEnvironmentVariableIsSet("CORKWREN_FULL_SWEEP"))
        return true;
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (everyRow.contains(function))
        return true;
    if (m_encrypted != m_rclone)
        return false;
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    if (chosenRow.contains(function))
        return row == chosenRow.value(function);
    const QString key = function + (m_rclone ? QStringLiteral(" rclone") : QStringLiteral(" apache"));
    auto first = m_firstRows.constFind(key);
    if (first == m_firstRows.constEnd())
        first = m_firstRows.insert(key, row);
    return *first == row;
}

void TestSyncEngine::init()
{
    {
        QFETCH_GLOBAL(bool, encrypted);
        QFETCH_GLOBAL(int, kind);
        m_encrypted = encrypted;
        m_model = kind == SyncTestTarget::Memory || kind == SyncTestTarget::MemoryIgnoringConditions;
        m_apache = kind == SyncTestTarget::WebDav;
        m_rclone = kind == SyncTestTarget::Rclone || kind == SyncTestTarget::MemoryIgnoringConditions;
        m_webdav = m_apache || m_rclone || m_model;
    }
    if (m_webdav && !m_model && !runsOverHttp())
        QSKIP("the engine's logic, run on the folder and the model (set CORKWREN_FULL_SWEEP to run it here)");
    if (m_apache && qEnvironmentVariableIsEmpty("CORKWREN_APACHE_ENV"))
        QSKIP("run through ctest for the Apache fixture");
    if (m_rclone && !m_model && qEnvironmentVariableIsEmpty("CORKWREN_RCLONE_ENV"))
        QSKIP("run through ctest for the rclone fixture");
    QFETCH_GLOBAL(int, kind);
    m_target = std::make_unique<SyncTestTarget>(SyncTestTarget::Kind(kind));
    QVERIFY2(m_target->isValid(), qPrintable(m_target->error()));
    m_a = std::make_unique<SyncTestDevice>(*m_target);
    m_b = std::make_unique<SyncTestDevice>(*m_target);
    QVERIFY(m_a->connect(encrypted()));
    QVERIFY(m_b->connect(encrypted()));
    QCOMPARE(m_a->keys.encrypted, encrypted());
    QCOMPARE(m_b->keys.key, m_a->keys.key);
}

void TestSyncEngine::cleanup()
{
    m_a.reset();
    m_b.reset();
    m_target.reset();
}

// A note that both devices have synced, then edited on A alone.
Note TestSyncEngine::noteEditedOnA(const QString &edit)
{
    const Note note = m_a->add(QStringLiteral("shared"));
    m_a->sync();
    m_b->sync();
    if (!m_a->store->setBody(note.id, edit))
        qFatal("could not edit a note to set up the test: %s", qPrintable(m_a->store->lastError()));
    return *m_a->store->note(note.id);
}

// Two more passes on every device write nothing, apply nothing and make no copy, and every device holds
// exactly what the target holds.
void TestSyncEngine::verifyConverged(const QList<SyncTestDevice *> &devices)
{
    for (int round = 0; round < 2; ++round) {
        for (SyncTestDevice *device : devices) {
            const SyncReport report = device->sync();
            QCOMPARE(report.status, SyncStatus::Synced);
            QCOMPARE(report.pushed, 0);
            QCOMPARE(report.pulled, 0);
            QCOMPARE(report.conflicts, 0);
            QVERIFY(report.changedNotes.isEmpty());
        }
    }
    QSet<QString> files;
    const QStringList target = targetState(*m_target, devices.first()->keys, &files);
    for (SyncTestDevice *device : devices)
        QCOMPARE(deviceState(*device->store, files), target);
}

void TestSyncEngine::editReachesOtherDevice()
{
    const Note note = m_a->add(QStringLiteral("first words"), QStringLiteral("green"));
    SyncReport report = m_a->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pushed, 1);
    QVERIFY(report.changedNotes.isEmpty());
    report = m_b->sync();
    QCOMPARE(report.pulled, 1);
    QCOMPARE(report.changedNotes, QSet<QString>{note.id});
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("first words"));
    QCOMPARE(m_b->store->note(note.id)->color, QStringLiteral("green"));

    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("second words")));
    QStringList trace;
    bool ifMatch = false;
    report = m_a->sync(
        [&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            if (call.operation == QLatin1String("write") && call.path == notePath(note.id))
                ifMatch = call.mode == WriteMode::IfMatch;
            return std::nullopt;
        },
        &trace);
    QCOMPARE(report.pushed, 1);
    QVERIFY2(ifMatch, "an edit of a synced note is written conditionally on its last etag");
    report = m_b->sync();
    QCOMPARE(report.pulled, 1);
    QCOMPARE(report.conflicts, 0);
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("second words"));
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::differentEditsMakeOneConflictCopy_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("both syncing all along") << false;
    // B stopped syncing, edited, and set up the same target again: without sync items every local note
    // counts as changed, so B's edit is kept beside A's.
    QTest::newRow("B reconnected meanwhile") << true;
}

void TestSyncEngine::differentEditsMakeOneConflictCopy()
{
    QFETCH(bool, reconnect);
    const Note note = m_a->add(QStringLiteral("shared"));
    m_a->sync();
    m_b->sync();
    if (reconnect) {
        QVERIFY(SyncLedger(*m_b->store).clearSyncState());
        QVERIFY(SyncLedger(*m_b->store).syncItems().isEmpty());
    }
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A")));
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("from B")));
    QCOMPARE(m_a->sync().pushed, 1);

    QList<InstrumentedBackend::Call> writes;
    const SyncReport report = m_b->sync([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
        if (call.operation == QLatin1String("write") && call.path.startsWith(targetNotesPath))
            writes << call;
        return std::nullopt;
    });
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pulled, 1);
    QCOMPARE(report.conflicts, 1);
    QCOMPARE(report.pushed, 1);
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("from A"));
    const QList<Note> notes = m_b->store->loadNotes();
    QCOMPARE(notes.size(), 2);
    const Note copy = notes[0].id == note.id ? notes[1] : notes[0];
    QCOMPARE(copy.body, QStringLiteral("from B"));
    QCOMPARE(copy.conflictOf, note.id);
    QCOMPARE(report.changedNotes, (QSet<QString>{note.id, copy.id}));
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes[0].path, notePath(copy.id));
    QCOMPARE(writes[0].mode, WriteMode::CreateOnly);

    QCOMPARE(m_a->sync().pulled, 1);
    QCOMPARE(m_a->store->conflictCount(), 1);
    verifyConverged({m_a.get(), m_b.get()});
}

// A device's record gives its host name (sealed on an encrypted target), and the device that receives
// another's conflict copy learns it for the copy's strip; a record of an older program, without one, leaves
// the copy unnamed until a record with a name comes with a later version of it.
void TestSyncEngine::conflictCopyNamesItsDevice()
{
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        QSKIP("this machine has no host name");
    const Note note = m_a->add(QStringLiteral("shared"));
    m_a->sync();
    m_b->sync();
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A")));
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("from B")));
    QCOMPARE(m_a->sync().pushed, 1);
    QCOMPARE(m_b->sync().conflicts, 1);
    QString copyId;
    for (const Note &stored : m_b->store->loadNotes()) {
        if (stored.conflictOf == note.id)
            copyId = stored.id;
    }
    QVERIFY(!copyId.isEmpty());

    const QString recordPath = targetDevicesPath + QStringLiteral("/%1.json").arg(m_b->store->deviceId());
    const QByteArray written = m_target->readFile(recordPath);
    QJsonObject record = QJsonDocument::fromJson(written).object();
    QCOMPARE(record.contains(QStringLiteral("hostName")), !encrypted());
    QCOMPARE(record.contains(QStringLiteral("sealedHostName")), encrypted());
    QCOMPARE(written.contains(host.toUtf8()), !encrypted());

    // As an older program wrote it.
    record.remove(QStringLiteral("hostName"));
    record.remove(QStringLiteral("sealedHostName"));
    QVERIFY(m_target->writeFile(recordPath, QJsonDocument(record).toJson()));
    QCOMPARE(m_a->sync().pulled, 1);
    QCOMPARE(m_a->store->conflictCount(), 1);
    QCOMPARE(SyncLedger(*m_a->store).conflictCopyOrigin(copyId), QString());

    QVERIFY(m_b->store->setBody(copyId, QStringLiteral("from B, edited again")));
    QCOMPARE(m_b->sync().pushed, 1);
    QCOMPARE(m_a->sync().pulled, 1);
    QCOMPARE(SyncLedger(*m_a->store).conflictCopyOrigin(copyId), host);
    // Its own copy names no other device.
    QCOMPARE(SyncLedger(*m_b->store).conflictCopyOrigin(copyId), QString());
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::sameEditOnBothSidesIsNoConflict()
{
    const Note note = m_a->add(QStringLiteral("draft"));
    m_a->sync();
    m_b->sync();
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("agreed")));
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("agreed")));
    m_a->sync();
    const SyncReport report = m_b->sync();
    QCOMPARE(report.pulled, 0);
    QCOMPARE(report.conflicts, 0);
    QCOMPARE(report.pushed, 0);
    QCOMPARE(m_b->store->loadNotes().size(), 1);
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::deletions_data()
{
    QTest::addColumn<bool>("otherEdits");
    QTest::addColumn<bool>("deleterSyncsFirst");
    QTest::addColumn<bool>("tombstoneKeepsText");
    QTest::addColumn<bool>("noteSurvives");
    QTest::addColumn<int>("copies");
    QTest::newRow("delete on A, B unchanged") << false << true << false << false << 0;
    QTest::newRow("delete on A first, B edited") << true << true << false << false << 1;
    // Another program wrote the tombstone and left in it the very text B has: the deletion must still
    // not take B's edit with it.
    QTest::newRow("delete on A first keeping B's text, B edited") << true << true << true << false << 1;
    QTest::newRow("edit on B first, A deleted") << true << false << false << true << 0;
}

// Rewrites a note file on the target as a writer that does not follow the format would: a tombstone that
// still carries text. Sealed files are sealed again, validly, under the target's key.
void TestSyncEngine::putTextIntoTombstone(const QString &id, const QString &text)
{
    const QString path = notePath(id);
    QJsonObject file = QJsonDocument::fromJson(m_target->readFile(path)).object();
    const std::optional<Note> tombstone = decodeNoteFile(m_target->readFile(path), id, m_a->keys).note;
    QVERIFY(tombstone && tombstone->deleted);
    const QJsonObject content{{QStringLiteral("body"), text},
                              {QStringLiteral("color"), tombstone->color},
                              {QStringLiteral("conflictOf"), QString()}};
    if (m_a->keys.encrypted) {
        const QByteArray aad = noteAad(*tombstone, file.value(QStringLiteral("deviceId")).toString());
        const QByteArray sealed = seal(m_a->keys.key, QJsonDocument(content).toJson(QJsonDocument::Compact), aad);
        file.insert(QStringLiteral("sealed"), QString::fromLatin1(sealed.toBase64()));
    } else {
        file.insert(QStringLiteral("content"), content);
    }
    QVERIFY(m_target->writeFile(path, QJsonDocument(file).toJson()));
}

void TestSyncEngine::deletions()
{
    QFETCH(bool, otherEdits);
    QFETCH(bool, deleterSyncsFirst);
    QFETCH(bool, tombstoneKeepsText);
    QFETCH(bool, noteSurvives);
    QFETCH(int, copies);

    const Note note = m_a->add(QStringLiteral("to be deleted?"));
    m_a->sync();
    m_b->sync();
    QVERIFY(m_a->store->deleteNote(note.id));
    if (otherEdits)
        QVERIFY(m_b->store->setBody(note.id, QStringLiteral("B still needs this")));
    SyncTestDevice *first = deleterSyncsFirst ? m_a.get() : m_b.get();
    SyncTestDevice *second = deleterSyncsFirst ? m_b.get() : m_a.get();
    QCOMPARE(first->sync().status, SyncStatus::Synced);
    if (tombstoneKeepsText)
        putTextIntoTombstone(note.id, QStringLiteral("B still needs this"));
    const SyncReport secondReport = second->sync();
    QCOMPARE(secondReport.status, SyncStatus::Synced);
    // The windows follow the notes the pass wrote: the note itself, and the copy when one was made.
    QVERIFY(secondReport.changedNotes.contains(note.id));
    QCOMPARE(secondReport.changedNotes.size(), 1 + copies);
    QCOMPARE(first->sync().status, SyncStatus::Synced);

    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        QCOMPARE(device->store->note(note.id)->deleted, !noteSurvives);
        QCOMPARE(device->store->conflictCount(), copies);
        if (noteSurvives)
            QCOMPARE(device->store->note(note.id)->body, QStringLiteral("B still needs this"));
        if (copies) {
            const QList<Note> live = device->store->loadNotes();
            QCOMPARE(live.size(), 1);
            QCOMPARE(live[0].body, QStringLiteral("B still needs this"));
            QCOMPARE(live[0].conflictOf, note.id);
        }
    }
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::restoredNoteReturnsEverywhere_data()
{
    QTest::addColumn<bool>("onTheDeletingDevice");
    QTest::newRow("restored where it was deleted") << true;
    QTest::newRow("restored on another device") << false;
}

// A deleted note brought back is a local edit: the next pass writes it over its tombstone, conditional
// on the tombstone's tag, and every device has the note again with its text and colour.
void TestSyncEngine::restoredNoteReturnsEverywhere()
{
    QFETCH(bool, onTheDeletingDevice);
    const Note note = m_a->add(QStringLiteral("worth keeping"), QStringLiteral("green"));
    m_a->sync();
    m_b->sync();
    QVERIFY(m_a->store->deleteNote(note.id));
    QCOMPARE(m_a->sync().pushed, 1);
    QCOMPARE(m_b->sync().status, SyncStatus::Synced);
    QVERIFY(m_b->store->note(note.id)->deleted);

    SyncTestDevice *restorer = onTheDeletingDevice ? m_a.get() : m_b.get();
    SyncTestDevice *other = onTheDeletingDevice ? m_b.get() : m_a.get();
    QCOMPARE(restorer->store->recentlyDeleted(20).size(), 1);
    QCOMPARE(restorer->store->restoreNote(note.id), ApplyResult::Applied);
    WriteMode mode = WriteMode::Overwrite;
    const auto watch = [&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
        if (call.operation == QLatin1String("write") && call.path == notePath(note.id))
            mode = call.mode;
        return std::nullopt;
    };
    const SyncReport pushed = restorer->sync(watch);
    QCOMPARE(pushed.status, SyncStatus::Synced);
    QCOMPARE(pushed.pushed, 1);
    QCOMPARE(mode, WriteMode::IfMatch);
    const SyncReport pulled = other->sync();
    QCOMPARE(pulled.pulled, 1);
    QVERIFY(pulled.changedNotes.contains(note.id));

    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        const Note back = *device->store->note(note.id);
        QVERIFY(!back.deleted);
        QCOMPARE(back.body, QStringLiteral("worth keeping"));
        QCOMPARE(back.color, QStringLiteral("green"));
        QCOMPARE(device->store->conflictCount(), 0);
    }
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::emptyNoteWaitsForText()
{
    const Note note = m_a->add(QString());
    QCOMPARE(m_a->sync().pushed, 0);
    QVERIFY(m_target->noteFileNames().isEmpty());

    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("now with text")));
    WriteMode mode = WriteMode::Overwrite;
    const auto watch = [&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
        if (call.operation == QLatin1String("write") && call.path == notePath(note.id))
            mode = call.mode;
        return std::nullopt;
    };
    QCOMPARE(m_a->sync(watch).pushed, 1);
    QCOMPARE(mode, WriteMode::CreateOnly);

    QVERIFY(m_a->store->setBody(note.id, QString()));
    QCOMPARE(m_a->sync(watch).pushed, 1);
    QCOMPARE(mode, WriteMode::IfMatch);
    m_b->sync();
    QCOMPARE(m_b->store->note(note.id)->body, QString());
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::removedFileIsWrittenAgain_data()
{
    QTest::addColumn<bool>("whileReading");
    QTest::newRow("removed before the pass") << false;
    // The listing still shows the file (with a new tag, so it is read), and the read finds it gone.
    QTest::newRow("removed between listing and reading") << true;
}

void TestSyncEngine::removedFileIsWrittenAgain()
{
    QFETCH(bool, whileReading);
    const Note kept = m_a->add(QStringLiteral("kept"));
    const Note gone = m_a->add(QStringLiteral("soon a tombstone"));
    m_a->sync();
    QVERIFY(m_a->store->deleteNote(gone.id));
    m_a->sync();
    m_b->sync();
    InstrumentedBackend::Interceptor vanish;
    if (whileReading) {
        const QString keptPath = notePath(kept.id);
        const QByteArray compact = QJsonDocument::fromJson(m_target->readFile(keptPath)).toJson(QJsonDocument::Compact);
        QVERIFY(m_target->writeFile(keptPath, compact));
        vanish = [this, keptPath](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            if (call.operation == QLatin1String("read") && call.path == keptPath)
                m_target->removeFile(keptPath);
            return std::nullopt;
        };
    } else {
        for (const Note &note : {kept, gone})
            QVERIFY(m_target->removeFile(notePath(note.id)));
    }

    const SyncReport report = m_b->sync(vanish);
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pushed, whileReading ? 1 : 2);
    QCOMPARE(m_target->noteFileNames().size(), 2);
    verifyConverged({m_a.get(), m_b.get()});
    QVERIFY(m_a->store->note(gone.id)->deleted);
}

void TestSyncEngine::tooLongNotesAreNotWritten_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fitsPlain");
    QTest::addColumn<bool>("fitsSealed"); // sealed and in Base64, a third larger
    QTest::newRow("1.1 MB") << 1100000 << false << false;
    // Below the read cap, but a peer's vector could not be given room in the file.
    QTest::newRow("1 MB") << 1000000 << false << false;
    QTest::newRow("900 KB") << 900000 << true << false;
    QTest::newRow("700 KB") << 700000 << true << true;
}

// A note whose file would be too large is not written: neither as a new note nor over the version on the
// target, which every device still reads. The note says so, with its size, every other note syncs, and
// once shortened the note is written over the version the target kept.
void TestSyncEngine::tooLongNotesAreNotWritten()
{
    QFETCH(int, length);
    QFETCH(bool, fitsPlain);
    QFETCH(bool, fitsSealed);
    const bool fits = encrypted() ? fitsSealed : fitsPlain;
    const Note grown = m_a->add(QStringLiteral("start"));
    const Note other = m_a->add(QStringLiteral("other"));
    QCOMPARE(m_a->sync().pushed, 2);
    QCOMPARE(m_b->sync().pulled, 2);
    const QByteArray kept = m_target->readFile(notePath(grown.id));

    const QString text = QStringLiteral("start") + QString(length, QLatin1Char('x'));
    QVERIFY(m_a->store->setBody(grown.id, text));
    const Note fresh = m_a->add(text);
    QVERIFY(m_a->store->setBody(other.id, QStringLiteral("other, edited")));
    const SyncReport report = m_a->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.unreadable, 0);
    QCOMPARE(report.pushed, fits ? 3 : 1);
    QCOMPARE(report.tooLong.size(), fits ? 0 : 2);
    if (!fits) {
        QCOMPARE(QSet<QString>(report.tooLong.keyBegin(), report.tooLong.keyEnd()),
                 (QSet<QString>{grown.id, fresh.id}));
        for (const qint64 size : report.tooLong) {
            QVERIFY(size > noteContentLimit);
            QVERIFY(size > length);
        }
        QCOMPARE(m_target->readFile(notePath(grown.id)), kept);
        QVERIFY(!m_target->exists(notePath(fresh.id)));
    }
    for (const QString &name : m_target->noteFileNames())
        QVERIFY(m_target->fileSize(targetNotesPath + QLatin1Char('/') + name) <= noteFileSizeCap);

    const SyncReport pulled = m_b->sync();
    QCOMPARE(pulled.unreadable, 0);
    QCOMPARE(pulled.pulled, fits ? 3 : 1);
    QCOMPARE(m_b->store->note(other.id)->body, QStringLiteral("other, edited"));
    QCOMPARE(m_b->store->note(grown.id)->body, fits ? text : QStringLiteral("start"));
    if (fits) {
        verifyConverged({m_a.get(), m_b.get()});
        return;
    }

    QVERIFY(m_a->store->setBody(grown.id, QStringLiteral("start, shortened")));
    QVERIFY(m_a->store->deleteNote(fresh.id));
    const SyncReport shortened = m_a->sync();
    QCOMPARE(shortened.pushed, 1);
    QVERIFY(shortened.tooLong.isEmpty());
    QCOMPARE(m_b->sync().pulled, 1);
    QCOMPARE(m_b->store->note(grown.id)->body, QStringLiteral("start, shortened"));
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::foreignNamesAreIgnored()
{
    const Note note = m_a->add(QStringLiteral("ours"));
    m_a->sync();
    const QByteArray data = m_target->readFile(notePath(note.id));
    QVERIFY(!data.isEmpty());
    const QString notes = targetNotesPath + QLatin1Char('/');
    for (const QString &name : {note.id.toUpper() + QStringLiteral(".json"), note.id, note.id + QStringLiteral(".JSON"),
                                QStringLiteral("README.txt"), QStringLiteral("x.json"),
                                QStringLiteral(".") + note.id + QStringLiteral(".json")}) {
        QVERIFY(m_target->writeFile(notes + name, data));
    }
    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pulled, 1);
    QCOMPARE(report.unreadable, 0);
    QCOMPARE(m_b->store->allNotes().size(), 1);
}

void TestSyncEngine::unreadableFilesAreLeftAlone_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("not JSON") << "garbage";
    QTest::newRow("wrong kind of content") << "swap";
    QTest::newRow("other key") << "other-key";
    QTest::newRow("beyond the size cap") << "oversized";
}

void TestSyncEngine::unreadableFilesAreLeftAlone()
{
    QFETCH(QString, damage);
    const Note note = m_a->add(QStringLiteral("original"));
    m_a->sync();
    m_b->sync();
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("B's unsynced edit")));

    // Damage the file on the target the way a stranger, another key or a broken copy would.
    QByteArray bad;
    if (damage == QLatin1String("garbage")) {
        bad = "{\"v\": 1, \"id\": \"" + note.id.toLatin1() + "\", \"content\": ";
    } else if (damage == QLatin1String("oversized")) {
        // A valid note file padded past the cap: even readable content is not read beyond it.
        bad = m_target->readFile(notePath(note.id));
        bad.insert(bad.indexOf('{') + 1, QByteArray(noteFileSizeCap, ' '));
    } else {
        SyncTestDevice stranger(*m_target);
        SyncKeys keys = m_a->keys;
        if (damage == QLatin1String("swap"))
            keys.encrypted = !keys.encrypted;
        if (damage == QLatin1String("other-key") || keys.encrypted) {
            keys.encrypted = true;
            keys.keyId = m_a->keys.encrypted ? m_a->keys.keyId : QStringLiteral("k");
            keys.key = QByteArray(32, '\x5a');
        }
        Note version = *m_a->store->note(note.id);
        version.body = QStringLiteral("someone else's text");
        bad = encodeNoteFile(version, stranger.store->deviceId(), keys);
    }
    QVERIFY(m_target->writeFile(notePath(note.id), bad));

    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.unreadable, 1);
    QCOMPARE(report.pushed, 0);
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("B's unsynced edit"));
    QCOMPARE(m_target->readFile(notePath(note.id)), bad);
}

void TestSyncEngine::peerHistoriesBeyondTheBounds_data()
{
    QTest::addColumn<int>("others");        // entries beside A's
    QTest::addColumn<qint64>("counter");    // in each of them
    QTest::addColumn<qint64>("ownCounter"); // A's entry
    QTest::addColumn<bool>("readable");
    const qint64 most = VersionVector::maxCounter;
    // Counters a reader cannot hold exactly, or that no device could raise: 2^53 + 1 reads as 2^53.
    QTest::newRow("a counter at 2^53") << 1 << most + 1 << qint64(1) << false;
    QTest::newRow("a counter at 2^53 + 1") << 1 << most + 2 << qint64(1) << false;
    // More entries than any user has devices: tens of thousands of them would leave no room for the text.
    QTest::newRow("1001 entries") << 1000 << qint64(1) << qint64(1) << false;
    QTest::newRow("10,000 entries") << 10000 << qint64(1) << qint64(1) << false;
    QTest::newRow("1000 entries at 2^53 - 1") << 999 << most << qint64(1) << true;
    // Readable, but this device's own counter cannot rise: a version of its own would repeat the vector.
    QTest::newRow("this device's counter at 2^53 - 1") << 1 << qint64(1) << most << true;
}

// Another program writes a version of a note with a vector beyond what a reader can hold, or at the
// bounds. Beyond them the file is damaged for every device: left alone, neither taken nor overwritten,
// while every other note syncs. At them it is taken, and a device writes on top of it only a vector that
// every reader holds exactly.
void TestSyncEngine::peerHistoriesBeyondTheBounds()
{
    QFETCH(int, others);
    QFETCH(qint64, counter);
    QFETCH(qint64, ownCounter);
    QFETCH(bool, readable);
    const Note note = m_a->add(QStringLiteral("shared"));
    QCOMPARE(m_a->sync().pushed, 1);
    QCOMPARE(m_b->sync().pulled, 1);

    QJsonObject vector;
    for (const QString &device : peerDeviceIds(others))
        vector.insert(device, QJsonValue(counter));
    vector.insert(m_a->store->deviceId(), QJsonValue(ownCounter));
    Note version = *m_a->store->note(note.id);
    version.body = QStringLiteral("from a peer");
    const QByteArray peerFile = peerNoteFile(version, peerDeviceIds(1).first(), vector, m_a->keys);
    QVERIFY(peerFile.size() < noteFileSizeCap);
    QVERIFY(m_target->writeFile(notePath(note.id), peerFile));
    const Note other = m_a->add(QStringLiteral("another note"));

    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        const SyncReport report = device->sync();
        QCOMPARE(report.status, SyncStatus::Synced);
        QCOMPARE(report.unreadable, readable ? 0 : 1);
        QCOMPARE(device->store->note(note.id)->body, readable ? version.body : QStringLiteral("shared"));
        QCOMPARE(device->store->note(other.id)->body, other.body);
    }

    // A version on top of the peer's: written only with a vector that every reader holds, and with the
    // longest text that any note may have: the peer's vector takes none of its room.
    const bool full = ownCounter == VersionVector::maxCounter;
    Note longest = *m_a->store->note(note.id);
    const auto weight = [&](qsizetype length) {
        longest.body = QStringLiteral("A's edit") + QString(length, QLatin1Char('y'));
        return qint64(encodeNoteFile(longest, m_a->store->deviceId(), m_a->keys).size());
    };
    qsizetype length = qsizetype(noteContentLimit - weight(0)) * (encrypted() ? 3 : 4) / 4 - 4;
    while (weight(length + 1) <= noteContentLimit)
        ++length;
    // A little short of it, for the digits of the revision and the times that the note has by then.
    QVERIFY(weight(length - 16) <= noteContentLimit);
    QVERIFY(m_a->store->setBody(note.id, longest.body));
    const SyncReport edited = m_a->sync();
    QCOMPARE(edited.status, SyncStatus::Synced);
    QCOMPARE(edited.unreadable, readable && !full ? 0 : 1);
    if (!readable || full) {
        QCOMPARE(m_target->readFile(notePath(note.id)), peerFile);
        return;
    }
    QCOMPARE(edited.pushed, 1);
    QVERIFY(edited.tooLong.isEmpty());
    const QByteArray file = m_target->readFile(notePath(note.id));
    QVERIFY(file.size() > noteContentLimit + 60000);
    QVERIFY(file.size() <= noteFileSizeCap);
    const DecodedNoteFile written = decodeNoteFile(file, note.id, m_a->keys);
    QVERIFY(written.vector);
    QVERIFY(written.vector->isWritable());
    QCOMPARE(written.vector->counters().size(), others + 1);
    const SyncReport pulled = m_b->sync();
    QCOMPARE(pulled.pulled, 1);
    QCOMPARE(pulled.unreadable, 0);
    QCOMPARE(m_b->store->note(note.id)->body, longest.body);
    verifyConverged({m_a.get(), m_b.get()});
}

// A file whose tag changes while its content stays (a rewrite of the same note in other bytes) must not
// turn this device's fresh edit into a conflict copy or revert the note.
void TestSyncEngine::tagOnlyChangeIsNoConflict()
{
    const Note note = m_a->add(QStringLiteral("agreed"));
    m_a->sync();
    m_b->sync();
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("B's fresh edit")));
    const QByteArray compact =
        QJsonDocument::fromJson(m_target->readFile(notePath(note.id))).toJson(QJsonDocument::Compact);
    QVERIFY(m_target->writeFile(notePath(note.id), compact));
    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.conflicts, 0);
    QCOMPARE(report.pulled, 0);
    QCOMPARE(report.pushed, 1);
    QVERIFY(report.changedNotes.isEmpty());
    QCOMPARE(m_b->store->loadNotes().size(), 1);
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("B's fresh edit"));
    QCOMPARE(m_a->sync().pulled, 1);
    QCOMPARE(m_a->store->note(note.id)->body, QStringLiteral("B's fresh edit"));
    verifyConverged({m_a.get(), m_b.get()});
}

// A write refused on every cycle leaves the edit off the target: the pass says so instead of "Synced",
// and the next one writes it.
void TestSyncEngine::changedWritesEndAfterThreeCycles()
{
    m_a->add(QStringLiteral("never lands"));
    int noteListings = 0;
    const SyncReport report = m_a->sync([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
        if (call.operation == QLatin1String("list") && call.path == targetNotesPath)
            ++noteListings;
        if (call.operation == QLatin1String("write") && call.path.startsWith(targetNotesPath))
            return BackendResult::failure(BackendStatus::Changed, QStringLiteral("changed meanwhile"));
        return std::nullopt;
    });
    QCOMPARE(report.status, SyncStatus::SyncFailed);
    QCOMPARE(report.message, QStringLiteral("Some notes could not be saved to the sync target, because their files "
                                            "kept changing there. Sync tries again shortly."));
    QCOMPARE(report.pushed, 0);
    // One pull for each cycle; on rclone each push lists the folder again under the lock.
    QCOMPARE(noteListings, m_rclone ? 6 : 3);
    QVERIFY(!m_target->exists(targetDevicesPath + QLatin1Char('/') + m_a->store->deviceId() + QStringLiteral(".json")));
    const SyncReport next = m_a->sync();
    QCOMPARE(next.status, SyncStatus::Synced);
    QCOMPARE(next.pushed, 1);
    QCOMPARE(m_b->sync().pulled, 1);
    verifyConverged({m_a.get(), m_b.get()});
}

// The writes of a batch go out together, so one whose answer is lost need not be the last one made.
// Those made after it landed; a later edit of one of them is an edit, not a conflict with an unknown
// version of the note.
void TestSyncEngine::failedWriteInABatchKeepsTheOthers()
{
    class LosesOneAnswer : public InstrumentedBackend
    {
    public:
        using InstrumentedBackend::InstrumentedBackend;
        QList<BackendResult> writeFiles(const QList<FileWrite> &writes, const std::function<bool()> &proceed) override
        {
            QList<BackendResult> results = InstrumentedBackend::writeFiles(writes, proceed);
            if (results.size() >= 4 && later.isEmpty()) {
                results[1] = BackendResult::failure(BackendStatus::NetworkError, QStringLiteral("the answer was lost"));
                later = writes[3].path;
            }
            return results;
        }
        QString later;
    };

    for (int i = 0; i < 5; ++i)
        m_a->add(QStringLiteral("note %1").arg(i));
    const std::unique_ptr<SyncBackend> inner = m_target->backend();
    LosesOneAnswer backend(*inner);
    SyncEngine engine(*m_a->store, backend, m_a->keys);
    const SyncReport failed = engine.run();
    QCOMPARE(failed.status, SyncStatus::SyncFailed);
    QCOMPARE(failed.message, QStringLiteral("the answer was lost"));
    QCOMPARE(failed.pushed, 4);
    QVERIFY(!backend.later.isEmpty());

    const QString laterId = QFileInfo(backend.later).completeBaseName();
    QVERIFY(m_a->store->setBody(laterId, QStringLiteral("edited after the failed pass")));
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    QCOMPARE(m_b->sync().status, SyncStatus::Synced);
    QCOMPARE(m_b->store->note(laterId)->body, QStringLiteral("edited after the failed pass"));
    QCOMPARE(m_a->store->conflictCount(), 0);
    QCOMPARE(m_b->store->conflictCount(), 0);
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::cancellation()
{
    m_a->add(QStringLiteral("one"));
    m_a->add(QStringLiteral("two"));
    // Before the pass: nothing is sent at all.
    {
        const std::unique_ptr<SyncBackend> target = m_target->backend();
        SyncBackend &folder = *target;
        InstrumentedBackend backend(folder);
        SyncEngine engine(*m_a->store, backend, m_a->keys);
        engine.cancel();
        const SyncReport report = engine.run();
        QCOMPARE(report.status, SyncStatus::SyncCancelled);
        QCOMPARE(report.message, QString());
        QVERIFY(backend.calls().isEmpty());
    }
    // In the middle: the pass stops at its next operation, writes no device record and still tries to
    // take its sync lock away.
    const std::unique_ptr<SyncBackend> target = m_target->backend();
    SyncBackend &folder = *target;
    InstrumentedBackend backend(folder);
    SyncEngine engine(*m_a->store, backend, m_a->keys);
    backend.setInterceptor([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
        if (call.operation == QLatin1String("write") && call.path.startsWith(targetNotesPath))
            engine.cancel();
        return std::nullopt;
    });
    const SyncReport report = engine.run();
    QCOMPARE(report.status, SyncStatus::SyncCancelled);
    const QString lock = targetLocksPath + QStringLiteral("/sync_") + m_a->store->deviceId() + QStringLiteral(".json");
    QCOMPARE(backend.count(QStringLiteral("write"), targetNotesPath), 1);
    QCOMPARE(backend.count(QStringLiteral("write"), targetDevicesPath), 0);
    QCOMPARE(backend.trace().last(), QStringLiteral("remove ") + lock);
    QVERIFY(!m_target->exists(targetDevicesPath + QLatin1Char('/') + m_a->store->deviceId() + QStringLiteral(".json")));
    if (m_webdav) {
        // The request in flight is aborted, and a cancelled backend sends nothing more: the lock stays.
        QCOMPARE(report.message, QStringLiteral("Cancelled."));
        QCOMPARE(report.pushed, 0);
        QVERIFY(m_target->exists(lock));
    } else {
        // Folder operations are too short to abort; the pass stops before the next one.
        QCOMPARE(report.message, QString());
        QCOMPARE(report.pushed, 1);
        QVERIFY(!m_target->exists(lock));
    }
}

void TestSyncEngine::backendFailureStopsThePass_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    // A listing that fails is no empty folder, and a read or write that fails is no settled note: the
    // pass stops with the backend's message. For writes, the second note write fails.
    const QList<std::pair<const char *, BackendStatus>> statuses = {{"NotFound", BackendStatus::NotFound},
                                                                    {"AuthFailed", BackendStatus::AuthFailed},
                                                                    {"NetworkError", BackendStatus::NetworkError},
                                                                    {"Cancelled", BackendStatus::Cancelled},
                                                                    {"Error", BackendStatus::Error}};
    for (const char *operation : {"list", "read", "write"}) {
        for (const auto &[name, status] : statuses) {
            // A note file that vanished after the listing is not a failure (removedFileIsWrittenAgain).
            if (status == BackendStatus::NotFound && qstrcmp(operation, "list") != 0)
                continue;
            QTest::addRow("%s %s", operation, name) << QString::fromLatin1(operation) << int(status);
        }
    }
}

void TestSyncEngine::backendFailureStopsThePass()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    const Note note = m_a->add(QStringLiteral("first"));
    m_a->sync();
    m_b->sync();
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("second")));
    m_a->sync();
    for (int i = 0; i < 3; ++i)
        m_b->add(QStringLiteral("B's note %1").arg(i));
    const QHash<QString, SyncItem> before = SyncLedger(*m_b->store).syncItems();

    const QString message = QStringLiteral("the backend says no");
    int matching = 0;
    QStringList written;
    QStringList trace;
    const std::unique_ptr<SyncBackend> inner = m_target->backend();
    InstrumentedBackend backend(*inner);
    backend.setInterceptor([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
        if (call.operation != operation || !call.path.startsWith(targetNotesPath))
            return std::nullopt;
        if (++matching == (operation == QLatin1String("write") ? 2 : 1))
            return BackendResult::failure(BackendStatus(status), message);
        return std::nullopt;
    });
    backend.setObserver([&](const InstrumentedBackend::Call &call, const BackendResult &answer) {
        if (call.operation == QLatin1String("write") && call.path.startsWith(targetNotesPath) &&
            answer.status == BackendStatus::Ok)
            written << call.path;
    });
    SyncEngine engine(*m_b->store, backend, m_b->keys);
    const SyncReport report = engine.run();
    QCOMPARE(report.status,
             BackendStatus(status) == BackendStatus::Cancelled ? SyncStatus::SyncCancelled : SyncStatus::SyncFailed);
    QCOMPARE(report.message, message);
    QCOMPARE(backend.count(QStringLiteral("write"), targetDevicesPath), 0);

    // What the pass did before it stopped stays recorded: every note it wrote has the file's tag as its
    // item, and nothing else lost its item.
    const QHash<QString, SyncItem> after = SyncLedger(*m_b->store).syncItems();
    QCOMPARE(written.size(), operation == QLatin1String("write") ? 1 : 0);
    for (const QString &path : written) {
        const QString id = path.section(QLatin1Char('/'), -1).chopped(5);
        QVERIFY2(after.contains(id), qPrintable(id + QStringLiteral(" was written but not recorded")));
        QCOMPARE(after.value(id).remoteEtag, m_target->backend()->read(path).etag);
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        QVERIFY2(after.contains(it.key()), qPrintable(it.key() + QStringLiteral(" lost its item")));
    QCOMPARE(m_b->store->conflictCount(), 0);

    QCOMPARE(m_b->sync().status, SyncStatus::Synced);
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("second"));
    QCOMPARE(m_b->store->conflictCount(), 0);
    m_a->sync();
    verifyConverged({m_a.get(), m_b.get()});
}

// A target that answers every call slowly, each call within its own time-out, cannot keep a pass going
// for ever: it stops with a plain message, keeps what it finished, and the next pass goes on.
void TestSyncEngine::timeLimitStopsASlowPass()
{
    const int notes = 8;
    for (int i = 0; i < notes; ++i)
        m_a->add(QStringLiteral("note %1").arg(i));
    QCOMPARE(m_a->sync().pushed, notes);

    const std::unique_ptr<SyncBackend> target = m_target->backend();
    InstrumentedBackend backend(*target);
    backend.setInterceptor([](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
        if (call.operation == QLatin1String("read") && call.path.startsWith(targetNotesPath))
            QThread::msleep(300);
        return std::nullopt;
    });
    SyncEngine engine(*m_b->store, backend, m_b->keys);
    engine.setTimeLimit(1000); // the reads alone would take 2.4 s
    const SyncReport stopped = engine.run();
    QCOMPARE(stopped.status, SyncStatus::SyncFailed);
    QCOMPARE(stopped.message, QStringLiteral("The sync took too long and was stopped; the server may be answering "
                                             "very slowly. What it finished is kept, and the next sync goes on "
                                             "from there."));
    QVERIFY2(stopped.pulled < notes, qPrintable(QString::number(stopped.pulled)));
    // At most the read that was under way when the time ran out goes beyond what was applied.
    QVERIFY(backend.count(QStringLiteral("read"), targetNotesPath) <= stopped.pulled + 1);
    QCOMPARE(backend.count(QStringLiteral("write"), targetDevicesPath), 0);

    const SyncReport next = m_b->sync();
    QCOMPARE(next.status, SyncStatus::Synced);
    QCOMPARE(next.pulled, notes - stopped.pulled);
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::storeFailureStopsThePass()
{
    const Note note = m_a->add(QStringLiteral("remote text"));
    m_a->sync();
    // A database that refuses the write: the pass must stop with the store's text, change nothing and
    // not call itself synced.
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(m_b->path());
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON notes BEGIN SELECT "
                                          "RAISE(ABORT, 'the disk said no'); END")));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    QStringList trace;
    const SyncReport report = m_b->sync({}, &trace);
    QCOMPARE(report.status, SyncStatus::SyncFailed);
    QVERIFY2(report.message.contains(QStringLiteral("the disk said no")), qPrintable(report.message));
    QVERIFY(!m_b->store->note(note.id));
    QVERIFY(SyncLedger(*m_b->store).syncItems().isEmpty());
    QVERIFY(std::none_of(trace.begin(), trace.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("write ") + targetDevicesPath);
    }));
    QVERIFY(trace.last().startsWith(QStringLiteral("remove ") + targetLocksPath));
}

void TestSyncEngine::noOpPassTouchesNoNoteFile()
{
    const int notes = m_webdav ? 200 : 1000;
    for (int i = 0; i < notes; ++i)
        QVERIFY(
            m_a->store->setBody(m_a->store->createNote(QStringLiteral("yellow")).id, QStringLiteral("note %1").arg(i)));
    QCOMPARE(m_a->sync().pushed, notes);
    if (m_webdav) {
        // The server's tags of fresh files turn from weak to strong a second later, with the same value:
        // the files are the same, so the pass after the first push reads none of them, and it keeps
        // the strong tags for the conditional writes to come.
        if (m_apache)
            QTest::qWait(1500);
        QStringList settlingTrace;
        const int settlingBefore = m_apache ? m_target->loggedRequests() : 0;
        const SyncReport settling = m_a->sync({}, &settlingTrace);
        if (m_apache) {
            const int settlingRequests = m_target->loggedRequests() - settlingBefore;
            QVERIFY2(settlingRequests <= 9, qPrintable(QString::number(settlingRequests)));
        }
        QCOMPARE(settling.status, SyncStatus::Synced);
        QCOMPARE(settling.pushed, 0);
        QCOMPARE(settling.pulled, 0);
        QCOMPARE(settlingTrace.filter(QStringLiteral("CorkWren/notes/")), QStringList());
        const QHash<QString, SyncItem> items = SyncLedger(*m_a->store).syncItems();
        QCOMPARE(items.size(), notes);
        for (const SyncItem &item : items)
            QVERIFY2(isSendableEtag(item.remoteEtag), qPrintable(item.remoteEtag));
    }
    // As at a program start: nothing is known about the target yet, and a pass that writes no note
    // asks nothing about it either.
    m_a->checks = TargetChecks{};
    QStringList trace;
    const int requestsBefore = m_apache ? m_target->loggedRequests() : 0;
    const SyncReport report = m_a->sync({}, &trace);
    QCOMPARE(report.status, SyncStatus::Synced);
    if (m_apache) {
        // The sync lock and the device record are each an upload and a tag query, and the device record
        // is read before anything is written: 9 requests in all.
        const int requests = m_target->loggedRequests() - requestsBefore;
        QVERIFY2(requests <= 9, qPrintable(QString::number(requests)));
    }
    const QString device = m_a->store->deviceId();
    QCOMPARE(trace, QStringList({
                        QStringLiteral("read CorkWren/info.json"),
                        QStringLiteral("read CorkWren/devices/%1.json").arg(device),
                        QStringLiteral("list CorkWren/locks"),
                        QStringLiteral("write CorkWren/locks/sync_%1.json").arg(device),
                        QStringLiteral("list CorkWren/notes"),
                        QStringLiteral("write CorkWren/devices/%1.json").arg(device),
                        QStringLiteral("remove CorkWren/locks/sync_%1.json").arg(device),
                    }));
    bool ok = false;
    QVERIFY2(SyncLedger(*m_a->store).pushCandidates(&ok).isEmpty(), "a pass with nothing to do looks at no note");
    QVERIFY(ok);
}

void TestSyncEngine::quietPassPushesEveryChange_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change :
         {"setBody", "saveTypedBody", "saveTypedBody over another version", "setColor", "setColorIfUnchanged",
          "deleteNote", "deleteNoteIfUnchanged", "restoreNote", "clearConflict", "clearConflictIfUnchanged",
          "createConflictCopy", "createNote", "edit after a remote version was applied",
          "edit while its write is under way", "write refused", "write failed"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

// Once every note is in sync, a pass looks only at notes that moved since; whatever way a note moves,
// the next pass must still find it and write it.
void TestSyncEngine::quietPassPushesEveryChange()
{
    QFETCH(QString, change);
    const Note note = m_a->add(QStringLiteral("shared"));
    const Note deleted = m_a->add(QStringLiteral("deleted with text"));
    QVERIFY(m_a->store->createConflictCopy(note, QStringLiteral("a kept version")));
    QString copyId;
    for (const Note &each : m_a->store->allNotes()) {
        if (each.conflictOf == note.id)
            copyId = each.id;
    }
    QVERIFY(!copyId.isEmpty());
    QCOMPARE(m_a->sync().pushed, 3);
    QVERIFY(m_a->store->deleteNote(deleted.id));
    QCOMPARE(m_a->sync().pushed, 1);
    QCOMPARE(m_b->sync().pulled, 3);
    // Apache's tags of fresh files turn strong a second later; the next pass takes them in, so that the
    // writes below are not refused for a tag that only changed its form.
    if (m_apache)
        QTest::qWait(1500);
    QCOMPARE(m_a->sync().pushed, 0);
    QVERIFY(SyncLedger(*m_a->store).pushCandidates().isEmpty());

    NoteStore &store = *m_a->store;
    const auto failWritesOf = [&](BackendStatus status) {
        QVERIFY(store.setBody(note.id, QStringLiteral("not written yet")));
        const SyncReport failed = m_a->sync([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            if (call.operation == QLatin1String("write") && call.path == notePath(note.id))
                return BackendResult::failure(status, QStringLiteral("not now"));
            return std::nullopt;
        });
        QCOMPARE(failed.status, SyncStatus::SyncFailed);
        QCOMPARE(failed.pushed, 0);
    };
    if (change == QLatin1String("setBody")) {
        QVERIFY(store.setBody(note.id, QStringLiteral("edited")));
    } else if (change == QLatin1String("saveTypedBody")) {
        QCOMPARE(store.saveTypedBody(note.id, QStringLiteral("shared"), QStringLiteral("typed")), SaveResult::Saved);
    } else if (change == QLatin1String("saveTypedBody over another version")) {
        QCOMPARE(store.saveTypedBody(note.id, QStringLiteral("what the window showed"), QStringLiteral("typed")),
                 SaveResult::KeptAsCopy);
    } else if (change == QLatin1String("setColor")) {
        QVERIFY(store.setColor(note.id, QStringLiteral("pink")));
    } else if (change == QLatin1String("setColorIfUnchanged")) {
        QCOMPARE(store.setColorIfUnchanged(note.id, QStringLiteral("shared"), QStringLiteral("green")),
                 ApplyResult::Applied);
    } else if (change == QLatin1String("deleteNote")) {
        QVERIFY(store.deleteNote(note.id));
    } else if (change == QLatin1String("deleteNoteIfUnchanged")) {
        QCOMPARE(store.deleteNoteIfUnchanged(note.id, QStringLiteral("shared")), ApplyResult::Applied);
    } else if (change == QLatin1String("restoreNote")) {
        QCOMPARE(store.restoreNote(deleted.id), ApplyResult::Applied);
    } else if (change == QLatin1String("clearConflict")) {
        QVERIFY(store.clearConflict(copyId));
    } else if (change == QLatin1String("clearConflictIfUnchanged")) {
        QCOMPARE(store.clearConflictIfUnchanged(copyId, QStringLiteral("a kept version")), ApplyResult::Applied);
    } else if (change == QLatin1String("createConflictCopy")) {
        QVERIFY(store.createConflictCopy(note, QStringLiteral("another kept version")));
    } else if (change == QLatin1String("createNote")) {
        m_a->add(QStringLiteral("new"));
    } else if (change == QLatin1String("edit after a remote version was applied")) {
        QVERIFY(m_b->store->setBody(note.id, QStringLiteral("from B")));
        QCOMPARE(m_b->sync().pushed, 1);
        QCOMPARE(m_a->sync().pulled, 1);
        QVERIFY(store.setBody(note.id, QStringLiteral("from B, then A")));
    } else if (change == QLatin1String("edit while its write is under way")) {
        // The edit lands after push read the note and before it records the write: what was written is
        // the older text, and the newer one is still to send.
        QVERIFY(store.setBody(note.id, QStringLiteral("being written")));
        NoteStore typing(m_a->path());
        QVERIFY(typing.open());
        bool typed = false;
        const SyncReport during = m_a->sync([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            if (!typed && call.operation == QLatin1String("write") && call.path == notePath(note.id))
                typed = typing.setBody(note.id, QStringLiteral("typed meanwhile"));
            return std::nullopt;
        });
        QVERIFY(typed);
        QCOMPARE(during.pushed, 1);
    } else if (change == QLatin1String("write refused")) {
        failWritesOf(BackendStatus::Changed);
    } else if (change == QLatin1String("write failed")) {
        failWritesOf(BackendStatus::NetworkError);
    } else {
        QFAIL("unknown change");
    }

    const SyncReport report = m_a->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pushed, 1);
    QVERIFY(SyncLedger(*m_a->store).pushCandidates().isEmpty());
    m_b->sync();
    verifyConverged({m_a.get(), m_b.get()});
}

namespace {

// The probe of the conditions, the question about locks, and on a server that offers them the check that
// they keep a writer without the token out.
QStringList probeTrace(const QString &device, bool lockingServer)
{
    const QString probe = probeFilePath(device);
    QStringList lines{QStringLiteral("write ") + probe, QStringLiteral("write ") + probe,
                      QStringLiteral("write ") + probe, QStringLiteral("remove ") + probe,
                      QStringLiteral("offersWriteLocks CorkWren/notes")};
    if (lockingServer) {
        const QString folder = lockProbeFolder(device);
        lines << QStringLiteral("makeDirectory ") + folder << QStringLiteral("checkWriteLocks ") + folder
              << QStringLiteral("remove ") + folder + QLatin1Char('/');
    }
    return lines;
}

qsizetype firstLineStartingWith(const QStringList &trace, const QString &prefix)
{
    for (qsizetype i = 0; i < trace.size(); ++i) {
        if (trace[i].startsWith(prefix))
            return i;
    }
    return -1;
}

// The texts of a note and of its live conflict copies on one device, sorted.
QStringList textsOf(NoteStore &store, const QString &noteId)
{
    QStringList texts;
    for (const Note &live : store.loadNotes()) {
        if (live.id == noteId || live.conflictOf == noteId)
            texts << live.body;
    }
    texts.sort();
    return texts;
}

// Another device's pass, run once just before this one writes the note (and takes the write lock where
// the target has one): this pass has read the target before that pass wrote.
InstrumentedBackend::Interceptor passJustBeforeWriting(const QString &noteId, std::function<void()> pass)
{
    return [noteId, pass = std::move(pass),
            done = false](const InstrumentedBackend::Call &call) mutable -> std::optional<BackendResult> {
        if (!done && (call.operation == QLatin1String("beginWrites") ||
                      (call.operation == QLatin1String("write") && call.path == notePath(noteId)))) {
            done = true;
            pass();
        }
        return std::nullopt;
    };
}

} // namespace

// At a program start the target is probed once, right before the first note write of the first pass
// that writes one; the three cycles of that pass and the later passes of the run do not probe again.
void TestSyncEngine::probeComesOnceBeforeTheFirstNoteWrite()
{
    const Note note = m_a->add(QStringLiteral("first"));
    m_a->checks = TargetChecks{};
    QStringList trace;
    const auto changedOnce =
        [&, answered = false](const InstrumentedBackend::Call &call) mutable -> std::optional<BackendResult> {
        // One refused write makes the pass go round again, so that its later cycles show whether they probe.
        if (!answered && call.operation == QLatin1String("write") && call.path == notePath(note.id)) {
            answered = true;
            return BackendResult::failure(BackendStatus::Changed, QStringLiteral("changed meanwhile"));
        }
        return std::nullopt;
    };
    QCOMPARE(m_a->sync(changedOnce, &trace).pushed, 1);
    const qsizetype firstWrite = firstLineStartingWith(trace, QStringLiteral("write ") + targetNotesPath);
    const QStringList probe = probeTrace(m_a->store->deviceId(), m_webdav);
    const qsizetype probed = trace.indexOf(probe.first());
    QVERIFY(probed > 0 && probed < firstWrite);
    QCOMPARE(trace.mid(probed, probe.size()), probe);
    QCOMPARE(trace.filter(QStringLiteral("probe_")).size(), m_webdav ? 7 : 4);
    QCOMPARE(trace.count(QStringLiteral("offersWriteLocks CorkWren/notes")), 1);
    QCOMPARE(m_a->checks.conditionsHonoured, !m_rclone);
    QCOMPARE(m_a->checks.writesOnlyUnderLock(), m_rclone);
    QCOMPARE(m_a->checks.writeLocks, std::optional<bool>(m_webdav));

    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("second")));
    QCOMPARE(m_a->sync({}, &trace).pushed, 1);
    QCOMPARE(trace.filter(QStringLiteral("probe_")).size(), 0);
    QCOMPARE(trace.count(QStringLiteral("offersWriteLocks CorkWren/notes")), 0);
    QCOMPARE(m_b->sync().pulled, 1);
    verifyConverged({m_a.get(), m_b.get()});
}

// Only "exclusive_" files in the lock folder stop a pass. A probe file of a device that was cut off
// stays out of everyone's way, and that device's own next probe clears it.
void TestSyncEngine::probeFilesLeftBehindDisturbNothing()
{
    const QString own = probeFilePath(m_a->store->deviceId());
    const QString other = probeFilePath(m_b->store->deviceId());
    QVERIFY(m_target->writeFile(own, probeFileData(m_a->store->deviceId(), ProbeStep::CreateAgain)));
    QVERIFY(m_target->writeFile(other, probeFileData(m_b->store->deviceId(), ProbeStep::StaleIfMatch)));
    m_a->checks = TargetChecks{};
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    QVERIFY(m_target->exists(own));

    m_a->add(QStringLiteral("written after the probe"));
    const SyncReport report = m_a->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pushed, 1);
    QVERIFY(!m_target->exists(own));
    QCOMPARE(m_target->readFile(other), probeFileData(m_b->store->deviceId(), ProbeStep::StaleIfMatch));
    QCOMPARE(m_b->sync().pulled, 1);
    verifyConverged({m_a.get(), m_b.get()});
}

// On WebDAV every note write of a push goes under one lock of the notes folder, taken before the first
// and released after the last, and an if-match write under it needs no reading back. Where the server
// ignores the conditions (rclone), the tags are compared under the lock first, with a listing of the
// folder. A folder offers no lock, and every if-match write is read back.
void TestSyncEngine::pushWritesUnderTheWriteLock()
{
    const Note edited = m_a->add(QStringLiteral("edited later"));
    QCOMPARE(m_a->sync().pushed, 1);
    QVERIFY(m_a->store->setBody(edited.id, QStringLiteral("edited now")));
    const Note added = m_a->add(QStringLiteral("new"));
    QStringList trace;
    QCOMPARE(m_a->sync({}, &trace).pushed, 2);

    const qsizetype firstWrite = firstLineStartingWith(trace, QStringLiteral("write ") + targetNotesPath);
    const qsizetype lastWrite = trace.lastIndexOf(QRegularExpression(QStringLiteral("write CorkWren/notes/.*")));
    QVERIFY(firstWrite > 0);
    const QString readBack = QStringLiteral("read ") + notePath(edited.id);
    if (m_webdav) {
        QCOMPARE(trace.count(QStringLiteral("beginWrites CorkWren/notes")), 1);
        const QStringList beforeWriting =
            m_rclone ? QStringList{QStringLiteral("beginWrites CorkWren/notes"), QStringLiteral("list CorkWren/notes")}
                     : QStringList{QStringLiteral("beginWrites CorkWren/notes")};
        QCOMPARE(trace.mid(firstWrite - beforeWriting.size(), beforeWriting.size()), beforeWriting);
        QCOMPARE(trace.indexOf(QStringLiteral("endWrites")), lastWrite + 1);
        QVERIFY(!trace.contains(readBack));
    } else {
        QVERIFY(!trace.contains(QStringLiteral("beginWrites CorkWren/notes")));
        // Read back once the writes of its batch are done.
        QVERIFY(trace.indexOf(readBack) > trace.indexOf(QStringLiteral("write ") + notePath(edited.id)));
        QVERIFY(trace.indexOf(readBack) > lastWrite);
    }
    QCOMPARE(m_b->sync().pulled, 2);
    QCOMPARE(m_b->store->note(added.id)->body, QStringLiteral("new"));
    verifyConverged({m_a.get(), m_b.get()});
}

// A device that meets another's write lock waits a while for it; one still held then leaves this
// device's notes unwritten, and the pass says so instead of "Synced". They go out once the lock is gone.
void TestSyncEngine::lockHeldByAnotherDeviceWaitsForALaterPass()
{
    if (!m_webdav)
        QSKIP("only a WebDAV server offers write locks");
    const Note note = noteEditedOnA(QStringLiteral("A's edit"));
    m_a->add(QStringLiteral("A's new note"));
    const QByteArray before = m_target->readFile(notePath(note.id));

    const std::unique_ptr<SyncBackend> other = m_target->backend();
    QCOMPARE(other->beginWrites(targetNotesPath).status, BackendStatus::Ok);
    QStringList trace;
    m_a->lockWait = 300;
    const SyncReport blocked = m_a->sync({}, &trace);
    QCOMPARE(blocked.status, SyncStatus::SyncFailed);
    QVERIFY2(blocked.message.contains(QStringLiteral("another device kept it locked")), qPrintable(blocked.message));
    QCOMPARE(blocked.pushed, 0);
    // Asked again while waiting, in each of the three cycles.
    QVERIFY(trace.count(QStringLiteral("beginWrites CorkWren/notes")) > 3);
    QCOMPARE(trace.filter(QRegularExpression(QStringLiteral("^write CorkWren/notes/"))).size(), 0);
    QCOMPARE(m_target->readFile(notePath(note.id)), before);
    QCOMPARE(m_target->noteFileNames().size(), 1);

    other->endWrites();
    QCOMPARE(m_a->sync().pushed, 2);
    QCOMPARE(m_b->sync().pulled, 2);
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("A's edit"));
    verifyConverged({m_a.get(), m_b.get()});
}

// Two devices pushing at the same moment: the one that meets the other's lock writes as soon as it is
// released, in the same pass.
void TestSyncEngine::lockReleasedWhileWaitingIsTakenInThatPass()
{
    if (!m_webdav)
        QSKIP("only a WebDAV server offers write locks");
    const Note note = noteEditedOnA(QStringLiteral("A's edit"));
    const std::unique_ptr<SyncBackend> other = m_target->backend();
    QCOMPARE(other->beginWrites(targetNotesPath).status, BackendStatus::Ok);
    int asked = 0;
    QStringList trace;
    const SyncReport report = m_a->sync(
        [&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            if (call.operation == QLatin1String("beginWrites") && ++asked == 3)
                other->endWrites();
            return std::nullopt;
        },
        &trace);
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pushed, 1);
    QCOMPARE(asked, 3);
    // All in the first cycle's push: no second pull came between the tries (on rclone, the one other
    // listing is the push's own, under the lock).
    const qsizetype written = trace.indexOf(QStringLiteral("write ") + notePath(note.id));
    QVERIFY(written > 0);
    QCOMPARE(trace.mid(0, written).count(QStringLiteral("list CorkWren/notes")), m_rclone ? 2 : 1);
    QCOMPARE(m_b->sync().pulled, 1);
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("A's edit"));
    verifyConverged({m_a.get(), m_b.get()});
}

// A lock the server will not grant for any other reason never keeps notes from being written where the
// server checks the conditions: they go out without it and are read back, as on a server without locks.
// Where it does not (rclone), the lock is all that keeps devices apart: nothing is written without it.
void TestSyncEngine::lockThatFailsFallsBackToReadingBack()
{
    if (!m_webdav)
        QSKIP("only a WebDAV server offers write locks");
    const Note note = noteEditedOnA(QStringLiteral("A's edit"));
    const QByteArray before = m_target->readFile(notePath(note.id));
    QStringList trace;
    const SyncReport report = m_a->sync(
        [](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            if (call.operation == QLatin1String("beginWrites"))
                return BackendResult::failure(BackendStatus::Error, QStringLiteral("LOCK returned 500."));
            return std::nullopt;
        },
        &trace);
    if (m_rclone) {
        QCOMPARE(report.status, SyncStatus::SyncFailed);
        QCOMPARE(report.message, QStringLiteral("LOCK returned 500."));
        QCOMPARE(trace.filter(QRegularExpression(QStringLiteral("^write CorkWren/notes/"))), QStringList());
        QCOMPARE(m_target->readFile(notePath(note.id)), before);
        QCOMPARE(m_a->sync().pushed, 1);
        QCOMPARE(m_b->sync().pulled, 1);
        QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("A's edit"));
        verifyConverged({m_a.get(), m_b.get()});
        return;
    }
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pushed, 1);
    QVERIFY(!trace.contains(QStringLiteral("endWrites")));
    QCOMPARE(trace.indexOf(QStringLiteral("read ") + notePath(note.id)),
             trace.indexOf(QStringLiteral("write ") + notePath(note.id)) + 1);
    QCOMPARE(m_b->sync().pulled, 1);
    verifyConverged({m_a.get(), m_b.get()});
}

// A lock that this device holds on the server without knowing it (its LOCK was granted but the answer
// lost, or its UNLOCK never arrived) is found by its owner and used at once: neither this device nor any
// other waits two minutes for it to lapse.
void TestSyncEngine::ownLockLeftBehindIsUsed()
{
    if (!m_webdav || m_rclone)
        QSKIP(m_rclone ? "rclone does not report its locks; a lock left behind there lapses"
                       : "only a WebDAV server offers write locks");
    const Note note = noteEditedOnA(QStringLiteral("A's edit"));
    {
        const std::unique_ptr<SyncBackend> forgetful = m_target->backend();
        forgetful->setLockOwner(m_a->store->deviceId());
        QCOMPARE(forgetful->beginWrites(targetNotesPath).status, BackendStatus::Ok);
        // Gone without a release: the server still holds the lock for A.
    }
    m_a->lockWait = 300;
    QStringList trace;
    const SyncReport report = m_a->sync({}, &trace);
    QVERIFY2(report.status == SyncStatus::Synced, qPrintable(report.message));
    QCOMPARE(report.pushed, 1);
    QCOMPARE(trace.count(QStringLiteral("beginWrites CorkWren/notes")), 1);
    // Released at the end of the push: B takes the lock at once.
    QVERIFY(m_b->store->setBody(m_b->add(QStringLiteral("B's")).id, QStringLiteral("B's note")));
    m_b->lockWait = 300;
    const SyncReport other = m_b->sync();
    QVERIFY2(other.status == SyncStatus::Synced, qPrintable(other.message));
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("A's edit"));
    m_a->sync();
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::exclusiveLocks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("stopsWith");
    const QString upgrading = QStringLiteral("Another device is upgrading the sync target. Try again shortly.");
    const qint64 now = 1800000000000;
    const auto at = [](qint64 ms) { return QByteArray("{\"updatedAt\": ") + QByteArray::number(ms) + "}"; };
    QTest::newRow("younger by 1 ms") << "exclusive_x.json" << at(now - 299999) << upgrading;
    QTest::newRow("exactly 300000 ms") << "exclusive_x.json" << at(now - 300000) << QString();
    // A clock that runs ahead keeps its lock in force for at most one lifetime from now.
    QTest::newRow("4 minutes ahead") << "exclusive_x.json" << at(now + 240000) << upgrading;
    QTest::newRow("300000 ms ahead") << "exclusive_x.json" << at(now + 300000) << QString();
    QTest::newRow("an hour ahead") << "exclusive_x.json" << at(now + 3600000) << QString();
    // Times at the ends of a 64-bit integer, where an age computed as now - updatedAt would overflow.
    QTest::newRow("earliest 64-bit time")
        << "exclusive_x.json" << QByteArray("{\"updatedAt\": -9223372036854775808}") << QString();
    QTest::newRow("latest 64-bit time") << "exclusive_x.json" << QByteArray("{\"updatedAt\": 9223372036854774784}")
                                        << QString();
    QTest::newRow("exponent notation") << "exclusive_x" << QByteArray("{\"updatedAt\": 1.8e12}") << upgrading;
    QTest::newRow("not JSON") << "exclusive_x.json" << QByteArray("locked!") << QString();
    QTest::newRow("no updatedAt") << "exclusive_x.json" << QByteArray("{\"deviceId\": \"d\"}") << QString();
    QTest::newRow("capital E") << "Exclusive_x.json" << at(now) << QString();
    QTest::newRow("only in the middle") << "my_exclusive_x.json" << at(now) << QString();
    // No lock folder holds no locks; the pass then stops only because its own lock has nowhere to go.
    QTest::newRow("no lock folder") << "" << QByteArray() << QStringLiteral("Could not write to the sync target.");
}

void TestSyncEngine::exclusiveLocks()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, stopsWith);
    if (name.isEmpty()) {
        QVERIFY(m_target->removeFile(targetLocksPath));
    } else {
        QVERIFY(m_target->writeFile(targetLocksPath + QLatin1Char('/') + name, content));
    }
    m_a->add(QStringLiteral("waits for the lock"));

    const std::unique_ptr<SyncBackend> target = m_target->backend();
    SyncBackend &folder = *target;
    InstrumentedBackend backend(folder);
    SyncEngine engine(*m_a->store, backend, m_a->keys);
    engine.setClock([] { return qint64(1800000000000); });
    const SyncReport report = engine.run();
    if (!stopsWith.isEmpty()) {
        QCOMPARE(report.status, SyncStatus::SyncFailed);
        QCOMPARE(report.message, stopsWith);
        QCOMPARE(backend.count(QStringLiteral("write"), targetNotesPath), 0);
        QCOMPARE(backend.count(QStringLiteral("read"), targetNotesPath), 0);
    } else {
        QCOMPARE(report.status, SyncStatus::Synced);
        QCOMPARE(report.pushed, 1);
    }
}

void TestSyncEngine::syncLockRefreshesOncePerMinute()
{
    for (int i = 0; i < 5; ++i)
        m_a->add(QStringLiteral("note %1").arg(i));
    qint64 now = 1800000000000;
    const std::unique_ptr<SyncBackend> target = m_target->backend();
    SyncBackend &folder = *target;
    InstrumentedBackend backend(folder);
    SyncEngine engine(*m_a->store, backend, m_a->keys);
    engine.setClock([&] { return now; });
    QList<qint64> lockTimes;
    backend.setInterceptor([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
        if (call.operation != QLatin1String("write"))
            return std::nullopt;
        if (call.path.startsWith(targetLocksPath + QStringLiteral("/sync_")))
            lockTimes << now;
        else if (call.path.startsWith(targetNotesPath))
            now += 40000; // every note write takes 40 s
        return std::nullopt;
    });
    QCOMPARE(engine.run().status, SyncStatus::Synced);
    // Written at the start (t), then before the writes at t + 80 s and t + 160 s; not before the others.
    QCOMPARE(lockTimes, QList<qint64>({1800000000000, 1800000080000, 1800000160000}));
    QCOMPARE(engine.lockWrittenAt(), 1800000160000);
}

void TestSyncEngine::racingOverwriteBecomesAConflict_data()
{
    QTest::addColumn<bool>("afterReadBack");
    QTest::addColumn<int>("conflictsInThatPass");
    QTest::newRow("before A reads its write back") << false << 1;
    // The read-back saw A's own bytes, so only A's next pass meets B's version; the version vectors
    // then tell it that B's edit did not build on A's.
    QTest::newRow("after A reads its write back") << true << 0;
}

// Two devices overwrite the same version at once and a server that checks If-Match apart from storing
// the body lets both through: A hears success, but B's bytes end up on the target. A must not take B's
// file for its own version; it merges it, keeping its edit as a conflict copy. This is what guards a
// target without write locks, so the lock is off here.
void TestSyncEngine::racingOverwriteBecomesAConflict()
{
    QFETCH(bool, afterReadBack);
    QFETCH(int, conflictsInThatPass);
    if (m_rclone)
        QSKIP("a server that ignores the conditions is written to under the lock only");
    const Note note = m_a->add(QStringLiteral("shared"));
    m_a->sync();
    m_b->sync();
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A")));
    // What B uploads for its edit of the same version, caught on its way out.
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("from B")));
    QByteArray bFile;
    m_b->sync([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
        if (call.operation != QLatin1String("write") || call.path != notePath(note.id))
            return std::nullopt;
        bFile = call.data;
        return BackendResult::failure(BackendStatus::Error, QStringLiteral("held back"));
    });
    QVERIFY(!bFile.isEmpty());

    const std::unique_ptr<SyncBackend> inner = m_target->backend();
    InstrumentedBackend backend(*inner);
    bool written = false;
    bool raced = false;
    backend.setObserver([&](const InstrumentedBackend::Call &call, const BackendResult &answer) {
        if (raced || call.path != notePath(note.id) || answer.status != BackendStatus::Ok)
            return;
        if (call.operation == QLatin1String("write"))
            written = true;
        const QLatin1String landsAfter = afterReadBack ? QLatin1String("read") : QLatin1String("write");
        if (written && call.operation == landsAfter) {
            raced = true;
            QVERIFY(m_target->writeFile(notePath(note.id), bFile));
        }
    });
    SyncEngine engine(*m_a->store, backend, m_a->keys);
    engine.setWriteLocksEnabled(false);
    SyncReport report = engine.run();
    QVERIFY(raced);
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.conflicts, conflictsInThatPass);
    if (conflictsInThatPass == 0) {
        report = engine.run();
        QCOMPARE(report.status, SyncStatus::Synced);
        QCOMPARE(report.conflicts, 1);
    }
    QCOMPARE(m_a->store->note(note.id)->body, QStringLiteral("from B"));
    const QList<Note> notes = m_a->store->loadNotes();
    QCOMPARE(notes.size(), 2);
    const Note copy = notes[0].id == note.id ? notes[1] : notes[0];
    QCOMPARE(copy.body, QStringLiteral("from A"));
    QCOMPARE(copy.conflictOf, note.id);
}

// Two devices write different edits of the same version into one folder at the same moment. B has
// compared the file and is about to replace it when A runs its whole pass: A's write, its read-back and
// its record of success. Were both writes to go through, B's file would replace A's, and A's next pass
// would take B's version over A's unchanged note: A's edit gone, with no conflict copy. B's lock makes A
// wait and then refuses A's write, so A merges B's version and keeps its own edit as a conflict copy.
void TestSyncEngine::racingConditionalWritesOnAFolderKeepBothEdits()
{
    if (m_webdav)
        QSKIP("the lock is the folder backend's");
    const Note note = m_a->add(QStringLiteral("shared"));
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    QCOMPARE(m_b->sync().status, SyncStatus::Synced);
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A")));
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("from B")));

    QSemaphore aWaitsOrIsDone;
    SyncReport aReport;
    std::thread aPass;
    const QString path = m_a->path();
    const QString root = m_target->localPath();
    const SyncKeys aKeys = m_a->keys;
    FolderBackend bBackend(root);
    bBackend.setWriteStepHook([&](FolderBackend::WriteStep step, const QString &file) {
        if (step != FolderBackend::WriteStep::Compared || aPass.joinable() || !file.endsWith(notePath(note.id)))
            return;
        aPass = std::thread([&] {
            NoteStore store(path);
            if (store.open()) {
                FolderBackend aBackend(root);
                aBackend.setWriteStepHook([&](FolderBackend::WriteStep aStep, const QString &) {
                    if (aStep == FolderBackend::WriteStep::WaitingForLock)
                        aWaitsOrIsDone.release();
                });
                SyncEngine engine(store, aBackend, aKeys);
                aReport = engine.run();
            }
            aWaitsOrIsDone.release();
        });
        QVERIFY(aWaitsOrIsDone.tryAcquire(1, 30000));
    });
    SyncEngine bEngine(*m_b->store, bBackend, m_b->keys);
    const SyncReport bReport = bEngine.run();
    QVERIFY(aPass.joinable());
    aPass.join();
    QCOMPARE(bReport.status, SyncStatus::Synced);
    QCOMPARE(aReport.status, SyncStatus::Synced);
    QCOMPARE(aReport.conflicts, 1);

    QCOMPARE(m_b->sync().pulled, 1);
    verifyConverged({m_a.get(), m_b.get()});
    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        QCOMPARE(device->store->note(note.id)->body, QStringLiteral("from B"));
        const QList<Note> notes = device->store->loadNotes();
        QCOMPARE(notes.size(), 2);
        const Note copy = notes[0].id == note.id ? notes[1] : notes[0];
        QCOMPARE(copy.body, QStringLiteral("from A"));
        QCOMPARE(copy.conflictOf, note.id);
    }
}

void TestSyncEngine::hostileEntriesOnAFolder_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("note file linked to another file") << "linked note";
    QTest::newRow("device record linked to another file") << "linked device record";
    QTest::newRow("folder named like a note") << "folder";
}

// Anyone who can write to a shared folder can put these where the pass expects plain files. A linked note
// file is counted unreadable and left alone on both sides; a linked device record is replaced by the
// record, never written through; a folder in a note's place stops the pass with a text that names it,
// instead of a note that silently never syncs.
void TestSyncEngine::hostileEntriesOnAFolder()
{
    QFETCH(QString, entry);
    if (m_webdav)
        QSKIP("a folder target's own");
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath(QStringLiteral("database"));
    const auto linkTo = [&](const QByteArray &content, const QString &relative) {
        QFile file(outsideFile);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
               ::symlink(QFile::encodeName(outsideFile).constData(),
                         QFile::encodeName(m_target->localFile(relative)).constData()) == 0;
    };

    if (entry == QLatin1String("linked note")) {
        const Note note = m_a->add(QStringLiteral("original"));
        m_a->sync();
        m_b->sync();
        QVERIFY(m_b->store->setBody(note.id, QStringLiteral("B's unsynced edit")));
        Note theirs = *m_a->store->note(note.id);
        theirs.body = QStringLiteral("someone else's text");
        const QByteArray planted = encodeNoteFile(theirs, m_a->store->deviceId(), m_a->keys);
        QVERIFY(m_target->removeFile(notePath(note.id)));
        QVERIFY(linkTo(planted, notePath(note.id)));

        const SyncReport report = m_b->sync();
        QCOMPARE(report.status, SyncStatus::Synced);
        QCOMPARE(report.unreadable, 1);
        QCOMPARE(report.pulled, 0);
        QCOMPARE(report.pushed, 0);
        QCOMPARE(noteState(*m_b->store).size(), 1);
        QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("B's unsynced edit"));
        QVERIFY(QFileInfo(m_target->localFile(notePath(note.id))).isSymLink());
        QFile kept(outsideFile);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), planted);
    } else if (entry == QLatin1String("linked device record")) {
        const QString record = targetDevicesPath + QLatin1Char('/') + m_b->store->deviceId() + QStringLiteral(".json");
        QVERIFY(linkTo("the database", record));
        QCOMPARE(m_b->sync().status, SyncStatus::Synced);
        QFile kept(outsideFile);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the database"));
        QVERIFY(!QFileInfo(m_target->localFile(record)).isSymLink());
        QCOMPARE(QJsonDocument::fromJson(m_target->readFile(record)).object().value(QStringLiteral("deviceId")),
                 QJsonValue(m_b->store->deviceId()));
    } else {
        const Note note = m_a->add(QStringLiteral("never lands"));
        QVERIFY(QDir().mkpath(m_target->localFile(notePath(note.id))));
        const SyncReport report = m_a->sync();
        QCOMPARE(report.status, SyncStatus::SyncFailed);
        QCOMPARE(report.message, QStringLiteral("%1 is a folder where a file should be.")
                                     .arg(QDir(m_target->localPath()).filePath(notePath(note.id))));
        QCOMPARE(report.pushed, 0);
        QVERIFY(QFileInfo(m_target->localFile(notePath(note.id))).isDir());
    }
}

void TestSyncEngine::editDuringApplyIsNeverOverwritten_data()
{
    QTest::addColumn<bool>("editedBefore");
    QTest::newRow("note unchanged locally until then") << false;
    QTest::newRow("note already changed locally") << true;
}

// The user types on the main thread's connection in the instant between the pass reading the note and
// writing B's version over it. The write must come back stale and the next cycle must keep the typed
// text as a conflict copy; nothing the user committed may be overwritten.
void TestSyncEngine::editDuringApplyIsNeverOverwritten()
{
    QFETCH(bool, editedBefore);
    const Note note = m_a->add(QStringLiteral("shared"));
    m_a->sync();
    m_b->sync();
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("B's version")));
    m_b->sync();
    if (editedBefore)
        QVERIFY(m_a->store->setBody(note.id, QStringLiteral("A before")));

    NoteStore mainThread(m_a->path());
    QVERIFY(mainThread.open());
    const std::unique_ptr<SyncBackend> target = m_target->backend();
    SyncEngine engine(*m_a->store, *target, m_a->keys);
    int applies = 0;
    engine.setBeforeApply([&](const QString &id) {
        if (id == note.id && applies++ == 0)
            QVERIFY(mainThread.setBody(note.id, QStringLiteral("typed at the worst moment")));
    });
    const SyncReport report = engine.run();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(applies, 2);
    QCOMPARE(report.conflicts, 1);
    QCOMPARE(m_a->store->note(note.id)->body, QStringLiteral("B's version"));
    const QList<Note> notes = m_a->store->loadNotes();
    QCOMPARE(notes.size(), 2);
    const Note copy = notes[0].id == note.id ? notes[1] : notes[0];
    QCOMPARE(copy.body, QStringLiteral("typed at the worst moment"));
    QCOMPARE(copy.conflictOf, note.id);
    QCOMPARE(m_b->sync().pulled, 1);
    verifyConverged({m_a.get(), m_b.get()});
}

// The main thread keeps typing on its own connection while passes run on another: every edit ends up on
// the device and, after one more pass, on the target, as the note or as a conflict copy.
void TestSyncEngine::noEditLostWhileSyncing()
{
    const Note note = m_a->add(QStringLiteral("start"));
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    m_b->sync();

    // The typist appends a numbered token to whatever the note shows, as a user keeps typing on the
    // current text. If a pass ever overwrote a committed edit, that token would vanish from every note.
    std::atomic<bool> typing{true};
    std::atomic<int> lastToken{0};
    std::atomic<int> failures{0};
    const QString path = m_a->path();
    QThread *typist = QThread::create([&] {
        NoteStore ui(path);
        if (!ui.open()) {
            ++failures;
            return;
        }
        // As the note manager saves: text goes only onto the body it was typed on; when a pass has
        // replaced the note meanwhile, the store keeps the typed text as a conflict copy and typing goes
        // on in the note as it now is.
        int token = 0;
        std::optional<Note> shown = ui.note(note.id);
        while (shown && typing.load() && token < 5000) {
            const QString typed = shown->body + QStringLiteral(" [%1]").arg(++token);
            if (ui.saveTypedBody(note.id, shown->body, typed) == SaveResult::Failed)
                ++failures;
            lastToken = token;
            shown = ui.note(note.id);
            QThread::yieldCurrentThread();
        }
    });
    typist->start();
    // A failed check returns early: the typist must not outlive what it types with.
    auto stopTyping = qScopeGuard([&] {
        typing = false;
        typist->wait();
        delete typist;
    });
    int markers = 0;
    for (int pass = 0; pass < 30; ++pass) {
        const SyncReport report = m_a->sync();
        QVERIFY2(report.status == SyncStatus::Synced, qPrintable(report.message));
        if (pass % 2 == 0) {
            // Another device keeps typing on the note too, on what it last received, so A's passes meet
            // remote changes that contain some of A's tokens and lack the newest ones.
            const QString shown = m_b->store->note(note.id)->body;
            QVERIFY(m_b->store->setBody(note.id, shown + QStringLiteral(" {B%1}").arg(++markers)));
            QCOMPARE(m_b->sync().status, SyncStatus::Synced);
        }
    }
    stopTyping.dismiss();
    typing = false;
    QVERIFY(typist->wait(30000));
    delete typist;
    QCOMPARE(failures.load(), 0);
    QVERIFY(lastToken.load() > 0);

    // Nobody ever removed text, so every token and marker typed anywhere must still be somewhere: in the
    // note or in a conflict copy.
    const auto everyTokenPresent = [&](NoteStore &store) {
        QString all;
        for (const Note &n : store.loadNotes())
            all += n.body + QLatin1Char('\n');
        for (int token = 1; token <= lastToken.load(); ++token) {
            if (!all.contains(QStringLiteral("[%1]").arg(token))) {
                qWarning("token %d is gone", token);
                return false;
            }
        }
        for (int marker = 1; marker <= markers; ++marker) {
            if (!all.contains(QStringLiteral("{B%1}").arg(marker))) {
                qWarning("marker %d is gone", marker);
                return false;
            }
        }
        return true;
    };
    // A version that met a stale revision three cycles running waits for the next pass: give it those.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(m_a->sync().status, SyncStatus::Synced);
        QCOMPARE(m_b->sync().status, SyncStatus::Synced);
    }
    QVERIFY(everyTokenPresent(*m_a->store));
    QVERIFY(everyTokenPresent(*m_b->store));
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::targetGoesBack_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("editedSince");
    QTest::addColumn<QString>("expected");
    // A restored backup, a server that lost a write, a replayed older file: the target holds a version
    // that both devices had already built on.
    QTest::newRow("older text back") << false << false << "second";
    QTest::newRow("older text back, edited since") << false << true << "third";
    QTest::newRow("deleted note's older file back") << true << false << QString();
}

// The target goes back to an older valid file of a note. No device may take it for an edit: the newer
// version is written again on top of it, with no conflict copy, since nothing was concurrent.
void TestSyncEngine::targetGoesBack()
{
    QFETCH(bool, deleted);
    QFETCH(bool, editedSince);
    QFETCH(QString, expected);
    const Note note = m_a->add(QStringLiteral("first"));
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    QCOMPARE(m_b->sync().pulled, 1);
    const QByteArray older = m_target->readFile(notePath(note.id));
    if (deleted)
        QVERIFY(m_a->store->deleteNote(note.id));
    else
        QVERIFY(m_a->store->setBody(note.id, QStringLiteral("second")));
    QCOMPARE(m_a->sync().pushed, 1);
    QCOMPARE(m_b->sync().pulled, 1);
    if (editedSince)
        QVERIFY(m_b->store->setBody(note.id, QStringLiteral("third")));

    QVERIFY(m_target->writeFile(notePath(note.id), older));
    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pulled, 0);
    QCOMPARE(report.conflicts, 0);
    QCOMPARE(report.pushed, 1);
    QVERIFY(report.changedNotes.isEmpty());
    QVERIFY(m_target->readFile(notePath(note.id)) != older);
    m_a->sync();
    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        const Note now = *device->store->note(note.id);
        QCOMPARE(now.deleted, deleted);
        if (!deleted)
            QCOMPARE(now.body, expected);
        QCOMPARE(device->store->conflictCount(), 0);
    }
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::vanishedFileBringsNothingBack_data()
{
    QTest::addColumn<bool>("deletedHere");
    QTest::newRow("deleted on B") << true;
    QTest::newRow("edited on B") << false;
}

// B changes a note and syncs; then the note's file vanishes from the target (a server that lost it, a
// person tidying the folder) before A has read B's version. A, which never changed the note, writes it
// again as it was: that is the version B's change builds on, not an edit of A's. B's deletion must not
// give way and bring the note back, and B's edit must keep the note without a conflict copy of it.
void TestSyncEngine::vanishedFileBringsNothingBack()
{
    QFETCH(bool, deletedHere);
    const Note note = m_a->add(QStringLiteral("shared"));
    QCOMPARE(m_a->sync().pushed, 1);
    QCOMPARE(m_b->sync().pulled, 1);
    if (deletedHere)
        QVERIFY(m_b->store->deleteNote(note.id));
    else
        QVERIFY(m_b->store->setBody(note.id, QStringLiteral("B's edit")));
    QCOMPARE(m_b->sync().pushed, 1);

    QVERIFY(m_target->removeFile(notePath(note.id)));
    QCOMPARE(m_a->sync().pushed, 1);
    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.conflicts, 0);
    QCOMPARE(report.pulled, 0);
    QCOMPARE(report.pushed, 1);
    QCOMPARE(m_a->sync().pulled, 1);
    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        const Note now = *device->store->note(note.id);
        QCOMPARE(now.deleted, deletedHere);
        if (!deletedHere)
            QCOMPARE(now.body, QStringLiteral("B's edit"));
        QCOMPARE(device->store->conflictCount(), 0);
        QCOMPARE(device->store->loadNotes().size(), deletedHere ? 0 : 1);
    }
    verifyConverged({m_a.get(), m_b.get()});
}

// The target's notes folder is put back from a backup made before A and B changed two notes: B's edit
// built on A's, and B deleted the other after A's edit. A, which has not seen B's changes, syncs first
// and writes its versions again on top of the backup's. Neither may then look concurrent to B's: B's edit
// keeps its note without a conflict copy, its deletion stands, and the note nobody changed stays as it is.
void TestSyncEngine::restoredTargetMakesNoCopies()
{
    const Note edited = m_a->add(QStringLiteral("one"));
    const Note deleted = m_a->add(QStringLiteral("two"));
    const Note untouched = m_a->add(QStringLiteral("three"));
    m_a->sync();
    QCOMPARE(m_b->sync().pulled, 3);
    QHash<QString, QByteArray> backup;
    for (const QString &name : m_target->noteFileNames())
        backup.insert(name, m_target->readFile(targetNotesPath + QLatin1Char('/') + name));

    QVERIFY(m_a->store->setBody(edited.id, QStringLiteral("one, A")));
    QVERIFY(m_a->store->setBody(deleted.id, QStringLiteral("two, A")));
    QCOMPARE(m_a->sync().pushed, 2);
    QCOMPARE(m_b->sync().pulled, 2);
    QVERIFY(m_b->store->setBody(edited.id, QStringLiteral("one, A, B")));
    QVERIFY(m_b->store->deleteNote(deleted.id));
    QCOMPARE(m_b->sync().pushed, 2);

    for (const QString &name : m_target->noteFileNames())
        QVERIFY(m_target->removeFile(targetNotesPath + QLatin1Char('/') + name));
    for (auto it = backup.constBegin(); it != backup.constEnd(); ++it)
        QVERIFY(m_target->writeFile(targetNotesPath + QLatin1Char('/') + it.key(), it.value()));

    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.conflicts, 0);
    QCOMPARE(report.pulled, 0);
    QCOMPARE(m_a->sync().pulled, 2);
    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        QCOMPARE(device->store->note(edited.id)->body, QStringLiteral("one, A, B"));
        QVERIFY(device->store->note(deleted.id)->deleted);
        QCOMPARE(device->store->note(untouched.id)->body, QStringLiteral("three"));
        QCOMPARE(device->store->conflictCount(), 0);
        QCOMPARE(device->store->loadNotes().size(), 2);
    }
    verifyConverged({m_a.get(), m_b.get()});
}

// C's machine keeps its own copy of the target folder, which a file-sync tool brings up to date. C edits
// the note before A's newer version reaches its copy, and the tool then copies C's file over A's: C's edit
// built on the version before A's, so the two are concurrent. The target's version keeps the note and A's
// becomes a conflict copy, on every device, and as one copy, although A and B each keep it.
void TestSyncEngine::anotherMachinesFileCopiedOver()
{
    const Note note = m_a->add(QStringLiteral("first"));
    m_a->sync();
    m_b->sync();
    SyncTestTarget machineC(SyncTestTarget::Folder);
    QVERIFY(m_target->copyInto(machineC));
    SyncTestDevice c(machineC);
    QVERIFY(c.connect(encrypted()));
    QCOMPARE(c.sync().pulled, 1);

    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A")));
    QCOMPARE(m_a->sync().pushed, 1);
    QCOMPARE(m_b->sync().pulled, 1);
    QVERIFY(c.store->setBody(note.id, QStringLiteral("from C")));
    QCOMPARE(c.sync().pushed, 1);
    QVERIFY(m_target->writeFile(notePath(note.id), machineC.readFile(notePath(note.id))));

    QCOMPARE(m_b->sync().conflicts, 1);
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    c.moveTo(*m_target);
    QCOMPARE(c.sync().status, SyncStatus::Synced);
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &c}) {
        QCOMPARE(device->store->note(note.id)->body, QStringLiteral("from C"));
        const QList<Note> live = device->store->loadNotes();
        QCOMPARE(live.size(), 2);
        const Note copy = live[0].id == note.id ? live[1] : live[0];
        QCOMPARE(copy.body, QStringLiteral("from A"));
        QCOMPARE(copy.conflictOf, note.id);
    }
    verifyConverged({m_a.get(), m_b.get(), &c});
}

// B and C each edit a note and have their writes refused, because A wrote its edit between their pulls
// and their pushes: each keeps its own edit as a conflict copy and takes A's version. A's next edit
// builds on that version, so B and C, which have not touched the note since, take it as it is. Had
// either gone on counting its refused write in the note's history, A's edit would look concurrent to it,
// and each would keep A's earlier text as a copy of its own: two copies of one text, on every device.
void TestSyncEngine::editAfterRefusedWritesMakesNoCopy()
{
    SyncTestDevice c(*m_target);
    QVERIFY(c.connect(encrypted()));
    const Note note = m_a->add(QStringLiteral("first"));
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &c})
        QCOMPARE(device->sync().status, SyncStatus::Synced);
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A")));
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("from B")));
    QVERIFY(c.store->setBody(note.id, QStringLiteral("from C")));

    const auto before = [&](std::function<void()> pass) { return passJustBeforeWriting(note.id, std::move(pass)); };
    SyncReport aReport;
    SyncReport cReport;
    const SyncReport bReport = m_b->sync(before([&] { cReport = c.sync(before([&] { aReport = m_a->sync(); })); }));
    QCOMPARE(aReport.pushed, 1);
    QCOMPARE(cReport.conflicts, 1);
    QCOMPARE(bReport.conflicts, 1);
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &c})
        QCOMPARE(device->sync().status, SyncStatus::Synced);

    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A, later")));
    QCOMPARE(m_a->sync().pushed, 1);
    for (SyncTestDevice *device : {m_b.get(), &c}) {
        const SyncReport report = device->sync();
        QCOMPARE(report.pulled, 1);
        QCOMPARE(report.conflicts, 0);
    }
    verifyConverged({m_a.get(), m_b.get(), &c});
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &c}) {
        QCOMPARE(device->store->note(note.id)->body, QStringLiteral("from A, later"));
        QStringList copies;
        for (const Note &live : device->store->loadNotes()) {
            if (live.id != note.id) {
                QCOMPARE(live.conflictOf, note.id);
                copies << live.body;
            }
        }
        copies.sort();
        QCOMPARE(copies, QStringList({QStringLiteral("from B"), QStringLiteral("from C")}));
    }
}

void TestSyncEngine::sameChangeOnTwoDevicesMakesOneCopy_data()
{
    QTest::addColumn<bool>("dismiss");
    QTest::addColumn<bool>("refused");
    QTest::newRow("recoloured, one pass after another") << false << false;
    QTest::newRow("recoloured, both writes refused") << false << true;
    QTest::newRow("mark dismissed, both writes refused") << true << true;
}

// A and B make the same change to a note, each at a moment of its own, while C adds to its text. Each of
// A and B keeps its version as a conflict copy, and the two hold the same: that is one copy, on every
// device, whether or not each raised its own counter for a write of it that was refused.
void TestSyncEngine::sameChangeOnTwoDevicesMakesOneCopy()
{
    QFETCH(bool, dismiss);
    QFETCH(bool, refused);
    SyncTestDevice c(*m_target);
    QVERIFY(c.connect(encrypted()));
    Note note = m_a->add(QStringLiteral("shared"));
    if (dismiss) {
        // The note that changes is a conflict copy itself, which A and B both dismiss.
        QVERIFY(m_a->store->createConflictCopy(note, QStringLiteral("kept")));
        for (const Note &live : m_a->store->loadNotes()) {
            if (live.conflictOf == note.id)
                note = live;
        }
        QCOMPARE(note.body, QStringLiteral("kept"));
    }
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &c})
        QCOMPARE(device->sync().status, SyncStatus::Synced);
    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        QTest::qWait(5);
        QVERIFY(dismiss ? device->store->clearConflict(note.id)
                        : device->store->setColor(note.id, QStringLiteral("blue")));
    }
    const QString edited = note.body + QStringLiteral(", more from C");
    QVERIFY(c.store->setBody(note.id, edited));

    if (refused) {
        // C's pass lands just before A writes the note, and A's just before B does.
        const auto before = [&](std::function<void()> pass) { return passJustBeforeWriting(note.id, std::move(pass)); };
        SyncReport aReport;
        const SyncReport bReport = m_b->sync(before([&] { aReport = m_a->sync(before([&] { c.sync(); })); }));
        QCOMPARE(aReport.conflicts, 1);
        QCOMPARE(bReport.status, SyncStatus::Synced);
    } else {
        QCOMPARE(c.sync().pushed, 1);
        QCOMPARE(m_a->sync().conflicts, 1);
        QCOMPARE(m_b->sync().status, SyncStatus::Synced);
    }
    for (SyncTestDevice *device : {&c, m_a.get(), m_b.get()})
        QCOMPARE(device->sync().status, SyncStatus::Synced);
    verifyConverged({m_a.get(), m_b.get(), &c});
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &c}) {
        QCOMPARE(device->store->note(note.id)->body, edited);
        QStringList copies;
        for (const Note &live : device->store->loadNotes()) {
            if (live.conflictOf == note.id)
                copies << live.body;
        }
        QCOMPARE(copies, QStringList{note.body});
    }
}

void TestSyncEngine::sameChangeKeptMakesNoLaterCopy_data()
{
    QTest::addColumn<bool>("copiedDatabase");
    QTest::newRow("recoloured on two devices") << false;
    // A copy of a database holds the edits its original had not sent yet: the same change on two devices.
    QTest::newRow("an edit a copied database holds too") << true;
}

// Two devices make the same change. The second's write of it is refused, as the first's pass lands just
// before it; the second then finds its change in the file and keeps it. When the first goes on editing the
// note, the second takes that edit: its note was unchanged, and no conflict copy of it is made.
void TestSyncEngine::sameChangeKeptMakesNoLaterCopy()
{
    QFETCH(bool, copiedDatabase);
    const Note note = m_a->add(QStringLiteral("shared"));
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    QCOMPARE(m_b->sync().pulled, 1);
    SyncTestDevice copy(*m_target);
    SyncTestDevice *first = m_b.get();
    SyncTestDevice *second = m_a.get();
    QList<SyncTestDevice *> devices{m_a.get(), m_b.get()};
    if (copiedDatabase) {
        QVERIFY(m_a->store->setBody(note.id, QStringLiteral("shared, from A")));
        QVERIFY(copy.becomeCopyOf(*m_a, QByteArrayLiteral("second machine")));
        first = m_a.get();
        second = &copy;
        devices << &copy;
    } else {
        QVERIFY(m_a->store->setColor(note.id, QStringLiteral("blue")));
        QVERIFY(m_b->store->setColor(note.id, QStringLiteral("blue")));
    }
    const SyncReport kept = second->sync(passJustBeforeWriting(note.id, [&] { QCOMPARE(first->sync().pushed, 1); }));
    QCOMPARE(kept.status, SyncStatus::Synced);
    QCOMPARE(kept.conflicts, 0);

    const QString later = first->store->note(note.id)->body + QStringLiteral(", later");
    QVERIFY(first->store->setBody(note.id, later));
    QCOMPARE(first->sync().pushed, 1);
    const SyncReport taken = second->sync();
    QCOMPARE(taken.pulled, 1);
    QCOMPARE(taken.conflicts, 0);
    for (SyncTestDevice *device : devices)
        QCOMPARE(device->sync().status, SyncStatus::Synced);
    verifyConverged(devices);
    for (SyncTestDevice *device : devices)
        QCOMPARE(textsOf(*device->store, note.id), QStringList{later});
}

void TestSyncEngine::deletedCopyIsKeptAgainOnce_data()
{
    QTest::addColumn<bool>("cKnewOfTheDeletion");
    QTest::addColumn<bool>("dKnewOfTheDeletion");
    QTest::newRow("both made the copy, then heard it was deleted") << false << false;
    QTest::newRow("both heard of the deletion first") << true << true;
    QTest::newRow("one each way") << false << true;
}

// B, C and D recolour a note while A adds to its text. B keeps its colour as a conflict copy, and deletes that
// copy. C and D have made the same change: each keeps it again, and in one copy between them. A device may
// have made the first copy itself before it heard of the deletion, and then keeps its text in a copy of that
// copy; or it heard of the deletion first (through a folder that a file-sync tool brought that far) and finds
// the copy's id taken. Either way it picks the id the other ways pick.
void TestSyncEngine::deletedCopyIsKeptAgainOnce()
{
    QFETCH(bool, cKnewOfTheDeletion);
    QFETCH(bool, dKnewOfTheDeletion);
    SyncTestDevice c(*m_target);
    SyncTestDevice d(*m_target);
    QVERIFY(c.connect(encrypted()));
    QVERIFY(d.connect(encrypted()));
    const QList<SyncTestDevice *> devices{m_a.get(), m_b.get(), &c, &d};
    const Note note = m_a->add(QStringLiteral("shared"));
    for (SyncTestDevice *device : devices)
        QCOMPARE(device->sync().status, SyncStatus::Synced);
    const QByteArray first = m_target->readFile(notePath(note.id));
    for (SyncTestDevice *device : {m_b.get(), &c, &d})
        QVERIFY(device->store->setColor(note.id, QStringLiteral("blue")));
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("shared, more")));
    QCOMPARE(m_a->sync().pushed, 1);

    // Before B's copy is there: each of C and D, on a folder of its own, keeps its colour as that copy.
    SyncTestTarget cFolder(SyncTestTarget::Folder);
    SyncTestTarget dFolder(SyncTestTarget::Folder);
    const QList<std::pair<SyncTestDevice *, bool>> late{{&c, cKnewOfTheDeletion}, {&d, dKnewOfTheDeletion}};
    for (const auto &[device, knew] : late) {
        if (knew)
            continue;
        SyncTestTarget &folder = device == &c ? cFolder : dFolder;
        QVERIFY(m_target->copyInto(folder));
        device->moveTo(folder);
        QCOMPARE(device->sync().conflicts, 1);
        device->moveTo(*m_target);
    }

    QCOMPARE(m_b->sync().conflicts, 1);
    QString copyId;
    for (const Note &live : m_b->store->loadNotes()) {
        if (live.conflictOf == note.id)
            copyId = live.id;
    }
    QVERIFY(!copyId.isEmpty());
    QVERIFY(m_b->store->deleteNote(copyId));
    QCOMPARE(m_b->sync().pushed, 1);

    // The deletion of the copy, but the note as it was before A's edit.
    for (const auto &[device, knew] : late) {
        if (!knew)
            continue;
        SyncTestTarget &folder = device == &c ? cFolder : dFolder;
        QVERIFY(m_target->copyInto(folder));
        QVERIFY(folder.writeFile(notePath(note.id), first));
        device->moveTo(folder);
        const SyncReport report = device->sync();
        QCOMPARE(report.status, SyncStatus::Synced);
        QCOMPARE(report.conflicts, 0);
        QVERIFY(device->store->note(copyId)->deleted);
        device->moveTo(*m_target);
    }

    for (int round = 0; round < 2; ++round) {
        for (SyncTestDevice *device : devices)
            QCOMPARE(device->sync().status, SyncStatus::Synced);
    }
    verifyConverged(devices);
    for (SyncTestDevice *device : devices) {
        QCOMPARE(textsOf(*device->store, note.id), QStringList({"shared", "shared, more"}));
        QVERIFY(device->store->note(copyId)->deleted);
    }
}

// Rewrites every note file on the target as an older writer would have written it: the same note, no
// version vector.
void TestSyncEngine::stripVersionVectors()
{
    for (const QString &name : m_target->noteFileNames()) {
        const QString path = targetNotesPath + QLatin1Char('/') + name;
        const DecodedNoteFile file = decodeNoteFile(m_target->readFile(path), name.chopped(5), m_a->keys);
        QVERIFY(file.note);
        QVERIFY(m_target->writeFile(path, encodeNoteFile(*file.note, file.writer, m_a->keys)));
    }
}

// Stopping sync and setting up a target again, as the controller records it: the same target, or
// another one.
void TestSyncEngine::setUpAgain(SyncTestDevice &device, const QString &location)
{
    QVERIFY(SyncLedger(*device.store).clearSyncState());
    SyncState state;
    state.kind = m_webdav ? QStringLiteral("webdav") : QStringLiteral("folder");
    state.location = location;
    state.encrypted = encrypted();
    QVERIFY(SyncLedger(*device.store).saveSyncState(state));
    QVERIFY(SyncLedger(*device.store).syncItems().isEmpty());
}

void TestSyncEngine::reconnectKeepsWhatWasAgreed_data()
{
    QTest::addColumn<bool>("olderWriters");
    QTest::addColumn<QString>("elsewhere");
    QTest::addColumn<bool>("editedHere");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("copies");
    // With and without version vectors in the files: written by this program, or by an older one.
    for (bool older : {false, true}) {
        const char *files = older ? "files without vectors" : "files with vectors";
        QTest::addRow("%s: nothing changed", files) << older << "" << false << "agreed" << 0;
        QTest::addRow("%s: edited elsewhere", files) << older << "edit" << false << "from A" << 0;
        QTest::addRow("%s: deleted elsewhere", files) << older << "delete" << false << "" << 0;
        QTest::addRow("%s: edited here", files) << older << "" << true << "from B" << 0;
        QTest::addRow("%s: edited on both", files) << older << "edit" << true << "from A" << 1;
        QTest::addRow("%s: deleted elsewhere, edited here", files) << older << "delete" << true << "" << 1;
    }
}

// B stops syncing and sets up the same target again, which forgets every sync item. What B and the target
// had agreed on must still count: an unchanged note takes the other device's edit or deletion without a
// copy, and only a note changed on both sides keeps B's version as a conflict copy.
void TestSyncEngine::reconnectKeepsWhatWasAgreed()
{
    QFETCH(bool, olderWriters);
    QFETCH(QString, elsewhere);
    QFETCH(bool, editedHere);
    QFETCH(QString, expected);
    QFETCH(int, copies);
    const Note note = m_a->add(QStringLiteral("agreed"));
    m_a->sync();
    m_b->sync();
    if (olderWriters)
        stripVersionVectors();
    m_b->sync();
    m_a->sync();

    setUpAgain(*m_b, m_target->location());
    if (elsewhere == QLatin1String("edit"))
        QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A")));
    else if (elsewhere == QLatin1String("delete"))
        QVERIFY(m_a->store->deleteNote(note.id));
    if (!elsewhere.isEmpty()) {
        QCOMPARE(m_a->sync().pushed, 1);
        if (olderWriters)
            stripVersionVectors();
    }
    if (editedHere)
        QVERIFY(m_b->store->setBody(note.id, QStringLiteral("from B")));

    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.conflicts, copies);
    QCOMPARE(report.pulled, elsewhere.isEmpty() ? 0 : 1);
    m_a->sync();
    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        const Note now = *device->store->note(note.id);
        QCOMPARE(now.deleted, elsewhere == QLatin1String("delete"));
        if (!now.deleted)
            QCOMPARE(now.body, expected);
        QCOMPARE(device->store->conflictCount(), copies);
        if (copies)
            QCOMPARE(device->store->notesById({report.changedNotes}).size(), 2);
    }
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::targetWithOlderCopiesRevertsNothing_data()
{
    QTest::addColumn<bool>("olderWriters");
    QTest::addColumn<int>("copies");
    QTest::newRow("files with vectors") << false << 0;
    // Without a history in the files nothing tells which text is newer: both stay.
    QTest::newRow("files without vectors") << true << 1;
}

// B moves to another target that holds older copies of the same notes (a folder copied from this one a
// while ago). B's change log says its edits reached a target, but not this one: B's newer text must not
// give way to the older copy.
void TestSyncEngine::targetWithOlderCopiesRevertsNothing()
{
    QFETCH(bool, olderWriters);
    QFETCH(int, copies);
    const Note note = m_a->add(QStringLiteral("older"));
    m_a->sync();
    m_b->sync();
    SyncTestTarget copy(SyncTestTarget::Folder);
    QVERIFY(m_target->copyInto(copy));
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("newer")));
    QCOMPARE(m_b->sync().pushed, 1);

    if (olderWriters) {
        for (const QString &name : noteFileNames(copy.localPath())) {
            const QString path = targetNotesPath + QLatin1Char('/') + name;
            const DecodedNoteFile file = decodeNoteFile(copy.readFile(path), name.chopped(5), m_b->keys);
            QVERIFY(file.note);
            QVERIFY(copy.writeFile(path, encodeNoteFile(*file.note, file.writer, m_b->keys)));
        }
    }
    setUpAgain(*m_b, copy.localPath());
    m_b->moveTo(copy);
    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.conflicts, copies);
    const QList<Note> live = m_b->store->loadNotes();
    QCOMPARE(live.size(), 1 + copies);
    QVERIFY(std::any_of(live.begin(), live.end(), [](const Note &n) { return n.body == QLatin1String("newer"); }));
    const DecodedNoteFile onCopy = decodeNoteFile(copy.readFile(notePath(note.id)), note.id, m_b->keys);
    QVERIFY(onCopy.note);
    QCOMPARE(onCopy.note->body, copies ? QStringLiteral("older") : QStringLiteral("newer"));
}

void TestSyncEngine::ownUnrecordedWriteIsNoRemoteEdit_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("newNote");
    QTest::addColumn<bool>("otherBuildsOnIt");
    // The write reached the target; this device never learnt so.
    QTest::newRow("record refused, edited note") << "record" << false << false;
    QTest::newRow("record refused, new note") << "record" << true << false;
    QTest::newRow("answer lost, edited note") << "answer" << false << false;
    QTest::newRow("answer lost, new note") << "answer" << true << false;
    // And another device read the file and built on it before this device looked again.
    QTest::newRow("answer lost, built on elsewhere") << "answer" << false << true;
    QTest::newRow("record refused, built on elsewhere") << "record" << false << true;
}

// A pass writes a note file and then fails before it records the write: the database refuses the record,
// or the answer to the write is lost. The file is this device's own version, which its note builds on:
// neither an edit made before the next pass nor another device's edit on top of the file may turn A's
// own text into a conflict copy.
void TestSyncEngine::ownUnrecordedWriteIsNoRemoteEdit()
{
    QFETCH(QString, fault);
    QFETCH(bool, newNote);
    QFETCH(bool, otherBuildsOnIt);
    QString id;
    if (newNote) {
        id = m_a->add(QStringLiteral("A's text")).id;
    } else {
        id = m_a->add(QStringLiteral("first")).id;
        m_a->sync();
        m_b->sync();
        QVERIFY(m_a->store->setBody(id, QStringLiteral("A's text")));
    }

    SyncReport failed;
    if (fault == QLatin1String("record")) {
        QVERIFY(refuseWrites(m_a->path(), QStringLiteral("sync_items"), QStringLiteral("INSERT")));
        failed = m_a->sync();
        QVERIFY(refuseWrites(m_a->path(), QStringLiteral("sync_items"), QStringLiteral("INSERT"), false));
    } else {
        failed = m_a->sync([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            if (call.operation != QLatin1String("write") || call.path != notePath(id))
                return std::nullopt;
            // The server stores the bytes (past any write lock this pass holds), then the answer is lost.
            m_target->writeFile(call.path, call.data);
            return BackendResult::failure(BackendStatus::NetworkError, QStringLiteral("the answer was lost"));
        });
    }
    QCOMPARE(failed.status, SyncStatus::SyncFailed);
    QVERIFY(decodeNoteFile(m_target->readFile(notePath(id)), id, m_a->keys).note->body == QLatin1String("A's text"));

    QString expected = QStringLiteral("A's text");
    if (otherBuildsOnIt) {
        QCOMPARE(m_b->sync().pulled, 1);
        expected = QStringLiteral("A's text, then B's");
        QVERIFY(m_b->store->setBody(id, expected));
        QCOMPARE(m_b->sync().pushed, 1);
    } else {
        expected = QStringLiteral("A's text, edited again");
        QVERIFY(m_a->store->setBody(id, expected));
    }
    const SyncReport recovered = m_a->sync();
    QCOMPARE(recovered.status, SyncStatus::Synced);
    QCOMPARE(recovered.conflicts, 0);
    m_b->sync();
    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        QCOMPARE(device->store->note(id)->body, expected);
        QCOMPARE(device->store->conflictCount(), 0);
    }
    verifyConverged({m_a.get(), m_b.get()});
}

void TestSyncEngine::conflictArtefactsAreFolded_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("folded");
    QTest::addColumn<bool>("removed");
    const QString nextcloud = QStringLiteral(" (conflicted copy 2026-12-21 101500)");
    QTest::newRow("conflicted copy") << nextcloud << "other text" << true << true;
    QTest::newRow("someone's conflicted copy") << " (Computer's conflicted copy 2026-12-21)"
                                               << "other text" << true << true;
    QTest::newRow("sync-conflict") << ".sync-conflict-20261221-101500-ABCDEFG"
                                   << "other text" << true << true;
    QTest::newRow("host name") << "-HOSTNAME"
                               << "other text" << true << true;
    QTest::newRow("the note's own text") << nextcloud << "note" << false << true;
    QTest::newRow("a conflict copy's text") << nextcloud << "copy" << false << true;
    QTest::newRow("a deletion") << nextcloud << "tombstone" << false << true;
    // Left alone and counted, like an unreadable note file.
    QTest::newRow("unreadable") << nextcloud << "garbage" << false << false;
    // Two devices see the artefact before either has removed it: one copy all the same.
    QTest::newRow("folded by two devices") << nextcloud << "twice" << true << true;
}

// Another program that keeps the folder in sync kept the loser of two machines' writes under a name of
// its own. Its version becomes a conflict copy of the note, once, and the artefact goes.
void TestSyncEngine::conflictArtefactsAreFolded()
{
    QFETCH(QString, suffix);
    QFETCH(QString, content);
    QFETCH(bool, folded);
    QFETCH(bool, removed);
    const Note note = m_a->add(QStringLiteral("note text"));
    m_a->sync();
    m_b->sync();
    if (content == QLatin1String("copy")) {
        // An earlier conflict left a copy with the artefact's text.
        QVERIFY(m_a->store->createConflictCopy(*m_a->store->note(note.id), QStringLiteral("copied text")));
        m_a->sync();
        m_b->sync();
    }

    Note version = *m_b->store->note(note.id);
    version.body = content == QLatin1String("note")   ? QStringLiteral("note text")
                   : content == QLatin1String("copy") ? QStringLiteral("copied text")
                                                      : QStringLiteral("the other machine's text");
    version.deleted = content == QLatin1String("tombstone");
    version.updatedAt = version.updatedAt.addSecs(5);
    QByteArray data = encodeNoteFile(version, m_b->store->deviceId(), m_b->keys);
    if (content == QLatin1String("garbage"))
        data = "{\"v\": 1, \"id\": \"" + note.id.toLatin1() + "\", \"content\": ";
    const QString artefact = targetNotesPath + QLatin1Char('/') + note.id + suffix + QStringLiteral(".json");
    QVERIFY(m_target->writeFile(artefact, data));
    const int copiesBefore = m_a->store->conflictCount();

    if (content == QLatin1String("twice")) {
        // A folds it but cannot remove it; B then meets it too.
        const SyncReport first = m_a->sync([&](const InstrumentedBackend::Call &call) -> std::optional<BackendResult> {
            if (call.operation == QLatin1String("remove") && call.path == artefact)
                return BackendResult::failure(BackendStatus::Error, QStringLiteral("refused"));
            return std::nullopt;
        });
        QCOMPARE(first.conflicts, 1);
        QVERIFY(m_target->exists(artefact));
    }
    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.unreadable, removed ? 0 : 1);
    QCOMPARE(m_target->exists(artefact), !removed);
    m_a->sync();
    for (SyncTestDevice *device : {m_a.get(), m_b.get()}) {
        QCOMPARE(device->store->note(note.id)->body, QStringLiteral("note text"));
        QCOMPARE(device->store->conflictCount(), copiesBefore + (folded ? 1 : 0));
        if (folded) {
            const QList<Note> live = device->store->loadNotes();
            QVERIFY(std::any_of(live.begin(), live.end(),
                                [&](const Note &n) { return n.body == version.body && n.conflictOf == note.id; }));
        }
    }
    verifyConverged({m_a.get(), m_b.get()});
}

// The temporary files of file-sync tools, and this program's own lock and temporary files beside a note,
// are neither notes nor artefacts: left alone, and no reason for a pass to fail.
void TestSyncEngine::toolAndOwnFilesAreNoArtefacts()
{
    const Note note = m_a->add(QStringLiteral("ours"));
    m_a->sync();
    const QByteArray data = m_target->readFile(notePath(note.id));
    const QString json = note.id + QStringLiteral(".json");
    const QStringList names = {QStringLiteral(".syncthing.") + json + QStringLiteral(".tmp"),
                               QStringLiteral("~") + json,
                               json + QStringLiteral(".tmp"),
                               QStringLiteral(".~lock.") + json + QStringLiteral("#"),
                               json + QStringLiteral(".lock"),
                               json + QStringLiteral(".3f9a0c41d2e87b65.tmp"),
                               json + QStringLiteral(".lock.3f9a0c41d2e87b65.tmp")};
    for (const QString &name : names)
        QVERIFY(m_target->writeFile(targetNotesPath + QLatin1Char('/') + name, data));
    const SyncReport report = m_b->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.unreadable, 0);
    QCOMPARE(report.conflicts, 0);
    QCOMPARE(m_b->store->allNotes().size(), 1);
    for (const QString &name : names)
        QVERIFY2(m_target->exists(targetNotesPath + QLatin1Char('/') + name), qPrintable(name));
}

// A damaged database holds notes whose ids no note file can be named after: they stay on this device,
// counted with the unreadable notes, and the rest of the pass goes on.
void TestSyncEngine::damagedLocalIdsAreNotSent()
{
    const Note good = m_a->add(QStringLiteral("a proper note"));
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
        raw.setDatabaseName(m_a->path());
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        for (const QString &id :
             {QString(), QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2\ufffd"), QStringLiteral("../../elsewhere"),
              QStringLiteral("0190A1B2-C3D4-7E5F-8A6B-7C8D9E0F1A2B")}) {
            query.prepare(QStringLiteral("INSERT INTO notes (id, body, color, created_at, updated_at) VALUES (?, "
                                         "'damaged', 'yellow', 1, 2)"));
            query.addBindValue(id);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("damage"));
    const SyncReport report = m_a->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.pushed, 1);
    QCOMPARE(report.unreadable, 4);
    // Every pass counts them, also one that has nothing else to look at.
    const SyncReport quiet = m_a->sync();
    QCOMPARE(quiet.pushed, 0);
    QCOMPARE(quiet.unreadable, 4);
    QCOMPARE(m_target->noteFileNames(), QStringList{good.id + QStringLiteral(".json")});
    QCOMPARE(m_target->filesIn(QString()), QStringList());
}

namespace {

QByteArray deviceRecord(const QString &instance, const DevicePass &pass = DevicePass())
{
    QJsonObject record{{QStringLiteral("deviceId"), QStringLiteral("x")}, {QStringLiteral("lastSync"), 1.0}};
    if (!instance.isNull())
        record.insert(QStringLiteral("instance"), instance);
    if (pass.number != 0)
        record.insert(QStringLiteral("pass"), double(pass.number));
    if (!pass.id.isNull())
        record.insert(QStringLiteral("passId"), pass.id);
    return QJsonDocument(record).toJson();
}

} // namespace

void TestSyncEngine::copiedDatabaseKeepsBothEdits_data()
{
    QTest::addColumn<bool>("otherMachine");
    // A data folder copied to a new computer: the start there finds the database on another machine.
    QTest::newRow("copied to another computer") << true;
    // An older backup of A's database put back on A's own machine while A's later passes are on the target:
    // only the device record can tell.
    QTest::newRow("older backup on the same machine") << false;
}

// A's database is copied while A goes on syncing. The copy syncs through its machine's own copy of the target
// folder, which a file-sync tool keeps in step: the tool has brought A's device record, but not yet A's later
// versions of the note, when the copy writes its edit there, and then copies the copy's file over A's. Under
// A's id the copy's version {A:2} is older than A's {A:3} for every device, and its text would be written over
// everywhere. Under an id of its own it is concurrent, and both texts survive.
void TestSyncEngine::copiedDatabaseKeepsBothEdits()
{
    QFETCH(bool, otherMachine);
    const Note note = m_a->add(QStringLiteral("first"));
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    QCOMPARE(m_b->sync().pulled, 1);
    SyncTestTarget mirror(SyncTestTarget::Folder);
    QVERIFY(m_target->copyInto(mirror));
    SyncTestDevice copy(mirror);
    bool renewed = false;
    QVERIFY(copy.becomeCopyOf(*m_a, otherMachine ? QByteArrayLiteral("second machine") : SyncTestDevice::firstMachine(),
                              &renewed));
    QCOMPARE(renewed, otherMachine);
    const QString originalId = m_a->store->deviceId();

    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A")));
    QCOMPARE(m_a->sync().pushed, 1);
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A, again")));
    QCOMPARE(m_a->sync().pushed, 1);
    QCOMPARE(m_b->sync().pulled, 1);
    const QString record = targetDevicesPath + QLatin1Char('/') + originalId + QStringLiteral(".json");
    QVERIFY(mirror.writeFile(record, m_target->readFile(record)));

    QVERIFY(copy.store->setBody(note.id, QStringLiteral("from the copy")));
    QStringList trace;
    const SyncReport copied = copy.sync({}, &trace);
    QCOMPARE(copied.status, SyncStatus::Synced);
    QCOMPARE(copied.pushed, 1);
    QCOMPARE(copied.newDeviceId, !otherMachine);
    const QString copyId = copy.store->deviceId();
    QVERIFY(copyId != originalId);
    // Its write locks name the new id too: under A's, the copy would take a lock of A's for its own.
    QCOMPARE(copy.lockOwner, copyId);
    // Nothing at all went to the target under A's id.
    QVERIFY2(!trace.join(QLatin1Char('\n')).contains(QStringLiteral("write CorkWren/locks/sync_") + originalId),
             qPrintable(trace.join(QLatin1Char('\n'))));
    QCOMPARE(decodeNoteFile(mirror.readFile(notePath(note.id)), note.id, copy.keys).writer, copyId);
    QVERIFY(QFile::exists(mirror.localFile(targetDevicesPath + QLatin1Char('/') + copyId + QStringLiteral(".json"))));
    // Said once.
    QVERIFY(copy.store->takeIdentityNotice());
    QVERIFY(!copy.store->takeIdentityNotice());
    QCOMPARE(m_a->store->deviceId(), originalId);

    QVERIFY(m_target->writeFile(notePath(note.id), mirror.readFile(notePath(note.id))));
    copy.moveTo(*m_target);
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &copy})
        QCOMPARE(device->sync().status, SyncStatus::Synced);
    verifyConverged({m_a.get(), m_b.get(), &copy});
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &copy})
        QCOMPARE(textsOf(*device->store, note.id), QStringList({"from A, again", "from the copy"}));
}

void TestSyncEngine::deviceRecordTellsWhetherTheIdIsShared_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("shared");
    QTest::newRow("this database's last record") << "own" << false;
    QTest::newRow("a record whose answer never came") << "unanswered" << false;
    // A target that went back (a restored backup of it) holds an older record of this database's own.
    QTest::newRow("an older record of its own") << "older own" << false;
    // An older writer, or a record this program did not write: it tells nothing.
    QTest::newRow("an older writer's record") << "older writer" << false;
    QTest::newRow("not JSON") << "garbage" << false;
    // A database copied before there were bindings, which made its own instance value.
    QTest::newRow("another database's instance") << "instance" << true;
    // A byte copy of this one, which has synced since.
    QTest::newRow("a later record") << "later" << true;
    // A byte copy that synced at the same time as this one, and whose record came last.
    QTest::newRow("the same number from another copy") << "same number" << true;
    // The database cannot take the new id: the pass stops before it writes, saying why, and the next one
    // takes it.
    QTest::newRow("a later record, the new id refused") << "refused" << true;
}

// After two passes the target holds A's device record; then it is replaced. A record with an instance value,
// or a later or other record, that A never wrote means that another database writes under A's id: A takes a
// new one before it writes anything. It follows such a record once per program run: a target whose record
// claims the new id at once as well stops the pass instead, so that nobody can make a device change its id
// over and over.
void TestSyncEngine::deviceRecordTellsWhetherTheIdIsShared()
{
    QFETCH(QString, record);
    QFETCH(bool, shared);
    const Note note = m_a->add(QStringLiteral("first"));
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    const QString path = targetDevicesPath + QLatin1Char('/') + m_a->store->deviceId() + QStringLiteral(".json");
    const QByteArray first = m_target->readFile(path);
    QCOMPARE(m_a->sync().status, SyncStatus::Synced);
    const QString originalId = m_a->store->deviceId();
    const QJsonObject written = QJsonDocument::fromJson(m_target->readFile(path)).object();
    const QString instance = written.value(QStringLiteral("instance")).toString();
    QCOMPARE(instance, m_a->store->deviceInstance());
    const DevicePasses passes = SyncLedger(*m_a->store).devicePasses();
    QCOMPARE(passes.confirmed.number, 2);
    QCOMPARE(written.value(QStringLiteral("pass")).toDouble(), 2.0);
    QCOMPARE(written.value(QStringLiteral("passId")).toString(), passes.confirmed.id);

    if (record == QLatin1String("unanswered")) {
        DevicePasses lost = passes;
        lost.sent = DevicePass{3, QStringLiteral("sent, answer lost")};
        QVERIFY(SyncLedger(*m_a->store).saveDevicePasses(lost));
        QVERIFY(m_target->writeFile(path, deviceRecord(instance, lost.sent)));
    } else if (record == QLatin1String("older own")) {
        QVERIFY(m_target->writeFile(path, first));
    } else if (record == QLatin1String("older writer")) {
        QVERIFY(m_target->writeFile(path, deviceRecord(QString())));
    } else if (record == QLatin1String("garbage")) {
        QVERIFY(m_target->writeFile(path, "{\"instance\": "));
    } else if (record == QLatin1String("instance")) {
        QVERIFY(m_target->writeFile(path, deviceRecord(QStringLiteral("another"), passes.confirmed)));
    } else if (record == QLatin1String("later") || record == QLatin1String("refused")) {
        QVERIFY(m_target->writeFile(path, deviceRecord(instance, DevicePass{3, QStringLiteral("a copy's")})));
    } else if (record == QLatin1String("same number")) {
        QVERIFY(m_target->writeFile(path, deviceRecord(instance, DevicePass{2, QStringLiteral("a copy's")})));
    }

    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("second")));
    SyncReport report;
    if (record == QLatin1String("refused")) {
        QVERIFY(refuseWrites(m_a->path(), QStringLiteral("changes"), QStringLiteral("UPDATE")));
        QStringList trace;
        report = m_a->sync({}, &trace);
        QCOMPARE(report.status, SyncStatus::SyncFailed);
        QVERIFY2(report.message.contains(QStringLiteral("refused by the test")), qPrintable(report.message));
        QCOMPARE(trace.size(), 2);
        QCOMPARE(m_a->store->deviceId(), originalId);
        QVERIFY(refuseWrites(m_a->path(), QStringLiteral("changes"), QStringLiteral("UPDATE"), false));
    }
    report = m_a->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QCOMPARE(report.newDeviceId, shared);
    QCOMPARE(m_a->store->deviceId() != originalId, shared);
    QCOMPARE(decodeNoteFile(m_target->readFile(notePath(note.id)), note.id, m_a->keys).writer, m_a->store->deviceId());
    QCOMPARE(m_a->store->takeIdentityNotice(), shared);
    // What was found is what the next pass expects to find: it is quiet.
    report = m_a->sync();
    QCOMPARE(report.status, SyncStatus::Synced);
    QVERIFY(!report.newDeviceId);
    QCOMPARE(m_b->sync().pulled, 1);
    QCOMPARE(m_b->store->note(note.id)->body, QStringLiteral("second"));
    if (!shared)
        return;

    const QString renewedId = m_a->store->deviceId();
    QVERIFY(m_target->writeFile(targetDevicesPath + QLatin1Char('/') + renewedId + QStringLiteral(".json"),
                                deviceRecord(QStringLiteral("another"), DevicePass{1, QStringLiteral("again")})));
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("third")));
    QStringList trace;
    report = m_a->sync({}, &trace);
    QCOMPARE(report.status, SyncStatus::SyncFailed);
    QVERIFY(!report.message.isEmpty());
    QCOMPARE(m_a->store->deviceId(), renewedId);
    QCOMPARE(trace, QStringList({QStringLiteral("read CorkWren/info.json"),
                                 QStringLiteral("read CorkWren/devices/") + renewedId + QStringLiteral(".json")}));
}

// B adds to a note that A then deletes; C, offline all along, only ever had the note's first text and then
// its tombstone. C brings the note back from its "Recently deleted", with that first text. A and B kept the
// later text in their deleted rows: each keeps it as a conflict copy (one copy, the same on both), so the
// restore destroys no text that another device still holds.
void TestSyncEngine::staleRestoreKeepsTheNewerText()
{
    SyncTestDevice c(*m_target);
    QVERIFY(c.connect(encrypted()));
    const Note note = m_a->add(QStringLiteral("T1"));
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &c})
        QCOMPARE(device->sync().status, SyncStatus::Synced);
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("T1 +T2")));
    QCOMPARE(m_b->sync().pushed, 1);
    QCOMPARE(m_a->sync().pulled, 1);
    QVERIFY(m_a->store->deleteNote(note.id));
    QCOMPARE(m_a->sync().pushed, 1);
    QCOMPARE(m_b->sync().pulled, 1);
    QCOMPARE(c.sync().pulled, 1);
    QCOMPARE(c.store->recentlyDeleted(20).size(), 1);
    QCOMPARE(c.store->recentlyDeleted(20).first().body, QStringLiteral("T1"));

    QCOMPARE(c.store->restoreNote(note.id), ApplyResult::Applied);
    QCOMPARE(c.sync().pushed, 1);
    QCOMPARE(m_a->sync().conflicts, 1);
    QCOMPARE(m_b->sync().status, SyncStatus::Synced);
    QCOMPARE(c.sync().status, SyncStatus::Synced);
    verifyConverged({m_a.get(), m_b.get(), &c});
    for (SyncTestDevice *device : {m_a.get(), m_b.get(), &c}) {
        QCOMPARE(device->store->note(note.id)->body, QStringLiteral("T1"));
        QVERIFY(!device->store->note(note.id)->deleted);
        QCOMPARE(textsOf(*device->store, note.id), QStringList({"T1", "T1 +T2"}));
    }
}

void TestSyncEngine::restoreSeesTheCopyOfAnEditThatMetTheDeletion_data()
{
    QTest::addColumn<bool>("recoloured");
    QTest::newRow("deleted as it was") << false;
    // The tombstone then brings another colour than the copy has: the two are still one text.
    QTest::newRow("recoloured, then deleted") << true;
}

// A deletes a note that B has meanwhile added to: B keeps its edit as a conflict copy and the note stays
// deleted, its row holding B's text. That text is in the copy already: B's "Recently deleted" does not offer
// the note, and a restore shows the copy instead of bringing the text back a second time. When A restores the
// text it deleted, B keeps no second copy of its own text either.
void TestSyncEngine::restoreSeesTheCopyOfAnEditThatMetTheDeletion()
{
    QFETCH(bool, recoloured);
    const Note note = m_a->add(QStringLiteral("T1"));
    m_a->sync();
    m_b->sync();
    if (recoloured)
        QVERIFY(m_a->store->setColor(note.id, QStringLiteral("green")));
    QVERIFY(m_a->store->deleteNote(note.id));
    QCOMPARE(m_a->sync().pushed, 1);
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("T1 +B")));
    QCOMPARE(m_b->sync().conflicts, 1);
    QVERIFY(m_b->store->note(note.id)->deleted);
    const QList<Note> live = m_b->store->loadNotes();
    QCOMPARE(live.size(), 1);
    const QString copyId = live.first().id;
    QCOMPARE(live.first().body, QStringLiteral("T1 +B"));

    QVERIFY(m_b->store->recentlyDeleted(20).isEmpty());
    QString shown;
    QCOMPARE(m_b->store->restoreNote(note.id, &shown), ApplyResult::Applied);
    QCOMPARE(shown, copyId);
    QVERIFY(m_b->store->note(note.id)->deleted);
    QCOMPARE(m_b->sync().pushed, 0);

    QCOMPARE(m_a->sync().pulled, 1);
    QCOMPARE(m_a->store->recentlyDeleted(20).size(), 1);
    QCOMPARE(m_a->store->restoreNote(note.id, &shown), ApplyResult::Applied);
    QCOMPARE(shown, note.id);
    QCOMPARE(m_a->sync().pushed, 1);
    const SyncReport report = m_b->sync();
    QCOMPARE(report.pulled, 1);
    QCOMPARE(report.conflicts, 0);
    verifyConverged({m_a.get(), m_b.get()});
    for (SyncTestDevice *device : {m_a.get(), m_b.get()})
        QCOMPARE(textsOf(*device->store, note.id), QStringList({"T1", "T1 +B"}));
}

// Two machines each sync their own copy of the target folder, which a file-sync tool keeps in step. Both
// change a note at once; on both machines the tool keeps A's file as the note and B's under a conflicted-copy
// name. A folds that artefact into a conflict copy; B meets A's version as a change of a note it changed
// itself and keeps its own as a conflict copy. Both keep the same text and give it the same id: once the tool
// has brought each machine's new files to the other, every device has one copy of it.
void TestSyncEngine::artefactAndPullKeepOneCopy()
{
    const Note note = m_a->add(QStringLiteral("first"));
    m_a->sync();
    m_b->sync();
    SyncTestTarget machineB(SyncTestTarget::Folder);
    QVERIFY(m_target->copyInto(machineB));
    m_b->moveTo(machineB);
    QVERIFY(m_a->store->setBody(note.id, QStringLiteral("from A")));
    QCOMPARE(m_a->sync().pushed, 1);
    QVERIFY(m_b->store->setBody(note.id, QStringLiteral("from B")));
    QCOMPARE(m_b->sync().pushed, 1);

    const QString artefact =
        targetNotesPath + QLatin1Char('/') + note.id + QStringLiteral(" (conflicted copy 2026-12-21 101500).json");
    const QByteArray fromA = m_target->readFile(notePath(note.id));
    const QByteArray fromB = machineB.readFile(notePath(note.id));
    QVERIFY(m_target->writeFile(artefact, fromB));
    QVERIFY(machineB.writeFile(artefact, fromB));
    QVERIFY(machineB.writeFile(notePath(note.id), fromA));
    QCOMPARE(m_a->sync().conflicts, 1);
    QCOMPARE(m_b->sync().conflicts, 1);

    // The tool brings each machine's new note files to the other; the two machines then hold the same.
    for (const QString &name : noteFileNames(machineB.localPath())) {
        const QString path = targetNotesPath + QLatin1Char('/') + name;
        if (!m_target->exists(path))
            QVERIFY(m_target->writeFile(path, machineB.readFile(path)));
    }
    m_b->moveTo(*m_target);
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(m_a->sync().status, SyncStatus::Synced);
        QCOMPARE(m_b->sync().status, SyncStatus::Synced);
    }
    verifyConverged({m_a.get(), m_b.get()});
    for (SyncTestDevice *device : {m_a.get(), m_b.get()})
        QCOMPARE(textsOf(*device->store, note.id), QStringList({"from A", "from B"}));
}

// B's clock runs a year ahead. A learns of B's deletion of one note, then deletes another itself: its own
// deletion is the later one here, and its "Recently deleted" lists it first, whatever time B's clock gave
// the other.
void TestSyncEngine::recentlyDeletedFollowsWhenThisDeviceLearnt()
{
    qint64 aNow = QDateTime::currentMSecsSinceEpoch();
    m_a->store->setClock([&aNow] { return aNow += 1000; });
    m_b->store->setClock([] { return QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000; });
    const Note theirs = m_a->add(QStringLiteral("deleted on B"));
    const Note ours = m_a->add(QStringLiteral("deleted on A"));
    m_a->sync();
    QCOMPARE(m_b->sync().pulled, 2);
    QVERIFY(m_b->store->deleteNote(theirs.id));
    QCOMPARE(m_b->sync().pushed, 1);
    QCOMPARE(m_a->sync().pulled, 1);
    QVERIFY(m_a->store->deleteNote(ours.id));
    QVERIFY(m_a->store->note(theirs.id)->updatedAt > m_a->store->note(ours.id)->updatedAt);

    QStringList order;
    for (const Note &deleted : m_a->store->recentlyDeleted(20))
        order << deleted.body;
    QCOMPARE(order, QStringList({"deleted on A", "deleted on B"}));
}

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "TestSyncEngine.moc"
