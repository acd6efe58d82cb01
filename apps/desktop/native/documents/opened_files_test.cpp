/*
 * Tests handle_opened_files and take_pending_files through a headless shell that starts with
 * /start/first.pdf on its pending list. A sink records each emitted event.
 */
#include "native/documents/opened_files.hpp"

#include <gtest/gtest.h>

#include "native/core/state.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane {
namespace {

// Stores each event's name with its payload dumped to text, so tests can compare both as strings.
class RecordingEvents final : public EventSink {
 public:
  void emit(std::string_view event, const base::OrderedJson& payload) override {
    events.emplace_back(std::string(event), payload.dump());
  }
  std::vector<std::pair<std::string, std::string>> events;
};

class OpenedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.setup().ok());
    shell_.app().set_event_sink(events_);
  }
  // Copies the list while holding the lock, so the test sees a snapshot.
  std::vector<std::string> pending() { return **shell_.app().state()->pending_files.lock(); }

  test_support::XdgHome home_;
  // The start file is on the list before any URL arrives, so every expected list begins with it.
  HeadlessShell shell_{{"/start/first.pdf"}};
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
};

TEST_F(OpenedFiles, LocalFilesJoinThePendingListAndThePageIsTold) {
  // Kept are file URLs with an empty host or localhost, with %20 decoded; the https URL is
  // skipped, and neither the extension nor its case matters.
  handle_opened_files(shell_.app(), {"file:///books/My%20Book.pdf", "https://example.com/x.pdf",
                                     "file://localhost/books/b.PDF", "file:///notes.txt"});
  EXPECT_EQ(pending(), (std::vector<std::string>{"/start/first.pdf", "/books/My Book.pdf",
                                                 "/books/b.PDF", "/notes.txt"}));
  ASSERT_EQ(events_->events.size(), 1u);
  EXPECT_EQ(events_->events[0], (std::pair<std::string, std::string>{"files-opened", "null"}));

  // Through the shell's command, taking answers all four paths, the start file included.
  auto taken = shell_.invoke_wait("take_pending_files");
  ASSERT_EQ(taken.kind, Outcome::Kind::Ok);
  EXPECT_EQ(taken.value.size(), 4u);
  // The second take finds the list already emptied by the first.
  EXPECT_EQ(shell_.invoke_wait("take_pending_files").value.dump(), "[]");
}

TEST_F(OpenedFiles, NoLocalFileMeansNoEvent) {
  // A file URL naming another host is not local; an empty URL list also emits nothing.
  handle_opened_files(shell_.app(), {"https://example.com/a.pdf", "file://otherhost/a.pdf"});
  handle_opened_files(shell_.app(), {});
  EXPECT_TRUE(events_->events.empty());
  EXPECT_EQ(pending(), std::vector<std::string>{"/start/first.pdf"});
}

TEST_F(OpenedFiles, APathThatIsNotUtf8BecomesText) {
  // %E9 decodes to a byte that is not valid UTF-8 on its own, so it becomes U+FFFD.
  handle_opened_files(shell_.app(), {"file:///books/caf%E9.pdf"});
  EXPECT_EQ(pending().back(), "/books/caf\xEF\xBF\xBD.pdf");
}

TEST(OpenedFilesDuringSetup, FilesHandedOverBeforeTheStateExistsAreKeptInOrder) {
  test_support::XdgHome home;
  HeadlessShell shell({"/start/first.pdf"});
  auto events = std::make_shared<RecordingEvents>();
  shell.app().set_event_sink(events);
  // Setup is marked as underway, so each after_setup call below is held back until end_setup.
  shell.app().begin_setup();
  handle_opened_files(shell.app(), {"file:///books/a.pdf"});
  // One that comes while the waiting work runs goes after it.
  shell.app().after_setup([&] { handle_opened_files(shell.app(), {"file:///books/c.pdf"}); });
  handle_opened_files(shell.app(), {"file:///books/b.pdf"});
  EXPECT_TRUE(events->events.empty());

  ASSERT_TRUE(shell.setup().ok());
  // The held work runs a, then the lambda, whose new after_setup call lands behind b, so the order
  // is a, b, c with one event each.
  shell.app().end_setup();
  EXPECT_EQ(**shell.app().state()->pending_files.lock(),
            (std::vector<std::string>{"/start/first.pdf", "/books/a.pdf", "/books/b.pdf",
                                      "/books/c.pdf"}));
  EXPECT_EQ(events->events.size(), 3u);
}

// A bare AppHandle has no state: the paths are dropped, yet the event is still emitted.
TEST(OpenedFilesWithoutState, PathsAreDroppedAndNothingBreaks) {
  AppHandle app;
  auto events = std::make_shared<RecordingEvents>();
  app.set_event_sink(events);
  handle_opened_files(app, {"file:///a.pdf"});
  EXPECT_EQ(events->events.size(), 1u);
}

}  // namespace
}  // namespace zorvane
