/*
 * Tests csp_header: page sources follow a directive's own with 'self' first, a call without
 * entries only normalises whitespace and separators, a missing script-src is created with 'self',
 * and the compiled policy's connect-src holds 'self' alone with no nonce.
 */
#include "native/shell/csp.hpp"

#include <gtest/gtest.h>

#include <array>

namespace zorvane::shell {
namespace {

TEST(Csp, HashesGoToTheirDirectiveAfterItsSources) {
  const std::array<CspEntry, 3> entries{{{CspKind::Script, "'sha256-w'"},
                                         {CspKind::Script, "'sha256-b'"},
                                         {CspKind::Style, "'sha256-s'"}}};
  EXPECT_EQ(csp_header("script-src 'wasm-unsafe-eval';style-src 'unsafe-inline'", entries),
            "script-src 'self' 'wasm-unsafe-eval' 'sha256-w' 'sha256-b'; "
            "style-src 'self' 'unsafe-inline' 'sha256-s'");
}

TEST(Csp, NoEntriesLeavesThePolicyAsConfigured) {
  EXPECT_EQ(csp_header(kContentSecurityPolicy, {}), kContentSecurityPolicy);
  EXPECT_EQ(csp_header("  default-src   'self' ;; img-src data: ", {}),
            "default-src 'self'; img-src data:");
}

TEST(Csp, AMissingDirectiveIsCreatedWithSelf) {
  const std::array<CspEntry, 1> entries{{{CspKind::Script, "'sha256-x'"}}};
  EXPECT_EQ(csp_header("default-src 'self'", entries),
            "default-src 'self'; script-src 'self' 'sha256-x'");
}

TEST(Csp, ThePolicyAllowsConnectionsToTheAppOriginOnly) {
  const std::string policy(kContentSecurityPolicy);
  EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos);
  // A space after 'self' would mean another connect-src source follows, so its absence checks
  // 'self' is that directive's last word.
  EXPECT_EQ(policy.find("connect-src 'self' "), std::string::npos);
  EXPECT_EQ(policy.find("nonce"), std::string::npos);
}

}  // namespace
}  // namespace zorvane::shell
