#pragma once
// The app's log settings, given to base/'s log.
#include <string_view>

#include "base/log.hpp"

namespace zorvane {

inline constexpr std::string_view kDefaultLogFilter = "zorvane_lib=info,webview=info";
inline const base::log::LogFileNames kLogFileNames{"zorvane.log", "zorvane.old.log"};

}  // namespace zorvane
