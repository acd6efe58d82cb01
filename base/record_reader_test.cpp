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
      {R"({"id":"a","page":4294967296})", F::ObjectOnly, "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","page":1.5})", F::ObjectOnly, "invalid type: number, expected u32"},
      {R"({"id":"a","page":1,"quote":7})", F::ObjectOnly, "invalid type: integer, expected a string"},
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

}  // namespace
}  // namespace zorvane::base
