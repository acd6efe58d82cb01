#include "native/sync_scheduler.hpp"

namespace zorvane {

// Sync passes are not built yet: there is nothing to schedule.
void start_background_sync_task(AppHandle&) {}

}  // namespace zorvane
