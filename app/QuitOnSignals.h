// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

class QSocketNotifier;

namespace corkwren {

// Turns SIGTERM and SIGINT (a logout, a service manager, Ctrl+C in a terminal) into a normal quit of the
// event loop, so the program shuts down as after "Quit CorkWren" and keeps what was typed last. A signal
// handler may do next to nothing: it writes a byte into a pipe that the event loop watches.
class QuitOnSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    bool isActive() const { return notifier != nullptr; }

signals:
    void quitRequested();

private:
    QSocketNotifier *notifier = nullptr;
};

} // namespace corkwren
