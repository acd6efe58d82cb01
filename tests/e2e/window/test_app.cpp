// The shipped program plus commands that exist for the window tests and the
// shell benchmarks only.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/discover/archive.hpp"
#include "native/shell/gtk/run_app.hpp"

namespace {

using zorvane::base::OrderedJson;
using zorvane::base::ipc::IpcCall;

std::optional<std::string> read_file(const IpcCall& call) {
  const auto& path = zorvane::base::ipc::arg(call, "path");
  if (!path.is_string()) return std::nullopt;
  std::ifstream in(path.get<std::string>(), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// test_channel_burst {count}, channel onEvent: sends {"n": 0…count-1} from a
// runtime thread, then answers count.
void channel_burst(const IpcCall& call) {
  const auto& count_arg = zorvane::base::ipc::arg(call, "count");
  auto channel = call.channels.find("onEvent");
  if (!count_arg.is_number_unsigned() || channel == call.channels.end()) {
    call.reply->refuse("test_channel_burst needs a count and an onEvent channel");
    return;
  }
  const auto count = count_arg.get<std::uint64_t>();
  for (std::uint64_t n = 0; n < count; ++n) channel->second->send(OrderedJson{{"n", n}});
  call.reply->ok(count);
}

// test_file_base64 {path}: the file as base64 text inside the JSON reply (the
// transfer the raw-bytes path is measured against).
void file_base64(const IpcCall& call) {
  auto bytes = read_file(call);
  if (!bytes) return call.reply->refuse("test_file_base64: cannot read the file");
  call.reply->ok(zorvane::base::base64_encode(*bytes));
}

// test_file_bytes {path}: the file as a raw-bytes reply, without the library.
void file_bytes(const IpcCall& call) {
  auto bytes = read_file(call);
  if (!bytes) return call.reply->refuse("test_file_bytes: cannot read the file");
  call.reply->ok_bytes(zorvane::base::ipc::RawBytes(bytes->begin(), bytes->end()));
}

bool test_commands(zorvane::AppHandle& app, IpcCall&& call) {
  if (zorvane::commands::find_command(call.name)) {
    return zorvane::commands::dispatch_command(app, std::move(call));
  }
  void (*run)(const IpcCall&) = nullptr;
  if (call.name == "test_channel_burst") run = channel_burst;
  if (call.name == "test_file_base64") run = file_base64;
  if (call.name == "test_file_bytes") run = file_bytes;
  if (!run) return false;
  app.runtime().spawn([run, call = std::move(call)] { run(call); });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // This program only: the window tests' fake Internet Archive.
  if (const char* archive = std::getenv("ZORVANE_TEST_ARCHIVE")) {
    zorvane::discover::set_test_archive_base(archive);
  }
  // --update-feed=URL and --update-key=BASE64: the updater's feed and key for the
  // update test (the shipped program takes both from its build settings only).
  std::string feed, key;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--update-feed=")) {
      feed = arg.substr(14);
    } else if (arg.starts_with("--update-key=")) {
      key = arg.substr(13);
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  return zorvane::run_app(static_cast<int>(args.size()) - 1, args.data(), test_commands,
                          [&](zorvane::shell::AppConfig& config) {
                            if (feed.empty()) return;
                            config.plugins["updater"] =
                                zorvane::shell::updater_plugin_config(feed, key);
                          });
}
