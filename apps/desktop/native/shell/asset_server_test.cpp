/*
 * Tests the asset server against a small hand-built table whose records are brotli-compressed when
 * the fixture is constructed. The tests cover path fallbacks, percent decoding, content types,
 * headers, corrupt records, an empty table and URL path extraction. The fixture keeps key and body
 * strings in deques so the record views stay valid as more are added. It sorts the records because
 * lookup is a binary search, and only then builds the table over spans of its own members.
 */
#include "native/shell/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "native/shell/csp.hpp"

namespace zorvane::shell {
namespace {

using namespace std::string_view_literals;

std::string compress(std::string_view bytes) {
  // The buffer is sized to Brotli's worst-case bound plus slack. size carries the capacity in and
  // the written length out, and the buffer is then shrunk to that length.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  // Quality 5 and a window log of 22, in generic mode.
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A small table shaped like the packed front end.
class Assets : public ::testing::Test {
 protected:
  Assets() {
    add("/index.html", "<!doctype html><div id=root></div>");
    add("/assets/index-abc.js", "console.log(1)");
    add("/assets/index-abc.css", "body{}");
    add("/assets/cursor.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    add("/about.html", "<p>about</p>");
    add("/docs/index.html", "<p>docs</p>");
    add("/café.txt", "accent");
    add("/pdfjs/cmaps/UniJIS-UTF16-H.bcmap", "\xe0\x01packed"sv);
    add("/pdfjs/standard_fonts/LiberationSans-Regular.ttf",
        "\x00\x01\x00\x00\x00"
        "font"sv);
    add("/pdfjs/standard_fonts/FoxitSerif.pfb", "\x80\x01type1"sv);
    add("/data.json", "{}");
    add("/favicon.ico", "icon");
    // The corrupt flag stores bytes that are not a brotli stream, so get fails on this record
    // while contains still finds it.
    add("/broken.js", "", /*corrupt=*/true);
    // Sorting is required because the table finds keys with lower_bound.
    std::sort(records_.begin(), records_.end(),
              [](const AssetRecord& a, const AssetRecord& b) { return a.key < b.key; });
    // The table is built last, over the finished and sorted arrays it only views.
    table_ = AssetTable(records_, global_, pages_);
  }
  void add(std::string key, std::string_view body, bool corrupt = false) {
    keys_.push_back(std::move(key));
    // push_back on a deque keeps references to existing elements valid, so the views taken by
    // earlier records stay good.
    data_.push_back(corrupt ? std::string("not brotli") : compress(body));
    records_.push_back({keys_.back(), data_.back()});
  }
  base::Result<AssetResponse, std::string> serve(std::string path) {
    return serve_asset(AssetServer{table_, kContentSecurityPolicy}, AssetRequest{std::move(path)});
  }
  // A marker string stands for a missing header, so the tests can compare with EXPECT_EQ.
  static std::string header(const AssetResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
      if (n == name) return v;
    }
    return "<none>";
  }

  std::deque<std::string> keys_, data_;
  std::vector<AssetRecord> records_;
  // Both script hashes appear in every page's policy.
  std::array<CspEntry, 2> global_{
      {{CspKind::Script, "'sha256-worker='"}, {CspKind::Script, "'sha256-bundle='"}}};
  // Gives the start page its own entry with no extra sources.
  std::array<PageCsp, 1> pages_{{{"/index.html", {}}}};
  AssetTable table_;
};

TEST_F(Assets, PathsResolveByTheFallbackOrder) {
  const struct {
    std::string path;
    std::string key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/settings", "/index.html"},  // no such file: the start page
      {"/assets/index-abc.js?v=3", "/assets/index-abc.js"},
      {"/assets/index-abc.js#top", "/assets/index-abc.js"},
      {"/assets/index-abc.js/", "/assets/index-abc.js"},  // one trailing slash dropped
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/caf%C3%A9.txt", "/café.txt"},
      {"/assets%2Findex-abc.css", "/assets/index-abc.css"},
      {"/pdfjs/cmaps/UniJIS-UTF16-H.bcmap", "/pdfjs/cmaps/UniJIS-UTF16-H.bcmap"},
      {"/pdfjs/cmaps/NoSuchMap.bcmap", "/index.html"},
      // Bad input: broken escapes stay literal, invalid UTF-8 is replaced, NUL is just a byte.
      {"/%", "/index.html"},
      {"/%zz", "/index.html"},
      {"/%FF%FE.js", "/index.html"},
      {"/caf%E9.txt", "/index.html"},
      {"/index.html%00.js", "/index.html"},
      {"/../index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_asset_key(table_, c.path), c.key) << c.path;
  }
}

TEST_F(Assets, DecodingReplacesInvalidUtf8) {
  EXPECT_EQ(decode_url_path("/a%20b"), "/a b");
  // A lone %E9 is invalid UTF-8 and becomes a single replacement character.
  EXPECT_EQ(decode_url_path("/caf%E9"), "/caf\xEF\xBF\xBD");
  // A truncated four-byte sequence yields two replacement characters.
  EXPECT_EQ(decode_url_path("/%F0%9F"), "/\xEF\xBF\xBD\xEF\xBF\xBD");
  // An incomplete escape stays literal.
  EXPECT_EQ(decode_url_path("/%4"), "/%4");
}

TEST_F(Assets, ContentTypesBySignatureThenExtension) {
  const struct {
    std::string path;
    std::string type;
  } cases[] = {
      {"/", "text/html"},
      {"/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.css", "text/css"},
      {"/assets/cursor.svg", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/pdfjs/standard_fonts/LiberationSans-Regular.ttf", "font/ttf"},
      {"/pdfjs/standard_fonts/FoxitSerif.pfb", "text/html"},  // no signature, unknown ending
      {"/pdfjs/cmaps/UniJIS-UTF16-H.bcmap", "text/html"},
      {"/café.txt", "text/html"},
  };
  for (const auto& c : cases) {
    // Served in full, so each type is judged on the decompressed body.
    auto r = serve(c.path);
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(r->content_type, c.type) << c.path;
  }
  EXPECT_EQ(asset_content_type("/x.mjs", "export {}"), "text/javascript");
  // The signature wins over an unknown ".bin" extension.
  EXPECT_EQ(asset_content_type("/x.bin", "\x89PNG\r\n\x1a\n...."), "image/png");
}

TEST_F(Assets, EveryResponseAllowsTheAppOriginAndOnlyPagesCarryThePolicy) {
  auto page = serve("/");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->body, "<!doctype html><div id=root></div>");
  EXPECT_EQ(header(*page, "Access-Control-Allow-Origin"), "zorvane://localhost");
  // The two global hashes are inserted into script-src after the configured sources.
  EXPECT_EQ(header(*page, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-worker=' "
            "'sha256-bundle='; worker-src 'self' blob:; img-src 'self' data: blob:; style-src "
            "'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self'");

  auto other_page = serve("/about");
  ASSERT_TRUE(other_page.ok());
  // "/about" resolves to "/about.html", and that key ends in ".html", so it carries a policy even
  // though pages_ lists only the start page.
  EXPECT_NE(header(*other_page, "Content-Security-Policy"), "<none>");

  auto cmap = serve("/pdfjs/cmaps/UniJIS-UTF16-H.bcmap");
  ASSERT_TRUE(cmap.ok());
  EXPECT_EQ(cmap->body, "\xe0\x01packed"sv);
  EXPECT_EQ(header(*cmap, "Access-Control-Allow-Origin"), "zorvane://localhost");
  // A key that does not end in ".html" gets no policy header.
  EXPECT_EQ(header(*cmap, "Content-Security-Policy"), "<none>");
}

TEST_F(Assets, CorruptRecordIsAnErrorNotACrash) {
  auto r = serve("/broken.js");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "asset cannot be decompressed: /broken.js");
  // Empty input is not a complete stream.
  EXPECT_FALSE(brotli_decode("").has_value());
  // A valid stream with bytes after its end is not what the packer writes.
  EXPECT_FALSE(brotli_decode(compress("x") + "tail").has_value());
}

TEST(AssetTableEmpty, AnEmptyTableCannotAnswer) {
  // A default table views empty spans. The key falls back to "/index.html", which is absent, so
  // the error names the request path.
  AssetTable empty;
  auto r = serve_asset(AssetServer{empty, kContentSecurityPolicy}, AssetRequest{"/x"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "asset not found: /x");
}

TEST(PathOfUrl, KeepsQueryAndFragmentForTheServer) {
  EXPECT_EQ(path_of_url("zorvane://localhost/a/b?c#d"), "/a/b?c#d");
  // A URL with no path, query or fragment gives "/".
  EXPECT_EQ(path_of_url("zorvane://localhost"), "/");
  EXPECT_EQ(path_of_url("zorvane://localhost?x"), "/?x");
  EXPECT_EQ(path_of_url("not a url"), "/");
}

}  // namespace
}  // namespace zorvane::shell
