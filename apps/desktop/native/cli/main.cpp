// zorvane-cmd COMMAND [JSON-ARGS | -]: runs one command against the data folder
// the app would use, without a window. One JSON object per line on standard
// output; the log goes to standard error.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "base/crypto.hpp"
#include "base/log.hpp"
#include "native/app/log_defaults.hpp"
#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"
#include "native/secrets/secret_store.hpp"
#include "native/shell/headless/headless_shell.hpp"

namespace {

constexpr const char* kUsage = "usage: zorvane-cmd COMMAND [JSON-ARGS | -]\n";

class Output {
 public:
  explicit Output(FILE* out) : out_(out) {}
  // `{"ok":TEXT}` for an answer already written as JSON text.
  void ok_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::fputs("{\"ok\":", out_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputs("}\n", out_);
    std::fflush(out_);
  }
  void line(const zorvane::base::OrderedJson& value) {
    std::lock_guard lock(mutex_);
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

 private:
  std::mutex mutex_;
  FILE* out_;
};

class PrintEvents final : public zorvane::EventSink {
 public:
  explicit PrintEvents(Output& out) : out_(out) {}
  void emit(std::string_view event, const zorvane::base::OrderedJson& payload) override {
    out_.line({{"event", event}, {"payload", payload}});
  }

 private:
  Output& out_;
};

}  // namespace

int main(int argc, char** argv) {
  // One command, then exit: memory a command frees is kept for its next allocations instead
  // of going back to the system, and a large answer grows the heap rather than mapping fresh
  // pages for each larger copy. A page faulted in again costs more than the bytes it holds.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2 || argc > 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string args = argc == 3 ? argv[2] : "{}";
  if (args == "-") {
    args.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      std::fputs("zorvane-cmd: cannot read the arguments from standard input\n", stderr);
      return 2;
    }
  }

  // Results own standard output; the log's console lines go to standard error.
  FILE* results = fdopen(dup(STDOUT_FILENO), "w");
  if (!results || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("zorvane-cmd");
    return 2;
  }
  Output out(results);

  zorvane::base::log::install_from_environment(zorvane::kDefaultLogFilter);
  zorvane::HeadlessShell shell;
  shell.keep_text_answers();
  shell.run_tasks_on_caller();
  shell.app().set_event_sink(std::make_shared<PrintEvents>(out));
  if (auto setup = shell.setup(
          zorvane::secrets::secret_service_store(zorvane::secrets::SessionBus::existing_only));
      !setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n",
                 zorvane::app_error_message(setup.error()).c_str());
    out.line({{"error", zorvane::app_error_to_json(setup.error())}});
    return 1;
  }

  zorvane::Outcome outcome =
      shell.invoke_wait(argv[1], args, [&](std::string_view key, const auto& message) {
        out.line({{"channel", key}, {"message", message}});
      });
  using Kind = zorvane::Outcome::Kind;
  switch (outcome.kind) {
    case Kind::Ok:
      out.line({{"ok", outcome.value}});
      return 0;
    case Kind::Text:
      out.ok_text(outcome.text);
      return 0;
    case Kind::Bytes: {
      std::string_view bytes(reinterpret_cast<const char*>(outcome.bytes.data()),
                             outcome.bytes.size());
      out.line({{"ok",
                 {{"bytes", outcome.bytes.size()}, {"sha256", zorvane::base::sha256_hex(bytes)}}}});
      return 0;
    }
    case Kind::Error:
      out.line({{"error", outcome.value}});
      return 1;
    case Kind::Refused:
      out.line({{"error", outcome.text}});
      return 1;
  }
  return 1;
}
