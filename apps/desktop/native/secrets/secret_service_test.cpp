// The app's keychain code against the desktop's Secret Service. The
// SecretServiceSession cases run inside scripts/with-secret-service, which starts a
// private D-Bus session with a throw-away, unlocked gnome-keyring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/json_strict.hpp"
#include "native/secrets/keychain.hpp"
#include "native/secrets/secret_store.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zorvane_cmd.hpp"

namespace zorvane::secrets {
namespace {

// The program's path on $PATH, for run_process (which takes no search).
std::string on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const auto dir = rest.substr(0, colon);
    const auto candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return program;
}

// zorvane-cmd with its own data folders and with no provider key in its environment.
class Cmd : public test_support::ZorvaneCmdRunner {
 public:
  explicit Cmd(std::map<std::string, std::string> extra = {})
      : ZorvaneCmdRunner(without_keys(std::move(extra))) {}

 private:
  static std::map<std::string, std::string> without_keys(std::map<std::string, std::string> env) {
    for (const char* v :
         {"ANTHROPIC_API_KEY", "DEEPSEEK_API_KEY", "GEMINI_API_KEY", "OPENAI_API_KEY"}) {
      env[v] = "";  // blank counts as absent
    }
    return env;
  }
};

// True when any file under `dir` holds `needle`.
bool any_file_holds(const std::filesystem::path& dir, const std::string& needle) {
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir)) {
    if (!f.is_regular_file()) continue;
    std::ifstream in(f.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(SecretServiceAbsent, ReadsFindNothingAndWritesFailWithoutAPlaintextFallback) {
  const std::string key = "sk-ant-absent-9f3c";
  test_support::TempDir bus;
  Cmd cmd({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (bus.path() / "no-bus").string()}});

  auto set = cmd.run("set_api_key", R"({"provider":"anthropic","key":")" + key + R"("})");
  EXPECT_EQ(set.exit_code, 1) << set.err;
  auto answer = base::parse_json_strict(set.out);
  ASSERT_TRUE(answer.ok()) << set.out;
  const auto& error = (*answer)["error"];
  EXPECT_EQ(error["kind"], "internal");
  EXPECT_TRUE(error["message"].get<std::string>().starts_with("credential store: ")) << set.out;
  EXPECT_GT(error["message"].get<std::string>().size(), std::string("credential store: ").size());

  auto status = cmd.run("api_key_status");
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.out, R"({"ok":{"anthropic":"none","deepseek":"none","openaiCompatible":"none"}})"
                        "\n");
  EXPECT_EQ(status.err.find("credential store read failed"), std::string::npos) << status.err;

  EXPECT_EQ(set.err.find(key), std::string::npos);
  EXPECT_FALSE(any_file_holds(cmd.dir(), key));
}

// With no session bus named and an X11 display, GLib would start a bus with dbus-launch, and that
// bus would outlive the command. Here dbus-launch only leaves a mark.
TEST(SecretServiceAbsent, NoSessionBusIsLaunchedForACommand) {
  test_support::TempDir bin;
  const auto launcher = bin.path() / "dbus-launch";
  std::ofstream(launcher) << "#!/bin/sh\ntouch \"$0.ran\"\nexit 1\n";
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  test_support::TempDir runtime;  // no bus socket in it
  test_support::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const char* path = std::getenv("PATH");
  Cmd cmd({{"DISPLAY", ":77"},
           {"XDG_RUNTIME_DIR", runtime.path().string()},
           {"PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")}});

  auto set = cmd.run("set_api_key", R"({"provider":"anthropic","key":"sk-ant-1"})");
  EXPECT_EQ(set.exit_code, 1) << set.err;
  EXPECT_EQ(set.out, R"({"error":{"kind":"internal","message":"credential store: )" +
                         std::string(kNoSessionBus) + R"(","retryable":false}})" + "\n");
  auto status = cmd.run("api_key_status");
  EXPECT_EQ(status.out, R"({"ok":{"anthropic":"none","deepseek":"none","openaiCompatible":"none"}})"
                        "\n");
  EXPECT_FALSE(std::filesystem::exists(bin.path() / "dbus-launch.ran"));
}

class SecretServiceSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ZORVANE_SECRET_SERVICE_TEST")) {
      GTEST_SKIP() << "needs a Secret Service: run through scripts/with-secret-service";
    }
  }
  static test_support::ProcessResult secret_tool(std::vector<std::string> args) {
    args.insert(args.begin(), on_path("secret-tool"));
    return test_support::run_process(args);
  }
};

TEST_F(SecretServiceSession, StoresReadsAndDeletesAnEntry) {
  auto store = secret_service_store();
  const std::string name = "zorvane-test-entry";
  const std::string value = "wert ü – 鍵 ";

  EXPECT_EQ(read_secret(*store, name), std::nullopt);
  ASSERT_TRUE(write_secret(*store, name, "first").ok());
  auto written = write_secret(*store, name, value);
  ASSERT_TRUE(written.ok()) << app_error_message(written.error());
  EXPECT_EQ(read_secret(*store, name), value);

  // The item is the Secret Service's own, under the app's attributes, and was
  // replaced rather than added to.
  auto lookup = secret_tool({"lookup", "service", "app.zorvane.reader", "account", name});
  EXPECT_EQ(lookup.exit_code, 0) << lookup.err;
  EXPECT_EQ(lookup.out, value);
  auto search = secret_tool({"search", "--all", "service", "app.zorvane.reader", "account", name});
  const std::string listing = search.out + search.err;
  EXPECT_EQ(search.exit_code, 0);
  EXPECT_NE(listing.find("\nschema = app.zorvane.reader\n"), std::string::npos) << listing;
  std::size_t items = 0;
  for (std::size_t at = 0; (at = listing.find("secret = ", at)) != std::string::npos; ++at) ++items;
  EXPECT_EQ(items, 1u) << listing;

  ASSERT_TRUE(write_secret(*store, name, "  ").ok());
  EXPECT_EQ(read_secret(*store, name), std::nullopt);  // blank counts as absent

  ASSERT_TRUE(delete_secret(*store, name).ok());
  EXPECT_EQ(read_secret(*store, name), std::nullopt);
  EXPECT_NE(secret_tool({"lookup", "service", "app.zorvane.reader", "account", name}).exit_code, 0);
  EXPECT_TRUE(delete_secret(*store, name).ok());  // already gone counts as done
}

TEST_F(SecretServiceSession, ZorvaneCmdKeepsTheProviderKeyInTheSecretService) {
  const std::string key = "sk-ant-test-only-5e1d";
  Cmd cmd;
  auto set = cmd.run("set_api_key", R"({"provider":"anthropic","key":"  )" + key + R"( \n"})");
  ASSERT_EQ(set.exit_code, 0) << set.out << set.err;
  EXPECT_EQ(set.out, "{\"ok\":null}\n");

  auto status = cmd.run("api_key_status");
  ASSERT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.out,
            R"({"ok":{"anthropic":"keychain","deepseek":"none","openaiCompatible":"none"}})"
            "\n");

  auto search =
      secret_tool({"search", "service", "app.zorvane.reader", "account", "anthropic-api-key"});
  EXPECT_EQ(search.exit_code, 0) << search.err;
  EXPECT_NE(search.out.find("secret = " + key + "\n"), std::string::npos) << search.out;

  for (const auto* r : {&set, &status}) EXPECT_EQ((r->out + r->err).find(key), std::string::npos);
  EXPECT_FALSE(any_file_holds(cmd.dir(), key));

  auto clear = cmd.run("clear_api_key", R"({"provider":"anthropic"})");
  EXPECT_EQ(clear.out, "{\"ok\":null}\n") << clear.err;
  EXPECT_NE(secret_tool({"lookup", "service", "app.zorvane.reader", "account", "anthropic-api-key"})
                .exit_code,
            0);
  EXPECT_NE(cmd.run("api_key_status").out.find(R"("anthropic":"none")"), std::string::npos);
}

TEST_F(SecretServiceSession, ZorvaneCmdSignsInAndFallsBackToTheStoredAccountOffline) {
  auto server = std::make_unique<test_support::FakeProductServer>();
  Cmd cmd({{"ZORVANE_API", server->url()}});
  const std::string signed_out = R"({"ok":{"signedIn":false,"account":null,"offline":false}})"
                                 "\n";
  const std::string account =
      R"({"id":"acct-1","email":"reader@example.org","plan":"free","planName":"Free",)"
      R"("voice":{"available":true,"maxRecordingSeconds":30,"live":false,"liveMaxMinutes":10}})";

  auto status = cmd.run("account_status");
  EXPECT_EQ(status.out, signed_out) << status.err;
  EXPECT_EQ(server->requests().size(), 0u);

  auto start = cmd.run("account_start_sign_in", R"({"email":"reader@example.org"})");
  EXPECT_EQ(start.out, "{\"ok\":null}\n") << start.err;
  auto verify = cmd.run("account_verify_code", R"({"email":"reader@example.org","code":"123456"})");
  EXPECT_EQ(verify.out, R"({"ok":)" + account + "}\n") << verify.err;

  // Each process starts with empty token slots: the stored refresh token opens the session.
  status = cmd.run("account_status");
  EXPECT_EQ(status.out, R"({"ok":{"signedIn":true,"account":)" + account +
                            R"(,"offline":false}})"
                            "\n")
      << status.err;
  EXPECT_EQ(server->requests_to("/v1/auth/refresh").size(), 1u);
  auto lookup =
      secret_tool({"lookup", "service", "app.zorvane.reader", "account", "account-refresh-token"});
  EXPECT_EQ(lookup.exit_code, 0) << lookup.err;
  const std::string refresh = lookup.out;
  EXPECT_TRUE(refresh.starts_with("account-refresh-")) << refresh;

  server.reset();
  auto offline = cmd.run("account_status");
  EXPECT_EQ(offline.out, R"({"ok":{"signedIn":true,"account":)" + account +
                             R"(,"offline":true}})"
                             "\n")
      << offline.err;
  EXPECT_NE(offline.err.find("account check failed; using the last known account kind=offline"),
            std::string::npos)
      << offline.err;

  for (const auto* r : {&status, &start, &verify, &offline}) {
    EXPECT_EQ((r->out + r->err).find(refresh), std::string::npos);
  }
  EXPECT_FALSE(any_file_holds(cmd.dir(), refresh));
}

// Two commands of one device started together: each process begins with empty token slots and
// renews from the one stored refresh token, which the server takes once.
TEST_F(SecretServiceSession, TwoZorvaneCmdProcessesRenewingTogetherStaySignedIn) {
  test_support::FakeProductServer server;
  Cmd cmd({{"ZORVANE_API", server.url()}});
  ASSERT_EQ(cmd.run("account_start_sign_in", R"({"email":"reader@example.org"})").exit_code, 0);
  const auto verify =
      cmd.run("account_verify_code", R"({"email":"reader@example.org","code":"123456"})");
  ASSERT_EQ(verify.exit_code, 0) << verify.err;
  // Both renewals reach the server before it answers, unless the second waits for the first.
  server.hold_refreshes(2, std::chrono::seconds(2));
  const auto both = cmd.run_side_by_side({{"account_status", "{}"}, {"account_status", "{}"}});
  for (const auto& status : both) {
    EXPECT_NE(status.out.find(R"("signedIn":true,)"), std::string::npos)
        << status.out << status.err;
  }
  const auto after = cmd.run("account_status");
  EXPECT_NE(after.out.find(R"("signedIn":true,)"), std::string::npos) << after.out << after.err;
  EXPECT_EQ(server.requests_to("/v1/auth/refresh").size(), 3u);
  cmd.run("account_sign_out");
}

TEST_F(SecretServiceSession, ZorvaneCmdStreamsATranslationThenAnswersItFromTheCache) {
  // A guest reader: no account left behind by an earlier case in this keyring.
  secret_tool({"clear", "service", "app.zorvane.reader", "account", "account-refresh-token"});
  test_support::FakeProductServer server;
  Cmd cmd({{"ZORVANE_API", server.url()}});
  const auto book = cmd.dir() / "Livre.pdf";
  test_support::pdf::write(book, test_support::pdf::text_document({"Bonjour tout le monde"}));
  auto opened = cmd.run("open_document", base::Json({{"path", book.string()}}).dump());
  auto parsed = base::parse_json_strict(opened.out);
  ASSERT_TRUE(parsed.ok()) << opened.out << opened.err;
  const std::string id = (*parsed)["ok"]["document"]["id"];
  const std::string args =
      R"({"req":{"documentId":")" + id +
      R"(","page":1,"targetLanguage":"en","style":"natural","context":{"selected":"Bonjour"}}})";

  auto first = cmd.run("translate_text", args);
  EXPECT_EQ(
      first.out,
      R"({"channel":"onEvent","message":{"type":"started","provider":"zorvane","model":"Zorvane AI","cached":false}})"
      "\n"
      R"({"channel":"onEvent","message":{"type":"delta","text":"Bon"}})"
      "\n"
      R"({"channel":"onEvent","message":{"type":"delta","text":"jour"}})"
      "\n"
      R"({"channel":"onEvent","message":{"type":"done","text":"Bonjour","cached":false,"provider":"zorvane","model":"zorvane-reader-1"}})"
      "\n"
      R"({"ok":null})"
      "\n")
      << first.err;
  // The guest session's refresh token went to the Secret Service, not to a file.
  auto lookup =
      secret_tool({"lookup", "service", "app.zorvane.reader", "account", "guest-refresh-token"});
  ASSERT_EQ(lookup.exit_code, 0) << lookup.err;
  ASSERT_FALSE(lookup.out.empty());

  auto second = cmd.run("translate_text", args);
  EXPECT_EQ(
      second.out,
      R"({"channel":"onEvent","message":{"type":"started","provider":"zorvane","model":"zorvane-reader-1","cached":true}})"
      "\n"
      R"({"channel":"onEvent","message":{"type":"done","text":"Bonjour","cached":true,"provider":"zorvane","model":"zorvane-reader-1"}})"
      "\n"
      R"({"ok":null})"
      "\n")
      << second.err;
  EXPECT_EQ(server.requests_to("/v1/ai/translate").size(), 1u);
  EXPECT_FALSE(any_file_holds(cmd.dir(), lookup.out));
}

}  // namespace
}  // namespace zorvane::secrets
