// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// Whether the program starts with every login of the user: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/org.ombrevale.CorkWren.desktop), on Windows a value under the current
// user's Run key. The state is always read from what is there, since the user or a desktop's settings
// may change it behind the program's back.
class LoginStart
{
public:
    // The program to start; by default this one.
    explicit LoginStart(QString program = QString());

    bool isEnabled() const;
    // Writes or removes the entry; false, with errorString set, when that failed.
    bool setEnabled(bool enabled);
    // An entry that is on but not what this version writes (an older version's, one naming a program that
    // moved) is written anew; one switched off is left off. False, with errorString set, when that failed.
    bool refresh();
    QString errorString() const { return error; }

    // Where the XDG entry lives.
    static QString autostartFile();
    // The XDG entry for a program: the menu entry with its translations, the command, and the hints
    // desktops use to start a tray program after the panel.
    static QString autostartEntry(const QString &program);
    // How a desktop entry names the program: by its name alone where that is what the search path finds
    // (so the entry outlives a move from /usr/local to /usr), otherwise by its path.
    static QString command(const QString &program);
    // The program's path as one argument of a desktop entry's Exec key.
    static QString execArgument(const QString &program);

private:
    QString program;
    QString error;
};

} // namespace corkwren
