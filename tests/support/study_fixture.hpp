#pragma once
// Test helpers of the study records: an app against a temporary data folder, books and cache
// rows inserted straight into the database, and short queries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ids.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/database/sqlite.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::test_support {

class StudyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_.setup().ok()); }

  AppState& state() { return *shell_.app().state(); }
  Outcome call(std::string_view name, std::string_view args = "{}") {
    return shell_.invoke_wait(name, args);
  }

  // Runs `sql` with text parameters ?1, ?2, …; fails the test on an error.
  void exec(std::string_view sql, const std::vector<std::string>& params = {}) {
    auto db = *state().db.lock();
    auto st = db->prepare(sql);
    ASSERT_TRUE(st.ok()) << sql << "\n-> " << st.error().message;
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
    auto r = st->run();
    ASSERT_TRUE(r.ok()) << sql << "\n-> " << r.error().message;
  }

  // The first column of every row of `sql` as text ("NULL" for a null).
  std::vector<std::string> texts(std::string_view sql,
                                 const std::vector<std::string>& params = {}) {
    auto db = *state().db.lock();
    auto st = db->prepare(sql);
    if (!st) {
      ADD_FAILURE() << sql << "\n-> " << st.error().message;
      return {};
    }
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
    auto rows = st->query_all([](database::Statement& row) {
      return row.column_is_null(0) ? std::string("NULL") : row.column_text(0);
    });
    if (!rows) {
      ADD_FAILURE() << sql << "\n-> " << rows.error().message;
      return {};
    }
    return *rows;
  }
  std::int64_t count(std::string_view sql, const std::vector<std::string>& params = {}) {
    auto rows = texts(sql, params);
    return rows.empty() ? -1 : std::stoll(rows.front());
  }

  // A book row as registration would leave it; answers its id.
  std::string add_book(std::string_view title, bool sync_enabled = false) {
    const std::string id = base::uuid_v4();
    exec(
        "INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, "
        "title, created_at, sync_enabled) VALUES (?1, ?2, ?3, ?4, 1, 0, ?5, "
        "'2024-01-01T00:00:00.000Z', ?6)",
        {id, "hash-" + id, "/books/" + id + ".pdf", id + ".pdf", std::string(title),
         sync_enabled ? "1" : "0"});
    return id;
  }

  // A row of the AI result cache.
  void add_translation(std::string_view document_id, std::int64_t page, std::string_view kind,
                       std::string_view source, std::string_view translated,
                       std::string_view created_at, std::string_view style = "natural") {
    exec(
        "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
        "source_text, translated_text, target_language, style, provider, model, created_at) "
        "VALUES (?1, ?1, ?2, CAST(?3 AS INTEGER), ?4, 'h', ?5, ?6, 'en', ?7, 'p', 'm', ?8)",
        {base::uuid_v4(), std::string(document_id), std::to_string(page), std::string(kind),
         std::string(source), std::string(translated), std::string(style),
         std::string(created_at)});
  }

  void set_store_translations(bool on) {
    ASSERT_TRUE(
        update_settings(state(), [&](Settings& s) { s.privacy.storeTranslations = on; }).ok());
  }

  // (tbl, key, op, data) of every outbox entry, in seq order.
  std::vector<std::string> outbox() {
    return texts(
        "SELECT tbl || ' ' || key || ' ' || op || ' ' || IFNULL(data, '-') "
        "FROM sync_outbox ORDER BY seq");
  }

  zorvane::test_support::XdgHome home_;
  HeadlessShell shell_;
};

// The error record's message, or a note that there was none.
inline std::string error_message(const Outcome& out) {
  if (out.kind != Outcome::Kind::Error) return "<no error: " + out.value.dump() + out.text + ">";
  return out.value["message"].get<std::string>();
}

}  // namespace zorvane::test_support
