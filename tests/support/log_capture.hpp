/*
 * Sends log lines to a test sink for as long as an object lives, under a filter given at
 * construction, and puts back the previous filter on destruction. Lines arrive through a static
 * callback that gets the object as its user pointer and appends under a mutex. Readers copy the
 * list under the same lock.
 */
#pragma once
// Collects the log lines written while it lives, under a filter of the test's choosing.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.hpp"

namespace zorvane::test_support {

class LogCapture {
 public:
  explicit LogCapture(std::string_view filter = "zorvane_lib=info,webview=info")
      : before_(base::log::installed_filter()) {
    base::log::install(*base::log::Filter::parse(filter));
    // The sink holds `this`, which is why the object may be neither copied nor moved.
    base::log::set_test_sink(&LogCapture::sink, this);
  }
  ~LogCapture() {
    // The sink is detached before the old filter comes back, so later lines no longer reach this
    // object.
    base::log::set_test_sink(nullptr, nullptr);
    base::log::install(std::move(before_));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines without their time stamp ("  INFO target: message …"), line feed dropped.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (auto line : lines()) {
      if (!line.empty() && line.back() == '\n') line.pop_back();
      // Cuts at the first space: "12:00:01  INFO a: b" becomes "  INFO a: b"; a line without a
      // space is kept whole.
      const auto space = line.find(' ');
      out.push_back(space == std::string::npos ? line : line.substr(space));
    }
    return out;
  }
  bool contains(std::string_view needle) const {
    for (const auto& line : lines()) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static void sink(std::string_view line, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard lock(self->mutex_);
    self->lines_.emplace_back(line);
  }
  base::log::Filter before_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace zorvane::test_support
