// The table the build packed: whatever the front end's state, it answers every
// path, and its policy hashes are those of the files it serves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/crypto.hpp"
#include "native/shell/asset_server.hpp"
#include "native/shell/csp.hpp"

namespace zorvane::shell {
namespace {

// Forms the CSP source for a file's SHA-256: the hex digest is turned back into raw bytes, two
// digits per byte, and those bytes are base64-encoded inside 'sha256-…'.
std::string csp_hash_of(const std::string& bytes) {
  const std::string hex = base::sha256_hex(bytes);
  std::string digest;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // Each pair such as "ff" becomes byte 255, so a 64-digit hex digest gives 32 bytes.
    digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return "'sha256-" + base::base64_encode(digest) + "'";
}

TEST(EmbeddedAssets, EveryRecordDecompressesAndTheStartPageExists) {
  const AssetTable table = embedded_asset_table();
  ASSERT_TRUE(table.contains("/index.html"));
  // Each listed key must give a value through get.
  for (const auto& record : table.records()) {
    EXPECT_TRUE(table.get(record.key).has_value()) << record.key;
  }
  // The bare path "/" must serve the start page, recognised by the root element id in its body.
  auto page = serve_asset(AssetServer{table, kContentSecurityPolicy}, AssetRequest{"/"});
  ASSERT_TRUE(page.ok());
  EXPECT_NE(page->body.find("id=\"root\""), std::string::npos);
}

TEST(EmbeddedAssets, PolicyHashesAreThoseOfTheServedWorkerAndBundle) {
  const AssetTable table = embedded_asset_table();
  const auto entries = table.csp_entries("/index.html");
  const std::string page = *table.get("/index.html");
  std::smatch bundle;
  // The first script tag's src names the bundle; a page with none is the placeholder, and then the
  // test only checks it has no hashes.
  if (!std::regex_search(page, bundle, std::regex(R"re(<script[^>]*src="([^"]+)")re"))) {
    EXPECT_TRUE(entries.empty()) << "a page without scripts needs no hashes";
    GTEST_SKIP() << "the front end was not built: the placeholder page is packed";
  }
  std::string worker_key;
  for (const auto& r : table.records()) {
    // Keeps the last record whose key starts with the worker prefix.
    if (r.key.starts_with("/assets/pdf.worker")) worker_key = r.key;
  }
  ASSERT_FALSE(worker_key.empty());
  // Exactly two entries are expected, the worker's hash first and the bundle's second.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, CspKind::Script);
  EXPECT_EQ(entries[0].source, csp_hash_of(*table.get(worker_key)));
  EXPECT_EQ(entries[1].source, csp_hash_of(*table.get(bundle[1].str())));
}

TEST(EmbeddedAssets, CharacterMapsAreServedByteForByte) {
  const AssetTable table = embedded_asset_table();
  if (!table.contains("/pdfjs/cmaps/UniJIS-UTF16-H.bcmap")) {
    GTEST_SKIP() << "the front end was not built";
  }
  const char* source = std::getenv("ZORVANE_SOURCE_DIR");
  // ZORVANE_SOURCE_DIR, when set, is the source root; otherwise the root is four directories above
  // this file.
  const auto root = source ? std::filesystem::path(source)
                           : std::filesystem::path(__FILE__).parent_path() / "../../../..";
  const auto original =
      root / "apps/desktop/web/node_modules/pdfjs-dist/cmaps/UniJIS-UTF16-H.bcmap";
  std::ifstream in(original, std::ios::binary);
  ASSERT_TRUE(in) << original;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto served = serve_asset(AssetServer{table, kContentSecurityPolicy},
                            AssetRequest{"/pdfjs/cmaps/UniJIS-UTF16-H.bcmap"});
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(served->body, bytes.str());
  auto missing = serve_asset(AssetServer{table, kContentSecurityPolicy},
                             AssetRequest{"/pdfjs/cmaps/NoSuch-H.bcmap"});
  ASSERT_TRUE(missing.ok());
  // A missing character map still succeeds, with the start page as its body.
  EXPECT_EQ(missing->body, *table.get("/index.html"));
}

}  // namespace
}  // namespace zorvane::shell
