#include "native/ocr_warm_up.hpp"

namespace zorvane {

// The recogniser is not built yet: there is nothing to warm up.
void warm_up_text_recognition(AppHandle&) {}

}  // namespace zorvane
