/*
 * Checks the fake product server end to end over real HTTP. A test adds its own endpoint that
 * judges bearer tokens through the server's session check, then signs in through the verify route.
 * It confirms that access tokens pass and forged ones fail, that a refresh token is accepted once,
 * that unknown paths answer 404, and that requests are recorded per path.
 */
#include "tests/support/fake_product_server.hpp"

#include <gtest/gtest.h>

#include "base/http.hpp"

namespace zorvane::test_support {
namespace {

base::http::Response send(const std::string& method, const std::string& url,
                          const std::string& body = {}, const std::string& bearer = {}) {
  // One client is shared by every call in this file; being static, it is built on the first call
  // only.
  static const base::http::Client client("test");
  base::http::Request request;
  request.method = method;
  request.url = url;
  request.body = body;
  if (!bearer.empty()) request.headers.emplace_back("Authorization", "Bearer " + bearer);
  request.timeout = std::chrono::seconds(10);
  auto r = client.send(request);
  EXPECT_TRUE(r.ok());
  // On a transport failure the test is marked failed but goes on with an empty response, so the
  // status comparisons below fail instead of dereferencing an error.
  return r.ok() ? *r : base::http::Response{};
}

TEST(FakeProductServer, OtherSubsystemsAddEndpointsThatSeeTheSessions) {
  FakeProductServer server;
  server.http().on("POST", "/v1/ai/word", [&](const RecordedRequest& r) {
    // A request without an authorization header is judged with an empty string.
    const bool ok = server.account_token_valid(r.header("authorization").value_or(""));
    return ok ? ScriptedResponse::json(200, R"({"word":"Haus"})")
              : FakeProductServer::error(401, "signed_out");
  });

  auto verify =
      send("POST", server.url() + "/v1/auth/verify", R"({"email":"a@b.c","code":"123456"})");
  ASSERT_EQ(verify.status, 200);
  const auto tokens = nlohmann::json::parse(verify.body);
  EXPECT_EQ(tokens["user"]["email"], "a@b.c");
  EXPECT_EQ(tokens["expires_in"], 900);

  const std::string access = tokens["access_token"];
  EXPECT_EQ(send("POST", server.url() + "/v1/ai/word", "{}", access).status, 200);
  EXPECT_EQ(send("POST", server.url() + "/v1/ai/word", "{}", "forged").status, 401);

  // A refresh token works once: it is replaced by the answer's.
  const std::string refresh_body =
      R"({"refresh_token":")" + tokens["refresh_token"].get<std::string>() + "\"}";
  EXPECT_EQ(send("POST", server.url() + "/v1/auth/refresh", refresh_body).status, 200);
  auto again = send("POST", server.url() + "/v1/auth/refresh", refresh_body);
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(nlohmann::json::parse(again.body)["error"], "signed_out");

  EXPECT_EQ(send("GET", server.url() + "/v1/unknown").status, 404);
  // Both bearer calls count, the refused one included, so requests are recorded whatever the
  // handler answers.
  EXPECT_EQ(server.requests_to("/v1/ai/word").size(), 2u);
}

}  // namespace
}  // namespace zorvane::test_support
