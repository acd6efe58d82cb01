/*
 * Walks the slot rules on a headless app state: a duplicate claim is refused with its message,
 * other keys are independent, cancelling an unknown key is harmless, and a released key can be
 * claimed again.
 */
#include "native/discover/downloads.hpp"

#include <gtest/gtest.h>

#include "native/core/state.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::discover {
namespace {

TEST(DownloadSlots, ClaimReleaseAndCancel) {
  test_support::XdgHome home;
  HeadlessShell shell;
  ASSERT_TRUE(shell.setup().ok());
  AppState& state = *shell.app().state();
  auto flag = claim_download_slot(state, "item");
  ASSERT_TRUE(flag);
  auto second = claim_download_slot(state, "item");
  ASSERT_FALSE(second);
  EXPECT_EQ(app_error_kind(second.error()) + ": " + app_error_message(second.error()),
            "unsupported: This book is already downloading.");
  EXPECT_TRUE(claim_download_slot(state, "starter:item"));
  ASSERT_TRUE(cancel_book_download(state, "nobody"));
  // Cancelling the unknown key above left the claimed token untouched.
  EXPECT_FALSE((*flag)->cancelled());
  ASSERT_TRUE(cancel_book_download(state, "item"));
  EXPECT_TRUE((*flag)->cancelled());
  release_download_slot(state, "item");
  EXPECT_TRUE(claim_download_slot(state, "item"));
}

}  // namespace
}  // namespace zorvane::discover
