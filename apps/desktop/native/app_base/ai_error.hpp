#pragma once
// Provider failures as the one error every command reports.
#include "ai-core/ai_error.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {

// Variant to variant, texts kept; a product-server error goes through the same mapping
// as the product server's own answers.
AppError ai_error_to_app_error(ai_core::AiError error);

}  // namespace zorvane
