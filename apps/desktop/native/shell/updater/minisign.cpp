/*
 * Reads minisign public keys and checks minisign signatures with OpenSSL. Both inputs arrive as
 * whole files wrapped in base64; each is decoded, split into lines by lines_of, and its payload
 * line decoded again into fixed-size fields. verify_signature checks the Ed25519 signature over
 * the data (or over its BLAKE2b-512 digest in the prehashed form). It then checks a second, global
 * signature over that signature followed by the trusted comment, and returns the comment only when
 * both checks pass.
 */
#include "native/shell/updater/minisign.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "base/crypto.hpp"

namespace zorvane::shell::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on '\n' and strips one trailing '\r'. A final newline adds no empty last line, but blank
// lines in between are kept, so "a\r\n\nb\n" gives "a", "", "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// `signature` must point at 64 bytes. The digest argument is null because Ed25519 is checked in
// one pass over the whole message by EVP_DigestVerify.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message,
                    const std::uint8_t* signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), signature, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// On success this gives the 64 raw digest bytes, not hex.
std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(md), len);
}

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

// The payload is 42 bytes: 2 for the algorithm, 8 for the key id, then 32 for the Ed25519 key,
// which is where the offsets 2 and 10 in the copies come from.
base::Result<PublicKey, std::string> read_public_key(std::string_view text) {
  const auto file = base::base64_decode(text);
  if (!file) return base::err(std::string(kInvalidEncoding));
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return base::err(std::string(kInvalidEncoding));
  }
  const auto raw = base::base64_decode(lines[1]);
  if (!raw || raw->size() != 42) return base::err(std::string(kInvalidEncoding));
  if (raw->compare(0, 2, "Ed") != 0) return base::err(std::string(kUnexpectedAlgorithm));
  PublicKey key;
  std::copy_n(bytes(*raw) + 2, 8, key.key_id.begin());
  std::copy_n(bytes(*raw) + 10, 32, key.key.begin());
  return key;
}

base::Result<std::string, std::string> verify_signature(std::string_view data, const PublicKey& key,
                                                        std::string_view signature) {
  const auto file = base::base64_decode(signature);
  if (!file) return base::err(std::string(kSignatureNotBase64));
  const auto lines = lines_of(*file);
  // Expected lines: untrusted comment, signature, trusted comment, global signature; any lines
  // after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return base::err(std::string(kInvalidEncoding));
  }
  const auto sig = base::base64_decode(lines[1]);
  const auto global = base::base64_decode(lines[3]);
  // 74 is 2 algorithm bytes + 8 key-id bytes + a 64-byte signature; the global signature is a bare
  // 64 bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) {
    return base::err(std::string(kInvalidEncoding));
  }
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return base::err(std::string(kUnsupportedAlgorithm));
  // The key id is compared before any signature check, so a file made with another key reports
  // kOtherKey rather than a failed check.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), bytes(*sig) + 2)) {
    return base::err(std::string(kOtherKey));
  }
  std::optional<std::string> digest;
  if (prehashed) {
    digest = blake2b512(data);
    if (!digest) return base::err(std::string(kVerificationFailed));
  }
  const std::uint8_t* ed_signature = bytes(*sig) + 10;
  // `digest` is dereferenced only in the prehashed case, where it was just set.
  if (!ed25519_verify(key.key, prehashed ? std::string_view(*digest) : data, ed_signature)) {
    return base::err(std::string(kVerificationFailed));
  }
  // The trusted comment is signed together with the signature it follows.
  const std::string trusted(lines[2].substr(kTrusted.size()));
  // The raw 64 signature bytes, not their base64 text, come first, followed by the comment text
  // without its prefix.
  std::string signed_part(reinterpret_cast<const char*>(ed_signature), 64);
  signed_part += trusted;
  if (!ed25519_verify(key.key, signed_part, bytes(*global))) {
    return base::err(std::string(kVerificationFailed));
  }
  return trusted;
}

}  // namespace zorvane::shell::updater
