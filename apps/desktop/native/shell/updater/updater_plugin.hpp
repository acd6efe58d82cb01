#pragma once
// The updater's plugin commands (check, download, install, download_and_install):
// each runs on the blocking pool and answers its call from there.
#include <memory>
#include <string_view>

#include "base/ipc.hpp"
#include "native/core/app_handle.hpp"
#include "native/shell/updater/updater.hpp"

namespace zorvane::shell::updater {

class UpdaterPlugin {
 public:
  UpdaterPlugin(AppHandle& app, std::shared_ptr<Updater> updater);
  // Stops a check or download still running, so closing the window never waits on it.
  ~UpdaterPlugin();
  UpdaterPlugin(const UpdaterPlugin&) = delete;
  UpdaterPlugin& operator=(const UpdaterPlugin&) = delete;
  // False when `command` is none of the updater's.
  bool call(std::string_view command, base::ipc::IpcCall& call);
  Updater& updater() { return *updater_; }

 private:
  AppHandle& app_;
  std::shared_ptr<Updater> updater_;
  std::shared_ptr<base::http::CancelToken> cancel_ = std::make_shared<base::http::CancelToken>();
};

}  // namespace zorvane::shell::updater
