#pragma once
#include "native/app_handle.hpp"

namespace zorvane {

// Starts the background task that runs sync passes; it is neither awaited nor kept.
void start_background_sync_task(AppHandle& app);

}  // namespace zorvane
