/*
 * Runs replace_bundle on real folders in a temporary directory. SystemMover covers the one-step
 * swap; FakeMover, set up through its exchange_fails, move_fails and everything_fails fields,
 * makes chosen steps fail so that the move fallback, the rollback and the rights path can each be
 * checked. Each test compares the contents of the installed program and the folders left beside
 * the install.
 */
#include "native/shell/updater/install.hpp"

#include <gtest/gtest.h>

#include "native/shell/updater/test_release.hpp"
#include "tests/support/log_capture.hpp"

namespace zorvane::shell::updater {
namespace {

using namespace zorvane::test_support;
using std::errc;

// The install lives under "opt" and the bundle under "staging", so only set-aside copies of the
// install can appear beside it.
class ReplaceBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(installed_ / "zorvane", "old");
    write_file(bundle_ / "zorvane", "new");
  }
  std::string installed_program() { return read_file(installed_ / "zorvane"); }
  // Folders beside the install other than the staging one.
  std::vector<fs::path> leftovers() {
    // A set-aside copy such as ".zorvane.old-xxxxxxxx" that is still present shows up here.
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_.path() / "opt")) {
      if (e.path() != installed_) out.push_back(e.path());
    }
    return out;
  }
  TempDir dir_;
  fs::path installed_ = dir_.path() / "opt" / "zorvane";
  fs::path bundle_ = dir_.path() / "staging" / "zorvane-0.9.10-x86_64";
};

TEST_F(ReplaceBundle, SwapsInOneStep) {
  // After a successful swap the bundle path holds the old install, so its absence shows the old
  // install was removed.
  SystemMover mover;
  auto r = replace_bundle(bundle_, installed_, mover, nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(installed_program(), "new");
  EXPECT_FALSE(fs::exists(bundle_)) << "the previous install is removed";
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReplaceBundle, MovesWhenTheFileSystemCannotSwap) {
  test_support::LogCapture log;
  FakeMover mover;
  // invalid_argument is one of the "cannot swap" errors, so the two moves run; the log text
  // includes that error's message.
  mover.exchange_fails = errc::invalid_argument;
  auto r = replace_bundle(bundle_, installed_, mover, nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(installed_program(), "new");
  EXPECT_TRUE(leftovers().empty()) << "the set-aside install is removed";
  EXPECT_TRUE(log.contains("cannot swap the app bundles (Invalid argument), moving them instead"));
}

TEST_F(ReplaceBundle, AFailedMoveLeavesTheOldInstallInPlace) {
  struct Case {
    int failing_move;  // 1: the install aside, 2: the new one into place
    const char* error;
  };
  // cross_device_link also falls back to moves. If move 1 fails, nothing has changed yet. If move
  // 2 fails, the restoring move puts the old install back, so no copy is left beside it.
  for (const Case& c : {Case{1, "failed to install the update: Input/output error"},
                        Case{2, "failed to move the new app into place: Input/output error"}}) {
    FakeMover mover;
    mover.exchange_fails = errc::cross_device_link;
    mover.move_fails = {{c.failing_move, errc::io_error}};
    auto r = replace_bundle(bundle_, installed_, mover, nullptr);
    ASSERT_FALSE(r) << c.failing_move;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(installed_program(), "old") << c.failing_move;
    EXPECT_TRUE(leftovers().empty()) << c.failing_move;
  }
}

TEST_F(ReplaceBundle, SaysWhereTheOldInstallIsWhenItCannotBePutBack) {
  FakeMover mover;
  mover.exchange_fails = errc::cross_device_link;
  // Move 3 is the restoring move; when it fails, exactly one set-aside copy remains, still holding
  // "old", and its path appears in the error.
  mover.move_fails = {{2, errc::io_error}, {3, errc::io_error}};
  auto r = replace_bundle(bundle_, installed_, mover, nullptr);
  ASSERT_FALSE(r);
  const auto aside = leftovers();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(r.error(),
            "failed to install the update and to restore the previous app, which was "
            "left at " +
                aside[0].string());
  EXPECT_EQ(read_file(aside[0] / "zorvane"), "old");
}

TEST_F(ReplaceBundle, LackingRightsAsksForAdministratorRights) {
  struct Case {
    const char* what;
    std::optional<errc> elevated_fails;  // nullopt: elevated moves work
    bool has_elevated;
    const char* error;  // nullptr: installed
  };
  // Refusal comes back as permission_denied with elevation already in use, which gives
  // kNeedsAdmin; the granted case needs exactly two elevated moves, the install aside and the
  // bundle into place.
  const Case cases[] = {
      {"no way to ask", std::nullopt, false, "app installation needs admin privileges"},
      {"the user refuses", errc::permission_denied, true,
       "app installation needs admin privileges"},
      {"granted", std::nullopt, true, nullptr},
  };
  for (const auto& c : cases) {
    // The files are rewritten on each pass so every case starts from the same installed and bundle
    // folders.
    write_file(installed_ / "zorvane", "old");
    write_file(bundle_ / "zorvane", "new");
    FakeMover mover;
    // Failing every user operation makes even the swap a lack of rights, which sends
    // replace_bundle straight to the elevated mover.
    mover.everything_fails = errc::permission_denied;
    FakeMover elevated;
    if (c.elevated_fails) elevated.everything_fails = *c.elevated_fails;
    auto r = replace_bundle(bundle_, installed_, mover, c.has_elevated ? &elevated : nullptr);
    if (c.error) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
      EXPECT_EQ(installed_program(), "old") << c.what;
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(installed_program(), "new") << c.what;
      EXPECT_EQ(elevated.moves, 2) << c.what;
    }
  }
}

}  // namespace
}  // namespace zorvane::shell::updater
