/*
 * Runs the self-update: check asks the endpoints for a release and records a newer one as an offer
 * under a new id, download streams that offer's archive into memory, and install verifies and puts
 * it in place. Verification needs the configured key to accept the signature and needs the version
 * in the trusted comment to equal the one the feed announced. Installing then checks that the
 * install folder is a bundle, unpacks into a staging folder and passes the unpacked bundle to
 * replace_bundle. mutex_ guards offers_ and next_rid_; install_mutex_ lets only one install run at
 * a time. The calls go check, then download and install (or download_and_install), then restart.
 */
#include "native/shell/updater/updater.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "base/json_values.hpp"
#include "base/log.hpp"
#include "native/shell/updater/minisign.hpp"
#include "native/shell/updater/unpack.hpp"
#include "native/shell/updater/version.hpp"

namespace zorvane::shell::updater {

namespace fs = std::filesystem;
using base::OrderedJson;

namespace {

// The check is a small JSON request, so its limit is far shorter than the download's.
constexpr auto kCheckTimeout = std::chrono::seconds(30);
constexpr auto kConnectTimeout = std::chrono::seconds(15);
// A stalled download must end some time; an archive takes minutes at worst.
constexpr auto kDownloadTimeout = std::chrono::minutes(30);

// "version:<v>" among the tab-separated fields of a trusted comment.
std::optional<std::string> signed_version(std::string_view comment) {
  // Takes the first field that starts with "version:":
  // "timestamp:1700000000\tfile:a\thashed\tversion:0.9.10" gives "0.9.10", and substr(8) skips the
  // 8 characters of "version:". A comment with no such field, including an empty one, gives
  // nullopt.
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) return std::string(field.substr(8));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

// A staging folder on the install folder's file system when it can be made
// there (so the swap is one rename), else in the temporary folder.
base::Result<fs::path, std::string> make_staging(const fs::path& installed) {
  // mkdtemp fills in the XXXXXX of templ in place, so on success templ is the folder it made;
  // errno in the error comes from the last attempt.
  for (const fs::path& parent : {installed.parent_path(), fs::temp_directory_path()}) {
    std::string templ = (parent / ".zorvane-update-XXXXXX").string();
    if (::mkdtemp(templ.data())) return fs::path(templ);
  }
  return base::err("failed to install the update: no folder to unpack it in: " +
                   std::error_code(errno, std::generic_category()).message());
}

// The unpacked archive's one top folder, which must hold the program.
std::optional<fs::path> bundle_in(const fs::path& staging, const std::string& program) {
  std::error_code ec;
  std::optional<fs::path> found;
  // More than one entry, or any entry that is not a folder, rejects the archive; an unreadable
  // staging folder iterates as empty and is rejected too.
  for (const auto& e : fs::directory_iterator(staging, ec)) {
    if (found || !e.is_directory()) return std::nullopt;
    found = e.path();
  }
  if (!found || !fs::is_regular_file(*found / program, ec)) return std::nullopt;
  return found;
}

}  // namespace

// A non-object entry, a missing member or a wrong type leaves the field empty; endpoints that are
// not strings are skipped and the rest are kept.
UpdaterConfig UpdaterConfig::from_json(const OrderedJson& entry) {
  UpdaterConfig config;
  if (!entry.is_object()) return config;
  if (auto it = entry.find("endpoints"); it != entry.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_string()) config.endpoints.push_back(e.get<std::string>());
    }
  }
  if (auto key = base::json_string_member(entry, "pubkey")) config.pubkey = std::move(*key);
  return config;
}

// When the link cannot be read, folder stays empty and program keeps its default; install_archive
// then refuses to install.
Installation running_installation() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  Installation installation;
  if (!ec) {
    installation.folder = exe.parent_path();
    installation.program = exe.filename().string();
  }
  return installation;
}

// execv takes non-const argv, hence the cast; argv[0] is the program path. execv only returns on
// failure, so perror runs only then.
void restart_program(const fs::path& program) {
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  std::perror("restart failed");
}

// Missing parts get their defaults here, so the rest of the class can call mover and restart
// without null checks.
Updater::Updater(UpdaterConfig config, UpdaterParts parts)
    : config_(std::move(config)), parts_(std::move(parts)) {
  if (!parts_.mover) parts_.mover = std::make_shared<SystemMover>();
  if (!parts_.restart) parts_.restart = restart_program;
}

// Endpoints are tried in order: one that cannot be reached or answers outside 2xx is logged and
// skipped. The first 2xx answer decides: 204 means no update, and a body that does not read as a
// release is returned as an error without trying the remaining endpoints.
base::Result<std::optional<Release>, std::string> Updater::fetch_release(
    const base::http::CancelToken* cancel) {
  if (config_.endpoints.empty()) return base::err(std::string(kNoEndpoints));
  for (const auto& endpoint : config_.endpoints) {
    base::http::Request request;
    request.url = endpoint_url(endpoint, parts_.target);
    request.headers = {{"Accept", "application/json"}};
    request.timeout = kCheckTimeout;
    request.connect_timeout = kConnectTimeout;
    request.follow_redirects = true;
    auto response = parts_.http->send(request, cancel);
    if (!response) {
      ZV_WARN(kLogTarget, "update endpoint could not be reached",
              {base::log::text("url", request.url),
               base::log::plain("error", response.error().message)});
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      ZV_WARN(kLogTarget, "update endpoint did not respond with a successful status code",
              {base::log::text("url", request.url), base::log::num("status", response->status)});
      continue;
    }
    if (response->status == 204) return std::optional<Release>();  // no update
    auto release = read_release(response->body, parts_.target);
    if (!release) {
      // Only errors from reading the response are logged; the others are just returned.
      if (release.error().starts_with("failed to deserialize"))
        ZV_WARN(kLogTarget, release.error());
      return base::err(std::move(release).error());
    }
    return std::optional<Release>(std::move(*release));
  }
  return base::err(std::string(kNoValidRelease));
}

// Returns null when there is no update, when the running version does not parse, or when the
// offered one is not newer; for example 0.9.10 against 0.9.9 is offered. An offered version that
// does not parse is an error.
base::Result<OrderedJson, std::string> Updater::check(const base::http::CancelToken* cancel) {
  auto fetched = fetch_release(cancel);
  if (!fetched) return base::err(std::move(fetched).error());
  if (!*fetched) return OrderedJson(nullptr);
  const Release* release = &**fetched;
  const auto offered = parse_semver(release->version);
  const auto running = parse_semver(parts_.target.current_version);
  if (!offered) {
    return base::err("failed to deserialize update response: unexpected version text `" +
                     release->version + "`");
  }
  if (!running || compare(*offered, *running) <= 0) return OrderedJson(nullptr);

  std::uint64_t rid;
  {
    // Ids are handed out under the lock, so concurrent checks get distinct ids starting at 1, and
    // each check that finds an update makes a new offer.
    std::lock_guard lock(mutex_);
    rid = next_rid_++;
    offers_[rid] = Offer{*release, std::nullopt};
  }
  const auto optional_text = [](const std::optional<std::string>& s) {
    return s ? OrderedJson(*s) : OrderedJson(nullptr);
  };
  return OrderedJson{{"rid", rid},
                     {"currentVersion", parts_.target.current_version},
                     {"version", release->version},
                     {"date", optional_text(release->pub_date)},
                     {"body", optional_text(release->notes)},
                     {"rawJson", release->raw}};
}

// Returns a copy, so callers use the release without holding mutex_.
std::optional<Release> Updater::offered(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(rid);
  if (it == offers_.end()) return std::nullopt;
  return it->second.release;
}

// Reports Started with the content length (null when absent or not a number), Progress for each
// chunk, then Finished. Only the exact lowercase header name "content-length" is matched.
base::Result<void, std::string> Updater::download(std::uint64_t rid, const DownloadEvent& on_event,
                                                  const base::http::CancelToken* cancel) {
  auto release = offered(rid);
  if (!release) return base::err("no offered update has the id " + std::to_string(rid));

  base::http::Request request;
  request.url = release->url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.timeout = kDownloadTimeout;
  request.connect_timeout = kConnectTimeout;
  request.follow_redirects = true;
  std::string archive;
  int status = 0;
  base::http::StreamHandler handler{
      .on_head =
          [&](int code, const base::http::Headers& headers) {
            status = code;
            // Returning false for a status outside 2xx ends the transfer before any body is read.
            if (code < 200 || code > 299) return false;
            OrderedJson length = nullptr;
            for (const auto& [name, value] : headers) {
              if (name == "content-length") {
                try {
                  length = std::stoull(value);
                } catch (const std::exception&) {
                }
              }
            }
            on_event({{"event", "Started"}, {"data", {{"contentLength", length}}}});
            return true;
          },
      .on_chunk =
          [&](std::string_view chunk) {
            archive.append(chunk);
            on_event({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
            return true;
          },
  };
  auto response = parts_.http->stream(request, handler, cancel);
  // A refused status is reported before the transport error, so the caller sees the status rather
  // than the stream's own failure.
  if (status != 0 && (status < 200 || status > 299)) {
    return base::err("Download request failed with status: " + std::to_string(status));
  }
  if (!response) return base::err("failed to download the update: " + response.error().message);
  on_event({{"event", "Finished"}});

  std::lock_guard lock(mutex_);
  // The archive is only kept if the offer still exists.
  if (auto it = offers_.find(rid); it != offers_.end()) it->second.archive = std::move(archive);
  return {};
}

// The archive is moved out and cleared under the lock, so a second install of the same id, even
// after a failed one, needs a new download.
base::Result<void, std::string> Updater::install(std::uint64_t rid) {
  std::optional<Release> release;
  std::string archive;
  {
    std::lock_guard lock(mutex_);
    auto it = offers_.find(rid);
    if (it == offers_.end())
      return base::err("no offered update has the id " + std::to_string(rid));
    if (!it->second.archive) return base::err(std::string("the update has not been downloaded"));
    release = it->second.release;
    archive = std::move(*it->second.archive);
    it->second.archive.reset();
  }
  // mutex_ is already released here, so checks and downloads are not blocked while an install
  // runs.
  std::lock_guard installing(install_mutex_);
  return install_archive(*release, archive);
}

base::Result<void, std::string> Updater::download_and_install(
    std::uint64_t rid, const DownloadEvent& on_event, const base::http::CancelToken* cancel) {
  // Installs only after a successful download.
  if (auto r = download(rid, on_event, cancel); !r) return r;
  return install(rid);
}

// The signature is checked before the version it names, so the trusted comment is used only once
// it is known to be signed.
base::Result<void, std::string> Updater::install_archive(const Release& release,
                                                         const std::string& archive) {
  auto key = read_public_key(config_.pubkey);
  if (!key) return base::err(std::move(key).error());
  auto comment = verify_signature(archive, *key, release.signature);
  if (!comment) return base::err(std::move(comment).error());
  const auto signed_for = signed_version(*comment);
  if (!signed_for) return base::err(std::string(kUnsignedVersion));
  // An archive signed with "version:0.9.9" but announced as 0.9.10 is refused, even though its
  // signature is valid.
  if (*signed_for != release.version) {
    return base::err("The update was signed for version " + *signed_for +
                     " but the update endpoint announced version " + release.version +
                     ". The endpoint response may have been tampered with to force installing a "
                     "different release.");
  }

  const fs::path installed = parts_.installation.folder;
  std::error_code ec;
  // Never swap out a folder that is not an installed bundle (a build folder, /usr/bin).
  if (installed.empty() || !fs::is_regular_file(installed / kBundleMarker, ec)) {
    return base::err("failed to install the update: " + installed.string() +
                     " is not an installed bundle of the program");
  }
  auto staging = make_staging(installed);
  if (!staging) return base::err(std::move(staging).error());
  // Removes the staging folder on every return from here on, success included, and ignores any
  // error in doing so.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{*staging};

  if (auto unpacked = unpack_tar_gz(archive, *staging); !unpacked) {
    return base::err("failed to install the update: " + unpacked.error());
  }
  const auto bundle = bundle_in(*staging, parts_.installation.program);
  if (!bundle) {
    return base::err(
        "failed to install the update: the archive does not hold one folder with "
        "the program " +
        parts_.installation.program);
  }
  // The mover and the optional elevated mover are passed on; elevated may be null.
  auto replaced = replace_bundle(*bundle, installed, *parts_.mover, parts_.elevated.get());
  if (!replaced) return replaced;
  ZV_INFO(kLogTarget, "update installed",
          {base::log::text("version", release.version), base::log::path("folder", installed)});
  return {};
}

// Runs the restart part (restart_program by default) with the install folder's program path.
void Updater::restart() { parts_.restart(parts_.installation.program_path()); }

}  // namespace zorvane::shell::updater
