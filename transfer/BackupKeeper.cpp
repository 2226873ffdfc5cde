// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/BackupKeeper.h"

#include <QDateTime>
#include <QFileInfo>

namespace corkwren {

// Passes the daily copy to a worker on its own thread and takes the result back by signal, so the
// keeper's state is touched only on the keeper's thread. Both start() and the timer lead to
// backUpIfDue(), which posts the job; finished() records how it went.
void BackupWorker::writeBackup(const QString &databasePath, const QDate &day)
{
    emit finished(corkwren::writeBackup(databasePath, day));
}

BackupKeeper::BackupKeeper(const QString &databasePath, QObject *parent)
    : QObject(parent)
    , m_databasePath(databasePath)
    , m_worker(new BackupWorker)
{
    qRegisterMetaType<corkwren::BackupOutcome>();
    m_thread.setObjectName(QStringLiteral("CorkWren backup"));
    m_worker->moveToThread(&m_thread);
    // The worker has no parent, as moveToThread() requires, so the end of its thread is what frees
    // it.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &BackupWorker::finished, this, &BackupKeeper::finished);
    connect(&m_timer, &QTimer::timeout, this, &BackupKeeper::backUpIfDue);
    m_thread.start(QThread::LowPriority);
}

BackupKeeper::~BackupKeeper()
{
    // A copy under way is let finish: the temporary file it writes would be left otherwise, and the next
    // start clears that up anyway, but a copy takes a second at most.
    m_thread.quit();
    m_thread.wait();
}

QDate BackupKeeper::today() const
{
    return QDateTime::fromMSecsSinceEpoch(m_clock()).toLocalTime().date();
}

void BackupKeeper::start(int intervalMs)
{
    m_timer.start(intervalMs);
    backUpIfDue();
}

void BackupKeeper::backUpIfDue()
{
    const QDate day = today();
    if (m_running || m_lastDay == day)
        return;
    m_running = true;
    // Path and day are copied into the call, which runs later on the worker's thread.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, path = m_databasePath, day] { worker->writeBackup(path, day); },
        Qt::QueuedConnection);
}

void BackupKeeper::finished(const BackupOutcome &outcome)
{
    m_running = false;
    const QString before = m_lastError;
    if (outcome.error.isEmpty()) {
        // The day comes from the file's name, not from the clock: a copy asked for at 23:59 and
        // done after midnight counts for the old day, so the next look finds the new one due.
        m_lastDay = backupDay(QFileInfo(outcome.path).fileName()).value_or(QDate());
        m_lastError.clear();
    } else {
        qWarning("CorkWren: could not make the daily backup: %s", qUtf8Printable(outcome.error));
        m_lastError = outcome.error;
    }
    emit backupFinished(outcome);
    if (m_lastError != before)
        emit statusChanged();
}

} // namespace corkwren
