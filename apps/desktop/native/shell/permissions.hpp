#pragma once
// Which shell plugin commands a window may call, and which links the opener may open.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvane::shell {

inline constexpr std::string_view kMainWindow = "main";

// The commands of window "main"'s capability, as "plugin:<plugin>|<command>" keys,
// sorted. Granted to that window alone and to the app's own pages only.
std::span<const std::string_view> main_window_commands();

// nullopt when the call may run; otherwise the refusal
// "Command <name> not allowed by ACL".
std::optional<std::string> check_plugin_command(std::string_view name,
                                                std::string_view window_label, bool from_app_page);

// The opener's scope: web, mail and telephone links.
inline constexpr std::string_view kOpenerAllowedUrls[] = {"mailto:*", "tel:*", "http://*",
                                                          "https://*"};

// A glob over the whole text in which * matches any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

// nullopt when the link may be opened; otherwise "Not allowed to open url <url>".
std::optional<std::string> check_opener_url(std::string_view url);

// True for a page served from the app's own origin.
bool is_app_page(std::string_view uri);

// What a page asks to capture.
struct MediaRequest {
  bool audio = false;
  bool video = false;
  bool display = false;
};

// Only the microphone, and only for the app's own pages: no camera, no screen, no
// other origin.
bool allow_user_media(std::string_view page_uri, MediaRequest request);

}  // namespace zorvane::shell
