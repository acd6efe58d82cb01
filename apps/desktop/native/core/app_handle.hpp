#pragma once
// What a shell gives the core: the runtime, the state registry, events to the
// front end and the per-user folders. The window shell and the headless shell
// (tests, zorvane-cmd) each provide one.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "native/app_base/identity.hpp"
#include "native/core/runtime.hpp"

namespace zorvane {

struct AppState;

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const base::OrderedJson& payload) = 0;
};

class AppHandle {
 public:
  // `workers`: the runtime's worker count, 0 for the machine's default.
  explicit AppHandle(std::vector<std::string> command_line = {}, std::size_t workers = 0);
  ~AppHandle();

  Runtime& runtime() { return *runtime_; }

  // The state registry: the first registration stays, later ones are dropped.
  bool manage(std::shared_ptr<AppState> state);
  std::shared_ptr<AppState> state() const;

  // Start-up runs beside the window: between begin_setup and end_setup, work given to
  // after_setup waits; end_setup runs it in the order it came, then later work runs at once.
  void begin_setup();
  void end_setup();
  void after_setup(std::function<void()> work);

  void set_event_sink(std::shared_ptr<EventSink> sink);
  void emit(std::string_view event, const base::OrderedJson& payload) const;

  // Every argument after the program name.
  const std::vector<std::string>& command_line() const { return command_line_; }

  // $XDG_DATA_HOME/app.zorvane.reader and $XDG_STATE_HOME/app.zorvane.reader/logs,
  // with the XDG defaults under $HOME; an error text when neither can be named.
  base::Result<std::filesystem::path, std::string> data_dir() const;
  base::Result<std::filesystem::path, std::string> log_dir() const;

  // Runs `work` on a thread of its own, the first time only (false later); shutdown
  // waits for it, so it never outlives the app.
  bool start_warm_up(std::function<void()> work);

  // Marks the app as stopping, wakes the background sync task so it sees that,
  // then stops the runtime; tasks still queued are dropped.
  void shutdown();
  // True once shutdown has begun: long-running tasks end at their next wake-up.
  bool stopping() const { return stopping_.load(); }

 private:
  std::vector<std::string> command_line_;
  std::unique_ptr<Runtime> runtime_;
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<EventSink> events_;
  bool setting_up_ = false;
  std::vector<std::function<void()>> after_setup_;
  std::atomic<bool> stopping_{false};
  bool warm_up_started_ = false;
  std::thread warm_up_;
};

}  // namespace zorvane
