#pragma once
// Checks minisign signatures (Ed25519; the prehashed form signs the BLAKE2b-512
// of the file, the legacy form the file itself).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zorvane::shell::updater {

inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kOtherKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kSignatureNotBase64 =
    "the update signature could not be decoded: it must be the base64 text of the whole "
    "signature file that minisign made";

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `text` is the base64 text of a minisign public-key file.
base::Result<PublicKey, std::string> read_public_key(std::string_view text);

// Checks `data` against `signature`, the base64 text of a minisign signature
// file; gives the signature's trusted comment.
base::Result<std::string, std::string> verify_signature(std::string_view data, const PublicKey& key,
                                                        std::string_view signature);

}  // namespace zorvane::shell::updater
