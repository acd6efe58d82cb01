/*
 * Tests the OpenAI-style client in two layers: the pure functions (request body per flavor, usage
 * counting, provider and transport error mapping) on fixed inputs, and the client itself against a
 * FakeHttpServer scripted with whole JSON answers or event streams. Client cases cover cuts inside
 * characters and line endings, mid-stream refusals, short bodies, refused sends and cancellation.
 * Within one test the fixture's server keeps counting requests and disconnects.
 */
#include "ai-core/openai.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ai-core/client_test_support.hpp"
#include "ai-core/provider_errors.hpp"

namespace zorvane::ai_core {
namespace {

using namespace fakes;
using base::Json;

// An image part ahead of a text part shows that parts keep their order in the user message.
CompletionRequest image_request() {
  CompletionRequest r;
  r.model = "m";
  r.system = "S";
  r.parts = {ContentPart::image("image/png", "AAA"), ContentPart::text("T")};
  r.max_tokens = 5;
  return r;
}

// The expected strings show the written key order: "image_url" before "type", "messages" before
// "model", and a schema's object keys reordered while its "required" array keeps ["b","a"].
TEST(OpenAiRequestBody, KeysInByteOrderAndFlavourRules) {
  const Json schema = Json{{"type", "object"}, {"required", Json::array({"b", "a"})}};
  struct Case {
    const char* name;
    OpenAiFlavor flavor;
    std::optional<std::string> effort;
    bool with_schema;
    bool stream;
    std::string body;
  };
  const std::string messages =
      R"("messages":[{"content":"S","role":"system"},{"content":[{"image_url":{"url":"data:image/png;base64,AAA"},"type":"image_url"},{"text":"T","type":"text"}],"role":"user"}])";
  // The cases cover each flavor rule: the configured endpoint drops effort, Gemini takes effort
  // and a strict schema, and DeepSeek disables thinking only when no effort is given.
  const std::vector<Case> cases = {
      {"configured endpoint never gets an effort", OpenAiFlavor::OpenAiCompatible, "high", false,
       true,
       "{" + messages + R"(,"model":"m","stream":true,"stream_options":{"include_usage":true}})"},
      {"gemini: effort and a strict schema", OpenAiFlavor::Gemini, "low", true, false,
       "{" + messages +
           R"(,"model":"m","reasoning_effort":"low","response_format":{"json_schema":{"name":"result","schema":{"required":["b","a"],"type":"object"},"strict":true},"type":"json_schema"},"stream":false})"},
      {"deepseek without effort: thinking disabled", OpenAiFlavor::DeepSeek, std::nullopt, false,
       false, "{" + messages + R"(,"model":"m","stream":false,"thinking":{"type":"disabled"}})"},
      {"deepseek with effort: no thinking key", OpenAiFlavor::DeepSeek, "medium", false, true,
       "{" + messages +
           R"(,"model":"m","reasoning_effort":"medium","stream":true,"stream_options":{"include_usage":true}})"},
  };
  for (const auto& c : cases) {
    CompletionRequest r = image_request();
    r.effort = c.effort;
    if (c.with_schema) r.response_schema = schema;
    EXPECT_EQ(openai_request_body(r, c.flavor, c.stream).dump(), c.body) << c.name;
  }
}

// The schema goes into the system text after an instruction line and a blank line, and the format
// falls back to a plain JSON object.
TEST(OpenAiRequestBody, DeepSeekGetsTheSchemaAsAnInstruction) {
  CompletionRequest r = image_request();
  r.response_schema = Json{{"type", "object"}, {"required", Json::array({"b", "a"})}};
  Json body = openai_request_body(r, OpenAiFlavor::DeepSeek, false);
  EXPECT_EQ(body["response_format"].dump(), R"({"type":"json_object"})");
  EXPECT_EQ(body["thinking"].dump(), R"({"type":"disabled"})");
  EXPECT_EQ(body["messages"][0]["content"],
            "S\n\nReply with a single JSON object, and nothing else, that conforms to this JSON "
            "Schema:\n{\"required\":[\"b\",\"a\"],\"type\":\"object\"}");
}

// Expected usage lists input, cache-read, a third count that stays 0 here, and output. In the
// first case, 100 prompt less 30 cached gives input 70, and 150 total less 100 prompt gives output
// 50, above the stated 20.
TEST(OpenAiUsage, CountsCacheAndReasoning) {
  struct Case {
    const char* usage;
    std::optional<TokenUsage> expected;
  };
  // Cached 30 is clamped to prompt 10. A total of 12 adds only 2, under completion 5. A cached
  // count of -1 is not a count, so prompt_cache_hit_tokens 2 is used instead. A fractional
  // completion with a total under the prompt gives output 0. A negative, fractional or missing
  // prompt_tokens, or a non-object, gives nothing.
  for (
      const Case& c : std::vector<Case>{
          {R"({"prompt_tokens":100,"prompt_tokens_details":{"cached_tokens":30},"completion_tokens":20,"total_tokens":150})",
           TokenUsage{70, 30, 0, 50}},
          {R"({"prompt_tokens":10,"prompt_tokens_details":{"cached_tokens":30},"completion_tokens":5})",
           TokenUsage{0, 10, 0, 5}},
          {R"({"prompt_tokens":10,"prompt_cache_hit_tokens":4,"completion_tokens":5,"total_tokens":12})",
           TokenUsage{6, 4, 0, 5}},
          {R"({"prompt_tokens":10,"prompt_tokens_details":{"cached_tokens":-1},"prompt_cache_hit_tokens":2})",
           TokenUsage{8, 2, 0, 0}},
          {R"({"prompt_tokens":10,"completion_tokens":2.5,"total_tokens":3})",
           TokenUsage{10, 0, 0, 0}},
          {R"({"prompt_tokens":-1,"completion_tokens":2})", std::nullopt},
          {R"({"prompt_tokens":1.0})", std::nullopt},
          {R"({"completion_tokens":2})", std::nullopt},
          {R"(null)", std::nullopt},
          {R"([1])", std::nullopt},
      }) {
    EXPECT_EQ(parse_openai_usage(Json::parse(c.usage)), c.expected) << c.usage;
  }
}

// A 400 whose message says the key is invalid, in object or array form, is reported as a rejected
// key with status 401. 401 and 403 become rejected keys that keep their status. 429 and 529 are
// rate limits. A body without a string message falls back to "HTTP <status>".
TEST(ProviderErrors, StatusAndBodyDecide) {
  struct Case {
    int status;
    const char* body;
    AiError expected;
  };
  for (
      const Case& c : std::vector<Case>{
          {400, R"({"error":{"message":"API key not valid. Please pass a valid API key."}})",
           AiError::provider(
               "The API key was rejected: API key not valid. Please pass a valid API key.", 401)},
          {400,
           R"([{"error":{"code":400,"message":"Bad key","status":"INVALID_ARGUMENT","details":[{"reason":"API_KEY_INVALID"}]}}])",
           AiError::provider("The API key was rejected: Bad key", 401)},
          {400, R"({"error":{"message":"max_tokens too large"}})",
           AiError::provider("max_tokens too large", 400)},
          {401, R"({"error":{"message":"invalid x-api-key"}})",
           AiError::provider("The API key was rejected: invalid x-api-key", 401)},
          {403, "forbidden", AiError::provider("The API key was rejected: HTTP 403", 403)},
          {429, R"({"error":{"message":"slow down"}})", AiError::rate_limited()},
          {529, R"({"type":"error","error":{"type":"overloaded_error"}})", AiError::rate_limited()},
          {503, "<html>Service Unavailable</html>", AiError::provider("HTTP 503", 503)},
          {500, R"({"error":{"message":42}})", AiError::provider("HTTP 500", 500)},
          // The array shape is tried only when the object pointer finds nothing.
          {500, R"({"error":{"message":null},"0":{"error":{"message":"x"}}})",
           AiError::provider("HTTP 500", 500)},
          {404, "", AiError::provider("HTTP 404", 404)},
      }) {
    EXPECT_EQ(extract_provider_error(static_cast<std::uint16_t>(c.status), c.body), c.expected)
        << c.status << " " << c.body;
  }
}

// Connection, timeout and other send errors are network failures, while an invalid request is a
// provider error with status 0. With the second argument true, an Other error also becomes a
// provider error with status 0, but a timeout stays a network failure.
TEST(ProviderErrors, TransportFailures) {
  using base::http::Error;
  using base::http::ErrorKind;
  EXPECT_EQ(request_error_to_ai_error(Error{ErrorKind::Connect, "refused"}),
            AiError::network("refused"));
  EXPECT_EQ(request_error_to_ai_error(Error{ErrorKind::Timeout, "timed out"}, true),
            AiError::network("timed out"));
  EXPECT_EQ(request_error_to_ai_error(Error{ErrorKind::Other, "send failed"}),
            AiError::network("send failed"));
  EXPECT_EQ(request_error_to_ai_error(Error{ErrorKind::InvalidRequest, "bad URL"}),
            AiError::provider("bad URL", 0));
  EXPECT_EQ(request_error_to_ai_error(Error{ErrorKind::Other, "partial body"}, true),
            AiError::provider("partial body", 0));
}

// Clients point at the fake server's "/v1", so every request lands on "/v1/chat/completions"; the
// default key is "sk-test".
class OpenAiClientTest : public ::testing::Test {
 protected:
  OpenAiCompatibleClient client(OpenAiFlavor flavor = OpenAiFlavor::OpenAiCompatible,
                                std::optional<std::string> key = "sk-test") {
    return OpenAiCompatibleClient(server.url() + "/v1", std::move(key), http_client(), flavor);
  }
  void answer(ScriptedResponse response) { server.on("POST", "/v1/chat/completions", response); }

  FakeHttpServer server;
  Deltas deltas;
};

// The stream mixes a comment line, CR LF endings, non-JSON data, a named event, an empty piece, a
// usage chunk with no choices, and a chunk after [DONE] that must not be read.
TEST_F(OpenAiClientTest, StreamedAnswerAcrossAwkwardChunks) {
  const std::string body =
      ": keep-alive comment\r\n\r\n"
      "data: "
      "{\"model\":\"models/"
      "gemini-x\",\"usage\":null,\"choices\":[{\"delta\":{\"content\":\"Hé\"}}]}\r\n\r\n"
      "data: keep-alive\n\n"
      "event: ignored-name\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"llo ☃\"},\"finish_reason\":\"length\"}]}\n\n"
      "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":9,\"completion_tokens\":3}}\n\n"
      "data: [DONE]\n\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"after done\"}}]}\n\n";
  // Cut inside the "é" and inside the snowman, and across the CR LF pairs.
  std::vector<std::string> writes;
  // One past the start of "é" falls between its two UTF-8 bytes.
  const std::size_t e_acute = body.find("é") + 1;
  // Two past the start of "☃" falls inside its three UTF-8 bytes.
  const std::size_t snowman = body.find("☃") + 2;
  // One past the first CR splits the CR LF pair across two writes.
  const std::size_t crlf = body.find("\r\n") + 1;
  writes = {body.substr(0, crlf), body.substr(crlf, e_acute - crlf),
            body.substr(e_acute, snowman - e_acute), body.substr(snowman)};
  answer(event_stream(writes));

  auto r = client(OpenAiFlavor::Gemini).complete(text_request(), deltas.callback());
  ASSERT_TRUE(r) << describe(r.error());
  // The pieces arrive whole despite the cuts, the empty piece included, and "after done" never
  // appears.
  EXPECT_EQ(deltas.pieces, (std::vector<std::string>{"Hé", "", "llo ☃"}));
  EXPECT_EQ(r->text, deltas.joined());
  EXPECT_EQ(r->model, "gemini-x");
  // Usage comes from the late chunk with empty choices: 9 prompt tokens as input and 3 as output.
  EXPECT_EQ(r->usage, (TokenUsage{9, 0, 0, 3}));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // A callback was given, so the sent body is the streaming form.
  EXPECT_EQ(requests[0].body,
            openai_request_body(text_request(), OpenAiFlavor::Gemini, true).dump());
}

TEST_F(OpenAiClientTest, StreamWithAFinishReasonButNoDoneEndsWithWhatCame) {
  // The model's own end came; only "[DONE]" is missing. (A stream cut before either fails.)
  answer(event_stream({sse(R"({"choices":[{"delta":{"content":"a"}}]})"),
                       sse(R"({"model":"models/","choices":[{"delta":{"content":"b"}}]})"),
                       sse(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"),
                       "data: {\"choices\":[{\"delta\":{\"content\":\"never\"}}]}\n"},
                      Framing::Close));
  // The stream ends when the connection closes; the last data line has no blank line after it, so
  // it never forms an event and "never" is not read.
  auto r = client().complete(text_request(), deltas.callback());
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_EQ(r->text, "ab");
  // "models/" with nothing after it leaves an empty model, and no usage chunk came, so usage stays
  // zero.
  EXPECT_EQ(r->model, "");
  EXPECT_EQ(r->usage, TokenUsage{});
}

TEST_F(OpenAiClientTest, ContentFilterRefusesAfterTextAlreadyPassedOn) {
  answer(event_stream({sse(R"({"choices":[{"delta":{"content":"partial"}}]})") +
                       sse(R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})") +
                       sse(R"({"choices":[{"delta":{"content":"unread"}}]})")}));
  auto r = client().complete(text_request(), deltas.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AiError::refusal(""));
  // The text was passed on before the filter arrived, and nothing after the filter is read.
  EXPECT_EQ(deltas.pieces, std::vector<std::string>{"partial"});
}

// In the first case the usage output is 9 - 5 = 4, which overrides completion_tokens 1.
TEST_F(OpenAiClientTest, WholeAnswers) {
  struct Case {
    const char* name;
    std::string body;
    base::Result<CompletionResult, AiError> expected;
  };
  const std::vector<Case> cases = {
      {"text with its spaces, usage and model",
       R"({"model":"models/gemini-2","choices":[{"message":{"content":"  Hallo "},"finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":1,"total_tokens":9}})",
       CompletionResult{"  Hallo ", "gemini-2", TokenUsage{5, 0, 0, 4}}},
      {"no model: the request's", R"({"choices":[{"message":{"content":"x"}}]})",
       CompletionResult{"x", "model-x", TokenUsage{}}},
      {"blank content", R"({"choices":[{"message":{"content":" \n "}}]})",
       base::err(AiError::invalid_response("empty response"))},
      {"no content", R"({"choices":[]})", base::err(AiError::invalid_response("empty response"))},
      {"content filter",
       R"({"choices":[{"message":{"content":"x"},"finish_reason":"content_filter"}]})",
       base::err(AiError::refusal(""))},
  };
  for (const auto& c : cases) {
    answer(ScriptedResponse::json(200, c.body));
    // An empty callback asks for the whole answer.
    auto r = client().complete(text_request(), {});
    ASSERT_EQ(r.ok(), c.expected.ok()) << c.name;
    if (r) {
      EXPECT_EQ(*r, *c.expected) << c.name;
    } else {
      EXPECT_EQ(r.error(), c.expected.error()) << c.name;
    }
  }
  // The last non-streaming request carries "stream": false and no stream_options.
  auto last = server.requests().back();
  EXPECT_EQ(Json::parse(last.body)["stream"], false);
  EXPECT_FALSE(Json::parse(last.body).contains("stream_options"));
}

TEST_F(OpenAiClientTest, WholeAnswerThatIsNotJsonIsAProviderErrorWithStatusZero) {
  // A 200 with an HTML body cannot be decoded, which gives a provider error with status 0 and a
  // body-decoding message.
  answer(ScriptedResponse::text(200, "<html>gateway</html>"));
  auto r = client().complete(text_request(), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().variant(), AiError::Variant::Provider);
  EXPECT_EQ(r.error().status(), 0);
  EXPECT_TRUE(r.error().text().starts_with("error decoding response body")) << r.error().text();
}

TEST_F(OpenAiClientTest, ProviderErrorTableStreamedAndWhole) {
  // Runs the shared provider-error expectations against this endpoint.
  expect_provider_errors(server, "/v1/chat/completions", client());
}

TEST_F(OpenAiClientTest, RefusedBeforeSending) {
  // A model of spaces and a tab counts as blank.
  auto blank_model = client().complete(text_request("  \t"), deltas.callback());
  ASSERT_FALSE(blank_model);
  EXPECT_EQ(
      blank_model.error(),
      AiError::internal("Choose a model for the OpenAI-compatible provider in Settings → AI."));

  // A key containing CR LF cannot become a header: the call fails with status 0, nothing reaches
  // the server, and the error text does not contain the key.
  auto bad_key =
      client(OpenAiFlavor::DeepSeek, "sk-abc\r\nX-Injected: 1").complete(text_request(), {});
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().variant(), AiError::Variant::Provider);
  EXPECT_EQ(bad_key.error().status(), 0);
  EXPECT_EQ(bad_key.error().text().find("sk-abc"), std::string::npos);
  EXPECT_EQ(server.request_count(), 0u);

  // A tab is a legal header character; spaces around a model name are kept.
  answer(ScriptedResponse::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
  ASSERT_TRUE(client(OpenAiFlavor::OpenAiCompatible, "a\tb").complete(text_request(" m "), {}));
  EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer a\tb");
  EXPECT_EQ(Json::parse(server.requests().at(0).body)["model"], " m ");
}

TEST_F(OpenAiClientTest, WithoutAKeyNoAuthorizationIsSent) {
  answer(ScriptedResponse::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
  ASSERT_TRUE(client(OpenAiFlavor::OpenAiCompatible, std::nullopt).complete(text_request(), {}));
  EXPECT_FALSE(server.requests().at(0).header("authorization"));
}

// The announced length is longer than what is sent before the connection closes, so the call fails
// with a provider error even though "a" was already passed on.
TEST_F(OpenAiClientTest, BodyCutShortIsAFailureNotAnAnswer) {
  ScriptedResponse r =
      event_stream({sse(R"({"choices":[{"delta":{"content":"a"}}]})")}, Framing::ContentLength);
  r.close_early().chunk("never sent");
  answer(r);
  auto result = client().complete(text_request(), deltas.callback());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().variant(), AiError::Variant::Provider);
  EXPECT_EQ(result.error().status(), 0);
  EXPECT_EQ(deltas.pieces, std::vector<std::string>{"a"});
}

TEST_F(OpenAiClientTest, NothingListening) {
  // Nothing listens on this port, so both the streamed and the whole call fail as network errors.
  OpenAiCompatibleClient c(closed_port_url(), "k", http_client(), OpenAiFlavor::DeepSeek);
  auto streamed = c.complete(text_request(), deltas.callback());
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().variant(), AiError::Variant::Network);
  auto whole = c.complete(text_request(), {});
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().variant(), AiError::Variant::Network);
}

TEST_F(OpenAiClientTest, CancellingStopsTheTransferAndClosesTheConnection) {
  ScriptedResponse r = event_stream({sse(R"({"choices":[{"delta":{"content":"first"}}]})")});
  // The callback cancels after the first piece; the second chunk is scripted after a stall and
  // must never arrive.
  r.stall().chunk(sse(R"({"choices":[{"delta":{"content":"never"}}]})"));
  answer(r);
  CancelToken cancel;
  OnDelta on_delta = [&](std::string_view piece) {
    deltas.pieces.emplace_back(piece);
    cancel.cancel();
  };
  auto result = client().complete(text_request(), on_delta, &cancel);
  EXPECT_FALSE(result);
  EXPECT_EQ(deltas.pieces, std::vector<std::string>{"first"});
  // Cancelling must also close the connection, which the server sees as a disconnect.
  EXPECT_TRUE(server.wait_for_client_disconnects(1));

  // Cancelled from another thread while nothing arrives.
  CancelToken other;
  answer(event_stream({}).stall());
  std::thread canceller([&] {
    // Counts accumulate within this test: the second request is this call, and the second
    // disconnect is its own.
    server.wait_for_requests(2);
    other.cancel();
  });
  auto stalled = client().complete(text_request(), deltas.callback(), &other);
  canceller.join();
  EXPECT_FALSE(stalled);
  EXPECT_TRUE(server.wait_for_client_disconnects(2));
}

}  // namespace
}  // namespace zorvane::ai_core
