/*
 * Tests the log from the filter rules down to the file. Filters are built from a variable's value
 * plus the app's default list, and lines are formatted with fixed times and compared byte for
 * byte. Events pass through the installed filter into a capture, and log files are opened in
 * temporary folders to check rotation, permissions and failures. The last test drives
 * open_log_file itself, whose file is published once per process, through its warnings, a first
 * and a second open, and concurrent writers.
 */
#include "base/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/version.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::base::log {
namespace {

namespace fs = std::filesystem;
using test_support::LogCapture;
using test_support::TempDir;

// What the app passes in.
constexpr std::string_view kAppDefault = "zorvane_lib=info,webview=info";
// Every log-file test uses these names, so the paths checked below end in them.
const LogFileNames kNames{"zorvane.log", "zorvane.old.log"};

TEST(LogFilterTest, FollowsTheVariableRules) {
  struct Case {
    const char* value;  // nullptr: the variable is absent
    const char* target;
    Level level;
    bool passes;
  };
  // Where a value is refused, the default list decides instead. So "zorvane_lib=6" passes Info
  // through "zorvane_lib=info", and "webview=loud" spoils the whole value, leaving zorvane_lib at
  // info.
  const Case cases[] = {
      // Absent: the default list.
      {nullptr, "zorvane_lib", Level::Info, true},
      {nullptr, "zorvane_lib::database", Level::Warn, true},
      {nullptr, "webview", Level::Error, true},
      {nullptr, "zorvane_lib", Level::Debug, false},
      {nullptr, "webview", Level::Debug, false},
      {nullptr, "ai_core::anthropic", Level::Error, false},
      // A directive covers every target that begins with its own, module path or not.
      {nullptr, "zorvane_libx", Level::Error, true},
      {nullptr, "webviewer", Level::Error, true},
      {nullptr, "zorvane", Level::Error, false},
      {"zorvane=debug", "zorvane_lib", Level::Debug, true},
      {"zorvane=debug", "zorvane_lib::sync", Level::Debug, true},
      {"zorvane=debug", "zorvane_lib::sync", Level::Trace, false},
      {"zorvane=debug", "webview", Level::Info, false},
      {"zorvane_lib=debug", "zorvane_lib::sync", Level::Debug, true},
      {"zorvane_lib=debug", "zorvane_lib::sync", Level::Trace, false},
      {"zorvane_lib=debug", "webview", Level::Info, false},
      // One unreadable directive sets the whole value aside.
      {"zorvane_lib=debug,webview=loud", "zorvane_lib::sync", Level::Debug, false},
      {"zorvane_lib=debug,webview=loud", "webview", Level::Info, true},
      {"zorvane_lib=debug,webview", "webview", Level::Info, true},
      {"zorvane_lib=debug,=info", "zorvane_lib", Level::Debug, false},
      {"zorvane_lib=6", "zorvane_lib", Level::Info, true},
      {"zorvane_lib=debug\xFF", "zorvane_lib", Level::Debug, false},  // not UTF-8
      // Empty: nothing at all.
      {"", "zorvane_lib", Level::Error, false},
      {"", "webview", Level::Error, false},
      // The longest covering target decides, whatever the order.
      {"zorvane_lib::sync=trace,zorvane_lib=info", "zorvane_lib::sync::pass", Level::Trace, true},
      {"zorvane_lib::sync=trace,zorvane_lib=info", "zorvane_lib::database", Level::Debug, false},
      {"zorvane_lib=trace,zorvane_lib::database=off", "zorvane_lib::database", Level::Error, false},
      {"zorvane_lib=trace,zorvane_lib::database=off", "zorvane_lib::databases", Level::Error,
       false},
      {"zorvane_lib=trace,zorvane_lib::database=off", "zorvane_lib::sync", Level::Trace, true},
      {"zorvane=off,zorvane_lib=info", "zorvane_lib::sync", Level::Info, true},
      {"zorvane=off,zorvane_lib=info", "zorvane_app", Level::Error, false},
      // Digits 0-5, letter case and blanks.
      {"zorvane_lib=2", "zorvane_lib", Level::Warn, true},
      {"zorvane_lib=2", "zorvane_lib", Level::Info, false},
      {"zorvane_lib=5", "zorvane_lib", Level::Trace, true},
      {"webview=0", "webview", Level::Error, false},
      {"zorvane_lib=1", "zorvane_lib", Level::Error, true},
      {" zorvane_lib = DEBUG ,", "zorvane_lib", Level::Debug, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.value ? c.value : "<absent>") << " / " << c.target
                                      << " / " << static_cast<int>(c.level));
    // nullptr stands for an unset variable, as getenv reports it.
    EXPECT_EQ(Filter::from_environment(c.value, kAppDefault).enabled(c.target, c.level), c.passes);
  }
}

TEST(LogFilterTest, ParseRefusesUnreadableDirectivesAndAcceptsEmpty) {
  EXPECT_FALSE(Filter::parse("zorvane_lib=verbose"));
  EXPECT_FALSE(Filter::parse("zorvane_lib"));
  EXPECT_FALSE(Filter::parse("zorvane_lib=info=debug"));
  EXPECT_FALSE(Filter::parse("zorvane_lib=-1"));
  ASSERT_TRUE(Filter::parse(""));
  // An empty spec is readable but holds no directive, so no event passes.
  EXPECT_FALSE(Filter::parse("")->enabled("zorvane_lib", Level::Error));
}

// The fractional part 123456 makes all six microsecond digits show in the expected lines.
constexpr std::int64_t kMarch4 = 1'741'064'767'123'456;  // 2025-03-04T05:06:07.123456Z

TEST(LogLineTest, HasTheExactLayout) {
  struct Case {
    std::optional<std::int64_t> micros;
    Level level;
    const char* target;
    const char* message;
    std::vector<Field> fields;
    const char* line;
  };
  const Case cases[] = {
      {kMarch4,
       Level::Info,
       "zorvane_lib",
       "log file",
       {text("version", "0.9.9"), path("dir", "/home/u/logs")},
       "2025-03-04T05:06:07.123456Z  INFO zorvane_lib: log file version=\"0.9.9\" "
       "dir=/home/u/logs\n"},
      {kMarch4,
       Level::Error,
       "webview",
       "boom",
       {},
       "2025-03-04T05:06:07.123456Z ERROR webview: boom\n"},
      {kMarch4,
       Level::Warn,
       "zorvane_lib::sync",
       "slow",
       {num("ms", 1500), plain("err", "a b")},
       "2025-03-04T05:06:07.123456Z  WARN zorvane_lib::sync: slow ms=1500 err=a b\n"},
      {kMarch4, Level::Debug, "t", "m", {}, "2025-03-04T05:06:07.123456Z DEBUG t: m\n"},
      {kMarch4, Level::Trace, "t", "m", {}, "2025-03-04T05:06:07.123456Z TRACE t: m\n"},
      {std::nullopt, Level::Info, "t", "m", {}, "<unknown time>  INFO t: m\n"},
      {0,
       Level::Info,
       "t",
       "m",
       {text("v", "say \"hi\"\\\n\t\r\x01\x7f\u00e9")},
       "1970-01-01T00:00:00.000000Z  INFO t: m v=\"say \\\"hi\\\"\\\\\\n\\t\\r\\u{1}\\u{7f}"
       "\u00e9\"\n"},
      {0,
       Level::Info,
       "t",
       "m",
       {text("empty", "")},
       "1970-01-01T00:00:00.000000Z  INFO t: m empty=\"\"\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_line(c.micros, c.level, c.target, c.message, c.fields), c.line);
  }
}

TEST(LogWriteTest, WritesOnlyWhatTheInstalledFilterLetsThrough) {
  // Only the Debug event under zorvane_lib passes. webview and ai_core are not covered, and Trace
  // is finer than debug.
  LogCapture capture("zorvane_lib=debug");
  ZV_DEBUG("zorvane_lib::sync", "pass started", {num("n", 2)});
  ZV_INFO("webview", "front end line");
  ZV_TRACE("zorvane_lib", "too fine");
  ZV_ERROR("ai_core::anthropic", "other library");
  // The expected body is the line after its timestamp, so it begins with the space before the
  // level.
  const std::vector<std::string> expected = {" DEBUG zorvane_lib::sync: pass started n=2"};
  EXPECT_EQ(capture.bodies(), expected);
  // The time of the event varies, so only the shape of the timestamp is checked, with its six
  // fractional digits.
  const std::regex layout(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z DEBUG .*\n)");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(capture.lines()[0], layout)) << capture.lines()[0];
}

TEST(LogWriteTest, EmptyFilterWritesNothing) {
  LogCapture capture("");
  ZV_ERROR("zorvane_lib", "lost");
  ZV_ERROR("webview", "lost");
  EXPECT_TRUE(capture.lines().empty());
  // The free enabled reads the same installed filter that write uses.
  EXPECT_FALSE(enabled("zorvane_lib", Level::Error));
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, std::size_t size, char fill) {
  // Writes `size` copies of `fill` through a temporary stream, which closes at the end of the
  // statement.
  std::ofstream(p, std::ios::binary) << std::string(size, fill);
}

void append(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class LogFileTest : public ::testing::Test {
 protected:
  fs::path log() const { return dir_.path() / "zorvane.log"; }
  fs::path old_log() const { return dir_.path() / "zorvane.old.log"; }
  TempDir dir_;
};

TEST_F(LogFileTest, KeepsAFileOfExactlyTheLimitAndAppends) {
  // Exactly kRotateAbove bytes is not larger than the limit, so the file is kept and appended to,
  // and no old file appears.
  write_file(log(), kRotateAbove, 'a');
  auto fd = detail::open_log_file_in(dir_.path(), kNames);
  ASSERT_TRUE(fd) << fd.error();
  append(*fd, "x");
  ::close(*fd);
  EXPECT_EQ(fs::file_size(log()), kRotateAbove + 1);
  EXPECT_EQ(read_file(log()).back(), 'x');
  EXPECT_FALSE(fs::exists(old_log()));
}

TEST_F(LogFileTest, MovesALargerFileAsideReplacingTheOldOne) {
  write_file(log(), kRotateAbove + 1, 'b');
  // A small old file that the rename must replace.
  write_file(old_log(), 10, 'o');
  auto fd = detail::open_log_file_in(dir_.path(), kNames);
  ASSERT_TRUE(fd) << fd.error();
  // The rename freed the current name, so open created a fresh, empty file.
  EXPECT_EQ(fs::file_size(log()), 0u);
  append(*fd, "new\n");
  ::close(*fd);
  EXPECT_EQ(read_file(log()), "new\n");
  EXPECT_EQ(fs::file_size(old_log()), kRotateAbove + 1);
  EXPECT_EQ(read_file(old_log()).front(), 'b');
}

// What the reader read and looked up is theirs alone, whatever the process's file-creation mask.
TEST_F(LogFileTest, CreatesAPrivateFolderAndFile) {
  // Runs with no mask and with 027. The modes must come out the same both times, so they cannot
  // rest on the mask.
  for (const mode_t mask : {mode_t{0}, mode_t{027}}) {
    SCOPED_TRACE(mask);
    // Each mask gets its own nested path ("state0", "state23", since 027 is 23 in decimal), so
    // each run creates its folders anew.
    const fs::path nested = dir_.path() / ("state" + std::to_string(mask)) / "app" / "logs";
    // Restored right after the call so the mask does not carry into the checks or later tests.
    const mode_t saved = ::umask(mask);
    auto fd = detail::open_log_file_in(nested, kNames);
    ::umask(saved);
    ASSERT_TRUE(fd) << fd.error();
    ::close(*fd);
    struct stat st {};
    ASSERT_EQ(::stat((nested / "zorvane.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(LogFileTest, FailsWhenTheOversizedFileCannotBeMoved) {
  write_file(log(), kRotateAbove + 1, 'c');
  fs::create_directories(old_log() / "occupied");  // a rename cannot replace a non-empty folder
  auto fd = detail::open_log_file_in(dir_.path(), kNames);
  ASSERT_FALSE(fd);
  EXPECT_FALSE(fd.error().empty());
  // The failed move leaves the oversized file where it was, at its full size.
  EXPECT_EQ(fs::file_size(log()), kRotateAbove + 1);
}

TEST_F(LogFileTest, FailsWhenTheFolderCannotBeMade) {
  // A plain file stands where a folder must be created, so the directory step fails.
  write_file(dir_.path() / "plain", 1, 'p');
  auto fd = detail::open_log_file_in(dir_.path() / "plain" / "logs", kNames);
  ASSERT_FALSE(fd);
  EXPECT_FALSE(fd.error().empty());
}

// The log file is one per process, so its whole life is one test.
TEST(OpenLogFileTest, TeesLinesIntoTheFirstFileOpened) {
  // Allows info and above under zorvane_lib, so the open_log_file messages and the threads' lines
  // pass and the final Debug line does not.
  LogCapture capture("zorvane_lib=info");
  TempDir root;

  open_log_file(std::nullopt, kNames, "no home folder");
  // With no folder only a warning is written, and no file is published.
  ASSERT_EQ(capture.bodies().size(), 1u);
  EXPECT_EQ(capture.bodies()[0], "  WARN zorvane_lib: log folder unavailable: no home folder");

  // Moving the oversized log fails: a warning, and no file for the lines after it.
  const fs::path blocked = root.path() / "blocked";
  fs::create_directories(blocked / "zorvane.old.log" / "occupied");
  write_file(blocked / "zorvane.log", kRotateAbove + 1, 'c');
  open_log_file(blocked, kNames);
  ASSERT_EQ(capture.bodies().size(), 2u);
  EXPECT_TRUE(capture.bodies()[1].starts_with("  WARN zorvane_lib: log file unavailable: "))
      << capture.bodies()[1];
  EXPECT_TRUE(capture.bodies()[1].ends_with(" dir=" + blocked.string())) << capture.bodies()[1];
  // This becomes the third body. No file was published, so it reaches the capture but not any
  // file.
  ZV_INFO("zorvane_lib", "still going");
  EXPECT_EQ(fs::file_size(blocked / "zorvane.log"), kRotateAbove + 1);

  const fs::path first = root.path() / "first";
  open_log_file(first, kNames);
  // Four bodies: the two warnings, "still going", and the "log file" line of this open.
  ASSERT_EQ(capture.bodies().size(), 4u);
  EXPECT_EQ(capture.bodies()[3], "  INFO zorvane_lib: log file version=\"" + std::string(kVersion) +
                                     "\" dir=" + first.string());
  // The file holds only lines written after it was published, so its whole content is that one
  // line.
  EXPECT_EQ(read_file(first / "zorvane.log"), capture.lines()[3]);

  // A second open keeps the first file.
  const fs::path second = root.path() / "second";
  open_log_file(second, kNames);
  // open_log_file_in still ran and created this file, but losing the exchange closed it unused;
  // its "log file" line went into the first file.
  EXPECT_EQ(fs::file_size(second / "zorvane.log"), 0u);

  // Lines from many threads reach the file whole.
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Each line carries 300 padding bytes, so any interleaved write would break the layout
        // check below.
        ZV_INFO("zorvane_lib::test", "from a thread",
                {num("t", t), num("i", i), text("pad", std::string(300, 'z'))});
      }
    });
  }
  for (auto& th : threads) th.join();
  // Below the installed info level, so it must not reach the file.
  ZV_DEBUG("zorvane_lib", "filtered out");

  std::istringstream file(read_file(first / "zorvane.log"));
  const std::regex layout(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  INFO zorvane_lib(::test)?: .*)");
  std::string line;
  int count = 0;
  int thread_lines = 0;
  while (std::getline(file, line)) {
    ++count;
    EXPECT_TRUE(std::regex_match(line, layout)) << line;
    if (line.find("from a thread") != std::string::npos) {
      ++thread_lines;
      EXPECT_TRUE(line.ends_with(" pad=\"" + std::string(300, 'z') + "\"")) << line;
    }
  }
  EXPECT_EQ(thread_lines, kThreads * kLines);
  // 2 + 8 × 200 = 1602 lines: nothing lost, nothing split, and the Debug line absent.
  EXPECT_EQ(count, 2 + kThreads * kLines);  // both "log file" lines, then the threads'
}

}  // namespace
}  // namespace zorvane::base::log
