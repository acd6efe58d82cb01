#pragma once
#include "native/app_handle.hpp"

namespace zorvane {

// Runs the on-device recogniser once per scanned book's language so the first
// page recognition is fast; failures are only logged.
void warm_up_text_recognition(AppHandle& app);

}  // namespace zorvane
