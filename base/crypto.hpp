#pragma once
// SHA-256 and base64 over OpenSSL's EVP interface.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zorvane::base {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Lower-case hex of the bytes so far; the object then starts a new, empty hash.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha256_hex(std::string_view bytes);

std::string base64_encode(std::string_view bytes);
// Standard alphabet with padding (RFC 4648, section 4): no white space, no other
// alphabet, unused bits zero. The error names the first fault.
Result<std::string, std::string> base64_decode_strict(std::string_view text);
// The same, nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace zorvane::base
