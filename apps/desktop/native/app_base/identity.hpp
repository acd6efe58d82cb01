#pragma once
// The app's name for the desktop: its data and log folders, its keychain entries and
// its single-instance id all use it.
#include <string_view>

#include "base/version.hpp"

namespace zorvane {

inline constexpr std::string_view kAppIdentifier = "app.zorvane.reader";
inline constexpr std::string_view kAppVersion = base::kVersion;

}  // namespace zorvane
