/*
 * Tests the settings commands through a headless shell under a temporary XDG home. Get answers
 * defaults without writing a row. Save stores its argument but keeps the stored lastDocumentId,
 * and sections it omits fall back to defaults. Refused saves leave the stored row unchanged.
 * Helpers set the stored last document directly and read the raw "app" row.
 */
#include <gtest/gtest.h>

#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::commands {
namespace {

using Kind = Outcome::Kind;

class SettingsCommands : public ::testing::Test {
 protected:
  // The shell must be set up before any command is invoked; a failed setup aborts the test.
  void SetUp() override { ASSERT_TRUE(shell_.setup().ok()); }
  void set_last_document(std::optional<std::string> id) {
    ASSERT_TRUE(update_settings(*shell_.app().state(), [&](Settings& s) {
                  s.library.lastDocumentId = id;
                }).ok());
  }
  // Returns the raw JSON text of the 'app' settings row, or no value when no row exists, so a test
  // can tell defaults that were answered from defaults that were written.
  std::optional<std::string> stored_text() {
    auto db = *shell_.app().state()->db.lock();
    auto st = db->prepare("SELECT value FROM settings WHERE key = 'app'");
    return *st->query_one([](database::Statement& row) { return row.column_text(0); });
  }
  // Declared before shell_, so it is constructed first and destroyed last.
  zorvane::test_support::XdgHome home_;
  HeadlessShell shell_;
};

TEST_F(SettingsCommands, GetAnswersDefaultsWithoutWriting) {
  auto out = shell_.invoke_wait("get_settings");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value.dump(), write_settings_json(Settings{}));
  EXPECT_FALSE(stored_text().has_value());
}

TEST_F(SettingsCommands, SaveStoresTheArgumentAndKeepsTheStoredLastDocument) {
  set_last_document("doc-before");
  auto out = shell_.invoke_wait("save_settings", R"({"settings":{
      "reading":{"pageSpacing":1000,"theme":"neon"},
      "ai":{"fastModel":""},
      "library":{"lastDocumentId":"doc-from-front-end","copyImportedFiles":true},
      "surplus":{"a":1}}})");
  ASSERT_EQ(out.kind, Kind::Ok) << out.text;
  Settings expected;
  expected.reading.pageSpacing = 1000;  // stored unchanged, not clamped
  expected.reading.theme = "neon";
  expected.ai.fastModel = "";
  expected.library.copyImportedFiles = true;
  // The front end's lastDocumentId is ignored, and the one set before the save survives.
  expected.library.lastDocumentId = "doc-before";
  EXPECT_EQ(out.value.dump(), write_settings_json(expected));
  EXPECT_EQ(stored_text(), write_settings_json(expected));

  auto again = shell_.invoke_wait("get_settings");
  EXPECT_EQ(again.value.dump(), out.value.dump());
}

TEST_F(SettingsCommands, SaveWithNullLastDocumentKeepsTheStoredOne) {
  set_last_document("doc-1");
  auto out =
      shell_.invoke_wait("save_settings", R"({"settings":{"library":{"lastDocumentId":null}}})");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["library"]["lastDocumentId"], "doc-1");
}

TEST_F(SettingsCommands, SaveDropsAnOmittedSectionsEarlierValues) {
  ASSERT_EQ(
      shell_.invoke_wait("save_settings", R"({"settings":{"reading":{"theme":"dark"}}})").kind,
      Kind::Ok);
  auto out = shell_.invoke_wait("save_settings", R"({"settings":{"privacy":{}}})");
  ASSERT_EQ(out.kind, Kind::Ok);
  // The second save omits reading, so its theme returns to the default "system" instead of keeping
  // "dark".
  EXPECT_EQ(out.value["reading"]["theme"], "system");
}

// An integer lastDocumentId cannot be read as a document id, so the save writes null rather than
// carrying it over.
TEST_F(SettingsCommands, SaveOverAnUnreadableRowStoresNullLastDocument) {
  {
    auto db = *shell_.app().state()->db.lock();
    ASSERT_TRUE(
        db->exec(R"(INSERT INTO settings VALUES ('app', '{"library":{"lastDocumentId":7}}'))")
            .ok());
  }
  auto out = shell_.invoke_wait("save_settings", R"({"settings":{}})");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_TRUE(out.value["library"]["lastDocumentId"].is_null());
}

TEST_F(SettingsCommands, SaveRefusalsTouchNothing) {
  set_last_document("doc-1");
  const auto before = stored_text();
  // Refused cases: the key is missing, null, has an out-of-range pageSpacing, or has the wrong
  // type. The row text must be identical afterwards.
  for (const char* args :
       {R"({})", R"({"settings":null})", R"({"settings":{"reading":{"pageSpacing":-1}}})",
        R"({"settings":"x"})"}) {
    SCOPED_TRACE(args);
    auto out = shell_.invoke_wait("save_settings", args);
    ASSERT_EQ(out.kind, Kind::Refused);
    EXPECT_TRUE(out.text.starts_with("invalid args `settings` for command `save_settings`: "))
        << out.text;
  }
  EXPECT_EQ(stored_text(), before);
}

}  // namespace
}  // namespace zorvane::commands
