// Short commands while long network work runs: save_reading_progress and list_notes on a
// program with 2 workers that is busy (a live tutor session against the fake product server,
// a 200 MiB book download at a throttled rate, 40 cover requests in flight) beside the same
// commands on an idle program with 2 workers. The two programs answer in turns, the order
// swapping every round (bench/paired.hpp); p50 and p99 of each side, side by side.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/paired.hpp"
#include "native/discover/archive.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/fake_archive.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace zorvane;
using namespace std::chrono_literals;
using Kind = Outcome::Kind;

constexpr std::size_t kWorkers = 2;
constexpr int kRounds = 20;
constexpr int kCallsPerRound = 25;  // of each command, on each side
constexpr int kCovers = 40;
constexpr std::size_t kBookBytes = 209'715'200;
constexpr std::size_t kPiece = 65'536;
// 64 KiB every 50 ms (1.25 MiB/s): the book takes minutes, far longer than the run.
constexpr auto kPieceDelay = 50ms;
constexpr auto kCoverDelay = 3s;
// A call that takes longer counts as this long (and is reported): before the workers were
// kept free of network work, a busy program with 2 workers did not answer at all.
constexpr auto kNoAnswer = 10s;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "busy_program_bench: %s\n", what.c_str());
  std::exit(1);
}

Outcome must(HeadlessShell& shell, std::string_view name, const std::string& args) {
  auto out = shell.invoke_wait(name, args);
  if (out.kind != Kind::Ok) fail(std::string(name) + ": " + out.value.dump() + out.text);
  return out;
}

// One program with a book and a few notes on it.
struct Program {
  test_support::XdgHome home;
  HeadlessShell shell{{}, kWorkers};
  std::string book;

  Program() {
    if (!shell.setup().ok()) fail("setup");
    must(shell, "save_settings", R"({"settings":{"learning":{"onboarded":true}}})");
    const auto pdf = home.root() / "book.pdf";
    test_support::pdf::write(pdf, test_support::pdf::text_document({"One", "Two", "Three"}));
    auto opened = must(shell, "open_document", base::Json{{"path", pdf.string()}}.dump());
    book = opened.value["document"]["id"].get<std::string>();
    for (int i = 0; i < 20; ++i) {
      must(shell, "create_note",
           base::Json{{"note", {{"documentId", book}, {"page", 1 + i % 3}, {"body", "note"}}}}
               .dump());
    }
  }

  // One call, timed from the invoke to its answer, in milliseconds.
  double timed(std::string_view name, const std::string& args, int& unanswered) {
    const auto start = std::chrono::steady_clock::now();
    auto f = shell.invoke(name, args);
    if (f.wait_for(kNoAnswer) != std::future_status::ready) {
      ++unanswered;
      return std::chrono::duration<double, std::milli>(kNoAnswer).count();
    }
    if (f.get().kind != Kind::Ok) fail(std::string(name) + " failed");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  }
};

// What one side measured.
struct Latencies {
  std::vector<double> save, list;
  int unanswered = 0;

  void round(Program& p, int round) {
    for (int i = 0; i < kCallsPerRound; ++i) {
      const int page = 1 + (round * kCallsPerRound + i) % 3;
      save.push_back(p.timed(
          "save_reading_progress",
          R"({"progress":{"documentId":")" + p.book + R"(","pageNumber":)" + std::to_string(page) +
              R"(,"scrollFraction":0.5,"zoom":1,"viewMode":"single","rotation":0}})",
          unanswered));
      list.push_back(p.timed("list_notes", R"({"documentId":")" + p.book + R"("})", unanswered));
    }
  }
};

// The long work, started on `p` and kept up until stop().
class LongWork {
 public:
  LongWork(Program& p, test_support::FakeArchive& archive) : p_(p) {
    must(p.shell, "account_start_sign_in", R"({"email":"reader@example.org"})");
    must(p.shell, "account_verify_code",
         R"({"email":"reader@example.org","code":")" +
             std::string(test_support::FakeProductServer::kCode) + R"("})");

    tutor_ =
        p.shell.invoke("live_tutor", R"({"start":{"book":"B"}})",
                       [this](std::string_view, const base::OrderedJson&) { heard(tutor_heard_); });
    wait_for("the tutor's first message", tutor_heard_);

    std::string body = "%PDF-1.4\n";
    body.resize(kBookBytes, 'x');
    test_support::ScriptedResponse slow;
    slow.header("Content-Type", "application/pdf");
    for (std::size_t at = 0; at < body.size(); at += kPiece) {
      slow.chunk(body.substr(at, kPiece), at == 0 ? 0ms : kPieceDelay);
    }
    archive.set_item("big", base::Json{{{"name", "big.pdf"}, {"source", "original"}}});
    archive.set_file_response("big", "big.pdf", std::move(slow));
    download_ = p.shell.invoke(
        "download_book", R"({"book":{"id":"big","title":"Big","language":"en"}})",
        [this](std::string_view, const base::OrderedJson&) { heard(progress_heard_); });
    wait_for("the download's first progress", progress_heard_);

    for (int i = 0; i < kCovers; ++i) {
      const std::string id = "cover" + std::to_string(i);
      archive.http().on(
          "GET", "/services/img/" + id,
          test_support::ScriptedResponse::text(200, "", "image/png")
              .chunk("png", std::chrono::duration_cast<std::chrono::milliseconds>(kCoverDelay)));
      covers_.push_back(cover(id));
    }
    // A cover that has answered is asked for again: 40 stay in flight.
    keeper_ = std::thread([this] {
      while (!stopping_) {
        for (int i = 0; i < kCovers; ++i) {
          if (covers_[i].wait_for(0s) == std::future_status::ready) {
            covers_[i] = cover("cover" + std::to_string(i));
          }
        }
        std::this_thread::sleep_for(10ms);
      }
    });
  }

  void stop() {
    stopping_ = true;
    keeper_.join();
    must(p_.shell, "cancel_book_download", R"({"id":"big"})");
    must(p_.shell, "live_tutor_stop", "{}");
    if (download_.wait_for(30s) != std::future_status::ready) fail("the download did not end");
    if (tutor_.wait_for(30s) != std::future_status::ready) fail("the tutor did not end");
    const bool tutor_ran = tutor_.get().kind == Kind::Ok;
    const bool download_cancelled = download_.get().value["kind"] == "cancelled";
    if (!tutor_ran || !download_cancelled) fail("the long work did not run as meant");
  }

 private:
  std::future<Outcome> cover(const std::string& id) {
    return p_.shell.invoke("book_cover", base::Json{{"id", id}}.dump());
  }
  void heard(int& count) {
    {
      std::lock_guard lock(mutex_);
      ++count;
    }
    changed_.notify_all();
  }
  void wait_for(const char* what, const int& count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 30s, [&] { return count > 0; })) fail(what);
  }

  Program& p_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int tutor_heard_ = 0;
  int progress_heard_ = 0;
  std::future<Outcome> tutor_, download_;
  std::vector<std::future<Outcome>> covers_;
  std::atomic<bool> stopping_{false};
  std::thread keeper_;
};

void print_row(const char* command, const std::vector<double>& idle,
               const std::vector<double>& busy) {
  namespace bench = zorvane::bench;
  const double i50 = bench::percentile(idle, 0.5), i99 = bench::percentile(idle, 0.99);
  const double b50 = bench::percentile(busy, 0.5), b99 = bench::percentile(busy, 0.99);
  std::printf("  %-22s %8.3f / %8.3f ms   %8.3f / %8.3f ms   %5.2f / %5.2f\n", command, i50, i99,
              b50, b99, b50 / i50, b99 / i99);
}

}  // namespace

int main() {
  test_support::FakeProductServer product;
  test_support::FakeArchive archive;
  test_support::ScopedEnv api("ZORVANE_API", product.url());
  product.set_user({{"id", "acct-1"},
                    {"plan", "plus"},
                    {"planName", "Plus"},
                    {"voice", {{"available", true}, {"live", true}, {"liveMaxMinutes", 10}}}});
  discover::set_test_archive_base(archive.url());

  Program idle;
  Program busy;
  LongWork work(busy, archive);

  Latencies on_idle, on_busy;
  for (int r = 0; r < kRounds; ++r) {
    if (r % 2 == 0) {
      on_idle.round(idle, r);
      on_busy.round(busy, r);
    } else {
      on_busy.round(busy, r);
      on_idle.round(idle, r);
    }
  }
  work.stop();

  std::printf(
      "Short commands with %zu workers: idle program beside one busy with a live tutor session, "
      "a 200 MiB download at 1.25 MiB/s and %d covers in flight (%d calls of each command on "
      "each side, in turns)\n",
      kWorkers, kCovers, kRounds * kCallsPerRound);
  std::printf("  %-22s %-25s %-25s %s\n", "command", "idle p50 / p99", "busy p50 / p99",
              "busy/idle p50 / p99");
  print_row("save_reading_progress", on_idle.save, on_busy.save);
  print_row("list_notes", on_idle.list, on_busy.list);
  if (on_idle.unanswered + on_busy.unanswered > 0) {
    std::printf("  calls without an answer within %lld s: idle %d, busy %d\n",
                static_cast<long long>(kNoAnswer.count()), on_idle.unanswered, on_busy.unanswered);
  }
  std::fflush(stdout);
  return 0;
}
