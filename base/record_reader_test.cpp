/*
 * Checks RecordReader's results and the exact wording of its complaints across its forms and
 * namings. Each helper builds a reader over parsed JSON with a fixed field list, calls one
 * accessor per field in declared order and returns finish, so each case shows which complaint
 * survives when several could. Table-driven tests pair input text with the expected record or
 * message. The keyed tests also check that missing fields keep their defaults, that null differs
 * from absence, and which fault is kept: the first key in sorted order for Keyed, the first
 * declared field for KeyedInOrder.
 */
#include "base/record_reader.hpp"

#include <gtest/gtest.h>

namespace zorvane::base {
namespace {

struct Note {
  std::string id;
  std::uint32_t page = 0;
  std::optional<std::string> quote;
};

Result<Note, std::string> read_note(std::string_view text, RecordReader::Form form) {
  // The parse result is dereferenced unchecked, so every case text must be strict JSON.
  const Json value = *parse_json_strict(text);
  RecordReader r(value, "Note", {"id", "page", "quote"}, form);
  Note n;
  n.id = r.string(0);
  n.page = r.u32(1);
  n.quote = r.optional_string(2);
  return r.finish(std::move(n));
}

TEST(RecordReaderTest, ReadsObjectsAndArraysAndKeepsTheFirstComplaint) {
  using F = RecordReader::Form;
  struct Case {
    const char* text;
    F form;
    const char* error;  // nullptr: read
  };
  // With a null error the case must read and give id "a" and page 3; the quote is not checked. In
  // {"id":null,"page":-1} only the id complaint appears, because in these forms the first error
  // stops further reads.
  const Case cases[] = {
      {R"({"id":"a","page":3,"quote":"q","extra":1})", F::ObjectOnly, nullptr},
      {R"({"id":"a","page":3,"quote":null})", F::ObjectOnly, nullptr},
      {R"(["a",3,null])", F::ObjectOrArray, nullptr},
      {R"(["a",3,null])", F::ObjectOnly, "invalid type: array, expected struct Note"},
      {R"(["a",3])", F::ObjectOrArray, "invalid length 2, expected struct Note with 3 elements"},
      {R"("a")", F::ObjectOrArray, "invalid type: string, expected struct Note"},
      {R"({"page":3})", F::ObjectOnly, "missing field `id`"},
      {R"({"id":null,"page":-1})", F::ObjectOnly, "invalid type: null, expected a string"},
      {R"({"id":"a","page":-1})", F::ObjectOnly, "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","page":4294967296})", F::ObjectOnly,
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","page":1.5})", F::ObjectOnly, "invalid type: number, expected u32"},
      {R"({"id":"a","page":1,"quote":7})", F::ObjectOnly,
       "invalid type: integer, expected a string"},
  };
  for (const Case& c : cases) {
    auto note = read_note(c.text, c.form);
    if (c.error == nullptr) {
      ASSERT_TRUE(note.ok()) << c.text << ": " << note.error();
      EXPECT_EQ(note->id, "a");
      EXPECT_EQ(note->page, 3u);
    } else {
      ASSERT_FALSE(note.ok()) << c.text;
      EXPECT_EQ(note.error(), c.error) << c.text;
    }
  }
}

// Under Value naming the complaint shows the value found; a top-level string is shown as escaped
// JSON.
TEST(RecordReaderTest, ValueNamingShowsTheValueFound) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":3})", "invalid type: integer `3`, expected a string"},
      {R"({"id":-3})", "invalid type: integer `-3`, expected a string"},
      {R"({"id":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"id":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"id":["a"]})", "invalid type: sequence, expected a string"},
      {R"({"id":{}})", "invalid type: map, expected a string"},
      {R"({"id":"a","page":1,"quote":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"id":"a","page":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"id":"a","page":-2})", "invalid value: integer `-2`, expected u32"},
      {R"("t\"x")", "invalid type: string \"t\\\"x\", expected struct Note"},
  };
  for (const auto& [text, error] : cases) {
    const Json value = *parse_json_strict(text);
    RecordReader r(value, "Note", {"id", "page", "quote"}, RecordReader::Form::ObjectOnly,
                   RecordReader::Naming::Value);
    r.string(0);
    r.optional_u32(1);
    r.optional_string(2);
    // finish(0) only serves to return the kept complaint; the value is discarded.
    auto done = r.finish(0);
    ASSERT_FALSE(done.ok()) << text;
    EXPECT_EQ(done.error(), error) << text;
  }
}

// Defaults that a keyed read must keep when a key is missing.
struct Prefs {
  std::string theme = "system";
  std::uint32_t spacing = 16;
  bool dark = false;
  std::optional<std::string> model = "m";
  std::vector<std::string> languages = {"en"};
};

Result<Prefs, std::string> read_prefs(const Json& value) {
  RecordReader r(value, "Prefs", {"theme", "spacing", "dark", "model", "languages"},
                 RecordReader::Form::Keyed, RecordReader::Naming::Value);
  Prefs p;
  r.read(0, p.theme);
  r.read(1, p.spacing);
  r.read(2, p.dark);
  r.read(3, p.model);
  r.read(4, p.languages);
  return r.finish(std::move(p));
}

TEST(RecordReaderTest, KeyedFormKeepsDefaultsAndNamesTheKey) {
  // The unknown key other is skipped, and only dark changes from its default.
  auto missing = read_prefs(*parse_json_strict(R"({"dark":true,"other":[1]})"));
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing->theme, "system");
  EXPECT_EQ(missing->spacing, 16u);
  EXPECT_TRUE(missing->dark);
  EXPECT_EQ(missing->model, "m");
  EXPECT_EQ(missing->languages, std::vector<std::string>{"en"});

  // 4294967295 is the largest u32 and must read; model null clears the default to nullopt, and an
  // empty array clears languages.
  auto full = read_prefs(*parse_json_strict(
      R"({"theme":"dark","spacing":4294967295,"dark":false,"model":null,"languages":[]})"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->theme, "dark");
  EXPECT_EQ(full->spacing, 4294967295u);
  EXPECT_FALSE(full->model);
  EXPECT_TRUE(full->languages.empty());

  // Value naming is used here, so a string for spacing is an invalid value shown as its JSON
  // rather than an invalid type.
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "invalid type: array, expected struct Prefs"},
      {R"({"theme":null})", "invalid type: null for `theme`, expected a string in struct Prefs"},
      {R"({"spacing":-1})", "invalid value: -1 for `spacing`, expected u32 in struct Prefs"},
      {R"({"spacing":1.5})", "invalid value: 1.5 for `spacing`, expected u32 in struct Prefs"},
      {R"({"spacing":"2"})", "invalid value: \"2\" for `spacing`, expected u32 in struct Prefs"},
      {R"({"dark":1})", "invalid type: integer for `dark`, expected a boolean in struct Prefs"},
      {R"({"model":2})",
       "invalid type: integer for `model`, expected a string or null in struct Prefs"},
      {R"({"languages":"en"})",
       "invalid type: string for `languages`, expected a sequence of strings in struct Prefs"},
      {R"({"languages":["en",null]})",
       "invalid type: null for `languages`, expected a string in struct Prefs"},
      // Of several faults the one under the first key in sorted order, not in declared order.
      {R"({"theme":1,"languages":1,"dark":1})",
       "invalid type: integer for `dark`, expected a boolean in struct Prefs"},
  };
  for (const auto& [text, error] : cases) {
    auto p = read_prefs(*parse_json_strict(text));
    ASSERT_FALSE(p.ok()) << text;
    EXPECT_EQ(p.error(), error) << text;
  }
}

// Nested complaints are ranked by the outer key: with z null and a's dark wrong, a sorts before z,
// so the inner Prefs complaint wins over the complaint about null.
TEST(RecordReaderTest, NestedRecordComplaintsKeepTheirWordsAndKeyOrder) {
  auto read_outer = [](std::string_view text) {
    const Json value = *parse_json_strict(text);
    RecordReader r(value, "Outer", {"z", "a"}, RecordReader::Form::Keyed);
    Prefs z;
    Prefs a;
    r.read_record(0, z, read_prefs);
    r.read_record(1, a, read_prefs);
    return r.finish(std::make_pair(z, a));
  };
  // With key a absent, its Prefs stays default-constructed.
  auto ok = read_outer(R"({"z":{"theme":"x"}})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->first.theme, "x");
  EXPECT_EQ(ok->second.theme, "system");

  auto bad = read_outer(R"({"z":null,"a":{"dark":"no"}})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid type: string for `dark`, expected a boolean in struct Prefs");
  // With only z wrong, read_prefs rejects null itself, and its Keyed form names the value by type.
  auto z_only = read_outer(R"({"z":null})");
  ASSERT_FALSE(z_only.ok());
  EXPECT_EQ(z_only.error(), "invalid type: null, expected struct Prefs");
}

struct Position {
  std::string id;
  std::uint32_t page = 0;
  double zoom = 0;
  std::int32_t turn = 0;
  std::optional<std::string> label;
  std::optional<std::optional<std::string>> language;
  std::optional<bool> shown;
};

// KeyedInOrder keeps the first complaint in read order and stops reading there.
Result<Position, std::string> read_position(std::string_view text, RecordReader::Naming naming) {
  const Json value = *parse_json_strict(text);
  RecordReader r(value, "Position", {"id", "page", "zoom", "turn", "label", "language", "shown"},
                 RecordReader::Form::KeyedInOrder, naming);
  Position p;
  p.id = r.string(0);
  p.page = r.u32(1);
  p.zoom = r.f64(2);
  p.turn = r.i32(3);
  p.label = r.optional_string(4);
  p.language = r.optional_nullable_string(5);
  p.shown = r.optional_bool(6);
  return r.finish(std::move(p));
}

TEST(RecordReaderTest, KeyedInOrderKeepsTheFirstComplaintInDeclaredOrder) {
  using N = RecordReader::Naming;
  // tail supplies zoom and turn, which are read before label, language and shown; without it a
  // missing-field complaint for zoom would be kept first.
  const std::string tail = R"(,"zoom":1.5,"turn":-90})";
  struct Case {
    std::string text;
    N naming;
    const char* error;
  };
  // Type naming calls a string for page an invalid type, while Value naming calls it an invalid
  // value shown as JSON. A float for turn, or an empty array under Value naming, is likewise shown
  // as its JSON.
  const Case cases[] = {
      {"5", N::Value, "invalid type: integer, expected struct Position"},
      {R"({"page":1)" + tail, N::Type, "missing field `id` in struct Position"},
      // Declared order: `turn` is met before `shown`, though `shown` sorts first.
      {R"({"id":"a","page":1,"zoom":1,"shown":1,"turn":"x"})", N::Type,
       "invalid type: string for `turn`, expected i32 in struct Position"},
      {R"({"id":"a","page":1,"zoom":1})", N::Type, "missing field `turn` in struct Position"},
      {R"({"id":"a","page":"1")" + tail, N::Type,
       "invalid type: string for `page`, expected u32 in struct Position"},
      {R"({"id":"a","page":"1")" + tail, N::Value,
       "invalid value: \"1\" for `page`, expected u32 in struct Position"},
      {R"({"id":"a","page":-1)" + tail, N::Type,
       "invalid value: -1 for `page`, expected u32 in struct Position"},
      {R"({"id":"a","page":1,"zoom":null,"turn":0})", N::Type,
       "invalid type: null for `zoom`, expected f64 in struct Position"},
      {R"({"id":"a","page":1,"zoom":1,"turn":2147483648})", N::Type,
       "invalid value: 2147483648 for `turn`, expected i32 in struct Position"},
      {R"({"id":"a","page":1,"zoom":1,"turn":-2147483649})", N::Type,
       "invalid value: -2147483649 for `turn`, expected i32 in struct Position"},
      {R"({"id":"a","page":1,"zoom":1,"turn":0.5})", N::Type,
       "invalid value: 0.5 for `turn`, expected i32 in struct Position"},
      {R"({"id":"a","page":1,"zoom":1,"turn":[]})", N::Value,
       "invalid value: [] for `turn`, expected i32 in struct Position"},
      {R"({"id":"a","page":1,"label":3)" + tail, N::Type,
       "invalid type: integer for `label`, expected a string or null in struct Position"},
      {R"({"id":"a","page":1,"language":true)" + tail, N::Type,
       "invalid type: boolean for `language`, expected a string or null in struct Position"},
      {R"({"id":"a","page":1,"shown":"no")" + tail, N::Type,
       "invalid type: string for `shown`, expected a boolean or null in struct Position"},
  };
  for (const Case& c : cases) {
    auto p = read_position(c.text, c.naming);
    ASSERT_FALSE(p.ok()) << c.text;
    EXPECT_EQ(p.error(), c.error) << c.text;
  }
}

// page at UINT32_MAX and turn at INT32_MIN must read, and nulls for label and shown read as
// nullopt. language is read three ways: absent gives nullopt, null gives an empty inner optional,
// and a string gives the string.
TEST(RecordReaderTest, KeyedInOrderReadsNumbersAndTellsAbsentFromNull) {
  using Language = std::optional<std::optional<std::string>>;
  const std::string head =
      R"({"id":"a","page":4294967295,"zoom":2,"turn":-2147483648,"label":null,"shown":null)";
  const std::pair<std::string, Language> cases[] = {
      {head + "}", std::nullopt},
      {head + R"(,"language":null})", Language(std::in_place)},
      {head + R"(,"language":"de"})", Language(std::in_place, "de")},
  };
  for (const auto& [text, language] : cases) {
    auto p = read_position(text, RecordReader::Naming::Type);
    ASSERT_TRUE(p.ok()) << text << ": " << p.error();
    EXPECT_EQ(p->page, 4294967295u);
    EXPECT_EQ(p->zoom, 2.0);
    EXPECT_EQ(p->turn, INT32_MIN);
    EXPECT_EQ(p->label, std::nullopt);
    EXPECT_EQ(p->shown, std::nullopt);
    EXPECT_EQ(p->language, language) << text;
  }
  // turn at INT32_MAX must read, zoom written as 1e-1 must compare equal to 0.1, and shown false
  // is kept rather than taken as absent.
  auto p = read_position(R"({"id":"a","page":0,"zoom":1e-1,"turn":2147483647,"shown":false})",
                         RecordReader::Naming::Type);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->zoom, 0.1);
  EXPECT_EQ(p->turn, INT32_MAX);
  EXPECT_EQ(p->shown, false);
}

}  // namespace
}  // namespace zorvane::base
