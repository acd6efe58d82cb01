/*
 * Decides which plugin commands a page may call, which links the opener may open and which capture
 * a page may get. A command passes only when it is in a sorted compile-time table, found by binary
 * search, and comes from window "main" and from a page of the app's own origin. A link passes when
 * it matches one of the header's glob patterns; capture passes only for audio alone from an app
 * page.
 */
#include "native/shell/permissions.hpp"

#include <algorithm>
#include <array>

#include "base/ipc.hpp"
#include "native/shell/asset_server.hpp"

namespace zorvane::shell {

namespace {

// Resolved at build time from the window's capability: the core default sets,
// window start_dragging, dialog open, opener open_url, process restart and the updater.
constexpr std::array<std::string_view, 100> kMainWindowCommands = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:dialog|open",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
};

// A strict < between neighbours rejects both out-of-order and duplicate entries, at compile time.
// Appending "plugin:app|exit" after "plugin:window|title" fails the build.
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kMainWindowCommands.size(); ++i) {
    if (!(kMainWindowCommands[i - 1] < kMainWindowCommands[i])) return false;
  }
  return true;
}
// Without sorted input, binary_search would miss commands that are present, refusing them with no
// other sign.
static_assert(sorted_and_unique(), "the lookup below is a binary search");

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const std::string_view> main_window_commands() { return kMainWindowCommands; }

std::optional<std::string> check_plugin_command(std::string_view name,
                                                std::string_view window_label, bool from_app_page) {
  // The lookup matches whole keys exactly: case, spaces and partial names do not match.
  const bool granted =
      std::binary_search(kMainWindowCommands.begin(), kMainWindowCommands.end(), name);
  // All three conditions must hold; whichever fails, the refusal text is the same.
  if (granted && window_label == kMainWindow && from_app_page) return std::nullopt;
  return base::ipc::not_allowed_by_acl(name);
}

// Trace of "a*b*c" on "aXbYc": 'a' matches; the first '*' records star 1; 'b' fails on 'X', so t
// retries from 2 and 'b' matches; the second '*' records star 3; 'c' fails on 'Y', t retries at 4
// and 'c' matches; p reaches 5, the pattern's end, so true.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point: linear in practice, never recursive.
  std::size_t p = 0, t = 0;
  // Only the latest '*' is remembered: a later star can absorb any text an earlier one would have
  // taken, so earlier ones need no retry.
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // Each retry gives the star one more character, so every split point is tried once per star.
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // An empty pattern matches only empty text.
  return p == pattern.size();
}

std::optional<std::string> check_opener_url(std::string_view url) {
  for (std::string_view pattern : kOpenerAllowedUrls) {
    if (glob_match(pattern, url)) return std::nullopt;
  }
  return "Not allowed to open url " + std::string(url);
}

bool is_app_page(std::string_view uri) {
  // The character after the origin must be '/', so the bare origin, or the origin with more host
  // characters after it, is not an app page.
  return uri.size() > kAppOrigin.size() && uri.starts_with(kAppOrigin) &&
         uri[kAppOrigin.size()] == '/';
}

bool allow_user_media(std::string_view page_uri, MediaRequest request) {
  // Audio must be asked for and video and display must not; an empty request is refused.
  return request.audio && !request.video && !request.display && is_app_page(page_uri);
}

}  // namespace zorvane::shell
