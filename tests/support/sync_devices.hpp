#pragma once
// Devices of the sync tests: each its own data folder, keychain and app state (no
// background task), talking to the one fake product server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/version.hpp"
#include "native/account/account.hpp"
#include "native/core/state.hpp"
#include "native/database/open.hpp"
#include "native/documents/document.hpp"
#include "native/documents/file_info.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "native/sync/sync_pass.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::sync::test_support {

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const base::OrderedJson& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload.dump());
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

// Sets ZORVANE_API for as long as it lives.
class ApiAt {
 public:
  explicit ApiAt(const std::string& url) { ::setenv("ZORVANE_API", url.c_str(), 1); }
  ~ApiAt() { ::unsetenv("ZORVANE_API"); }
};

class Device {
 public:
  Device() {
    auto conn = database::open_database(root_.path() / "reader.db");
    EXPECT_TRUE(conn.ok());
    state_ = std::make_shared<AppState>(
        root_.path() / "library",
        std::make_shared<const base::http::Client>(std::string(base::kUserAgent)), std::move(*conn),
        std::vector<std::string>{}, std::make_shared<secrets::MemorySecretStore>());
    shell_.app().manage(state_);
    shell_.app().set_event_sink(sink_);
  }
  AppState& state() { return *state_; }
  HeadlessShell& shell() { return shell_; }
  RecordingSink& sink() { return *sink_; }
  const std::filesystem::path& root() const { return root_.path(); }

  void sign_in(const std::string& email = "reader@example.org") {
    ASSERT_TRUE(account::start_sign_in(*state_, email).ok());
    ASSERT_TRUE(account::verify_code(*state_, email, "123456").ok());
  }

  // A book from a small PDF outside the library folder (of `size` bytes when that is more);
  // its id.
  std::string add_book(const std::string& name, std::size_t size = 0) {
    const auto path = root_.path() / (name + ".pdf");
    std::string bytes = "%PDF-1.4\n% " + name + "\n";
    if (bytes.size() + 6 < size) bytes.append(size - bytes.size() - 6, '%');
    std::ofstream(path, std::ios::binary) << bytes << "%%EOF\n";
    auto info = documents::file_stat(path);
    auto hash = documents::hash_file(path);
    EXPECT_TRUE(info.ok() && hash.ok());
    auto conn = *state_->db.lock();
    auto doc = documents::register_document(*conn, *info, *hash);
    EXPECT_TRUE(doc.ok());
    return doc->id;
  }

  void exec(std::string_view sql, const std::vector<std::string>& params = {}) {
    auto conn = *state_->db.lock();
    auto st = conn->prepare(sql);
    ASSERT_TRUE(st.ok()) << sql << "\n-> " << st.error().message;
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
    auto r = st->run();
    ASSERT_TRUE(r.ok()) << sql << "\n-> " << r.error().message;
  }

  // Every row of `sql`, its columns joined by "|" (NULL as "∅").
  std::vector<std::string> rows(std::string_view sql, const std::vector<std::string>& params = {}) {
    auto conn = *state_->db.lock();
    auto st = conn->prepare(sql);
    if (!st) {
      ADD_FAILURE() << sql << "\n-> " << st.error().message;
      return {};
    }
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
    auto out = st->query_all([](database::Statement& row) {
      std::string line;
      const int n = sqlite3_column_count(row.handle());
      for (int c = 0; c < n; ++c) {
        if (c > 0) line += "|";
        line += row.column_is_null(c) ? "∅" : row.column_text(c);
      }
      return line;
    });
    if (!out) ADD_FAILURE() << sql << "\n-> " << out.error().message;
    return out ? *out : std::vector<std::string>{};
  }
  std::string one(std::string_view sql, const std::vector<std::string>& params = {}) {
    auto r = rows(sql, params);
    return r.empty() ? "<none>" : r.front();
  }

 private:
  zorvane::test_support::TempDir root_;
  std::shared_ptr<AppState> state_;
  HeadlessShell shell_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

inline std::string error_text(const AppError& e) {
  return app_error_kind(e) + ": " + app_error_message(e);
}

// What must be equal on both devices: rows by their identity across devices.
inline std::vector<std::string> snapshot(Device& d) {
  std::vector<std::string> out;
  auto add = [&](std::string_view sql) {
    for (auto& r : d.rows(sql)) out.push_back(std::move(r));
    out.push_back("--");
  };
  add("SELECT n.id, d.file_hash, n.page, n.body, n.quote, n.created_at, n.updated_at FROM notes n "
      "JOIN documents d ON d.id = n.document_id ORDER BY n.id");
  add("SELECT d.file_hash, s.page, s.text, s.text_hash, s.translation, s.origin, s.created_at, "
      "s.updated_at FROM saved_sentences s JOIN documents d ON d.id = s.document_id ORDER BY 1, 2, "
      "4");
  add("SELECT d.file_hash, p.page_number, p.scroll_fraction, p.zoom, p.view_mode, p.rotation, "
      "p.updated_at FROM reading_progress p JOIN documents d ON d.id = p.document_id ORDER BY 1");
  add("SELECT t.cache_key, d.file_hash, t.page, t.translated_text, t.created_at FROM translations "
      "t "
      "JOIN documents d ON d.id = t.document_id ORDER BY 1");
  add("SELECT language, surface_form, lemma, translation, notes, familiarity, created_at, "
      "updated_at "
      "FROM vocabulary ORDER BY 1, 2");
  add("SELECT v.language, v.surface_form, d.file_hash, c.page, c.sentence, c.created_at FROM "
      "vocabulary_context c JOIN vocabulary v ON v.id = c.vocabulary_id JOIN documents d ON d.id = "
      "c.document_id ORDER BY 1, 2, 3, 4, 5");
  // The move time may differ: a move into the folder the book is already in keeps the local one.
  add("SELECT d.file_hash, f.name FROM documents d LEFT JOIN folders f ON f.id = d.folder_id "
      "WHERE d.sync_enabled = 1 ORDER BY 1");
  return out;
}

// Lines only one side has, marked with its side.
inline std::vector<std::string> differences(const std::vector<std::string>& a,
                                            const std::vector<std::string>& b) {
  std::vector<std::string> out;
  for (const auto& line : a) {
    if (std::find(b.begin(), b.end(), line) == b.end()) out.push_back("A " + line);
  }
  for (const auto& line : b) {
    if (std::find(a.begin(), a.end(), line) == a.end()) out.push_back("B " + line);
  }
  return out;
}

// The database file is sound and the device's connection is inside no transaction.
inline void expect_sound(Device& d) {
  EXPECT_EQ(d.one("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(d.one("SELECT applying FROM sync_state"), "0");
  auto conn = *d.state().db.lock();
  EXPECT_NE(sqlite3_get_autocommit(conn->handle()), 0) << "a transaction was left open";
}

// Starts a pass of `d` in a child process with a connection and state of its own, as a second
// run of the app on the same folder would; the child's id.
inline pid_t pass_in_child(Device& d) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  auto conn = database::open_database(d.root() / "reader.db");
  if (!conn) ::_exit(2);
  AppState state(d.root() / "library",
                 std::make_shared<const base::http::Client>(std::string(base::kUserAgent)),
                 std::move(*conn), {}, d.state().secrets);
  (void)run_sync_pass(state);
  ::_exit(0);
}

// Kills `child` while it holds the database's write lock (inside an item's transaction),
// seen from a connection of our own that cannot take that lock.
inline void kill_while_writing(pid_t child, const std::filesystem::path& db) {
  auto probe = database::Connection::open(db.string());
  ASSERT_TRUE(probe.ok());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto r = probe->exec("BEGIN IMMEDIATE"); !r) {
      if ((r.error().code & 0xff) == SQLITE_BUSY) break;
      ADD_FAILURE() << r.error().message;
      break;
    }
    ASSERT_TRUE(probe->exec("ROLLBACK").ok());
    std::this_thread::yield();
  }
  ::kill(child, SIGKILL);
}

}  // namespace zorvane::sync::test_support
