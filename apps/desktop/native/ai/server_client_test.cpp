/*
 * Drives ServerAiClient against a local fake of the product server, queuing one scripted answer
 * per expected request and then checking both the result and the requests the fake recorded.
 * Table-driven cases cover the parsing of streamed server-sent events, the mapping of error events
 * and error answers to app error records, the single token renewal after a 401, the exact bytes of
 * request bodies, the readers of JSON answers, and transport failures. Most calls use a fresh
 * client built from the fixture's shared HTTP client and fake server.
 */
#include "native/ai/server_client.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "base/version.hpp"
#include "native/app_base/ai_error.hpp"
#include "tests/support/fake_product_server.hpp"

namespace zorvane::ai {
namespace {

using ai_core::AiError;
using base::Json;
using test_support::FakeProductServer;
using test_support::ScriptedResponse;

// Hands out queued renewal results in order and records every token it was asked to replace; each
// test queues exactly as many results as renewals it expects.
class StubSource final : public AccessTokenSource {
 public:
  explicit StubSource(std::deque<ai_core::AiResult<std::string>> answers)
      : answers_(std::move(answers)) {}
  ai_core::AiResult<std::string> replace_rejected_token(std::string_view rejected) override {
    // One lock guards both members, so a renewal and a later read of rejected never see them
    // half-updated.
    std::lock_guard lock(mutex_);
    rejected_.emplace_back(rejected);
    auto next = std::move(answers_.front());
    answers_.pop_front();
    return next;
  }
  // Returns a copy taken under the lock.
  std::vector<std::string> rejected() const {
    std::lock_guard lock(mutex_);
    return rejected_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<ai_core::AiResult<std::string>> answers_;
  std::vector<std::string> rejected_;
};

std::string sse(std::string_view name, std::string_view data) {
  return FakeProductServer::sse_event(name, data);
}

class ServerClient : public ::testing::Test {
 protected:
  // Every client starts with token-0 and default call limits; quality defaults to automatic, which
  // appears in the expected bodies.
  ServerAiClient client(std::shared_ptr<AccessTokenSource> source = nullptr,
                        std::string quality = "automatic") {
    return ServerAiClient(http_, server_.url(), "token-0", std::move(quality), std::move(source));
  }
  struct Read {
    ai_core::AiResult<ai_core::CompletionResult> result;
    std::vector<std::string> deltas;
  };
  // Sends the same small translation each time, Bonjour selected into English in the natural
  // style, and records each delta in arrival order.
  Read translate(const ServerAiClient& c) {
    std::vector<std::string> deltas;
    ai_core::TranslateInput input;
    input.target_language = "en";
    input.style = "natural";
    input.passage.selected = "Bonjour";
    // No cancel token is passed, so the read runs until the stream ends or fails.
    auto r = c.translate({}, input, [&](std::string_view p) { deltas.emplace_back(p); });
    return {std::move(r), std::move(deltas)};
  }
  // Queues exactly one event-stream answer built from the listed writes, then translates with a
  // fresh client.
  Read stream_of(const std::vector<std::string>& writes) {
    server_.answer_once("POST", "/v1/ai/translate", FakeProductServer::event_stream(writes));
    return translate(client());
  }

  FakeProductServer server_;
  base::http::ClientHandle http_ = std::make_shared<const base::http::Client>("zorvane-test/1");
};

// Each case lists the raw writes of one stream, the deltas on_delta must see, and either the final
// completion or a short label for the expected error.
TEST_F(ServerClient, StreamedAnswers) {
  const std::string delta_bon = sse("delta", R"({"text":"Bon"})");
  const std::string delta_jour = sse("delta", R"({"text":"jour"})");
  // In the cases, a two-byte character split between writes must still arrive as one delta;
  // comments, ids, retry lines, unknown events and deltas whose text is missing, non-string or not
  // JSON add nothing, while an empty string is passed on; a data line with no event name is
  // ignored; done ends the read even with null data, dropping anything after it in the same write
  // or later; done with no or empty data does not count, so the body ends early.
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> deltas;
    std::optional<ai_core::CompletionResult> result;  // nullopt: fails with `error`
    // For error events, retryable true gives status 503 and anything else, even the string "true",
    // gives 400; a code or message that is not a string falls back to provider and the generic
    // stream error text.
    std::string error;
  } cases[] = {
      {"two deltas then done",
       {delta_bon, delta_jour, sse("done", R"({"model":"m1"})")},
       {"Bon", "jour"},
       ai_core::CompletionResult{"Bonjour", "m1", {}},
       ""},
      {"a character split across chunks, blocks split mid-line",
       {"event: delta\ndata: {\"text\":\"caf\xC3", "\xA9\"}\n", "\n", sse("done", "{}")},
       {"caf\xC3\xA9"},
       ai_core::CompletionResult{"caf\xC3\xA9", "", {}},
       ""},
      {"done with null data, comments, ids, retry and keep-alives around",
       {": hi\nid: 7\nretry: 10\n\n", sse("ping", "{}"), delta_bon, sse("done", "null"),
        delta_jour},
       {"Bon"},
       ai_core::CompletionResult{"Bon", "", {}},
       ""},
      {"deltas without text change nothing; an empty text is passed on",
       {sse("delta", R"({"text":5})"), sse("delta", "{}"), sse("delta", R"({"text":""})"),
        sse("delta", "not json"), "data: {\"text\":\"x\"}\n\n", sse("done", R"({"model":7})")},
       {""},
       ai_core::CompletionResult{"", "", {}},
       ""},
      {"events after done in the same chunk are ignored",
       {delta_bon + sse("done", R"({"model":"m"})") + delta_jour},
       {"Bon"},
       ai_core::CompletionResult{"Bon", "m", {}},
       ""},
      {"done without data or with empty data is no event: the body then ends early",
       {delta_bon, "event: done\n\n", "event: done\ndata:\n\n"},
       {"Bon"},
       std::nullopt,
       "Network(the connection to Zorvane closed before the answer finished)"},
      {"error event after deltas",
       {delta_bon,
        sse("error", R"({"retryable":true,"error":"rate_limited","message":"Slow down"})")},
       {"Bon"},
       std::nullopt,
       "Server(503, rate_limited, Slow down)"},
      {"error event with only retryable true",
       {sse("error", R"({"retryable":true})")},
       {},
       std::nullopt,
       "Server(503, provider, The AI request failed.)"},
      {"retryable as text counts as false; code and message of other types are missing",
       {sse("error", R"({"retryable":"true","error":3,"message":{}})")},
       {},
       std::nullopt,
       "Server(400, provider, The AI request failed.)"},
  };
  // SCOPED_TRACE labels any failure with the case name; each case gets a new client and one queued
  // answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = stream_of(c.writes);
    EXPECT_EQ(read.deltas, c.deltas);
    if (c.result) {
      ASSERT_TRUE(read.result.ok()) << describe(read.result.error());
      EXPECT_EQ(*read.result, *c.result);
    } else {
      ASSERT_FALSE(read.result.ok());
      const AiError& e = read.result.error();
      // Failures print as Server(status, code, text) or, for every other variant, Network(text),
      // matching the labels in the table.
      const std::string got =
          e.variant() == AiError::Variant::Server
              ? "Server(" + std::to_string(e.status()) + ", " + e.code() + ", " + e.text() + ")"
              : "Network(" + e.text() + ")";
      EXPECT_EQ(got, c.error);
    }
  }
}

// Each error goes through the conversions the commands use, ai_error_to_app_error then
// app_error_to_json, so the records show what reaches the user.
TEST_F(ServerClient, ErrorEventsAndAnswersReachTheCommandsAsTheirKinds) {
  // The table shows error events keeping their code and message with retryable following the
  // event's flag; HTTP answers are retryable for 429, 500, 502 and 503 but not 400, 402 or 404; a
  // refusal's message is replaced by a fixed one; an HTML or malformed JSON body falls back to
  // provider and the generic server text.
  const struct {
    ScriptedResponse response;
    std::string record;
  } cases[] = {
      {FakeProductServer::event_stream({sse("error", R"({"retryable":true})")}),
       R"({"kind":"provider","message":"The AI request failed.","retryable":true})"},
      {FakeProductServer::event_stream(
           {sse("error", R"({"error":"guest_limit","message":"Sign in to keep going."})")}),
       R"({"kind":"guest_limit","message":"Sign in to keep going.","retryable":false})"},
      {FakeProductServer::error(402, "quota_exceeded", "Out of answers."),
       R"({"kind":"quota_exceeded","message":"Out of answers.","retryable":false})"},
      {FakeProductServer::error(429, "rate_limited", "Busy."),
       R"({"kind":"rate_limited","message":"Busy.","retryable":true})"},
      {FakeProductServer::error(503, "service_paused", "Paused."),
       R"({"kind":"service_paused","message":"Paused.","retryable":true})"},
      {FakeProductServer::error(400, "refusal", "No."),
       R"({"kind":"refusal","message":"The model declined this request.","retryable":false})"},
      {ScriptedResponse::text(502, "<html>bad gateway</html>", "text/html"),
       R"({"kind":"provider","message":"The server returned an error.","retryable":true})"},
      {ScriptedResponse::text(404, "<html>missing</html>", "text/html"),
       R"({"kind":"provider","message":"The server returned an error.","retryable":false})"},
      {ScriptedResponse::json(500, R"({"error":{"x":1},"message":5})"),
       R"({"kind":"provider","message":"The server returned an error.","retryable":true})"},
  };
  for (const auto& c : cases) {
    // The fake holds this answer for the next POST to the path.
    server_.answer_once("POST", "/v1/ai/translate", c.response);
    auto read = translate(client());
    ASSERT_FALSE(read.result.ok()) << c.record;
    EXPECT_EQ(app_error_to_json(ai_error_to_app_error(read.result.error())).dump(), c.record);
  }
}

TEST_F(ServerClient, ARenewalAfter401RepeatsTheSameRequestOnceWithTheFreshToken) {
  // Only one renewal result is queued, matching the single renewal the client may make.
  auto source = std::make_shared<StubSource>(
      std::deque<ai_core::AiResult<std::string>>{std::string("token-1")});
  server_.answer_once("POST", "/v1/ai/translate", FakeProductServer::error(401, "signed_out"));
  server_.answer_once("POST", "/v1/ai/translate",
                      FakeProductServer::event_stream(
                          {sse("delta", R"({"text":"Hi"})"), sse("done", R"({"model":"m"})")}));
  auto read = translate(client(source));
  ASSERT_TRUE(read.result.ok()) << describe(read.result.error());
  EXPECT_EQ(read.result->text, "Hi");
  // The source must have been shown the constructor's token, token-0.
  EXPECT_EQ(source->rejected(), std::vector<std::string>{"token-0"});
  const auto sent = server_.requests_to("/v1/ai/translate");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer token-0");
  EXPECT_EQ(sent[1].header("authorization"), "Bearer token-1");
  // Identical bodies show the retry resends the bytes written once rather than a rebuilt body.
  EXPECT_EQ(sent[0].body, sent[1].body);
  EXPECT_EQ(sent[1].header("x-app-version"), base::kVersion);
  // Keys appear in alphabetical order, absent passage parts and source language are null, and no
  // wholePage key is written.
  EXPECT_EQ(
      sent[1].body,
      R"({"context":{"after":null,"before":null,"paragraph":null,"selected":"Bonjour"},)"
      R"("quality":"automatic","sourceLanguage":null,"style":"natural","targetLanguage":"en"})");
}

// Two 401s are queued; the second comes back as an ordinary error answer.
TEST_F(ServerClient, ASecond401IsAnErrorAnswerAndIsNotRenewedAgain) {
  auto source = std::make_shared<StubSource>(
      std::deque<ai_core::AiResult<std::string>>{std::string("token-1")});
  server_.answer_once("POST", "/v1/ai/word", FakeProductServer::error(401, "unauthorised"));
  server_.answer_once("POST", "/v1/ai/word", FakeProductServer::error(401, "unauthorised"));
  auto r = client(source).describe_word({}, {"maisons", "Les maisons", "en", std::nullopt});
  ASSERT_FALSE(r.ok());
  // The second 401 surfaces as a provider error with the generic server message, not retryable.
  EXPECT_EQ(app_error_to_json(ai_error_to_app_error(r.error())).dump(),
            R"({"kind":"provider","message":"The server returned an error.","retryable":false})");
  // Exactly two requests and one renewal: the repeated request is never renewed.
  EXPECT_EQ(server_.requests_to("/v1/ai/word").size(), 2u);
  EXPECT_EQ(source->rejected().size(), 1u);
}

TEST_F(ServerClient, AFailedRenewalEndsTheRequestWithItsErrorAndSendsNothingMore) {
  const struct {
    AiError renewal;
    std::string record;
  } cases[] = {
      {AiError::server("signed_out", "Please sign in again.", 401),
       R"({"kind":"signed_out","message":"Please sign in again.","retryable":false})"},
      {AiError::network("connection refused"),
       R"({"kind":"offline","message":"Can't reach the AI service. Reading continues; cached translations still work.","retryable":true})"},
      {AiError::internal("credential store: locked"),
       R"({"kind":"internal","message":"credential store: locked","retryable":false})"},
  };
  // Each case has its own fake server, so the request count below is per case.
  for (const auto& c : cases) {
    FakeProductServer server;
    server.answer_once("POST", "/v1/ai/assist", FakeProductServer::error(401, "signed_out"));
    auto source = std::make_shared<StubSource>(
        std::deque<ai_core::AiResult<std::string>>{base::err(c.renewal)});
    ServerAiClient c2(http_, server.url(), "token-0", "best", source);
    ai_core::AssistInput input;
    input.kind = "ask";
    input.question = "Why?";
    // An empty on_delta is passed; the call ends at the failed renewal before any stream is read.
    auto r = c2.assist_ask({}, input, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(app_error_to_json(ai_error_to_app_error(r.error())).dump(), c.record);
    // Only the first, refused request reached the server.
    EXPECT_EQ(server.requests_to("/v1/ai/assist").size(), 1u);
  }
}

TEST_F(ServerClient, RequestBodies) {
  ai_core::AssistInput assist;
  assist.kind = "summarize";
  assist.target_language = "de";
  assist.page_text = "Seite";
  assist.page = 4;
  // The fake refuses the unknown token: only the bodies matter here.
  (void)client(nullptr, "some-quality").assist_explain({}, assist, {});
  ai_core::PageLinesInput lines;
  lines.image_base64 = "QUJD";
  lines.media_type = "image/png";
  // The line holds text a with x 0.5, y infinity, w 0.25 and h NaN; the expected body shows both
  // non-finite values as null.
  lines.lines = {{"a", 0.5, std::numeric_limits<double>::infinity(), 0.25, std::nan("")}};
  lines.page = 2;
  (void)client().read_page_lines({}, lines);
  ai_core::PassageContext whole;
  whole.selected = "p";
  whole.whole_page = true;
  // Only the whole_page flag writes wholePage; the other parts stay null.
  EXPECT_EQ(passage_context_body(whole).dump(),
            R"({"after":null,"before":null,"paragraph":null,"selected":"p","wholePage":true})");

  const auto assist_sent = server_.requests_to("/v1/ai/assist");
  ASSERT_EQ(assist_sent.size(), 1u);
  // With no passage the assist body has a null context, and page travels as a number.
  EXPECT_EQ(
      assist_sent[0].body,
      R"({"context":null,"kind":"summarize","page":4,"pageText":"Seite","quality":"some-quality",)"
      R"("question":null,"sourceLanguage":null,"targetLanguage":"de"})");
  const auto lines_sent = server_.requests_to("/v1/ai/lines");
  ASSERT_EQ(lines_sent.size(), 1u);
  EXPECT_EQ(lines_sent[0].body,
            R"({"imageBase64":"QUJD","lines":[{"h":null,"text":"a","w":0.25,"x":0.5,"y":null}],)"
            R"("mediaType":"image/png","page":2,"quality":"automatic","sourceLanguage":null})");
}

// Each case queues a 200 JSON answer for one path and compares a one-line summary: the record
// dumped as JSON plus its model, or the app error kind followed by the error text.
TEST_F(ServerClient, JsonAnswers) {
  const std::string analysis = R"({"surfaceForm":"a","meaning":"b","otherMeanings":[]})";
  // The table shows an empty model when the answer has none, a non-string sourceLanguage read as
  // null, the list readers' messages for a missing list or a wrong item, and the u32 edge where
  // 4294967295 is accepted and 4294967296 refused.
  const struct {
    std::string path;
    std::string body;
    std::string expected;  // the record and model, or the error
  } cases[] = {
      {"/v1/ai/word", R"({"analysis":)" + analysis + "}",
       R"({"surfaceForm":"a","lemma":null,"partOfSpeech":null,"meaning":"b","otherMeanings":[],)"
       R"("transliteration":null,"grammar":null,"root":null,"notes":null} model=)"},
      {"/v1/ai/word", R"({"analysis":{"surfaceForm":"a","meaning":"b"},"model":"m"})",
       "invalid_response: missing field `otherMeanings` in struct WordAnalysis"},
      {"/v1/ai/word", R"({"analysis":{"surfaceForm":"a","meaning":"b","otherMeanings":[1]}})",
       "invalid_response: invalid type: integer for `otherMeanings`, expected a string in struct "
       "WordAnalysis"},
      {"/v1/ai/word", R"({"model":"m"})",
       "invalid_response: invalid type: null, expected struct WordAnalysis"},
      {"/v1/ai/word", "<html>", "invalid_response"},
      {"/v1/ai/vision",
       R"({"paragraphs":[{"source":"s","translation":"t"}],"sourceLanguage":7,"model":"v"})",
       R"({"source_language":null,"paragraphs":[{"source":"s","translation":"t"}]} model=v)"},
      {"/v1/ai/vision", R"({"paragraphs":[{"source":"s"}],"sourceLanguage":"fr"})",
       "invalid_response: missing field `translation` in struct ParagraphPair"},
      {"/v1/ai/vision", R"({"paragraphs":["s"]})",
       "invalid_response: invalid type: string, expected struct ParagraphPair"},
      {"/v1/ai/vision", R"({"model":"v"})",
       "invalid_response: invalid type: null for `paragraphs`, expected a sequence"},
      {"/v1/ai/lines", R"({"lines":[{"id":4294967295,"text":"t"}],"model":"l"})",
       "4294967295:t model=l"},
      {"/v1/ai/lines", R"({"lines":[{"id":4294967296,"text":"t"}]})",
       "invalid_response: invalid value: 4294967296 for `id`, expected u32 in struct LineText"},
      {"/v1/ai/lines", R"({"lines":[{"id":-1,"text":"t"}]})", "invalid_response"},
      {"/v1/ai/lines", R"({"lines":[{"id":1}]})",
       "invalid_response: missing field `text` in struct LineText"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    server_.answer_once("POST", c.path, ScriptedResponse::json(200, c.body));
    std::string got;
    // Kind from the app error, then the raw AiError text when there is one, so a reader failure
    // reads as "invalid_response: " plus the reader's message.
    auto describe_error = [](const AiError& e) {
      const AppError app = ai_error_to_app_error(e);
      return app_error_kind(app) + (e.text().empty() ? "" : ": " + e.text());
    };
    // A fresh client per case, each taking the one queued answer.
    const auto c0 = client();
    if (c.path == "/v1/ai/word") {
      auto r = c0.describe_word({}, {"w", "s", "en", std::nullopt});
      got = r ? ai_core::word_analysis_to_json(r->record).dump() + " model=" + r->completion.model
              : describe_error(r.error());
    } else if (c.path == "/v1/ai/vision") {
      auto r = c0.translate_page({}, {"QUJD", "image/png", "en", "natural", std::nullopt, 1});
      got =
          r ? ai_core::page_image_output_to_json(r->record).dump() + " model=" + r->completion.model
            : describe_error(r.error());
    } else {
      auto r = c0.read_page_lines({}, {"QUJD", "image/png", {}, std::nullopt, 1});
      got = r ? std::to_string(r->record.lines.at(0).id) + ":" + r->record.lines.at(0).text +
                    " model=" + r->completion.model
              : describe_error(r.error());
    }
    // An expectation of the bare word invalid_response only requires that prefix, leaving the
    // parser's exact wording for <html> or a negative id open.
    if (c.expected == "invalid_response") {
      EXPECT_TRUE(got.starts_with("invalid_response")) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// complete must fail without any request reaching the fake, and id is the fixed provider id.
TEST_F(ServerClient, IdAndCompleteNeverContactTheService) {
  const auto c = client();
  EXPECT_EQ(c.id(), "zorvane");
  auto r = c.complete({}, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), AiError::internal("Zorvane's AI handles reading tasks only"));
  EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(ServerClient, ACutConnectionAndAClosedPort) {
  server_.answer_once(
      "POST", "/v1/ai/translate",
      FakeProductServer::event_stream({sse("delta", R"({"text":"a"})")}).close_early());
  auto cut = translate(client());
  ASSERT_FALSE(cut.result.ok());
  // The delta sent before the cut still reached on_delta.
  EXPECT_EQ(cut.deltas, std::vector<std::string>{"a"});
  // Cut inside the body: the HTTP client's failure after the head.
  EXPECT_EQ(cut.result.error(), AiError::provider(cut.result.error().text(), 0));

  std::string closed;
  {
    // The fake is destroyed when this block ends, leaving a URL on which nothing listens.
    FakeProductServer gone;
    closed = gone.url();
  }
  ServerAiClient c(http_, closed, "t", "automatic", nullptr);
  auto r = c.describe_word({}, {"w", "s", "en", std::nullopt});
  ASSERT_FALSE(r.ok());
  // A failure before any status line is a Network error, unlike the cut above, which came after
  // the head.
  EXPECT_EQ(r.error().variant(), AiError::Variant::Network);
}

}  // namespace
}  // namespace zorvane::ai
