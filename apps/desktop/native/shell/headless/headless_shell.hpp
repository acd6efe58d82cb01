#pragma once
// The shell without a window: the same call contract as the window's bridge,
// used by zorvane-cmd and the tests.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ipc.hpp"
#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"
#include "native/secrets/memory_store.hpp"

namespace zorvane {

struct Outcome {
  // Text: a result the command wrote as JSON text, kept so for a shell that asked for it.
  enum class Kind { Ok, Bytes, Error, Refused, Text };
  Kind kind = Kind::Refused;
  base::OrderedJson value;    // Ok: the result; Error: the error record
  base::ipc::RawBytes bytes;  // Bytes
  std::string text;           // Refused: the shell's text; Text: the result
};

using MessageCallback = std::function<void(std::string_view key, const base::OrderedJson& message)>;

class HeadlessShell {
 public:
  // `workers`: the runtime's worker count, 0 for the machine's default.
  explicit HeadlessShell(std::vector<std::string> command_line = {}, std::size_t workers = 0);
  ~HeadlessShell();

  AppHandle& app() { return *app_; }
  // Results the command wrote as JSON text come back as Kind::Text instead of being parsed.
  void keep_text_answers() { text_answers_ = true; }
  // Task commands run on the thread that invokes them, which waits for them anyway, instead
  // of on a runtime worker: a program that runs one command (zorvane-cmd) starts no thread
  // for it. invoke() then returns once the command has answered.
  void run_tasks_on_caller() { tasks_on_caller_ = true; }
  // Sets the app up with `secret_store` as its keychain, without the background sync task,
  // so only a command that uses the keychain opens it. Tests get one of their own in
  // memory; zorvane-cmd passes the desktop's.
  AppResult<void> setup(std::shared_ptr<secrets::SecretStore> secret_store =
                            std::make_shared<secrets::MemorySecretStore>());

  // Parses `args_json` as the front end's argument object would be read (a key
  // given twice is refused), attaches a channel under `channel_key` when given,
  // and dispatches. The future is ready once the call is answered.
  std::future<Outcome> invoke(std::string_view name, std::string_view args_json,
                              MessageCallback on_message = {});
  Outcome invoke_wait(std::string_view name, std::string_view args_json = "{}",
                      MessageCallback on_message = {});

 private:
  std::unique_ptr<AppHandle> app_;
  bool text_answers_ = false;
  bool tasks_on_caller_ = false;
};

}  // namespace zorvane
