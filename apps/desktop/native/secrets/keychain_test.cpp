/*
 * Checks the keychain rules against the in-memory store. Values read untrimmed, blank values and
 * missing entries read as none, and open failures stay silent. Read failures warn without the
 * value, and write or delete failures become Internal errors that leave the stored value alone.
 */
#include "native/secrets/keychain.hpp"

#include <gtest/gtest.h>

#include "native/secrets/memory_store.hpp"
#include "tests/support/log_capture.hpp"

namespace zorvane::secrets {
namespace {

using Op = MemorySecretStore::Op;

class Keychain : public ::testing::Test {
 protected:
  // Keeps only log bodies from the secrets target, so lines from other targets do not disturb the
  // checks.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& body : log_.bodies()) {
      if (body.find("zorvane_lib::secrets:") != std::string::npos) out.push_back(body);
    }
    return out;
  }
  test_support::LogCapture log_{"zorvane_lib=trace"};
  MemorySecretStore store_;
};

TEST_F(Keychain, ReadGivesStoredValuesExactlyAndBlankOnesAsNone) {
  const struct {
    const char* stored;
    std::optional<std::string> read;
  } cases[] = {
      {"tok", "tok"},
      {"  spaced key \n", "  spaced key \n"},  // used as stored, untrimmed
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"\u3000\u00a0", std::nullopt},  // Unicode white space
  };
  // Each case overwrites the same entry. The last case passes only if blank means Unicode white
  // space, since U+3000 and U+00A0 are not ASCII.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store_.put("install-id", c.stored);
    EXPECT_EQ(read_secret(store_, "install-id"), c.read);
  }
  // A missing entry reads as none and, being NoEntry, logs no warning.
  EXPECT_EQ(read_secret(store_, "guest-refresh-token"), std::nullopt);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Keychain, ReadOfAStoreThatCannotBeOpenedIsNoneWithoutALogLine) {
  store_.put("install-id", "id");
  store_.fail(Op::Open, "no Secret Service");
  EXPECT_EQ(read_secret(store_, "install-id"), std::nullopt);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Keychain, FailedReadIsNoneAndWarnsWithTheEntryButNotTheValue) {
  store_.put("guest-refresh-token", "secret-refresh-value");
  store_.fail(Op::Read, "prompt dismissed");
  EXPECT_EQ(read_secret(store_, "guest-refresh-token"), std::nullopt);
  // The warning carries the store's error text and the quoted entry name, while the check after it
  // proves the value never reaches the log.
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"  WARN zorvane_lib::secrets: credential store read failed "
                                     "error=prompt dismissed account=\"guest-refresh-token\""});
  EXPECT_FALSE(log_.contains("secret-refresh-value"));
}

TEST_F(Keychain, WriteReplacesTheValue) {
  ASSERT_TRUE(write_secret(store_, "install-id", "first").ok());
  ASSERT_TRUE(write_secret(store_, "install-id", " second ").ok());
  EXPECT_EQ(store_.value("install-id"), " second ");
}

TEST_F(Keychain, WriteAndDeleteFailuresAreInternalWithTheStoresText) {
  const struct {
    Op op;
    bool write;
  } cases[] = {{Op::Open, true}, {Op::Write, true}, {Op::Open, false}, {Op::Delete, false}};
  for (const auto& c : cases) {
    // Each case gets a fresh store, so a failure switch set for one case does not leak into the
    // next.
    MemorySecretStore store;
    store.put("install-id", "kept");
    store.fail(c.op, "the keyring is locked");
    auto r =
        c.write ? write_secret(store, "install-id", "new") : delete_secret(store, "install-id");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(
        app_error_to_json(r.error()).dump(),
        R"({"kind":"internal","message":"credential store: the keyring is locked","retryable":false})");
    // The failed call must leave the old value in place.
    EXPECT_EQ(store.value("install-id"), "kept");
  }
}

TEST_F(Keychain, DeletingAMissingEntryCountsAsDone) {
  store_.put("install-id", "x");
  ASSERT_TRUE(delete_secret(store_, "install-id").ok());
  EXPECT_EQ(store_.value("install-id"), std::nullopt);
  // The second delete meets no entry and still succeeds.
  EXPECT_TRUE(delete_secret(store_, "install-id").ok());
}

}  // namespace
}  // namespace zorvane::secrets
