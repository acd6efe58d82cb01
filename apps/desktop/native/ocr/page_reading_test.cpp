// ocr_page and read_ocr_lines through the dispatcher: the recognition cache, the AI-read
// entry's precedence, storing by the privacy setting, and the product AI service's lines.
#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "native/ocr/cache.hpp"
#include "native/ocr/ocr_warm_up.hpp"
#include "native/ocr/scripted_recognizer.hpp"
#include "tests/support/reading_fixture.hpp"

namespace zorvane::ocr {
namespace {

using ai::kBookHash;

std::string blank_png_base64() {
  const auto& png = warm_up_image();
  return base::base64_encode(
      std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// Every test starts with a recogniser that returns one line, "hello world", with two word ranges:
// offsets 0 and 6, each of length 5.
class OcrCommands : public ai::ReadingFixture {
 protected:
  void SetUp() override {
    ai::ReadingFixture::SetUp();
    Observation obs;
    obs.candidate = "hello world";
    obs.confidence = 0.75f;
    obs.box = {0.1, 0.8, 0.5, 0.05};
    obs.ranges = {{0, 5, {0.1, 0.8, 0.2, 0.05}}, {6, 5, {0.35, 0.8, 0.25, 0.05}}};
    scoped_.recognizer->observations = {obs};
  }

  // extra goes inside the req object, so it must begin with a comma.
  std::string ocr_args(const std::string& extra = "") {
    return R"({"req":{"documentId":")" + doc_id_ + R"(","page":3,"imageBase64":")" +
           blank_png_base64() + "\"" + extra + "}}";
  }
  // Counts how often the recogniser was actually called, which is how the tests tell a cache hit
  // from a new recognition.
  std::size_t recognitions() const { return scoped_.recognizer->calls.size(); }

  ScopedRecognizer scoped_;
};

TEST_F(OcrCommands, RecognisesThenAnswersFromTheCache) {
  // The first call recognises the page and, with storing on by default, writes one row under the
  // on-device engine's name.
  auto first = call("ocr_page", ocr_args());
  ASSERT_EQ(first.kind, Outcome::Kind::Ok) << first.value.dump() << first.text;
  EXPECT_EQ(first.value["engine"], "apple-vision");
  EXPECT_EQ(first.value["cached"], false);
  EXPECT_EQ(first.value["lines"][0]["text"], "hello world");
  EXPECT_EQ(first.value["lines"][0]["words"].size(), 2u);
  EXPECT_TRUE(log_.contains("page recognized page=3 lines=1 ms="));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations WHERE kind = 'ocr' AND style = 'apple-vision' "
                 "AND provider = 'apple-vision' AND source_text = 'hello world'"),
            1u);

  auto second = call("ocr_page", ocr_args());
  ASSERT_EQ(second.kind, Outcome::Kind::Ok);
  EXPECT_EQ(second.value["cached"], true);
  EXPECT_EQ(second.value["engine"], "apple-vision");
  EXPECT_EQ(second.value["lines"], first.value["lines"]);
  // The second answer came from the cache, so the count stays at 1.
  EXPECT_EQ(recognitions(), 1u);

  // Another language is another entry; forceRefresh recognises again.
  call("ocr_page", ocr_args(R"(,"sourceLanguage":"de")"));
  EXPECT_EQ(recognitions(), 2u);
  // "de" is mapped to the tag "de-DE" before it reaches the recogniser.
  EXPECT_EQ(scoped_.recognizer->calls.back(), (std::optional<std::vector<std::string>>{{"de-DE"}}));
  auto forced = call("ocr_page", ocr_args(R"(,"forceRefresh":true)"));
  EXPECT_EQ(forced.value["cached"], false);
  EXPECT_EQ(recognitions(), 3u);
}

TEST_F(OcrCommands, StoresNothingWhenTheSettingIsOffOrNoLineHasText) {
  change_settings([](Settings& s) { s.privacy.storeTranslations = false; });
  call("ocr_page", ocr_args());
  call("ocr_page", ocr_args());
  // With storing off, nothing is cached, so each call recognises again.
  EXPECT_EQ(recognitions(), 2u);
  change_settings([](Settings& s) { s.privacy.storeTranslations = true; });
  scoped_.recognizer->observations.clear();
  auto empty = call("ocr_page", ocr_args());
  EXPECT_EQ(empty.value["lines"].size(), 0u);
  // With no observations there is no line with text, so nothing is stored even though storing is
  // back on; the count of 0 covers both cases.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations"), 0u);
}

TEST_F(OcrCommands, RefusesBadInput) {
  const struct {
    std::string args;
    std::string kind;
    std::string message;
  } cases[] = {
      {R"({"req":{"documentId":"nope","page":1,"imageBase64":"AAAA"}})", "not_found", "nope"},
      {R"({"req":{"documentId":")" + doc_id_ +
           R"(","page":1,"imageBase64":"data:image/png;base64,AAAA"}})",
       "internal", "page image is not valid base64: "},
      {R"({"req":{"documentId":")" + doc_id_ + R"(","page":1,"imageBase64":"AAAA\nAAAA"}})",
       "internal", "page image is not valid base64: "},
      {R"({"req":{"documentId":")" + doc_id_ +
           R"(","page":1,"imageBase64":"AAAA","sourceLanguage":"xx"}})",
       "unsupported", "Text recognition on this computer can't read xx yet."},
      {R"({"req":{"documentId":")" + doc_id_ + R"(","page":1,"imageBase64":"AAAA"}})", "internal",
       "text recognition failed: "},
  };
  // Only cases that get as far as recognition see this failure; the earlier cases fail at the
  // document lookup, base64 decoding or language check.
  scoped_.recognizer->failure = "no text found";
  for (const auto& c : cases) {
    auto out = call("ocr_page", c.args);
    ASSERT_EQ(out.kind, Outcome::Kind::Error) << c.args << out.text;
    EXPECT_EQ(out.value["kind"], c.kind) << c.args;
    EXPECT_NE(out.value["message"].get<std::string>().find(c.message), std::string::npos)
        << out.value["message"];
  }
  // A missing documentId fails while the request is parsed, so it is a refusal rather than an
  // error.
  auto missing = call("ocr_page", R"({"req":{"page":1,"imageBase64":"AAAA"}})");
  EXPECT_EQ(missing.kind, Outcome::Kind::Refused);
}

std::string read_args(const std::string& doc, const std::string& lines,
                      const std::string& media = "image/jpeg") {
  return R"({"req":{"documentId":")" + doc + R"(","page":3,"imageBase64":"QUJD","mediaType":")" +
         media + R"(","sourceLanguage":null,"lines":)" + lines + "}}";
}

// The second line has no text and no words; it still gets the AI's text, "second", as the test
// below shows.
constexpr const char* kTwoLines =
    R"([{"text":"helo wrld","confidence":0.4,"x":0.1,"y":0.1,"w":0.5,"h":0.05,)"
    R"("words":[{"text":"helo","x":0.1,"y":0.1,"w":0.2,"h":0.05},{"text":"wrld","x":0.35,"y":0.1,"w":0.25,"h":0.05}]},)"
    R"({"text":"","confidence":0.0,"x":0.1,"y":0.2,"w":0.5,"h":0.05,"words":[]}])";

TEST_F(OcrCommands, ReadsLinesWithTheAiAndCachesThem) {
  server_.set_ai_answer(
      "/v1/ai/lines",
      nlohmann::json::parse(R"({"lines":[{"id":1,"text":"hello world"},{"id":2,"text":"second"}],)"
                            R"("model":"zorvane-vision-1"})"));
  auto out = call("read_ocr_lines", read_args(doc_id_, kTwoLines));
  ASSERT_EQ(out.kind, Outcome::Kind::Ok) << out.value.dump() << out.text;
  EXPECT_EQ(out.value["engine"], "ai");
  EXPECT_EQ(out.value["cached"], false);
  ASSERT_EQ(out.value["lines"].size(), 2u);
  EXPECT_EQ(out.value["lines"][0]["text"], "hello world");
  // AI lines get confidence 1.0, while word boxes such as x 0.35 are kept from the recognised
  // lines.
  EXPECT_EQ(out.value["lines"][0]["confidence"], 1.0);
  EXPECT_EQ(out.value["lines"][0]["words"][1]["x"], 0.35);
  EXPECT_EQ(out.value["lines"][1]["words"][0]["text"], "second");
  EXPECT_TRUE(log_.contains("page read by the AI page=3 lines=2 model=\"zorvane-vision-1\" ms="));
  const auto sent = server_.requests_to("/v1/ai/lines");
  ASSERT_EQ(sent.size(), 1u);
  // The recognised text is sent to the AI for correction.
  EXPECT_NE(sent[0].body.find("helo wrld"), std::string::npos);

  // From now on the page answers from the AI-read entry, in both commands.
  auto again = call("read_ocr_lines", read_args(doc_id_, "[]"));
  EXPECT_EQ(again.value["cached"], true);
  EXPECT_EQ(again.value["lines"], out.value["lines"]);
  // ocr_page also answers from the AI-read entry, without recognising and without another AI
  // request.
  auto ocr = call("ocr_page", ocr_args());
  EXPECT_EQ(ocr.value["engine"], "ai");
  EXPECT_EQ(ocr.value["cached"], true);
  EXPECT_EQ(recognitions(), 0u);
  EXPECT_EQ(server_.requests_to("/v1/ai/lines").size(), 1u);
}

TEST_F(OcrCommands, ReadingRefusalsAndShortCuts) {
  auto media = call("read_ocr_lines", read_args(doc_id_, kTwoLines, "image/jpg"));
  EXPECT_EQ(media.value["message"], "page image must be JPEG or PNG");
  auto unknown = call("read_ocr_lines", read_args("nope", kTwoLines));
  EXPECT_EQ(unknown.value["kind"], "not_found");
  auto none = call("read_ocr_lines", read_args(doc_id_, "[]"));
  // Empty lines without a cached entry give an empty on-device answer and make no request.
  EXPECT_EQ(none.value.dump(), R"({"engine":"apple-vision","lines":[],"cached":false})");
  // A line missing its fields fails when the request is parsed.
  auto bad = call("read_ocr_lines", read_args(doc_id_, R"([{"text":"a"}])"));
  EXPECT_EQ(bad.kind, Outcome::Kind::Refused);
  EXPECT_EQ(server_.requests_to("/v1/ai/lines").size(), 0u);
}

TEST_F(OcrCommands, AiEntryUnderTheOnDeviceKeyIsCopiedToItsOwnKey) {
  const std::vector<OcrLine> lines = {{"ai text", 1.0f, {0.1, 0.1, 0.5, 0.05}, {}}};
  const auto device_key = ocr_cache_key(kBookHash, 3, std::nullopt, kEngineOnDevice);
  // An AI result stored under the on-device key is reported as an AI reading and copied to the AI
  // key, which leaves two rows.
  ASSERT_TRUE(store_ocr_result(state(), doc_id_, device_key, lines, "old-model").ok());
  auto found = lookup_cached_ocr(state(), doc_id_, kBookHash, 3, std::nullopt);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->engine, "ai");
  EXPECT_EQ((*found)->lines, lines);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations WHERE style = 'ai' AND model = 'old-model'"),
            1u);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM translations"), 2u);

  // A damaged AI-read entry with a valid on-device entry: nothing; the on-device entry is
  // ocr_page's.
  ASSERT_TRUE(ai::store_translation(state(), ocr_cache_key(kBookHash, 4, std::nullopt, kEngineAi),
                                    ai::CacheEntry{doc_id_, "x", "not json", "ai", "m"})
                  .ok());
  ASSERT_TRUE(
      ai::store_translation(
          state(), ocr_cache_key(kBookHash, 4, std::nullopt, kEngineOnDevice),
          ai::CacheEntry{doc_id_, "x", write_ocr_lines(lines), "apple-vision", "apple-vision"})
          .ok());
  // The damaged AI entry is not reported, and the on-device entry is not returned either, because
  // lookup_cached_ocr only answers with AI readings.
  auto damaged = lookup_cached_ocr(state(), doc_id_, kBookHash, 4, std::nullopt);
  ASSERT_TRUE(damaged.ok());
  EXPECT_FALSE(damaged->has_value());
}

}  // namespace
}  // namespace zorvane::ocr
