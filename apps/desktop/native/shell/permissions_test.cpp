/*
 * Table-driven tests of the permission checks, each failure printing its case. They set granted
 * commands beside commands of the same plugins that are not granted, check the exact refusal text
 * and the refusal for other windows and remote pages, and cover glob edge cases, opener links and
 * microphone requests from look-alike origins.
 */
#include "native/shell/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvane::shell {
namespace {

TEST(Permissions, MainWindowMayCallExactlyItsCapability) {
  const struct {
    std::string name;
    bool allowed;
  } cases[] = {
      {"plugin:window|start_dragging", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|is_maximized", true},
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", false},
      {"plugin:dialog|message", false},
      {"plugin:opener|open_url", true},
      {"plugin:opener|open_path", false},
      {"plugin:opener|reveal_item_in_dir", false},
      {"plugin:process|restart", true},
      {"plugin:process|exit", false},
      {"plugin:updater|download_and_install", true},
      {"plugin:event|listen", true},
      {"plugin:tray|new", true},
      {"plugin:webview|create_webview", false},
      {"plugin:app|app_hide", false},
      {"plugin:nosuch|thing", false},
      {"plugin:dialog|open ", false},
      {"plugin:Dialog|open", false},
      {"plugin:", false},
  };
  for (const auto& c : cases) {
    // Every case comes from window "main" and an app page, so only membership in the table
    // decides; the trailing space and capital letter cases show the match is exact.
    auto refusal = check_plugin_command(c.name, "main", true);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.name;
    if (refusal) {
      EXPECT_EQ(*refusal, "Command " + c.name + " not allowed by ACL");
    }
  }
  // Pins the table's size, so adding or removing a command needs this count changed too.
  EXPECT_EQ(main_window_commands().size(), 100u);
}

TEST(Permissions, OtherWindowsAndRemotePagesAreRefused) {
  // Each check changes one condition of an otherwise granted call: first the window, then the
  // page's origin.
  EXPECT_EQ(check_plugin_command("plugin:dialog|open", "other", true),
            "Command plugin:dialog|open not allowed by ACL");
  EXPECT_EQ(check_plugin_command("plugin:dialog|open", "main", false),
            "Command plugin:dialog|open not allowed by ACL");
}

TEST(Glob, StarMatchesAnyRunOverTheWholeText) {
  const struct {
    std::string pattern, text;
    bool match;
  } cases[] = {
      {"https://*", "https://example.com/a?b", true},
      {"https://*", "https://", true},
      {"https://*", "xhttps://a", false},
      {"https://*", "http://a", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcd", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a**", "a", true},
      {"*a*a*a*a*b", std::string(2000, 'a'), false},  // no runaway backtracking
  };
  // The long case has no 'b', so it must fail; with one backtrack point the work stays bounded by
  // pattern length times text length.
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(Opener, WebMailAndTelephoneLinksOnly) {
  for (std::string url :
       {"https://zorvane.app/help", "http://example.com", "mailto:a@b.c", "tel:+441234"}) {
    // Only lowercase schemes from the header's patterns pass.
    EXPECT_FALSE(check_opener_url(url).has_value()) << url;
  }
  for (std::string url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://X",
                          " https://x", "zorvane://localhost/index.html", ""}) {
    // Uppercase schemes, a leading space and the empty link match no pattern, and the refusal
    // quotes the link as given.
    EXPECT_EQ(check_opener_url(url), "Not allowed to open url " + url) << url;
  }
}

TEST(UserMedia, MicrophoneOnlyForTheAppsOwnPages) {
  // Designated initializers leave video and display false, so this is a request for the microphone
  // alone.
  const MediaRequest mic{.audio = true};
  const struct {
    std::string_view uri;
    MediaRequest request;
    bool allowed;
  } cases[] = {
      {"zorvane://localhost/index.html", mic, true},
      {"zorvane://localhost/", mic, true},
      {"zorvane://localhost/index.html", {.audio = true, .video = true}, false},
      {"zorvane://localhost/index.html", {.video = true}, false},
      {"zorvane://localhost/index.html", {.audio = true, .display = true}, false},
      {"zorvane://localhost/index.html", {}, false},
      {"zorvane://localhost", mic, false},
      {"zorvane://localhost.evil.example/", mic, false},
      {"zorvane://localhostx/", mic, false},
      {"https://localhost/", mic, false},
      {"https://example.com/zorvane://localhost/", mic, false},
      {"about:blank", mic, false},
      {"", mic, false},
  };
  // The refused cases cover the origin without a slash, hosts that start with the same text,
  // another scheme, and the origin embedded later in a URL; the prefix and '/' checks reject each.
  for (const auto& c : cases) {
    EXPECT_EQ(allow_user_media(c.uri, c.request), c.allowed) << c.uri;
  }
}

}  // namespace
}  // namespace zorvane::shell
