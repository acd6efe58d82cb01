/*
 * Wraps an OpenSSL digest context for SHA-256 behind a hidden implementation, and provides base64
 * encoding plus a strict decoder that accepts only the one canonical encoding of each byte string;
 * the optional-returning decoder only drops the strict one's error text.
 */
#include "base/crypto.hpp"

#include <array>
#include <new>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace zorvane::base {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  // Creation or initialisation failure frees the context and throws bad_alloc, so every
  // constructed Sha256 holds a ready context.
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(impl_->ctx);
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

void Sha256::update(const void* data, std::size_t size) {
  // Empty input skips the OpenSSL call entirely.
  if (size > 0) EVP_DigestUpdate(impl_->ctx, data, size);
}

std::string Sha256::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, md.data(), &len);
  // Re-initialising right after finalising is what lets the same object start a fresh, empty hash.
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High nibble first, so byte 0xA5 becomes "a5".
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 0x0F]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex_digest();
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Every started group of three bytes takes four characters: 4 bytes reserve (4+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form a 24-bit value that is cut into four 6-bit alphabet indexes, highest first.
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A one- or two-byte tail is zero-filled to 24 bits; one byte yields two symbols and "==", two
    // bytes yield three symbols and "=".
    const unsigned v = (byte(i) << 16) | (rest == 2 ? byte(i + 1) << 8 : 0u);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Strict: length a multiple of four, padding only at the very end, and the
// unused bits of the last group zero, so every byte string has one encoding.
Result<std::string, std::string> base64_decode_strict(std::string_view text) {
  // A length that is not a multiple of four fails before any byte is decoded.
  if (text.size() % 4 != 0) {
    return err(fmt::format("invalid length {}: not a multiple of 4", text.size()));
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t pad = 0;
    if (last) {
      // Padding is looked for only in the last group; an '=' anywhere else reaches sextet and
      // fails as an invalid byte.
      if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    }
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Padded positions shift in six zero bits, so v always holds 24 bits and the byte extraction
      // below is the same for every group.
      if (k >= 4 - pad) {
        v <<= 6;
        continue;
      }
      const int s = sextet(text[i + k]);
      if (s < 0) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        return err(fmt::format("invalid byte {} at offset {}", byte, i + k));
      }
      v = (v << 6) | static_cast<unsigned>(s);
    }
    // With two pads the low four bits of the second symbol must be zero, with one pad the low two
    // bits of the third, so "QQ==" decodes but "QR==" is refused; the offset points at the last
    // real symbol.
    if ((pad == 2 && (v & 0xFFFF) != 0) || (pad == 1 && (v & 0xFF) != 0)) {
      return err(fmt::format("invalid last symbol at offset {}", i + 3 - pad));
    }
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  auto decoded = base64_decode_strict(text);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace zorvane::base
