/*
 * Routes the updater's IPC commands onto the runtime's blocking pool and answers each call from
 * the worker rather than the IPC path. The plugin and its tasks share one cancel token. Destroying
 * the plugin cancels the token, which ends a check or download that is still running.
 */
#include "native/shell/updater/updater_plugin.hpp"

#include "base/log.hpp"

namespace zorvane::shell::updater {

UpdaterPlugin::UpdaterPlugin(AppHandle& app, std::shared_ptr<Updater> updater)
    : app_(app), updater_(std::move(updater)) {}

// Each worker task holds its own copy of the token pointer, so the token outlives the plugin for
// as long as any task still reads it.
UpdaterPlugin::~UpdaterPlugin() { cancel_->cancel(); }

bool UpdaterPlugin::call(std::string_view command, base::ipc::IpcCall& call) {
  // The reply, updater and token are copied here so the tasks capture shared pointers by value and
  // keep them alive after this call returns, and even after the plugin is gone.
  auto reply = call.reply;
  auto updater = updater_;
  auto cancel = cancel_;
  if (command == "check") {
    app_.runtime().spawn_blocking([updater, reply, cancel] {
      auto offered = updater->check(cancel.get());
      if (!offered) {
        ZV_WARN(kLogTarget, "update check failed", {base::log::plain("error", offered.error())});
        return reply->refuse(std::move(offered).error());
      }
      reply->ok(std::move(*offered));
    });
    return true;
  }
  // Any other command returns false and leaves the call unanswered for another handler.
  if (command != "download" && command != "install" && command != "download_and_install") {
    return false;
  }
  const auto& rid_arg = base::ipc::arg(call, "rid");
  // A rid sent as text, for example "one", is refused here. The call has been answered, so it
  // still returns true.
  if (!rid_arg.is_number_unsigned()) {
    call.reply->refuse(base::ipc::invalid_args(call.name, "rid", "expected a resource id"));
    return true;
  }
  const auto rid = rid_arg.get<std::uint64_t>();
  std::shared_ptr<base::ipc::Channel> channel;
  // The "onEvent" channel is optional. When there is none, on_event drops every event.
  if (auto it = call.channels.find("onEvent"); it != call.channels.end()) channel = it->second;
  // The command is copied into an owned string because the string_view may not outlive this call.
  const std::string which(command);
  app_.runtime().spawn_blocking([updater, reply, channel, rid, which, cancel] {
    const DownloadEvent on_event = [channel](const base::OrderedJson& message) {
      if (channel) channel->send(message);
    };
    base::Result<void, std::string> done;
    if (which == "download") {
      done = updater->download(rid, on_event, cancel.get());
    } else if (which == "install") {
      done = updater->install(rid);
    } else {
      done = updater->download_and_install(rid, on_event, cancel.get());
    }
    if (!done) {
      ZV_WARN(kLogTarget, "update failed", {base::log::plain("error", done.error())});
      return reply->refuse(std::move(done).error());
    }
    // Success answers with null, since none of these commands return a value.
    reply->ok(nullptr);
  });
  return true;
}

}  // namespace zorvane::shell::updater
