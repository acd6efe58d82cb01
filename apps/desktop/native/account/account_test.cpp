#include "native/account/account.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "base/files.hpp"
#include "base/version.hpp"
#include "native/account/api.hpp"
#include "native/account/remote_config.hpp"
#include "native/account/server_request.hpp"
#include "native/account/sessions.hpp"
#include "native/core/state.hpp"
#include "native/secrets/keychain.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::account {
namespace {

using base::Json;
using Kind = Outcome::Kind;
using Op = secrets::MemorySecretStore::Op;
using test_support::FakeProductServer;
using test_support::ScriptedResponse;
using namespace std::chrono_literals;

constexpr const char* kClosedPort = "http://127.0.0.1:1";

// Sets ZORVANE_API for as long as it lives.
class ApiBase {
 public:
  explicit ApiBase(std::optional<std::string> value) {
    if (const char* old = std::getenv(kApiBaseVariable)) old_ = old;
    set(value);
  }
  ~ApiBase() { set(old_); }
  static void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(kApiBaseVariable, value->c_str(), 1);
    else
      ::unsetenv(kApiBaseVariable);
  }

 private:
  std::optional<std::string> old_;
};

std::string kind_of(const AppError& e) { return app_error_kind(e); }

TEST(ApiBaseUrl, EnvironmentOverrideTrailingSlashesAndFallback) {
  const struct {
    std::optional<std::string> value;
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:9/api///", "http://127.0.0.1:9/api"},
      {" http://127.0.0.1:9 ", " http://127.0.0.1:9 "},
      {"  \t", std::string(kBuiltInApiBase)},
      {"", std::string(kBuiltInApiBase)},
      {"http://127.0.0.1:9/\xff", std::string(kBuiltInApiBase)},
      {std::nullopt, std::string(kBuiltInApiBase)},
  };
  for (const auto& c : cases) {
    ApiBase env(c.value);
    EXPECT_EQ(api_base_url(), c.expected) << c.value.value_or("<unset>");
  }
}

TEST(DecodeApiAnswer, StatusesAndBodies) {
  const struct {
    int status;
    std::string body;
    std::string kind;  // empty: success
    std::string message;
    bool retryable;
  } cases[] = {
      {204, "", "", "", false},
      {200, "{\"a\":", "", "", false},
      {503, "<html>down</html>", "provider", "The server returned an error.", true},
      {401, R"({"error":"signed_out","message":"Session over"})", "signed_out", "Session over",
       false},
      {429, R"({"error":"rate_limited"})", "rate_limited", "The server returned an error.", true},
      {400, R"({"error":7,"message":"bad"})", "provider", "bad", false},
      {400, R"({"error":"refusal","message":"dropped"})", "refusal",
       "The model declined this request.", false},
      {403, R"({"error":"account_suspended","message":"Suspended"})", "account_suspended",
       "Suspended", false},
  };
  for (const auto& c : cases) {
    auto r = decode_api_answer(ApiAnswer{c.status, c.body});
    if (c.kind.empty()) {
      ASSERT_TRUE(r.ok()) << c.status;
      EXPECT_TRUE(r->is_null());
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.status;
    EXPECT_EQ(kind_of(r.error()), c.kind) << c.body;
    EXPECT_EQ(app_error_message(r.error()), c.message) << c.body;
    EXPECT_EQ(app_error_retryable(r.error()), c.retryable) << c.body;
    if (c.kind == "provider") {
      EXPECT_EQ(r.error().status(), c.status);
    }
  }
}

// Half an answer read as JSON would be null, which callers take for "nothing": a success
// whose body broke off or ran out of time is a failed request.
TEST(DecodeApiAnswer, ASuccessWhoseBodyBrokeOffIsOffline) {
  auto stalled = ScriptedResponse::json(200, "").chunk("{\"items\":[");
  stalled.header("Content-Length", "4096").stall();
  auto cut = ScriptedResponse::json(200, "").chunk("{\"items\":[");
  cut.header("Content-Length", "4096").close_early();
  auto failed = ScriptedResponse::json(503, "").chunk(R"({"error":"busy","mess)");
  failed.header("Content-Length", "4096").close_early();
  // Only the stalled row waits out its limit; the others end by themselves, well within theirs.
  const struct {
    const char* name;
    ScriptedResponse response;
    std::chrono::milliseconds timeout;
    std::string kind;
  } cases[] = {
      {"stalled", stalled, 300ms, "offline"},
      {"cut", cut, 60s, "offline"},
      {"an error status keeps its meaning", failed, 60s, "provider"},
  };
  for (const auto& c : cases) {
    test_support::FakeHttpServer server;
    server.on("GET", "/v1/me", c.response);
    base::http::Client client("test");
    base::http::Request request;
    request.url = server.url() + "/v1/me";
    request.timeout = c.timeout;
    auto r = send_and_decode(client, request);
    server.release();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(kind_of(r.error()), c.kind) << c.name;
    EXPECT_TRUE(app_error_retryable(r.error())) << c.name;
  }
}

std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// An answer is read within bounds far past every honest one; beyond them it is no JSON value,
// and the caller's own reading refuses it.
TEST(DecodeApiAnswer, AnswersAreReadWithinBounds) {
  std::string flat = "[";
  while (flat.size() < (4u << 20) - 3) flat += "[],";
  flat += "[]]";
  const struct {
    const char* name;
    std::string body;
    bool read;
  } cases[] = {
      {"32 levels", nested(32), true},
      {"an account 3 levels deep", R"({"user":{"voice":{"live":true}}})", true},
      {"33 levels", nested(33), false},
      {"4 MB of nesting", nested(2u << 20, ""), false},
      {"4 MB of empty arrays", flat, false},
  };
  for (const auto& c : cases) {
    auto r = decode_api_answer(ApiAnswer{200, c.body});
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(!r->is_null(), c.read) << c.name;
  }
}

TEST(ParseTokenResponse, LifetimesAndRefusals) {
  const auto now = std::chrono::system_clock::now();
  const struct {
    std::string answer;
    std::optional<int> lifetime;  // nullopt: refused
  } cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":900})", 840},
      {R"({"access_token":"a","refresh_token":"r","expires_in":30})", 0},
      {R"({"access_token":"a","refresh_token":"r"})", 840},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-5})", 840},
      {R"({"access_token":"a","refresh_token":"r","expires_in":2.5})", 840},
      {R"({"access_token":"a","refresh_token":"r","expires_in":"900"})", 840},
      {R"({"access_token":"a","refresh_token":5})", std::nullopt},
      {R"({"refresh_token":"r"})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_token_response(Json::parse(c.answer));
    if (!c.lifetime) {
      ASSERT_FALSE(r.ok()) << c.answer;
      EXPECT_EQ(kind_of(r.error()), "invalid_response");
      EXPECT_EQ(r.error().text(), kNoSignInTokens);
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.answer;
    const auto got = std::chrono::duration_cast<std::chrono::seconds>(r->expires_at - now).count();
    EXPECT_NEAR(static_cast<double>(got), *c.lifetime, 2.0) << c.answer;
  }
}

TEST(ReadAccount, VoiceLimitsAndMissingMembers) {
  const struct {
    std::string json;
    VoiceAccess voice;
  } cases[] = {
      {R"({"live":true})", {false, 30, true, 10}},
      {R"({"live":"true"})", {}},
      {R"({"available":true,"maxRecordingSeconds":60,"liveMaxMinutes":4294967295,"x":1})",
       {true, 60, false, 4294967295u}},
      {R"({"maxRecordingSeconds":4294967296})", {}},
      {R"({"maxRecordingSeconds":-1})", {}},
      {R"([true,45])", {true, 45, false, 10}},
      {R"([true,45,true,3,9])", {}},
      {R"("voice")", {}},
  };
  for (const auto& c : cases) {
    Json value = {{"id", "a"}, {"email", "e@x"}, {"plan", "free"}, {"voice", Json::parse(c.json)}};
    auto account = read_account(value);
    ASSERT_TRUE(account.ok()) << c.json;
    EXPECT_EQ(account->voice, c.voice) << c.json;
  }
  auto no_email = read_account(Json{{"id", "a"}, {"plan", "free"}});
  ASSERT_FALSE(no_email.ok());
  EXPECT_EQ(kind_of(no_email.error()), "invalid_response");
  EXPECT_EQ(no_email.error().text(), kIncompleteAccount);

  auto plain = read_account(Json{{"id", "a"}, {"email", "e@x"}, {"plan", "free"}});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(write_account_json(*plain),
            R"({"id":"a","email":"e@x","plan":"free","planName":null,"voice":{"available":false,)"
            R"("maxRecordingSeconds":30,"live":false,"liveMaxMinutes":10}})");
}

// The server's answer as it comes in: a voice record given twice, or one holding a
// member twice, gives the default limits (the JSON reader alone would keep the last).
TEST(ReadAccount, VoiceGivenTwiceInTheAnswerGivesTheDefaults) {
  const VoiceAccess live_ten{true, 30, true, 10};
  const struct {
    std::string body;
    std::string user;  // the member holding the account; empty: the whole answer
    VoiceAccess voice;
  } cases[] = {
      {R"({"id":"a","email":"e@x","plan":"p","voice":{"available":true,"live":true}})", "",
       live_ten},
      {R"({"id":"a","email":"e@x","plan":"p","voice":{"available":true,"live":true,"live":false}})",
       "",
       {}},
      {R"({"id":"a","email":"e@x","plan":"p","voice":{"live":true},"voice":{"available":true,"live":true}})",
       "",
       {}},
      {R"({"user":{"id":"a","email":"e@x","plan":"p","voice":{"available":true,"live":true,"available":true}}})",
       "user",
       {}},
      {R"({"user":{"id":"a","email":"e@x","plan":"p","voice":[true,30,true],"voice":[true,30,true]}})",
       "user",
       {}},
      {R"({"id":"a","email":"e@x","plan":"p","voice":{"x":1,"x":2},"voice":{"available":true,"live":true}})",
       "",
       {}},
      {R"({"id":"a","email":"e@x","plan":"p","voice":{"available":true,"live":true},"voice":{"x":1,"x":2}})",
       "",
       {}},
      // Repeats elsewhere are not the voice record's concern.
      {R"({"id":"a","email":"e@x","plan":"p","x":{"n":1,"n":2},"voice":{"available":true,"live":true}})",
       "", live_ten},
      {R"({"id":"a","email":"e@x","plan":"p","list":[{"voice":1},{"voice":2}],"voice":[true,30,true]})",
       "", live_ten},
  };
  for (const auto& c : cases) {
    auto answer = decode_api_answer(ApiAnswer{200, c.body});
    ASSERT_TRUE(answer.ok()) << c.body;
    auto account = read_account(c.user.empty() ? *answer : (*answer)[c.user]);
    ASSERT_TRUE(account.ok()) << c.body;
    EXPECT_EQ(account->voice, c.voice) << c.body;
  }
}

TEST(ReadStoredAccount, UnusableRowsCountAsNone) {
  const std::string good = R"({"id":"a","email":"e@x","plan":"free","planName":null})";
  EXPECT_TRUE(read_stored_account(good).has_value());
  EXPECT_TRUE(read_stored_account(R"({"id":"a","email":"e@x","plan":"p","other":1})"));
  for (const std::string& bad : {
           std::string(R"({"id":"a","email":"e@x","plan":"free","voice":{"live":"yes"}})"),
           std::string(R"({"id":"a","id":"b","email":"e@x","plan":"free"})"),
           good + " x",
           std::string("not json"),
           std::string(R"({"id":"a","plan":"free"})"),
       }) {
    EXPECT_FALSE(read_stored_account(bad).has_value()) << bad;
  }
}

TEST(CompareAppVersions, Table) {
  // A fixed current version, so the table does not move when the program's version does.
  constexpr std::string_view kCurrent = "0.9.9";
  const struct {
    std::string minimum;
    bool older;
  } cases[] = {
      {"0.9.9", false},      {"0.9.10", true},        {"0.10.0", true},
      {"1.0.0", true},       {"v1.0.0-beta.1", true}, {"0.9.8", false},
      {" 0.09.10+b ", true}, {"vv1.0.0", true},       {"1.0", false},
      {"1.0.0.0", false},    {"1..0", false},         {"V1.0.0", false},
      {"", false},           {"1.0.x", false},        {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_app_versions(kCurrent, c.minimum), c.older) << c.minimum;
  }
}

TEST(ReadRemoteConfig, MembersAndDefaults) {
  const struct {
    std::string answer;
    std::string expected;
  } cases[] = {
      {R"({"min_app_version":"1.0","announcement":"  Hello  ","hosted_ai_paused":true,)"
       R"("guest_nudge_after_requests":10000000000})",
       R"({"updateRequired":false,"minAppVersion":"1.0","hostedAiPaused":true,)"
       R"("announcement":"Hello","guestNudgeAfter":4294967295})"},
      {R"({"min_app_version":2,"announcement":"   ","hosted_ai_paused":"true",)"
       R"("guest_nudge_after_requests":-3})",
       R"({"updateRequired":false,"minAppVersion":null,"hostedAiPaused":false,)"
       R"("announcement":null,"guestNudgeAfter":5})"},
      {R"({"min_app_version":"0.10.0","guest_nudge_after_requests":2.5})",
       R"({"updateRequired":true,"minAppVersion":"0.10.0","hostedAiPaused":false,)"
       R"("announcement":null,"guestNudgeAfter":5})"},
      {R"([1,2])", R"({"updateRequired":false,"minAppVersion":null,"hostedAiPaused":false,)"
                   R"("announcement":null,"guestNudgeAfter":5})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remote_config_to_json(read_remote_config(Json::parse(c.answer))).dump(), c.expected)
        << c.answer;
  }
}

// The app against the fake product server, through its commands.
class AccountFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.setup().ok());
    state().secrets = store_;
  }
  AppState& state() { return *shell_.app().state(); }
  Outcome call(std::string_view name, std::string_view args = "{}") {
    return shell_.invoke_wait(name, args);
  }
  static std::string error_of(const Outcome& out) {
    EXPECT_EQ(out.kind, Kind::Error) << out.value.dump() << out.text;
    return out.value.value("kind", std::string()) + ": " +
           out.value.value("message", std::string());
  }
  Outcome sign_in(std::string_view email = "reader@example.org") {
    EXPECT_EQ(call("account_start_sign_in", fmt_email(email)).kind, Kind::Ok);
    return call("account_verify_code",
                std::string(R"({"email":")") + std::string(email) + R"(","code":"123456"})");
  }
  static std::string fmt_email(std::string_view email) {
    return std::string(R"({"email":")") + std::string(email) + "\"}";
  }
  std::optional<std::string> stored_row() {
    auto db = lock_db(state());
    auto stmt = (*db)->prepare("SELECT value FROM settings WHERE key = 'account'");
    return *stmt->query_one([](database::Statement& row) { return row.column_text(0); });
  }
  // Another session of this device renews while this one's refresh is on its way: the stored
  // refresh token is refused, once that session stored "newer"; any other is renewed ("fresh",
  // then "newest" stored).
  void renewed_elsewhere_meanwhile() {
    const std::string sent = *store_->value("account-refresh-token");
    server_.http().on(
        "POST", "/v1/auth/refresh", [this, sent](const test_support::RecordedRequest& r) {
          if (Json::parse(r.body)["refresh_token"] == sent) {
            store_->put("account-refresh-token", "newer");
            return FakeProductServer::error(401, "signed_out", "used");
          }
          return ScriptedResponse::json(
              200, R"({"access_token":"fresh","refresh_token":"newest","expires_in":900})");
        });
  }
  void drop_cached_tokens() {
    auto slots = lock_account(state());
    slots->account.reset();
    slots->guest.reset();
  }

  test_support::XdgHome home_;
  test_support::LogCapture log_{"zorvane_lib=trace"};
  FakeProductServer server_;
  ApiBase api_{server_.url() + "/"};
  std::shared_ptr<secrets::MemorySecretStore> store_ =
      std::make_shared<secrets::MemorySecretStore>();
  HeadlessShell shell_;
};

TEST_F(AccountFlow, GuestThenSignInStatusOfflineFallbackSignOutAndDelete) {
  // Signed out: nothing is sent.
  auto out = call("account_status");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value.dump(), R"({"signedIn":false,"account":null,"offline":false})");
  EXPECT_EQ(server_.requests().size(), 0u);

  // A guest session first: its refresh token goes with the verify request.
  {
    auto slots = lock_account(state());
    ASSERT_TRUE(ensure_guest_token(state(), *slots).ok());
  }
  const auto guest_refresh = store_->value("guest-refresh-token");
  ASSERT_TRUE(guest_refresh);

  ASSERT_EQ(call("account_start_sign_in", R"({"email":"  reader@example.org \n"})").kind, Kind::Ok);
  out = call("account_verify_code", R"({"email":" reader@example.org ","code":" 123456 "})");
  ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
  EXPECT_EQ(
      out.value.dump(),
      R"({"id":"acct-1","email":"reader@example.org","plan":"free","planName":"Free",)"
      R"("voice":{"available":true,"maxRecordingSeconds":30,"live":false,"liveMaxMinutes":10}})");
  EXPECT_EQ(server_.requests_to("/v1/auth/start").at(0).body, R"({"email":"reader@example.org"})");
  EXPECT_EQ(Json::parse(server_.requests_to("/v1/auth/verify").at(0).body),
            Json::parse(R"({"code":"123456","device_name":"Linux","email":"reader@example.org",)"
                        R"("guest_refresh_token":")" +
                        *guest_refresh + R"(","platform":"linux"})"));
  EXPECT_EQ(store_->value("guest-refresh-token"), std::nullopt);
  EXPECT_TRUE(store_->value("account-refresh-token"));
  {
    auto slots = lock_account(state());
    EXPECT_FALSE(slots->guest);
    EXPECT_TRUE(slots->account);
  }
  EXPECT_TRUE(stored_row());

  // A fresh process: empty slots, the session comes back from the refresh token.
  drop_cached_tokens();
  out = call("account_status");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["signedIn"], true);
  EXPECT_EQ(out.value["account"]["email"], "reader@example.org");
  EXPECT_EQ(out.value["offline"], false);
  EXPECT_EQ(server_.requests_to("/v1/me").back().header("authorization"),
            "Bearer " + lock_account(state())->account->token);

  // The server unreachable: the last known account, marked offline, one warning.
  drop_cached_tokens();
  {
    ApiBase offline(kClosedPort);
    out = call("account_status");
  }
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["signedIn"], true);
  EXPECT_EQ(out.value["offline"], true);
  EXPECT_EQ(out.value["account"]["email"], "reader@example.org");
  EXPECT_TRUE(
      log_.contains("WARN zorvane_lib::account: account check failed; using the last known account "
                    "kind=offline"));

  // No token ever reaches the log.
  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.find("refresh-"), std::string::npos) << line;
    EXPECT_EQ(line.find("access-"), std::string::npos) << line;
  }

  ASSERT_EQ(call("account_sign_out").kind, Kind::Ok);
  EXPECT_EQ(server_.requests_to("/v1/auth/logout").size(), 1u);
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);
  EXPECT_FALSE(stored_row());
  EXPECT_EQ(call("account_status").value.dump(),
            R"({"signedIn":false,"account":null,"offline":false})");

  ASSERT_EQ(sign_in().kind, Kind::Ok);
  out = call("account_delete");
  ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
  EXPECT_TRUE(server_.account_deleted());
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);
  EXPECT_FALSE(stored_row());
}

TEST_F(AccountFlow, OfflineWithoutAStoredRowAnswersANullAccount) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  {
    auto db = lock_db(state());
    ASSERT_TRUE(
        (*db)->prepare("UPDATE settings SET value = 'x' WHERE key = 'account'")->run().ok());
  }
  drop_cached_tokens();
  ApiBase offline(kClosedPort);
  auto out = call("account_status");
  EXPECT_EQ(out.value.dump(), R"({"signedIn":true,"account":null,"offline":true})");
}

TEST_F(AccountFlow, StatusErrorsFromTheServer) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  const auto row = stored_row();

  // An account object without an e-mail: refused, the row stays as it was.
  server_.answer_once("GET", "/v1/me", ScriptedResponse::json(200, R"({"id":"a","plan":"p"})"));
  EXPECT_EQ(error_of(call("account_status")),
            "invalid_response: The AI returned an unexpected response: " +
                std::string(kIncompleteAccount));
  EXPECT_EQ(stored_row(), row);

  // signed_out, renewal refused too: signed out locally, no error.
  server_.forget_access_tokens();
  server_.forget_refresh_tokens();
  auto out = call("account_status");
  EXPECT_EQ(out.value.dump(), R"({"signedIn":false,"account":null,"offline":false})");
  EXPECT_FALSE(stored_row());
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);

  // Suspended: signed out locally and the error reaches the caller.
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  server_.answer_once("GET", "/v1/me",
                      FakeProductServer::error(403, "account_suspended", "Account suspended."));
  EXPECT_EQ(error_of(call("account_status")), "account_suspended: Account suspended.");
  EXPECT_FALSE(stored_row());
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);
}

TEST_F(AccountFlow, ASignedOutAnswerToMeIsRenewedOnce) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  server_.forget_access_tokens();  // the cached token is now refused; the refresh works
  auto out = call("account_status");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["signedIn"], true);
  EXPECT_EQ(server_.requests_to("/v1/me").size(), 2u);
  EXPECT_EQ(server_.requests_to("/v1/auth/refresh").size(), 1u);
}

TEST_F(AccountFlow, AWrongCodeKeepsTheGuestSession) {
  {
    auto slots = lock_account(state());
    ASSERT_TRUE(ensure_guest_token(state(), *slots).ok());
  }
  auto out = call("account_verify_code", R"({"email":"reader@example.org","code":"000000"})");
  EXPECT_EQ(error_of(out), "invalid_code: That code is wrong or has expired.");
  EXPECT_TRUE(store_->value("guest-refresh-token"));
  EXPECT_TRUE(lock_account(state())->guest);
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);
}

TEST_F(AccountFlow, SignOutWhileOfflineStillSignsOutLocally) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  ApiBase offline(kClosedPort);
  auto out = call("account_sign_out");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_TRUE(out.value.is_null());
  EXPECT_TRUE(log_.contains(
      "WARN zorvane_lib::account: server sign-out failed; signing out locally kind=offline"));
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);
  EXPECT_FALSE(stored_row());
}

TEST_F(AccountFlow, DeleteAndFeedbackWithoutAnAccountSendNothing) {
  EXPECT_EQ(error_of(call("account_delete")), "signed_out: Please sign in again.");
  EXPECT_EQ(error_of(call("send_feedback", R"({"feedback":{"kind":"idea"}})")),
            "signed_out: Please sign in again.");
  EXPECT_EQ(server_.requests().size(), 0u);
  auto refused = call("send_feedback", "{}");
  EXPECT_EQ(refused.kind, Kind::Refused);
  EXPECT_NE(refused.text.find("missing required key feedback"), std::string::npos) << refused.text;
}

TEST_F(AccountFlow, FeedbackIsRepeatedOnceAfterSignedOutWithTheFreshTokenAndSameBody) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  server_.forget_access_tokens();
  auto out = call("send_feedback", R"({"feedback":{"message":"Hi","kind":"idea","image":"AAAA"}})");
  ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
  auto calls = server_.requests_to("/v1/feedback");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].body, R"({"image":"AAAA","kind":"idea","message":"Hi"})");
  EXPECT_EQ(calls[1].body, calls[0].body);
  EXPECT_NE(calls[1].header("authorization"), calls[0].header("authorization"));
  EXPECT_TRUE(server_.account_token_valid(*calls[1].header("authorization")));
  EXPECT_EQ(calls[0].header("x-app-version"), std::nullopt);
  EXPECT_EQ(server_.feedback().size(), 1u);
}

TEST_F(AccountFlow, ServerRequestRenewsAtMostOnce) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  // signed_out twice: two calls, the second error is the result.
  server_.answer_once("POST", "/v1/feedback", FakeProductServer::error(401, "signed_out", "one"));
  server_.answer_once("POST", "/v1/feedback", FakeProductServer::error(401, "signed_out", "two"));
  auto r = server_request(state(), "POST", "/v1/feedback", Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(app_error_message(r.error()), "two");
  EXPECT_EQ(server_.requests_to("/v1/feedback").size(), 2u);

  // signed_out, then the renewal fails: one call, the renewal's error.
  const auto before = server_.requests_to("/v1/feedback").size();
  server_.answer_once("POST", "/v1/feedback", FakeProductServer::error(401, "signed_out", "x"));
  server_.answer_once("POST", "/v1/auth/refresh", FakeProductServer::error(503, "", ""));
  r = server_request(state(), "POST", "/v1/feedback", Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(kind_of(r.error()), "provider");
  EXPECT_EQ(r.error().status(), 503);
  EXPECT_EQ(server_.requests_to("/v1/feedback").size(), before + 1);
  // The refresh token stays for the next attempt.
  EXPECT_TRUE(store_->value("account-refresh-token"));
}

// Calls that use nothing of the answer but its success: once the server said 2xx it has done
// what was asked, however the body ends. Told offline, the user would delete or send again.
TEST_F(AccountFlow, CallsThatUseOnlyTheStatusSucceedOnA2xxWhoseBodyBrokeOff) {
  const struct {
    const char* command;
    const char* args;
    const char* method;
    const char* path;
  } cases[] = {
      {"account_start_sign_in", R"({"email":"reader@example.org"})", "POST", "/v1/auth/start"},
      {"send_feedback", R"({"feedback":{"kind":"idea"}})", "POST", "/v1/feedback"},
      {"account_sign_out", "{}", "POST", "/v1/auth/logout"},
      {"account_delete", "{}", "DELETE", "/v1/account"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(sign_in().kind, Kind::Ok);
    auto cut = ScriptedResponse::json(200, "").chunk(R"({"ok":tr)");
    cut.header("Content-Length", "4096").close_early();
    server_.answer_once(c.method, c.path, cut);
    const auto sent = server_.requests_to(c.path).size();
    const Outcome out = call(c.command, c.args);
    EXPECT_EQ(out.kind, Kind::Ok) << c.command << " " << out.value.dump();
    EXPECT_EQ(server_.requests_to(c.path).size(), sent + 1) << c.command;
  }
  EXPECT_FALSE(log_.contains("server sign-out failed"));
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);
}

TEST_F(AccountFlow, UpdateRequiredRefusesBeforeAnythingIsSent) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  const auto sent = server_.requests().size();
  server_.set_config({{"min_app_version", "1.0.0"}});
  auto out = call("remote_config");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["updateRequired"], true);
  EXPECT_TRUE(state().update_required.load());
  EXPECT_EQ(server_.requests().back().header("x-app-version"), base::kVersion);
  EXPECT_EQ(server_.requests().back().header("authorization"), std::nullopt);

  EXPECT_EQ(error_of(call("send_feedback", R"({"feedback":null})")),
            "update_required: " + std::string(kUpdateRequiredMessage));
  EXPECT_EQ(server_.requests().size(), sent + 1);

  // A failed fetch leaves the flag; a later configuration clears it.
  server_.answer_once("GET", "/v1/config", ScriptedResponse::json(503, "{}"));
  EXPECT_EQ(call("remote_config").value["kind"], "offline");
  for (const std::string& body : {std::string("not json"), nested(33, "{}")}) {
    server_.answer_once("GET", "/v1/config", ScriptedResponse::json(200, body));
    EXPECT_EQ(call("remote_config").value["kind"], "offline");
  }
  EXPECT_TRUE(state().update_required.load());
  server_.set_config({{"min_app_version", "0.9.0"}});
  EXPECT_EQ(call("remote_config").value["updateRequired"], false);
  EXPECT_FALSE(state().update_required.load());
  EXPECT_EQ(call("send_feedback", R"({"feedback":null})").kind, Kind::Ok);
}

// 500 MB answers, made as they go out: refused at the cap, and nothing of them is kept.
TEST_F(AccountFlow, OversizedAnswersAreRefusedAndNothingIsKept) {
  auto huge = [] {
    ScriptedResponse r = ScriptedResponse::json(200, "");
    r.framing = test_support::Framing::Chunked;
    return r.repeat("[" + std::string(65'534, ' ') + "]", 500'000'000 / 65'536);
  };
  const std::string too_large =
      "provider: The server's answer was larger than 4 MB, more than the app accepts.";

  // Remote configuration: offline, the flag as it was.
  state().update_required = true;
  server_.answer_once("GET", "/v1/config", huge());
  EXPECT_EQ(error_of(call("remote_config")),
            "offline: " + std::string(app_error_message(AppError::offline(""))));
  EXPECT_TRUE(state().update_required.load());
  state().update_required = false;

  // Sign-in: no session is stored.
  ASSERT_EQ(call("account_start_sign_in", fmt_email("reader@example.org")).kind, Kind::Ok);
  server_.answer_once("POST", "/v1/auth/verify", huge());
  EXPECT_EQ(
      error_of(call("account_verify_code", R"({"email":"reader@example.org","code":"123456"})")),
      too_large);
  EXPECT_FALSE(stored_row());
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);

  // The account record: refused, so the stored one is shown as it is while offline.
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  const auto row = stored_row();
  server_.answer_once("GET", "/v1/me", huge());
  const auto status = call("account_status");
  EXPECT_EQ(status.value["offline"], true) << status.value.dump();
  EXPECT_TRUE(log_.contains("account check failed; using the last known account kind=provider"));
  EXPECT_EQ(stored_row(), row);

  // Language packs: the copy from the last good answer stands.
  server_.set_packs({{"packs", Json::array()}});
  const auto packs = call("list_language_packs");
  ASSERT_EQ(packs.kind, Kind::Ok) << packs.value.dump();
  server_.answer_once("GET", "/v1/packs", huge());
  auto offline = packs.value;
  offline["offline"] = true;
  EXPECT_EQ(call("list_language_packs").value, offline);
}

TEST_F(AccountFlow, GuestSessionsKeepTheirInstallationId) {
  std::string first;
  {
    auto slots = lock_account(state());
    auto token = ensure_guest_token(state(), *slots);
    ASSERT_TRUE(token.ok());
    first = *token;
    // A valid cached token is used as it is.
    EXPECT_EQ(*ensure_guest_token(state(), *slots), first);
  }
  const auto id = store_->value("install-id");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ(Json::parse(server_.requests_to("/v1/auth/guest").at(0).body),
            Json({{"device_name", "Linux"}, {"install_id", *id}, {"platform", "linux"}}));

  // A refused guest refresh: the token is dropped and one guest sign-in follows, same id.
  drop_cached_tokens();
  server_.forget_refresh_tokens();
  {
    auto slots = lock_account(state());
    ASSERT_TRUE(ensure_guest_token(state(), *slots).ok());
  }
  EXPECT_EQ(server_.requests_to("/v1/auth/refresh").size(), 1u);
  EXPECT_EQ(server_.requests_to("/v1/auth/guest").size(), 2u);
  EXPECT_EQ(server_.install_ids(), std::set<std::string>{*id});

  // A guest refresh that fails offline is the answer: no guest sign-in.
  drop_cached_tokens();
  {
    ApiBase offline(kClosedPort);
    auto slots = lock_account(state());
    auto r = ensure_guest_token(state(), *slots);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(kind_of(r.error()), "offline");
  }
  EXPECT_EQ(server_.requests_to("/v1/auth/guest").size(), 2u);
  EXPECT_TRUE(store_->value("guest-refresh-token"));
}

TEST_F(AccountFlow, AKeychainThatCannotBeReadNeverReplacesTheInstallationId) {
  store_->put("install-id", "kept-id");
  store_->fail(Op::Read, "the keyring is locked");
  auto slots = lock_account(state());
  auto r = ensure_guest_token(state(), *slots);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(kind_of(r.error()), "internal");
  EXPECT_EQ(app_error_message(r.error()), "credential store: the keyring is locked");
  store_->fail(Op::Read, std::nullopt);
  EXPECT_EQ(store_->value("install-id"), "kept-id");
  EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(AccountFlow, RenewalRules) {
  auto slots = lock_account(state());
  const std::string guest = *ensure_guest_token(state(), *slots);

  // The cached guest token refused: only the guest slot is emptied and renewed.
  auto fresh = renew_access_token(state(), *slots, guest);
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(*fresh, guest);
  EXPECT_EQ(slots->guest->token, *fresh);

  // A token in neither slot (already renewed by someone else): the current guest
  // token, nothing sent, never signed_out.
  const auto sent = server_.requests().size();
  auto again = renew_access_token(state(), *slots, guest);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *fresh);
  EXPECT_EQ(server_.requests().size(), sent);
}

TEST_F(AccountFlow, AnAccountRefreshRefusedSignsOutLocally) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  drop_cached_tokens();
  server_.forget_refresh_tokens();
  auto slots = lock_account(state());
  auto r = account_session(state(), *slots);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(kind_of(r.error()), "signed_out");
  EXPECT_EQ(app_error_message(r.error()), "Please sign in again.");
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);
  EXPECT_FALSE(stored_row());
  // The log says why, once: a later call finds no session to renew.
  EXPECT_FALSE(account_session(state(), *slots).ok());
  std::size_t said = 0;
  for (const auto& line : log_.lines()) {
    if (line.find("WARN zorvane_lib::account: session renewal refused; signed out on this "
                  "device") != std::string::npos) {
      ++said;
    }
  }
  EXPECT_EQ(said, 1u);
  // Signing out with no entry left succeeds.
  EXPECT_TRUE(sign_out_locally(state(), *slots).ok());
}

// A sign-out that failed leaves the device signed in: the log must not say otherwise.
TEST_F(AccountFlow, ARefusedRenewalWhoseSignOutFailsIsNotLoggedAsSignedOut) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  drop_cached_tokens();
  server_.forget_refresh_tokens();
  store_->fail(secrets::MemorySecretStore::Op::Delete, "keychain locked");
  auto slots = lock_account(state());
  ASSERT_FALSE(account_session(state(), *slots).ok());
  EXPECT_TRUE(store_->value("account-refresh-token"));
  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.find("signed out on this device"), std::string::npos) << line;
  }
}

// Two sessions of one device (the window and a command run beside it) on one data folder and
// keychain, both without an access token at the same moment. The server takes each refresh
// token once, so the two must not both renew with the same one.
TEST_F(AccountFlow, TwoSessionsOfOneDeviceRenewingTogetherStaySignedIn) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  HeadlessShell other;
  ASSERT_TRUE(other.setup(store_).ok());
  drop_cached_tokens();
  // Either both renewals reach the server before it answers, or the second waits for the
  // first: the hold ends at whichever comes first.
  server_.hold_refreshes(2, 2s);
  auto first = shell_.invoke("account_status", "{}");
  auto second = other.invoke("account_status", "{}");
  for (auto* pending : {&first, &second}) {
    const Outcome out = pending->get();
    ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
    EXPECT_EQ(out.value["signedIn"], true) << out.value.dump();
    EXPECT_EQ(out.value["offline"], false) << out.value.dump();
  }
  EXPECT_TRUE(store_->value("account-refresh-token"));
  EXPECT_TRUE(stored_row());
  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.find("signed out on this device"), std::string::npos) << line;
  }
  // The token left stored is the one the server holds: a third session renews with it.
  HeadlessShell third;
  ASSERT_TRUE(third.setup(store_).ok());
  EXPECT_EQ(third.invoke_wait("account_status").value["signedIn"], true);
}

// A renewal refused because another session of this device renewed first, when the two could
// not take turns: the token that session stored is used, and nothing is signed out. Only a
// refusal of the token still stored signs out.
TEST_F(AccountFlow, ARefusedRenewalUsesATokenStoredMeanwhile) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  drop_cached_tokens();
  renewed_elsewhere_meanwhile();
  auto slots = lock_account(state());
  auto token = account_session(state(), *slots);
  ASSERT_TRUE(token.ok()) << app_error_message(token.error());
  EXPECT_EQ(*token, "fresh");
  const auto refreshes = server_.requests_to("/v1/auth/refresh");
  ASSERT_EQ(refreshes.size(), 2u);
  EXPECT_EQ(Json::parse(refreshes[1].body)["refresh_token"], "newer");
  EXPECT_EQ(store_->value("account-refresh-token"), "newest");
  EXPECT_TRUE(stored_row());
}

// The renewal turn of another process of this device, held until this goes: a process
// stopped while renewing (Ctrl-Z, a debugger) holds it as long as it stays stopped.
class HeldTurn {
 public:
  explicit HeldTurn(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_GE(fd_.get(), 0) << file;
    EXPECT_EQ(::flock(fd_.get(), LOCK_EX | LOCK_NB), 0) << file;
  }

 private:
  base::files::Fd fd_;
};

std::filesystem::path session_lock_of(const AppState& state) {
  return state.library_dir.parent_path() / "session.lock";
}

// A renewal whose turn never comes gives up after its wait: offline, nothing sent with a token
// the holder may be sending, and the device stays signed in.
TEST_F(AccountFlow, ARenewalWhoseTurnNeverComesEndsOfflineAndStaysSignedIn) {
  const struct {
    const char* session;
    const char* entry;
    AppResult<std::string> (*renew)(AppState&, SessionTokens&);
  } cases[] = {
      {"account", "account-refresh-token", account_session},
      {"guest", "guest-refresh-token", ensure_guest_token},
  };
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  ASSERT_TRUE(ensure_guest_token(state(), *lock_account(state())).ok());
  state().session_turns.wait = 200ms;
  for (const auto& c : cases) {
    drop_cached_tokens();
    const auto stored = store_->value(c.entry);
    ASSERT_TRUE(stored) << c.session;
    const auto sent = server_.requests().size();
    std::future<AppResult<std::string>> renewal;
    {
      const HeldTurn holder(session_lock_of(state()));
      renewal = std::async(std::launch::async, [&] {
        auto slots = lock_account(state());
        return c.renew(state(), *slots);
      });
      // Only a wait without end gets here; letting go then lets the test end.
      if (renewal.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << c.session << ": still waiting for the turn after 30 s";
      }
    }
    const auto r = renewal.get();
    ASSERT_FALSE(r.ok()) << c.session;
    EXPECT_EQ(kind_of(r.error()), "offline") << c.session;
    EXPECT_EQ(r.error().text(), "the session was being renewed elsewhere") << c.session;
    EXPECT_EQ(server_.requests().size(), sent) << c.session;
    EXPECT_EQ(store_->value(c.entry), stored) << c.session;
    EXPECT_TRUE(stored_row()) << c.session;
  }
  EXPECT_TRUE(server_.requests_to("/v1/auth/refresh").empty());
  EXPECT_FALSE(log_.contains("signed out on this device"));
}

// A device with no account has no session to renew: what it asks of the account never waits
// for a renewal turn another process holds.
TEST_F(AccountFlow, WithoutAnAccountNothingWaitsForTheTurn) {
  state().session_turns.wait = 1h;
  const struct {
    const char* command;
    const char* answer;
  } rows[] = {
      {"account_status", R"({"signedIn":false,"account":null,"offline":false})"},
      {"account_sign_out", "null"},
  };
  for (const auto& row : rows) {
    std::future<Outcome> out;
    {
      const HeldTurn holder(session_lock_of(state()));
      out = std::async(std::launch::async, [&] { return call(row.command); });
      // Only a wait for the turn gets here; letting go then lets the test end.
      if (out.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << row.command << ": still waiting for the turn after 30 s";
      }
    }
    const Outcome got = out.get();
    ASSERT_EQ(got.kind, Kind::Ok) << row.command << " " << got.value.dump();
    EXPECT_EQ(got.value.dump(), row.answer) << row.command;
  }
  EXPECT_TRUE(server_.requests().empty());
}

// Renewals queued behind one that waited in vain (the window's commands, one after another on the
// account lock) wait only briefly while the holder keeps its turn: a stopped holder would
// otherwise cost each of them a whole wait. The first turn taken ends that.
TEST_F(AccountFlow, AfterAWaitInVainTheNextRenewalsWaitOnlyBriefly) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  auto renew = [&] {
    drop_cached_tokens();
    auto slots = lock_account(state());
    return account_session(state(), *slots);
  };
  {
    const HeldTurn holder(session_lock_of(state()));
    state().session_turns.wait = 200ms;
    auto first = renew();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().text(), "the session was being renewed elsewhere");
    // A wait this long would outlast the test: only the brief one ends it.
    state().session_turns.wait = 1h;
    for (int queued = 0; queued < 3; ++queued) {
      auto next = std::async(std::launch::async, renew);
      if (next.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "renewal " << queued << " still waiting after 30 s";
        return;  // the holder lets go as this ends, and the renewal goes on
      }
      auto r = next.get();
      ASSERT_FALSE(r.ok()) << queued;
      EXPECT_EQ(kind_of(r.error()), "offline") << queued;
    }
  }
  EXPECT_TRUE(server_.requests_to("/v1/auth/refresh").empty());
  // The holder let go: the turn is taken, and a holder that comes next is waited for in full,
  // past the brief wait (a machine too busy to start the renewal at once can only hide a fault).
  auto token = renew();
  ASSERT_TRUE(token.ok()) << app_error_message(token.error());
  auto holder = std::make_unique<HeldTurn>(session_lock_of(state()));
  auto next = std::async(std::launch::async, renew);
  std::this_thread::sleep_for(3s);
  holder.reset();
  token = next.get();
  ASSERT_TRUE(token.ok()) << app_error_message(token.error());
  EXPECT_TRUE(stored_row());
}

// Where the turn's file cannot be opened, renewals go on without turns and the log says so,
// once. A refusal of a token another process replaced meanwhile still signs nothing out.
TEST_F(AccountFlow, WithoutTurnsTheLogSaysSoOnceAndOnlyTheStoredTokenRefusedSignsOut) {
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  std::filesystem::create_directory(session_lock_of(state()));
  renewed_elsewhere_meanwhile();
  for (int renewal = 0; renewal < 2; ++renewal) {
    drop_cached_tokens();
    auto slots = lock_account(state());
    auto token = account_session(state(), *slots);
    ASSERT_TRUE(token.ok()) << app_error_message(token.error());
    EXPECT_EQ(*token, "fresh");
  }
  EXPECT_TRUE(stored_row());
  // A refusal of the token still stored ends the session.
  server_.http().on("POST", "/v1/auth/refresh",
                    FakeProductServer::error(401, "signed_out", "over"));
  drop_cached_tokens();
  {
    auto slots = lock_account(state());
    auto token = account_session(state(), *slots);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(kind_of(token.error()), "signed_out");
  }
  EXPECT_FALSE(stored_row());
  EXPECT_EQ(store_->value("account-refresh-token"), std::nullopt);
  std::size_t said = 0;
  for (const auto& line : log_.lines()) {
    if (line.find("WARN zorvane_lib::account: session renewals cannot take turns with the "
                  "device's other processes") != std::string::npos) {
      ++said;
      EXPECT_NE(line.find("error=Is a directory"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(said, 1u);
}

TEST_F(AccountFlow, AnAnswerLeavingFromAnotherHostNeverCarriesTheBearer) {
  test_support::FakeHttpServer other;
  ASSERT_EQ(sign_in().kind, Kind::Ok);
  server_.answer_once("POST", "/v1/feedback",
                      ScriptedResponse::redirect(307, other.url() + "/v1/feedback"));
  auto out = call("send_feedback", R"({"feedback":"x"})");
  EXPECT_EQ(out.kind, Kind::Error);
  EXPECT_EQ(other.request_count(), 0u);
}

}  // namespace
}  // namespace zorvane::account
