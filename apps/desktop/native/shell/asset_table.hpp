#pragma once
// The front end compiled into the program: brotli-compressed files keyed by URL
// path, with the policy sources (script hashes) the pages need.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::shell {

struct AssetRecord {
  std::string_view key;   // "/index.html", "/assets/…"
  std::string_view data;  // brotli stream
};

enum class CspKind { Script, Style };

struct CspEntry {
  CspKind kind;
  std::string_view source;  // "'sha256-…'"
};

struct PageCsp {
  std::string_view key;
  std::span<const CspEntry> entries;
};

// A handle over tables that live for the whole program (generated, or a test's).
// Records must be sorted by key.
class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::span<const AssetRecord> records, std::span<const CspEntry> global,
             std::span<const PageCsp> pages)
      : records_(records), global_(global), pages_(pages) {}

  // The decompressed file; nullopt when the key is absent or its data is corrupt.
  // Decompresses on every call.
  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The global entries, then the page's own.
  std::vector<CspEntry> csp_entries(std::string_view key) const;
  std::span<const AssetRecord> records() const { return records_; }

 private:
  const AssetRecord* find(std::string_view key) const;

  std::span<const AssetRecord> records_;
  std::span<const CspEntry> global_;
  std::span<const PageCsp> pages_;
};

// Decodes a whole brotli stream; nullopt when it is not one.
std::optional<std::string> brotli_decode(std::string_view compressed);

// The table the build packed from the front end's output folder (a generated source).
AssetTable embedded_asset_table();

}  // namespace zorvane::shell
