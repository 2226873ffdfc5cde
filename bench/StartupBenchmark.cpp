// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// The note program's start-up, watched from inside: when the first and the last of n note windows is
// exposed, the peak RSS then, and when the first sync pass ends.
// Usage: bench_startup <data folder> <n> [windows | pass | connect <target folder>]
//   windows: end once every window is exposed (the default)
//   pass:    end once every window is exposed and the first pass has ended
//   connect: connect the folder target without encryption, end after its first pass (to make a data
//            folder whose next pass has nothing to do)

#include "StartupProbe.h"

#include "app/Startup.h"
#include "sync/SyncController.h"
#include "ui/NoteManager.h"

#include <QApplication>
#include <QDir>

using namespace corkwren;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("CorkWren"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ombrevale"));
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup <data folder> <n> [windows | pass | connect <folder>]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLocal8Bit(argv[2]).toInt();
    const QByteArray mode = argc > 3 ? QByteArray(argv[3]) : QByteArray("windows");

    bool windowsDone = false;
    bool passDone = mode == "windows";
    auto quitWhenDone = [&] {
        if (windowsDone && passDone)
            QCoreApplication::quit();
    };
    ExposureProbe probe(count, [&] {
        windowsDone = true;
        quitWhenDone();
    });

    StartupOptions options;
    options.dataFolder = folder;
    options.showMessage = [](StartupMessage, const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    options.started = [&](NoteManager &manager) {
        auto *controller = manager.findChild<SyncController *>();
        if (mode == "windows" || !controller)
            return;
        QObject::connect(controller, &SyncController::syncFinished, &app, [&] {
            if (passDone)
                return;
            std::printf("first-pass-ns %lld\n", wallClockNs());
            std::fflush(stdout);
            passDone = true;
            quitWhenDone();
        });
        if (mode == "connect" && argc > 4) {
            ConnectOptions connect;
            connect.encrypt = false;
            controller->connectTarget(
                {QStringLiteral("folder"), QDir(QString::fromLocal8Bit(argv[4])).absolutePath(), QString(), QString()},
                connect);
        }
    };
    return runCorkWren(options);
}
