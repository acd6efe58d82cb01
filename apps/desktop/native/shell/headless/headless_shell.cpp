/*
 * Runs app commands without a window. invoke parses the argument text strictly, builds an IpcCall
 * from it, and hands the call to the dispatcher, or runs the command's task directly on the
 * calling thread when that mode is on. A PromiseReply turns the command's reply callbacks into one
 * Outcome on a std::future. A CallbackChannel passes each message the command sends to the
 * caller's MessageCallback, tagged with the channel key. The caller-thread path is only taken
 * while app_->state() is set, so setup must have run first.
 */
#include "native/shell/headless/headless_shell.hpp"

#include <atomic>
#include <mutex>

#include "native/app/setup.hpp"
#include "native/commands/dispatcher.hpp"

namespace zorvane {

namespace {

// Whichever reply method the command calls becomes a single Outcome. answer() keeps only the first
// one.
class PromiseReply final : public base::ipc::Reply {
 public:
  explicit PromiseReply(bool keep_text) : keep_text_(keep_text) {}
  std::future<Outcome> future() { return promise_.get_future(); }
  void ok_text(base::ipc::JsonText value) override {
    // When text answers are not kept, the base Reply's handling of JSON text is used instead of a
    // Text outcome.
    if (!keep_text_) return base::ipc::Reply::ok_text(std::move(value));
    answer({Outcome::Kind::Text, nullptr, {}, std::move(value.text)});
  }
  void ok(base::OrderedJson value) override {
    answer({Outcome::Kind::Ok, std::move(value), {}, {}});
  }
  void ok_bytes(base::ipc::RawBytes bytes) override {
    answer({Outcome::Kind::Bytes, nullptr, std::move(bytes), {}});
  }
  void error(const base::OrderedJson& record) override {
    answer({Outcome::Kind::Error, record, {}, {}});
  }
  void refuse(std::string text) override {
    answer({Outcome::Kind::Refused, nullptr, {}, std::move(text)});
  }

 private:
  void answer(Outcome outcome) {
    // exchange lets only the first answer through, even across threads. A second set_value on the
    // promise would throw std::future_error.
    if (answered_.exchange(true)) return;
    promise_.set_value(std::move(outcome));
  }
  bool keep_text_;
  std::atomic<bool> answered_{false};
  std::promise<Outcome> promise_;
};

class CallbackChannel final : public base::ipc::Channel {
 public:
  CallbackChannel(std::string key, MessageCallback callback)
      : key_(std::move(key)), callback_(std::move(callback)) {}
  // This always reports success. When no callback was given, the message is dropped.
  bool send(const base::OrderedJson& message) override {
    if (callback_) callback_(key_, message);
    return true;
  }

 private:
  std::string key_;
  MessageCallback callback_;
};

// Returns an already-satisfied future, so an early refusal reaches the caller the same way as any
// other answer.
std::future<Outcome> ready(Outcome outcome) {
  std::promise<Outcome> p;
  p.set_value(std::move(outcome));
  return p.get_future();
}

}  // namespace

HeadlessShell::HeadlessShell(std::vector<std::string> command_line, std::size_t workers)
    : app_(std::make_unique<AppHandle>(std::move(command_line), workers)) {}

// The app is shut down before app_ destroys it.
HeadlessShell::~HeadlessShell() { app_->shutdown(); }

AppResult<void> HeadlessShell::setup(std::shared_ptr<secrets::SecretStore> secret_store) {
  // Without a window nothing needs syncing between commands; sync_now syncs.
  return app_setup(*app_, std::move(secret_store), {.background_sync = false});
}

std::future<Outcome> HeadlessShell::invoke(std::string_view name, std::string_view args_json,
                                           MessageCallback on_message) {
  base::ipc::IpcCall call;
  call.name = std::string(name);
  auto args = base::parse_json_strict(args_json);
  if (!args || !args->is_object()) {
    // Two cases lead here. With args_json "[1]" the text parses but is not an object: `why` is
    // "expected an object of arguments", the key is empty, and the text reads "invalid args for
    // command `x`: …". With a parse error that names a top key, invalid_args words the refusal
    // instead.
    std::string why = args ? "expected an object of arguments" : args.error().message;
    std::string key = args ? "" : args.error().top_key;
    return ready({Outcome::Kind::Refused,
                  nullptr,
                  {},
                  key.empty() ? "invalid args for command `" + call.name + "`: " + why
                              : base::ipc::invalid_args(call.name, key, why)});
  }
  call.args = std::move(*args);
  const auto* spec = commands::find_command(name);
  // The channel argument is taken out of args and replaced by a channel that forwards to
  // on_message. Commands without a channel key ignore on_message.
  if (spec && !spec->channel_key.empty()) {
    const std::string key(spec->channel_key);
    call.args.erase(key);
    call.channels[key] = std::make_shared<CallbackChannel>(key, std::move(on_message));
  }
  // text_answers_ is read per call, so keep_text_answers only affects calls made after it.
  auto reply = std::make_shared<PromiseReply>(text_answers_);
  auto future = reply->future();
  call.reply = reply;
  // Setup has run by now: nothing waits for it.
  if (tasks_on_caller_ && spec && spec->task && app_->state()) {
    // prepare is optional, and without it the ticket is 0.
    const std::uint64_t ticket = spec->prepare ? spec->prepare(*app_) : 0;
    commands::run_task_command(*app_, *spec, call, ticket);
    return future;
  }
  // The name is copied because `call` is moved into dispatch_command, and the refusal still needs
  // it.
  const std::string command = call.name;
  if (!commands::dispatch_command(*app_, std::move(call))) {
    reply->refuse(base::ipc::command_not_found(command));
  }
  return future;
}

Outcome HeadlessShell::invoke_wait(std::string_view name, std::string_view args_json,
                                   MessageCallback on_message) {
  // Blocks the caller until the command answers.
  return invoke(name, args_json, std::move(on_message)).get();
}

}  // namespace zorvane
