/*
 * Gives the sync tests a self-contained device. Each Device owns a temporary folder that holds its
 * database file and library folder, an AppState with an in-memory secret store, and a headless
 * shell that manages that state and reports events to a RecordingSink. Tests sign in through the
 * real account calls, add small PDF books, and then read or change the database directly with
 * exec, rows and one. ApiAt points the app at a server for as long as it lives.
 */
#pragma once
// Devices of the sync tests: each its own data folder, keychain and app state (no
// background task), talking to the one fake product server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "native/account/account.hpp"
#include "native/database/open.hpp"
#include "native/documents/document.hpp"
#include "native/documents/file_info.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/core/state.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::sync::test_support {

class RecordingSink final : public EventSink {
 public:
  // Events can come from other threads, so each append takes the mutex. The payload is kept as
  // dumped JSON text so tests can compare it as a string.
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
  // The 1 overwrites any value already set. The destructor unsets the variable instead of
  // restoring an earlier value.
  explicit ApiAt(const std::string& url) { ::setenv("ZORVANE_API", url.c_str(), 1); }
  ~ApiAt() { ::unsetenv("ZORVANE_API"); }
};

class Device {
 public:
  Device() {
    // EXPECT rather than ASSERT, because a constructor cannot return early the way gtest's fatal
    // assertions need.
    auto conn = database::open_database(root_.path() / "reader.db");
    EXPECT_TRUE(conn.ok());
    // The state gets the library folder under the temp root, an HTTP client with a fixed user
    // agent, the opened connection, an empty list and a memory secret store, so no real keychain
    // is touched.
    state_ = std::make_shared<AppState>(root_.path() / "library",
                                        std::make_shared<const base::http::Client>("zorvane/0.9.9"),
                                        std::move(*conn), std::vector<std::string>{},
                                        std::make_shared<secrets::MemorySecretStore>());
    // Registers the state with the shell's app so its commands see this device, and routes every
    // emitted event into sink_.
    shell_.app().manage(state_);
    shell_.app().set_event_sink(sink_);
  }
  AppState& state() { return *state_; }
  HeadlessShell& shell() { return shell_; }
  RecordingSink& sink() { return *sink_; }
  const std::filesystem::path& root() const { return root_.path(); }

  // Runs both steps of the email sign-in with the code "123456". A failed ASSERT returns only from
  // this helper, not from the calling test.
  void sign_in(const std::string& email = "reader@example.org") {
    ASSERT_TRUE(account::start_sign_in(*state_, email).ok());
    ASSERT_TRUE(account::verify_code(*state_, email, "123456").ok());
  }

  // A book from a small PDF outside the library folder; its id.
  std::string add_book(const std::string& name) {
    const auto path = root_.path() / (name + ".pdf");
    // The file's content includes the name, so books with different names hash differently, for
    // example "a" and "b".
    std::ofstream(path, std::ios::binary) << "%PDF-1.4\n% " << name << "\n%%EOF\n";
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
    // Parameters bind as text at 1-based indexes: params[0] fills ?1.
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
      // Each row becomes its columns joined by "|". A row (1, NULL, "x") gives "1|∅|x".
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
  // Declared first, so the folder exists before the constructor body uses it and is removed only
  // after the state and shell are destroyed.
  zorvane::test_support::TempDir root_;
  std::shared_ptr<AppState> state_;
  HeadlessShell shell_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

}  // namespace zorvane::sync::test_support
