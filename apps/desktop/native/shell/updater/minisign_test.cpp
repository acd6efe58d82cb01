/*
 * Tests verify_signature and read_public_key against key pairs and signatures made by the minisign
 * tool through the test_release helpers. Each test gets a fresh fixture with two unrelated key
 * pairs and a small archive file in a temporary folder. The refusal cases start from one good
 * signature, decode it, change one line and encode it again, then expect one exact error constant
 * per fault. Public keys are parsed anew for each verification through the fixture's public_key
 * helper.
 */
#include "native/shell/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "native/shell/updater/test_release.hpp"

namespace zorvane::shell::updater {
namespace {

using namespace zorvane::test_support;

// Rewrites line `index` of a base64-wrapped minisign file.
std::string with_line(const std::string& file_b64, std::size_t index,
                      const std::function<std::string(std::string)>& change) {
  // Splitting with getline drops each newline, and joining puts one back after every line, so the
  // result always ends in a newline. In a signature file, index 1 is the base64 signature line and
  // index 2 the trusted comment line. lines.at throws std::out_of_range when the file has fewer
  // lines than index + 1.
  std::string file = *base::base64_decode(file_b64);
  std::vector<std::string> lines;
  std::stringstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lines.at(index) = change(lines.at(index));
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return base::base64_encode(out);
}

// Changes the first bytes of a base64 line's payload.
std::string with_payload_prefix(const std::string& line_b64, std::string_view prefix) {
  std::string raw = *base::base64_decode(line_b64);
  // Overwrites the first prefix.size() bytes in place and keeps the length: a 2-character prefix
  // such as "Zz" replaces exactly the first 2 bytes.
  raw.replace(0, prefix.size(), prefix);
  return base::base64_encode(raw);
}

// key_ and other_ are independent pairs, so anything signed with other_ must be refused as coming
// from another key.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = make_signing_key(dir_.path(), "release");
    other_ = make_signing_key(dir_.path(), "other");
    file_ = dir_.path() / "archive.tar.gz";
    write_file(file_, "the archive's bytes");
  }
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in void functions; a
  // parse failure is recorded together with its error text.
  PublicKey public_key(const SigningKey& k) {
    auto key = read_public_key(k.config_text);
    EXPECT_TRUE(key) << key.error();
    return *key;
  }
  TempDir dir_;
  SigningKey key_, other_;
  fs::path file_;
};

// The default (prehashed) signature carries the given trusted comment back unchanged; the legacy
// one (-l) is signed without a comment, so the test only expects minisign's own comment, which
// begins with "timestamp:".
TEST_F(Minisign, VerifiesPrehashedAndLegacySignaturesAndGivesTheTrustedComment) {
  const std::string data = read_file(file_);
  auto prehashed =
      verify_signature(data, public_key(key_), sign_file(key_, file_, "version:1.2.3"));
  ASSERT_TRUE(prehashed) << prehashed.error();
  EXPECT_EQ(*prehashed, "version:1.2.3");
  auto legacy =
      verify_signature(data, public_key(key_), sign_file(key_, file_, std::nullopt, true));
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_TRUE(legacy->starts_with("timestamp:")) << *legacy;
}

TEST_F(Minisign, RefusesEachFaultWithItsText) {
  const std::string data = read_file(file_);
  const std::string good = sign_file(key_, file_, std::nullopt);
  struct Case {
    const char* what;
    std::string data;
    std::string signature;
    std::string_view error;
  };
  // Appending a field to the trusted comment leaves the data signature intact but breaks the
  // signature over the comment, so it must fail verification instead of being accepted. An unknown
  // algorithm and a short line fail before any verification.
  const Case cases[] = {
      {"another key", data, sign_file(other_, file_, std::nullopt), kOtherKey},
      {"changed data", data + "x", good, kVerificationFailed},
      {"changed trusted comment", data,
       with_line(good, 2, [](std::string l) { return l + "\tversion:9.9.9"; }),
       kVerificationFailed},
      {"unknown algorithm", data,
       with_line(good, 1, [](std::string l) { return with_payload_prefix(l, "Zz"); }),
       kUnsupportedAlgorithm},
      {"not base64", data, "not base64!", kSignatureNotBase64},
      {"base64 of something else", data, base::base64_encode("hello\nworld\n"), kInvalidEncoding},
      {"short signature line", data, with_line(good, 1, [](std::string) { return "RUQ="; }),
       kInvalidEncoding},
  };
  // Each case reports its `what` text, so a failure names the fault that was let through or given
  // the wrong error.
  for (const auto& c : cases) {
    auto r = verify_signature(c.data, public_key(key_), c.signature);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

// A bad public key file uses its own constant, kUnexpectedAlgorithm, unlike the
// kUnsupportedAlgorithm a bad signature line gets; text that is not base64 and a file too short to
// hold a key both give kInvalidEncoding.
TEST_F(Minisign, ReadsOnlyAMinisignPublicKeyFile) {
  EXPECT_TRUE(read_public_key(key_.config_text));
  EXPECT_EQ(read_public_key("%%%").error(), kInvalidEncoding);
  EXPECT_EQ(read_public_key(base::base64_encode("RWQ=\n")).error(), kInvalidEncoding);
  const std::string other_algorithm =
      with_line(key_.config_text, 1, [](std::string l) { return with_payload_prefix(l, "XY"); });
  EXPECT_EQ(read_public_key(other_algorithm).error(), kUnexpectedAlgorithm);
}

}  // namespace
}  // namespace zorvane::shell::updater
