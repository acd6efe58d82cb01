#include "native/app_base/identity.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json_strict.hpp"
#include "base/version.hpp"

namespace zorvane {
namespace {

// The front end's package carries the version too; a release that bumps one bumps both.
TEST(AppVersion, IsTheFrontEndPackageVersion) {
  const char* root = std::getenv("ZORVANE_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::filesystem::path(root) / "apps/desktop/web/package.json");
  ASSERT_TRUE(in) << "package.json not found";
  std::stringstream text;
  text << in.rdbuf();
  const auto package = base::Json::parse(text.str());
  EXPECT_EQ(package.at("version").get<std::string>(), kAppVersion);
  EXPECT_EQ(base::kUserAgent, "zorvane/" + std::string(kAppVersion));
}

}  // namespace
}  // namespace zorvane
