// Packs the front end's build output into a C++ source: every file brotli-compressed
// under its URL path, plus the policy hashes of the PDF worker and the script bundle.
// Usage: pack_assets <dist folder> <output .cpp>
// Without a built front end (no index.html) it packs a placeholder start page, so
// the native build and its tests do not wait for the front end.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;
  std::string bytes;
  std::string compressed;
};

constexpr std::string_view kPlaceholder =
    "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"UTF-8\"><title>Zorvane</title>"
    "</head>\n<body><div id=\"root\"></div></body>\n</html>\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
  return out.str();
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// "'sha256-" + base64 of the digest + "'"
std::string csp_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) {
    throw std::runtime_error("sha256 failed");
  }
  std::string b64(4 * ((length + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest,
                                static_cast<int>(length));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

std::string literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 100) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
      line += 2;
    } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' could start a trigraph warning
      out += static_cast<char>(c);
      line += 1;
    } else {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
      line += 4;
    }
  }
  return out + "\"";
}

std::vector<File> collect(const fs::path& dist) {
  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const auto relative = fs::relative(entry.path(), dist).generic_string();
    if (relative.ends_with(".map")) continue;  // source maps stay out of the program
    files.push_back({"/" + relative, read_file(entry.path()), {}});
  }
  // The table is searched by key bytes.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  return files;
}

// The worker first, then the module scripts the page loads, in page order.
std::vector<std::string> script_hashes(const std::vector<File>& files) {
  std::vector<std::string> hashes;
  auto find = [&](std::string_view key) -> const File* {
    for (const auto& f : files) {
      if (f.key == key) return &f;
    }
    return nullptr;
  };
  for (const auto& f : files) {
    const bool worker = f.key.starts_with("/assets/pdf.worker") &&
                        (f.key.ends_with(".mjs") || f.key.ends_with(".js"));
    if (worker) hashes.push_back(csp_hash(f.bytes));
  }
  const File* page = find("/index.html");
  if (!page) return hashes;
  static const std::regex script(R"re(<script\b[^>]*\bsrc="([^"]+)")re");
  for (std::sregex_iterator it(page->bytes.begin(), page->bytes.end(), script), end; it != end;
       ++it) {
    std::string src = (*it)[1];
    if (!src.starts_with("/")) src = "/" + src;
    if (const File* bundle = find(src)) hashes.push_back(csp_hash(bundle->bytes));
  }
  return hashes;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 3) {
    std::cerr << "usage: pack_assets <dist folder> <output .cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  std::vector<File> files;
  if (fs::exists(dist / "index.html")) {
    files = collect(dist);
  } else {
    std::cerr << "pack_assets: " << dist.string()
              << " has no index.html (front end not built): packing a placeholder page\n";
    files.push_back({"/index.html", std::string(kPlaceholder), {}});
  }
  const auto hashes = script_hashes(files);

  // Largest first across the cores: the worker and the bundle dominate.
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return files[a].bytes.size() > files[b].bytes.size();
  });
  std::atomic<std::size_t> next{0};
  std::vector<std::future<void>> workers;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threads; ++t) {
    workers.push_back(std::async(std::launch::async, [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
        files[order[i]].compressed = compress(files[order[i]].bytes);
      }
    }));
  }
  for (auto& w : workers) w.get();

  std::ostringstream out;
  std::size_t served = 0, stored = 0;
  out << "// Generated by pack_assets from the front end's build output. Do not edit.\n"
      << "#include <array>\n\n#include \"native/shell/asset_table.hpp\"\n\n"
      << "namespace zorvane::shell {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].key << "\nconstexpr char kData" << i << "[] =\n    "
        << literal(files[i].compressed) << ";\n";
    served += files[i].bytes.size();
    stored += files[i].compressed.size();
  }
  out << "\nconstexpr std::array<AssetRecord, " << files.size() << "> kRecords{{\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << literal(files[i].key) << ", {kData" << i << ", sizeof kData" << i
        << " - 1}},\n";
  }
  out << "}};\n\nconstexpr std::array<CspEntry, " << hashes.size() << "> kGlobalCsp{{\n";
  for (const auto& h : hashes) out << "    {CspKind::Script, " << literal(h) << "},\n";
  out << "}};\n\n"
      << "constexpr std::array<PageCsp, 1> kPageCsp{{{\"/index.html\", {}}}};\n\n"
      << "}  // namespace\n\n"
      << "AssetTable embedded_asset_table() { return AssetTable(kRecords, kGlobalCsp, kPageCsp); "
         "}\n\n"
      << "}  // namespace zorvane::shell\n";

  fs::create_directories(output.parent_path());
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, output);
  std::cerr << "pack_assets: " << files.size() << " files, " << served << " bytes served, "
            << stored << " stored, " << hashes.size() << " script hashes\n";
  return 0;
} catch (const std::exception& e) {
  std::cerr << "pack_assets: " << e.what() << "\n";
  return 1;
}
