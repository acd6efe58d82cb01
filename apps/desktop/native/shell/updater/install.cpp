/*
 * Replaces an installed folder with a new one through a Mover. replace_bundle first tries
 * exchange; on success the old install now sits at the bundle's path and is removed. If the swap
 * fails for lack of rights, or because swapping is not possible, move_into_place moves the install
 * aside to a hidden sibling, moves the bundle in, then removes the set-aside copy, putting the old
 * install back if the second move fails. SystemMover uses the calling user's rename and remove
 * calls; ElevatedMover runs /bin/mv and /bin/rm through pkexec, and its exchange always reports
 * not_supported.
 */
#include "native/shell/updater/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "base/ids.hpp"
#include "base/log.hpp"

extern char** environ;

namespace zorvane::shell::updater {

namespace fs = std::filesystem;

namespace {

bool lacks_rights(std::error_code ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

// The file system (or kernel) cannot swap: fall back to moving.
bool cannot_swap(std::error_code ec) {
  return ec == std::errc::invalid_argument || ec == std::errc::function_not_supported ||
         ec == std::errc::not_supported || ec == std::errc::cross_device_link;
}

// Example: "/opt/zorvane" gives "/opt/.zorvane.old-" followed by the first 8 characters of a fresh
// UUID, kept in the same directory as the install.
fs::path aside_path(const fs::path& installed) {
  std::string name = ".";
  name += installed.filename().string();
  name += ".old-";
  name += base::uuid_v4().substr(0, 8);
  return installed.parent_path() / name;
}

// NeedsRights tells replace_bundle to retry with the elevated mover. It is returned only when the
// first move lacks rights and the mover is not already elevated.
enum class Outcome { Done, NeedsRights };

// The two moves, with the old install put back when the second one fails.
base::Result<Outcome, std::string> move_into_place(const fs::path& bundle,
                                                   const fs::path& installed, Mover& mover,
                                                   bool elevated) {
  const fs::path aside = aside_path(installed);
  if (auto ec = mover.move(installed, aside)) {
    if (lacks_rights(ec)) {
      if (!elevated) return Outcome::NeedsRights;
      return base::err(std::string(kNeedsAdmin));
    }
    return base::err("failed to install the update: " + ec.message());
  }
  if (auto ec = mover.move(bundle, installed)) {
    // Putting the install back is tried before the failure is reported; if that fails too, the
    // set-aside path is named in the error so the user can recover it.
    if (auto back = mover.move(aside, installed)) {
      ZV_ERROR(kLogTarget, "the previous app could not be put back",
               {base::log::plain("error", back.message()), base::log::path("path", aside)});
      return base::err(
          "failed to install the update and to restore the previous app, which was "
          "left at " +
          aside.string());
    }
    // Lacking rights on the second move without elevation is reported as a plain move failure, not
    // as NeedsRights.
    if (lacks_rights(ec) && elevated) return base::err(std::string(kNeedsAdmin));
    return base::err("failed to move the new app into place: " + ec.message());
  }
  // The new app is already in place, so a leftover old copy only logs a warning.
  if (auto ec = mover.remove_all(aside)) {
    ZV_WARN(kLogTarget, "the previous app could not be removed",
            {base::log::plain("error", ec.message()), base::log::path("path", aside)});
  }
  return Outcome::Done;
}

}  // namespace

std::error_code SystemMover::exchange(const fs::path& a, const fs::path& b) {
  // Failures return errno in generic_category, which is what lacks_rights and cannot_swap compare
  // against.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return {errno, std::generic_category()};
  }
  return {};
}

std::error_code SystemMover::move(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code SystemMover::remove_all(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return ec;
}

ElevatedMover::ElevatedMover(fs::path pkexec) : pkexec_(std::move(pkexec)) {}

// Checks only that the file exists and is executable; whether the user will grant rights is known
// only when a move runs.
bool ElevatedMover::available() const { return ::access(pkexec_.c_str(), X_OK) == 0; }

std::error_code ElevatedMover::exchange(const fs::path&, const fs::path&) {
  return std::make_error_code(std::errc::not_supported);
}

std::error_code ElevatedMover::move(const fs::path& from, const fs::path& to) {
  // `-T` makes mv treat `to` as the destination itself rather than a folder to move into, and `--`
  // stops paths that begin with '-' from being read as options.
  return run({pkexec_.string(), "/bin/mv", "-T", "--", from.string(), to.string()});
}

std::error_code ElevatedMover::remove_all(const fs::path& path) {
  return run({pkexec_.string(), "/bin/rm", "-rf", "--", path.string()});
}

// The char* pointers come from `argv`'s own strings, which stay unchanged until the child exits.
// args[0] is the full pkexec path, so posix_spawn does no PATH search; the child inherits this
// process's environment.
std::error_code ElevatedMover::run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (int e = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ)) {
    return {e, std::generic_category()};
  }
  int status = 0;
  // Waiting restarts when interrupted by a signal, so the child is always reaped before its status
  // is read.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {errno, std::generic_category()};
  }
  // A child ended by a signal is reported as `interrupted`, which is neither a rights error nor a
  // swap error.
  if (!WIFEXITED(status)) return std::make_error_code(std::errc::interrupted);
  switch (WEXITSTATUS(status)) {
    case 0:
      return {};
    case 126:  // the user dismissed the request
    case 127:  // not authorised
      return std::make_error_code(std::errc::permission_denied);
    default:
      // Any other exit code becomes io_error, which callers report with its message.
      return std::make_error_code(std::errc::io_error);
  }
}

base::Result<void, std::string> replace_bundle(const fs::path& bundle, const fs::path& installed,
                                               Mover& mover, Mover* elevated) {
  // Only the user's mover is ever asked to swap; the elevated path always uses two moves.
  auto ec = mover.exchange(bundle, installed);
  if (!ec) {
    // `bundle` now holds the previous install.
    if (auto rm = mover.remove_all(bundle)) {
      ZV_WARN(kLogTarget, "the previous app could not be removed",
              {base::log::plain("error", rm.message()), base::log::path("path", bundle)});
    }
    return {};
  }
  // A lack of rights skips the user's moves and goes straight to the elevated mover. A swap that
  // is merely impossible tries the user's moves first, and falls through to elevation only when
  // they return NeedsRights.
  if (!lacks_rights(ec)) {
    if (!cannot_swap(ec)) return base::err("failed to install the update: " + ec.message());
    ZV_WARN(kLogTarget, "cannot swap the app bundles (" + ec.message() + "), moving them instead");
    auto moved = move_into_place(bundle, installed, mover, false);
    if (!moved) return base::err(std::move(moved).error());
    if (*moved == Outcome::Done) return {};
  }
  if (!elevated) return base::err(std::string(kNeedsAdmin));
  // With `elevated` set to true, a lack of rights here ends in kNeedsAdmin instead of another
  // retry.
  auto moved = move_into_place(bundle, installed, *elevated, true);
  if (!moved) return base::err(std::move(moved).error());
  return {};
}

}  // namespace zorvane::shell::updater
