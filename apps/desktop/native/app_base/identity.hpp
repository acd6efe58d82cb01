#pragma once
// The app's name for the desktop: its data and log folders, its keychain entries and
// its single-instance id all use it.
#include <string_view>

namespace zorvane {

inline constexpr std::string_view kAppIdentifier = "app.zorvane.reader";
inline constexpr std::string_view kAppVersion = "0.9.9";

}  // namespace zorvane
