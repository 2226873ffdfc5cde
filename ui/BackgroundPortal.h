// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QDBusPendingCallWatcher;

namespace corkwren {

// Start at login for a program in a Flatpak sandbox, through the desktop's Background portal. Inside the
// sandbox ~/.config/autostart is the sandbox's own, which no session reads; the portal writes the entry
// where the session finds it, with the command that starts the program in its sandbox.
class BackgroundPortal : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundPortal(QObject *parent = nullptr);

    // True inside a Flatpak sandbox.
    static bool sandboxed();

    // Asks for start at login on or off, with the command line to start (inside the sandbox) and a
    // reason the desktop may show. Either answered or failed follows, always from the event loop; a request
    // made while another is open replaces it.
    void requestAutostart(bool autostart, const QStringList &commandLine, const QString &reason);

signals:
    // What the desktop granted: true when the program now starts at login.
    void answered(bool autostart);
    void failed(const QString &error);

private slots:
    void onResponse(uint response, const QVariantMap &results, const QDBusMessage &message);

private:
    void listenOn(const QString &path);
    void stopListening();
    void callFinished(QDBusPendingCallWatcher *watcher);

    QString requestPath; // the portal's request object whose answer is awaited; empty when none is
    int requests = 0;
};

} // namespace corkwren
