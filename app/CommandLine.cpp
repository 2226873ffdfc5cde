// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CommandLine.h"

#include "app/Translations.h"
#include "app/Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

namespace corkwren {

namespace {

// The options that Qt's application object takes for itself (Qt's own, the X11 platform's, and what a
// session manager puts into the command that restarts the program). They are accepted here, so that only
// what nobody understands is refused, and left to the application object. Qt reads each also with two
// dashes.
struct QtOption
{
    // Names are stored without dashes; the parser matches them bare and qtOptionsHelp puts one
    // dash in front. Several names in one entry are aliases of the same option, so geometry is
    // listed as "-qwindowgeometry, -geometry".
    QStringList names;
    const char *valueName; // nullptr: the option takes no value
    // Source text, not yet translated. The list is built once, and answerCommandLine builds it
    // before the translations are installed, so a translation stored here would stay in the source
    // language. Whoever shows the text passes it through translated() at that moment.
    const char *description;
};

// Parser registers these options and qtOptionsHelp lists them, both from this one list, so what is
// accepted and what --help-all shows stay in step.
const QList<QtOption> &qtOptions()
{
    static const QList<QtOption> options = {
        {{QStringLiteral("platform")},
         QT_TRANSLATE_NOOP("CommandLine", "name"),
         QT_TRANSLATE_NOOP("CommandLine", "The window system to run on: xcb (X11) or wayland.")},
        {{QStringLiteral("platformpluginpath")},
         QT_TRANSLATE_NOOP("CommandLine", "folder"),
         QT_TRANSLATE_NOOP("CommandLine", "Where to look for window system plug-ins.")},
        {{QStringLiteral("platformtheme")},
         QT_TRANSLATE_NOOP("CommandLine", "name"),
         QT_TRANSLATE_NOOP("CommandLine", "The desktop theme whose dialogs and settings to use.")},
        {{QStringLiteral("plugin")},
         QT_TRANSLATE_NOOP("CommandLine", "name"),
         QT_TRANSLATE_NOOP("CommandLine", "An input plug-in to load as well.")},
        {{QStringLiteral("display")},
         QT_TRANSLATE_NOOP("CommandLine", "display"),
         QT_TRANSLATE_NOOP("CommandLine", "The X server to use instead of $DISPLAY.")},
        {{QStringLiteral("name")},
         QT_TRANSLATE_NOOP("CommandLine", "name"),
         QT_TRANSLATE_NOOP("CommandLine", "The X11 resource name of the windows.")},
        {{QStringLiteral("visual")},
         QT_TRANSLATE_NOOP("CommandLine", "id"),
         QT_TRANSLATE_NOOP("CommandLine", "The X11 visual to draw with.")},
        {{QStringLiteral("nograb")},
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "Menus never grab the mouse and keyboard (for debugging).")},
        {{QStringLiteral("dograb")},
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "Menus grab the mouse and keyboard even under a debugger.")},
        {{QStringLiteral("qwindowgeometry"), QStringLiteral("geometry")},
         QT_TRANSLATE_NOOP("CommandLine", "geometry"),
         QT_TRANSLATE_NOOP("CommandLine", "The size and place of the first window, as WIDTHxHEIGHT+X+Y.")},
        {{QStringLiteral("qwindowtitle"), QStringLiteral("title")},
         QT_TRANSLATE_NOOP("CommandLine", "title"),
         QT_TRANSLATE_NOOP("CommandLine", "The title of the first window.")},
        {{QStringLiteral("qwindowicon"), QStringLiteral("icon")},
         QT_TRANSLATE_NOOP("CommandLine", "file"),
         QT_TRANSLATE_NOOP("CommandLine", "The icon of the windows.")},
        {{QStringLiteral("reverse")},
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "Lays everything out from right to left.")},
        {{QStringLiteral("session")},
         QT_TRANSLATE_NOOP("CommandLine", "id"),
         QT_TRANSLATE_NOOP("CommandLine", "The session to take part in, as the session manager passes it.")},
        {{QStringLiteral("style")},
         QT_TRANSLATE_NOOP("CommandLine", "name"),
         QT_TRANSLATE_NOOP("CommandLine", "The widget style, for example Fusion.")},
        {{QStringLiteral("stylesheet")},
         QT_TRANSLATE_NOOP("CommandLine", "file"),
         QT_TRANSLATE_NOOP("CommandLine", "A style sheet for every window.")},
        {{QStringLiteral("widgetcount")},
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "Prints at the end how many widgets were left (for debugging).")},
        {{QStringLiteral("testability")},
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "Loads Qt's testability plug-in (for test tools).")},
    };
    return options;
}

// The context must be the same "CommandLine" that the QT_TRANSLATE_NOOP marks use, or the lookup
// finds nothing and gives back the source text. That also happens while no translator is
// installed.
QString translated(const char *text)
{
    return QCoreApplication::translate("CommandLine", text);
}

// What the arguments ask for, read before anything else exists.
enum class Request
{
    // Also covers --list and --import: they do not replace the start, and are asked about
    // separately through asksForList and importAskedFor.
    Start,
    Help,
    HelpAll,
    Version,
    // An option that cannot be parsed, or a path without --import; Parser::error then holds the
    // reason.
    Refused
};

// The program's own options and Qt's, and what the arguments ask for. A new option of the program's is
// added here and answered in answerArguments.
class Parser
{
public:
    // Sorts the arguments into one Request and does nothing else. It calls parse() rather than
    // process(), which would print and end the process by itself. The first element of the list
    // has to be the program's name, since parse() skips it.
    explicit Parser(const QStringList &arguments)
    {
        // Qt's options are single words after one dash (-platform xcb), not bundles of letters.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            translated(QT_TRANSLATE_NOOP("CommandLine", "Sticky notes on the desktop, kept in sync between devices.")));
        parser.addOption(list);
        parser.addOption(import);
        // This only describes the paths for the help text. The parser accepts positional arguments
        // whether or not they are declared, so the last test below has to refuse stray ones.
        parser.addPositionalArgument(
            translated(QT_TRANSLATE_NOOP("CommandLine", "path")),
            translated(QT_TRANSLATE_NOOP("CommandLine", "With --import: a file or folder to import notes from.")),
            translated(QT_TRANSLATE_NOOP("CommandLine", "[path…]")));
        for (const QtOption &qt : qtOptions()) {
            QCommandLineOption option(qt.names, translated(qt.description));
            // With a value name the parser takes the next argument as the option's value. Without
            // it, the xcb in "-platform xcb" would count as a positional argument and the start
            // would be refused.
            if (qt.valueName)
                option.setValueName(translated(qt.valueName));
            // Keeps these out of helpText(); qtOptionsHelp prints them for --help-all instead.
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }

        // The order of the tests decides between competing requests. A parse error comes first, so
        // "--help --bogus" is refused with its reason, while "--version --help" gives the help.
        if (!parser.parse(arguments)) {
            request = Request::Refused;
            error = parser.errorText();
        } else if (parser.isSet(help)) {
            request = Request::Help;
        } else if (parser.isSet(QStringLiteral("help-all"))) {
            // Looked up by name because addHelpOption registers --help-all as well but returns
            // just the --help option.
            request = Request::HelpAll;
        } else if (parser.isSet(version)) {
            request = Request::Version;
        } else if (!parser.positionalArguments().isEmpty() && !parser.isSet(import)) {
            // "corkwren notes.txt" ends here, naming notes.txt, while "corkwren --import
            // notes.txt" starts. With several stray arguments the message names the first.
            request = Request::Refused;
            error = translated(QT_TRANSLATE_NOOP("CommandLine", "Unexpected argument '%1'."))
                        .arg(parser.positionalArguments().constFirst());
        }
    }

    // Has to stay declared before help and version: members are initialised in declaration order,
    // and those two call into this parser.
    QCommandLineParser parser;
    // This option and the next are kept as members so that asksForList and importAskedFor can
    // query the parser with the same objects that were registered.
    const QCommandLineOption list{QStringLiteral("list"),
                                  translated(QT_TRANSLATE_NOOP("CommandLine", "Show the list of all notes, starting "
                                                                              "CorkWren if it is not running."))};
    const QCommandLineOption import{
        QStringLiteral("import"),
        translated(QT_TRANSLATE_NOOP("CommandLine", "Import notes from the files and folders given (of Xpad, Gnote, "
                                                    "Tomboy, KNotes, Sticky, a CorkWren export, or text and Markdown "
                                                    "files), starting CorkWren if it is not running; without any, "
                                                    "show the import dialog."))};
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    Request request = Request::Start;
    // Empty unless request is Refused.
    QString error;
};

// Works in two passes, since the column of descriptions can be placed only once the longest left
// side is known.
QString qtOptionsHelp()
{
    QList<QPair<QString, QString>> rows;
    for (const QtOption &qt : qtOptions()) {
        QStringList names;
        for (const QString &name : qt.names)
            names.append(QLatin1Char('-') + name);
        QString left = names.join(QStringLiteral(", "));
        if (qt.valueName)
            left += QStringLiteral(" <") + translated(qt.valueName) + QLatin1Char('>');
        rows.append({left, translated(qt.description)});
    }
    // Measured rather than fixed, because translated value names change the lengths. Untranslated,
    // the longest is "-qwindowgeometry, -geometry <geometry>" with 38 characters; two spaces of
    // indent and two of gap put every description after 42 characters.
    qsizetype width = 0;
    for (const auto &row : rows)
        width = std::max(width, row.first.size());
    QString text = QLatin1Char('\n') +
                   translated(QT_TRANSLATE_NOOP("CommandLine",
                                                "Options of Qt and of session managers (each also with two dashes):")) +
                   QLatin1Char('\n');
    for (const auto &row : rows)
        text += QStringLiteral("  ") + row.first.leftJustified(width + 2) + row.second + QLatin1Char('\n');
    return text;
}

// Name and version are read from the application object's settings, so setApplicationIdentity has
// to run first; otherwise the name falls back to that of the executable.
QString versionText()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
           QLatin1Char('\n') + QStringLiteral("Copyright (C) %1\n").arg(QLatin1String(copyrightNotice)) +
           translated(QT_TRANSLATE_NOOP("CommandLine", "Licence: GNU General Public License, version 3 or later "
                                                       "<https://www.gnu.org/licenses/gpl-3.0.html>.")) +
           QLatin1Char('\n') +
           translated(QT_TRANSLATE_NOOP("CommandLine", "This is free software: you are free to change and share it. "
                                                       "There is NO WARRANTY, to the extent permitted by law.")) +
           QLatin1Char('\n');
}

} // namespace

void setApplicationIdentity()
{
    // Organisation and application name are both part of Qt's AppDataLocation, which runCorkWren
    // uses when no data folder is given. Changing either makes the program look for its notes in
    // another folder.
    QCoreApplication::setApplicationName(QStringLiteral("CorkWren"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ombrevale"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("ombrevale.org"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(applicationVersion));
    // Desktops use this to match the windows to the program's desktop entry, so it has to equal
    // that file's name without the .desktop suffix.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ombrevale.CorkWren"));
}

std::optional<CommandLineAnswer> answerArguments(const QStringList &arguments)
{
    // Parsed afresh, so that the option descriptions and the error are translated with whatever
    // translators are installed now.
    Parser parser(arguments);
    CommandLineAnswer answer;
    switch (parser.request) {
    case Request::Start:
        return std::nullopt;
    case Request::Help:
        answer.output = parser.parser.helpText();
        break;
    case Request::HelpAll:
        // helpText() leaves out the hidden Qt options, so their table is appended here.
        answer.output = parser.parser.helpText() + qtOptionsHelp();
        break;
    case Request::Version:
        answer.output = versionText();
        break;
    case Request::Refused:
        // Started from a menu or at login nobody reads this; from a terminal the user sees why at once,
        // rather than a program that starts and ignores what was asked.
        answer.exitCode = usageExitCode;
        // The reason comes first, then a blank line and the full help. All of it goes to standard
        // error, and output stays empty.
        answer.errors = QStringLiteral("corkwren: ") + parser.error + QStringLiteral("\n\n") + parser.parser.helpText();
        break;
    }
    return answer;
}

bool asksForList(const QStringList &arguments)
{
    Parser parser(arguments);
    // The request is tested too, so "--list --help" counts as a call for help and not for the
    // list.
    return parser.request == Request::Start && parser.parser.isSet(parser.list);
}

std::optional<QStringList> importAskedFor(const QStringList &arguments)
{
    Parser parser(arguments);
    if (parser.request != Request::Start || !parser.parser.isSet(parser.import))
        return std::nullopt;
    QStringList paths;
    // A relative path is resolved and then tidied: from /home/user/docs, "../notes/./a.txt"
    // becomes "/home/user/notes/a.txt". This works on the text alone; whether the path exists is
    // not checked.
    for (const QString &path : parser.parser.positionalArguments())
        paths.append(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    return paths;
}

std::optional<int> answerCommandLine(int argc, char *argv[])
{
    // Copied before the application object sees argc and argv, as it may remove options it takes
    // for itself. argv[0] is included because the parser expects it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // A first parse just for the kind of request; its texts are still untranslated and are thrown
    // away.
    if (Parser(arguments).request == Request::Start)
        return std::nullopt;
    // A display may not be there at all (a terminal, a build machine): these answers need none. The
    // application object is only there for the translators and the program's name.
    QCoreApplication app(argc, argv);
    setApplicationIdentity();
    // Must come before answerArguments, whose own parse then builds the texts in the user's
    // language.
    installTranslations(&app);
    const std::optional<CommandLineAnswer> answer = answerArguments(arguments);
    if (!answer)
        return std::nullopt;
    // Both are written unconditionally, as an empty string prints nothing. The converted bytes are
    // temporaries that live until the call has finished.
    std::fputs(answer->output.toLocal8Bit().constData(), stdout);
    std::fputs(answer->errors.toLocal8Bit().constData(), stderr);
    return answer->exitCode;
}

} // namespace corkwren
