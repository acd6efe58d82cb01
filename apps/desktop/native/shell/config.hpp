#pragma once
// The shell configuration compiled into the program, built once at start.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "base/version.hpp"

#include "native/shell/asset_table.hpp"

namespace zorvane::shell {

struct PackageInfo {
  std::string_view name = "Zorvane";
  std::string_view version = base::kVersion;
  std::string_view identifier = "app.zorvane.reader";
  std::string_view description = "An AI-native multilingual reader";
  std::string_view authors = "";
  std::string_view package = "zorvane";
};

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Zorvane";
  std::string_view start_page = "index.html";
  int width = 1440;
  int height = 920;
  int min_width = 900;
  int min_height = 600;
  bool resizable = true;
  bool file_drop = true;
  bool zoom_hotkeys = false;
};

// The default window icon, 32 × 32 RGBA, generated from icons/32x32.png at build time.
extern const std::array<std::uint8_t, 4096> kWindowIconRgba;
inline constexpr int kWindowIconSize = 32;

struct AppConfig {
  PackageInfo package;
  WindowConfig window;  // the one window, "main"
  std::string_view policy;
  // Plugin name → its configuration; only "updater".
  base::OrderedJson plugins;
  const std::array<std::uint8_t, 4096>* window_icon = &kWindowIconRgba;
  AssetTable assets;
};

// {"endpoints": [endpoint], "pubkey", "windows": {"installMode": "passive"}}; no
// endpoint when `endpoint` is empty (builds that must not look for updates).
base::OrderedJson updater_plugin_config(std::string_view endpoint, std::string_view pubkey);

// The configuration value, from constants and the asset table.
AppConfig generated_context(AssetTable assets);

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
// Stops the program with "unable to create thread with 8MiB stack" when the
// thread cannot be made.
AppConfig build_context_on_thread(AssetTable assets);

}  // namespace zorvane::shell
