/*
 * Drives the command dispatcher end to end through a HeadlessShell, which sends a command name
 * with JSON argument text and hands back an Outcome whose kind is Ok or Refused, with a value or a
 * text. The Dispatcher fixture builds a temporary home before the shell and runs setup, so task
 * commands find managed state; tests that need the shell before or during setup, or with other
 * options, build their own shell and home. The cases cover the command table's shape, refusal of
 * unknown names and bad arguments, the commands answered on the calling thread, ordering while
 * setup runs, and lanes that keep slow network work off the workers.
 */
#include "native/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "base/json_strict.hpp"
#include "native/commands/handlers.hpp"
#include "native/core/state.hpp"
#include "native/discover/archive.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/fake_archive.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::commands {
namespace {

using Kind = Outcome::Kind;

// home_ is declared before shell_, so the temporary home exists before the shell is built and
// outlives it; SetUp then runs setup so every TEST_F starts with task commands answerable.
class Dispatcher : public ::testing::Test {
 protected:
  // ASSERT_TRUE ends the test at once when setup fails, so no case runs against a shell without
  // state.
  void SetUp() override { ASSERT_TRUE(shell_.setup().ok()); }
  zorvane::test_support::XdgHome home_;
  HeadlessShell shell_;
};

// Checked here, not at compile time: the sanitizer build cannot read a function's address as
// a constant.
TEST(CommandTable, SixtyFourDistinctNamesOfSixToTwentySixBytesEachWithAHandler) {
  // A set collapses repeated names, so a size of 64 means 64 distinct names; immediate counts the
  // specs that carry a handler for the calling thread.
  std::set<std::string_view> names;
  int immediate = 0;
  for (const auto& spec : command_table()) {
    names.insert(spec.name);
    EXPECT_GE(spec.name.size(), 6u) << spec.name;
    EXPECT_LE(spec.name.size(), 26u) << spec.name;
    // A spec may carry both handlers; the check below only needs at least one of them.
    if (spec.immediate) ++immediate;
    EXPECT_TRUE(spec.immediate || spec.task) << spec.name << " has no handler";
  }
  EXPECT_EQ(names.size(), 64u);
  // Six specs have an immediate handler; by the check above every other spec must carry a task.
  EXPECT_EQ(immediate, 6);
}

TEST_F(Dispatcher, UnknownNamesAreRefusedByTheShell) {
  // Near misses of real names (a letter short or extra, a capital, a trailing space), the empty
  // name, a one-letter name and a plugin-style name: dispatch_command returns false for each and
  // the shell answers with its own text.
  for (const char* name : {"list_document", "list_documentss", "List_documents", "", "x",
                           "get_settings ", "plugin:dialog|open"}) {
    SCOPED_TRACE(name);
    auto out = shell_.invoke_wait(name);
    EXPECT_EQ(out.kind, Kind::Refused);
    EXPECT_EQ(out.text, std::string("Command ") + name + " not found");
  }
}

// No setup() call here, so no state is managed: a task command is refused with a text naming the
// missing field and the command.
TEST(DispatcherBeforeSetup, TaskCommandsAreRefusedUntilStateIsManaged) {
  zorvane::test_support::XdgHome home;
  HeadlessShell shell;
  auto out = shell.invoke_wait("get_settings");
  ASSERT_EQ(out.kind, Kind::Refused);
  EXPECT_TRUE(out.text.starts_with("state not managed for field ")) << out.text;
  EXPECT_NE(out.text.find("get_settings"), std::string::npos);
}

// The window sets up beside its start: commands that come first, of either kind, wait for
// the state instead of being refused, and are answered in the order they came.
TEST(DispatcherDuringSetup, CommandsWaitForTheStateAndKeepTheirOrder) {
  zorvane::test_support::XdgHome home;
  HeadlessShell shell({"/start/first.pdf"});
  // begin_setup marks setup as running: calls made from now on are held instead of refused.
  shell.app().begin_setup();
  auto pending = shell.invoke("take_pending_files", "{}");
  auto stop = shell.invoke("live_tutor_stop", "{}");
  auto again = shell.invoke("take_pending_files", "{}");
  // The 50 ms timeout shows live_tutor_stop is held while setup runs rather than answered at once.
  EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  ASSERT_TRUE(shell.setup().ok());
  // end_setup releases the held calls in the order they arrived.
  shell.app().end_setup();
  // Released in arrival order, the two task commands may still finish in either order on the
  // workers: the file is handed over exactly once.
  auto first = pending.get();
  auto second = again.get();
  ASSERT_EQ(first.kind, Kind::Ok) << first.text;
  ASSERT_EQ(second.kind, Kind::Ok) << second.text;
  // Only one of the two calls gets the pending file; for example, if the first ran second its list
  // is empty and the dumps join as [] then ["/start/first.pdf"].
  EXPECT_EQ(first.value.dump() + second.value.dump(),
            first.value.empty() ? R"([]["/start/first.pdf"])" : R"(["/start/first.pdf"][])");
  EXPECT_EQ(stop.get().kind, Kind::Ok);
  // Once set up, nothing waits.
  EXPECT_EQ(shell.invoke_wait("live_tutor_stop").kind, Kind::Ok);
}

// Setup starts and ends without setup() succeeding, so the held call is released with no state and
// is refused with the same text as before setup.
TEST(DispatcherDuringSetup, AFailedSetupLetsWaitingCommandsBeRefused) {
  zorvane::test_support::XdgHome home;
  HeadlessShell shell;
  shell.app().begin_setup();
  auto out = shell.invoke("get_settings", "{}");
  shell.app().end_setup();
  auto answer = out.get();
  ASSERT_EQ(answer.kind, Kind::Refused);
  EXPECT_TRUE(answer.text.starts_with("state not managed for field ")) << answer.text;
}

TEST_F(Dispatcher, ClientLogLevels) {
  struct Case {
    const char* level;
    const char* expected;
  };
  // Only the lowercase names warn, error and info pick a level; anything else, uppercase WARN and
  // debug included, logs at INFO, and the level is right-aligned in five characters.
  const Case cases[] = {
      {"warn", " WARN webview: hello"},  {"error", "ERROR webview: hello"},
      {"info", " INFO webview: hello"},  {"WARN", " INFO webview: hello"},
      {"debug", " INFO webview: hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    zorvane::test_support::LogCapture log;
    auto out = shell_.invoke_wait(
        "client_log", std::string(R"({"level":")") + c.level + R"(","message":"hello"})");
    ASSERT_EQ(out.kind, Kind::Ok);
    EXPECT_TRUE(out.value.is_null());
    auto bodies = log.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // Each captured body starts with one space before the padded level, e.g. " " + " WARN webview:
    // hello".
    EXPECT_EQ(bodies[0], std::string(" ") + c.expected);
  }
}

// The message's line feed is neither escaped nor split: one captured line ends with a, the raw
// line feed, b and the closing line feed.
TEST_F(Dispatcher, ClientLogWritesLineFeedsAsReceived) {
  zorvane::test_support::LogCapture log;
  auto out = shell_.invoke_wait("client_log", R"({"level":"info","message":"a\nb"})");
  ASSERT_EQ(out.kind, Kind::Ok);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].ends_with("webview: a\nb\n")) << log.lines()[0];
}

TEST_F(Dispatcher, ClientLogCutsLongMessagesOnACharacterAndSaysSo) {
  const std::string euro = "\u20ac";  // three bytes in UTF-8
  // One byte short of the limit, then a character that would straddle it.
  const std::string head(kClientLogMaxBytes - 1, 'a');
  struct Case {
    std::string message;
    std::string logged;
  };
  const std::string at_limit(kClientLogMaxBytes, 'b');
  const std::string huge(4 * 1024 * 1024, 'c');
  // A message of exactly kClientLogMaxBytes is logged whole. For head plus euro plus tail the
  // three-byte euro would cross the limit, so only head is kept and the total is head.size() + 3 +
  // 4 = head.size() + 7. The 4 MiB message keeps its first kClientLogMaxBytes bytes and reports 4
  // * 1024 * 1024 = 4194304 bytes.
  const Case cases[] = {
      {at_limit, at_limit},
      {head + euro + "tail",
       head + "\u2026 [cut: " + std::to_string(head.size() + 7) + " bytes in all]"},
      {huge, huge.substr(0, kClientLogMaxBytes) + "\u2026 [cut: 4194304 bytes in all]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.size());
    zorvane::test_support::LogCapture log;
    const std::string args = base::Json({{"level", "info"}, {"message", c.message}}).dump();
    ASSERT_EQ(shell_.invoke_wait("client_log", args).kind, Kind::Ok);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].ends_with("webview: " + c.logged + "\n"));
  }
}

TEST_F(Dispatcher, ClientLogArgumentErrorsAreRefusedAndLogNothing) {
  struct Case {
    const char* args;
    const char* key;
  };
  // A missing level, a level that is not a string, a missing message and a repeated level key are
  // each refused; the text names the key at fault.
  const Case cases[] = {
      {R"({"message":"m"})", "level"},
      {R"({"level":3,"message":"m"})", "level"},
      {R"({"level":"info"})", "message"},
      {R"({"level":"info","level":"warn","message":"m"})", "level"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    zorvane::test_support::LogCapture log;
    auto out = shell_.invoke_wait("client_log", c.args);
    ASSERT_EQ(out.kind, Kind::Refused);
    EXPECT_TRUE(
        out.text.starts_with(std::string("invalid args `") + c.key + "` for command `client_log`"))
        << out.text;
    // A refused call writes nothing to the log.
    EXPECT_TRUE(log.lines().empty());
  }
}

// Both commands have fixed answers: false for installed_from_store, null for
// move_app_to_background.
TEST_F(Dispatcher, InstalledFromStoreIsAlwaysFalse) {
  auto out = shell_.invoke_wait("installed_from_store");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value, false);
  out = shell_.invoke_wait("move_app_to_background");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_TRUE(out.value.is_null());
}

// Repeating warm_up_ocr three times gives the same null answer each time.
TEST_F(Dispatcher, WarmUpRepliesAtOnceEveryTime) {
  for (int i = 0; i < 3; ++i) {
    auto out = shell_.invoke_wait("warm_up_ocr");
    ASSERT_EQ(out.kind, Kind::Ok);
    EXPECT_TRUE(out.value.is_null());
  }
}

// No session is installed, so the message is accepted and dropped with a null answer rather than
// refused.
TEST_F(Dispatcher, TutorSendWithoutSessionIsDropped) {
  auto out = shell_.invoke_wait("live_tutor_send", R"({"message":{"type":"hi"}})");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_TRUE(out.value.is_null());
}

TEST_F(Dispatcher, TutorSendQueuesCompactTextAndStopClosesTheQueue) {
  auto queue = std::make_shared<base::ClosableQueue<std::string>>();
  {
    // The slot guard lives only inside the braces, so it is released before any command is
    // invoked; a sender on the test's queue and a new number stand for an open session.
    auto slot = shell_.app().state()->live_session.lock();
    (*slot)->sender = std::make_unique<base::ClosingSender<std::string>>(queue);
    (*slot)->number = ++(*slot)->last_number;
  }
  auto out =
      shell_.invoke_wait("live_tutor_send", R"({"message": {"type" : "text", "n": [1, 2]}})");
  ASSERT_EQ(out.kind, Kind::Ok);
  // The message goes out as compact JSON: spaces are gone and the keys come out sorted, n before
  // type.
  EXPECT_EQ(queue->pop(), R"({"n":[1,2],"type":"text"})");
  EXPECT_FALSE(queue->closed());

  for (int i = 0; i < 2; ++i) {  // the second finds the slot empty
    out = shell_.invoke_wait("live_tutor_stop");
    ASSERT_EQ(out.kind, Kind::Ok);
    EXPECT_TRUE(out.value.is_null());
  }
  // After stop the queue is closed, and pop on the drained queue gives nullopt.
  EXPECT_TRUE(queue->closed());
  EXPECT_EQ(queue->pop(), std::nullopt);
}

// An empty argument object has no message, so the call is refused naming that key.
TEST_F(Dispatcher, TutorSendNeedsAMessage) {
  auto out = shell_.invoke_wait("live_tutor_send", "{}");
  ASSERT_EQ(out.kind, Kind::Refused);
  EXPECT_TRUE(out.text.starts_with("invalid args `message` for command `live_tutor_send`"));
}

// All 50 calls are queued before any answer is awaited, then each must come back Ok.
TEST_F(Dispatcher, TaskCommandsRunConcurrentlyWithoutBlockingTheCaller) {
  std::vector<std::future<Outcome>> calls;
  for (int i = 0; i < 50; ++i) calls.push_back(shell_.invoke("get_settings", "{}"));
  for (auto& call : calls) EXPECT_EQ(call.get().kind, Kind::Ok);
}

// zorvane-cmd's way: the command has answered by the time invoke returns, on the same thread.
TEST_F(Dispatcher, TaskCommandsCanRunOnTheCaller) {
  // After run_tasks_on_caller, invoke runs the task body before it returns, so each future is
  // ready with a zero wait.
  shell_.run_tasks_on_caller();
  for (const char* command : {"get_settings", "list_documents", "list_folders"}) {
    auto call = shell_.invoke(command, "{}");
    ASSERT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::ready) << command;
    // Any answer but Refused passes: only routing is checked here.
    EXPECT_NE(call.get().kind, Kind::Refused) << command;
  }
  // An unknown name is also answered before invoke returns, with the shell's not-found text.
  auto refused = shell_.invoke("list_document", "{}");
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(refused.get().text, "Command list_document not found");
}

// With two workers, a page of covers from a slow archive (each answers after 2 s) once held
// both for as long as 40 covers took, two at a time; now they queue on their own lane and
// the next short command answers at once.
TEST(DispatcherLanes, CoversFromASlowArchiveLeaveTheWorkersFree) {
  zorvane::test_support::XdgHome home;
  zorvane::test_support::FakeArchive archive;
  // Cover requests go to the fake archive instead of the real service.
  discover::set_test_archive_base(archive.url());
  HeadlessShell shell({}, 2);
  ASSERT_TRUE(shell.setup().ok());
  std::vector<std::future<Outcome>> covers;
  for (int i = 0; i < 40; ++i) {
    const std::string id = "slow" + std::to_string(i);
    // Each cover id gets its own scripted reply whose body arrives only after a 2 s delay.
    archive.http().on("GET", "/services/img/" + id,
                      zorvane::test_support::ScriptedResponse::text(200, "", "image/png")
                          .chunk("png", std::chrono::seconds(2)));
    covers.push_back(shell.invoke("book_cover", R"({"id":")" + id + R"("})"));
  }
  // At least one cover request has reached the archive before get_settings is sent, so covers are
  // in flight when it queues.
  ASSERT_TRUE(archive.http().wait_for_requests(1));
  auto settings = shell.invoke("get_settings", "{}");
  // get_settings must answer within 5 s while the 2 s cover replies are still pending.
  ASSERT_EQ(settings.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(settings.get().kind, Kind::Ok);
  // The slow covers still finish, answered as a data URL of the image/png type.
  EXPECT_EQ(covers[0].get().value, "data:image/png;base64,cG5n");
  // Undoes the archive override set before the shell was built, so later tests do not reach the
  // fake server.
  discover::set_test_archive_base({});
}

// Arguments must be a JSON object, so an array is refused; a key repeated inside a nested value is
// refused too, named by its top-level argument.
TEST_F(Dispatcher, MalformedArgumentsAreRefused) {
  auto out = shell_.invoke_wait("get_settings", "[1,2]");
  EXPECT_EQ(out.kind, Kind::Refused);
  out = shell_.invoke_wait("save_settings", R"({"settings":{"ai":{},"ai":{}}})");
  ASSERT_EQ(out.kind, Kind::Refused);
  EXPECT_TRUE(out.text.starts_with("invalid args `settings` for command `save_settings`"))
      << out.text;
}

}  // namespace
}  // namespace zorvane::commands
