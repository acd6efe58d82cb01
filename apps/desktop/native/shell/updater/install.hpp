#pragma once
// Puts a new bundle (an unpacked install folder) in place of the installed one:
// one swap where the file system allows it, else two moves; the moves run with
// administrator rights when the user's own are not enough.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.hpp"

namespace zorvane::shell::updater {

// The log target of everything the updater writes.
inline constexpr std::string_view kLogTarget = "zorvane_lib::updater";
inline constexpr std::string_view kNeedsAdmin = "app installation needs admin privileges";

// The file operations an install needs; tests put failures in their way.
class Mover {
 public:
  virtual ~Mover() = default;
  // Swaps the two paths in one step.
  virtual std::error_code exchange(const std::filesystem::path& a,
                                   const std::filesystem::path& b) = 0;
  virtual std::error_code move(const std::filesystem::path& from,
                               const std::filesystem::path& to) = 0;
  virtual std::error_code remove_all(const std::filesystem::path& path) = 0;
};

// The calling user's rights: renameat2(RENAME_EXCHANGE), rename, remove.
class SystemMover final : public Mover {
 public:
  std::error_code exchange(const std::filesystem::path& a, const std::filesystem::path& b) override;
  std::error_code move(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::error_code remove_all(const std::filesystem::path& path) override;
};

// Administrator rights through pkexec, with a fixed argument list (never a shell
// command line). A refused or dismissed authorisation is permission_denied.
class ElevatedMover final : public Mover {
 public:
  explicit ElevatedMover(std::filesystem::path pkexec = "/usr/bin/pkexec");
  // False when pkexec is not installed.
  bool available() const;
  std::error_code exchange(const std::filesystem::path& a, const std::filesystem::path& b) override;
  std::error_code move(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::error_code remove_all(const std::filesystem::path& path) override;

 private:
  std::error_code run(std::vector<std::string> argv);
  std::filesystem::path pkexec_;
};

// Replaces `installed` with `bundle`. On success `bundle` is gone and the old
// install removed; on failure the old install is back in place when possible.
// `elevated` may be null (then a lack of rights fails with kNeedsAdmin).
base::Result<void, std::string> replace_bundle(const std::filesystem::path& bundle,
                                               const std::filesystem::path& installed, Mover& mover,
                                               Mover* elevated);

}  // namespace zorvane::shell::updater
