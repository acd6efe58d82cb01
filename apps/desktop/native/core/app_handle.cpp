#include "native/core/app_handle.hpp"

#include <cstdlib>

#include "native/core/state.hpp"

namespace zorvane {

namespace {

base::Result<std::filesystem::path, std::string> xdg_dir(const char* variable,
                                                         const char* home_default) {
  const char* value = std::getenv(variable);
  // Relative values are invalid by the XDG rules and are ignored.
  if (value && *value && value[0] == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    return base::err(std::string("neither $") + variable + " nor $HOME is set");
  }
  return std::filesystem::path(home) / home_default;
}

}  // namespace

AppHandle::AppHandle(std::vector<std::string> command_line, std::size_t workers)
    : command_line_(std::move(command_line)), runtime_(std::make_unique<Runtime>(workers)) {}

AppHandle::~AppHandle() { shutdown(); }

bool AppHandle::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  if (state_) return false;
  state_ = std::move(state);
  return true;
}

std::shared_ptr<AppState> AppHandle::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void AppHandle::begin_setup() {
  std::lock_guard lock(mutex_);
  setting_up_ = true;
}

void AppHandle::end_setup() {
  // Work that arrives while the queue drains joins its end, so the order holds.
  for (;;) {
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(mutex_);
      if (after_setup_.empty()) {
        setting_up_ = false;
        return;
      }
      waiting.swap(after_setup_);
    }
    for (auto& work : waiting) work();
  }
}

void AppHandle::after_setup(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (setting_up_) {
      after_setup_.push_back(std::move(work));
      return;
    }
  }
  work();
}

void AppHandle::set_event_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard lock(mutex_);
  events_ = std::move(sink);
}

void AppHandle::emit(std::string_view event, const base::OrderedJson& payload) const {
  std::shared_ptr<EventSink> sink;
  {
    std::lock_guard lock(mutex_);
    sink = events_;
  }
  if (sink) sink->emit(event, payload);
}

base::Result<std::filesystem::path, std::string> AppHandle::data_dir() const {
  auto base_dir = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base_dir) return base_dir;
  return *base_dir / kAppIdentifier;
}

base::Result<std::filesystem::path, std::string> AppHandle::log_dir() const {
  auto base_dir = xdg_dir("XDG_STATE_HOME", ".local/state");
  if (!base_dir) return base_dir;
  return *base_dir / kAppIdentifier / "logs";
}

bool AppHandle::start_warm_up(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (warm_up_started_ || stopping_.load()) return false;
  warm_up_started_ = true;
  warm_up_ = std::thread(std::move(work));
  return true;
}

void AppHandle::shutdown() {
  stopping_.store(true);
  std::thread warm_up;
  {
    std::lock_guard lock(mutex_);
    warm_up = std::move(warm_up_);
  }
  // The warm-up ends at its next language once it sees stopping().
  if (warm_up.joinable() && warm_up.get_id() != std::this_thread::get_id()) warm_up.join();
  // The sync task waits on this signal; without it the runtime's join would wait out its tick.
  if (auto registered = state()) {
    registered->sync_wakeup.notify_one();
    // A tutor session runs until its server ends it; the join would wait for that too.
    if (auto slot = registered->live_session.lock()) (*slot)->stop_all();
  }
  if (runtime_) runtime_->shutdown();
}

}  // namespace zorvane
