/*
 * Tests the painting decision over a table of facts, the render node scan against a temporary
 * folder, and choose_painting against the process environment, with variables set through
 * ScopedEnv.
 */
#include "native/shell/painting.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::shell {
namespace {

TEST(Painting, CpuOnlyWhereNoGpuRendersAndTheUserChoseNothing) {
  const struct {
    const char* name;
    PaintingFacts facts;
    bool cpu;
  } cases[] = {
      // name, {render node, LIBGL_ALWAYS_SOFTWARE, CPU painting variable}, CPU
      {"a render node", {true, std::nullopt, std::nullopt}, false},
      {"no render node", {false, std::nullopt, std::nullopt}, true},
      {"software forced", {true, "1", std::nullopt}, true},
      {"software forced by word", {true, "true", std::nullopt}, true},
      {"software switched off", {true, "0", std::nullopt}, false},
      {"software empty", {true, "", std::nullopt}, false},
      {"user chose GPU painting", {false, std::nullopt, "0"}, false},
      {"user chose CPU painting", {false, std::nullopt, "1"}, false},
  };
  // The last case expects false: paint_on_cpu says whether to set the variable, and the user
  // already set it.
  for (const auto& c : cases) {
    EXPECT_EQ(paint_on_cpu(c.facts), c.cpu) << c.name;
  }
}

TEST(Painting, RenderNodeIsFoundAmongTheDeviceFiles) {
  test_support::TempDir dir;
  // A folder that does not exist counts as no render node.
  EXPECT_FALSE(has_render_node(dir.path() / "missing"));
  EXPECT_FALSE(has_render_node(dir.path()));
  // card0 lacks the renderD prefix, so it must not count.
  std::ofstream(dir.path() / "card0").put('x');
  EXPECT_FALSE(has_render_node(dir.path()));
  std::ofstream(dir.path() / "renderD128").put('x');
  EXPECT_TRUE(has_render_node(dir.path()));
}

TEST(Painting, ChoosingSetsTheVariableOnlyWhenTheUserDidNot) {
  // Forcing software rendering makes the outcome independent of whether the test machine has a
  // GPU.
  test_support::ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
  {
    test_support::ScopedEnv unset(kCpuPaintingVariable, std::nullopt);
    choose_painting();
    ASSERT_NE(::getenv(kCpuPaintingVariable), nullptr);
    EXPECT_STREQ(::getenv(kCpuPaintingVariable), "1");
  }
  test_support::ScopedEnv chosen(kCpuPaintingVariable, "0");
  // With the variable already "0", choose_painting must leave it, since setenv is called without
  // overwrite.
  choose_painting();
  EXPECT_STREQ(::getenv(kCpuPaintingVariable), "0");
}

}  // namespace
}  // namespace zorvane::shell
