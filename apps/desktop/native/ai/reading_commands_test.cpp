// The AI reading commands through the dispatcher, against the fake product server and a
// fake provider; channel messages compared byte for byte.
#include <gtest/gtest.h>

#include "native/ai/server_client.hpp"
#include "tests/support/reading_fixture.hpp"

namespace zorvane::ai {
namespace {

using Kind = Outcome::Kind;
using test_support::FakeHttpServer;
using test_support::FakeProductServer;
using test_support::ScriptedResponse;

// Builds the translate_text arguments for page 3, French to English, natural style. selected is
// spliced into the JSON as it is, so it must contain no quote or backslash. extra must begin with
// a comma, because it lands inside "req" after the context object.
std::string translate_args(const std::string& doc, const std::string& selected,
                           const std::string& extra = "") {
  return R"({"req":{"documentId":")" + doc +
         R"(","page":3,"sourceLanguage":"fr","targetLanguage":"en","style":"natural",)"
         R"("context":{"selected":")" +
         selected + R"(","paragraph":"Il dit Bonjour.","before":null})" + extra + "}}";
}

// With the product service, started names the service's label as the model, before any answer
// exists.
const std::string kStarted =
    R"({"type":"started","provider":"zorvane","model":"Zorvane AI","cached":false})";
// done names the model the server reported for the answer.
const std::string kDone =
    R"({"type":"done","text":"Bonjour","cached":false,"provider":"zorvane","model":"zorvane-reader-1"})";
// The full channel sequence of a fresh answer from the default fake stream "Bon", "jour".
const std::vector<std::string> kFresh = {kStarted, R"({"type":"delta","text":"Bon"})",
                                         R"({"type":"delta","text":"jour"})", kDone};
// A cache hit sends no deltas. started names the stored model and both messages say cached true.
const std::vector<std::string> kReplayed = {
    R"({"type":"started","provider":"zorvane","model":"zorvane-reader-1","cached":true})",
    R"({"type":"done","text":"Bonjour","cached":true,"provider":"zorvane","model":"zorvane-reader-1"})"};

class ReadingCommands : public ReadingFixture {
 protected:
  // Streams the command through the dispatcher and collects its outcome and channel messages.
  Streamed translate(const std::string& selected, const std::string& extra = "") {
    return stream("translate_text", translate_args(doc_id_, selected, extra));
  }
  // The number of requests the fake product server got on one path.
  std::size_t ai_requests(std::string_view path) { return server_.requests_to(path).size(); }
};

TEST_F(ReadingCommands, TranslationStreamsThenAnswersFromTheCache) {
  auto first = translate("Bonjour");
  ASSERT_EQ(first.outcome.kind, Kind::Ok) << first.outcome.text;
  // The call itself resolves to null. The answer reaches the reader only through the channel.
  EXPECT_EQ(first.outcome.value.dump(), "null");
  EXPECT_EQ(first.messages, kFresh);
  // The first AI call first creates one guest session.
  EXPECT_EQ(server_.requests_to("/v1/auth/guest").size(), 1u);
  const auto sent = server_.requests_to("/v1/ai/translate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(server_.guest_token_valid(*sent[0].header("authorization")));
  // The sent body has its keys in sorted order, adds "after": null, and carries the default
  // quality "automatic".
  EXPECT_EQ(
      sent[0].body,
      R"({"context":{"after":null,"before":null,"paragraph":"Il dit Bonjour.","selected":"Bonjour"},)"
      R"("quality":"automatic","sourceLanguage":"fr","style":"natural","targetLanguage":"en"})");

  // Same passage, other spacing, other surroundings, other quality: the same entry.
  auto second = translate("  Bonjour ", R"(,"qualityOverride":"best")");
  EXPECT_EQ(second.messages, kReplayed);
  // The hit made no new request.
  EXPECT_EQ(ai_requests("/v1/ai/translate"), 1u);

  // A refresh asks again and replaces the one entry.
  server_.set_ai_stream({"Salut"}, "zorvane-reader-2");
  // forceRefresh skips the lookup but keeps the key, so the answer replaces the row.
  auto third = translate("Bonjour", R"(,"forceRefresh":true)");
  // Three messages: started, the one delta "Salut", and done.
  ASSERT_EQ(third.messages.size(), 3u);
  EXPECT_EQ(
      third.messages[2],
      R"({"type":"done","text":"Salut","cached":false,"provider":"zorvane","model":"zorvane-reader-2"})");
  // The refresh replaced the one row instead of adding one.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations"), 1u);
  // The stored row keeps the given source language 'fr' and the selected passage.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations WHERE translated_text = 'Salut' AND "
                 "source_text = 'Bonjour' AND kind = 'selection' AND source_language = 'fr'"),
            1u);
}

TEST_F(ReadingCommands, StoringOffWritesNothingButOlderEntriesStillAnswer) {
  ASSERT_EQ(translate("Bonjour").messages, kFresh);
  // Storing off still reads the cache, but writes no new entry.
  change_settings([](Settings& s) { s.privacy.storeTranslations = false; });
  EXPECT_EQ(translate("Bonjour").messages, kReplayed);
  EXPECT_EQ(translate("Au revoir").messages, kFresh);
  // Only the first Bonjour entry exists; the Au revoir answer was not stored.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations"), 1u);
}

TEST_F(ReadingCommands, WithoutSurroundingsOnlyThePassageIsSentUnderTheSameKey) {
  change_settings([](Settings& s) { s.privacy.sendSurroundingContext = false; });
  // The unknown field is accepted. With surroundings off, the paragraph goes out as null.
  ASSERT_EQ(translate("Bonjour", R"(,"unknown":1)").messages, kFresh);
  const auto sent = server_.requests_to("/v1/ai/translate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find(
                R"("context":{"after":null,"before":null,"paragraph":null,"selected":"Bonjour"})"),
            std::string::npos)
      << sent[0].body;
  change_settings([](Settings& s) { s.privacy.sendSurroundingContext = true; });
  // The surroundings were never part of the key, so turning them back on still hits the stored
  // entry.
  EXPECT_EQ(translate("Bonjour").messages, kReplayed);
}

TEST_F(ReadingCommands, FailuresAreSentAsTheErrorMessageAndTheCallResolvesNull) {
  // Each case sets up the server or state, then gives the document to ask about, the exact channel
  // messages expected, and the kind named in the warning log.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string doc;
    std::vector<std::string> messages;
    std::string log_kind;
  } cases[] = {
      {"guest limit from the service",
       [this] {
         // The request goes out, so started comes before the service's error, and retryable is
         // false.
         server_.answer_once(
             "POST", "/v1/ai/translate",
             FakeProductServer::error(402, "guest_limit", "Sign in to keep going."));
       },
       doc_id_,
       {kStarted,
        R"({"type":"error","error":{"kind":"guest_limit","message":"Sign in to keep going.","retryable":false}})"},
       "guest_limit"},
      {"an error event after a delta",
       [this] {
         // Deltas already sent stay sent. The error event ends the stream with the service's kind
         // and its retryable flag.
         server_.answer_once(
             "POST", "/v1/ai/translate",
             FakeProductServer::event_stream(
                 {FakeProductServer::sse_event("delta", R"({"text":"Bo"})"),
                  FakeProductServer::sse_event(
                      "error",
                      R"({"error":"service_paused","message":"Paused.","retryable":true})")}));
       },
       doc_id_,
       {kStarted, R"({"type":"delta","text":"Bo"})",
        R"({"type":"error","error":{"kind":"service_paused","message":"Paused.","retryable":true}})"},
       "service_paused"},
      {"an answer of white space only",
       [this] {
         // The white-space deltas are forwarded, but an answer with nothing else is refused as
         // invalid_response.
         server_.set_ai_stream({" ", "\n"}, "m");
       },
       doc_id_,
       {kStarted, R"({"type":"delta","text":" "})", R"({"type":"delta","text":"\n"})",
        R"({"type":"error","error":{"kind":"invalid_response","message":"The AI returned an unexpected response: empty response","retryable":true}})"},
       "invalid_response"},
      {"a book that does not exist",
       [] {},
       "no-such-book",
       {R"({"type":"error","error":{"kind":"not_found","message":"Not found: document no-such-book","retryable":false}})"},
       "not_found"},
      {"an update is required",
       [this] { state().update_required = true; },
       doc_id_,
       {R"({"type":"error","error":{"kind":"update_required","message":"This version of Zorvane needs an update. Reading still works; AI and sync start again once it's updated.","retryable":false}})"},
       "update_required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // The request count before the call, used by the update_required check.
    const auto before = server_.requests().size();
    auto out = stream("translate_text", translate_args(c.doc, "Bonjour"));
    // The update flag and the default stream are restored after each call, so the next case starts
    // from the normal setup.
    state().update_required = false;
    server_.set_ai_stream({"Bon", "jour"}, "zorvane-reader-1");
    // Even a failure resolves the call as Ok with null; the failure is only in the channel.
    ASSERT_EQ(out.outcome.kind, Kind::Ok);
    EXPECT_EQ(out.outcome.value.dump(), "null");
    EXPECT_EQ(out.messages, c.messages);
    EXPECT_TRUE(
        log_.contains("WARN zorvane_lib::commands::ai: translation failed kind=" + c.log_kind));
    // No failure, in any case, leaves a row behind.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM translations"), 0u);
    if (c.log_kind == "update_required") {
      EXPECT_EQ(server_.requests().size(), before);
    }
  }
}

TEST_F(ReadingCommands, ARefusedTokenIsRenewedThroughTheAccountSessionsOnce) {
  // The first call creates the guest session, whose tokens are then forgotten by the server.
  ASSERT_EQ(translate("Bonjour").messages, kFresh);
  // The service forgets the token: the guest session is refreshed and the request repeated.
  server_.forget_access_tokens();
  ASSERT_EQ(translate("Merci", R"(,"forceRefresh":true)").messages, kFresh);
  auto sent = server_.requests_to("/v1/ai/translate");
  // Three requests: the first call's, the refused repeat with the old token, and the retry with
  // the renewed guest token.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].header("authorization"), sent[0].header("authorization"));
  EXPECT_TRUE(server_.guest_token_valid(*sent[2].header("authorization")));
  // The renewal went through one refresh, not a new guest session.
  EXPECT_EQ(server_.requests_to("/v1/auth/refresh").size(), 1u);

  // A signed-in account whose session the server ended: the renewal's signed_out reaches
  // the reader, and the request is not repeated.
  ASSERT_EQ(call("account_start_sign_in", R"({"email":"reader@example.org"})").kind, Kind::Ok);
  ASSERT_EQ(call("account_verify_code", R"({"email":"reader@example.org","code":"123456"})").kind,
            Kind::Ok);
  // Forgetting both tokens makes the renewal itself fail, for the signed-in account.
  server_.forget_access_tokens();
  server_.forget_refresh_tokens();
  auto out = translate("Danke", R"(,"forceRefresh":true)");
  EXPECT_EQ(
      out.messages,
      (std::vector<std::string>{
          kStarted,
          R"({"type":"error","error":{"kind":"signed_out","message":"Please sign in again.","retryable":false}})"}));
  // Only one more request went out: after a failed renewal, the request is not repeated.
  sent = server_.requests_to("/v1/ai/translate");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(sent[3].header("authorization")->starts_with("Bearer account-"));
}

TEST_F(ReadingCommands, TwoRefusedRequestsRenewOneAfterTheOther) {
  ASSERT_EQ(translate("Bonjour").messages, kFresh);
  server_.forget_access_tokens();
  // Both calls are started before either is awaited, so their refused requests and renewals
  // overlap.
  auto a =
      shell_.invoke("translate_text", translate_args(doc_id_, "Un", R"(,"forceRefresh":true)"));
  auto b =
      shell_.invoke("translate_text", translate_args(doc_id_, "Deux", R"(,"forceRefresh":true)"));
  EXPECT_EQ(a.get().kind, Kind::Ok);
  EXPECT_EQ(b.get().kind, Kind::Ok);
  // The second renewal finds the token already replaced and takes the fresh one.
  EXPECT_EQ(server_.requests_to("/v1/auth/refresh").size(), 1u);
  EXPECT_EQ(server_.requests_to("/v1/auth/guest").size(), 1u);
  // Three rows: the first Bonjour and the two refreshed passages.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations"), 3u);
}

TEST_F(ReadingCommands, MalformedRequestsAreRefusedWithoutAnyMessage) {
  // A negative page, a null forceRefresh, and a missing context are each refused.
  for (
      const std::string& req :
      {std::string(
           R"({"documentId":"x","page":-1,"targetLanguage":"en","style":"s","context":{"selected":"a"}})"),
       std::string(
           R"({"documentId":"x","page":1,"targetLanguage":"en","style":"s","context":{"selected":"a"},"forceRefresh":null})"),
       std::string(R"({"documentId":"x","page":1,"targetLanguage":"en","style":"s"})")}) {
    auto out = stream("translate_text", R"({"req":)" + req + "}");
    EXPECT_EQ(out.outcome.kind, Kind::Refused) << req;
    EXPECT_TRUE(out.outcome.text.starts_with("invalid args `req` for command `translate_text`"))
        << out.outcome.text;
    // A refusal at argument parsing sends nothing on the channel.
    EXPECT_TRUE(out.messages.empty());
  }
}

// Builds assist arguments for page 2 with the given kind. question_json is spliced in as raw JSON,
// so callers pass either null or a quoted string.
std::string assist_args(const std::string& doc, const std::string& kind,
                        const std::string& question_json, const std::string& extra = "") {
  return R"({"req":{"documentId":")" + doc + R"(","page":2,"targetLanguage":"en","kind":")" + kind +
         R"(","question":)" + question_json + R"(,"context":{"selected":"Le chat dort."})" + extra +
         "}}";
}

TEST_F(ReadingCommands, AssistStoresTheQuestionAndTheAnswerAlsoOnACacheHit) {
  // The question is trimmed before it is sent and before it is stored as a turn.
  auto first = stream("assist", assist_args(doc_id_, "ask", R"("  Why does it sleep?  ")"));
  ASSERT_EQ(first.messages, kFresh);
  const auto sent = server_.requests_to("/v1/ai/assist");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0].body,
      R"({"context":{"after":null,"before":null,"paragraph":null,"selected":"Le chat dort."},)"
      R"("kind":"ask","page":2,"pageText":null,"quality":"automatic","question":"Why does it sleep?",)"
      R"("sourceLanguage":null,"targetLanguage":"en"})");
  // The trimmed form of the first question, so this is a cache hit.
  auto second = stream("assist", assist_args(doc_id_, "ask", R"("Why does it sleep?")"));
  EXPECT_EQ(second.messages, kReplayed);

  auto listed = call("list_conversation", R"({"documentId":")" + doc_id_ + R"("})");
  ASSERT_EQ(listed.kind, Kind::Ok);
  std::vector<std::string> turns;
  for (const auto& t : listed.value) {
    turns.push_back(t["role"].get<std::string>() + ":" + t["content"].get<std::string>());
    EXPECT_EQ(t["page"], 2);
    EXPECT_EQ(t["documentId"], doc_id_);
  }
  // The hit also stores a question and answer, so two asks give four turns.
  EXPECT_EQ(turns, (std::vector<std::string>{"user:Why does it sleep?", "assistant:Bonjour",
                                             "user:Why does it sleep?", "assistant:Bonjour"}));
  // Each turn's JSON has exactly six keys.
  EXPECT_EQ(listed.value[0].size(), 6u);
}

TEST_F(ReadingCommands, AssistKindsQuestionsAndFailures) {
  // Ask without a question: nothing stored, nothing asked.
  auto blank = stream("assist", assist_args(doc_id_, "ask", R"("   ")"));
  EXPECT_EQ(
      blank.messages,
      std::vector<std::string>{
          R"({"type":"error","error":{"kind":"internal","message":"Type a question first.","retryable":false}})"});
  // The refusal is logged as a failed assist request of kind internal.
  EXPECT_TRUE(log_.contains("WARN zorvane_lib::commands::ai: assist request failed kind=internal"));

  // Any other kind text is explain; without a question no turn is stored.
  ASSERT_EQ(stream("assist", assist_args(doc_id_, "Explain", "null")).messages, kFresh);
  // Summarize without a context sends the page text and is its own entry.
  ASSERT_EQ(
      stream(
          "assist",
          R"({"req":{"documentId":")" + doc_id_ +
              R"(","page":2,"targetLanguage":"en","kind":"summarize","pageText":"Le chat dort."}})")
          .messages,
      kFresh);
  // Explain with an empty question shares the entry of explain without one.
  EXPECT_EQ(stream("assist", assist_args(doc_id_, "explain", R"("")")).messages, kReplayed);
  const auto sent = server_.requests_to("/v1/ai/assist");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].body.find(R"("kind":"explain")"), std::string::npos);
  EXPECT_NE(
      sent[1].body.find(R"("context":null,"kind":"summarize","page":2,"pageText":"Le chat dort.")"),
      std::string::npos);
  // Neither explain without a question nor summarize stored a turn, and the blank ask stored
  // nothing.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM ai_conversations"), 0u);
  // Explain and summarize each have one entry; the explain with an empty question reused the
  // first.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations WHERE kind IN ('explain', 'summarize')"), 2u);

  // A failure after a delta leaves the question without an answer.
  server_.answer_once(
      "POST", "/v1/ai/assist",
      FakeProductServer::event_stream({FakeProductServer::sse_event("delta", R"({"text":"a"})")}));
  auto cut = stream("assist", assist_args(doc_id_, "grammar", R"("And this?")"));
  ASSERT_EQ(cut.messages.size(), 3u);
  EXPECT_EQ(
      cut.messages[2],
      R"({"type":"error","error":{"kind":"offline","message":"Can't reach the AI service. Reading continues; cached translations still work.","retryable":true}})");
  // The question turn is stored before the answer arrives, so it stays without an answer.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM ai_conversations WHERE role = 'user'"), 1u);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM ai_conversations WHERE role = 'assistant'"), 0u);

  // White space only: the answer turn is stored, then the error.
  server_.set_ai_stream({"  "}, "m");
  auto empty = stream("assist", assist_args(doc_id_, "grammar", R"("Once more?")"));
  EXPECT_TRUE(empty.messages.back().find("empty response") != std::string::npos);
  EXPECT_EQ(
      rows("SELECT COUNT(*) FROM ai_conversations WHERE role = 'assistant' AND content = '  '"),
      1u);
}

TEST_F(ReadingCommands, ConversationListingKeepsTheNewestHundredInTurnOrder) {
  {
    auto db = lock_db(state());
    auto st = *(*db)->prepare(
        "INSERT INTO ai_conversations (id, document_id, page, role, content, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    // Reuses one prepared statement for each row, with a reset after each run.
    auto insert = [&](int i, std::optional<int> page, const char* role, const std::string& at) {
      st.bind(1, "t" + std::to_string(i)).bind(2, doc_id_).bind(3, page).bind(4, role);
      st.bind(5, "c" + std::to_string(i)).bind(6, at);
      ASSERT_TRUE(st.run().ok());
      st.reset();
    };
    // 149 turns with rising stamps, then a question and its answer in one millisecond,
    // the answer inserted last. The oldest kept turn shares its stamp with a dropped one.
    for (int i = 0; i < 149; ++i) {
      // Turns 0 to 50 get milliseconds 0 to 50, and later turns get one less, so turns 50 and 51
      // share 50. The fraction is ms plus 100, for example .150 for both.
      const int ms = i < 51 ? i : i - 1;  // turns 50 and 51 share a stamp
      // Odd turns get their own number as page, even turns none. Turn 51 is page 51 and turn 52
      // has no page.
      insert(i, i % 2 ? std::optional<int>(i) : std::nullopt, "user",
             fmt::format("2026-01-01T00:00:{:02}.{:03}Z", ms / 1000, ms % 1000 + 100));
    }
    // These two come last in time, and the answer is inserted after the question in the same
    // millisecond.
    insert(200, 1, "user", "2026-01-01T00:01:00.000Z");
    insert(201, 1, "assistant", "2026-01-01T00:01:00.000Z");
  }
  auto out = call("list_conversation", R"({"documentId":")" + doc_id_ + R"("})");
  ASSERT_EQ(out.kind, Kind::Ok);
  // Of 151 turns, the newest 100 are t200, t201, and t148 down to t51.
  ASSERT_EQ(out.value.size(), 100u);
  EXPECT_EQ(out.value[0]["id"], "t51");  // of the two equal stamps, the later insert is kept
  EXPECT_EQ(out.value[0]["page"], 51);
  EXPECT_EQ(out.value[1]["page"], nullptr);
  EXPECT_EQ(out.value[98]["id"], "t200");
  EXPECT_EQ(out.value[99]["id"], "t201");
  EXPECT_EQ(out.value[0].dump().substr(0, 30),
            R"({"id":"t51","documentId":")" + doc_id_.substr(0, 4));

  // An unknown document lists as an empty array and does not fail.
  for (const auto* args : {R"({"documentId":"nobody"})"}) {
    auto empty = call("list_conversation", args);
    ASSERT_EQ(empty.kind, Kind::Ok);
    EXPECT_EQ(empty.value.dump(), "[]");
  }
}

// Builds analyze_word arguments for page 5, with a fixed sentence and English target.
std::string word_args(const std::string& doc, const std::string& word,
                      const std::string& extra = "") {
  return R"({"req":{"documentId":")" + doc + R"(","page":5,"word":")" + word +
         R"(","sentence":"Les maisons sont grandes.","targetLanguage":"en")" + extra + "}}";
}

TEST_F(ReadingCommands, WordAnalysisFromTheServiceThenFromTheCache) {
  const std::string analysis =
      R"({"surfaceForm":"maisons","lemma":"maison","partOfSpeech":"noun","meaning":"houses",)"
      R"("otherMeanings":["homes"],"transliteration":null,"grammar":null,"root":null,"notes":null})";
  // The padded word is trimmed before it is sent and before it enters the key.
  auto first = call("analyze_word", word_args(doc_id_, " maisons "));
  ASSERT_EQ(first.kind, Kind::Ok) << first.value.dump();
  EXPECT_EQ(first.value.dump(),
            R"({"analysis":)" + analysis +
                R"(,"cached":false,"provider":"zorvane","model":"zorvane-reader-1"})");
  const auto sent = server_.requests_to("/v1/ai/word");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0].body,
      R"({"quality":"automatic","sentence":"Les maisons sont grandes.","sourceLanguage":null,)"
      R"("targetLanguage":"en","word":"maisons"})");

  // An explicit null source language gives the same key as an absent one.
  auto second = call("analyze_word", word_args(doc_id_, "maisons", R"(,"sourceLanguage":null)"));
  EXPECT_EQ(second.value.dump(),
            R"({"analysis":)" + analysis +
                R"(,"cached":true,"provider":"zorvane","model":"zorvane-reader-1"})");
  EXPECT_EQ(server_.requests_to("/v1/ai/word").size(), 1u);

  // A stored text that no longer reads is asked again and replaced.
  for (const char* broken :
       {R"({"surfaceForm":"m","otherMeanings":[]})",
        R"({"surfaceForm":"m","meaning":"x","otherMeanings":[]} trailing)",
        R"({"surfaceForm":"m","meaning":"x","meaning":"y","otherMeanings":[]})"}) {
    {
      auto db = lock_db(state());
      // There is only one translations row, so the update rewrites exactly that entry.
      auto st = *(*db)->prepare("UPDATE translations SET translated_text = ?1");
      st.bind(1, broken);
      ASSERT_TRUE(st.run().ok());
    }
    auto again = call("analyze_word", word_args(doc_id_, "maisons"));
    // An unreadable entry counts as a miss and is asked again.
    EXPECT_EQ(again.value["cached"], false) << broken;
  }
  // One first request plus one for each of the three broken texts.
  EXPECT_EQ(server_.requests_to("/v1/ai/word").size(), 4u);
  // Each re-ask replaced the same entry.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations WHERE kind = 'word'"), 1u);

  // Without surroundings the untrimmed word goes as the sentence; the key keeps the sentence.
  change_settings([](Settings& s) { s.privacy.sendSurroundingContext = false; });
  // Without surroundings, the word as given, spaces included, is sent as the sentence.
  auto plain = call("analyze_word", word_args(doc_id_, " maisons ", R"(,"forceRefresh":true)"));
  EXPECT_EQ(plain.value["cached"], false);
  EXPECT_NE(server_.requests_to("/v1/ai/word").back().body.find(R"("sentence":" maisons ")"),
            std::string::npos);
  // The key still uses the real sentence, so the refresh replaced the one word entry.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations WHERE kind = 'word'"), 1u);

  // Errors are the command's error record.
  server_.answer_once("POST", "/v1/ai/word",
                      FakeProductServer::error(429, "rate_limited", "Busy."));
  auto busy = call("analyze_word", word_args(doc_id_, "grandes"));
  ASSERT_EQ(busy.kind, Kind::Error);
  // analyze_word answers with an error record instead of a channel. A 429 is marked retryable.
  EXPECT_EQ(busy.value.dump(), R"({"kind":"rate_limited","message":"Busy.","retryable":true})");
}

std::string page_args(const std::string& doc, const std::string& media,
                      const std::string& extra = "") {
  // Builds translate_page_image arguments for page 7 with a short base64 image. extra lands after
  // style inside "req".
  return R"({"req":{"documentId":")" + doc + R"(","page":7,"imageBase64":"QUJD","mediaType":")" +
         media + R"(","targetLanguage":"en","style":"natural")" + extra + "}}";
}

TEST_F(ReadingCommands, PageImageTranslationAndThePageListing) {
  // Upper case, "jpg", parameters and a leading space are all refused. The type check comes before
  // the document lookup, since no-such-book still gets the type error.
  for (const char* media : {"image/PNG", "image/jpg", "image/png; q=1", " image/png"}) {
    auto bad = call("translate_page_image", page_args("no-such-book", media));
    ASSERT_EQ(bad.kind, Kind::Error);
    EXPECT_EQ(
        bad.value.dump(),
        R"({"kind":"internal","message":"page image must be JPEG or PNG","retryable":false})");
  }
  const std::string fresh =
      R"({"sourceLanguage":"fr","paragraphs":[{"source":"Bonjour","translation":"Hello"}],)"
      R"("cached":false,"provider":"zorvane","model":"zorvane-vision-1"})";
  auto first = call("translate_page_image", page_args(doc_id_, "image/png"));
  ASSERT_EQ(first.kind, Kind::Ok) << first.value.dump();
  EXPECT_EQ(first.value.dump(), fresh);
  auto second = call("translate_page_image", page_args(doc_id_, "image/png"));
  EXPECT_EQ(second.value["cached"], true);
  EXPECT_EQ(second.value["model"], "zorvane-vision-1");
  // The second call was a hit, so only one vision request went out.
  EXPECT_EQ(server_.requests_to("/v1/ai/vision").size(), 1u);

  // Regions written alike with three decimals share an entry, apart from the page's.
  ASSERT_EQ(call("translate_page_image",
                 page_args(doc_id_, "image/jpeg", R"(,"region":[0.1,0.25,0.5,0.125])"))
                .value["cached"],
            false);
  // 0.1004 written with three decimals is 0.100, so it shares the region entry.
  EXPECT_EQ(
      call("translate_page_image",
           page_args(doc_id_, "image/jpeg", R"(,"region":{"x":0.1004,"y":0.25,"w":0.5,"h":0.125})"))
          .value["cached"],
      true);
  // The region entry is its own row of kind region_image.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations WHERE kind = 'region_image' AND "
                 "source_text = 'Bonjour'"),
            1u);
  // The page entry stores the paragraphs and source_language as JSON text, with the
  // source_language column left NULL.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations WHERE kind = 'page_image' AND "
                 "translated_text = "
                 "'{\"paragraphs\":[{\"source\":\"Bonjour\",\"translation\":\"Hello\"}],\"source_"
                 "language\":\"fr\"}' "
                 "AND source_language IS NULL"),
            1u);

  // The page's listing: passage and whole-page translations only, newest first.
  ASSERT_EQ(
      stream(
          "translate_text",
          R"({"req":{"documentId":")" + doc_id_ +
              R"(","page":7,"targetLanguage":"en","style":"natural","context":{"selected":"Bonjour"}}})")
          .messages,
      kFresh);
  // The word analysis on the same page is left out of the listing.
  ASSERT_EQ(
      call("analyze_word", R"({"req":{"documentId":")" + doc_id_ +
                               R"(","page":7,"word":"a","sentence":"b","targetLanguage":"en"}})")
          .kind,
      Kind::Ok);
  auto listed = call("list_page_translations", R"({"documentId":")" + doc_id_ + R"(","page":7})");
  ASSERT_EQ(listed.kind, Kind::Ok);
  ASSERT_EQ(listed.value.size(), 2u) << listed.value.dump();
  // The passage was stored after the page image, so it comes first.
  EXPECT_EQ(listed.value[0]["kind"], "selection");
  EXPECT_EQ(listed.value[1]["kind"], "page_image");
  EXPECT_TRUE(listed.value[1]["translatedText"].is_string());
  EXPECT_EQ(listed.value[1]["sourceLanguage"], nullptr);
  std::vector<std::string> keys;
  for (const auto& [k, v] : listed.value[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "documentId", "page", "kind", "sourceText",
                                            "translatedText", "sourceLanguage", "targetLanguage",
                                            "style", "provider", "model", "createdAt"}));
  EXPECT_EQ(call("list_page_translations", R"({"documentId":"other","page":7})").value.dump(),
            "[]");
  // A negative page is refused at argument parsing.
  EXPECT_EQ(call("list_page_translations", R"({"documentId":"x","page":-1})").kind, Kind::Refused);
}

TEST_F(ReadingCommands, AStoreThatFailsAfterTheAnswerFailsTheCall) {
  {
    auto db = lock_db(state());
    // The trigger makes every insert into translations fail with 'no room'.
    ASSERT_TRUE((*db)
                    ->exec("CREATE TRIGGER no_room BEFORE INSERT ON translations "
                           "BEGIN SELECT RAISE(ABORT, 'no room'); END")
                    .ok());
  }
  const std::string error =
      R"({"kind":"database","message":"Database error: no room","retryable":false})";
  auto streamed = translate("Bonjour");
  // The answer was streamed, but the failed store sends a database error instead of done.
  EXPECT_EQ(streamed.messages,
            (std::vector<std::string>{kStarted, R"({"type":"delta","text":"Bon"})",
                                      R"({"type":"delta","text":"jour"})",
                                      R"({"type":"error","error":)" + error + "}"}));
  for (const auto& [name, args] :
       {std::pair{"analyze_word", word_args(doc_id_, "maisons")},
        std::pair{"translate_page_image", page_args(doc_id_, "image/png")}}) {
    auto out = call(name, args);
    ASSERT_EQ(out.kind, Kind::Error) << name;
    EXPECT_EQ(out.value.dump(), error) << name;
  }
  // Each service was asked once, so the failure happened at the store, after the answer.
  EXPECT_EQ(server_.requests_to("/v1/ai/word").size(), 1u);
  EXPECT_EQ(server_.requests_to("/v1/ai/vision").size(), 1u);
}

// The own-key path: Anthropic's API, faked, behind the same command.
TEST_F(ReadingCommands, OwnKeyTranslationThroughAFakeAnthropicProvider) {
  FakeHttpServer anthropic;
  // Frames one server-sent event with its name and data.
  auto event = [](const char* name, const char* data) {
    return std::string("event: ") + name + "\ndata: " + data + "\n\n";
  };
  ScriptedResponse streamed;
  streamed.framing = test_support::Framing::Chunked;
  streamed.header("Content-Type", "text/event-stream");
  // The first event reports the full model name, which done is expected to carry.
  streamed.chunk(
      event("message_start",
            R"({"type":"message_start","message":{"model":"claude-sonnet-5-5-20260101"}})"));
  streamed.chunk(
      event("content_block_delta",
            R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}})"));
  streamed.chunk(
      event("content_block_delta",
            R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}})"));
  streamed.chunk(event("message_stop", R"({"type":"message_stop"})"));
  anthropic.on("POST", "/v1/messages", streamed);
  // The fake base URL is set with a trailing slash, and the request path is still /v1/messages.
  test_support::ScopedEnv base("ANTHROPIC_BASE_URL", anthropic.url() + "/");
  // The environment key is cleared, so only the stored key counts.
  test_support::ScopedEnv env_key("ANTHROPIC_API_KEY", std::nullopt);
  change_settings([](Settings& s) { s.ai.useOwnKey = true; });

  // With no key, the error comes before started and no request is made.
  auto missing = translate("Bonjour");
  EXPECT_EQ(
      missing.messages,
      std::vector<std::string>{
          R"({"type":"error","error":{"kind":"no_api_key","message":"No API key is set for Anthropic. Add one in Settings → AI.","retryable":false}})"});

  store_->put("anthropic-api-key", "sk-test-key");
  auto out = translate("Bonjour");
  // started names the chosen model, and done names the model from message_start.
  EXPECT_EQ(
      out.messages,
      (std::vector<std::string>{
          R"({"type":"started","provider":"anthropic","model":"claude-sonnet-5-5","cached":false})",
          R"({"type":"delta","text":"Hel"})", R"({"type":"delta","text":"lo"})",
          R"({"type":"done","text":"Hello","cached":false,"provider":"anthropic","model":"claude-sonnet-5-5-20260101"})"}));
  const auto sent = anthropic.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v1/messages");
  EXPECT_EQ(sent[0].header("x-api-key"), "sk-test-key");
  // The own-key path never touches the product server.
  EXPECT_EQ(server_.requests().size(), 0u);
  // The stored entry replays the model from done, also in started.
  EXPECT_EQ(
      translate("Bonjour").messages,
      (std::vector<std::string>{
          R"({"type":"started","provider":"anthropic","model":"claude-sonnet-5-5-20260101","cached":true})",
          R"({"type":"done","text":"Hello","cached":true,"provider":"anthropic","model":"claude-sonnet-5-5-20260101"})"}));
  // The key appears in no log line.
  for (const auto& line : log_.lines()) EXPECT_EQ(line.find("sk-test-key"), std::string::npos);
}

}  // namespace
}  // namespace zorvane::ai

namespace zorvane::ai {
namespace {

// The error record for a peer that cannot be reached, stalls or cuts off.
const std::string kOffline =
    R"({"kind":"offline","message":"Can't reach the AI service. Reading continues; cached translations still work.","retryable":true})";
// The error record for an answer past the 1 MB cap.
const std::string kTooLarge =
    R"({"kind":"provider","message":"the answer is larger than 1 MB","retryable":false})";

// 500 MB of one event over and over, made as it goes out.
ScriptedResponse huge_stream(const std::string& event) {
  // The event is repeated until the block is at least 64 KiB. The repeat count then brings the
  // total to about 500 MB.
  std::string block;
  while (block.size() < 65'536) block += event;
  return FakeProductServer::event_stream({}).repeat(block, 500'000'000 / block.size());
}

// Peers that never finish: each AI command ends within the (shrunk) limits with its error
// record, and nothing reaches the cache. A body past its cap is cut there: the server gets out
// the cap and what the socket buffers between hold (tens of MB at most), never the 500 MB.
TEST_F(ReadingCommands, MisbehavingServiceEndsEveryCallAndNothingIsCached) {
  // The limits are shrunk so that stalls end fast: 300 ms idle, a 1.5 s ceiling, and 1 MiB caps
  // for streamed and whole bodies.
  state().ai_limits.idle = std::chrono::milliseconds(300);
  state().ai_limits.ceiling = std::chrono::milliseconds(1500);
  state().ai_limits.max_stream_bytes = 1 << 20;
  state().ai_limits.max_whole_bytes = 1 << 20;
  const std::string bon = FakeProductServer::sse_event("delta", R"({"text":"Bon"})");
  // A 200 JSON response whose body is about 500 MB of spaces, sent chunked.
  ScriptedResponse whole_huge = ScriptedResponse::json(200, "");
  whole_huge.framing = test_support::Framing::Chunked;
  whole_huge.repeat(std::string(65'536, ' '), 500'000'000 / 65'536);
  struct Case {
    const char* name;
    const char* command;
    const char* path;
    ScriptedResponse response;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"accepts and never answers", "translate_text", "/v1/ai/translate",
       ScriptedResponse::silent(), kOffline},
      {"headers then silence", "translate_text", "/v1/ai/translate",
       FakeProductServer::event_stream({bon}).stall(), kOffline},
      {"a byte at a time", "translate_text", "/v1/ai/translate",
       FakeProductServer::event_stream({bon}).repeat(":", 1'000'000, std::chrono::milliseconds(50)),
       kOffline},
      {"500 MB stream", "translate_text", "/v1/ai/translate", huge_stream(bon), kTooLarge},
      {"cut before done", "translate_text", "/v1/ai/translate",
       FakeProductServer::event_stream({bon}), kOffline},
      {"assistant never answers", "assist", "/v1/ai/assist", ScriptedResponse::silent(), kOffline},
      {"word lookup never answers", "analyze_word", "/v1/ai/word", ScriptedResponse::silent(),
       kOffline},
      {"500 MB word lookup", "analyze_word", "/v1/ai/word", whole_huge, kTooLarge},
  };
  auto& http = server_.http();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The responses before this one have ended: a disconnect from now on is this call's.
    ASSERT_TRUE(http.wait_until_no_response_plays());
    // The disconnect count before this case, used to find this call's entry below.
    const std::size_t disconnects = http.client_disconnects();
    server_.answer_once("POST", c.path, c.response);
    const std::string command = c.command;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    // analyze_word answers with an error record. The streaming commands end with an error message
    // on the channel.
    if (command == "analyze_word") {
      auto out = call(command, word_args(doc_id_, "maisons"));
      ASSERT_EQ(out.kind, Kind::Error);
      error = out.value.dump();
    } else {
      auto out = command == "assist" ? stream(command, assist_args(doc_id_, "explain", "null"))
                                     : translate("Bonjour");
      ASSERT_FALSE(out.messages.empty());
      error = out.messages.back();
      const std::string prefix = R"({"type":"error","error":)";
      ASSERT_TRUE(error.starts_with(prefix)) << error;
      // Strips the message's prefix and its closing brace, which leaves the inner error record.
      error = error.substr(prefix.size(), error.size() - prefix.size() - 1);
    }
    EXPECT_EQ(error, c.error);
    if (c.error == kTooLarge) {
      ASSERT_TRUE(http.wait_until_no_response_plays());
      const auto sent = http.sent_before_disconnects();
      // Exactly one new disconnect, from this call. Its sent byte count must stay far below the
      // 500 MB.
      ASSERT_EQ(sent.size(), disconnects + 1);
      EXPECT_LT(sent.back(), 64u << 20);
    } else {
      // The ceiling is 1.5 s, and "for ever" was minutes: twenty times the ceiling is far
      // above any machine's noise.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 20 * state().ai_limits.ceiling);
    }
    // No case, streamed or whole, stores anything.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM translations"), 0u);
  }
}

// An own-key stream cut inside "Grüße" is an error, not the answer "Gr".
TEST_F(ReadingCommands, OwnKeyStreamCutShortIsNotCached) {
  FakeHttpServer anthropic;
  // One content delta event whose text begins with "ü".
  const std::string rest = R"(event: content_block_delta
data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"üße"}}

)";
  ScriptedResponse cut;
  // Close framing: the body ends when the connection closes.
  cut.framing = test_support::Framing::Close;
  cut.header("Content-Type", "text/event-stream");
  cut.chunk(
      "event: content_block_delta\n"
      R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"Gr"}})"
      "\n\n");
  // find gives the first byte of the two-byte "ü", and the +1 keeps only that byte. The stream
  // therefore ends inside both a character and an event.
  cut.chunk(rest.substr(0, rest.find("ü") + 1));
  anthropic.on("POST", "/v1/messages", cut);
  // Set without a trailing slash this time.
  test_support::ScopedEnv base("ANTHROPIC_BASE_URL", anthropic.url());
  store_->put("anthropic-api-key", "sk-test-key");
  change_settings([](Settings& s) { s.ai.useOwnKey = true; });

  auto out = translate("Bonjour");
  ASSERT_EQ(out.messages.size(), 3u);
  EXPECT_EQ(out.messages[1], R"({"type":"delta","text":"Gr"})");
  // The cut is reported as offline after the one good delta, and no partial answer is stored.
  EXPECT_EQ(out.messages[2], R"({"type":"error","error":)" + kOffline + "}");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations"), 0u);
}

}  // namespace
}  // namespace zorvane::ai
