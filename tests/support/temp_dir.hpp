#pragma once
// A fresh folder under the system's temporary folder, removed with its contents.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorvane::test_support {

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zorvane-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Points the app's XDG folders (data, state, cache) into a TempDir for as long as it lives.
class XdgHome {
 public:
  XdgHome() {
    set("XDG_DATA_HOME", root_.path() / "data");
    set("XDG_STATE_HOME", root_.path() / "state");
    set("XDG_CACHE_HOME", root_.path() / "cache");
  }
  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path data_dir() const { return root_.path() / "data" / "app.zorvane.reader"; }
  std::filesystem::path log_dir() const {
    return root_.path() / "state" / "app.zorvane.reader" / "logs";
  }

 private:
  static void set(const char* name, const std::filesystem::path& value) {
    ::setenv(name, value.c_str(), 1);
  }
  TempDir root_;
};

}  // namespace zorvane::test_support
