#include "native/commands/keys.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "native/core/state.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::commands {
namespace {

using Kind = Outcome::Kind;
using Op = secrets::MemorySecretStore::Op;

constexpr const char* kKeyVariables[] = {"ANTHROPIC_API_KEY", "DEEPSEEK_API_KEY", "GEMINI_API_KEY",
                                         "OPENAI_API_KEY"};

class KeyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kKeyVariables) {
      if (const char* old = std::getenv(v)) saved_env_.emplace_back(v, old);
      ::unsetenv(v);
    }
    ASSERT_TRUE(shell_.setup().ok());
    shell_.app().state()->secrets = store_;
  }
  void TearDown() override {
    for (const char* v : kKeyVariables) ::unsetenv(v);
    for (const auto& [name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  Outcome call(std::string_view name, std::string_view args = "{}") {
    return shell_.invoke_wait(name, args);
  }
  static std::string error_of(const Outcome& out) {
    EXPECT_EQ(out.kind, Kind::Error) << out.text;
    return out.value.dump();
  }

  test_support::XdgHome home_;
  test_support::LogCapture log_{"zorvane_lib=trace"};
  std::shared_ptr<secrets::MemorySecretStore> store_ =
      std::make_shared<secrets::MemorySecretStore>();
  HeadlessShell shell_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
};

TEST_F(KeyCommands, SetStoresTheTrimmedKeyAndABlankKeyDeletesTheEntry) {
  auto out = call("set_api_key", R"({"provider":"deepseek","key":" \u3000sk-deep 1\t\n"})");
  ASSERT_EQ(out.kind, Kind::Ok) << out.text;
  EXPECT_TRUE(out.value.is_null());
  EXPECT_EQ(store_->value("deepseek-api-key"), "sk-deep 1");

  out = call("set_api_key", R"({"provider":"deepseek","key":"  \n"})");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_TRUE(out.value.is_null());
  EXPECT_EQ(store_->value("deepseek-api-key"), std::nullopt);
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(KeyCommands, ClearDeletesTheEntryAndAnswersNullWhenThereIsNone) {
  store_->put("openai-compatible-api-key", "sk-o");
  store_->put("gemini-api-key", "sk-g");
  for (int i = 0; i < 2; ++i) {
    auto out = call("clear_api_key", R"({"provider":"openai_compatible"})");
    ASSERT_EQ(out.kind, Kind::Ok);
    EXPECT_TRUE(out.value.is_null());
  }
  EXPECT_EQ(store_->value("openai-compatible-api-key"), std::nullopt);
  EXPECT_EQ(store_->value("gemini-api-key"), "sk-g");
}

TEST_F(KeyCommands, UnknownProvidersAreRefusedBeforeTheKeychainIsTouched) {
  EXPECT_EQ(error_of(call("set_api_key", R"({"provider":"Anthropic","key":"sk"})")),
            R"({"kind":"internal","message":"unknown provider Anthropic","retryable":false})");
  EXPECT_EQ(error_of(call("clear_api_key", R"({"provider":"openai"})")),
            R"({"kind":"internal","message":"unknown provider openai","retryable":false})");
  EXPECT_EQ(store_->opens(), 0u);
}

TEST_F(KeyCommands, MissingOrMistypedArgumentsAreTheShellsRefusal) {
  const struct {
    const char* command;
    const char* args;
    const char* text;
  } cases[] = {
      {"set_api_key", R"({"provider":"gemini"})",
       "invalid args `key` for command `set_api_key`: command set_api_key missing required key "
       "key"},
      {"set_api_key", R"({"provider":1,"key":"k"})",
       "invalid args `provider` for command `set_api_key`: invalid type: integer, expected a "
       "string"},
      {"clear_api_key", R"({})",
       "invalid args `provider` for command `clear_api_key`: command clear_api_key missing "
       "required key provider"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto out = call(c.command, c.args);
    ASSERT_EQ(out.kind, Kind::Refused);
    EXPECT_EQ(out.text, c.text);
  }
  EXPECT_EQ(store_->opens(), 0u);
}

TEST_F(KeyCommands, StoreFailuresAreCredentialStoreErrors) {
  const struct {
    Op op;
    const char* command;
    const char* args;
  } cases[] = {
      {Op::Open, "set_api_key", R"({"provider":"anthropic","key":"sk-a"})"},
      {Op::Write, "set_api_key", R"({"provider":"anthropic","key":"sk-a"})"},
      {Op::Open, "set_api_key", R"({"provider":"anthropic","key":" "})"},
      {Op::Delete, "set_api_key", R"({"provider":"anthropic","key":""})"},
      {Op::Open, "clear_api_key", R"({"provider":"anthropic"})"},
      {Op::Delete, "clear_api_key", R"({"provider":"anthropic"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    store_->put("anthropic-api-key", "sk-old");
    store_->fail(c.op, "org.freedesktop.Secret.Error.IsLocked");
    EXPECT_EQ(error_of(call(c.command, c.args)),
              R"({"kind":"internal","message":"credential store: )"
              R"(org.freedesktop.Secret.Error.IsLocked","retryable":false})");
    EXPECT_EQ(store_->value("anthropic-api-key"), "sk-old");
    store_->fail(c.op, std::nullopt);
  }
}

TEST_F(KeyCommands, StatusReportsWhereEachKeyIsFoundButNeverTheKey) {
  store_->put("anthropic-api-key", "sk-ant-in-keychain");
  store_->put("openai-compatible-api-key", " \t");
  ::setenv("DEEPSEEK_API_KEY", "sk-deep-in-env", 1);
  ::setenv("OPENAI_API_KEY", "   ", 1);
  ::setenv("GEMINI_API_KEY", "sk-gem", 1);
  auto out = call("api_key_status");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value.dump(),
            R"({"anthropic":"keychain","deepseek":"env","openaiCompatible":"none"})");

  ::unsetenv("DEEPSEEK_API_KEY");
  EXPECT_EQ(call("api_key_status").value["deepseek"], "none");
  ::setenv("DEEPSEEK_API_KEY", "  ", 1);
  EXPECT_EQ(call("api_key_status").value["deepseek"], "none");
}

TEST_F(KeyCommands, StatusWithAFailingKeychainFallsBackAndLogsNoKey) {
  store_->put("anthropic-api-key", "sk-ant-in-keychain");
  store_->fail(Op::Read, "read refused");
  ::setenv("ANTHROPIC_API_KEY", "sk-ant-in-env", 1);
  auto out = call("api_key_status");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value.dump(), R"({"anthropic":"env","deepseek":"none","openaiCompatible":"none"})");
  EXPECT_TRUE(log_.contains(
      R"(credential store read failed provider="anthropic-api-key" error=read refused)"));
  EXPECT_FALSE(log_.contains("sk-ant-in-"));
}

}  // namespace
}  // namespace zorvane::commands
