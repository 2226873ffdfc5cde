// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/NoteStore.h"
#include "ui/DesktopLayering.h"
#include "ui/NoteManager.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <memory>

using namespace corkwren;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("CorkWren"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ombrevale"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("ombrevale.org"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.12.18"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ombrevale.CorkWren"));

    // The program's own texts in the user's language where a translation exists, and Qt's for the
    // standard buttons of its dialogs.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);
    QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("corkwren"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&translator);

    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/corkwren-%1.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);

    // The program lives in the tray: closing or hiding every note keeps it running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    startDesktopLayering();

    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qWarning("CorkWren: no system tray available");

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);

    const QString title = QStringLiteral("CorkWren");
    const QString openFailed = QCoreApplication::translate("main", "Could not open the notes database:\n%1");

    // A lock left behind by a process that no longer runs is taken over; a live one never is, however old.
    QLockFile lock(folder + QStringLiteral("/corkwren.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError) {
            QMessageBox::information(nullptr, title,
                                     QCoreApplication::translate(
                                         "main", "CorkWren is already running. Look for its icon in the system tray."));
            return 0;
        }
        // No other instance holds the lock: the folder itself is unusable. Saying "already running"
        // here would send the user looking for a program that is not there.
        QMessageBox::critical(
            nullptr, title,
            openFailed.arg(QCoreApplication::translate("main", "The data folder %1 cannot be written.")
                               .arg(QDir::toNativeSeparators(folder))));
        return 1;
    }

    auto store = std::make_unique<NoteStore>(folder + QStringLiteral("/corkwren.sqlite"));
    if (!store->open()) {
        QMessageBox::critical(nullptr, title, openFailed.arg(store->lastError()));
        store.reset();
        return 1;
    }

    auto manager = std::make_unique<NoteManager>(store.get());
    manager->start();

    const int result = QApplication::exec();

    // Windows and sync go first, then the database, then the lock (released by the QLockFile's destructor).
    manager.reset();
    // Closed windows and the tray menu are deleted later, and no event loop runs any more to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    store.reset();
    return result;
}
