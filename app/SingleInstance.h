// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace corkwren {

// The name under which the instance that holds the lock of a data folder listens. It is derived from the
// folder, which belongs to one user, and lies in the user's private runtime folder where there is one (in
// a Flatpak sandbox, the app's folder in it, the one the sandboxes of the app share).
QString instanceServerName(const QString &dataFolder);

// What a later start asks of the running instance.
enum class InstanceRequest
{
    ShowNotes,
    ShowList,
    Import
};

// Asks the instance listening under the name to show its notes, its list of notes, or to import notes
// from paths (absolute ones: the instance has a working folder of its own). Keeps trying for a while,
// since that instance may hold the lock but still be opening its notes; true once it has answered.
bool askRunningInstance(const QString &name, InstanceRequest request, int timeoutMs, const QStringList &paths = {});

// The running instance's side: a later start of the program asks through it for the notes to be shown.
class InstanceServer : public QObject
{
    Q_OBJECT

public:
    explicit InstanceServer(QObject *parent = nullptr);

    // Only the holder of the lock listens, so whatever is left under the name is stale and replaced.
    bool listen(const QString &name);
    QString errorString() const { return server.errorString(); }

signals:
    void showRequested();
    void listRequested();
    void importRequested(const QStringList &paths);

private:
    void answer();

    QLocalServer server;
};

} // namespace corkwren
