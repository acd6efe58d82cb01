#pragma once
// Files the desktop hands to the running program (a second launch, the file manager).
#include <string>
#include <vector>

#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"

namespace zorvane {

inline constexpr std::string_view kFilesOpenedEvent = "files-opened";

// Appends the local paths of `urls` to the pending list, in order (URLs that
// are not local files are skipped, paths that are not UTF-8 are made text with
// U+FFFD), then emits "files-opened" with the payload null. Nothing happens
// when no URL names a local file; without a state the paths are dropped.
void handle_opened_files(AppHandle& app, const std::vector<std::string>& urls);

// Empties the pending list and answers what it held, in order.
AppResult<std::vector<std::string>> take_pending_files(AppState& state);

}  // namespace zorvane
