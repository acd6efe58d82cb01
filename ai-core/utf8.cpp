/*
 * Copies UTF-8 lossily. utf8_append_lossy copies valid runs into `out` and replaces each invalid
 * sequence with U+FFFD. It stops before an unfinished sequence at the end and returns that
 * sequence's length, so the caller can try it again with more bytes. utf8_lossy treats such a tail
 * as one more replacement, and utf8_valid reuses the same scan.
 */
#include "ai-core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace zorvane::ai_core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::size_t utf8_append_lossy(std::string& out, std::string_view in) {
  out.reserve(out.size() + in.size());
  const std::size_t n = in.size();
  // Valid bytes are copied in one append when a replacement or the end is reached, not one at a
  // time.
  std::size_t run = 0;  // start of the valid bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    // Most of a stream is ASCII: skip it eight bytes at a time.
    std::uint64_t word;
    // memcpy reads eight possibly unaligned bytes, and the mask tests the high bit of each one.
    while (i + 8 <= n &&
           (std::memcpy(&word, in.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) {
      i += 8;
    }
    if (i == n) break;
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // Bytes 80 to C1 and F5 to FF keep len 0 and are replaced alone, one U+FFFD each.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      // Only the second byte's range is narrowed. For example, ED A0 fails at the second byte,
      // because A0 is above 9F.
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    }
    std::size_t k = 1;
    if (len > 0) {
      while (k < len && i + k < n) {
        const auto c = static_cast<unsigned char>(in[i + k]);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
        ++k;
      }
      if (k == len) {
        i += len;
        continue;
      }
      // Input ran out while the sequence was still valid, so only the run before it is copied. For
      // example, "ab\xE2\x98" appends "ab" and returns 2.
      if (i + k == n) {
        out.append(in.substr(run, i - run));
        return n - i;
      }
    }
    out.append(in.substr(run, i - run));
    out.append(kReplacement);
    // One replacement covers the lead byte and the valid continuation bytes before the bad one. So
    // "\xE2\x98 " gives one U+FFFD, and the space is then copied normally.
    i += k;
    run = i;
  }
  out.append(in.substr(run));
  return 0;
}

std::string utf8_lossy(std::string_view in) {
  std::string out;
  // An unfinished tail at the end of the whole input becomes one more U+FFFD.
  if (std::size_t tail = utf8_append_lossy(out, in); tail > 0) out.append(kReplacement);
  return out;
}

// ASCII-only input is valid without copying. At the first byte of 0x80 or above, the full scan
// decides: the input is valid only if nothing was held back and the copy matches it byte for byte.
bool utf8_valid(std::string_view in) {
  for (unsigned char c : in) {
    if (c >= 0x80) {
      std::string copy;
      return utf8_append_lossy(copy, in) == 0 && copy == in;
    }
  }
  return true;
}

}  // namespace zorvane::ai_core
