/*
 * Makes random version-4 UUID strings from 16 bytes taken from getrandom, with OpenSSL's
 * RAND_bytes as fallback, and aborts the process if neither source gives bytes.
 */
#include "base/ids.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>
#include <openssl/rand.h>

namespace zorvane::base {
namespace {

// getrandom can return fewer bytes than asked or be interrupted (EINTR), so the loop asks again
// for the rest; any other error returns false.
bool fill_from_kernel(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  if (!fill_from_kernel(b.data(), b.size()) &&
      RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // An id that is not random could collide with stored records; there is no sound fallback.
    std::abort();
  }
  // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10: 0xFF turns into
  // 0x4F and 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The bytes print as 32 lower-case hex digits grouped 8-4-4-4-12.
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

}  // namespace zorvane::base
