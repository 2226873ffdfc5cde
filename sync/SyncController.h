#pragma once

#include <QObject>
#include <QString>

namespace corkwren {

class NoteStore;

// The main thread's side of sync: decides when passes run and makes the status line for the tray.
// This build has no sync engine yet: it reports the stored state, is never ready and runs no pass.
class SyncController : public QObject
{
    Q_OBJECT

public:
    explicit SyncController(NoteStore *store, QObject *parent = nullptr);

    void start();
    bool isReady() const;
    void syncNow();
    void scheduleSync();
    QString statusText() const;

signals:
    void aboutToSync();
    void syncFinished();
    void statusChanged();
    void manualSyncFailed(const QString &error);

private:
    void requestSync(bool manual);

    NoteStore *store;
};

} // namespace corkwren
