/*
 * Reads the server's published configuration and decides whether this build is too old for it.
 * fetch_remote_config sends the GET and reads the JSON answer. read_remote_config then keeps a
 * default for each member that is absent or of the wrong type, and derives update_required by
 * comparing kAppVersion with min_app_version. Only a fetch that got a readable answer stores that
 * flag into the shared AppState; remote_config_to_json gives a camelCase object with null for
 * absent texts.
 */
#include "native/account/remote_config.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <limits>

#include "base/json_reader.hpp"
#include "base/json_values.hpp"
#include "base/text.hpp"
#include "native/account/api.hpp"
#include "native/core/state.hpp"

namespace zorvane::account {

namespace {

using Triple = std::array<std::uint64_t, 3>;

std::optional<Triple> parse_version(std::string_view text) {
  text = base::text::trim(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));
  Triple out{};
  std::size_t part = 0;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    // part >= 3 rejects a fourth piece before it is read, and an empty piece rejects doubled,
    // leading or trailing dots.
    if (part >= 3 || piece.empty()) return std::nullopt;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), out[part]);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    ++part;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (part != 3) return std::nullopt;
  return out;
}

}  // namespace

bool compare_app_versions(std::string_view current, std::string_view minimum) {
  auto a = parse_version(current);
  auto b = parse_version(minimum);
  // The arrays compare element by element, so 1.9.0 is older than 1.10.0; a version that does not
  // parse on either side means no update is required.
  return a && b && *a < *b;
}

base::OrderedJson remote_config_to_json(const RemoteConfig& c) {
  base::OrderedJson out = base::OrderedJson::object();
  out["updateRequired"] = c.update_required;
  out["minAppVersion"] = c.min_app_version ? base::OrderedJson(*c.min_app_version) : nullptr;
  out["hostedAiPaused"] = c.hosted_ai_paused;
  out["announcement"] = c.announcement ? base::OrderedJson(*c.announcement) : nullptr;
  out["guestNudgeAfter"] = c.guest_nudge_after;
  return out;
}

RemoteConfig read_remote_config(const base::Json& answer) {
  RemoteConfig config;
  if (!answer.is_object()) return config;
  config.min_app_version = base::json_string_member(answer, "min_app_version");
  if (auto paused = base::json_bool_member(answer, "hosted_ai_paused")) {
    config.hosted_ai_paused = *paused;
  }
  if (auto text = base::json_string_member(answer, "announcement")) {
    const std::string_view trimmed = base::text::trim(*text);
    if (!trimmed.empty()) config.announcement = std::string(trimmed);
  }
  if (auto n = base::json_count(base::json_member(answer, "guest_nudge_after_requests"))) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Counts above the 32-bit maximum are clamped rather than wrapped.
    config.guest_nudge_after = static_cast<std::uint32_t>(std::min(*n, kMax));
  }
  // A minimum that does not parse leaves update_required false.
  config.update_required =
      config.min_app_version && compare_app_versions(kAppVersion, *config.min_app_version);
  return config;
}

AppResult<RemoteConfig> fetch_remote_config(AppState& state) {
  base::http::Request request;
  request.url = api_base_url() + "/v1/config";
  request.headers.emplace_back("x-app-version", std::string(kAppVersion));
  request.timeout = std::chrono::seconds(10);
  request.max_body = kMaxApiAnswer;
  auto answer = state.http_client->send(request);
  if (!answer) return base::err(AppError::offline(answer.error().message));
  // Any non-2xx status counts as offline here, not as the server's error, and the shared flag
  // keeps its earlier value.
  if (answer->status < 200 || answer->status > 299) {
    return base::err(
        AppError::offline("the configuration answer had status " + std::to_string(answer->status)));
  }
  auto value = base::read_json(answer->body, api_json_bounds());
  if (!value) {
    return base::err(
        AppError::offline("the configuration answer was not JSON: " + value.error().message));
  }
  RemoteConfig config = read_remote_config(*value);
  // Stored whether true or false, so a later fetch with a lower minimum clears an earlier
  // requirement.
  state.update_required.store(config.update_required);
  return config;
}

}  // namespace zorvane::account
