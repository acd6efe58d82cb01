/*
 * Tests the settings JSON reader and writer against exact text and against a table of accepted and
 * refused inputs. It then tests the table-backed store through an AppState over a fresh database
 * in a temporary folder. The SettingsStore fixture writes and reads the "app" row with raw SQL, so
 * tests can plant text the writer would never produce and can check what the store left behind.
 * The store tests cover a missing row, an unreadable row, whole-record replacement, other keys in
 * the same table, overlapping updates and a poisoned database lock.
 */
#include "native/core/settings.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "native/core/state.hpp"
#include "native/database/open.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane {
namespace {

// The exact compact text of a default Settings: key order follows the SectionDef tables, and unset
// optional texts appear as null.
constexpr const char* kDefaultsJson =
    R"({"reading":{"defaultZoom":"fit-width","viewMode":"continuous","theme":"system",)"
    R"("pageSpacing":16,"reopenLastDocument":true,"clickToDefine":"click","translationFontSize":15},)"
    R"("translation":{"targetLanguage":"en","targetSet":false,"style":"natural",)"
    R"("autoTranslateScannedPages":false},)"
    R"("ai":{"provider":"anthropic","quality":"automatic","contextSize":"paragraph",)"
    R"("fastModel":null,"strongModel":null,"visionModel":null,)"
    R"("openaiBaseUrl":"https://api.openai.com/v1","openaiModel":"","useOwnKey":false},)"
    R"("privacy":{"storeTranslations":true,"sendSurroundingContext":true},)"
    R"("library":{"copyImportedFiles":false,"lastDocumentId":null},)"
    R"("learning":{"languages":[],"level":"","onboarded":false,"tip":"","starter":""}})";

TEST(SettingsJson, DefaultsWriteEveryKeyInOrder) {
  EXPECT_EQ(write_settings_json(Settings{}), kDefaultsJson);
}

TEST(SettingsJson, RoundTripKeepsEveryValue) {
  Settings s;
  // The largest uint32 must come back unchanged.
  s.reading.pageSpacing = 4294967295u;
  s.ai.fastModel = "";  // empty text is a text, not none
  s.ai.visionModel = "v";
  s.library.lastDocumentId = "doc-1";
  // Non-ASCII text and embedded quotes check escaping in both directions.
  s.learning.languages = {"ru", "日本語 \"quoted\""};
  s.learning.onboarded = true;
  auto back = read_settings_json(std::string_view(write_settings_json(s)));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);
}

struct ReadCase {
  const char* name;
  const char* text;
  bool readable;
};

// Each case checks only whether the text is accepted or refused as a whole, not which key failed.
TEST(SettingsJson, ReadingRules) {
  const ReadCase cases[] = {
      {"empty object", "{}", true},
      {"one key of one section", R"({"reading":{"pageSpacing":20}})", true},
      {"unknown section and key", R"({"extra":[1,{"a":2}],"reading":{"zoomy":1}})", true},
      {"key in other case is unknown", R"({"reading":{"PageSpacing":"x"}})", true},
      {"null optional text", R"({"ai":{"fastModel":null}})", true},
      {"largest u32", R"({"reading":{"pageSpacing":4294967295}})", true},
      {"trailing white space", "{} \n\t", true},
      {"negative number", R"({"reading":{"pageSpacing":-1}})", false},
      {"fraction", R"({"reading":{"pageSpacing":16.5}})", false},
      {"exponent", R"({"reading":{"pageSpacing":1e1}})", false},
      {"past u32", R"({"reading":{"pageSpacing":4294967296}})", false},
      {"text for a number", R"({"reading":{"pageSpacing":"16"}})", false},
      {"null for a number", R"({"reading":{"pageSpacing":null}})", false},
      {"null for a text", R"({"reading":{"theme":null}})", false},
      {"null section", R"({"reading":null})", false},
      {"key twice", R"({"reading":{"theme":"dark","theme":"light"}})", false},
      {"section twice", R"({"ai":{},"ai":{}})", false},
      {"list with a number", R"({"learning":{"languages":["ru",1]}})", false},
      {"record is an array of junk", R"([1])", false},
      {"garbage after the record", "{} x", false},
  };
  // SCOPED_TRACE puts the case name on any failure; the message shows the reader's complaint for
  // an unexpected refusal, or "read" for an unexpected acceptance.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_settings_json(std::string_view(c.text));
    EXPECT_EQ(r.ok(), c.readable) << (r.ok() ? std::string("read") : r.error());
  }
}

TEST(SettingsJson, MissingKeysTakeTheirDefaults) {
  auto r = read_settings_json(std::string_view(R"({"reading":{"pageSpacing":20}})"));
  ASSERT_TRUE(r.ok());
  Settings expected;
  expected.reading.pageSpacing = 20;
  EXPECT_EQ(*r, expected);
}

TEST(SettingsJson, ComplaintNamesTheRecord) {
  auto r = read_settings_json(std::string_view(R"({"ai":{"useOwnKey":"yes"}})"));
  ASSERT_FALSE(r.ok());
  // The complaint is expected to name the section as "struct AiSettings".
  EXPECT_NE(r.error().find("struct AiSettings"), std::string::npos) << r.error();
}

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = database::open_database(dir_.path() / "reader.db");
    ASSERT_TRUE(db.ok()) << db.error().message;
    // The AppState gets a library folder inside the temporary dir, with null and empty values for
    // its other constructor arguments.
    state_ = std::make_shared<AppState>(dir_.path() / "library", nullptr, std::move(*db),
                                        std::vector<std::string>{}, nullptr);
  }
  void put_raw(const std::string& text) {
    // Writes the row directly, bypassing the writer, so text the writer never produces can be
    // planted.
    auto db = *state_->db.lock();
    auto st = db->prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('app', ?1)");
    ASSERT_TRUE(st.ok());
    st->bind(1, text);
    ASSERT_TRUE(st->run().ok());
  }
  std::optional<std::string> raw() {
    auto db = *state_->db.lock();
    auto st = db->prepare("SELECT value FROM settings WHERE key = 'app'");
    return *st->query_one([](database::Statement& row) { return row.column_text(0); });
  }
  test_support::TempDir dir_;
  std::shared_ptr<AppState> state_;
};

TEST_F(SettingsStore, NoRowGivesDefaultsAndWritesNothing) {
  auto s = load_settings(*state_);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, Settings{});
  EXPECT_FALSE(raw().has_value());
}

TEST_F(SettingsStore, UnreadableRowGivesDefaultsWarnsAndStays) {
  test_support::LogCapture log;
  // The -1 makes the whole record unreadable, so even the valid theme "dark" is not taken.
  const std::string bad = R"({"reading":{"pageSpacing":-1,"theme":"dark"}})";
  put_raw(bad);
  auto s = load_settings(*state_);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, Settings{});
  // The bad text is left as it was: loading never rewrites the row.
  EXPECT_EQ(raw(), bad);
  auto bodies = log.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // Exactly one warning, on the settings log target, followed by the reader's complaint.
  EXPECT_TRUE(bodies[0].starts_with(
      "  WARN zorvane_lib::settings: settings unreadable; using defaults error="))
      << bodies[0];
}

TEST_F(SettingsStore, EmptyObjectIsReadWithoutWarning) {
  test_support::LogCapture log;
  put_raw("{}");
  auto s = load_settings(*state_);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, Settings{});
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SettingsStore, StoreReplacesTheWholeText) {
  put_raw(R"({"extra":1,"reading":{"theme":"dark"}})");
  auto s = load_settings(*state_);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->reading.theme, "dark");
  // A no-op update still stores the record, which rewrites the text from the struct and so drops
  // the unknown "extra" key.
  ASSERT_TRUE(update_settings(*state_, [](Settings&) {}).ok());
  auto text = raw();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("extra"), std::string::npos);
  EXPECT_NE(text->find(R"("theme":"dark")"), std::string::npos);
}

TEST_F(SettingsStore, FeatureKeysAreWrittenReadAndDeletedAlone) {
  put_raw("{}");
  auto db = *state_->db.lock();
  EXPECT_EQ(*read_setting_value(*db, "account"), std::nullopt);
  ASSERT_TRUE(write_setting_value(*db, "account", "one").ok());
  ASSERT_TRUE(write_setting_value(*db, "account", "two").ok());
  EXPECT_EQ(*read_setting_value(*db, "account"), std::optional<std::string>("two"));
  ASSERT_TRUE(delete_setting_value(*db, "account").ok());
  ASSERT_TRUE(delete_setting_value(*db, "account").ok());  // gone already: no error
  EXPECT_EQ(*read_setting_value(*db, "account"), std::nullopt);
  // The "app" row is untouched by writes and deletes of other keys.
  EXPECT_EQ(*read_setting_value(*db, "app"), std::optional<std::string>("{}"));
}

// Overlapping updates of different fields must all survive.
TEST_F(SettingsStore, ConcurrentUpdatesLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto r = update_settings(*state_, [&](Settings& s) {
          s.learning.languages.push_back(std::to_string(t) + ":" + std::to_string(i));
        });
        ASSERT_TRUE(r.ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  auto s = load_settings(*state_);
  ASSERT_TRUE(s.ok());
  // 8 threads times 25 rounds is 200 entries; an update that loaded before another one stored
  // would overwrite that one's entry and leave fewer.
  EXPECT_EQ(s->learning.languages.size(), static_cast<std::size_t>(kThreads * kRounds));
}

TEST_F(SettingsStore, PoisonedLockIsReported) {
  try {
    // Throwing while the guard is held is expected to leave the lock poisoned, so a later load
    // answers an internal, non-retryable error instead of settings.
    auto guard = *state_->db.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto s = load_settings(*state_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(app_error_to_json(s.error()).dump(),
            R"({"kind":"internal","message":"database lock poisoned","retryable":false})");
}

}  // namespace
}  // namespace zorvane
