// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Startup.h"

#include "app/DataFolder.h"
#include "app/QuitOnSignals.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "store/NoteStore.h"
#include "transfer/BackupKeeper.h"
#include "ui/DesktopLayering.h"
#include "ui/NoteManager.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <utility>

namespace corkwren {

namespace {

void showMessageBox(StartupMessage kind, const QString &text)
{
    const QString title = QStringLiteral("CorkWren");
    if (kind == StartupMessage::Information)
        QMessageBox::information(nullptr, title, text);
    else
        QMessageBox::critical(nullptr, title, text);
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/corkwren-%1.png").arg(size), QSize(size, size));
    return icon;
}

// Quitting closes every window before the event loop ends, and a closed note window takes its unsaved
// typing with it: whatever ends the program, the last edits are stored before that.
class FlushBeforeQuit : public QObject
{
public:
    explicit FlushBeforeQuit(NoteManager *manager)
        : manager(manager)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            manager->flushPendingEdits();
        return false;
    }

private:
    NoteManager *manager;
};

} // namespace

int runCorkWren(const StartupOptions &options)
{
    const auto showMessage = options.showMessage ? options.showMessage : showMessageBox;

    installTranslations(qApp);
    QGuiApplication::setWindowIcon(applicationIcon());
    // The program lives in the tray: closing or hiding every note keeps it running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    startDesktopLayering();

    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qWarning("CorkWren: no system tray available");

    const QString folder = options.dataFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                               : options.dataFolder;
    // The result is not looked at: a folder that cannot be made fails the lock below with its own message.
    makePrivateDataFolder(folder);

    const QString openFailed = QCoreApplication::translate("main", "Could not open the notes database:\n%1");
    const QString serverName = instanceServerName(folder);

    // A lock left behind by a process that no longer runs is taken over; a live one never is, however old.
    QLockFile lock(folder + QStringLiteral("/corkwren.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError) {
            const InstanceRequest request = options.importPaths ? InstanceRequest::Import
                                            : options.showList  ? InstanceRequest::ShowList
                                                                : InstanceRequest::ShowNotes;
            if (askRunningInstance(serverName, request, options.instanceTimeoutMs,
                                   options.importPaths.value_or(QStringList())))
                return 0;
            // The instance holds the lock but does not answer (it may still be starting, or hang).
            showMessage(StartupMessage::Information,
                        QCoreApplication::translate("main",
                                                    "CorkWren is already running. Look for its icon in the system "
                                                    "tray."));
            return 0;
        }
        // No other instance holds the lock: the folder itself is unusable. Saying "already running"
        // here would send the user looking for a program that is not there.
        showMessage(StartupMessage::Critical,
                    openFailed.arg(QCoreApplication::translate("main", "The data folder %1 cannot be written.")
                                       .arg(QDir::toNativeSeparators(folder))));
        return 1;
    }

    // Declared before the manager so that its handlers outlast the shutdown: a second SIGTERM while the
    // last edits are written must not cut the writing short.
    QuitOnSignals quitOnSignals;
    // A signal can come while typing the window system delivered earlier still waits to be handled (the
    // program was busy, or the session ends the moment the user stops): those keys are edits like any
    // other, so they reach their note before the quit stores the last edits.
    bool quitting = false;
    QObject::connect(&quitOnSignals, &QuitOnSignals::quitRequested, qApp, [&quitting] {
        // A second signal while those keys are handled changes nothing.
        if (std::exchange(quitting, true))
            return;
        QGuiApplication::sync();
        QCoreApplication::quit();
    });

    const QString database = folder + QStringLiteral("/corkwren.sqlite");
    makeDatabasePrivate(database);
    auto store = std::make_unique<NoteStore>(database);
    if (!store->open()) {
        showMessage(StartupMessage::Critical, openFailed.arg(store->lastError()));
        store.reset();
        return 1;
    }
    // A data folder copied to another computer must not go on syncing under the device id of the one it
    // came from. Should the check fail, the device record still tells at the first pass.
    if (!store->bindToMachine(QSysInfo::machineUniqueId()))
        qWarning("CorkWren: could not check where this notes database belongs: %s", qUtf8Printable(store->lastError()));

    // A copy of the day's notes, made beside the database on a thread of its own.
    BackupKeeper backups(database);
    auto manager = std::make_unique<NoteManager>(store.get());
    manager->setBackupKeeper(&backups);
    manager->start();
    QTimer::singleShot(options.firstBackupDelayMs, &backups, [&backups] { backups.start(); });
    if (options.showList)
        manager->showList();
    if (options.importPaths)
        manager->showImport(*options.importPaths);
    if (options.started)
        options.started(*manager);
    FlushBeforeQuit flushBeforeQuit(manager.get());

    // The session manager asks before a logout; what was typed in the last 400 ms goes to the store now.
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, manager.get(), &NoteManager::flushPendingEdits);

    InstanceServer server;
    // A second launch is the user looking for the notes: every one of them comes into view, in front.
    QObject::connect(&server, &InstanceServer::showRequested, manager.get(), &NoteManager::showAll);
    QObject::connect(&server, &InstanceServer::listRequested, manager.get(), &NoteManager::showList);
    QObject::connect(&server, &InstanceServer::importRequested, manager.get(),
                     [&manager](const QStringList &paths) { manager->showImport(paths); });
    if (!server.listen(serverName))
        qWarning("CorkWren: a second start cannot reach this one: %s", qPrintable(server.errorString()));

    const int result = QApplication::exec();

    // Windows and sync go first, then the database, then the lock (released by the QLockFile's destructor).
    manager.reset();
    // Closed windows and the tray menu are deleted later, and no event loop runs any more to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    store.reset();
    return result;
}

} // namespace corkwren
