/*
 * Tests the JSON reading of DocumentMetaUpdate. It pins the exact complaint text for inputs of the
 * wrong shape and for bad field values. It also checks that sourceLanguage keeps absent, null and
 * a value apart, while null for the other optional fields reads the same as absent.
 */
#include "native/documents/meta_update.hpp"

#include <gtest/gtest.h>

namespace zorvane::documents {
namespace {

// Several cases carry more than one bad field, to show that the complaint names the earlier one in
// the key list.
TEST(DocumentMetaUpdateJson, ComplaintsNameTheFirstFieldInRecordOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("a")", "invalid type: string, expected struct DocumentMetaUpdate"},
      {R"([{"id":"a"}])", "invalid type: array, expected struct DocumentMetaUpdate"},
      {R"({"title":5})", "missing field `id` in struct DocumentMetaUpdate"},
      {R"({"id":7})",
       "invalid type: integer for `id`, expected a string in struct DocumentMetaUpdate"},
      {R"({"id":"a","title":[],"pageCount":-1})",
       "invalid type: array for `title`, expected a string or null in struct DocumentMetaUpdate"},
      {R"({"id":"a","pageCount":-1,"hasTextLayer":1})",
       "invalid value: -1 for `pageCount`, expected u32 in struct DocumentMetaUpdate"},
      {R"({"id":"a","pageCount":"3"})",
       "invalid value: \"3\" for `pageCount`, expected u32 in struct DocumentMetaUpdate"},
      {R"({"id":"a","pageCount":4294967296})",
       "invalid value: 4294967296 for `pageCount`, expected u32 in struct DocumentMetaUpdate"},
      {R"({"id":"a","pageCount":2.0})",
       "invalid value: 2.0 for `pageCount`, expected u32 in struct DocumentMetaUpdate"},
      {R"({"id":"a","sourceLanguage":false,"hasTextLayer":1})",
       "invalid type: boolean for `sourceLanguage`, expected a string or null in struct "
       "DocumentMetaUpdate"},
      {R"({"id":"a","hasTextLayer":"yes"})",
       "invalid type: string for `hasTextLayer`, expected a boolean or null in struct "
       "DocumentMetaUpdate"},
  };
  for (const auto& [json, complaint] : cases) {
    auto r = read_document_meta_update_json(base::Json::parse(json));
    ASSERT_FALSE(r.ok()) << json;
    EXPECT_EQ(r.error(), complaint) << json;
  }
}

TEST(DocumentMetaUpdateJson, KeepsAbsentNullAndValueApart) {
  using Language = std::optional<std::optional<std::string>>;
  const struct {
    const char* json;
    Language language;
  } cases[] = {
      {R"({"id":"a"})", std::nullopt},
      {R"({"id":"a","sourceLanguage":null})", Language(std::optional<std::string>())},
      {R"({"id":"a","sourceLanguage":"de"})", Language(std::optional<std::string>("de"))},
  };
  for (const auto& c : cases) {
    auto r = read_document_meta_update_json(base::Json::parse(c.json));
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
    EXPECT_EQ(r->source_language, c.language) << c.json;
  }

  // Null for these fields reads as unchanged, and the unknown key "other" is skipped without a
  // complaint.
  auto r = read_document_meta_update_json(base::Json::parse(
      R"({"id":"a","title":null,"pageCount":null,"hasTextLayer":null,"other":[1]})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->title, std::nullopt);
  EXPECT_EQ(r->page_count, std::nullopt);
  EXPECT_EQ(r->has_text_layer, std::nullopt);

  // Reading keeps the spaces around the title, since trimming happens only when the update is
  // applied; 4294967295 is the largest page count accepted.
  r = read_document_meta_update_json(
      base::Json::parse(R"({"id":"b","title":" T ","pageCount":4294967295,"hasTextLayer":false})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->id, "b");
  EXPECT_EQ(r->title, " T ");
  EXPECT_EQ(r->page_count, 4294967295u);
  EXPECT_EQ(r->has_text_layer, false);
}

}  // namespace
}  // namespace zorvane::documents
