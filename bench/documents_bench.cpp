// Books: hashing beside `openssl dgst -sha256` on the same file, reading a book whole beside
// one buffer of the file's size filled by read calls, and listing a library of 5,000 books
// (in process, and as zorvane-cmd at 5,000 and 50,000) beside the sqlite3 shell's joined
// query, each pair measured in turns
// (bench/paired.hpp); opening a large book the first time (hashed) and again (recognised by
// its file status). The files live in a temporary folder made at start and removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/json_strict.hpp"
#include "bench/paired.hpp"
#include "native/app/setup.hpp"
#include "native/commands/documents.hpp"
#include "native/core/state.hpp"
#include "native/database/sqlite.hpp"
#include "native/documents/document.hpp"
#include "native/documents/file_info.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "native/shell/ipc_message.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace bench = zorvane::bench;

void write_random_file(const fs::path& path, std::size_t bytes) {
  std::mt19937_64 rng(42);
  std::string chunk(1 << 20, '\0');
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t done = 0; done < bytes; done += chunk.size()) {
    for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(chunk.data() + i, &v, 8);
    }
    out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), bytes - done)));
  }
  if (!out.flush()) std::abort();
}

struct Files {
  zorvane::test_support::TempDir dir;
  fs::path big = dir.path() / "one-gib.pdf";
  fs::path book = dir.path() / "two-hundred-mb.pdf";
  Files() {
    write_random_file(big, std::size_t{1} << 30);
    write_random_file(book, 200'000'000);
  }
};

Files& files() {
  static Files f;
  return f;
}

struct Library {
  zorvane::test_support::XdgHome home;
  zorvane::HeadlessShell shell;
  Library() {
    if (!shell.setup().ok()) std::abort();
  }
  zorvane::Outcome open(const fs::path& path) {
    return shell.invoke_wait("open_document",
                             zorvane::base::Json({{"path", path.string()}}).dump());
  }
  void exec(const std::string& sql) {
    auto db = *shell.app().state()->db.lock();
    if (!db->exec(sql)) std::abort();
  }
};

// hash_file beside `openssl dgst -sha256`, in turns.
void compare_hashing() {
  const auto& path = files().big;
  bench::compare("hash_file, 1 GiB", 5,
                 {"hash_file",
                  [&] {
                    return bench::time_ms([&] {
                      if (!zorvane::documents::hash_file(path)) std::abort();
                    });
                  }},
                 {"openssl dgst -sha256", [&] {
                    return bench::time_ms([&] {
                      auto r = zorvane::test_support::run_process(
                          {"/usr/bin/openssl", "dgst", "-sha256", path.string()});
                      if (r.exit_code != 0) std::abort();
                    });
                  }});
}

void BM_OpenDocument200MBFirstTime(benchmark::State& state) {
  Library lib;
  const auto& path = files().book;
  for (auto _ : state) {
    state.PauseTiming();
    lib.exec("DELETE FROM documents");
    state.ResumeTiming();
    if (lib.open(path).kind != zorvane::Outcome::Kind::Ok) state.SkipWithError("open failed");
  }
}
BENCHMARK(BM_OpenDocument200MBFirstTime)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_OpenDocument200MBAgain(benchmark::State& state) {
  Library lib;
  const auto& path = files().book;
  if (lib.open(path).kind != zorvane::Outcome::Kind::Ok) state.SkipWithError("open failed");
  for (auto _ : state) {
    if (lib.open(path).kind != zorvane::Outcome::Kind::Ok) state.SkipWithError("open failed");
  }
}
BENCHMARK(BM_OpenDocument200MBAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

// `count` books, every other one with a position; thumbnails of `thumbnail_bytes`
// bytes (the front end draws JPEGs about 10 KB as a data URL) or none.
void fill_library(Library& lib, std::size_t thumbnail_bytes, int count = 5000) {
  const fs::path folder = lib.home.root() / "books";
  fs::create_directories(folder);
  const std::string thumbnail =
      thumbnail_bytes > 0 ? "'data:image/jpeg;base64," + std::string(thumbnail_bytes, 'A') + "'"
                          : "NULL";
  std::string sql = "BEGIN;";
  for (int i = 0; i < count; ++i) {
    const fs::path file = folder / fmt::format("book-{}.pdf", i);
    if (i % 10 != 0) std::ofstream(file).put('x');  // one in ten files is missing
    sql += fmt::format(
        "INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, "
        "title, created_at, last_opened_at, thumbnail) VALUES ('doc-{0}', 'hash-{0}', '{1}', "
        "'book-{0}.pdf', 1, 1, 'Book {0}', '2024-01-01T00:00:00.000Z', "
        "'2024-02-01T00:00:{2:02}.{3:03}Z', {4});",
        i, file.string(), i / 1000, i % 1000, thumbnail);
    if (i % 2 == 0) {
      sql += fmt::format(
          "INSERT INTO reading_progress VALUES ('doc-{}', {}, 0.5, 1.25, 'continuous', 0, "
          "'2024-02-01T00:00:00.000Z');",
          i, i % 300 + 1);
    }
  }
  lib.exec(sql + "COMMIT;");
}

void BM_ListDocuments5000(benchmark::State& state) {
  Library lib;
  fill_library(lib, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto out = lib.shell.invoke_wait("list_documents");
    if (out.kind != zorvane::Outcome::Kind::Ok || out.value.size() != 5000) {
      state.SkipWithError("list failed");
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ListDocuments5000)->Arg(0)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The command body alone, without the headless shell's copy of the answer.
void BM_ListDocuments5000Handler(benchmark::State& state) {
  Library lib;
  fill_library(lib, static_cast<std::size_t>(state.range(0)));
  zorvane::base::ipc::IpcCall call;
  call.name = "list_documents";
  zorvane::commands::CommandContext ctx{lib.shell.app(), *lib.shell.app().state(), call};
  for (auto _ : state) {
    auto out = zorvane::commands::list_documents(ctx);
    if (!out) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ListDocuments5000Handler)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// list_documents in process as the window answers it (the command body, then its reply message
// as the page receives it) beside the same joined query in the sqlite3 shell (a process that
// opens the file, runs the query and writes its rows as JSON), in turns; then what the
// per-book file status costs on its own.
void compare_listing() {
  Library lib;
  fill_library(lib, 0);
  zorvane::base::ipc::IpcCall call;
  call.name = "list_documents";
  zorvane::commands::CommandContext ctx{lib.shell.app(), *lib.shell.app().state(), call};
  const std::string db = (lib.home.data_dir() / "reader.db").string();
  const std::string joined = fmt::format(
      "SELECT {}, d.thumbnail, p.document_id, p.page_number, p.scroll_fraction, p.zoom, "
      "p.view_mode, p.rotation, p.updated_at FROM documents d LEFT JOIN reading_progress p ON "
      "p.document_id = d.id WHERE d.removed = 0 ORDER BY COALESCE(d.last_opened_at, "
      "d.created_at) DESC",
      "d.id, d.file_hash, d.file_path, d.file_name, d.title, d.page_count, d.source_language, "
      "d.has_text_layer, d.created_at, d.last_opened_at, d.sync_enabled, d.folder_id");
  bench::compare(
      "list_documents, 5,000 books", 21,
      {"list_documents in process",
       [&] {
         return bench::time_ms([&] {
           auto out = zorvane::commands::list_documents(ctx);
           if (!out) std::abort();
           const auto& value = std::get<zorvane::base::ipc::JsonText>(*out);
           if (!value.text.starts_with("[{")) std::abort();
           benchmark::DoNotOptimize(zorvane::shell::reply_text_message(1, value.text));
         });
       }},
      {"sqlite3 -json, joined query", [&] {
         return bench::time_ms([&] {
           auto r = zorvane::test_support::run_process({"/usr/bin/sqlite3", "-json", db, joined});
           if (r.exit_code != 0) std::abort();
         });
       }});
  std::vector<std::string> paths;
  for (int i = 0; i < 5000; ++i) {
    paths.push_back((lib.home.root() / "books" / fmt::format("book-{}.pdf", i)).string());
  }
  std::vector<double> stats;
  for (int r = 0; r < 21; ++r) {
    stats.push_back(bench::time_ms([&] {
      for (const auto& path : paths) {
        struct stat st {};
        benchmark::DoNotOptimize(::stat(path.c_str(), &st));
      }
    }));
  }
  const auto s = bench::spread(stats);
  std::printf(
      "  of which the file status of 5,000 books (stat, links followed): %.2f / %.2f / %.2f ms\n",
      s.min, s.median, s.max);
  // Setup's relinking of the same library (one book in ten has lost its file), which runs
  // before the window's first command can be answered.
  std::vector<double> relinking;
  for (int r = 0; r < 21; ++r) {
    relinking.push_back(bench::time_ms([&] {
      auto db = *lib.shell.app().state()->db.lock();
      if (!zorvane::documents::relink_library_copies(*db, lib.home.data_dir() / "library"))
        std::abort();
    }));
  }
  const auto rl = bench::spread(relinking);
  std::printf("  relinking the 5,000 books at setup: %.2f / %.2f / %.2f ms\n", rl.min, rl.median,
              rl.max);
}

// The CPU time (user + system) of the children reaped while `work` ran, in milliseconds.
template <class F>
double children_cpu_ms(F&& work) {
  auto cpu = [] {
    struct rusage use {};
    ::getrusage(RUSAGE_CHILDREN, &use);
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
  };
  const double before = cpu();
  work();
  return cpu() - before;
}

// zorvane-cmd list_documents as a user runs it (a process: start, setup, the command, its
// answer written out) beside the sqlite3 shell's joined query as a process, in turns, at
// 5,000 and 50,000 books: CPU time, then the time until each has written its answer.
void compare_runner() {
  for (const int count : {5000, 50'000}) {
    Library lib;
    fill_library(lib, 0, count);
    const std::string db = (lib.home.data_dir() / "reader.db").string();
    const std::string joined = fmt::format(
        "SELECT d.id, d.file_hash, d.file_path, d.file_name, d.title, d.page_count, "
        "d.source_language, d.has_text_layer, d.created_at, d.last_opened_at, d.sync_enabled, "
        "d.folder_id, d.thumbnail, p.document_id, p.page_number, p.scroll_fraction, p.zoom, "
        "p.view_mode, p.rotation, p.updated_at FROM documents d LEFT JOIN reading_progress p ON "
        "p.document_id = d.id WHERE d.removed = 0 ORDER BY COALESCE(d.last_opened_at, "
        "d.created_at) DESC");
    const std::string cmd = zorvane::test_support::zorvane_cmd_path();
    const std::map<std::string, std::string> env{{"ZORVANE_LOG", ""}};
    auto runner = [&] {
      auto r = zorvane::test_support::run_process({cmd, "list_documents"}, env);
      if (r.exit_code != 0 || !r.out.starts_with("{\"ok\":[{")) std::abort();
    };
    auto shell = [&] {
      auto r = zorvane::test_support::run_process({"/usr/bin/sqlite3", "-json", db, joined});
      if (r.exit_code != 0) std::abort();
    };
    const std::string books = fmt::format("{} books", count);
    bench::compare("zorvane-cmd list_documents, " + books + ", CPU", 11,
                   {"zorvane-cmd", [&] { return children_cpu_ms(runner); }},
                   {"sqlite3 -json, joined query", [&] { return children_cpu_ms(shell); }});
    bench::compare("zorvane-cmd list_documents, " + books + ", until answered", 11,
                   {"zorvane-cmd", [&] { return bench::time_ms(runner); }},
                   {"sqlite3 -json, joined query", [&] { return bench::time_ms(shell); }});
  }
}

// Prints the figures side by side once every benchmark has run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.iterations > 0 && !run.error_occurred) {
        ms_[run.benchmark_name()] =
            run.real_accumulated_time * 1000.0 / static_cast<double>(run.iterations);
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("open_document 200 MB: first time / again",
          "BM_OpenDocument200MBFirstTime/iterations:5/real_time",
          "BM_OpenDocument200MBAgain/real_time");
  }

 private:
  void ratio(const char* label, const std::string& ours, const std::string& reference) {
    if (!ms_.count(ours) || !ms_.count(reference)) return;
    std::printf("%s: %.1f ms / %.1f ms = %.3f\n", label, ms_[ours], ms_[reference],
                ms_[ours] / ms_[reference]);
  }
  std::map<std::string, double> ms_;
};

}  // namespace

// read_whole_file (what read_document_bytes sends) beside the least reading a file whole can
// cost: one buffer of its size, filled by read calls.
void compare_reading() {
  const auto& path = files().book;
  bench::compare("read_whole_file, 200 MB", 7,
                 {"read_whole_file",
                  [&] {
                    return bench::time_ms([&] {
                      if (!zorvane::documents::read_whole_file(path)) std::abort();
                    });
                  }},
                 {"one buffer and read", [&] {
                    return bench::time_ms([&] {
                      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                      struct stat st {};
                      if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
                      auto buffer = std::make_unique_for_overwrite<char[]>(st.st_size);
                      for (off_t done = 0; done < st.st_size;) {
                        const ssize_t n = ::read(fd, buffer.get() + done, st.st_size - done);
                        if (n <= 0) std::abort();
                        done += n;
                      }
                      benchmark::DoNotOptimize(buffer.get());
                      ::close(fd);
                    });
                  }});
}

int main(int argc, char** argv) {
  ::setenv("ZORVANE_LOG", "zorvane_lib=warn", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  // ZORVANE_BENCH_PAIRS=listing (or hashing, reading) runs one of the pairs alone.
  const char* pairs = std::getenv("ZORVANE_BENCH_PAIRS");
  if (!pairs || std::strstr(pairs, "hashing")) compare_hashing();
  if (!pairs || std::strstr(pairs, "reading")) compare_reading();
  if (!pairs || std::strstr(pairs, "listing")) compare_listing();
  if (!pairs || std::strstr(pairs, "runner")) compare_runner();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
