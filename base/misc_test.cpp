// Ids, SHA-256 and base64.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "base/ids.hpp"

namespace zorvane::base {
namespace {

// Each id must have version digit 4 starting the third group and a variant digit of 8, 9, a or b
// starting the fourth; the 200 draws must also be distinct, which the set's size checks.
TEST(UuidTest, IsLowerCaseVersionFourWithRfcVariant) {
  const std::regex layout("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = uuid_v4();
    ASSERT_TRUE(std::regex_match(id, layout)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Sha256Test, KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // An embedded NUL must be hashed as data: both overloads get the same three bytes and must
  // agree.
  EXPECT_EQ(sha256_hex(std::string("a\0b", 3)), sha256_hex(std::string_view("a\0b", 3)));
}

TEST(Sha256Test, IncrementalEqualsWholeAndRestartsAfterDigest) {
  Sha256 h;
  h.update("a");
  h.update("");
  h.update("bc");
  // A digest also restarts the hasher: the next call, with nothing fed in between, must give the
  // empty-input digest, and the data that follows is hashed from a fresh state.
  EXPECT_EQ(h.hex_digest(), sha256_hex("abc"));
  EXPECT_EQ(h.hex_digest(), sha256_hex(""));
  const std::string big(1 << 20, 'x');
  // The 1 MiB is fed as 256 chunks of 4096 bytes, and the incremental result must match hashing it
  // all at once.
  for (std::size_t i = 0; i < big.size(); i += 4096) h.update(big.data() + i, 4096);
  EXPECT_EQ(h.hex_digest(), sha256_hex(big));
}

TEST(Base64Test, EncodesAndDecodesKnownVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
  };
  // Each pair is checked both ways: encoding must give the padded text exactly, and decoding must
  // give back the original bytes.
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), std::optional<std::string>(plain)) << encoded;
  }
}

TEST(Base64Test, RoundTripsEveryByteAtEveryLength) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Lengths 0, 37, 74, …, 222 cover remainders 0, 1 and 2 modulo 3, so every padding case occurs;
  // taking the last n bytes keeps 0xff in each nonempty input.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const std::string bytes = all.substr(all.size() - n);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
}

TEST(Base64Test, RefusesAnythingButTheCanonicalForm) {
  const char* invalid[] = {
      "Zg",        // no padding
      "Zg=",       // short padding
      "Zm9v====",  // a group of padding only
      "=Zm9",      // padding first
      "Zg==Zg==",  // padding inside
      "Z===",      // three padding characters
      "Zh==",      // bits left over in the last character
      "Zm9=",      // the same with one padding character
      "Zm\n9",     // line break
      "Zm 9",      // blank
      "Zm-v",      // URL-safe alphabet
      "Zm_v",
  };
  for (const char* text : invalid) EXPECT_EQ(base64_decode(text), std::nullopt) << text;
}

TEST(Base64Test, StrictDecoderNamesTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zg", "invalid length 2: not a multiple of 4"}, {"Zm\n9", "invalid byte 10 at offset 2"},
      {"data:ima", "invalid byte 58 at offset 4"},     {"Zh==", "invalid last symbol at offset 1"},
      {"Zg==Zg==", "invalid byte 61 at offset 2"},
  };
  for (const auto& [text, why] : cases) {
    auto r = base64_decode_strict(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), why) << text;
  }
}

}  // namespace
}  // namespace zorvane::base
