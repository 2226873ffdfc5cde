// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CommandLine.h"

#include "app/Translations.h"
#include "app/Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

namespace corkwren {

namespace {

bool asksForAnswer(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "-v" ||
            argument == "--version" || argument == "--help-all")
            return true;
    }
    return false;
}

} // namespace

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("CorkWren"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ombrevale"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("ombrevale.org"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(applicationVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ombrevale.CorkWren"));
}

namespace {

const QString listOption = QStringLiteral("list");

// The program's own options, the same for every question asked of the arguments.
void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QCoreApplication::translate("CommandLine", "Sticky notes on the desktop, kept in sync between devices."));
    parser.addOption(QCommandLineOption(
        listOption, QCoreApplication::translate("CommandLine", "Show the list of all notes, starting CorkWren if it "
                                                               "is not running.")));
}

} // namespace

bool asksForList(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    parser.parse(arguments);
    return parser.isSet(listOption);
}

std::optional<int> answerArguments(const QStringList &arguments, QString *output)
{
    QCommandLineParser parser;
    addOptions(parser);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Unknown arguments are Qt's or a session manager's and not ours to refuse.
    parser.parse(arguments);
    // Qt's own options are no concern of the user's; --help-all shows the same as --help.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        *output = parser.helpText();
        return 0;
    }
    if (parser.isSet(version)) {
        *output = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
                  QLatin1Char('\n');
        return 0;
    }
    return std::nullopt;
}

std::optional<int> answerCommandLine(int argc, char *argv[])
{
    // A display may not be there at all (a terminal, a build machine): these answers need none.
    if (!asksForAnswer(argc, argv))
        return std::nullopt;
    QCoreApplication app(argc, argv);
    setApplicationIdentity();
    installTranslations(&app);
    QString output;
    const std::optional<int> result = answerArguments(QCoreApplication::arguments(), &output);
    std::fputs(output.toLocal8Bit().constData(), stdout);
    return result;
}

} // namespace corkwren
