// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/LoginStart.h"

#ifdef Q_OS_WIN
#include "ui/WindowsRunKey.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace corkwren {

namespace {

#ifdef Q_OS_WIN
const wchar_t runValueName[] = L"CorkWren";
#endif

// A value of the entry file, as the desktops read it: the first "key=value" line of that key.
QString entryValue(const QString &entry, const QString &key)
{
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : entry.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

#ifndef Q_OS_WIN
QString readEntry()
{
    QFile file(LoginStart::autostartFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64 * 1024));
}
#endif

// A string value of a desktop entry: a backslash is written twice (a newline is refused before).
QString stringValue(QString value)
{
    return value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

} // namespace

LoginStart::LoginStart(QString program)
    : program(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
{}

QString LoginStart::autostartFile()
{
    // The autostart specification names the folder by the variable itself; an unset or relative value
    // means the default under the home folder.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/org.ombrevale.CorkWren.desktop");
}

QString LoginStart::execArgument(const QString &program)
{
    // Characters that make an argument need quotes; inside them, four more need a backslash.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = program;
    if (std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted;
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        argument = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // Then the rules of every value: a backslash is written twice, and % starts a field code.
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return argument;
}

QString LoginStart::command(const QString &program)
{
    const QString name = QFileInfo(program).fileName();
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == QFileInfo(program).canonicalFilePath())
        return name;
    return QFileInfo(program).absoluteFilePath();
}

QString LoginStart::autostartEntry(const QString &program)
{
    // The menu entry, compiled in, gives the names and comments in every language it has.
    QFile menuEntry(QStringLiteral(":/desktop/org.ombrevale.CorkWren.desktop"));
    const QString source = menuEntry.open(QIODevice::ReadOnly) ? QString::fromUtf8(menuEntry.readAll()) : QString();
    const QString named = command(program);
    QString entry;
    for (const QString &line : source.split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("TryExec=")))
            continue;
        if (line.startsWith(QLatin1String("Exec="))) {
            // Without TryExec, a login after the program was removed would try to start it, every time.
            entry += QStringLiteral("TryExec=") + stringValue(named) + QLatin1Char('\n');
            entry += QStringLiteral("Exec=") + execArgument(named) + QLatin1Char('\n');
            continue;
        }
        entry += line + QLatin1Char('\n');
    }
    return entry + QStringLiteral("X-GNOME-Autostart-enabled=true\n"
                                  // A tray program started before the panel finds no tray: each desktop
                                  // has its own way to wait for it.
                                  "X-GNOME-Autostart-Delay=5\n"
                                  "X-MATE-Autostart-Delay=5\n"
                                  "X-KDE-autostart-after=panel\n"
                                  "X-KDE-autostart-phase=2\n"
                                  "X-LXQt-Need-Tray=true\n");
}

bool LoginStart::isEnabled() const
{
#ifdef Q_OS_WIN
    std::wstring command;
    return windowsrun::read(runValueName, &command);
#else
    QFile file(autostartFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A desktop's settings switch an entry off without removing it.
    const QString entry = QString::fromUtf8(file.read(64 * 1024));
    return entryValue(entry, QStringLiteral("Hidden")) != QLatin1String("true") &&
           entryValue(entry, QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
#endif
}

bool LoginStart::setEnabled(bool enabled)
{
    error.clear();
#ifdef Q_OS_WIN
    const std::wstring command = L"\"" + QDir::toNativeSeparators(program).toStdWString() + L"\"";
    const bool done = enabled ? windowsrun::write(runValueName, command) : windowsrun::remove(runValueName);
    if (!done)
        error = QCoreApplication::translate("LoginStart", "The Run key of the registry cannot be changed.");
    return done;
#else
    const QString path = autostartFile();
    if (!enabled) {
        if (QFile::remove(path) || !QFileInfo::exists(path))
            return true;
        error = QCoreApplication::translate("LoginStart", "%1 cannot be removed.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (program.contains(QLatin1Char('\n'))) {
        error = QCoreApplication::translate("LoginStart", "The program's path cannot be written into %1.")
                    .arg(QDir::toNativeSeparators(path));
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(autostartEntry(program).toUtf8()) < 0 || !file.commit()) {
        error = QCoreApplication::translate("LoginStart", "%1 cannot be written: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
#endif
}

bool LoginStart::refresh()
{
    error.clear();
    if (!isEnabled())
        return true;
#ifdef Q_OS_WIN
    std::wstring command;
    if (windowsrun::read(runValueName, &command) &&
        command == L"\"" + QDir::toNativeSeparators(program).toStdWString() + L"\"")
        return true;
#else
    if (readEntry() == autostartEntry(program))
        return true;
#endif
    return setEnabled(true);
}

} // namespace corkwren
