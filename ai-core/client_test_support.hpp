#pragma once
// Shared by the client tests: a fake provider, an HTTP client and a delta recorder.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ai-core/ai_error.hpp"
#include "ai-core/completion.hpp"
#include "base/http.hpp"
#include "tests/support/fake_http_server.hpp"

namespace zorvane::ai_core::fakes {

using test_support::FakeHttpServer;
using test_support::Framing;
using test_support::ScriptedResponse;

inline base::http::ClientHandle http_client() {
  return std::make_shared<const base::http::Client>("zorvane-test/1");
}

// One event carrying `data`.
inline std::string sse(std::string_view data) { return "data: " + std::string(data) + "\n\n"; }

// A stream whose bytes go out as the given writes.
inline ScriptedResponse event_stream(const std::vector<std::string>& writes,
                                     Framing framing = Framing::Chunked) {
  ScriptedResponse r;
  r.status = 200;
  r.framing = framing;
  r.header("Content-Type", "text/event-stream");
  for (const auto& w : writes) r.chunk(w);
  return r;
}

struct Deltas {
  std::vector<std::string> pieces;
  OnDelta callback() {
    return [this](std::string_view piece) { pieces.emplace_back(piece); };
  }
  std::string joined() const {
    std::string out;
    for (const auto& p : pieces) out += p;
    return out;
  }
};

// A port on which nothing listens (the server is gone once this returns).
inline std::string closed_port_url() {
  FakeHttpServer gone;
  return gone.url();
}

inline CompletionRequest text_request(std::string model = "model-x") {
  CompletionRequest r;
  r.model = std::move(model);
  r.system = "sys";
  r.parts.push_back(ContentPart::text("hello"));
  r.max_tokens = 100;
  return r;
}

// A provider's error answers and what each key-based client makes of them, streamed and whole
// alike (the clients share the reading of error answers). `path` is where the client posts.
template <class Client>
void expect_provider_errors(FakeHttpServer& server, const std::string& path, const Client& client) {
  struct Case {
    ScriptedResponse response;
    AiError expected;
  };
  const std::vector<Case> cases = {
      {ScriptedResponse::json(400, R"({"error":{"message":"API key not valid"}})"),
       AiError::provider("The API key was rejected: API key not valid", 401)},
      {ScriptedResponse::json(
           400,
           R"([{"error":{"message":"API key not valid.","details":[{"reason":"API_KEY_INVALID"}]}}])"),
       AiError::provider("The API key was rejected: API key not valid.", 401)},
      {ScriptedResponse::json(
           401,
           R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
       AiError::provider("The API key was rejected: invalid x-api-key", 401)},
      {ScriptedResponse::json(401, R"({"error":{"message":"Incorrect API key"}})"),
       AiError::provider("The API key was rejected: Incorrect API key", 401)},
      {ScriptedResponse::json(403, R"({"error":{"message":"forbidden"}})"),
       AiError::provider("The API key was rejected: forbidden", 403)},
      {ScriptedResponse::json(429, R"({"error":{"type":"rate_limit_error"}})"),
       AiError::rate_limited()},
      {ScriptedResponse::json(529, R"({"error":{"type":"overloaded_error"}})"),
       AiError::rate_limited()},
      {ScriptedResponse::text(503, "no healthy upstream"), AiError::provider("HTTP 503", 503)},
      {ScriptedResponse::json(400, R"({"error":{"message":"messages: too long"}})"),
       AiError::provider("messages: too long", 400)},
      // Not followed: the key stays with the host it was given for.
      {ScriptedResponse::redirect(307, "http://127.0.0.2:1/elsewhere"),
       AiError::provider("HTTP 307", 307)},
  };
  Deltas deltas;
  const std::size_t sent_before = server.request_count();
  for (const auto& c : cases) {
    server.on("POST", path, c.response);
    auto streamed = client.complete(text_request(), deltas.callback());
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error(), c.expected);
    auto whole = client.complete(text_request(), {});
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error(), c.expected);
  }
  EXPECT_TRUE(deltas.pieces.empty());
  // Each call went out once: an error answer is not retried.
  EXPECT_EQ(server.request_count() - sent_before, cases.size() * 2);
}

}  // namespace zorvane::ai_core::fakes

namespace zorvane::ai_core {
inline void PrintTo(const AiError& e, std::ostream* os) { *os << describe(e); }
}  // namespace zorvane::ai_core
