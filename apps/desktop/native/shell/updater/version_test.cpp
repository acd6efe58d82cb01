/*
 * Checks the precedence order on paired cases in both directions and checks that parse_semver
 * refuses malformed texts.
 */
#include "native/shell/updater/version.hpp"

#include <gtest/gtest.h>

namespace zorvane::shell::updater {
namespace {

TEST(SemVer, OrdersByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"0.9.10", "0.9.9", 1},  // numeric, not textual
      {"0.9.9", "0.9.9", 0},
      {"0.9.8", "0.9.9", -1},
      {"1.0.0", "0.99.99", 1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0+build.5", "1.0.0", 0},
  };
  for (const auto& c : cases) {
    auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare(*a, *b), c.order) << c.a << " vs " << c.b;
    // Each pair is checked both ways, so compare must give opposite signs when its arguments are
    // swapped.
    EXPECT_EQ(compare(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  // Among these, "1.0.0-" has an empty pre-release, "1.0.0-01" has a numeric identifier with a
  // leading zero, and " 1.0.0" starts with a space.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "v1.0.0",
                           "1.0.x", "1..0", "1.0.0+", "1.0.0-a..b", " 1.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
  // A pre-release of "0" and build identifiers with letters and digits are allowed.
  EXPECT_TRUE(parse_semver("1.0.0-0.3.7+exp.sha.5114f85"));
}

}  // namespace
}  // namespace zorvane::shell::updater
