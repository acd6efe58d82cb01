#include "native/documents/meta_update.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/text.hpp"
#include "native/database/rows.hpp"

namespace zorvane::documents {
namespace {

constexpr std::string_view kRecord = "struct DocumentMetaUpdate";

std::string invalid_type(const base::Json& v, std::string_view key, std::string_view expected) {
  return fmt::format("invalid type: {} for `{}`, expected {} in {}", base::json_type_name(v), key,
                     expected, kRecord);
}

// The value under `key` unless it is missing or null.
const base::Json* given(const base::Json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

AppResult<void> run_update(database::Connection& db, std::string_view sql, std::string_view id,
                           const auto& bind_value) {
  auto st = ZV_TRY(database::prepare(db, sql));
  st.bind(1, id);
  bind_value(st);
  return database::run(st);
}

}  // namespace

base::Result<DocumentMetaUpdate, std::string> read_document_meta_update_json(const base::Json& v) {
  if (!v.is_object()) {
    return base::err(
        fmt::format("invalid type: {}, expected {}", base::json_type_name(v), kRecord));
  }
  DocumentMetaUpdate u;
  const auto id = v.find("id");
  if (id == v.end()) return base::err(fmt::format("missing field `id` in {}", kRecord));
  if (!id->is_string()) return base::err(invalid_type(*id, "id", "a string"));
  u.id = id->get<std::string>();

  if (const auto* title = given(v, "title")) {
    if (!title->is_string()) return base::err(invalid_type(*title, "title", "a string or null"));
    u.title = title->get<std::string>();
  }
  if (const auto* pages = given(v, "pageCount")) {
    if (!pages->is_number_unsigned() ||
        pages->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return base::err(fmt::format("invalid value: {} for `pageCount`, expected u32 in {}",
                                   pages->dump(), kRecord));
    }
    u.page_count = static_cast<std::uint32_t>(pages->get<std::uint64_t>());
  }
  if (const auto lang = v.find("sourceLanguage"); lang != v.end()) {
    if (lang->is_null()) {
      u.source_language = std::optional<std::string>();
    } else if (lang->is_string()) {
      u.source_language = std::optional<std::string>(lang->get<std::string>());
    } else {
      return base::err(invalid_type(*lang, "sourceLanguage", "a string or null"));
    }
  }
  if (const auto* layer = given(v, "hasTextLayer")) {
    if (!layer->is_boolean()) {
      return base::err(invalid_type(*layer, "hasTextLayer", "a boolean or null"));
    }
    u.has_text_layer = layer->get<bool>();
  }
  return u;
}

AppResult<void> apply_document_meta_update(database::Connection& db, const DocumentMetaUpdate& u) {
  if (u.title) {
    const std::string trimmed(base::text::trim(*u.title));
    ZV_CHECK(run_update(db, "UPDATE documents SET title = ?2 WHERE id = ?1", u.id,
                        [&](database::Statement& st) { st.bind(2, trimmed); }));
  }
  if (u.page_count) {
    ZV_CHECK(run_update(db, "UPDATE documents SET page_count = ?2 WHERE id = ?1", u.id,
                        [&](database::Statement& st) { st.bind(2, *u.page_count); }));
  }
  if (u.source_language) {
    ZV_CHECK(run_update(db, "UPDATE documents SET source_language = ?2 WHERE id = ?1", u.id,
                        [&](database::Statement& st) { st.bind(2, *u.source_language); }));
  }
  if (u.has_text_layer) {
    ZV_CHECK(run_update(db, "UPDATE documents SET has_text_layer = ?2 WHERE id = ?1", u.id,
                        [&](database::Statement& st) { st.bind(2, *u.has_text_layer ? 1 : 0); }));
  }
  return {};
}

}  // namespace zorvane::documents
