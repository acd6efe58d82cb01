/*
 * Tests the bridge end to end against a set-up app: messages go in through handle_message, and
 * what the page would receive is read back as JSON from the PageQueue. Page stands in for the main
 * thread, counting wake-ups and draining the queue until enough messages arrive or ten seconds
 * pass. RecordingPlugins records every host plugin call and answers only dialog. Other tests cover
 * refusals, plugin routing, events, channel order across threads, one-time byte tokens, a reply's
 * answer-once rule, page reloads, channel watches and when the queue wakes its owner.
 */
#include "native/shell/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "native/app/setup.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/shell/ipc_message.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait_until.hpp"

namespace zorvane::shell {
namespace {

using base::Json;
using namespace std::chrono_literals;

// The main thread's side of the queue, for tests: waits until `count` messages were pushed.
class Page {
 public:
  Page()
      : queue_(std::make_shared<PageQueue>([this] {
          // The wake callback can run on whichever thread pushes, so the count is changed under
          // the mutex.
          std::lock_guard lock(mutex_);
          ++wakes_;
          cv_.notify_all();
        })) {}
  const std::shared_ptr<PageQueue>& queue() const { return queue_; }
  std::vector<Json> wait_for(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The deadline turns a missing message into a failed size check instead of a hang.
    while (received_.size() < count && std::chrono::steady_clock::now() < deadline) {
      for (auto& m : queue_->drain()) received_.push_back(Json::parse(m));
      if (received_.size() >= count) break;
      std::unique_lock lock(mutex_);
      // The short timed wait also picks up messages pushed without a wake, since the queue wakes
      // only when it stops being empty.
      cv_.wait_for(lock, 10ms);
    }
    // Returns everything received so far, including messages from earlier calls; later checks
    // index past those.
    return received_;
  }
  int wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int wakes_ = 0;
  std::shared_ptr<PageQueue> queue_;
  std::vector<Json> received_;
};

class RecordingPlugins final : public PluginHost {
 public:
  bool call(std::string_view plugin, std::string_view command, base::ipc::IpcCall& call) override {
    calls.push_back(std::string(plugin) + "|" + std::string(command));
    // Only dialog is answered; any other plugin returns false, so the bridge refuses it.
    if (plugin == "dialog") {
      call.reply->ok("/picked.pdf");
      return true;
    }
    return false;
  }
  std::vector<std::string> calls;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // home_ is declared before app_, so it is constructed before the app and destroyed after it.
    ASSERT_TRUE(app_setup(app_, std::make_shared<secrets::MemorySecretStore>()).ok());
    // Events from the app go to the same queue as replies.
    app_.set_event_sink(std::make_shared<PageEvents>(page_.queue()));
  }
  void TearDown() override { app_.shutdown(); }
  // By default calls go to the program's real dispatcher.
  Bridge bridge(CommandHandler handler = dispatch) {
    return Bridge(app_, page_.queue(), bytes_, std::move(handler), &plugins_);
  }
  static bool dispatch(AppHandle& app, base::ipc::IpcCall&& call) {
    return commands::dispatch_command(app, std::move(call));
  }

  test_support::XdgHome home_;
  AppHandle app_;
  Page page_;
  std::shared_ptr<BytesStore> bytes_ = std::make_shared<BytesStore>();
  RecordingPlugins plugins_;
};

TEST_F(BridgeTest, TaskCommandRepliesThroughTheQueue) {
  auto b = bridge();
  b.handle_message(R"({"id":11,"cmd":"get_settings","args":{}})", "main", true);
  auto got = page_.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["type"], "reply");
  EXPECT_EQ(got[0]["id"], 11);
  EXPECT_EQ(got[0]["ok"], true);
  EXPECT_TRUE(got[0]["value"].contains("learning"));
}

TEST_F(BridgeTest, RefusalsArriveAsPlainText) {
  auto b = bridge();
  // An unknown command yields a not-found refusal.
  b.handle_message(R"({"id":1,"cmd":"list_document"})", "main", true);
  // The window plugin is refused even for the main window on the app origin.
  b.handle_message(R"({"id":2,"cmd":"plugin:window|set_title","args":{"title":"x"}})", "main",
                   true);
  // The same command is refused from a window other than main, and from main when the page is not
  // on the app origin.
  b.handle_message(R"({"id":3,"cmd":"plugin:dialog|open"})", "other", true);
  b.handle_message(R"({"id":4,"cmd":"plugin:dialog|open"})", "main", false);
  // An argument error is refused with a message starting with the argument's name.
  b.handle_message(R"({"id":5,"cmd":"client_log","args":{"message":"no level"}})", "main", true);
  auto got = page_.wait_for(5);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0]["error"], "Command list_document not found");
  EXPECT_EQ(got[1]["error"], "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(got[2]["error"], "Command plugin:dialog|open not allowed by ACL");
  EXPECT_EQ(got[3]["error"], "Command plugin:dialog|open not allowed by ACL");
  EXPECT_EQ(got[4]["error"].get<std::string>().rfind("invalid args `level`", 0), 0u);
  // Permission checks run before the host, so no refused command reached it.
  EXPECT_TRUE(plugins_.calls.empty()) << "a refused plugin command never runs";
}

TEST_F(BridgeTest, PluginCommandsTheShellServesOrDeclines) {
  auto b = bridge();
  const struct {
    std::string message;
    Json reply;
  } cases[] = {
      {R"({"id":1,"cmd":"plugin:dialog|open","args":{"options":{}}})",
       Json{{"type", "reply"}, {"id", 1}, {"ok", true}, {"value", "/picked.pdf"}}},
      {R"({"id":2,"cmd":"plugin:updater|check"})",
       Json{{"type", "reply"}, {"id", 2}, {"ok", false}, {"error", "updates are not available"}}},
      {R"({"id":3,"cmd":"plugin:updater|download_and_install","channels":{"onEvent":1}})",
       Json{{"type", "reply"}, {"id", 3}, {"ok", false}, {"error", "updates are not available"}}},
      {R"({"id":4,"cmd":"plugin:tray|new"})",
       Json{{"type", "reply"},
            {"id", 4},
            {"ok", false},
            {"error", "plugin:tray|new is not available on this platform"}}},
      {R"({"id":5,"cmd":"plugin:app|name"})",
       Json{{"type", "reply"}, {"id", 5}, {"ok", true}, {"value", "Zorvane"}}},
      {R"({"id":6,"cmd":"plugin:event|unlisten","args":{"event":"x","eventId":1}})",
       Json{{"type", "reply"}, {"id", 6}, {"ok", true}, {"value", nullptr}}},
  };
  for (const auto& c : cases) {
    b.handle_message(c.message, "main", true);
  }
  auto got = page_.wait_for(std::size(cases));
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].reply) << i;
}

TEST_F(BridgeTest, EmitPluginReachesThePageAsAnEvent) {
  auto b = bridge();
  b.handle_message(R"({"id":1,"cmd":"plugin:event|emit","args":{"event":"hello","payload":[1]}})",
                   "main", true);
  // Two messages arrive, the event and then the reply, because emit pushes the event before
  // answering.
  auto got = page_.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Json{{"type", "event"}, {"event", "hello"}, {"payload", {1}}}));
  EXPECT_EQ(got[1]["id"], 1);
}

TEST_F(BridgeTest, WrongShapesAreAnsweredWhenTheyNameACallAndNeverThrow) {
  auto b = bridge();
  // An empty message, a truncated one, one nested 100000 deep and one whose cmd is null: only the
  // last has an id and gets an answer.
  b.handle_message("", "main", true);
  b.handle_message("{", "main", true);
  b.handle_message(std::string(100000, '['), "main", true);
  b.handle_message(R"({"id":8,"cmd":null})", "main", true);
  auto got = page_.wait_for(1);
  ASSERT_EQ(got.size(), 1u) << "only the message with an id is answered";
  EXPECT_EQ(got[0]["id"], 8);
  EXPECT_EQ(got[0]["error"].get<std::string>().rfind("invalid IPC message: ", 0), 0u);
}

TEST_F(BridgeTest, ChannelMessagesKeepTheirOrderAndTheReplyComesLast) {
  static constexpr int kCount = 1000;
  auto b = bridge([](AppHandle& app, base::ipc::IpcCall&& call) {
    // The handler returns at once and answers from a runtime task, so messages come from another
    // thread.
    app.runtime().spawn([call = std::move(call)] {
      auto channel = call.channels.at("onEvent");
      for (int n = 0; n < kCount; ++n) channel->send(base::OrderedJson{{"n", n}});
      call.reply->ok(kCount);
    });
    return true;
  });
  b.handle_message(R"({"id":1,"cmd":"burst","channels":{"onEvent":42}})", "main", true);
  // Expects kCount channel messages followed by the reply.
  auto got = page_.wait_for(kCount + 1);
  ASSERT_EQ(got.size(), std::size_t(kCount) + 1);
  for (int n = 0; n < kCount; ++n) {
    ASSERT_EQ(got[n],
              (Json{{"type", "channel"}, {"id", 42}, {"index", n}, {"message", {{"n", n}}}}));
  }
  EXPECT_EQ(got.back(), (Json{{"type", "reply"}, {"id", 1}, {"ok", true}, {"value", kCount}}));
}

TEST_F(BridgeTest, ThreadsRacingOnOneChannelStillNumberItInQueueOrder) {
  auto queue = page_.queue();
  // A channel built directly for the current page, with no call behind it.
  auto channel = std::make_shared<PageChannel>(queue, 9, queue->page());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) channel->send(nullptr);
    });
  }
  for (auto& t : threads) t.join();
  auto got = page_.wait_for(1000);
  ASSERT_EQ(got.size(), 1000u);
  // Four threads race on one channel, yet the indices run 0 to 999 in the order the page receives
  // them.
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i]["index"], i);
}

TEST_F(BridgeTest, RawBytesAreServedOnceFromTheirPath) {
  auto b = bridge([](AppHandle&, base::ipc::IpcCall&& call) {
    call.reply->ok_bytes({1, 2, 3});
    return true;
  });
  b.handle_message(R"({"id":5,"cmd":"read_document_bytes","args":{"id":"x"}})", "main", true);
  auto got = page_.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  const std::string path = got[0]["bytes"];
  ASSERT_EQ(path.rfind(std::string(kBytesPath), 0), 0u) << path;
  const std::string token = path.substr(kBytesPath.size());
  EXPECT_EQ(bytes_->take(token), (base::ipc::RawBytes{1, 2, 3}));
  EXPECT_FALSE(bytes_->take(token).has_value()) << "served exactly once";
}

TEST(BytesStoreTest, UnfetchedBytesAreDroppedOnceTooOld) {
  // A maximum age of zero, so anything stored before the clock moves counts as too old.
  BytesStore store(std::chrono::seconds(0));
  const auto old = store.put({1});
  // Older than no time at all once the clock has moved past it.
  const auto stored_by = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      test_support::wait_until([&] { return std::chrono::steady_clock::now() > stored_by; }));
  const auto fresh = store.put({2});
  // The token stored before the clock moved is gone, the one just stored is still there, and an
  // unknown token gives nullopt.
  EXPECT_FALSE(store.take(old).has_value());
  EXPECT_EQ(store.take(fresh), base::ipc::RawBytes{2});
  EXPECT_FALSE(store.take("no-such-token").has_value());
}

TEST(PageReplyTest, AnswersOnceAndADroppedCallStillEndsThePagesWait) {
  auto queue = std::make_shared<PageQueue>();
  auto bytes = std::make_shared<BytesStore>();
  {
    PageReply reply(queue, bytes, 1, 0);
    reply.ok(1);
    // A second answer is ignored, since a reply answers only once.
    reply.refuse("late");
  }
  { PageReply never_answered(queue, bytes, 2, 0); }
  auto got = queue->drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], reply_value_message(1, 1));
  EXPECT_EQ(got[1], reply_error_message(2, "the command ended without an answer"));
}

// A reloaded page starts its call and channel ids again: nothing meant for the page
// before may reach it, and the old page's channels report that they can no longer
// deliver. Events are for whichever page is there.
TEST_F(BridgeTest, APageGoneTakesItsRepliesAndChannelsWithIt) {
  std::shared_ptr<base::ipc::Channel> channel;
  std::shared_ptr<base::ipc::Reply> reply;
  auto b = bridge([&](AppHandle&, base::ipc::IpcCall&& call) {
    channel = call.channels.at("onEvent");
    reply = call.reply;
    return true;
  });
  b.handle_message(R"({"id":1,"cmd":"live_tutor","channels":{"onEvent":7}})", "main", true);
  ASSERT_TRUE(channel && reply);
  EXPECT_TRUE(channel->send(Json{{"type", "ready"}}));
  EXPECT_TRUE(channel->send(Json{{"type", "said"}}));  // still queued when the page goes

  auto queue = page_.queue();
  // After the page goes, the old channel's sends return false and the old reply is dropped.
  queue->page_gone();
  EXPECT_FALSE(channel->send(Json{{"type", "audio"}}));
  EXPECT_FALSE(channel->send(Json{{"type", "audio"}}));
  reply->ok(nullptr);
  // Events carry no page number and reach whichever page is there.
  queue->push(event_message("files-opened", nullptr));
  auto got = page_.wait_for(1);
  // Only the event arrives; the channel message that was still queued was dropped with the page.
  EXPECT_EQ(got, (std::vector<Json>{Json::parse(event_message("files-opened", nullptr))}));

  // The new page's calls are answered as before.
  b.handle_message(R"({"id":1,"cmd":"live_tutor","channels":{"onEvent":7}})", "main", true);
  EXPECT_TRUE(channel->send(Json{{"type", "ready"}}));
  reply->ok(nullptr);
  // got[0] is the earlier event, which wait_for keeps.
  got = page_.wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1],
            (Json{{"type", "channel"}, {"id", 7}, {"index", 0}, {"message", {{"type", "ready"}}}}));
  EXPECT_EQ(got[2], (Json{{"type", "reply"}, {"id", 1}, {"ok", true}, {"value", nullptr}}));
}

// What a page started and only it hears (a tutor session) ends with the page: a channel's
// watch runs once when its page goes, at once when it has already gone, never for a page
// that came later, and not at all once its holder let go of it.
TEST(PageQueueTest, AChannelsWatchRunsOnceWhenItsPageGoes) {
  auto queue = std::make_shared<PageQueue>();
  int first = 0, released = 0, late = 0, next = 0;
  PageChannel old_page(queue, 7, queue->page());
  // The watch stays registered only while the returned handle is held.
  auto watch = old_page.when_gone([&] { ++first; });
  // The handle is discarded, so this watch never runs.
  old_page.when_gone([&] { ++released; });  // its handle is dropped at once
  queue->page_gone();
  EXPECT_EQ(first, 1);
  // The page has already gone, so the watch runs at once.
  auto late_watch = old_page.when_gone([&] { ++late; });
  EXPECT_EQ(late, 1);
  PageChannel new_page(queue, 7, queue->page());
  // A watch on the new page runs only at the second page_gone.
  auto next_watch = new_page.when_gone([&] { ++next; });
  EXPECT_EQ(next, 0);
  queue->page_gone();
  // first stays 1, because a watch runs once and not again at the next page_gone.
  EXPECT_EQ((std::vector<int>{first, released, late, next}), (std::vector<int>{1, 0, 1, 1}));
}

TEST(PageQueueTest, WakesOnlyWhenItStopsBeingEmpty) {
  int wakes = 0;
  PageQueue queue([&] { ++wakes; });
  // The first push into an empty queue wakes the owner; the second does not.
  queue.push("a");
  queue.push("b");
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(queue.drain(), (std::vector<std::string>{"a", "b"}));
  // The drain emptied the queue, so this push wakes the owner again.
  queue.push("c");
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace zorvane::shell
