/*
 * Tests stream_download against a FakeArchive local server: the kept file's place, contents,
 * SHA-256 and lock, progress messages for each kind of delivery, every failure reason, stalls,
 * cancellation and start-up clean-up of interrupted downloads. The fixture builds each DownloadJob
 * from a shared client, a temporary library folder, a cancel token and a recording Progress
 * channel. Tests swap in a new token or channel between runs when they need fresh state. held
 * probes a file the way another process's clean-up would, through a new descriptor and a
 * non-blocking flock.
 */
#include "native/documents/download.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.hpp"
#include "base/version.hpp"
#include "native/documents/test_files.hpp"
#include "tests/support/fake_archive.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait_until.hpp"

namespace zorvane::documents {
namespace {

namespace fs = std::filesystem;
using base::OrderedJson;
using std::chrono::milliseconds;
using test_support::FakeArchive;
using test_support::ScriptedResponse;
using Delivery = FakeArchive::Delivery;

// A body that passes the PDF head check.
std::string pdf_body(std::size_t size) {
  // The head is written in full first and then cut to size, so pdf_body(1000) is the head plus 991
  // 'x' bytes, while sizes below its nine bytes cut into the head itself.
  std::string body = "%PDF-1.4\n";
  body.resize(std::max(size, body.size()), 'x');
  body.resize(size);
  return body;
}

class Progress : public base::ipc::Channel {
 public:
  bool send(const OrderedJson& message) override {
    // Guarded because in the threaded tests the worker thread's download sends messages while the
    // test thread may read them.
    std::lock_guard lock(mutex_);
    messages_.push_back(message.dump());
    return true;
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The error_code form makes a missing folder give an empty list instead of throwing.
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  return out;
}

// Whether another process's start-up clean-up would find the file held.
bool held(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // flock locks taken through separate opens conflict even within one process, so this sees the
  // download's lock from the same test binary. A missing file counts as not held.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

class StreamDownload : public ::testing::Test {
 protected:
  // By default the stall limit is 2000 ms and the byte limit is the real one.
  base::Result<DownloadedFile, DownloadError> run(const std::string& url,
                                                  std::optional<std::uint64_t> expected = {},
                                                  DownloadLimits limits = {milliseconds(2000),
                                                                           kMaxDownloadBytes}) {
    // Fields follow DownloadJob's order: client, url, folder, label, limits, cancel, progress,
    // expected size and access token. The label is what shows in the expected messages.
    return stream_download(DownloadJob{client_, url, dir_.path() / "library",
                                       "the Internet Archive", limits, cancel_, progress_, expected,
                                       std::nullopt});
  }
  std::string file_url(const std::string& name) {
    return archive_.url() + "/download/item/" + name;
  }

  FakeArchive archive_;
  base::http::Client client_{std::string(base::kUserAgent)};
  test_support::TempDir dir_;
  CancelHandle cancel_ = std::make_shared<base::http::CancelToken>();
  std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
};

TEST_F(StreamDownload, DeliveriesAndProgress) {
  const std::string small = pdf_body(600'000);
  struct Case {
    Delivery delivery;
    std::optional<std::uint64_t> expected;
    std::vector<std::string> messages;
  };
  // With a length announced, the exact messages depend on how the bytes arrive, so those cases
  // have no list and are checked only by their ends and a message count. Redirect goes through the
  // same path once it is followed.
  const Case cases[] = {
      // Announced 600,000: steps of 65,536 (6,000 raised).
      {Delivery::Length, std::nullopt, {}},
      // No length: the listed size stands in as the total, steps of 262,144, the last total
      // is the count.
      {Delivery::Chunked,
       777,
       {R"({"type":"progress","received":0,"total":777})", "step", "step",
        R"({"type":"progress","received":600000,"total":600000})"}},
      {Delivery::Close,
       std::nullopt,
       {R"({"type":"progress","received":0,"total":null})", "step", "step",
        R"({"type":"progress","received":600000,"total":600000})"}},
      {Delivery::Redirect, std::nullopt, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string name = "book" + std::to_string(n++) + ".pdf";
    archive_.set_file("item", name, small, c.delivery);
    // A fresh channel for each case, so each case's messages are counted alone.
    progress_ = std::make_shared<Progress>();
    auto file = run(file_url(name), c.expected);
    ASSERT_TRUE(file) << app_error_message(file.error().error);
    const fs::path path = file->path();
    EXPECT_EQ(path.parent_path(), dir_.path() / "library");
    EXPECT_TRUE(path.filename().string().starts_with(".download-"));
    EXPECT_TRUE(path.filename().string().ends_with(".part"));
    EXPECT_EQ(test_support::read_file(path), small);
    EXPECT_EQ(file->sha256(), base::sha256_hex(small));
    // Held until the caller is done with it.
    EXPECT_TRUE(held(path));
    const auto messages = progress_->messages();
    ASSERT_GE(messages.size(), 2u);
    if (!c.messages.empty()) {
      ASSERT_EQ(messages.size(), c.messages.size());
      std::uint64_t previous = 0;
      for (std::size_t i = 0; i < messages.size(); ++i) {
        if (c.messages[i] != "step") {
          EXPECT_EQ(messages[i], c.messages[i]);
          continue;
        }
        const auto m = OrderedJson::parse(messages[i]);
        // Step messages carry the listed total, 777, until the last one, so the expected total is
        // taken from whether the first message shows it.
        EXPECT_EQ(m["total"], messages.front().find("777") != std::string::npos
                                  ? OrderedJson(777)
                                  : OrderedJson(nullptr));
        const auto received = m["received"].get<std::uint64_t>();
        // 600,000 bytes give two steps, at 262,144 and 524,288 at the earliest, hence the two
        // "step" entries.
        EXPECT_GE(received - previous, kProgressStepUnsized);
        previous = received;
      }
    } else {
      EXPECT_EQ(messages.front(), R"({"type":"progress","received":0,"total":600000})");
      EXPECT_EQ(messages.back(), R"({"type":"progress","received":600000,"total":600000})");
      // At most the first message, the last one and one per 65,536-byte step: 2 + 9 = 11.
      EXPECT_LE(messages.size(), 2u + 600'000 / 65'536);
    }
    // The kept file stays on disk after the DownloadedFile goes, so each case removes its own.
    fs::remove(path);
  }
}

TEST_F(StreamDownload, FailuresLeaveNoFile) {
  struct Case {
    std::string name;
    ScriptedResponse response;
    std::string expected;  // kind: message
    DownloadFailure why;
  };
  ScriptedResponse announced_over = ScriptedResponse::text(200, "", "application/pdf");
  // Announces 1025 bytes against the 1024-byte limit used below and sends no body, so the refusal
  // has to come from the header.
  announced_over.header("Content-Length", "1025").close_early();
  ScriptedResponse split_head;
  split_head.framing = test_support::Framing::Chunked;
  // Five one-byte chunks that together make exactly "%PDF-", a complete body that passes the head
  // check.
  for (char c : std::string("%PDF-")) split_head.chunk(std::string(1, c));
  ScriptedResponse cut = ScriptedResponse::text(200, pdf_body(1000), "application/pdf");
  // Promises 1020 bytes but sends 1000 and closes, which the client reports as a transport error.
  cut.header("Content-Length", "1020").close_early();
  std::vector<Case> cases;
  using F = DownloadFailure;
  cases.push_back({"html", ScriptedResponse::text(200, "<!DOCTYPE html><html></html>", "text/html"),
                   "unsupported: That file isn't a PDF.", F::NotAPdf});
  cases.push_back({"short", ScriptedResponse::text(200, "%PDF", "application/pdf"),
                   "unsupported: That file isn't a PDF.", F::NotAPdf});
  cases.push_back({"case", ScriptedResponse::text(200, "%pdf-1.4", "application/pdf"),
                   "unsupported: That file isn't a PDF.", F::NotAPdf});
  cases.push_back({"forbidden", ScriptedResponse::text(403, "no"),
                   "unsupported: the Internet Archive doesn't allow downloading this book.",
                   F::Refused});
  cases.push_back({"unauthorised", ScriptedResponse::text(401, "no"),
                   "unsupported: the Internet Archive doesn't allow downloading this book.",
                   F::Refused});
  cases.push_back({"gone", ScriptedResponse::text(410, "no"),
                   "not_found: Not found: This book's PDF is no longer available.", F::Gone});
  cases.push_back({"missing", ScriptedResponse::text(404, "no"),
                   "not_found: Not found: This book's PDF is no longer available.", F::Gone});
  cases.push_back({"busy", ScriptedResponse::text(503, "no"),
                   "source: The download failed (503). Try again in a moment.", F::OtherStatus});
  cases.push_back({"announced", announced_over,
                   "unsupported: This PDF is larger than 0 MB, the most the app downloads.",
                   F::TooLarge});
  ScriptedResponse running;
  running.framing = test_support::Framing::Chunked;
  // Chunked with no length: 1000 + 25 = 1025 bytes, just over 1024, so the limit trips while
  // receiving.
  running.chunk(pdf_body(1000)).chunk(std::string(25, 'y'));
  cases.push_back({"running", running,
                   "unsupported: This PDF is larger than 0 MB, the most the app downloads.",
                   F::TooLarge});
  cases.push_back({"cut", cut,
                   "source: the Internet Archive didn't answer properly. Try again in a moment.",
                   F::Transport});
  for (auto& c : cases) archive_.set_file_response("item", c.name, c.response);
  // Exactly at the limit is accepted, and a head split over one-byte pieces is whole.
  archive_.set_file("item", "limit.pdf", pdf_body(1024));
  archive_.set_file_response("item", "split.pdf", split_head);
  const DownloadLimits limits{milliseconds(2000), 1024};
  for (const auto& c : cases) {
    auto r = run(file_url(c.name), std::nullopt, limits);
    ASSERT_FALSE(r) << c.name;
    const AppError& e = r.error().error;
    EXPECT_EQ(app_error_kind(e) + ": " + app_error_message(e), c.expected) << c.name;
    EXPECT_EQ(r.error().why, c.why) << c.name;
  }
  // Checked after all failures and before the successful runs, which add files of their own.
  EXPECT_EQ(files_in(dir_.path() / "library"), std::vector<fs::path>());
  for (const char* name : {"limit.pdf", "split.pdf"}) {
    auto r = run(file_url(name), std::nullopt, limits);
    ASSERT_TRUE(r) << name << ": " << app_error_message(r.error().error);
    fs::remove(r->path());
  }

  // Refused before any request.
  auto scheme = run("ftp://127.0.0.1/x.pdf");
  ASSERT_FALSE(scheme);
  EXPECT_EQ(app_error_message(scheme.error().error),
            "Only http and https links can be downloaded.");
  EXPECT_EQ(scheme.error().why, F::BadUrl);
  // Nothing is expected to listen on port 1, so the connection fails and the reachability message
  // is used.
  auto offline = run("http://127.0.0.1:1/x.pdf");
  ASSERT_FALSE(offline);
  EXPECT_EQ(app_error_message(offline.error().error),
            "Can't reach the Internet Archive. Check your connection and try again.");
  EXPECT_EQ(offline.error().why, F::Transport);

  // The library folder cannot be made: a file stands in its place.
  fs::remove_all(dir_.path() / "library");
  // A plain file at the library path makes create_directories fail, which gives an io error with
  // the Disk reason.
  test_support::write_file(dir_.path() / "library", "");
  auto disk = run(file_url("limit.pdf"), std::nullopt, limits);
  ASSERT_FALSE(disk);
  EXPECT_EQ(app_error_kind(disk.error().error), "io");
  EXPECT_EQ(disk.error().why, F::Disk);
}

TEST_F(StreamDownload, TheRealLimitRefusesAnAnnouncedLengthBeforeAnyFile) {
  ScriptedResponse over = ScriptedResponse::text(200, "", "application/pdf");
  // One byte over the real limit: 209,715,201 bytes is reported as 200 MB.
  over.header("Content-Length", std::to_string(kMaxDownloadBytes + 1)).close_early();
  archive_.set_file_response("item", "big.pdf", over);
  auto r = run(file_url("big.pdf"));
  ASSERT_FALSE(r);
  EXPECT_EQ(app_error_message(r.error().error),
            "This PDF is larger than 200 MB, the most the app downloads.");
  // on_head fails before it creates the folder or sends the first progress message.
  EXPECT_FALSE(fs::exists(dir_.path() / "library"));
  EXPECT_TRUE(progress_->messages().empty());
}

TEST_F(StreamDownload, StallEndsTheDownloadAndRemovesThePartialFile) {
  // Delivery::Stall holds the body back until the fake server's held delivery is released.
  archive_.set_file("item", "stall.pdf", pdf_body(200'000), Delivery::Stall);
  const auto started = std::chrono::steady_clock::now();
  constexpr milliseconds kStall(300);
  auto r = run(file_url("stall.pdf"), std::nullopt, {kStall, kMaxDownloadBytes});
  ASSERT_FALSE(r);
  EXPECT_EQ(app_error_kind(r.error().error), "source");
  EXPECT_EQ(app_error_message(r.error().error),
            "The download from the Internet Archive stalled. Try again.");
  EXPECT_EQ(r.error().why, DownloadFailure::Stalled);
  // The limit given, not the default: a hundred times it is far above any machine's noise and
  // still short of the default.
  static_assert(100 * kStall < kDownloadStallTimeout);
  // The run must end on its own 300 ms limit, well before 30 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100 * kStall);
  EXPECT_EQ(files_in(dir_.path() / "library"), std::vector<fs::path>());
  // Releases the held delivery so the fake server can finish.
  archive_.http().release();
}

TEST_F(StreamDownload, CancelTakesEffectAtTheNextPieceAndRemovesThePartialFile) {
  // A flag set before the transfer is seen once the first message went.
  archive_.set_file("item", "early.pdf", pdf_body(100'000));
  // Cancelled before the run: on_head sends the zero message and then fails, so exactly one
  // message exists.
  cancel_->cancel();
  auto early = run(file_url("early.pdf"));
  ASSERT_FALSE(early);
  EXPECT_EQ(app_error_kind(early.error().error) + ": " + app_error_message(early.error().error),
            "cancelled: Download cancelled.");
  EXPECT_EQ(early.error().why, DownloadFailure::Cancelled);
  EXPECT_EQ(progress_->messages().size(), 1u);

  // During the transfer: the piece after the stall ends it.
  cancel_ = std::make_shared<base::http::CancelToken>();
  archive_.set_file("item", "late.pdf", pdf_body(300'000), Delivery::Stall);
  std::optional<base::Result<DownloadedFile, DownloadError>> late;
  std::thread worker([&] { late.emplace(run(file_url("late.pdf"))); });
  // Waits for the partial file, so the cancel lands during the transfer and not before it.
  EXPECT_TRUE(test_support::wait_until([&] { return !files_in(dir_.path() / "library").empty(); }))
      << "the partial file never appeared";
  cancel_->cancel();
  // The next piece after the release makes on_chunk check the token and fail, and the partial file
  // is removed.
  archive_.http().release();
  worker.join();
  ASSERT_FALSE(*late);
  EXPECT_EQ(app_error_kind(late->error().error), "cancelled");
  EXPECT_EQ(files_in(dir_.path() / "library"), std::vector<fs::path>());
}

// Start-up removes what killed downloads left, never the file of one still running (here or
// in another process), nor anything else.
TEST_F(StreamDownload, StartUpRemovesOnlyUnheldPartialDownloads) {
  const fs::path library = dir_.path() / "library";
  // Two names that match the temporary-name pattern, including an all-zero UUID, both unheld and
  // due for removal.
  const std::vector<std::string> leftovers = {
      ".download-0b7c6a2e-5f1d-4c3b-9a8e-7d6c5b4a3f21.part",
      ".download-00000000-0000-4000-8000-000000000000.part",
  };
  // Each kept name breaks the pattern in one way: not a temp name, upper-case hex, one digit
  // short, dashes out of place, no leading dot, or the wrong suffix.
  const std::vector<std::string> kept = {
      "0b7c6a2e.pdf",
      ".download-0B7C6A2E-5F1D-4C3B-9A8E-7D6C5B4A3F21.part",  // upper case: not ours
      ".download-0b7c6a2e-5f1d-4c3b-9a8e-7d6c5b4a3f2.part",   // a digit short
      ".download-0b7c6a2e5f1d-4c3b-9a8e-7d6c5b4a3f21-.part",  // dashes out of place
      "download-0b7c6a2e-5f1d-4c3b-9a8e-7d6c5b4a3f21.part",   // not hidden
      ".download-0b7c6a2e-5f1d-4c3b-9a8e-7d6c5b4a3f21.partial",
  };
  for (const auto& name : leftovers) test_support::write_file(library / name, "partial");
  for (const auto& name : kept) test_support::write_file(library / name, "keep");

  // A download under way holds its file.
  archive_.set_file("item", "running.pdf", pdf_body(300'000), Delivery::Stall);
  std::optional<base::Result<DownloadedFile, DownloadError>> running;
  std::thread worker([&] {
    running.emplace(
        run(file_url("running.pdf"), std::nullopt, {milliseconds(60000), kMaxDownloadBytes}));
  });
  // Held, not only there: the download creates its file a moment before it locks it.
  EXPECT_TRUE(test_support::wait_until([&] {
    for (const auto& file : files_in(library)) {
      const std::string name = file.string();
      if (std::find(kept.begin(), kept.end(), name) == kept.end() &&
          std::find(leftovers.begin(), leftovers.end(), name) == leftovers.end() &&
          held(library / file)) {
        return true;
      }
    }
    return false;
  })) << "the partial file never appeared";

  // Exactly the two leftovers go. The running file and all kept names stay.
  EXPECT_EQ(remove_interrupted_downloads(library), leftovers.size());
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(library / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(library / name)) << name;
  archive_.http().release();
  worker.join();
  ASSERT_TRUE(*running) << app_error_message(running->error().error);
  EXPECT_EQ(test_support::read_file((*running)->path()), pdf_body(300'000));
  // After finishing, the DownloadedFile in running still holds the lock.
  EXPECT_EQ(remove_interrupted_downloads(library), 0u);  // still held by its caller
  running.reset();
  // Dropping the result closes the lock, leaving its ".part" file unheld and removable.
  EXPECT_EQ(remove_interrupted_downloads(library), 1u);  // its caller left it behind
  // A folder that doesn't exist removes nothing and does not fail.
  EXPECT_EQ(remove_interrupted_downloads(dir_.path() / "missing"), 0u);
}

}  // namespace
}  // namespace zorvane::documents
