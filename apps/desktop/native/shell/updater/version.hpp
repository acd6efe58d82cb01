#pragma once
// Semantic versions and their order of precedence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::shell::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers
  std::string build;             // ignored by the order
};

// "MAJOR.MINOR.PATCH[-pre][+build]" without leading zeros; nullopt otherwise.
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0 by precedence: a pre-release sorts before its release; numeric
// identifiers sort numerically and before alphanumeric ones.
int compare(const SemVer& a, const SemVer& b);

}  // namespace zorvane::shell::updater
