/*
 * Tests the start-up path: which arguments count as PDFs, how relink_library_copies repoints
 * missing books, and what app_setup creates, logs and refuses. It also tests when background sync
 * runs and is woken. Setup tests go through a headless shell under a temporary XDG home and read
 * the captured log. The relink and wake tests open a database directly, so no sync task
 * interferes.
 */
#include "native/app/setup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/version.hpp"
#include "native/core/state.hpp"
#include "native/database/open.hpp"
#include "native/documents/document.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait_until.hpp"

namespace zorvane {
namespace {

// Makes the parent folders and a tiny file starting with a PDF header, enough for the path to
// exist.
void touch(const std::filesystem::path& p) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << "%PDF-1.4\n";
}

TEST(CommandLineFiles, KeepsPdfNamesInOrderUnchanged) {
  // The suffix match ignores case but the spelling and order are kept. "pdf" is too short and
  // "c.pdf.bak" ends otherwise.
  EXPECT_EQ(command_line_files({"a.PDF", "notes.txt", "b.pdf", "pdf", ".pdf", "c.pdf.bak"}),
            (std::vector<std::string>{"a.PDF", "b.pdf", ".pdf"}));
}

class Relink : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = database::open_database(dir_.path() / "reader.db");
    ASSERT_TRUE(db.ok());
    db_.emplace(std::move(*db));
  }
  void add_book(const std::string& id, const std::filesystem::path& path) {
    // The id fills both id and file_hash through ?1; only id and file_path vary between books.
    auto st = db_->prepare(
        "INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, title, "
        "created_at) VALUES (?1, ?1, ?2, 'f', 1, 1, 't', '2026-01-01T00:00:00.000Z')");
    ASSERT_TRUE(st.ok());
    st->bind(1, id).bind(2, path.string());
    ASSERT_TRUE(st->run().ok());
  }
  std::string path_of(const std::string& id) {
    auto st = db_->prepare("SELECT file_path FROM documents WHERE id = ?1");
    st->bind(1, id);
    // The first dereference is the prepared statement's result and the second is query_one's; the
    // row is assumed to exist.
    return **st->query_one([](database::Statement& r) { return r.column_text(0); });
  }
  test_support::TempDir dir_;
  std::optional<database::Connection> db_;
  std::filesystem::path library() const { return dir_.path() / "library"; }
};

TEST_F(Relink, PointsMissingBooksAtTheirLibraryCopies) {
  const auto moved = dir_.path() / "away" / "book.pdf";
  const auto also_moved = dir_.path() / "elsewhere" / "book.pdf";
  const auto present = dir_.path() / "here" / "kept.pdf";
  const auto lost = dir_.path() / "away" / "lost.pdf";
  const auto stored_there = library() / "own.pdf";
  // Before any library folder exists the call succeeds and relinks nothing.
  EXPECT_EQ(*documents::relink_library_copies(*db_, library()), 0u);  // no library folder yet
  touch(present);
  touch(library() / "book.pdf");
  touch(library() / "kept.pdf");
  touch(stored_there);
  add_book("moved", moved);
  add_book("also", also_moved);
  add_book("present", present);
  add_book("lost", lost);
  add_book("own", stored_there);

  // "moved" and "also" both find library/book.pdf by file name, giving a count of 2. "present"
  // still exists, "lost" has no lost.pdf in the library, and "own" already points there, so none
  // of those three changes.
  auto n = documents::relink_library_copies(*db_, library());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(path_of("own"), stored_there.string());
  EXPECT_EQ(path_of("moved"), (library() / "book.pdf").string());
  EXPECT_EQ(path_of("also"), (library() / "book.pdf").string());
  EXPECT_EQ(path_of("present"), present.string());
  EXPECT_EQ(path_of("lost"), lost.string());
}

TEST(AppSetup, CreatesTheDatabaseAndLogsTheDataFolder) {
  test_support::XdgHome home;
  test_support::LogCapture log;
  HeadlessShell shell({"x.pdf", "y.txt"});
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "reader.db"));
  EXPECT_TRUE(std::filesystem::exists(home.log_dir() / "zorvane.log"));
  // Setup makes the data folder and database but not the library folder.
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "library"));
  auto state = shell.app().state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->library_dir, home.data_dir() / "library");
  // Of the two arguments only x.pdf reaches the pending files.
  EXPECT_EQ(**state->pending_files.lock(), std::vector<std::string>{"x.pdf"});
  EXPECT_EQ(state->http_client->user_agent(), base::kUserAgent);
  EXPECT_TRUE(
      log.contains(" INFO zorvane_lib: data directory dir=" + home.data_dir().string() + "\n"));
}

TEST(AppSetup, RelinkingAtStartIsLogged) {
  test_support::XdgHome home;
  {
    // The comma expression makes the data folder before its path goes to open_database. The inner
    // scope closes this connection before setup opens the same file.
    auto db = database::open_database(
        (std::filesystem::create_directories(home.data_dir()), home.data_dir() / "reader.db"));
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("INSERT INTO documents (id, file_hash, file_path, file_name, file_size, "
                         "file_mtime, title, created_at) VALUES ('a', 'h', '/gone/b.pdf', 'b.pdf', "
                         "1, 1, 'b', 'now')")
                    .ok());
  }
  // The stored path /gone/b.pdf does not exist while the library holds b.pdf, so exactly one book
  // is relinked.
  touch(home.data_dir() / "library" / "b.pdf");
  test_support::LogCapture log;
  HeadlessShell shell;
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_TRUE(log.contains(" INFO zorvane_lib: relinked books to their library copies books=1\n"));
}

TEST(AppSetup, DataFolderThatCannotBeCreatedFails) {
  test_support::XdgHome home;
  // A plain file where the data folder belongs makes folder creation fail, reported as kind io.
  touch(home.root() / "blocked");
  ::setenv("XDG_DATA_HOME", (home.root() / "blocked").c_str(), 1);
  HeadlessShell shell;
  auto r = shell.setup();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(app_error_kind(r.error()), "io");
  // A failed setup registers no state.
  EXPECT_FALSE(shell.app().state());
}

TEST(AppSetup, DatabaseThatCannotBeOpenedFails) {
  test_support::XdgHome home;
  // Opening fails with kind database.
  std::filesystem::create_directories(home.data_dir() / "reader.db");  // a folder in its place
  HeadlessShell shell;
  auto r = shell.setup();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(app_error_kind(r.error()), "database");
}

// A sync pass reads the account's session from the keychain, and the background task passes at
// once when the window gains focus. The window's setup starts that task; the headless shell,
// which runs commands one by one, does not, so a command that uses no key never opens it.
TEST(AppSetup, OnlyTheWindowSyncsInTheBackground) {
  using K = WindowEvent::Kind;
  test_support::XdgHome home;
  {
    auto store = std::make_shared<secrets::MemorySecretStore>();
    HeadlessShell shell;
    ASSERT_TRUE(shell.setup(store).ok());
    // After the headless setup no sync task exists, so this focus wake-up is never acted on.
    wake_sync_on_event(shell.app(), {K::Focused, true});
    for (const char* command : {"list_documents", "get_settings", "list_folders", "list_vocabulary",
                                "take_pending_files"}) {
      const auto kind = shell.invoke_wait(command).kind;
      EXPECT_TRUE(kind == Outcome::Kind::Ok || kind == Outcome::Kind::Text) << command;
    }
    shell.app().shutdown();  // a pass already under way would end first
    // Neither the commands nor the focus event opened the secret store.
    EXPECT_EQ(store->opens(), 0u);
  }
  auto store = std::make_shared<secrets::MemorySecretStore>();
  AppHandle window;
  // Default options start background sync, so the focus wake-up leads a pass to open the store.
  ASSERT_TRUE(app_setup(window, store).ok());
  wake_sync_on_event(window, {K::Focused, true});
  EXPECT_TRUE(test_support::wait_until([&] { return store->opens() > 0; }));
  window.shutdown();
}

// Without setup, so that no background sync task consumes the wake-ups under test.
TEST(WakeSync, OnlyGainingFocusWakesTheTask) {
  test_support::TempDir dir;
  AppHandle app;
  using K = WindowEvent::Kind;
  wake_sync_on_event(app, {K::Focused, true});  // before the state exists: nothing to wake
  auto db = database::open_database(dir.path() / "reader.db");
  ASSERT_TRUE(db.ok());
  auto state = std::make_shared<AppState>(dir.path() / "library", nullptr, std::move(*db),
                                          std::vector<std::string>{}, nullptr);
  ASSERT_TRUE(app.manage(state));
  auto& wakeup = state->sync_wakeup;
  EXPECT_FALSE(wakeup.pending());
  // A Focused event with focused false, and the other kinds, must leave the wake-up unset.
  for (auto e : {WindowEvent{K::Focused, false}, WindowEvent{K::Resized}, WindowEvent{K::Moved},
                 WindowEvent{K::CloseRequested}}) {
    wake_sync_on_event(app, e);
  }
  EXPECT_FALSE(wakeup.pending());
  // Two wake-ups before any wait collapse into one.
  wake_sync_on_event(app, {K::Focused, true});
  wake_sync_on_event(app, {K::Focused, true});
  EXPECT_TRUE(wakeup.wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(wakeup.wait_for(std::chrono::milliseconds(0)));  // one pending wake-up only
}

}  // namespace
}  // namespace zorvane
