// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"
#include "transfer/DatabaseBackup.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

namespace corkwren {

// Runs writeBackup on a thread of its own, so that the user's typing never waits for a copy.
class BackupWorker : public QObject
{
    Q_OBJECT

public slots:
    void writeBackup(const QString &databasePath, const QDate &day);

signals:
    void finished(const corkwren::BackupOutcome &outcome);
};

// Makes the day's backup of the database: at start, if the day has none yet, and once the day has
// turned while the program runs (it looks every hour: a computer that slept through midnight is seen to
// by the next look). A backup that fails is told in the log and by the status, never by a dialog, and is
// tried again at the next look.
class BackupKeeper : public QObject
{
    Q_OBJECT

public:
    explicit BackupKeeper(const QString &databasePath, QObject *parent = nullptr);
    ~BackupKeeper() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Looks now and then every interval.
    void start(int intervalMs = 60 * 60 * 1000);
    QString folder() const { return backupFolderFor(m_databasePath); }
    bool running() const { return m_running; }
    // The last attempt's failure, empty while backups succeed.
    QString lastError() const { return m_lastError; }
    // The day of the last backup made or found, invalid before the first.
    QDate lastDay() const { return m_lastDay; }

public slots:
    // Writes the day's backup if it has none and none is being written.
    void backUpIfDue();

signals:
    void backupFinished(const corkwren::BackupOutcome &outcome);
    // The status changed: lastError() says how.
    void statusChanged();

private:
    QDate today() const;
    void finished(const BackupOutcome &outcome);

    QString m_databasePath;
    QThread m_thread;
    BackupWorker *m_worker;
    QTimer m_timer;
    Clock m_clock = systemClock();
    bool m_running = false;
    QDate m_lastDay;
    QString m_lastError;
};

} // namespace corkwren
