#pragma once
// Recognition entries of the AI result cache: one per page, engine and source language.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/ai/cache.hpp"
#include "native/app_base/error.hpp"
#include "native/ocr/records.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::ocr {

// Every recognition entry hashes the same fixed source text.
inline constexpr std::string_view kOcrSourceText = "ocr";

ai::CacheKeyInput ocr_cache_key(std::string_view file_hash, std::uint32_t page,
                                const std::optional<std::string>& source_language,
                                std::string_view engine);

// The page's AI-read lines, also when they were kept under the on-device key.
AppResult<std::optional<OcrResult>> lookup_cached_ocr(
    AppState& state, std::string_view document_id, std::string_view file_hash, std::uint32_t page,
    const std::optional<std::string>& source_language);

AppResult<void> store_ocr_result(AppState& state, std::string_view document_id,
                                 const ai::CacheKeyInput& key, const std::vector<OcrLine>& lines,
                                 std::string_view model);

}  // namespace zorvane::ocr
