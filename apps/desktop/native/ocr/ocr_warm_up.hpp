#pragma once
#include <cstdint>
#include <vector>

#include "native/core/app_handle.hpp"

namespace zorvane {

// Runs the on-device recogniser once per scanned book's language so the first
// page recognition is fast; failures are only logged.
// Runs on the warm-up thread that AppHandle::start_warm_up owns.
void warm_up_text_recognition(AppHandle& app);

// The blank page recognised once per language: a 64 × 64 white PNG.
const std::vector<std::uint8_t>& warm_up_image();

}  // namespace zorvane
