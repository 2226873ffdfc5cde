// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CommandLine.h"
#include "app/Platform.h"
#include "app/Startup.h"

#include <QApplication>

using namespace corkwren;

// Settles what the command line alone can answer before any application object exists; otherwise
// it chooses the platform, sets the identity and hands both command-line requests to runCorkWren,
// whose result becomes the exit code.
int main(int argc, char *argv[])
{
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;
    const bool platformChosen = choosePlatform();
    QApplication app(argc, argv);
    // Qt reads the variable while QApplication is constructed, so it goes only afterwards; child
    // processes then do not inherit it.
    if (platformChosen)
        qunsetenv("QT_QPA_PLATFORM");
    setApplicationIdentity();
    StartupOptions options;
    options.showList = asksForList(QCoreApplication::arguments());
    options.importPaths = importAskedFor(QCoreApplication::arguments());
    return runCorkWren(options);
}
