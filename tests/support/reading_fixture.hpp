/*
 * Gives each test an app whose data folders live in a temporary XDG home, with logs captured,
 * ZORVANE_API pointed at a fake product server, and an in-memory secret store installed before one
 * book is registered. Members are built in declaration order, so the environment is set before
 * shell_ exists and is restored only after shell_ is destroyed.
 */
#pragma once
// The app with one registered book, the in-memory keychain and the fake product server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/documents/document.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::ai {

// The file hash under which SetUp registers the book.
inline constexpr const char* kBookHash =
    "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

class ReadingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.setup().ok());
    // Swaps in store_ before any test body runs, so every secret the app writes lands in the
    // fixture's store.
    state().secrets = store_;
    auto db = lock_db(state());
    ASSERT_TRUE(db.ok());
    documents::FileInfo info{"/books/reader.pdf", "reader.pdf", "reader", 1000, 0};
    auto doc = documents::register_document(**db, info, kBookHash);
    ASSERT_TRUE(doc.ok());
    doc_id_ = doc->id;
  }

  AppState& state() { return *shell_.app().state(); }

  void change_settings(const std::function<void(Settings&)>& change) {
    ASSERT_TRUE(update_settings(state(), change).ok());
  }

  struct Streamed {
    Outcome outcome;
    std::vector<std::string> messages;  // compact JSON, in arrival order
  };
  Streamed stream(std::string_view name, const std::string& args) {
    // Shared, so the callback's copy and this function see the same vector.
    auto messages = std::make_shared<std::vector<std::string>>();
    Outcome out =
        shell_.invoke_wait(name, args, [messages](std::string_view, const base::OrderedJson& m) {
          messages->push_back(m.dump());
        });
    return {std::move(out), *messages};
  }
  Outcome call(std::string_view name, const std::string& args) {
    return shell_.invoke_wait(name, args);
  }

  // Reads the first column of the first row as a count, for example from a SELECT COUNT(*).
  std::size_t rows(const std::string& sql) {
    auto db = lock_db(state());
    auto st = (*db)->prepare(sql);
    return static_cast<std::size_t>(
        **st->query_one([](database::Statement& row) { return row.column_int64(0); }));
  }

  test_support::XdgHome home_;
  test_support::LogCapture log_{"zorvane_lib=info"};
  test_support::FakeProductServer server_;
  // Declared after server_, because it reads server_.url() when constructed.
  test_support::ScopedEnv api_{"ZORVANE_API", server_.url()};
  std::shared_ptr<secrets::MemorySecretStore> store_ =
      std::make_shared<secrets::MemorySecretStore>();
  HeadlessShell shell_;
  std::string doc_id_;
};

}  // namespace zorvane::ai
