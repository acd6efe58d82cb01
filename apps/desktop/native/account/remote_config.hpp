#pragma once
// The product server's published configuration, and the update-required flag it sets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::account {

struct RemoteConfig {
  bool update_required = false;
  std::optional<std::string> min_app_version;
  bool hosted_ai_paused = false;
  std::optional<std::string> announcement;
  std::uint32_t guest_nudge_after = 5;
};

base::OrderedJson remote_config_to_json(const RemoteConfig& config);
// The configuration answer read member by member; anything but an object gives the defaults.
RemoteConfig read_remote_config(const base::Json& answer);

// True when both texts are versions and `current` is older than `minimum`.
bool compare_app_versions(std::string_view current, std::string_view minimum);

// GET /v1/config (10 seconds, no token); every failure is offline and leaves the flag.
AppResult<RemoteConfig> fetch_remote_config(AppState& state);

}  // namespace zorvane::account
