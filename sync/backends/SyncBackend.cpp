#include "sync/backends/SyncBackend.h"

namespace corkwren {

SyncBackend::~SyncBackend() = default;

} // namespace corkwren
