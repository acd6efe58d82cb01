/*
 * Turns one text message from a page into a call and routes it. A malformed message is logged and
 * refused when it carries an id. A name starting with "plugin:" is checked against the window's
 * permissions and sent to run_plugin, and anything else goes to the command handler. Each reply
 * and channel is tagged with the page number read at the start, so answers for a page that has
 * since gone are dropped. run_plugin tries the updater, then the event and app plugins served
 * here, then the PluginHost, and refuses what none of them answers.
 */
#include "native/shell/bridge.hpp"

#include <exception>

#include "base/log.hpp"
#include "native/shell/ipc_message.hpp"
#include "native/shell/permissions.hpp"
#include "native/shell/updater/updater_plugin.hpp"

namespace zorvane::shell {

namespace {

constexpr std::string_view kTarget = "zorvane_lib::shell";
constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

Bridge::Bridge(AppHandle& app, std::shared_ptr<PageQueue> queue, std::shared_ptr<BytesStore> bytes,
               CommandHandler commands, PluginHost* plugins, updater::UpdaterPlugin* updater)
    : app_(app),
      queue_(std::move(queue)),
      bytes_(std::move(bytes)),
      commands_(std::move(commands)),
      plugins_(plugins),
      updater_(updater) {}

void Bridge::handle_message(std::string_view text, std::string_view window_label,
                            bool from_app_page) {
  // The page that sent this: a reply or channel message for it is dropped once it is gone.
  const std::uint64_t page = queue_->page();
  auto parsed = parse_page_call(text);
  if (!parsed) {
    const auto& bad = parsed.error();
    ZV_WARN(kTarget, "refused an IPC message", {base::log::plain("error", bad.refusal)});
    // A message with no usable id cannot be answered and is only logged.
    if (bad.id) queue_->push(reply_error_message(*bad.id, bad.refusal), page);
    return;
  }
  PageCall& page_call = *parsed;
  ZV_DEBUG(kTarget, "IPC call",
           {base::log::text("cmd", page_call.cmd), base::log::num("id", page_call.id)});
  base::ipc::IpcCall call;
  call.name = std::move(page_call.cmd);
  call.args = std::move(page_call.args);
  for (const auto& [key, id] : page_call.channels) {
    call.channels.emplace(key, std::make_shared<PageChannel>(queue_, id, page));
  }
  call.reply = std::make_shared<PageReply>(queue_, bytes_, page_call.id, page);
  // The reply is kept before call is moved into the handler below, because the refusal paths still
  // need it afterwards.
  const auto reply = call.reply;

  // Nothing a call does may take the main loop down with it.
  try {
    if (call.name.starts_with(kPluginPrefix)) {
      if (auto refusal = check_plugin_command(call.name, window_label, from_app_page)) {
        reply->refuse(std::move(*refusal));
        return;
      }
      run_plugin(call);
      return;
    }
    // The name is copied for the same reason: call is moved on the next line.
    const std::string name = call.name;
    // A missing handler, or one that returns false, yields a not-found refusal.
    if (!commands_ || !commands_(app_, std::move(call))) {
      reply->refuse(base::ipc::command_not_found(name));
    }
  } catch (const std::exception& e) {
    ZV_ERROR(kTarget, "IPC call failed", {base::log::plain("error", e.what())});
    reply->refuse(std::string("the shell could not run the command: ") + e.what());
  }
}

void Bridge::run_plugin(base::ipc::IpcCall& call) {
  // Splits at the first "|": "plugin:updater|check" gives plugin "updater" and command "check",
  // and a name without "|" gives an empty command.
  const std::string_view full = std::string_view(call.name).substr(kPluginPrefix.size());
  const auto bar = full.find('|');
  const std::string_view plugin = full.substr(0, bar);
  const std::string_view command = bar == std::string_view::npos ? "" : full.substr(bar + 1);
  auto& reply = *call.reply;

  if (plugin == "updater") {
    if (!updater_) return reply.refuse(std::string(kUpdatesUnavailable));
    // An updater command it does not take falls through to the later checks and ends in the
    // not-available refusal.
    if (updater_->call(command, call)) return;
  }
  if (plugin == "event") {
    const auto& event = base::ipc::arg(call, "event");
    if (command == "listen") {
      // The page keeps its own listeners; every event is sent to it.
      reply.ok(next_listener_++);
      return;
    }
    if (command == "unlisten") {
      // Acknowledged without keeping any state.
      reply.ok(nullptr);
      return;
    }
    // Both commands are handled alike through app_.emit.
    if (command == "emit" || command == "emit_to") {
      if (!event.is_string()) {
        reply.refuse(base::ipc::invalid_args(call.name, "event", "expected a string"));
        return;
      }
      app_.emit(event.get<std::string>(), base::OrderedJson(base::ipc::arg(call, "payload")));
      reply.ok(nullptr);
      return;
    }
  }
  if (plugin == "app") {
    if (command == "name") return reply.ok("Zorvane");
    if (command == "version") return reply.ok(kAppVersion);
    if (command == "identifier") return reply.ok(kAppIdentifier);
  }
  // The host is tried last and may be absent.
  if (plugins_ && plugins_->call(plugin, command, call)) return;
  reply.refuse(call.name + " is not available on this platform");
}

}  // namespace zorvane::shell
