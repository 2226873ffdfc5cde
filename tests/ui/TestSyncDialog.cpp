// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SyncDialog.h"

#include "SyncDialogFixture.h"

#include "store/NoteStore.h"
#include "support/ApacheServer.h"
#include "support/KeyringTestMain.h"
#include "support/RefusedWrites.h"
#include "sync/SyncController.h"
#include "sync/SyncLedger.h"
#include "sync/Target.h"
#include "sync/backends/BackendKind.h"
#include "sync/backends/FolderBackend.h"
#include "sync/backends/WebDavBackend.h"
#include "ui/NoteManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <memory>

using namespace corkwren;

// Drives the sync dialog as a user would, with clicks and keys, and checks its texts, its keyboard
// focus and what ends up in the sync ledger. A typical test makes a Device, opens a dialog on its
// controller, fills the fields, presses Connect and waits for the controller's connectFinished
// signal. Message boxes are replaced by a hook that records each request in m_boxes and replies
// from m_answers, so answers must be queued before the click that leads to a question. Several
// tests talk to a real Apache server named by the environment. The two declarations let these
// enums serve as QTest columns.
Q_DECLARE_METATYPE(corkwren::ConnectStatus)
Q_DECLARE_METATYPE(corkwren::TargetProblem)

namespace {

// An upper limit for waiting on a signal. A wait ends as soon as the signal arrives, so the full
// time is spent only when something has gone wrong.
constexpr int connectTimeoutMs = 30000;

// The questions and errors below are compared word for word with what the dialog shows, so a
// change of wording there has to be made here too.
const QString httpQuestion = QStringLiteral("This address isn't encrypted (http), so your WebDAV password would be "
                                            "readable on the network. Connect anyway?");
const QString addressError = QStringLiteral("Enter the server's full address, starting with https://.");
const QString folderError = QStringLiteral("Choose a folder first.");
const QString plainTargetQuestion = QStringLiteral(
    "This target isn't encrypted: the notes on it, and this device's notes once it syncs there, can be read by "
    "anyone who can read the target. Sync with it without encryption?");
const QString stopQuestion =
    QStringLiteral("Stop syncing on this device? Your notes stay here, and nothing is removed from the target.");

// Objects given to deleteLater, such as a closed dialog with WA_DeleteOnClose, stay alive until
// their posted event is handled. The test functions run outside an application event loop, so the
// event is sent by hand here. Without this call a QPointer to a closed dialog would not yet be
// null.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Top-level widgets include hidden ones, so a dialog that is closed but not yet deleted still
// counts. Call flushDeletes first when only living dialogs should be found.
QList<SyncDialog *> openDialogs()
{
    QList<SyncDialog *> result;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<SyncDialog *>(widget))
            result.append(dialog);
    }
    return result;
}

} // namespace

// QTest calls init before and cleanup after each data row, so the message box record and the
// queued answers start empty for every row. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending.
class TestSyncDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndTexts();
    void loadsTheSavedState_data();
    void loadsTheSavedState();
    void showsWhatToDoWhenSyncIsStuck_data();
    void showsWhatToDoWhenSyncIsStuck();
    void localChecks_data();
    void localChecks();
    void decliningHttpKeepsTheStatusLine();
    void connectResults_data();
    void connectResults();
    void plainTargetOnlyWhenTheUserSaysSo_data();
    void plainTargetOnlyWhenTheUserSaysSo();
    void webDavConnect_data();
    void webDavConnect();
    void failureTexts_data();
    void failureTexts();
    void webDavProblemsPointAtTheAddress_data();
    void webDavProblemsPointAtTheAddress();
    void missingWebDavFolderIsMadeWhenTheUserSaysSo_data();
    void missingWebDavFolderIsMadeWhenTheUserSaysSo();
    void returnConnectsFromAnywhere_data();
    void returnConnectsFromAnywhere();
    void savedTargetShowsAsConnected();
    void unknownStatusOnlyReenables();
    void closingWhileConnectingLetsTheConnectFinish();
    void stopSyncing_data();
    void stopSyncing();
    void browse_data();
    void browse();

    void managerOpensOneDialog();
    void managerSyncsWhenReady();

private:
    // Clicks Connect and checks that the dialog stays busy until the answer arrives.
    void connectAndWait(SyncController *controller, const Fields &fields, ConnectResult *result);

    // The message boxes the dialog asked for since init, oldest first. Tests check both their
    // number and their contents, since an unexpected question is a failure too.
    QList<SyncDialog::MessageBoxRequest> m_boxes;
    // Replies for the coming message boxes, taken from the front. With the list empty the hook
    // replies NoButton, just as if the box had been dismissed.
    QList<QMessageBox::StandardButton> m_answers;
};

// Test mode sends QStandardPaths to separate directories, so it has to be on before a path is
// asked for. Registering ConnectResult lets QSignalSpy keep the argument of connectFinished as a
// QVariant, from which the tests read it back.
void TestSyncDialog::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<ConnectResult>();
}

// Starts a row with no recorded boxes and no queued answers, then installs the hook for the whole
// SyncDialog class.
void TestSyncDialog::init()
{
    m_boxes.clear();
    m_answers.clear();
    // The hook is static and captures this, so cleanup has to take it out again before the test
    // object goes away.
    SyncDialog::setMessageBoxHook([this](const SyncDialog::MessageBoxRequest &request) {
        m_boxes.append(request);
        // takeFirst on an empty list is not allowed, hence the check. An unplanned question thus
        // gets NoButton and shows up in m_boxes.
        return m_answers.isEmpty() ? QMessageBox::NoButton : m_answers.takeFirst();
    });
}

// Runs after the test function's local dialogs are gone. Pending deletions are carried out first,
// so a dialog still found here was really left behind and would disturb the next row.
void TestSyncDialog::cleanup()
{
    SyncDialog::setMessageBoxHook({});
    flushDeletes();
    QVERIFY(openDialogs().isEmpty());
}

// The check macros return from this helper only, not from the test that called it. A caller that
// goes on to use *result therefore has to look at QTest::currentTestFailed() first, because
// *result is filled in by the last line and stays as it was after an earlier failure.
void TestSyncDialog::connectAndWait(SyncController *controller, const Fields &fields, ConnectResult *result)
{
    // The spy has to exist before the click, or an early answer could be missed.
    QSignalSpy answered(controller, &SyncController::connectFinished);
    QTest::mouseClick(fields.connectButton, Qt::LeftButton);
    // Connecting: nothing can be changed or pressed again until the answer.
    QVERIFY(!fields.connectButton->isEnabled());
    // This holds even while the button is hidden, so Stop cannot become usable during a connect.
    QVERIFY(!fields.stopButton->isEnabled());
    QVERIFY(!fields.form->isEnabled());
    // Read directly after the click, with no event loop in between. The dialog must have set this
    // text within the click itself.
    QCOMPARE(fields.statusLabel->text(), QStringLiteral("Connecting…"));
    // wait runs an event loop, which lets the controller deliver its answer and the dialog react
    // to it.
    QVERIFY(answered.wait(connectTimeoutMs));
    // One click must give one answer. A dialog that connects a second time by itself, after a Yes
    // to a question, does so later, and its test sets up another spy for that.
    QCOMPARE(answered.size(), 1);
    *result = answered.first().first().value<ConnectResult>();
}

// Uses a device with nothing saved, so it also pins down the defaults: the folder page, encryption
// switched on, an empty status line and no Stop button.
void TestSyncDialog::layoutAndTexts()
{
    Device device;
    // The dialog has to be on screen for the visibility checks below, because isVisible is false
    // for a widget whose window is hidden.
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());

    QCOMPARE(dialog->windowTitle(), QStringLiteral("CorkWren sync"));
    QCOMPARE(dialog->minimumWidth(), 480);

    // The fixed number makes this test fail when a kind is added, as a reminder that the texts
    // below need a new entry. The next check ties the list to the sync side.
    QCOMPARE(fields.kindCombo->count(), 2);
    // Every kind the sync side knows has its page, in the kinds' order.
    QCOMPARE(fields.kindCombo->count(), int(backendKinds().size()));
    // The item data holds the kind's name as the ledger saves it, and the item text is for people.
    // Code that looks up a page should go by the data, as localChecks does with findData.
    for (int index = 0; index < fields.kindCombo->count(); ++index)
        QCOMPARE(fields.kindCombo->itemData(index).toString(), backendKinds().at(index)->name);
    QCOMPARE(fields.kindCombo->itemText(0),
             QStringLiteral("Folder (a local or network folder, or one kept in sync by another app)"));
    QCOMPARE(fields.kindCombo->itemData(0).toString(), QStringLiteral("folder"));
    QCOMPARE(fields.kindCombo->itemText(1), QStringLiteral("WebDAV or Nextcloud"));
    QCOMPARE(fields.kindCombo->itemData(1).toString(), QStringLiteral("webdav"));
    QCOMPARE(fields.kindCombo->currentIndex(), 0);
    QCOMPARE(fields.pages->currentIndex(), 0);
    QVERIFY(fields.folderEdit->isVisible());
    // The index in the combo box and the index of the page must stay equal. Switching there and
    // back shows that the page follows in both directions.
    fields.kindCombo->setCurrentIndex(1);
    QCOMPARE(fields.pages->currentIndex(), 1);
    QVERIFY(fields.urlEdit->isVisible());
    QVERIFY(!fields.folderEdit->isVisible());
    fields.kindCombo->setCurrentIndex(0);
    QCOMPARE(fields.pages->currentIndex(), 0);

    QCOMPARE(fields.browseButton->text(), QStringLiteral("Browse…"));
    // Only the beginning and the end are fixed, so the example host and user name between them can
    // change freely.
    const QString example = fields.urlEdit->placeholderText();
    QVERIFY2(example.startsWith(QLatin1String("https://")) &&
                 example.endsWith(QLatin1String("/remote.php/dav/files/you/")),
             qPrintable(example));

    // Nothing typed as a password is ever shown.
    for (const QLineEdit *edit : {fields.passwordEdit, fields.encryptionPasswordEdit, fields.confirmPasswordEdit})
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // The placeholder tells a user who joins an existing target that the second password can stay
    // empty. The "join encrypted target" row of connectResults relies on the same rule.
    QCOMPARE(fields.confirmPasswordEdit->placeholderText(), QStringLiteral("Only needed when the target is new"));

    QCOMPARE(fields.encryptCheck->text(),
             QStringLiteral("Encrypt notes before they leave this computer (recommended)"));
    QVERIFY(fields.encryptCheck->isChecked());
    QVERIFY(fields.encryptionFields->isVisible());
    QCOMPARE(fields.encryptionWarning->text(),
             QStringLiteral("Use the same password on all your devices. <b>If you lose it, your synced notes can't be "
                            "recovered</b>, by anyone."));
    // The warning contains bold tags, which would be shown as plain characters if the label did
    // not treat its text as rich text.
    QCOMPARE(fields.encryptionWarning->textFormat(), Qt::RichText);
    QVERIFY(fields.encryptionWarning->wordWrap());
    // Encryption starts checked, so it is switched off and on again to see the password rows hide
    // and come back.
    fields.encryptCheck->setChecked(false);
    QVERIFY(!fields.encryptionFields->isVisible());
    fields.encryptCheck->setChecked(true);
    QVERIFY(fields.encryptionFields->isVisible());

    QVERIFY(fields.statusLabel->text().isEmpty());
    QVERIFY(fields.statusLabel->wordWrap());
    // Tests one flag with & because the label may allow other interactions as well. Selectable
    // text lets the user copy an error message.
    QVERIFY(fields.statusLabel->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(fields.connectButton->text(), QStringLiteral("Connect"));
    QCOMPARE(fields.stopButton->text(), QStringLiteral("Stop syncing"));
    // There is nothing to stop while no target is saved. stopSyncing and loadsTheSavedState cover
    // the visible case.
    QVERIFY(!fields.stopButton->isVisible());
    QVERIFY(fields.connectButton->isVisible());
}

// Rows pair a saved state with the page the dialog must open on. An empty kind stands for a device
// on which sync was not set up.
void TestSyncDialog::loadsTheSavedState_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("username");
    QTest::addColumn<bool>("encrypted");
    // Serves as the expected index for both the combo box and the stacked pages: 0 for folder, 1
    // for WebDAV.
    QTest::addColumn<int>("page");

    // The encrypted value false describes the missing state, not the check box. The test expects
    // the box to be checked here because the kind is empty.
    QTest::newRow("nothing saved") << QString() << QString() << QString() << false << 0;
    QTest::newRow("webdav, encrypted") << QStringLiteral("webdav")
                                       << QStringLiteral("https://dav.example.com/remote.php/dav/files/ann/")
                                       << QStringLiteral("ann") << true << 1;
    QTest::newRow("webdav, plain") << QStringLiteral("webdav") << QStringLiteral("https://dav.example.com/notes/")
                                   << QStringLiteral("ann") << false << 1;
    // The path need not exist, since the dialog only has to show what was saved.
    QTest::newRow("folder, plain") << QStringLiteral("folder") << QStringLiteral("/srv/share/notes") << QString()
                                   << false << 0;
}

// Saves the row's state first and then opens the dialog, which must fill its fields from that
// state without a click.
void TestSyncDialog::loadsTheSavedState()
{
    QFETCH(QString, kind);
    QFETCH(QString, location);
    QFETCH(QString, username);
    QFETCH(bool, encrypted);
    QFETCH(int, page);

    Device device;
    // For the first row nothing is written at all, which differs from saving a state with empty
    // fields.
    if (!kind.isEmpty()) {
        SyncState state;
        state.kind = kind;
        state.location = location;
        state.username = username;
        state.encrypted = encrypted;
        // A state marked encrypted carries the id of its key, a plain one has none. No key with
        // this id is given to the controller.
        state.keyId = encrypted ? QStringLiteral("0194a1b2-0000-7000-8000-00000000000a") : QString();
        QVERIFY(SyncLedger(device.store).saveSyncState(state));
    }
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());

    // Nobody touches the combo box here, so the index shows that the dialog chose the page by the
    // saved kind.
    QCOMPARE(fields.kindCombo->currentIndex(), page);
    QCOMPARE(fields.pages->currentIndex(), page);
    // The Stop button depends on a saved target alone, not on whether a sync has ever succeeded.
    QCOMPARE(fields.stopButton->isVisible(), !kind.isEmpty());
    // With nothing saved, encryption is what a new target gets unless the user says otherwise.
    QCOMPARE(fields.encryptCheck->isChecked(), kind.isEmpty() || encrypted);
    QCOMPARE(fields.encryptionFields->isVisible(), kind.isEmpty() || encrypted);
    // The location belongs to one of two fields, depending on the kind. The field on the other
    // page must stay empty, so that a folder path does not turn up as a server address.
    QCOMPARE(fields.urlEdit->text(), kind == QLatin1String("webdav") ? location : QString());
    QCOMPARE(fields.userEdit->text(), kind == QLatin1String("webdav") ? username : QString());
    QCOMPARE(fields.folderEdit->text(), kind == QLatin1String("folder") ? location : QString());
    // This controller was given no password, so nothing may be filled in.
    // savedTargetShowsAsConnected covers a controller that has one.
    for (const QLineEdit *edit : {fields.passwordEdit, fields.encryptionPasswordEdit, fields.confirmPasswordEdit})
        QVERIFY(edit->text().isEmpty());
    // A set-up target's status is shown from the start.
    QCOMPARE(fields.statusLabel->text(), kind.isEmpty() ? QString() : QStringLiteral("Not synced yet"));
}

// The expected text has two lines: what went wrong, then what to do about it. The focus column
// holds the object name of the field to fix, or is empty when no field is at fault.
void TestSyncDialog::showsWhatToDoWhenSyncIsStuck_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("lastError");
    QTest::addColumn<bool>("keyMissing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focus");

    // No error was recorded here. The message comes from the controller's NeedsPassword state.
    QTest::newRow("needs the password")
        << "folder" << QString() << true
        << "Sync needs your password\nEnter the encryption password for this target, then click Connect."
        << "encryptionPasswordEdit";
    // For WebDAV the focus goes to the password, although the advice names the address and the
    // username too.
    QTest::newRow("WebDAV failed") << "webdav"
                                   << "The server refused the username or password." << false
                                   << "Sync failed: The server refused the username or password.\nCheck the server "
                                      "address, username and password, then click Connect to try again."
                                   << "passwordEdit";
    QTest::newRow("folder failed") << "folder"
                                   << "The folder /srv/notes is not there." << false
                                   << "Sync failed: The folder /srv/notes is not there.\nCheck that the folder is "
                                      "there and can be written to, then click Connect to try again."
                                   << "folderEdit";
    // The counterpart to the rows above: a saved target without an error or a missing key gets the
    // plain status and no advice.
    QTest::newRow("synced") << "folder" << QString() << false << "Not synced yet" << QString();
}

// Opened from the tray's "Sync needs your password" or "Sync failed", the dialog says what is wrong and
// what to do, with the keyboard in the field to fix.
void TestSyncDialog::showsWhatToDoWhenSyncIsStuck()
{
    QFETCH(QString, kind);
    QFETCH(QString, lastError);
    QFETCH(bool, keyMissing);
    QFETCH(QString, text);
    QFETCH(QString, focus);

    Device device;
    SyncState state;
    state.kind = kind;
    // The address is only shown. The one row that starts the controller is a folder row, so no
    // test server is needed.
    state.location =
        kind == QLatin1String("webdav") ? QStringLiteral("https://dav.example.com/notes/") : device.newFolder();
    state.username = QStringLiteral("ann");
    // An encrypted target whose key is in no credential store on this device: it needs the password.
    state.encrypted = keyMissing;
    // A fresh random id cannot match a key that an earlier run may have saved.
    state.keyId = keyMissing ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QString();
    QVERIFY(SyncLedger(device.store).saveSyncState(state));
    // Recorded before the dialog is made, because the dialog must show an earlier failure from the
    // moment it opens.
    if (!lastError.isEmpty())
        QVERIFY(SyncLedger(device.store).recordSyncResult(0, lastError));
    // Started only to find the key missing: a started plain target would begin a pass at once.
    if (keyMissing) {
        device.controller->start();
        // The controller may find out about the missing key some time after start returns.
        // QTRY_COMPARE keeps running the event loop until the state is reached or time is up, so
        // the dialog below opens on a settled state.
        QTRY_COMPARE(device.controller->currentState(), SyncController::State::NeedsPassword);
    }

    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    QCOMPARE(fields.statusLabel->text(), text);
    // The row without an expected field makes no statement about where the focus is.
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget(), dialog->findChild<QLineEdit *>(focus));
}

// Input that must be stopped before a connect begins, either by an error in the status line or by
// a refused question about http. In the second case the status stays empty, because nothing was
// written there before.
void TestSyncDialog::localChecks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typed"); // into the folder or address field of that kind
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("status");

    const QString webdav = QStringLiteral("webdav");
    const QString folder = QStringLiteral("folder");
    // Has two uses: rows that expect no question have no answer to give, and in the last row it
    // stands for a box that was dismissed.
    const auto none = QMessageBox::NoButton;
    QTest::newRow("empty folder") << folder << QString() << none << false << folderError;
    // Blanks are stripped before the check, so a field with only spaces and a tab counts as empty.
    QTest::newRow("blanks-only folder") << folder << QStringLiteral("  \t  ") << none << false << folderError;
    QTest::newRow("empty address") << webdav << QString() << none << false << addressError;
    QTest::newRow("blanks-only address") << webdav << QStringLiteral("   ") << none << false << addressError;
    // A scheme other than http or https gives the error straight away. The user is not asked about
    // it.
    QTest::newRow("ftp address") << webdav << QStringLiteral("ftp://dav.example.com/notes/") << none << false
                                 << addressError;
    QTest::newRow("mail address") << webdav << QStringLiteral("mailto:ann@example.com") << none << false
                                  << addressError;
    // No server has to run at this address, since the answer No ends the attempt before anything
    // is sent.
    QTest::newRow("http, No") << webdav << QStringLiteral("http://127.0.0.1:9/dav/") << QMessageBox::No << true
                              << QString();
    // Schemes are compared without regard to case. If they were not, this address would miss the
    // question and end as an error.
    QTest::newRow("upper-case HTTP, No") << webdav << QStringLiteral("HTTP://127.0.0.1:9/dav/") << QMessageBox::No
                                         << true << QString();
    // An address without a scheme is taken as http, so it must bring up the same question instead
    // of an error.
    QTest::newRow("scheme-less, No") << webdav << QStringLiteral("dav.example.com/remote.php/dav/") << QMessageBox::No
                                     << true << QString();
    // Closing the box without choosing must count as No, because only a clear Yes may let a
    // password go out unencrypted.
    QTest::newRow("http, box dismissed") << webdav << QStringLiteral("http://127.0.0.1:9/dav/") << none << true
                                         << QString();
}

// Types the row's text, presses Connect and checks that the dialog ends where it began: idle, open
// and with no connect started.
void TestSyncDialog::localChecks()
{
    QFETCH(QString, kind);
    QFETCH(QString, typed);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, asked);
    QFETCH(QString, status);

    Device device;
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    // Looks the kind up by its data, so the test does not depend on the order of the entries.
    fields.kindCombo->setCurrentIndex(fields.kindCombo->findData(kind));
    (kind == QLatin1String("webdav") ? fields.urlEdit : fields.folderEdit)->setText(typed);
    // Two matching passwords are given so that a complaint about encryption cannot be what stops
    // the connect.
    fields.encryptionPasswordEdit->setText(QStringLiteral("pw"));
    fields.confirmPasswordEdit->setText(QStringLiteral("pw"));
    m_answers = {answer};

    // A connect always starts by telling the tray that sync is busy.
    QSignalSpy connectStarted(device.controller.get(), &SyncController::statusChanged);
    QTest::mouseClick(fields.connectButton, Qt::LeftButton);

    QCOMPARE(fields.statusLabel->text(), status);
    // Checked straight after the click without waiting, so the dialog must have decided within the
    // click itself.
    QVERIFY(fields.idle());
    // The spy was set up before the click, so zero signals means that the controller was not asked
    // to do anything.
    QCOMPARE(connectStarted.size(), 0);
    // Rows that end in an error must not bring up a box as well.
    QCOMPARE(m_boxes.size(), asked ? 1 : 0);
    if (asked) {
        const SyncDialog::MessageBoxRequest &box = m_boxes.first();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("CorkWren sync"));
        QCOMPARE(box.text, httpQuestion);
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        // With No as the default, pressing Return in a hurry does not send the password in the
        // clear.
        QCOMPARE(box.defaultButton, QMessageBox::No);
    }
    QVERIFY(dialog->isVisible());
}

// Refusing the http question must leave the status line as it was. The first click puts an error
// there, so that a dialog which clears or rewrites the line on No is noticed; in localChecks the
// line was empty to begin with.
void TestSyncDialog::decliningHttpKeepsTheStatusLine()
{
    Device device;
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    fields.kindCombo->setCurrentIndex(1);
    fields.urlEdit->setText(QStringLiteral("ftp://dav.example.com/"));
    QTest::mouseClick(fields.connectButton, Qt::LeftButton);
    QCOMPARE(fields.statusLabel->text(), addressError);

    fields.urlEdit->setText(QStringLiteral("dav.example.com"));
    m_answers = {QMessageBox::No};
    QTest::mouseClick(fields.connectButton, Qt::LeftButton);
    // One box in two clicks: the ftp address was turned down without a question, the address
    // without a scheme was asked about.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(fields.statusLabel->text(), addressError);
    QVERIFY(fields.idle());
}

// Each row gives the state of the target folder, what the user enters and the answer the
// controller must give. The last columns say what the dialog does with it: text and focus when it
// stays open, the saved encryption flag when it closes.
void TestSyncDialog::connectResults_data()
{
    QTest::addColumn<QString>("target"); // "new", "plain", "encrypted" (password "right"), or "missing"
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<ConnectStatus>("status");
    QTest::addColumn<QString>("statusText"); // for an answer that keeps the dialog open
    QTest::addColumn<QString>("focus");
    // Used by the Connected rows only. The other rows check that nothing was saved.
    QTest::addColumn<bool>("savedEncrypted");

    const QString right = QStringLiteral("right");
    const QString secret = QStringLiteral("secret");
    const QString none;
    const QString needed = QStringLiteral("Enter the encryption password for this target.");
    const QString wrong = QStringLiteral("That password doesn't unlock this target.");
    const QString differ = QStringLiteral("This is a new target, and the two passwords don't match.");
    const QString passwordField = QStringLiteral("encryptionPasswordEdit");
    const QString confirmField = QStringLiteral("confirmPasswordEdit");

    QTest::newRow("new plain target") << "new" << false << none << none << ConnectStatus::Connected << none << none
                                      << false;
    // A new target takes its password from both fields, so they have to agree.
    QTest::newRow("new encrypted target")
        << "new" << true << secret << secret << ConnectStatus::Connected << none << none << true;
    // The confirmation is empty here. When joining, the target itself shows whether the password
    // is right, so a second entry is not needed.
    QTest::newRow("join encrypted target")
        << "encrypted" << true << right << none << ConnectStatus::Connected << none << none << true;
    QTest::newRow("join plain target, encryption unchecked")
        << "plain" << false << none << none << ConnectStatus::Connected << none << none << false;
    // Both fields are empty, and so they agree. The answer must still be that a password is
    // needed, not that the target was set up without one.
    QTest::newRow("new target without password")
        << "new" << true << none << none << ConnectStatus::PasswordNeeded << needed << passwordField << false;
    // Unchecked, the passwords typed before are not sent: the encrypted target asks for one.
    QTest::newRow("encrypted target, encryption unchecked")
        << "encrypted" << false << right << right << ConnectStatus::PasswordNeeded << needed << passwordField << false;
    QTest::newRow("wrong password") << "encrypted" << true << QStringLiteral("wrong horse") << none
                                    << ConnectStatus::WrongPassword << wrong << passwordField << false;
    // The focus goes to the confirmation, while the rows about a missing or wrong password send it
    // to the first field.
    QTest::newRow("passwords differ") << "new" << true << QStringLiteral("one") << QStringLiteral("two")
                                      << ConnectStatus::PasswordMismatch << differ << confirmField << false;
    // The expected text stays empty here because it contains the path of a temporary folder. The
    // test body puts it together.
    QTest::newRow("missing folder") << "missing" << false << none << none << ConnectStatus::ConnectFailed << none
                                    << none << false;
}

// Prepares the target folder, enters the row's values, connects and then follows one of three
// ways: connected, failed on the folder, or an answer about passwords.
void TestSyncDialog::connectResults()
{
    QFETCH(QString, target);
    QFETCH(bool, encrypt);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(ConnectStatus, status);
    QFETCH(QString, statusText);
    QFETCH(QString, focus);
    QFETCH(bool, savedEncrypted);

    Device device;
    QString folder;
    // Turns the word from the row into a real folder. For "missing" the path is only named and not
    // created.
    if (target == QLatin1String("new"))
        folder = device.newFolder();
    else if (target == QLatin1String("plain"))
        folder = device.existingTarget(QString());
    else if (target == QLatin1String("encrypted"))
        folder = device.existingTarget(QStringLiteral("right"));
    else
        folder = device.dir.filePath(QStringLiteral("no such folder"));

    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    // Blanks around a pasted path are not part of it.
    QTest::keyClicks(fields.folderEdit, QStringLiteral("  ") + folder + QStringLiteral(" "));
    // The passwords go in before the encryption box is set. In the row with encryption unchecked,
    // the fields thus still hold text while they are hidden, and that text must not be used.
    fields.encryptionPasswordEdit->setText(password);
    fields.confirmPasswordEdit->setText(confirm);
    fields.encryptCheck->setChecked(encrypt);
    QCOMPARE(fields.encryptionFields->isVisible(), encrypt);
    // None of these rows should lead to a question, and both ways below check that m_boxes is
    // empty. This answer would be left unused.
    m_answers = {QMessageBox::Ok};

    ConnectResult result;
    connectAndWait(device.controller.get(), fields, &result);
    // A failed check inside connectAndWait does not end this function, and result would then still
    // hold its default values.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(result.status, status);
    QVERIFY(fields.idle());

    if (status == ConnectStatus::Connected) {
        // A successful connect closes the dialog. The object itself lives on in the local pointer,
        // so its fields can still be read below.
        QVERIFY(!dialog->isVisible());
        // Closing must also wipe the passwords, since the widgets may outlive the moment they were
        // needed.
        for (const QLineEdit *edit : {fields.passwordEdit, fields.encryptionPasswordEdit, fields.confirmPasswordEdit})
            QVERIFY(edit->text().isEmpty());
        QVERIFY(m_boxes.isEmpty());
        // Read back through a new SyncLedger, so this sees what was stored and not what the dialog
        // remembers.
        const SyncState saved = SyncLedger(device.store).syncState();
        QCOMPARE(saved.kind, QStringLiteral("folder"));
        // The path was typed with blanks around it. Equality with folder shows that they were
        // removed before saving.
        QCOMPARE(saved.location, folder);
        QCOMPARE(saved.encrypted, savedEncrypted);
        return;
    }

    QVERIFY(dialog->isVisible());
    QVERIFY(m_boxes.isEmpty());
    // An empty kind means that no target is set up. A failed attempt must not leave a half-saved
    // one behind.
    QVERIFY(SyncLedger(device.store).syncState().kind.isEmpty());
    if (status == ConnectStatus::ConnectFailed) {
        // The kind of problem travels next to the status. It is what lets the dialog choose its
        // own words and the field to focus.
        QCOMPARE(result.problem, TargetProblem::FolderMissing);
        QCOMPARE(fields.statusLabel->text(),
                 QStringLiteral("The folder %1 doesn't exist. Check the path, or that the network share is mounted.")
                     .arg(folder));
        // The folder is what is wrong: the keyboard is there, the path selected for typing over.
        QCOMPARE(QApplication::focusWidget(), fields.folderEdit);
        // With the whole path selected, the next key typed replaces it.
        QCOMPARE(fields.folderEdit->selectedText(), fields.folderEdit->text());
        return;
    }
    QCOMPARE(fields.statusLabel->text(), statusText);
    // The row names the field by its object name, so renaming a widget in the dialog breaks this
    // lookup.
    QCOMPARE(QApplication::focusWidget(), dialog->findChild<QLineEdit *>(focus));
    // An answer about passwords shows the password rows, whatever the box said before.
    QVERIFY(fields.encryptCheck->isChecked());
    // Matters for the row with encryption unchecked: the password rows were hidden there, and the
    // user could not act on the message without seeing them.
    QVERIFY(fields.encryptionFields->isVisible());
    if (status == ConnectStatus::WrongPassword) {
        // The selection must cover the full wrong password. For "wrong horse" it starts at 0 and
        // is 11 characters long.
        QCOMPARE(fields.encryptionPasswordEdit->selectionStart(), 0);
        QCOMPARE(fields.encryptionPasswordEdit->selectionLength(), password.size());
        // Typing one letter proves the selection is a working one: the field then holds just "x"
        // and not "wrong horsex".
        QTest::keyClicks(fields.encryptionPasswordEdit, QStringLiteral("x"));
        QCOMPARE(fields.encryptionPasswordEdit->text(), QStringLiteral("x"));
    }
}

// The third row is a box that was closed without a choice. It has to end like No.
void TestSyncDialog::plainTargetOnlyWhenTheUserSaysSo_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes);
    QTest::newRow("no") << int(QMessageBox::No);
    QTest::newRow("box closed") << int(QMessageBox::NoButton);
}

// Encryption was asked for and the target holds plain notes: nothing is set up, and nothing goes out in
// the clear, until the user agrees to sync without encryption.
void TestSyncDialog::plainTargetOnlyWhenTheUserSaysSo()
{
    QFETCH(int, answer);
    Device device;
    // An empty password makes the fixture prepare a target without encryption.
    const QString folder = device.existingTarget(QString());
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    fields.folderEdit->setText(folder);
    // The user asks for encryption and gives a valid new password, so the plain target is the sole
    // reason for the question that follows.
    fields.encryptCheck->setChecked(true);
    fields.encryptionPasswordEdit->setText(QStringLiteral("secret"));
    fields.confirmPasswordEdit->setText(QStringLiteral("secret"));
    m_answers = {QMessageBox::StandardButton(answer)};

    ConnectResult result;
    connectAndWait(device.controller.get(), fields, &result);
    if (QTest::currentTestFailed())
        return;
    // The controller reports the mismatch and saves nothing. The choice is left to the dialog,
    // which asks the user.
    QCOMPARE(result.status, ConnectStatus::NotEncrypted);
    // The box belongs to the handling of the answer, so it is already recorded when connectAndWait
    // returns.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(m_boxes.first().title, QStringLiteral("CorkWren sync"));
    QCOMPARE(m_boxes.first().text, plainTargetQuestion);
    QCOMPARE(m_boxes.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(m_boxes.first().defaultButton, QMessageBox::No);

    // Covers No and the closed box alike.
    if (answer != QMessageBox::Yes) {
        QVERIFY(fields.idle());
        QVERIFY(dialog->isVisible());
        QCOMPARE(fields.statusLabel->text(), QStringLiteral("Nothing was set up: this target isn't encrypted."));
        // Checked in the ledger, because the text in the status line alone does not prove that
        // nothing was saved.
        QVERIFY(SyncLedger(device.store).syncState().kind.isEmpty());
        return;
    }
    // After Yes the dialog has already begun a second connect without another click. The spy can
    // still be set up here, since its answer needs an event loop and none has run in between.
    QSignalSpy again(device.controller.get(), &SyncController::connectFinished);
    QVERIFY(again.wait(connectTimeoutMs));
    QCOMPARE(again.first().first().value<ConnectResult>().status, ConnectStatus::Connected);
    QVERIFY(!dialog->isVisible());
    // The dialog unchecks the box itself, so that it matches what the user agreed to.
    QVERIFY(!fields.encryptCheck->isChecked());
    const SyncState saved = SyncLedger(device.store).syncState();
    QCOMPARE(saved.location, folder);
    QVERIFY(!saved.encrypted);
}

// Rows vary how the address is typed and whether the server accepts the login. The address without
// a scheme must end up the same as the full one.
void TestSyncDialog::webDavConnect_data()
{
    QTest::addColumn<bool>("withScheme");
    QTest::addColumn<bool>("rightPassword");

    QTest::newRow("http address") << true << true;
    QTest::newRow("address without scheme") << false << true;
    QTest::newRow("wrong server password") << true << false;
}

// Connects to a real server over plain http, so the question about an unencrypted address comes up
// in every row and is answered with Yes.
void TestSyncDialog::webDavConnect()
{
    QFETCH(bool, withScheme);
    QFETCH(bool, rightPassword);

    QString error;
    // Without a configured server the test fails with the reason in error. It is not skipped.
    const std::optional<ApacheServer> server = ApacheServer::fromEnvironment(&error);
    QVERIFY2(server, qPrintable(error));
    // A random name gives every run a folder of its own, so leftovers from earlier runs cannot
    // turn a new target into an existing one.
    const QString run = QStringLiteral("dialog-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    WebDavBackend root(server->url, server->user, server->password);
    // The folder is made beforehand, because a missing one would lead to another question.
    // missingWebDavFolderIsMadeWhenTheUserSaysSo covers that case.
    QCOMPARE(root.makeDirectory(run).status, BackendStatus::Ok);
    // The slash at the end matters: without it, resolving a relative path against base later on
    // would replace the last part instead of adding to it.
    const QUrl base = server->url.resolved(QUrl(run + QLatin1Char('/')));
    // The whole test rests on the http question, so a server set up with another scheme should
    // fail here and not further down.
    QCOMPARE(base.scheme(), QStringLiteral("http"));

    Device device;
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    fields.kindCombo->setCurrentIndex(1);
    const QString address = withScheme ? base.toString() : base.toString().mid(int(qstrlen("http://")));
    // Blanks are typed around the address and the user name, as they come with pasted text. Both
    // are compared with the clean values after saving.
    QTest::keyClicks(fields.urlEdit, QStringLiteral(" ") + address + QStringLiteral(" "));
    QTest::keyClicks(fields.userEdit, QStringLiteral(" ") + server->user + QStringLiteral(" "));
    // Adding to the right password gives one that is certain to differ from it.
    const QString password = rightPassword ? server->password : server->password + QStringLiteral("-not");
    fields.passwordEdit->setText(password);
    fields.encryptCheck->setChecked(false);
    m_answers = {QMessageBox::Yes};

    ConnectResult result;
    connectAndWait(device.controller.get(), fields, &result);
    if (QTest::currentTestFailed())
        return;
    // The question comes once, whether http was typed or assumed.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, httpQuestion);
    QVERIFY(fields.idle());

    if (!rightPassword) {
        QCOMPARE(result.status, ConnectStatus::ConnectFailed);
        QVERIFY(!result.message.isEmpty());
        // For a refused login the dialog shows the controller's message unchanged.
        QCOMPARE(fields.statusLabel->text(), result.message);
        // The status line can be selected and copied, so the password must not appear in it.
        QVERIFY(!fields.statusLabel->text().contains(password));
        QVERIFY(dialog->isVisible());
        // After a failure the password stays in the field to be corrected. It is cleared once the
        // connect succeeds.
        QCOMPARE(fields.passwordEdit->text(), password);
        QVERIFY(SyncLedger(device.store).syncState().kind.isEmpty());
        // The server refused the login: the password is selected, so typing replaces it.
        QCOMPARE(QApplication::focusWidget(), fields.passwordEdit);
        QCOMPARE(fields.passwordEdit->selectedText(), password);

        // Connecting again to the same address asks nothing more; another http address is asked about.
        connectAndWait(device.controller.get(), fields, &result);
        // The answer Yes is remembered for this address. If the question came again, m_answers
        // would be empty and the connect would not even start.
        QCOMPARE(m_boxes.size(), 1);
        // Same server, other path: the result is base with "elsewhere/" added. The question must
        // come back, so the consent covers the address as a whole and not just the host.
        fields.urlEdit->setText(base.resolved(QUrl(QStringLiteral("elsewhere/"))).toString());
        m_answers = {QMessageBox::No};
        // A plain click and not connectAndWait, because after No there is no connect and so no
        // answer to wait for.
        QTest::mouseClick(fields.connectButton, Qt::LeftButton);
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes.last().text, httpQuestion);
        return;
    }
    QCOMPARE(result.status, ConnectStatus::Connected);
    QVERIFY(!dialog->isVisible());
    QVERIFY(fields.passwordEdit->text().isEmpty());
    const SyncState saved = SyncLedger(device.store).syncState();
    QCOMPARE(saved.kind, QStringLiteral("webdav"));
    QCOMPARE(saved.location, base.toString());
    QCOMPARE(saved.username, server->user);
    QVERIFY(!saved.encrypted);

    // Opened again, the target shows as set up, its password in the field as it will be sent.
    const auto reopened = shownDialog(device.controller.get());
    const Fields shown(reopened.get());
    QCOMPARE(shown.urlEdit->text(), base.toString());
    // The first dialog cleared its own field on success, so this text must have come to the new
    // dialog by way of the controller.
    QCOMPARE(shown.passwordEdit->text(), password);
    QVERIFY(shown.stopButton->isVisible());
}

// Sends the dialog an answer with an unknown status by emitting the controller's signal by hand.
// The dialog must become usable again and otherwise change nothing; if it stayed busy, the user
// would be stuck.
void TestSyncDialog::unknownStatusOnlyReenables()
{
    Device device;
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    // The missing folder makes the real connect fail, so the dialog stays open and its reaction to
    // both answers can be seen.
    const QString missing = device.dir.filePath(QStringLiteral("gone"));
    fields.folderEdit->setText(missing);
    fields.encryptCheck->setChecked(false);

    QSignalSpy answered(device.controller.get(), &SyncController::connectFinished);
    QTest::mouseClick(fields.connectButton, Qt::LeftButton);
    QVERIFY(!fields.connectButton->isEnabled());
    // A status this dialog does not know, arriving while the real connect still runs.
    emit device.controller->connectFinished(
        ConnectResult{ConnectStatus(42), QStringLiteral("ignored"), {}, {}, {}, {}});
    QVERIFY(fields.idle());
    // The text of the unknown answer, "ignored", must not show up, so the line still says what it
    // said before.
    QCOMPARE(fields.statusLabel->text(), QStringLiteral("Connecting…"));
    QVERIFY(dialog->isVisible());

    // The real answer then comes to an idle dialog and is shown all the same.
    QVERIFY(answered.wait(connectTimeoutMs));
    // The spy counts the emission made by hand as well as the real one, so the answer of interest
    // is the last.
    QCOMPARE(answered.size(), 2);
    const ConnectResult real = answered.last().first().value<ConnectResult>();
    QCOMPARE(real.status, ConnectStatus::ConnectFailed);
    // Built with the dialog's own function, so this checks which answer is shown. The exact words
    // are checked in failureTexts.
    QCOMPARE(fields.statusLabel->text(), SyncDialog::failureText(real, QStringLiteral("folder"), missing));
    QVERIFY(fields.statusLabel->text().contains(missing));
}

// The connect belongs to the controller, not to the dialog. Closing the window must neither cancel
// it nor leave it calling into a deleted object.
void TestSyncDialog::closingWhileConnectingLetsTheConnectFinish()
{
    Device device;
    const QString folder = device.newFolder();
    // A QPointer becomes null when the object is deleted, which is how the test sees that the
    // dialog is gone. The dialog owns itself through WA_DeleteOnClose, so no smart pointer may
    // delete it a second time.
    QPointer<SyncDialog> dialog = new SyncDialog(device.controller.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    const Fields fields(dialog);
    QVERIFY(fields.complete());
    fields.folderEdit->setText(folder);
    fields.encryptCheck->setChecked(false);

    // Watches the controller, which lives longer than the dialog.
    QSignalSpy answered(device.controller.get(), &SyncController::connectFinished);
    QTest::mouseClick(fields.connectButton, Qt::LeftButton);
    // close returns false if the dialog refuses, so this also checks that a busy dialog can be
    // closed.
    QVERIFY(dialog->close());
    flushDeletes();
    // From here on the pointers in fields lead nowhere, and nothing below may use them.
    QVERIFY(dialog.isNull());

    QVERIFY(answered.wait(connectTimeoutMs));
    QCOMPARE(answered.first().first().value<ConnectResult>().status, ConnectStatus::Connected);
    // The target is saved although no dialog was there to receive the answer.
    QCOMPARE(SyncLedger(device.store).syncState().location, folder);
    QVERIFY(m_boxes.isEmpty());
}

// Only the first row may end with sync stopped. The others must leave everything in place, whether
// the user or the database said no.
void TestSyncDialog::stopSyncing_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("databaseRefuses");
    QTest::newRow("Yes") << QMessageBox::Yes << false;
    QTest::newRow("No") << QMessageBox::No << false;
    QTest::newRow("box dismissed") << QMessageBox::NoButton << false;
    QTest::newRow("Yes, the database refuses") << QMessageBox::Yes << true;
}

// Starts from a working plain target with an old error in the status line, presses Stop and
// compares the ledger, the controller and the dialog with the answer given.
void TestSyncDialog::stopSyncing()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, databaseRefuses);

    Device device;
    const QString folder = device.existingTarget(QString());
    SyncState state;
    state.kind = QStringLiteral("folder");
    state.location = folder;
    QVERIFY(SyncLedger(device.store).saveSyncState(state));
    // Started so that the controller is ready. Otherwise the check at the end that it no longer is
    // would prove nothing.
    device.controller->start();

    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    QVERIFY(fields.stopButton->isVisible());
    // Left over from an earlier attempt.
    fields.kindCombo->setCurrentIndex(1);
    // The address field on this page is empty, so the click gives an error without starting a
    // connect or asking a question.
    QTest::mouseClick(fields.connectButton, Qt::LeftButton);
    QCOMPARE(fields.statusLabel->text(), addressError);
    fields.kindCombo->setCurrentIndex(0);

    // Set up after the state was saved and only for DELETE, so that removing the sync state is the
    // step that fails.
    if (databaseRefuses)
        QVERIFY(refuseWrites(device.store.databasePath(), QStringLiteral("sync_state"), QStringLiteral("DELETE")));
    m_answers = {answer};
    QTest::mouseClick(fields.stopButton, Qt::LeftButton);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().icon, QMessageBox::Question);
    QCOMPARE(m_boxes.first().title, QStringLiteral("CorkWren sync"));
    QCOMPARE(m_boxes.first().text, stopQuestion);
    QCOMPARE(m_boxes.first().buttons, QMessageBox::Yes | QMessageBox::No);
    // Stopping does not close the dialog, unlike a successful connect.
    QVERIFY(dialog->isVisible());

    // A refusal by the database must end like a No. It would be wrong to show sync as stopped
    // while the target is still saved and would be used again.
    if (answer != QMessageBox::Yes || databaseRefuses) {
        QCOMPARE(SyncLedger(device.store).syncState().location, folder);
        QVERIFY(fields.stopButton->isVisible());
        // The user must learn why it did not work, so the message has to include the database's
        // own reason. After a plain No the earlier error stays as it was.
        if (databaseRefuses)
            QVERIFY2(fields.statusLabel->text().startsWith(QStringLiteral("Could not stop syncing: ")) &&
                         fields.statusLabel->text().contains(QStringLiteral("refused by the test")),
                     qPrintable(fields.statusLabel->text()));
        else
            QCOMPARE(fields.statusLabel->text(), addressError);
        QVERIFY(device.controller->isReady());
        return;
    }
    // Ledger, controller and button are checked one by one, because each could be left behind in
    // the old state.
    QVERIFY(SyncLedger(device.store).syncState().kind.isEmpty());
    QVERIFY(!device.controller->isReady());
    QVERIFY(!fields.stopButton->isVisible());
    // The error put there earlier has to go as well, since it would read like a failure to stop.
    QVERIFY(fields.statusLabel->text().isEmpty());
    // Nothing is saved any more, so the fields keep what they hold, and the target keeps its files.
    QCOMPARE(fields.folderEdit->text(), folder);
    // Stopping concerns this device only. Other devices may still use the target, so its info file
    // must remain.
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/CorkWren/info.json")));
}

// A cancelled chooser has to leave the path in the field alone.
void TestSyncDialog::browse_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("folder chosen") << true;
    QTest::newRow("chooser cancelled") << false;
}

void TestSyncDialog::browse()
{
    QFETCH(bool, accept);

    Device device;
    // Two different folders, so that the place where the chooser opens cannot be mistaken for the
    // one picked in it.
    const QString start = device.newFolder();
    const QString chosen = device.newFolder();
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    fields.folderEdit->setText(start);

    // Filled in while the chooser is open and compared after it has closed. A check macro inside
    // the lambda would return from the lambda only and leave the chooser open.
    QString caption;
    QString startedAt;
    bool directoriesOnly = false;
    // The chooser is modal; answer it from the event loop it runs.
    QTimer::singleShot(0, this, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // Without a chooser the variables stay empty, and the comparisons below fail instead of a
        // null pointer being used.
        if (!chooser) {
            qWarning("no folder chooser");
            return;
        }
        caption = chooser->windowTitle();
        // Taken through QDir, so that both sides are compared as absolute paths.
        startedAt = QDir(chooser->directory()).absolutePath();
        directoriesOnly =
            chooser->fileMode() == QFileDialog::Directory && chooser->testOption(QFileDialog::ShowDirsOnly);
        if (accept) {
            // The directory is changed and then selected, so that accept returns the chosen folder
            // itself and not an entry inside it.
            chooser->setDirectory(chosen);
            chooser->selectFile(chosen);
            static_cast<QDialog *>(chooser)->accept(); // QFileDialog hides its override
        } else {
            chooser->reject();
        }
    });
    // The click returns after the chooser has closed, so the lambda has already run by the next
    // line.
    QTest::mouseClick(fields.browseButton, Qt::LeftButton);

    QCOMPARE(caption, QStringLiteral("Choose the sync folder"));
    QCOMPARE(startedAt, start);
    QVERIFY(directoriesOnly);
    // The comparison goes through QDir, so differences such as a slash at the end do not count.
    QCOMPARE(QDir(fields.folderEdit->text()).absolutePath(), accept ? chosen : start);
}

// Each row turns a problem, a kind and an address into the full text shown. Together they also fix
// which parts of the address may appear.
void TestSyncDialog::failureTexts_data()
{
    QTest::addColumn<TargetProblem>("problem");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("text");

    const QString webdav = QStringLiteral("webdav");
    // The address as typed may carry a user name; what the dialog says never does.
    const QString address = QStringLiteral("https://ann@dav.example.com:8443/remote.php/dav/files/ann/");
    // The port is left out here although the address has one: when a name cannot be found, the
    // port makes no difference.
    QTest::newRow("no such server") << TargetProblem::HostNotFound << webdav << address
                                    << "No server named dav.example.com was found. Check the server address.";
    // Here the port is part of the message, because a wrong port is a likely cause.
    QTest::newRow("refused") << TargetProblem::ConnectionRefused << webdav << address
                             << "Nothing answers at dav.example.com:8443: the server refused the connection. Check "
                                "the address and its port, and that the server is running.";
    QTest::newRow("no answer") << TargetProblem::NoAnswer << webdav << QStringLiteral("https://dav.example.com/notes/")
                               << "The server dav.example.com did not answer. Check the address, or try again later.";
    QTest::newRow("secure connection failed")
        << TargetProblem::SecureConnectionFailed << webdav << address
        << "The secure connection to dav.example.com:8443 failed, so nothing was sent. If the server has a "
           "certificate of its own, this computer has to trust it first. The details are in CorkWren's log.";
    // The suggested address keeps the port 8443 and the path, changes https to http and drops the
    // user name in front of the host.
    QTest::newRow("https on a plain port") << TargetProblem::PlainHttpPort << webdav << address
                                           << "This address answers without encryption: try "
                                              "http://dav.example.com:8443/remote.php/dav/files/ann/";
    // Without a port the https address meant 443, and so must the plain one.
    QTest::newRow("https on a plain port 443")
        << TargetProblem::PlainHttpPort << webdav << QStringLiteral("https://dav.example.com/notes/")
        << "This address answers without encryption: try http://dav.example.com:443/notes/";
    QTest::newRow("network failure") << TargetProblem::NetworkFailure << webdav << address
                                     << "The server dav.example.com:8443 could not be reached. The details are in "
                                        "CorkWren's log.";
    // The address is repeated as typed, followed by a hint on how a Nextcloud address should end.
    QTest::newRow("web page") << TargetProblem::NotWebDav << webdav << QStringLiteral("http://dav.example.com/")
                              << "http://dav.example.com/ is a web page, not a WebDAV folder. Check the address: on "
                                 "Nextcloud it ends in /remote.php/dav/files/ and your username.";
    QTest::newRow("missing WebDAV folder")
        << TargetProblem::FolderMissing << webdav << address
        << "The folder https://dav.example.com:8443/remote.php/dav/files/ann/ doesn't exist on the server. Check the "
           "address.";
    // The same problem as in the row above, but for a folder on this computer. The kind decides
    // which advice is given.
    QTest::newRow("missing folder") << TargetProblem::FolderMissing << "folder"
                                    << "/mnt/share/Notes"
                                    << "The folder /mnt/share/Notes doesn't exist. Check the path, or that the "
                                       "network share is mounted.";
    QTest::newRow("login refused") << TargetProblem::LoginRefused << webdav << address
                                   << "The server refused the username or password.";
    // Only a problem the user can act on gets the dialog's words; anything else is said as the connect said it.
    QTest::newRow("anything else") << TargetProblem::None << webdav << address << "the connect's own message";
}

// The dialog's own words for what the user can fix, never the network layer's: those go to the log.
void TestSyncDialog::failureTexts()
{
    QFETCH(TargetProblem, problem);
    QFETCH(QString, kind);
    QFETCH(QString, location);
    QFETCH(QString, text);
    ConnectResult result;
    result.problem = problem;
    // A raw network message is passed in next to the problem. If failureText let it through, the
    // comparison would fail. With no known problem, the given message is what has to come back.
    result.message = problem == TargetProblem::None
                         ? QStringLiteral("the connect's own message")
                         : QStringLiteral("SSL handshake failed: error:0A00010B:SSL routines::wrong version number");
    // failureText is static and needs no dialog, so these rows run without a device or a server.
    QCOMPARE(SyncDialog::failureText(result, kind, location), text);
}

// The ports are known only at run time, so the addresses contain placeholders that the test fills
// in.
void TestSyncDialog::webDavProblemsPointAtTheAddress_data()
{
    QTest::addColumn<QString>("address"); // {base}: a folder of the Apache fixture, {server}: its host and port
    QTest::addColumn<TargetProblem>("problem");
    QTest::newRow("web page") << "http://{server}/site/" << TargetProblem::NotWebDav;
    // The server speaks plain http on this port, so an https connection to it cannot be set up.
    QTest::newRow("https on the plain port") << "https://{server}/dav/" << TargetProblem::PlainHttpPort;
    QTest::newRow("nothing listens") << "http://127.0.0.1:{closed}/dav/" << TargetProblem::ConnectionRefused;
}

// Against the real server: the status line says what is wrong with the address, and the address field
// has the keyboard, its text selected to be typed over.
void TestSyncDialog::webDavProblemsPointAtTheAddress()
{
    QFETCH(QString, address);
    QFETCH(TargetProblem, problem);
    QString error;
    const std::optional<ApacheServer> server = ApacheServer::fromEnvironment(&error);
    QVERIFY2(server, qPrintable(error));
    // Finds a port on which nothing listens. The system picks a free one for the listener, and the
    // end of the block closes the listener again, so a connection to that port is refused.
    quint16 closed = 0;
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        closed = listener.serverPort();
    }
    address.replace(QLatin1String("{server}"), QStringLiteral("127.0.0.1:%1").arg(server->url.port()))
        .replace(QLatin1String("{closed}"), QString::number(closed));

    Device device;
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    fields.kindCombo->setCurrentIndex(1);
    fields.urlEdit->setText(address);
    fields.userEdit->setText(server->user);
    fields.passwordEdit->setText(server->password);
    fields.encryptCheck->setChecked(false);
    m_answers = {QMessageBox::Yes}; // to the question about plain http

    ConnectResult result;
    connectAndWait(device.controller.get(), fields, &result);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(result.status, ConnectStatus::ConnectFailed);
    // The status is the same for the three rows, so the problem is what tells them apart.
    QCOMPARE(result.problem, problem);
    QCOMPARE(fields.statusLabel->text(), SyncDialog::failureText(result, QStringLiteral("webdav"), address));
    QVERIFY(!fields.statusLabel->text().contains(server->password));
    // The login data is valid in these rows, so the focus must go to the address and not to the
    // password as in webDavConnect.
    QCOMPARE(QApplication::focusWidget(), fields.urlEdit);
    // The full address must be selected, which also shows that the dialog did not rewrite what was
    // typed.
    QCOMPARE(fields.urlEdit->selectedText(), address);
    QVERIFY(SyncLedger(device.store).syncState().kind.isEmpty());
}

void TestSyncDialog::missingWebDavFolderIsMadeWhenTheUserSaysSo_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("Yes") << QMessageBox::Yes;
    QTest::newRow("No") << QMessageBox::No;
}

// A missing folder on the server can be created by the dialog, but only with consent. Both answers
// are checked on the server itself, not just in the dialog.
void TestSyncDialog::missingWebDavFolderIsMadeWhenTheUserSaysSo()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QString error;
    const std::optional<ApacheServer> server = ApacheServer::fromEnvironment(&error);
    QVERIFY2(server, qPrintable(error));
    // A random name that is not created here, so the folder is certain to be missing at the first
    // connect.
    const QString folder = server->url
                               .resolved(QUrl(QStringLiteral("new-") +
                                              QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/')))
                               .toString();

    Device device;
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    fields.kindCombo->setCurrentIndex(1);
    fields.urlEdit->setText(folder);
    fields.userEdit->setText(server->user);
    fields.passwordEdit->setText(server->password);
    fields.encryptCheck->setChecked(false);
    // The order counts: the first answer is for the http question, the second for the question
    // whether to create the folder.
    m_answers = {QMessageBox::Yes, answer};

    ConnectResult result;
    connectAndWait(device.controller.get(), fields, &result);
    if (QTest::currentTestFailed())
        return;
    // The first answer reports the missing folder in both rows. Creating it is left to a second
    // connect.
    QCOMPARE(result.problem, TargetProblem::FolderMissing);
    QCOMPARE(m_boxes.size(), 2);
    const SyncDialog::MessageBoxRequest &question = m_boxes.last();
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.text,
             QStringLiteral("The folder %1 doesn't exist on the server. Create it, then connect?").arg(folder));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    // Yes is the default here, while the questions about missing encryption default to No.
    QCOMPARE(question.defaultButton, QMessageBox::Yes);

    // A separate connection to the same folder, used to look at the server without going through
    // the dialog.
    WebDavBackend made(QUrl(folder), server->user, server->password);
    if (answer == QMessageBox::No) {
        QVERIFY(fields.idle());
        QCOMPARE(fields.statusLabel->text(),
                 QStringLiteral("The folder %1 doesn't exist on the server. Check the address.").arg(folder));
        QCOMPARE(QApplication::focusWidget(), fields.urlEdit);
        // After No the folder must still be missing, so the first connect may not have created it
        // in passing.
        QCOMPARE(made.check().status, BackendStatus::NotFound);
        return;
    }
    // Yes: the same connect again, this time making the folder; the http question is not asked twice.
    QVERIFY(!fields.connectButton->isEnabled());
    // The second connect is already running, as the disabled button shows. No event loop has run
    // since, so its answer cannot have been missed.
    QSignalSpy again(device.controller.get(), &SyncController::connectFinished);
    QVERIFY(again.wait(connectTimeoutMs));
    QCOMPARE(again.first().first().value<ConnectResult>().status, ConnectStatus::Connected);
    QCOMPARE(m_boxes.size(), 2);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(SyncLedger(device.store).syncState().location, folder);
    // Reading the target's info file shows that the folder was not only created but also set up as
    // a target.
    QCOMPARE(made.read(targetInfoPath, recordSizeCap).status, BackendStatus::Ok);
}

// Rows are object names of the widgets that hold the focus. The two buttons are the risky ones,
// since a focused button could take Return for itself.
void TestSyncDialog::returnConnectsFromAnywhere_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("folder field") << "folderEdit";
    QTest::newRow("encryption password") << "encryptionPasswordEdit";
    QTest::newRow("confirmation") << "confirmPasswordEdit";
    QTest::newRow("encryption box") << "encryptCheck";
    QTest::newRow("kind") << "kindCombo";
    QTest::newRow("Browse button") << "browseButton";
    QTest::newRow("Stop button") << "stopButton";
}

// Return is the Connect button's, wherever the keyboard is, also after a failed connect moved it.
void TestSyncDialog::returnConnectsFromAnywhere()
{
    QFETCH(QString, focus);
    Device device;
    const QString missing = device.dir.filePath(QStringLiteral("gone"));
    // The Stop button is visible only with a saved target, and a hidden widget cannot be given the
    // focus.
    if (focus == QLatin1String("stopButton")) {
        SyncState state;
        state.kind = QStringLiteral("folder");
        state.location = missing;
        QVERIFY(SyncLedger(device.store).saveSyncState(state)); // so that "Stop syncing" shows
    }
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    // With an empty path, Connect answers at once with folderError. That text is then the sign
    // that Return reached Connect and not another button.
    fields.folderEdit->clear();
    auto *target = dialog->findChild<QWidget *>(focus);
    QVERIFY(target);
    QVERIFY(target->isVisible());
    target->setFocus();
    // Makes sure that the key press below really starts from the widget under test.
    QCOMPARE(QApplication::focusWidget(), target);

    // Anything but Connect that took the key would open a chooser or a question: close it, and fail.
    bool otherWindow = false;
    // A modal window runs its own event loop and would block keyClick for good. The timer still
    // fires inside that loop, closes the window and remembers that there was one.
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            otherWindow = true;
            modal->close();
        }
    });
    closer.start(50);
    QTest::keyClick(target, Qt::Key_Return);
    // No waiting is needed, because the empty path is turned down within the key press.
    QCOMPARE(fields.statusLabel->text(), folderError);
    QVERIFY(!otherWindow);
    QVERIFY(m_boxes.isEmpty());

    // A connect that fails puts the keyboard into the folder field; Return from there connects again.
    fields.folderEdit->setText(missing);
    QSignalSpy answered(device.controller.get(), &SyncController::connectFinished);
    // A disabled widget takes no keys, so the folder field stands in for it in that case.
    QTest::keyClick(target->isEnabled() ? target : fields.folderEdit, Qt::Key_Return);
    QVERIFY(answered.wait(connectTimeoutMs));
    // The failed connect moved the focus here from the widget of this row, which sets up the
    // second half of the test.
    QCOMPARE(QApplication::focusWidget(), fields.folderEdit);
    QTest::keyClick(fields.folderEdit, Qt::Key_Return);
    // Checked before the event loop runs again, so this is the text of the new connect and not of
    // the one that failed.
    QCOMPARE(fields.statusLabel->text(), QStringLiteral("Connecting…"));
    QVERIFY(answered.wait(connectTimeoutMs));
    // Two presses, two answers: Return must not start a connect twice.
    QCOMPARE(answered.size(), 2);
    QVERIFY(!otherWindow);
}

// Opened on a target that works, the dialog shows it so: the password fields filled, no hint about new
// targets, and Connect goes through again without anything typed.
void TestSyncDialog::savedTargetShowsAsConnected()
{
    Device device;
    const QString folder = device.newFolder();
    // The target is set up through the controller directly, so the first dialog opened below meets
    // a finished and working connection.
    ConnectOptions options;
    options.password = QStringLiteral("secret");
    options.confirmPassword = options.password;
    options.kdf = KdfParams{1, 8192};
    QSignalSpy answered(device.controller.get(), &SyncController::connectFinished);
    device.controller->connectTarget(SyncConnection{QStringLiteral("folder"), folder, {}, {}}, options);
    QVERIFY(answered.wait(connectTimeoutMs));
    QCOMPARE(answered.first().first().value<ConnectResult>().status, ConnectStatus::Connected);
    // Emptied so that first() below gives the answer to the dialog's connect and not this one.
    answered.clear();

    {
        const auto dialog = shownDialog(device.controller.get());
        const Fields fields(dialog.get());
        QVERIFY(fields.complete());
        QVERIFY(fields.encryptCheck->isChecked());
        // Only checked for not being empty, since the field need not show the real password.
        QVERIFY(!fields.encryptionPasswordEdit->text().isEmpty());
        // The confirmation is for new targets. Shown here, it would suggest that something still
        // has to be entered.
        QVERIFY(!fields.confirmPasswordEdit->isVisible());
        QTest::mouseClick(fields.connectButton, Qt::LeftButton);
        QVERIFY(answered.wait(connectTimeoutMs));
        const ConnectResult again = answered.first().first().value<ConnectResult>();
        QCOMPARE(again.status, ConnectStatus::Connected);
        // The second connect must join the target that is already there instead of setting up
        // another.
        QVERIFY(!again.created);
        QVERIFY(!dialog->isVisible());
        QVERIFY(m_boxes.isEmpty());
    }

    // Typing into the filled field starts a password of its own; another folder is another target.
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    fields.encryptionPasswordEdit->setFocus(Qt::TabFocusReason); // selects all
    // The first letter must replace the whole content. If a part of the old content remained, the
    // user would end up with a mixed password that cannot be seen.
    QTest::keyClicks(fields.encryptionPasswordEdit, QStringLiteral("n"));
    QCOMPARE(fields.encryptionPasswordEdit->text(), QStringLiteral("n"));
    // The letters that follow are added as usual. Replacing the content applies to the first
    // change only, or the field would end up holding just "w".
    QTest::keyClicks(fields.encryptionPasswordEdit, QStringLiteral("ew"));
    QCOMPARE(fields.encryptionPasswordEdit->text(), QStringLiteral("new"));
    const auto clicked = shownDialog(device.controller.get());
    const Fields clickedFields(clicked.get());
    // Focus as after a mouse click: the cursor is placed at the end and nothing is selected, so
    // the selection cannot be what clears the field.
    clickedFields.encryptionPasswordEdit->setFocus();
    clickedFields.encryptionPasswordEdit->end(false);
    // A single Backspace must empty the field, because the hidden content counts as one piece and
    // a shortened form of it would be useless.
    QTest::keyClick(clickedFields.encryptionPasswordEdit, Qt::Key_Backspace);
    QVERIFY(clickedFields.encryptionPasswordEdit->text().isEmpty());
    QTest::keyClicks(clickedFields.encryptionPasswordEdit, QStringLiteral("x"));
    QCOMPARE(clickedFields.encryptionPasswordEdit->text(), QStringLiteral("x"));

    // A fresh dialog, so that the edits made above do not play a part.
    const auto reopened = shownDialog(device.controller.get());
    const Fields other(reopened.get());
    // The keys are added to the saved path, which makes it a different folder. The stored password
    // belongs to the old target, so it has to go, and the confirmation has to come back.
    QTest::keyClicks(other.folderEdit, QStringLiteral("-elsewhere"));
    QVERIFY(other.confirmPasswordEdit->isVisible());
    QCOMPARE(other.confirmPasswordEdit->placeholderText(), QStringLiteral("Only needed when the target is new"));
    QVERIFY(other.encryptionPasswordEdit->text().isEmpty());
}

// The manager must keep to one dialog at a time, however it is asked for, and must take it along
// when it is destroyed.
void TestSyncDialog::managerOpensOneDialog()
{
    Device device;
    NoteStore &store = device.store;
    // The manager brings its own controller, so the one from the fixture is removed first and does
    // not work on the same store.
    device.controller.reset();
    auto manager = std::make_unique<NoteManager>(&store);
    manager->start();
    QVERIFY(openDialogs().isEmpty());

    // Not set up: "Sync now" opens the settings instead.
    manager->syncNow();
    QCOMPARE(openDialogs().size(), 1);
    // A QPointer, because the manager's dialog deletes itself on closing and the test must not own
    // it.
    const QPointer<SyncDialog> dialog = openDialogs().first();
    QVERIFY(dialog->isVisible());
    // Two properties the manager relies on: closing deletes the dialog, and without a parent it
    // does not depend on another window.
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!dialog->parentWidget());

    manager->showSyncSettings();
    manager->syncNow();
    // Compares the pointers and not just the number, so a dialog that was replaced by a new one
    // would be noticed.
    QCOMPARE(openDialogs(), QList<SyncDialog *>{dialog.data()});

    dialog->close();
    flushDeletes();
    QVERIFY(dialog.isNull());
    // After the old dialog is gone the manager must make a new one and not hold on to the deleted
    // one.
    manager->showSyncSettings();
    QCOMPARE(openDialogs().size(), 1);

    // The dialog works on the manager's controller, so it goes with the manager.
    manager.reset();
    flushDeletes();
    QVERIFY(openDialogs().isEmpty());
}

// The counterpart to managerOpensOneDialog: with a working target, "Sync now" starts a pass and
// opens no window.
void TestSyncDialog::managerSyncsWhenReady()
{
    Device device;
    SyncState state;
    state.kind = QStringLiteral("folder");
    state.location = device.existingTarget(QString());
    QVERIFY(SyncLedger(device.store).saveSyncState(state));
    // Removed before the manager starts, so that the passes seen below come from the manager's
    // controller alone.
    device.controller.reset();
    auto manager = std::make_unique<NoteManager>(&device.store);
    manager->start();
    // The controller is a child object of the manager, which is how the test gets at it.
    auto *controller = manager->findChild<SyncController *>();
    QVERIFY(controller);
    // A folder target without encryption needs no secret, so it is ready at once.
    QVERIFY(controller->isReady());
    // Starting the manager begins a pass of its own. It has to end before syncNow is called, or
    // its signals would be mistaken for those of the requested pass.
    QSignalSpy finished(controller, &SyncController::syncFinished);
    if (finished.isEmpty())
        QVERIFY(finished.wait(connectTimeoutMs)); // the pass at start
    // Forgets the first pass, so that the list holds only what comes after syncNow.
    finished.clear();

    QSignalSpy started(controller, &SyncController::aboutToSync);
    manager->syncNow();
    // Checked without waiting, so the pass must begin within the call to syncNow itself.
    QCOMPARE(started.size(), 1);
    QVERIFY(openDialogs().isEmpty());
    QVERIFY(finished.wait(connectTimeoutMs));
}

// Written out instead of using QTEST_MAIN, because that macro creates the application first and
// leaves no place for a step before it.
int main(int argc, char **argv)
{
    // The controller saves secrets after a connect. Cut off from every session bus, the keychain refuses
    // them at once, and a test run can never reach the keyring of the person at the desk.
    cutOffSessionBus();
    // Created after the session bus is cut off, so that no part of Qt can connect to the bus while
    // the application starts up.
    QApplication app(argc, argv);
    TestSyncDialog test;
    // The result is 0 when everything passed, so the test runner can go by the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "TestSyncDialog.moc"
