#include "sync/SyncController.h"

#include "store/NoteStore.h"

#include <QDateTime>

namespace corkwren {

SyncController::SyncController(NoteStore *store, QObject *parent)
    : QObject(parent)
    , store(store)
{}

void SyncController::start()
{
    // Nothing to restore: without a sync engine no target can be loaded, so the controller stays not ready.
}

bool SyncController::isReady() const
{
    return false;
}

void SyncController::syncNow()
{
    requestSync(true);
}

void SyncController::scheduleSync()
{
    if (isReady())
        requestSync(false);
}

void SyncController::requestSync(bool)
{
    // A pass needs a ready target, which this build never has.
}

QString SyncController::statusText() const
{
    const SyncState state = store->syncState();
    if (state.kind.isEmpty())
        return tr("Sync is not set up");

    QString text;
    if (!state.lastError.isEmpty()) {
        text = tr("Sync failed: %1").arg(state.lastError);
    } else if (state.lastSyncAt != 0) {
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - state.lastSyncAt;
        text = elapsed > 59999 ? tr("Synced %1 min ago").arg(elapsed / 60000) : tr("Synced just now");
    } else {
        text = tr("Not synced yet");
    }
    const int conflicts = store->conflictCount();
    if (conflicts == 1)
        text += tr(", 1 conflict");
    else if (conflicts > 1)
        text += tr(", %1 conflicts").arg(conflicts);
    return text;
}

} // namespace corkwren
