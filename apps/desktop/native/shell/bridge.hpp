#pragma once
// The native side of the page bridge, without the window: reads one call
// message, checks plugin commands against the window's permissions, routes the
// program's commands to the command handler and answers through the page queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/ipc.hpp"
#include "native/core/app_handle.hpp"
#include "native/shell/page_queue.hpp"

namespace zorvane::shell {

namespace updater {
class UpdaterPlugin;
}

// Routes one of the program's own commands; false when the name is not one
// (the call is then refused as not found).
using CommandHandler = std::function<bool(AppHandle&, base::ipc::IpcCall&&)>;

// The plugins that need the window (dialog, opener, process, window, webview).
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // Runs a permitted plugin command and answers its reply, now or later.
  // False when this platform cannot serve it (nothing was answered).
  virtual bool call(std::string_view plugin, std::string_view command,
                    base::ipc::IpcCall& call) = 0;
};

inline constexpr std::string_view kUpdatesUnavailable = "updates are not available";

class Bridge {
 public:
  Bridge(AppHandle& app, std::shared_ptr<PageQueue> queue, std::shared_ptr<BytesStore> bytes,
         CommandHandler commands, PluginHost* plugins, updater::UpdaterPlugin* updater = nullptr);

  // One message posted by the page of window `window_label`; `from_app_page` when
  // that page is on the app origin. Never throws; a message of the wrong shape is
  // answered with a refusal when it names its call, and logged otherwise.
  void handle_message(std::string_view text, std::string_view window_label, bool from_app_page);

  const std::shared_ptr<PageQueue>& queue() const { return queue_; }
  const std::shared_ptr<BytesStore>& bytes() const { return bytes_; }

 private:
  void run_plugin(base::ipc::IpcCall& call);

  AppHandle& app_;
  std::shared_ptr<PageQueue> queue_;
  std::shared_ptr<BytesStore> bytes_;
  CommandHandler commands_;
  PluginHost* plugins_;
  updater::UpdaterPlugin* updater_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace zorvane::shell
