// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"
#include "sync/SyncController.h"
#include "ui/NoteManager.h"
#include "ui/NoteWindow.h"
#include "ui/SyncDialog.h"

#include "support/KeyringTestMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace corkwren;

namespace {

// One text the program showed, and where.
struct Shown
{
    QString where;
    QString text;
};

// Texts that read the same in German: names, and words German takes over as they are.
const QStringList sameInGerman = {QStringLiteral("CorkWren"), QStringLiteral("OK")};

void collect(QList<Shown> &shown, const QString &where, const QString &text)
{
    if (!text.isEmpty())
        shown.append({where, text});
}

void collectAction(QList<Shown> &shown, const QString &where, const QAction *action)
{
    if (action->isSeparator())
        return;
    collect(shown, where + QStringLiteral(" action"), action->text());
    if (action->toolTip() != QString(action->text()).remove(QLatin1Char('&')))
        collect(shown, where + QStringLiteral(" action tooltip"), action->toolTip());
    if (const QMenu *menu = action->menu()) {
        collect(shown, where + QStringLiteral(" menu"), menu->title());
        for (const QAction *inner : menu->actions())
            collectAction(shown, where + QStringLiteral(" > ") + action->text(), inner);
    }
}

// Everything a window and its children show: titles, labels, buttons, placeholders, items, tooltips,
// the names screen readers speak, and the actions of its menus. What the user typed is not looked at.
void collectWidget(QList<Shown> &shown, const QWidget *widget)
{
    const QString where = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                          (widget->objectName().isEmpty() ? QStringLiteral("(unnamed)") : widget->objectName());
    if (widget->isWindow())
        collect(shown, where + QStringLiteral(" title"), widget->windowTitle());
    collect(shown, where + QStringLiteral(" tooltip"), widget->toolTip());
    collect(shown, where + QStringLiteral(" status tip"), widget->statusTip());
    collect(shown, where + QStringLiteral(" accessible name"), widget->accessibleName());
    collect(shown, where + QStringLiteral(" accessible description"), widget->accessibleDescription());
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        collect(shown, where, label->text());
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        collect(shown, where, button->text());
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        collect(shown, where + QStringLiteral(" placeholder"), edit->placeholderText());
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        collect(shown, where + QStringLiteral(" placeholder"), edit->placeholderText());
    if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            collect(shown, where + QStringLiteral(" item"), combo->itemText(i));
    }
    if (const auto *menu = qobject_cast<const QMenu *>(widget))
        collect(shown, where + QStringLiteral(" title"), menu->title());
    for (const QAction *action : widget->actions())
        collectAction(shown, where, action);
    for (const QObject *child : widget->children()) {
        if (const auto *inner = qobject_cast<const QWidget *>(child))
            collectWidget(shown, inner);
    }
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// The German translation is compiled into the program and found for a German locale, whatever the
// machine's own locale is, and every text the program shows is in it.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void germanIsBuiltIn_data();
    void germanIsBuiltIn();
    void otherLocalesFallBackToEnglish();
    void everyShownTextIsTranslated();

private:
    // Goes through the program as a user would, in whatever language is installed, and notes every
    // text it shows.
    QList<Shown> tour();
};

void TestTranslations::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<ConnectResult>();
}

void TestTranslations::germanIsBuiltIn_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    // Context and source together form the lookup key, so both must match the program's text
    // exactly; rewording the original message makes its row fail.
    QTest::newRow("tray") << QByteArray("corkwren::NoteManager") << QByteArray("Quit CorkWren");
    QTest::newRow("start-up") << QByteArray("main")
                              << QByteArray("CorkWren is already running. Look for its icon in the system tray.");
    QTest::newRow("engine") << QByteArray("SyncEngine") << QByteArray("Could not encrypt a note.");
    QTest::newRow("WebDAV") << QByteArray("corkwren::WebDavBackend")
                            << QByteArray("The server %1 stopped answering. Try again later.");
    QTest::newRow("dialog") << QByteArray("corkwren::SyncDialog") << QByteArray("Connect");
}

void TestTranslations::germanIsBuiltIn()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QTranslator translator;
    // The locale is passed explicitly, so the search tries names such as :/i18n/corkwren_de_DE.qm
    // and then corkwren_de.qm.
    QVERIFY(translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("corkwren"), QStringLiteral("_"),
                            QStringLiteral(":/i18n")));
    // Asking the translator directly, without installing it, yields an empty string for a missing
    // entry, where tr() would hide the gap by returning the English source.
    const QString german = translator.translate(context.constData(), source.constData());
    QVERIFY2(!german.isEmpty(), source.constData());
    QVERIFY(german != QString::fromUtf8(source));
}

void TestTranslations::otherLocalesFallBackToEnglish()
{
    QTranslator translator;
    // The search also tries the bare name, so adding a corkwren.qm without a language suffix would
    // make this fail.
    QVERIFY(!translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("corkwren"),
                             QStringLiteral("_"), QStringLiteral(":/i18n")));
}

QList<Shown> TestTranslations::tour()
{
    QList<Shown> shown;
    QTemporaryDir dir;
    NoteStore store(dir.filePath(QStringLiteral("corkwren.sqlite")));
    if (!store.open()) {
        qWarning("no store: %s", qPrintable(store.lastError()));
        return shown;
    }
    // Digits only: what the notes hold is the user's, and must not pass for a text of the program.
    const Note first = store.createNote(QStringLiteral("yellow"));
    const Note gone = store.createNote(QStringLiteral("blue"));
    if (!store.setBody(first.id, QStringLiteral("1")) || !store.setBody(gone.id, QStringLiteral("2")) ||
        !store.createConflictCopy(*store.note(first.id), QStringLiteral("3")) || !store.deleteNote(gone.id))
        qWarning("could not fill the store: %s", qPrintable(store.lastError()));

    QList<SyncDialog::MessageBoxRequest> boxes;
    SyncDialog::setMessageBoxHook([&boxes](const SyncDialog::MessageBoxRequest &request) {
        boxes.append(request);
        // Yes to plain http, so that a connect is made; No to anything else.
        return boxes.size() == 1 ? QMessageBox::Yes : QMessageBox::No;
    });

    auto manager = std::make_unique<NoteManager>(&store);
    manager->start();
    QTest::qWait(50); // the note windows open from the event loop

    // The notes: header, menus, the conflict copy's strip, the editor a click brings.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *note = qobject_cast<NoteWindow *>(window);
        if (!note || !note->isVisible())
            continue;
        note->colorMenu();
        if (QWidget *text = note->findChild<QWidget *>(QStringLiteral("textView")))
            QTest::mouseClick(text, Qt::LeftButton);
    }
    QTest::qWait(10);

    // A deletion, for its notice.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *note = qobject_cast<NoteWindow *>(window);
        if (note && note->isVisible() && note->noteId() == first.id)
            emit note->deleteRequested(first.id);
    }
    QTest::qWait(10);

    // The tray: its menu as it opens, and its tooltip.
    auto *tray = manager->findChild<QSystemTrayIcon *>();
    if (tray && tray->contextMenu()) {
        emit tray->contextMenu()->aboutToShow();
        for (const QAction *action : tray->contextMenu()->actions())
            collectAction(shown, QStringLiteral("tray menu"), action);
        collect(shown, QStringLiteral("tray tooltip"), tray->toolTip());
    }

    // The sync settings, with every answer a connect can give.
    manager->showSyncSettings();
    SyncDialog *dialog = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        dialog = dialog ? dialog : qobject_cast<SyncDialog *>(window);
    if (dialog) {
        auto *kind = dialog->findChild<QComboBox *>(QStringLiteral("kindCombo"));
        auto *url = dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"));
        auto *folder = dialog->findChild<QLineEdit *>(QStringLiteral("folderEdit"));
        auto *connectButton = dialog->findChild<QAbstractButton *>(QStringLiteral("connectButton"));
        auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
        auto *stop = dialog->findChild<QAbstractButton *>(QStringLiteral("stopButton"));
        auto *controller = manager->findChild<SyncController *>();
        const auto said = [&](const QString &when) {
            collect(shown, QStringLiteral("status after ") + when, status->text());
        };
        collectWidget(shown, dialog);

        QSignalSpy answered(controller, &SyncController::connectFinished);
        folder->clear();
        connectButton->click();
        said(QStringLiteral("no folder"));
        folder->setText(dir.filePath(QStringLiteral("gone")));
        connectButton->click();
        if (!answered.wait(30000))
            qWarning("no answer to the connect");
        said(QStringLiteral("a missing folder"));
        kind->setCurrentIndex(1);
        url->setText(QStringLiteral("ftp://example.com/"));
        connectButton->click();
        said(QStringLiteral("a wrong address"));

        // A real connect, refused at once, so that the answers below are about a WebDAV address.
        url->setText(QStringLiteral("http://127.0.0.1:%1/dav/").arg(closedPort()));
        answered.clear();
        connectButton->click();
        said(QStringLiteral("Connect"));
        if (!answered.wait(30000))
            qWarning("no answer to the connect");
        said(QStringLiteral("a refused connection"));

        for (const ConnectStatus status : {ConnectStatus::PasswordNeeded, ConnectStatus::WrongPassword,
                                           ConnectStatus::PasswordMismatch, ConnectStatus::NotEncrypted}) {
            ConnectResult result;
            result.status = status;
            emit controller->connectFinished(result);
            said(QStringLiteral("status %1").arg(int(status)));
        }
        for (int problem = int(TargetProblem::HostNotFound); problem <= int(TargetProblem::LoginRefused); ++problem) {
            ConnectResult result;
            result.problem = TargetProblem(problem);
            emit controller->connectFinished(result);
            said(QStringLiteral("problem %1").arg(problem));
        }
        stop->click();
        for (const SyncDialog::MessageBoxRequest &box : std::as_const(boxes)) {
            collect(shown, QStringLiteral("box title"), box.title);
            collect(shown, QStringLiteral("box"), box.text);
        }
        collectWidget(shown, dialog);
    }

    // The status line of every state, with everything that can follow it.
    SyncState record;
    record.kind = QStringLiteral("folder");
    for (const auto state :
         {SyncController::State::Syncing, SyncController::State::NeedsPassword, SyncController::State::Ready}) {
        for (const auto &[lastError, lastSyncAt] :
             {std::pair{QString(), qint64(0)}, std::pair{QStringLiteral("x"), qint64(0)},
              std::pair{QString(), qint64(1)}, std::pair{QString(), qint64(600001)}}) {
            record.lastError = lastError;
            record.lastSyncAt = lastSyncAt;
            for (int count : {1, 2})
                collect(shown, QStringLiteral("status line"),
                        SyncController::statusTextFor(state, record, count, count, 600001));
        }
    }
    collect(shown, QStringLiteral("status line"),
            SyncController::statusTextFor(SyncController::State::NotConfigured, SyncState(), 0, 0, 0));

    // Everything else on the screen: the notes, the notice of a deletion.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !qobject_cast<SyncDialog *>(window))
            collectWidget(shown, window);
    }

    SyncDialog::setMessageBoxHook({});
    manager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shown;
}

// A text that the translation check cannot see (not marked at all, or marked in a context the program
// never asks for) reads the same in German as in English: the program is toured in both, and every text
// with letters in it that the German tour shows must not be one of the English tour's.
void TestTranslations::everyShownTextIsTranslated()
{
    const QList<Shown> english = tour();
    QSet<QString> englishTexts;
    for (const Shown &text : english)
        englishTexts.insert(text.text);
    // Enough of the program was seen for the comparison to mean something.
    QVERIFY2(english.size() > 60, qPrintable(QString::number(english.size())));

    const QLocale german(QLocale::German, QLocale::Germany);
    QTranslator own;
    QTranslator qt;
    QVERIFY(own.load(german, QStringLiteral("corkwren"), QStringLiteral("_"), QStringLiteral(":/i18n")));
    QVERIFY(qt.load(german, QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&own);
    QCoreApplication::installTranslator(&qt);
    const QList<Shown> inGerman = tour();
    QCoreApplication::removeTranslator(&qt);
    QCoreApplication::removeTranslator(&own);
    QCOMPARE(inGerman.size(), english.size());

    const QRegularExpression letters(QStringLiteral("\\p{L}"));
    QStringList untranslated;
    for (const Shown &text : inGerman) {
        // An example address is an address in every language.
        const bool address = text.text.contains(QLatin1String("://"));
        if (englishTexts.contains(text.text) && text.text.contains(letters) && !address &&
            !sameInGerman.contains(text.text))
            untranslated << text.where + QStringLiteral(": ") + text.text;
    }
    untranslated.removeDuplicates();
    QVERIFY2(untranslated.isEmpty(), qPrintable(QStringLiteral("\n") + untranslated.join(QLatin1Char('\n'))));
}

int main(int argc, char **argv)
{
    cutOffSessionBus();
    QApplication app(argc, argv);
    TestTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestTranslations.moc"
