/*
 * Runs the shared task operations against both key-based clients, each pointed at a fake HTTP
 * server that plays the provider. For each request, FakeProvider reads the body's "stream" field.
 * It answers either with the set text whole as JSON, or with an event stream of three-byte deltas
 * ending with that provider's end-of-answer event. A set failure replaces both kinds of answer.
 * The tests check the text and deltas that come back and the system text and flags that were sent.
 * They also check how structured answers are pulled out of prose and cleaned, and how parse and
 * rate-limit failures surface. The suite runs once for each client.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ai-core/anthropic.hpp"
#include "ai-core/client_test_support.hpp"
#include "ai-core/openai.hpp"
#include "ai-core/prompts.hpp"

namespace zorvane::ai_core {
namespace {

using namespace fakes;
using base::Json;

enum class Kind { OpenAi, Anthropic };

// A provider that answers `answer` streamed (in three-byte pieces) or whole, as asked.
class FakeProvider {
 public:
  // The handler is registered before the client exists. Both clients get key "k" and the server
  // URL, but in opposite argument orders: URL first for the OpenAI-compatible client, key first
  // for the Anthropic one.
  explicit FakeProvider(Kind kind) : kind_(kind) {
    server_.on_any([this](const test_support::RecordedRequest& request) { return reply(request); });
    if (kind_ == Kind::OpenAi) {
      provider_ = std::make_unique<OpenAiCompatibleClient>(server_.url(), "k", http_client(),
                                                           OpenAiFlavor::OpenAiCompatible);
    } else {
      provider_ = std::make_unique<AnthropicClient>("k", server_.url(), http_client());
    }
  }

  const AiProvider& provider() const { return *provider_; }
  // Takes the same mutex as reply, so the next request sees the new answer.
  void answer(std::string text) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(text);
  }
  // Once set, the failure answers every later request to this fake.
  void fail_with(ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(response);
  }
  // Reads the most recent recorded request, so at least one request must have been made.
  Json last_body() const { return Json::parse(server_.requests().back().body); }

  // The system text and the user parts as sent.
  std::string sent_system() const {
    Json body = last_body();
    return kind_ == Kind::Anthropic ? body["system"].get<std::string>()
                                    : body["messages"][0]["content"].get<std::string>();
  }

 private:
  ScriptedResponse reply(const test_support::RecordedRequest& request) {
    std::lock_guard lock(mutex_);  // the server answers on its own thread
    if (failure_) return *failure_;
    // A body without "stream" counts as non-streamed.
    const bool streamed = Json::parse(request.body).value("stream", false);
    if (!streamed) {
      if (kind_ == Kind::OpenAi) {
        // The non-streamed shapes are choices[0].message.content for the OpenAI-compatible client
        // and a text block in content for Anthropic. Both report the model "served", which the
        // tests check comes back.
        return ScriptedResponse::json(
            200,
            Json{{"model", "served"}, {"choices", {{{"message", {{"content", answer_}}}}}}}.dump());
      }
      return ScriptedResponse::json(
          200,
          Json{{"model", "served"}, {"content", {{{"type", "text"}, {"text", answer_}}}}}.dump());
    }
    std::vector<std::string> events;
    // "A streamed answer, in pieces." has 29 characters and gives ten deltas: nine of three and
    // one of two. That is the more-than-one piece the streamed test expects.
    for (std::size_t i = 0; i < answer_.size(); i += 3) {
      std::string piece = answer_.substr(i, 3);
      Json data = kind_ == Kind::OpenAi
                      ? Json{{"choices", {{{"delta", {{"content", piece}}}}}}}
                      : Json{{"type", "content_block_delta"},
                             {"delta", {{"type", "text_delta"}, {"text", piece}}}};
      // dump() with replacement: a piece may cut a character; the test texts are ASCII.
      events.push_back(sse(data.dump()));
    }
    // The stream ends with the provider's own end-of-answer event: "[DONE]" for the
    // OpenAI-compatible client and message_stop for Anthropic.
    events.push_back(kind_ == Kind::OpenAi ? sse("[DONE]") : sse(R"({"type":"message_stop"})"));
    return event_stream(events);
  }

  Kind kind_;
  FakeHttpServer server_;
  std::unique_ptr<AiProvider> provider_;
  std::mutex mutex_;
  std::string answer_;
  std::optional<ScriptedResponse> failure_;
};

class TaskOperationsTest : public ::testing::TestWithParam<Kind> {
 protected:
  // A new fake server and client are built for each test and each parameter.
  FakeProvider fake{GetParam()};
  Deltas deltas;
  ModelChoice choice{"model-x", std::nullopt};
};

using StreamedOperation =
    std::function<AiResult<CompletionResult>(const AiProvider&, const OnDelta&)>;

TEST_P(TaskOperationsTest, StreamedTasksStreamedAndWhole) {
  TranslateInput translate_input{
      "en", "literal", PassageContext{"sel", std::nullopt, std::nullopt, std::nullopt, false},
      "de"};
  AssistInput assist_input;
  assist_input.kind = "grammar";
  assist_input.target_language = "en";
  assist_input.passage = PassageContext{"sel", std::nullopt, std::nullopt, std::nullopt, false};
  struct Op {
    const char* name;
    StreamedOperation run;
    std::string system;
  };
  // Each operation is paired with the system text that the same prompt builder produces, so the
  // test checks what was sent, not a copy of the prompt.
  const std::vector<Op> ops = {
      {"translate",
       [&](const AiProvider& p, const OnDelta& d) {
         return p.translate(choice, translate_input, d);
       },
       build_plain_translation_prompt(choice, translate_input).system},
      {"assist_explain",
       [&](const AiProvider& p, const OnDelta& d) {
         return p.assist_explain(choice, assist_input, d);
       },
       build_assist_prompt(choice, assist_input).system},
      {"assist_grammar",
       [&](const AiProvider& p, const OnDelta& d) {
         return p.assist_grammar(choice, assist_input, d);
       },
       build_assist_prompt(choice, assist_input).system},
      {"assist_ask",
       [&](const AiProvider& p, const OnDelta& d) { return p.assist_ask(choice, assist_input, d); },
       build_assist_prompt(choice, assist_input).system},
  };
  fake.answer("A streamed answer, in pieces.");
  for (const Op& op : ops) {
    // Cleared for each operation, so the piece count and joined text belong to this call alone.
    deltas.pieces.clear();
    auto streamed = op.run(fake.provider(), deltas.callback());
    ASSERT_TRUE(streamed) << op.name << ": " << describe(streamed.error());
    EXPECT_EQ(streamed->text, "A streamed answer, in pieces.") << op.name;
    // More than one delta shows the answer really arrived streamed, not in a single piece.
    EXPECT_GT(deltas.pieces.size(), 1u) << op.name;
    EXPECT_EQ(deltas.joined(), streamed->text) << op.name;
    EXPECT_EQ(fake.sent_system(), op.system) << op.name;
    EXPECT_EQ(fake.last_body()["stream"], true) << op.name;

    // With an empty callback the request goes out non-streamed and the fake answers whole.
    auto whole = op.run(fake.provider(), OnDelta());
    ASSERT_TRUE(whole) << op.name << ": " << describe(whole.error());
    EXPECT_EQ(whole->text, "A streamed answer, in pieces.") << op.name;
    EXPECT_EQ(whole->model, "served") << op.name;
  }
  // The kind alone picks the instructions, not the operation's name.
  assist_input.kind = "ask";
  ASSERT_TRUE(fake.provider().assist_explain(choice, assist_input, deltas.callback()));
  EXPECT_NE(fake.sent_system().find("Answer the reader's question about the passage."),
            std::string::npos);
}

TEST_P(TaskOperationsTest, DescribeWordReadsTheObjectOutOfProse) {
  // The JSON sits in prose inside a code fence. It has a blank lemma and blank other meanings, so
  // the assembly step's trimming and filtering are checked through a real call.
  fake.answer(
      "Sure! Here it is:\n```json\n{\"surface_form\": \"ran\", \"lemma\": \"  \", \"meaning\": "
      "\"moved fast\", \"other_meanings\": [\"\", \"managed\", \" \", \"fled\"], \"notes\": "
      "null}\n```");
  auto r = fake.provider().describe_word(choice, WordInput{"ran", "She ran.", "en", "en"});
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_EQ(r->record.surface_form, "ran");
  EXPECT_FALSE(r->record.lemma);
  EXPECT_EQ(r->record.other_meanings, (std::vector<std::string>{"managed", "fled"}));
  // The completion keeps the full answer, prose included, beside the extracted record.
  EXPECT_TRUE(r->completion.text.starts_with("Sure!"));
  EXPECT_EQ(r->completion.model, "served");
  Json body = fake.last_body();
  EXPECT_FALSE(body.value("stream", false));
  if (GetParam() == Kind::Anthropic) {
    // Only the Anthropic request is checked for max_tokens 8000. Each client is checked for
    // carrying the schema in its own field, with "surface_form" as the first required key.
    EXPECT_EQ(body["max_tokens"], 8000);
    EXPECT_EQ(body["output_config"]["format"]["schema"]["required"][0], "surface_form");
  } else {
    EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["required"][0], "surface_form");
  }
}

TEST_P(TaskOperationsTest, TranslatePageAndReadPageLines) {
  fake.answer(R"({"source_language":"fa","paragraphs":[{"source":"a","translation":"b"}]})");
  PageImageInput page{"QUJD", "image/png", "en", "natural", std::nullopt, 4};
  auto translated = fake.provider().translate_page(choice, page);
  ASSERT_TRUE(translated) << describe(translated.error());
  EXPECT_EQ(translated->record.source_language, "fa");
  EXPECT_EQ(translated->record.paragraphs, (std::vector<ParagraphPair>{{"a", "b"}}));

  fake.answer(R"({"lines":[{"id":1,"text":"first"},{"id":2,"text":""}]})");
  PageLinesInput lines{"QUJD", "image/png", {{"frst", 0.1, 0.1, 0.5, 0.05}}, "fa", 4};
  auto read = fake.provider().read_page_lines(choice, lines);
  ASSERT_TRUE(read) << describe(read.error());
  // The line with empty text survives, unlike blank other meanings in a word analysis.
  EXPECT_EQ(read->record.lines, (std::vector<LineText>{{1, "first"}, {2, ""}}));
}

TEST_P(TaskOperationsTest, StructuredFailures) {
  fake.answer(R"({"source_language":"fa"})");
  PageImageInput page{"QUJD", "image/png", "en", "natural", std::nullopt, 4};
  auto missing = fake.provider().translate_page(choice, page);
  ASSERT_FALSE(missing);
  // A missing required field comes back as an invalid response carrying the parser's message and
  // position.
  EXPECT_EQ(missing.error(),
            AiError::invalid_response(
                "could not parse JSON (missing field `paragraphs` at line 1 column 24)"));

  // A 429 from the provider becomes RateLimited, even for a structured task.
  fake.fail_with(ScriptedResponse::json(429, "{}"));
  auto limited = fake.provider().describe_word(choice, WordInput{"w", "s", "en", std::nullopt});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(), AiError::rate_limited());
}

// The name generator gives readable test names ending in OpenAi or Anthropic.
INSTANTIATE_TEST_SUITE_P(BothClients, TaskOperationsTest,
                         ::testing::Values(Kind::OpenAi, Kind::Anthropic), [](const auto& info) {
                           return info.param == Kind::OpenAi ? "OpenAi" : "Anthropic";
                         });

// A client built with no key and a placeholder URL is enough to read its id. For the
// OpenAI-compatible client, the flavour alone picks the id.
TEST(ProviderIds, ByClientAndFlavour) {
  auto client = http_client();
  EXPECT_EQ(OpenAiCompatibleClient("u", std::nullopt, client, OpenAiFlavor::OpenAiCompatible).id(),
            "openai_compatible");
  EXPECT_EQ(OpenAiCompatibleClient("u", std::nullopt, client, OpenAiFlavor::Gemini).id(), "gemini");
  EXPECT_EQ(OpenAiCompatibleClient("u", std::nullopt, client, OpenAiFlavor::DeepSeek).id(),
            "deepseek");
  EXPECT_EQ(AnthropicClient("k", "u", client).id(), "anthropic");
}

}  // namespace
}  // namespace zorvane::ai_core
