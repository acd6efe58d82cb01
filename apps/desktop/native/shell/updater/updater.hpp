#pragma once
// The self-updater: asks the feed whether a newer release is offered, downloads
// its archive, checks the signature against the configured key and the version
// the signature names, and puts the new bundle in place of the install folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/http.hpp"
#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "native/shell/updater/feed.hpp"
#include "native/shell/updater/install.hpp"

namespace zorvane::shell::updater {

inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoValidRelease =
    "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kUnsignedVersion =
    "the signature does not name the version of this update";
// The desktop entry every installed bundle holds beside the program.
inline constexpr std::string_view kBundleMarker = "app.zorvane.reader.desktop";

// The "updater" entry of the plugin configuration.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  // Reads {"endpoints": [..], "pubkey": ".."}; anything missing stays empty.
  static UpdaterConfig from_json(const base::OrderedJson& entry);
};

// The install folder: the folder holding the program and its files.
struct Installation {
  std::filesystem::path folder;
  std::string program = "zorvane";
  std::filesystem::path program_path() const { return folder / program; }
};

// Where the running program lives (its file's folder).
Installation running_installation();

// Replaces this process with `program` (no arguments); returns only on failure.
void restart_program(const std::filesystem::path& program);

struct UpdaterParts {
  Target target;
  Installation installation;
  base::http::ClientHandle http;
  std::shared_ptr<Mover> mover;     // null: SystemMover
  std::shared_ptr<Mover> elevated;  // null: no administrator rights to ask for
  std::function<void(const std::filesystem::path& program)> restart;  // null: restart_program
};

// A channel message of a download: Started, Progress, Finished.
using DownloadEvent = std::function<void(const base::OrderedJson& message)>;

class Updater {
 public:
  Updater(UpdaterConfig config, UpdaterParts parts);

  // The offered update as the front end reads it, or null when none is offered.
  base::Result<base::OrderedJson, std::string> check(
      const base::http::CancelToken* cancel = nullptr);
  base::Result<void, std::string> download(std::uint64_t rid, const DownloadEvent& on_event,
                                           const base::http::CancelToken* cancel = nullptr);
  base::Result<void, std::string> install(std::uint64_t rid);
  base::Result<void, std::string> download_and_install(
      std::uint64_t rid, const DownloadEvent& on_event,
      const base::http::CancelToken* cancel = nullptr);
  // Starts the installed program anew.
  void restart();

 private:
  struct Offer {
    Release release;
    std::optional<std::string> archive;
  };
  base::Result<std::optional<Release>, std::string> fetch_release(
      const base::http::CancelToken* cancel);
  base::Result<void, std::string> install_archive(const Release& release,
                                                  const std::string& archive);
  std::optional<Release> offered(std::uint64_t rid);

  UpdaterConfig config_;
  UpdaterParts parts_;
  std::mutex mutex_;  // the offers
  std::map<std::uint64_t, Offer> offers_;
  std::mutex install_mutex_;  // one install at a time
  std::uint64_t next_rid_ = 1;
};

}  // namespace zorvane::shell::updater
