#pragma once
// Which recogniser languages read a book's language tag, and the letter forms of
// Arabic-script languages that the Arabic recogniser returns in Arabic shape.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/app_base/error.hpp"

namespace zorvane::ocr {

// nullopt: no list (the recogniser detects the language); otherwise a non-empty list
// of supported tags. A tag the device cannot read is the unsupported error.
AppResult<std::optional<std::vector<std::string>>> recognition_languages_for(
    const std::optional<std::string>& tag, const std::vector<std::string>& supported);

std::string normalize_arabic_script_letters(std::string_view text,
                                            const std::optional<std::string>& tag);

}  // namespace zorvane::ocr
