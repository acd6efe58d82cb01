/*
 * Drives UpdaterPlugin the way the front end does and waits on the asynchronous answers.
 * WaitedReply turns the single answer into a future the test can wait on. Messages records the
 * event names sent on the channel. The call helper builds an IpcCall, checks that the plugin
 * claimed it, and waits. The first test checks, then downloads and installs, then sees the archive
 * used up. The second shows that destroying the plugin ends a download the server has stalled.
 */
#include "native/shell/updater/updater_plugin.hpp"

#include <gtest/gtest.h>

#include <future>

#include "base/version.hpp"
#include "native/shell/updater/test_release.hpp"
#include "tests/support/fake_http_server.hpp"

namespace zorvane::shell::updater {
namespace {

using namespace zorvane::test_support;
using base::OrderedJson;

// One call's answer, waited for: {"ok": value} or {"refused": text}.
class WaitedReply final : public base::ipc::Reply {
 public:
  // Each answer sets the promise. A reply answered twice would throw from the second set_value, so
  // every path must answer once.
  void ok(OrderedJson value) override { answer_.set_value({{"ok", std::move(value)}}); }
  void ok_bytes(base::ipc::RawBytes) override { answer_.set_value({{"bytes", true}}); }
  void error(const OrderedJson& record) override { answer_.set_value({{"error", record}}); }
  void refuse(std::string text) override { answer_.set_value({{"refused", std::move(text)}}); }
  // The wait is bounded at 20 seconds and turns into the value "timeout", so a call that is never
  // answered fails on its assertion instead of hanging the suite.
  OrderedJson wait() {
    // get_future may be called only once per promise, so wait is called once per reply.
    auto f = answer_.get_future();
    return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready
               ? f.get()
               : OrderedJson("timeout");
  }

 private:
  std::promise<OrderedJson> answer_;
};

class Messages final : public base::ipc::Channel {
 public:
  bool send(const OrderedJson& message) override {
    // send runs on a pool thread while the test reads sent(), so both take the mutex.
    std::lock_guard lock(mutex_);
    // Only the event name is kept, for example "Started", "Progress" or "Finished".
    sent_.push_back(message["event"]);
    return true;
  }
  std::vector<OrderedJson> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::vector<OrderedJson> sent_;
};

OrderedJson call(UpdaterPlugin& plugin, const std::string& command, base::Json args,
                 std::shared_ptr<Messages> channel = nullptr) {
  base::ipc::IpcCall c;
  // The prefix matters: invalid_args quotes this name in its refusal text, as the test's expected
  // message shows.
  c.name = "plugin:updater|" + command;
  c.args = std::move(args);
  if (channel) c.channels.emplace("onEvent", channel);
  auto reply = std::make_shared<WaitedReply>();
  c.reply = reply;
  // The plugin must claim every command the tests send.
  EXPECT_TRUE(plugin.call(command, c)) << command;
  return reply->wait();
}

// The updater's commands as the front end sends them, answered off the IPC path.
TEST(UpdaterPlugin, ChecksThenDownloadsAndInstallsOverItsChannel) {
  TempDir dir;
  const SigningKey key = make_signing_key(dir.path() / "keys", "release");
  const fs::path old = pack_release(dir.path() / "old", std::string(kRunningVersion));
  const fs::path next = pack_release(dir.path() / "new", "0.9.10");
  fs::create_directories(dir.path() / "opt");
  // Unpacks the running version into opt so the updater has an existing install to replace.
  must_run({"/bin/tar", "-xzf", old.string(), "-C", (dir.path() / "opt").string()});

  FakeHttpServer server;
  const OrderedJson feed = {
      {"version", "0.9.10"},
      {"url", server.url() + "/next.tar.gz"},
      {"signature", sign_file(key, next, release_comment(next.filename().string(), "0.9.10"))}};
  server.on("GET", "/updates/latest.json", ScriptedResponse::json(200, feed.dump()));
  server.on("GET", "/next.tar.gz",
            ScriptedResponse::text(200, read_file(next), "application/gzip"));

  AppHandle app;
  UpdaterParts parts;
  parts.target.current_version = kRunningVersion;
  // For example, opt/zorvane-<running version>-x86_64. This is the folder the update must replace
  // in place.
  const fs::path installed =
      dir.path() / "opt" / ("zorvane-" + std::string(kRunningVersion) + "-x86_64");
  parts.installation.folder = installed;
  parts.http = std::make_shared<base::http::Client>(std::string(base::kUserAgent));
  UpdaterPlugin plugin(app,
                       std::make_shared<Updater>(
                           UpdaterConfig{{server.url() + "/updates/latest.json"}, key.config_text},
                           std::move(parts)));

  const OrderedJson offered = call(plugin, "check", base::Json::object());
  ASSERT_TRUE(offered.contains("ok")) << offered.dump();
  EXPECT_EQ(offered["ok"]["version"], "0.9.10");
  // The feed gives no pub_date, so the offer's date is null.
  EXPECT_TRUE(offered["ok"]["date"].is_null());
  const auto rid = offered["ok"]["rid"].get<std::uint64_t>();

  EXPECT_EQ(call(plugin, "download_and_install", {{"rid", "one"}})["refused"],
            "invalid args `rid` for command `plugin:updater|download_and_install`: expected a "
            "resource id");
  auto channel = std::make_shared<Messages>();
  EXPECT_EQ(call(plugin, "download_and_install", {{"rid", rid}}, channel),
            (OrderedJson{{"ok", nullptr}}));
  const auto sent = channel->sent();
  // At least Started, one Progress and Finished.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), "Started");
  EXPECT_EQ(sent.back(), "Finished");
  // Running the program at its old path and getting the new version proves the install replaced
  // the folder's contents.
  EXPECT_EQ(test_support::run_process({(installed / "zorvane").string()}).out, "0.9.10\n");
  // The archive was used up by the install.
  EXPECT_EQ(call(plugin, "install", {{"rid", rid}})["refused"],
            "the update has not been downloaded");
  app.shutdown();
}

// Closing the window must not wait for a download that makes no progress: the download
// stalls until the server is released, which happens only once the plugin has ended.
TEST(UpdaterPlugin, ADownloadStillRunningEndsWithThePlugin) {
  FakeHttpServer server;
  const OrderedJson feed = {
      {"version", "0.9.10"}, {"url", server.url() + "/stalled.tar.gz"}, {"signature", "c2ln"}};
  server.on("GET", "/updates/latest.json", ScriptedResponse::json(200, feed.dump()));
  // The archive sends its first chunk and then stalls, so the download never finishes on its own.
  server.on("GET", "/stalled.tar.gz", ScriptedResponse().chunk("partial").stall().chunk("rest"));

  AppHandle app;
  UpdaterParts parts;
  parts.target.current_version = kRunningVersion;
  parts.http = std::make_shared<base::http::Client>(std::string(base::kUserAgent));
  auto plugin = std::make_unique<UpdaterPlugin>(
      app, std::make_shared<Updater>(UpdaterConfig{{server.url() + "/updates/latest.json"}, ""},
                                     std::move(parts)));
  const auto rid = call(*plugin, "check", base::Json::object())["ok"]["rid"].get<std::uint64_t>();

  base::ipc::IpcCall c;
  c.name = "plugin:updater|download_and_install";
  c.args = {{"rid", rid}};
  auto reply = std::make_shared<WaitedReply>();
  c.reply = reply;
  ASSERT_TRUE(plugin->call("download_and_install", c));
  // Two requests, the feed and the archive, mean the download has started before the plugin is
  // destroyed.
  ASSERT_TRUE(server.wait_for_requests(2));
  // The reset runs on another thread. If the destructor waited for the stalled download, the test
  // can still observe that and go on.
  auto ended = std::async(std::launch::async, [&] { plugin.reset(); });
  const OrderedJson answer = reply->wait();
  // This is true only when the destructor returned while the server was still stalling.
  const bool ended_in_stall = ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The download's connection was dropped, not left to the stall.
  const bool left = server.wait_for_client_disconnects(1);
  // The release runs in every case, so a destructor stuck on the download can finish and
  // ended.wait() returns.
  server.release();  // lets a plugin that waited for the download end
  ended.wait();
  ASSERT_TRUE(ended_in_stall);
  EXPECT_TRUE(left);
  ASSERT_TRUE(answer.contains("refused")) << answer.dump();
  // The cancelled download reaches the reply as a download failure.
  EXPECT_TRUE(answer["refused"].get<std::string>().starts_with("failed to download the update: "))
      << answer.dump();
  app.shutdown();
}

}  // namespace
}  // namespace zorvane::shell::updater
