// zorvane-cmd as a user runs it: one process per command, a temporary data folder.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/json_strict.hpp"
#include "native/core/settings.hpp"
#include "native/documents/test_files.hpp"
#include "tests/support/zorvane_cmd.hpp"

namespace zorvane {
namespace {

// Holds one runner for the test; run passes arguments and standard input through to it.
class ZorvaneCmd : public ::testing::Test {
 protected:
  test_support::ProcessResult run(std::vector<std::string> args, const std::string& input = {}) {
    return cmd_.run_args(args, input);
  }
  // Splits standard output on newlines and parses each line strictly. An unterminated last line
  // fails the test and stops the split.
  std::vector<base::Json> lines(const std::string& out) {
    std::vector<base::Json> parsed;
    std::size_t start = 0;
    while (start < out.size()) {
      auto end = out.find('\n', start);
      EXPECT_NE(end, std::string::npos) << "unterminated line";
      if (end == std::string::npos) break;
      // Each line must be one complete JSON value on its own.
      auto line = base::parse_json_strict(std::string_view(out).substr(start, end - start));
      EXPECT_TRUE(line.ok()) << out;
      if (line.ok()) parsed.push_back(*line);
      start = end + 1;
    }
    return parsed;
  }
  test_support::ZorvaneCmdRunner cmd_;
};

TEST_F(ZorvaneCmd, GetSettingsPrintsDefaultsAndMigratesTheDatabase) {
  auto r = run({"get_settings"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The default settings, wrapped as {"ok": …}, on a single line.
  EXPECT_EQ(r.out, std::string(R"({"ok":)") + write_settings_json(Settings{}) + "}\n");
  // A fresh data folder is migrated, and standard error names version 6.
  EXPECT_NE(r.err.find("applied database migration version=6"), std::string::npos) << r.err;

  sqlite3* db = nullptr;
  const auto path = cmd_.database_path();
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Reads the schema version SQLite itself stores, apart from the program's log.
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 6);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_F(ZorvaneCmd, UnknownCommandPrintsTheRefusalAndFails) {
  // A misspelled command exits 1 and prints its error as a plain string rather than a record.
  auto r = run({"list_document"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "{\"error\":\"Command list_document not found\"}\n");
}

TEST_F(ZorvaneCmd, ArgumentsFromStandardInput) {
  // "-" makes the arguments come from standard input.
  auto r = run({"save_settings", "-"}, R"({"settings":{"learning":{"onboarded":true}}})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["ok"]["learning"]["onboarded"], true);

  // A second process sees the saved value, so it was stored in the database.
  r = run({"get_settings"});
  EXPECT_EQ(lines(r.out).at(0)["ok"]["learning"]["onboarded"], true);
}

TEST_F(ZorvaneCmd, CommandErrorsPrintTheRecord) {
  // Without a signed-in account the sync status is refused before any request.
  auto r = run({"sync_status"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "{\"error\":{\"kind\":\"signed_out\",\"message\":\"Please sign in again.\","
            "\"retryable\":false}}\n");
}

TEST_F(ZorvaneCmd, ListingsWrittenAsTextArePrintedAsTheyCame) {
  // An empty library lists as an empty array.
  ASSERT_EQ(run({"list_documents"}).out, "{\"ok\":[]}\n");
  // Escaped accents, a quote, a backslash and a slash check that the text survives storing and
  // printing.
  auto saved = run({"save_vocabulary", R"({"entry":{"language":"fr","surfaceForm":"\u00e9t\u00e9",)"
                                       R"("translation":"summer \"\\/"}})"});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  auto r = run({"list_vocabulary"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  const auto& word = out[0]["ok"].at(0);
  EXPECT_EQ(word["surfaceForm"], "\u00e9t\u00e9");
  EXPECT_EQ(word["translation"], "summer \"\\/");
  // The same bytes as the parsed answer written again.
  EXPECT_EQ(r.out, base::OrderedJson::parse(r.out).dump() + "\n");
}

TEST_F(ZorvaneCmd, BadUsage) {
  // Usage errors exit 2: no command, or more than one argument after it.
  EXPECT_EQ(run({}).exit_code, 2);
  EXPECT_EQ(run({"get_settings", "{}", "extra"}).exit_code, 2);
}

TEST_F(ZorvaneCmd, MalformedArgumentsAreRefused) {
  // Unparsable arguments exit 1 with a string error starting "invalid args".
  auto r = run({"client_log", "{not json"});
  EXPECT_EQ(r.exit_code, 1);
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(out[0]["error"].is_string());
  EXPECT_TRUE(out[0]["error"].get<std::string>().starts_with("invalid args"));
}

unsigned mode_of(const std::filesystem::path& p) {
  // lstat reads a link's own mode rather than its target's; only the permission bits are kept.
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets the file-creation mask for the life of one test: with none at all, only modes the
// program asks for itself stay private.
class ScopedUmask {
 public:
  // Keeps the previous mask so the destructor can restore it.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(ZorvaneCmd, DataAndLogArePrivateFromTheStart) {
  // With mask 0, the modes 0700 and 0600 can only come from modes the program sets itself.
  ScopedUmask no_mask(0);
  ASSERT_EQ(run({"get_settings"}).exit_code, 0);
  EXPECT_EQ(mode_of(cmd_.data_dir()), 0700u);
  EXPECT_EQ(mode_of(cmd_.database_path()), 0600u);
  EXPECT_EQ(mode_of(cmd_.log_dir()), 0700u);
  EXPECT_EQ(mode_of(cmd_.log_dir() / "zorvane.log"), 0600u);
}

TEST_F(ZorvaneCmd, StartRemovesWhatInterruptedLibraryCopiesLeft) {
  const auto library = cmd_.data_dir() / "library";
  std::filesystem::create_directories(library);
  // A 64-character name, shaped like the library's finished copies.
  const std::string hash(64, 'a');
  // Hidden, named like a finished copy plus a suffix; the kept files below differ from it in
  // exactly one of these features.
  const auto leftover = library / ("." + hash + ".pdf.Ab3xYz");
  const std::vector<std::filesystem::path> kept = {
      library / (hash + ".pdf"),        // a finished copy
      library / ".notes.txt.Ab3xYz",    // someone else's hidden file
      library / (hash + ".pdf.Ab3xYz")  // not hidden
  };
  // A book download killed mid-way.
  const auto partial = library / ".download-0b7c6a2e-5f1d-4c3b-9a8e-7d6c5b4a3f21.part";
  test_support::write_file(leftover, std::string(4096, 'x'));
  test_support::write_file(partial, "%PDF-1.4\n" + std::string(4096, 'x'));
  for (const auto& p : kept) test_support::write_file(p, "keep");

  // Every command runs setup first, so get_settings is enough to trigger the cleanup.
  auto r = run({"get_settings"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_FALSE(std::filesystem::exists(partial));
  for (const auto& p : kept) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  // Each cleanup logs its own count.
  EXPECT_NE(r.err.find("removed unfinished library copies files=1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("removed unfinished downloads files=1"), std::string::npos) << r.err;
}

// Without libcurl every network command answers offline; the log says why, once.
TEST(ZorvaneCmdWithoutHttp, TheLogNamesTheMissingLibraryOnce) {
  test_support::TempDir libs;
  // A file that is not a library, placed first on LD_LIBRARY_PATH, makes loading libcurl fail.
  test_support::write_file(libs.path() / "libcurl.so.4", "not a library");
  test_support::ZorvaneCmdRunner cmd(
      {{"LD_LIBRARY_PATH", libs.path().string()}, {"ZORVANE_API", "http://127.0.0.1:1"}});
  auto r = cmd.run("list_language_packs");
  const std::string line = "HTTP is unavailable: libcurl.so.4 cannot be loaded: ";
  const auto first = r.err.find(line);
  ASSERT_NE(first, std::string::npos) << r.err;
  // Searching again past the first hit checks that the line appears only once.
  EXPECT_EQ(r.err.find(line, first + 1), std::string::npos) << "said more than once:\n" << r.err;
  EXPECT_NE(r.err.find(" ERROR zorvane_lib::http: " + line), std::string::npos) << r.err;
}

// A data folder that cannot be made ends the start as any failed command ends: its record is
// the last line. A folder under a plain file fails for root too.
TEST_F(ZorvaneCmd, AnUnwritableDataFolderEndsWithTheErrorRecord) {
  test_support::write_file(cmd_.dir() / "file", "x");
  // XDG_DATA_HOME lies under a regular file, so making the data folder fails with "Not a
  // directory".
  test_support::ZorvaneCmdRunner cmd({{"XDG_DATA_HOME", (cmd_.dir() / "file" / "data").string()}});
  auto r = cmd.run("get_settings");
  EXPECT_EQ(r.exit_code, 1);
  const auto out = lines(r.out);
  // The error record must be the last line of output.
  ASSERT_FALSE(out.empty()) << r.err;
  EXPECT_EQ(
      out.back().dump(),
      R"json({"error":{"kind":"io","message":"File error: Not a directory (os error 20)",)json"
      R"json("retryable":false}})json");
}

// The damaged file is named in words a reader can act on, and not one byte of it changes.
TEST_F(ZorvaneCmd, AnUnreadableDatabaseStopsTheStartAndIsLeftAsItIs) {
  // A first run creates a valid database to damage.
  ASSERT_EQ(run({"get_settings"}).exit_code, 0);
  const std::string good = test_support::read_file(cmd_.database_path());
  std::string bad_schema = good;
  const auto at = bad_schema.find("CREATE TABLE documents");
  ASSERT_NE(at, std::string::npos);
  // Replaces the 12 characters "CREATE TABLE" with 12 others, damaging the stored schema while the
  // file keeps its length.
  bad_schema.replace(at, 12, "CREATE TABLX");

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"not a database", std::string(8192, 'z')},
      {"damaged schema", bad_schema},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::write_file(cmd_.database_path(), c.bytes);
    auto r = run({"get_settings"});
    EXPECT_EQ(r.exit_code, 1);
    // The message names the file's path, so a reader knows which file is damaged.
    EXPECT_NE(r.err.find("Failed to setup app: Database error: the library file " +
                         cmd_.database_path().string() + " is damaged or is not a Zorvane library"),
              std::string::npos)
        << r.err;
    const auto out = lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back()["error"]["kind"], "database") << r.out;
    // The file must be byte for byte what was written, so setup neither repairs nor replaces it.
    EXPECT_EQ(test_support::read_file(cmd_.database_path()), c.bytes);
  }
}

}  // namespace
}  // namespace zorvane
