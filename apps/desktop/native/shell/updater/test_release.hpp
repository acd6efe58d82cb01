#pragma once
// Test helpers of the updater: signing keys and signatures made with Debian's
// minisign, release tarballs packed by the packaging script, and hand-made
// archives for the cases a release never holds.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.hpp"
#include "native/shell/updater/install.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::test_support {

using test_support::TempDir;
namespace fs = std::filesystem;

// The version the updater under test runs as. Fixed, not the program's own: that one moves on
// with every release, and the tests offer 0.9.10 as the newer one.
inline constexpr std::string_view kRunningVersion = "0.9.9";

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& path, std::string_view content,
                       fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, mode);
}

inline test_support::ProcessResult must_run(const std::vector<std::string>& argv) {
  auto r = test_support::run_process(argv);
  if (r.exit_code != 0) {
    throw std::runtime_error(argv[0] + " failed: " + r.err + r.out);
  }
  return r;
}

inline fs::path source_dir() {
  const char* dir = std::getenv("ZORVANE_SOURCE_DIR");
  if (!dir) throw std::runtime_error("ZORVANE_SOURCE_DIR is not set");
  return dir;
}

// A minisign key pair without a password.
struct SigningKey {
  std::string config_text;  // base64 of the public-key file, as the configuration holds it
  fs::path secret;
};

inline SigningKey make_signing_key(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  const fs::path pub = dir / (name + ".pub");
  const fs::path sec = dir / (name + ".key");
  must_run({"/usr/bin/minisign", "-G", "-W", "-f", "-p", pub.string(), "-s", sec.string()});
  return {base::base64_encode(read_file(pub)), sec};
}

// The base64 text of the signature file, as the feed carries it. `trusted` is
// the trusted comment (minisign's own when absent).
inline std::string sign_file(const SigningKey& key, const fs::path& file,
                             const std::optional<std::string>& trusted, bool legacy = false) {
  const fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv = {
      "/usr/bin/minisign", "-S", "-s",        key.secret.string(), "-m",
      file.string(),       "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  if (trusted) {
    argv.push_back("-t");
    argv.push_back(*trusted);
  }
  must_run(argv);
  return base::base64_encode(read_file(sig));
}

// minisign's own trusted fields plus the version the release is for.
inline std::string release_comment(const std::string& file_name, const std::string& version) {
  return "timestamp:1700000000\tfile:" + file_name + "\thashed\tversion:" + version;
}

// A release tarball packed by scripts/make-tarball around a stand-in program
// that prints `version`.
inline fs::path pack_release(const fs::path& dir, const std::string& version) {
  const fs::path program = dir / ("program-" + version);
  write_file(program, "#!/bin/sh\necho " + version + "\n", fs::perms(0755));
  auto r = must_run({"/bin/bash", (source_dir() / "scripts/make-tarball").string(),
                     program.string(), version, (dir / "out").string(), "x86_64"});
  return dir / "out" / ("zorvane-" + version + "-x86_64.tar.gz");
}

struct TarEntry {
  std::string name;
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo } kind = Kind::File;
  std::string content{};  // file bytes, or the link's target
};

// A gzip-compressed tar written entry by entry, names taken as given.
inline std::string tar_gz(const std::vector<TarEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, 0755);
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == TarEntry::Kind::File && !e.content.empty()) {
      archive_write_data(a, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// The real moves, with failures put in their way: the exchange, the n-th move
// (1: install aside, 2: new into place, 3: the old one back) or every call.
class FakeMover final : public shell::updater::Mover {
 public:
  std::optional<std::errc> exchange_fails;
  std::map<int, std::errc> move_fails;
  std::optional<std::errc> everything_fails;
  int moves = 0;

  std::error_code exchange(const fs::path& a, const fs::path& b) override {
    if (everything_fails) return std::make_error_code(*everything_fails);
    if (exchange_fails) return std::make_error_code(*exchange_fails);
    return real_.exchange(a, b);
  }
  std::error_code move(const fs::path& from, const fs::path& to) override {
    if (everything_fails) return std::make_error_code(*everything_fails);
    if (auto it = move_fails.find(++moves); it != move_fails.end()) {
      return std::make_error_code(it->second);
    }
    return real_.move(from, to);
  }
  std::error_code remove_all(const fs::path& path) override { return real_.remove_all(path); }

 private:
  shell::updater::SystemMover real_;
};

}  // namespace zorvane::test_support
