// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SyncDialog.h"

#include "SyncDialogFixture.h"
#include "support/KeyringTestMain.h"
#include "sync/SyncLedger.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTranslator>

#include <memory>

using namespace corkwren;

namespace {

// Drives a real sync dialog through every kind of status text in this list, in English and German,
// and measures the widgets after the layout has settled. Each test builds its own device and
// dialog, brings a message up by a click, a saved ledger state or a hand-made connectFinished
// signal, and passes the dialog to verifyLaidOut(). init() and cleanup() bracket each data row:
// they set and clear the static message box hook and take off the translators that useLanguage()
// installed. Two further tests check that the dialog's height follows the encryption box and its
// own width.
constexpr int connectTimeoutMs = 30000;

// What the status line is made to show, each at its longest.
enum class Message
{
    ChooseFolder,
    Address,
    // The one message measured while an attempt is still running; everyMessageFits() returns early
    // for it.
    Connecting,
    PasswordNeeded,
    WrongPassword,
    PasswordMismatch,
    PlainTargetDeclined,
    Problem, // a TargetProblem's text, for the problem of the row
    ServerMessage,
    // Comes from a failed result stored in the ledger before the dialog exists, so no button is
    // clicked for it.
    StuckOnOpening
};

// A port on which nothing listens: a connect there is refused at once.
quint16 closedPort()
{
    // The system picks a free port for the listening server. The number is read before the local
    // server is destroyed, and its destruction closes the port again.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// A message of any length: a server's or a file system's words, put together from a few of them.
QString longMessage(int words)
{
    const QStringList vocabulary = {QStringLiteral("the"),        QStringLiteral("server"),
                                    QStringLiteral("answered"),   QStringLiteral("something"),
                                    QStringLiteral("unexpected"), QStringLiteral("Zeitüberschreitung"),
                                    QStringLiteral("while")};
    QStringList text;
    // The words repeat in order: 60 words are eight full rounds of the seven, then the first four
    // again. The long word with an umlaut thus turns up in each round and tests wrapping at a word
    // that can't be broken.
    for (int i = 0; i < words; ++i)
        text << vocabulary.at(i % vocabulary.size());
    return text.join(QLatin1Char(' ')) + QLatin1Char('.');
}

// Maps into the window's coordinates, so that widgets with different parents can be compared. The
// window has to be an ancestor of the widget, as mapTo() requires.
QRect rectIn(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The widgets a user reads or uses: labels, fields, boxes and buttons that are shown, without the parts
// that a combo box or a button box makes of its own.
QList<QWidget *> shownWidgets(QWidget *dialog)
{
    QList<QWidget *> result;
    for (QWidget *widget : dialog->findChildren<QWidget *>()) {
        const bool ofInterest = qobject_cast<QLabel *>(widget) || qobject_cast<QLineEdit *>(widget) ||
                                qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractButton *>(widget);
        // isVisibleTo() asks whether the widget would show along with the dialog, so fields on a
        // hidden page or in hidden rows are left out.
        if (!ofInterest || !widget->isVisibleTo(dialog))
            continue;
        bool inside = false;
        // Looks at each ancestor below the dialog. A button inside a line edit or the edit field
        // of a combo box lies on top of its owner by design and would be reported as an overlap.
        for (QWidget *up = widget->parentWidget(); up && up != dialog; up = up->parentWidget())
            inside = inside || qobject_cast<QComboBox *>(up) || qobject_cast<QLineEdit *>(up);
        if (!inside)
            result.append(widget);
    }
    return result;
}

// Builds the label for failure messages: class, object name and the first 40 characters of the
// text, which stays empty for fields and combo boxes.
QString nameOf(const QWidget *widget)
{
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    // The three texts go in with one arg() call, so a percent sign and digit within a label's text
    // is not taken for a placeholder.
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(40));
}

} // namespace

// The sync dialog's widgets keep the room they need whatever the status line says, in English and in
// German; the same test runs at a scale of 2 as well (TestSyncDialogLayout2x).
class TestSyncDialogLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyMessageFits_data();
    void everyMessageFits();
    void shrinksWhenEncryptionIsUnticked_data();
    void shrinksWhenEncryptionIsUnticked();
    void followsItsWidth();

private:
    void useLanguage(const QString &language);
    // Checks that nothing overlaps, nothing leaves the dialog and nothing has less room than it needs.
    void verifyLaidOut(QWidget *dialog);

    // Held here because installTranslator() does not take ownership: both translators must live as
    // long as the test's dialog uses them. Both stay null in English rows.
    std::unique_ptr<QTranslator> m_own;
    std::unique_ptr<QTranslator> m_qt;
};

// Lets the data table store these enums as columns and QFETCH read them back.
Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(corkwren::TargetProblem)

void TestSyncDialogLayout::initTestCase()
{
    // Sends standard paths to test locations, away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    // QSignalSpy stores the arguments of connectFinished as variants, which needs the type to be
    // registered.
    qRegisterMetaType<ConnectResult>();
    // The run at twice the scale is one.
    QCOMPARE(qApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
}

void TestSyncDialogLayout::init()
{
    // Yes to plain http (the test's server is local), No to everything else.
    SyncDialog::setMessageBoxHook([](const SyncDialog::MessageBoxRequest &request) {
        // Both conditions must hold for a Yes: a question that mentions http without the warning
        // icon gets No, as does a warning about something else.
        return request.text.contains(QLatin1String("http")) && request.icon == QMessageBox::Warning ? QMessageBox::Yes
                                                                                                    : QMessageBox::No;
    });
}

void TestSyncDialogLayout::cleanup()
{
    // The hook is static and would otherwise stay in place after the test. cleanup() also runs
    // after a failed row, so the next one starts from the same state.
    SyncDialog::setMessageBoxHook({});
    for (const auto &translator : {m_own.get(), m_qt.get()}) {
        if (translator)
            QCoreApplication::removeTranslator(translator);
    }
    m_own.reset();
    m_qt.reset();
}

void TestSyncDialogLayout::useLanguage(const QString &language)
{
    // The texts in the source serve as the English ones, so no translator is needed.
    if (language == QLatin1String("en"))
        return;
    const QLocale locale(language);
    m_own = std::make_unique<QTranslator>();
    m_qt = std::make_unique<QTranslator>();
    // For "de" this finds a file such as corkwren_de.qm in the resources. A failed QVERIFY leaves
    // only this function, which is why callers ask currentTestFailed() before they go on.
    QVERIFY(m_own->load(locale, QStringLiteral("corkwren"), QStringLiteral("_"), QStringLiteral(":/i18n")));
    // Qt's own texts, such as those of standard buttons, come from a separate catalogue in the Qt
    // installation.
    QVERIFY(m_qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(m_own.get());
    QCoreApplication::installTranslator(m_qt.get());
}

void TestSyncDialogLayout::verifyLaidOut(QWidget *dialog)
{
    // Layout changes are posted as events. Delivering them now gives final geometry without
    // running the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<QWidget *> widgets = shownWidgets(dialog);
    // Guards against a pass on an empty or nearly empty list, in which the loop below would have
    // little to check.
    QVERIFY(widgets.size() > 5);
    for (int i = 0; i < widgets.size(); ++i) {
        QWidget *widget = widgets[i];
        const QRect place = rectIn(widget, dialog);
        QVERIFY2(dialog->rect().contains(place),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 is outside the dialog of %6x%7")
                                .arg(nameOf(widget))
                                .arg(place.x())
                                .arg(place.y())
                                .arg(place.width())
                                .arg(place.height())
                                .arg(dialog->width())
                                .arg(dialog->height())));
        // A wrapping label's size hint assumes a width of its own choosing. What counts is the
        // height at the width it really has: text that breaks into five lines here needs five
        // lines, whatever the hint says.
        int needed = widget->sizeHint().height();
        if (const auto *label = qobject_cast<QLabel *>(widget); label && label->wordWrap())
            needed = label->heightForWidth(label->width());
        QVERIFY2(
            widget->height() >= needed,
            qPrintable(
                QStringLiteral("%1 is %2 high and needs %3").arg(nameOf(widget)).arg(widget->height()).arg(needed)));
        // Width is held against the minimum hint only, since a line edit may be narrower than it
        // would like and still scroll its text.
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(),
                 qPrintable(QStringLiteral("%1 is %2 wide and needs %3")
                                .arg(nameOf(widget))
                                .arg(widget->width())
                                .arg(widget->minimumSizeHint().width())));
        // Starting at i + 1 compares each pair once. Rectangles that merely touch share no pixel
        // and do not count as overlapping.
        for (int j = i + 1; j < widgets.size(); ++j) {
            QVERIFY2(!place.intersects(rectIn(widgets[j], dialog)),
                     qPrintable(QStringLiteral("%1 overlaps %2").arg(nameOf(widget), nameOf(widgets[j]))));
        }
    }
}

// Each language gets 26 rows: seven for each of the two kinds, two more for folders, one for a bad
// web address and nine for WebDAV problems. That makes 52 in all.
void TestSyncDialogLayout::everyMessageFits_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Message>("message");
    QTest::addColumn<TargetProblem>("problem");

    const QList<QPair<const char *, TargetProblem>> problems = {
        {"no such server", TargetProblem::HostNotFound},
        {"refused", TargetProblem::ConnectionRefused},
        {"no answer", TargetProblem::NoAnswer},
        {"secure connection failed", TargetProblem::SecureConnectionFailed},
        {"https on a plain port", TargetProblem::PlainHttpPort},
        {"network failure", TargetProblem::NetworkFailure},
        {"web page", TargetProblem::NotWebDav},
        {"missing folder", TargetProblem::FolderMissing},
        {"login refused", TargetProblem::LoginRefused},
    };
    // Fills the problem column in rows whose message is not Problem; the test does not use it
    // there.
    const auto none = TargetProblem::None;
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        // Puts the language in front, giving names such as "de, webdav: refused". newRow() copies
        // the name, so the temporary string may go.
        const auto row = [&](const QString &name) -> QTestData & {
            return QTest::newRow(qPrintable(language + QLatin1String(", ") + name));
        };
        for (const QString &kind : {QStringLiteral("folder"), QStringLiteral("webdav")}) {
            row(kind + QLatin1String(": connecting")) << language << kind << Message::Connecting << none;
            row(kind + QLatin1String(": password needed")) << language << kind << Message::PasswordNeeded << none;
            row(kind + QLatin1String(": wrong password")) << language << kind << Message::WrongPassword << none;
            row(kind + QLatin1String(": passwords differ")) << language << kind << Message::PasswordMismatch << none;
            row(kind + QLatin1String(": plain target declined"))
                << language << kind << Message::PlainTargetDeclined << none;
            row(kind + QLatin1String(": long server message")) << language << kind << Message::ServerMessage << none;
            row(kind + QLatin1String(": stuck when opened")) << language << kind << Message::StuckOnOpening << none;
        }
        row(QStringLiteral("folder: no folder chosen")) << language << "folder" << Message::ChooseFolder << none;
        row(QStringLiteral("folder: missing folder"))
            << language << "folder" << Message::Problem << TargetProblem::FolderMissing;
        row(QStringLiteral("webdav: not a web address")) << language << "webdav" << Message::Address << none;
        for (const auto &[name, problem] : problems)
            row(QStringLiteral("webdav: ") + QLatin1String(name))
                << language << "webdav" << Message::Problem << problem;
    }
}

// Brings the dialog to a given message in two steps: a real connect attempt first, then a made-up
// result sent through the controller's own signal. Messages that need no connect skip the second
// step.
void TestSyncDialogLayout::everyMessageFits()
{
    QFETCH(QString, language);
    QFETCH(QString, kind);
    QFETCH(Message, message);
    QFETCH(TargetProblem, problem);
    useLanguage(language);
    if (QTest::currentTestFailed())
        return;

    Device device;
    const bool webDav = kind == QLatin1String("webdav");
    // As long as addresses and paths get: a Nextcloud address with a long user name, a folder deep down.
    const QString address = QStringLiteral("http://127.0.0.1:%1/remote.php/dav/files/annemarie.vandenberghe-"
                                           "oosterhout/Notizen und Listen/CorkWren/")
                                .arg(closedPort());
    const QString folder = device.dir.filePath(QStringLiteral("Freigaben/Gemeinsame Dateien der Familie/Notizen "
                                                              "und Einkaufslisten/CorkWren-Synchronisierung"));
    // The ledger must be filled before the dialog is created, since this row checks what the
    // dialog says on opening.
    if (message == Message::StuckOnOpening) {
        SyncState state;
        state.kind = kind;
        state.location = webDav ? address : folder;
        state.username = QStringLiteral("annemarie.vandenberghe-oosterhout");
        QVERIFY(SyncLedger(device.store).saveSyncState(state));
        QVERIFY(SyncLedger(device.store).recordSyncResult(0, longMessage(60)));
    }

    // Declared after the device and so destroyed before it: the controller outlives the dialog
    // that uses it.
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    // Chosen by the item's data, not its text, which differs between languages.
    fields.kindCombo->setCurrentIndex(fields.kindCombo->findData(kind));
    if (message != Message::StuckOnOpening) {
        if (webDav) {
            // A well-formed address with a scheme other than http or https.
            fields.urlEdit->setText(message == Message::Address ? QStringLiteral("ftp://example.com/") : address);
            fields.userEdit->setText(QStringLiteral("annemarie.vandenberghe-oosterhout"));
        } else if (message != Message::ChooseFolder) {
            fields.folderEdit->setText(folder);
        }
    }
    fields.encryptionPasswordEdit->setText(QStringLiteral("secret"));
    fields.confirmPasswordEdit->setText(QStringLiteral("secret"));

    const bool connects =
        message != Message::ChooseFolder && message != Message::Address && message != Message::StuckOnOpening;
    if (connects) {
        // A real connect, refused at once: the dialog then knows the target its answers are about.
        QSignalSpy answered(device.controller.get(), &SyncController::connectFinished);
        // The spy exists before the click, so an answer that arrives during the click is counted
        // too.
        QTest::mouseClick(fields.connectButton, Qt::LeftButton);
        if (message == Message::Connecting) {
            QVERIFY(!fields.connectButton->isEnabled());
            verifyLaidOut(dialog.get());
            // wait() only notices signals that come after it is called, hence the look at the spy
            // first. Waiting out the answer also keeps the attempt from still running when the
            // dialog and device are destroyed.
            if (answered.isEmpty())
                QVERIFY(answered.wait(connectTimeoutMs));
            return;
        }
        if (answered.isEmpty())
            QVERIFY(answered.wait(connectTimeoutMs));
    } else if (message != Message::StuckOnOpening) {
        // No wait follows: the dialog must have set its status text by the time the click returns.
        QTest::mouseClick(fields.connectButton, Qt::LeftButton);
    }

    ConnectResult result;
    switch (message) {
    case Message::PasswordNeeded:
        result.status = ConnectStatus::PasswordNeeded;
        break;
    case Message::WrongPassword:
        result.status = ConnectStatus::WrongPassword;
        break;
    case Message::PasswordMismatch:
        result.status = ConnectStatus::PasswordMismatch;
        break;
    case Message::PlainTargetDeclined:
        result.status = ConnectStatus::NotEncrypted;
        break;
    case Message::Problem:
        result.problem = problem;
        // A refused login is a fault of the login; the other problems in the table are faults of
        // the location.
        result.fault = problem == TargetProblem::LoginRefused ? ConnectFault::Login : ConnectFault::Location;
        result.message = QStringLiteral("details for the log");
        break;
    case Message::ServerMessage:
        result.message = longMessage(200);
        break;
    // Connecting has already returned, and the other messages that land here do not connect, so
    // the untouched result is never sent.
    default:
        break;
    }
    // Replaces the real answer on screen. The text is read straight afterwards, so the dialog has
    // to handle the signal at once.
    if (connects)
        emit device.controller->connectFinished(result);

    const QString shown = fields.statusLabel->text();
    QVERIFY(!shown.isEmpty());
    // Ties the row to its problem: without this, any other text that happened to fit would pass.
    if (message == Message::Problem)
        QCOMPARE(shown, SyncDialog::failureText(result, kind, webDav ? address : folder));
    // After each of these messages the user must be able to try again.
    QVERIFY(fields.connectButton->isEnabled());
    verifyLaidOut(dialog.get());
}

void TestSyncDialogLayout::shrinksWhenEncryptionIsUnticked_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("de") << "de";
}

// Compares the dialog's height before and after the encryption rows go, then checks that bringing
// them back restores it exactly.
void TestSyncDialogLayout::shrinksWhenEncryptionIsUnticked()
{
    QFETCH(QString, language);
    useLanguage(language);
    if (QTest::currentTestFailed())
        return;
    Device device;
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    fields.kindCombo->setCurrentIndex(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    verifyLaidOut(dialog.get());
    // The baseline for the later comparisons, taken on the page with more rows and with encryption
    // ticked.
    const int withPasswords = dialog->height();

    fields.encryptCheck->setChecked(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    verifyLaidOut(dialog.get());
    // By the rows that went, give or take the spacing between them.
    const int rowsHeight = fields.encryptionPasswordEdit->sizeHint().height() * 2 + fields.encryptionWarning->height();
    // With made-up sizes: two password fields of 24 and a warning of 30 make 78, so a dialog that
    // was 500 high may now be at most 422.
    QVERIFY2(dialog->height() <= withPasswords - rowsHeight,
             qPrintable(QStringLiteral("%1 before, %2 after").arg(withPasswords).arg(dialog->height())));

    fields.encryptCheck->setChecked(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Equality shows that unticking and ticking again leaves no surplus height behind.
    QCOMPARE(dialog->height(), withPasswords);
    verifyLaidOut(dialog.get());

    // The folder page has one row where the WebDAV page has three.
    fields.kindCombo->setCurrentIndex(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(dialog->height() < withPasswords);
    verifyLaidOut(dialog.get());
}

// A long message in a wide dialog takes few lines; made narrow again, the dialog grows to keep them all.
void TestSyncDialogLayout::followsItsWidth()
{
    Device device;
    const auto dialog = shownDialog(device.controller.get());
    const Fields fields(dialog.get());
    QVERIFY(fields.complete());
    // The width the dialog opens with serves as the narrow one, so the test does not depend on
    // font or scale.
    const int narrow = dialog->width();
    dialog->resize(narrow * 2, dialog->height());
    fields.folderEdit->setText(device.dir.filePath(QStringLiteral("gone")));
    QSignalSpy answered(device.controller.get(), &SyncController::connectFinished);
    QTest::mouseClick(fields.connectButton, Qt::LeftButton);
    // Lets the real attempt finish first, so that its answer cannot later overwrite the long
    // message sent below.
    if (answered.isEmpty())
        QVERIFY(answered.wait(connectTimeoutMs));
    ConnectResult result;
    result.message = longMessage(120);
    emit device.controller->connectFinished(result);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    verifyLaidOut(dialog.get());
    const int wideHeight = dialog->height();

    // Asks for the old width together with the height that was enough when wide. The same text now
    // wraps into more lines, so the dialog has to override the requested height.
    dialog->resize(narrow, wideHeight);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(dialog->height() > wideHeight);
    verifyLaidOut(dialog.get());
    // Nor can the user make it smaller than that.
    dialog->resize(narrow, wideHeight / 2);
    // The request was for half the wide height. No exact height is expected afterwards, only that
    // everything still has its room.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    verifyLaidOut(dialog.get());
}

// The session bus is cut off before QApplication exists, and the application is created before the
// test object because widgets need it. qExec() returns the number of failures, so the exit code is
// zero only when all rows pass.
int main(int argc, char **argv)
{
    cutOffSessionBus();
    QApplication app(argc, argv);
    TestSyncDialogLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSyncDialogLayout.moc"
