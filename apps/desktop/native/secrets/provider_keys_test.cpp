/*
 * Tests the provider table and key lookup. Each kind's text, entry and variable round-trip, and
 * near-miss texts are refused. Keys come from the keychain before the environment, and blank or
 * unusable values fall through. Open failures stay silent, read failures warn without the value,
 * and nothing is cached between lookups.
 */
#include "native/secrets/provider_keys.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "native/secrets/memory_store.hpp"
#include "tests/support/log_capture.hpp"

namespace zorvane::secrets {
namespace {

using Op = MemorySecretStore::Op;

// Sets (or, with nullopt, removes) one environment variable for as long as it lives.
class ScopedEnv {
 public:
  // Remembers any earlier value first so the destructor can put it back; with nullopt the variable
  // is removed.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ProviderKind, TextFormsEntriesAndVariables) {
  const struct {
    ProviderKind kind;
    const char* text;
    const char* entry;
    const char* variable;
  } cases[] = {
      {ProviderKind::Anthropic, "anthropic", "anthropic-api-key", "ANTHROPIC_API_KEY"},
      {ProviderKind::DeepSeek, "deepseek", "deepseek-api-key", "DEEPSEEK_API_KEY"},
      {ProviderKind::Gemini, "gemini", "gemini-api-key", "GEMINI_API_KEY"},
      {ProviderKind::OpenAiCompatible, "openai_compatible", "openai-compatible-api-key",
       "OPENAI_API_KEY"},
  };
  // Each kind is parsed from its text and mapped back to all three names, so a table row out of
  // order fails here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_provider_kind(c.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, c.kind);
    EXPECT_EQ(provider_kind_text(c.kind), c.text);
    EXPECT_EQ(provider_key_entry_name(c.kind), c.entry);
    EXPECT_STREQ(provider_key_variable(c.kind), c.variable);
  }
}

TEST(ProviderKind, OtherTextsAreRefusedAsUnknownProviders) {
  // Near misses: wrong case, hyphen for underscore, trailing space, empty, and a prefix of a real
  // text.
  for (const char* text : {"Anthropic", "openai-compatible", "gemini ", "", "openai"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_provider_kind(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), ai_core::AiError::internal(std::string("unknown provider ") + text));
  }
}

class ProviderApiKey : public ::testing::Test {
 protected:
  // Collects every warning body from any target, so an unexpected warning elsewhere also fails the
  // test.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& body : log_.bodies()) {
      if (body.find("WARN") != std::string::npos) out.push_back(body);
    }
    return out;
  }
  test_support::LogCapture log_{"zorvane_lib=trace"};
  MemorySecretStore store_;
};

TEST_F(ProviderApiKey, KeychainFirstThenTheEnvironment) {
  const struct {
    const char* name;
    std::optional<std::string> entry;
    std::optional<std::string> env;
    KeySource source;
    std::string key;
  } cases[] = {
      {"entry wins", "sk-entry", "sk-env", KeySource::Keychain, "sk-entry"},
      {"entry kept untrimmed", " sk-entry\n", std::nullopt, KeySource::Keychain, " sk-entry\n"},
      {"blank entry", " \u2003\n", "sk-env", KeySource::Env, "sk-env"},
      {"no entry", std::nullopt, " sk-env ", KeySource::Env, " sk-env "},
      {"blank variable", std::nullopt, "  \t", KeySource::None, ""},
      {"empty variable", std::nullopt, "", KeySource::None, ""},
      {"variable not UTF-8", std::nullopt, "sk-\xff", KeySource::None, ""},
      {"nothing", std::nullopt, std::nullopt, KeySource::None, ""},
  };
  // Each case uses a fresh store, and the ScopedEnv in the loop body restores DEEPSEEK_API_KEY
  // before the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySecretStore store;
    if (c.entry) store.put("deepseek-api-key", *c.entry);
    ScopedEnv env("DEEPSEEK_API_KEY", c.env);
    // The blank-entry case uses U+2003, so it also checks Unicode white space; "sk-\xff" is
    // refused because it is not valid UTF-8.
    auto found = provider_api_key(store, ProviderKind::DeepSeek);
    EXPECT_EQ(found.source, c.source);
    EXPECT_EQ(found.key, c.key);
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ProviderApiKey, StoreThatCannotBeOpenedFallsBackSilently) {
  store_.put("anthropic-api-key", "sk-entry");
  // The entry holds a key, but the open failure hides it, so the variable wins.
  store_.fail(Op::Open, "no Secret Service");
  ScopedEnv env("ANTHROPIC_API_KEY", "sk-env");
  auto found = provider_api_key(store_, ProviderKind::Anthropic);
  EXPECT_EQ(found.source, KeySource::Env);
  EXPECT_EQ(found.key, "sk-env");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ProviderApiKey, FailedReadWarnsWithTheEntryNameAndFallsBack) {
  store_.put("openai-compatible-api-key", "sk-entry-value");
  store_.fail(Op::Read, "locked");
  {
    // The variable is removed so the result shows the failed read gave no key; the block restores
    // it before the log is checked.
    ScopedEnv env("OPENAI_API_KEY", std::nullopt);
    EXPECT_EQ(provider_api_key(store_, ProviderKind::OpenAiCompatible).source, KeySource::None);
  }
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"  WARN zorvane_lib::secrets: credential store read failed "
                                     "provider=\"openai-compatible-api-key\" error=locked"});
  EXPECT_FALSE(log_.contains("sk-entry-value"));
}

TEST_F(ProviderApiKey, ReadsAfreshEveryTime) {
  ScopedEnv env("GEMINI_API_KEY", std::nullopt);
  // The first lookup finds nothing; later puts show up at once, so nothing is remembered between
  // calls.
  EXPECT_EQ(provider_api_key(store_, ProviderKind::Gemini).source, KeySource::None);
  store_.put("gemini-api-key", "g-1");
  EXPECT_EQ(provider_api_key(store_, ProviderKind::Gemini).key, "g-1");
  store_.put("gemini-api-key", "g-2");
  EXPECT_EQ(provider_api_key(store_, ProviderKind::Gemini).key, "g-2");
}

TEST(ProviderKeyEntry, DeleteFollowsTheDeleteRule) {
  MemorySecretStore store;
  store.put("gemini-api-key", "g");
  EXPECT_TRUE(delete_provider_key(store, ProviderKind::Gemini).ok());
  EXPECT_EQ(store.size(), 0u);
  EXPECT_TRUE(delete_provider_key(store, ProviderKind::Gemini).ok());
  // After the deletes, an open failure makes provider_key_entry return the store's text inside the
  // Internal error.
  store.fail(MemorySecretStore::Op::Open, "gone");
  auto opened = provider_key_entry(store, ProviderKind::Gemini);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), AppError::internal("credential store: gone"));
}

}  // namespace
}  // namespace zorvane::secrets
