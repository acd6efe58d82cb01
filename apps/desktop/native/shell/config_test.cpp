/*
 * Checks the updater entry's exact serialised form with and without an endpoint, and that a
 * configuration built from an empty asset table holds one plugin and a window icon with opaque
 * centre and transparent corner.
 */
#include "native/shell/config.hpp"

#include <gtest/gtest.h>

namespace zorvane::shell {
namespace {

TEST(Config, UpdaterEntryKeepsItsKeyOrder) {
  EXPECT_EQ(updater_plugin_config("https://zorvane.app/updates/latest.json", "UFVC").dump(),
            R"({"endpoints":["https://zorvane.app/updates/latest.json"],"pubkey":"UFVC",)"
            R"("windows":{"installMode":"passive"}})");
  // Test builds carry no endpoint, so nothing they run looks for updates.
  EXPECT_EQ(updater_plugin_config("", "").dump(),
            R"({"endpoints":[],"pubkey":"","windows":{"installMode":"passive"}})");
}

TEST(Config, HoldsTheUpdaterAndTheWindowIcon) {
  const AppConfig config = generated_context(AssetTable{});
  ASSERT_EQ(config.plugins.size(), 1u);
  ASSERT_TRUE(config.plugins.contains("updater"));
  EXPECT_EQ(config.plugins["updater"]["windows"]["installMode"], "passive");
  ASSERT_NE(config.window_icon, nullptr);
  const auto& icon = *config.window_icon;
  // Pixels run row by row, four bytes each with alpha last: (16,16) reads byte (16*32+16)*4+3 =
  // 2115.
  const auto alpha = [&](int x, int y) { return icon[(y * kWindowIconSize + x) * 4 + 3]; };
  EXPECT_EQ(alpha(16, 16), 255) << "the mark is opaque";
  EXPECT_EQ(alpha(0, 0), 0) << "the rounded corner is transparent";
}

}  // namespace
}  // namespace zorvane::shell
