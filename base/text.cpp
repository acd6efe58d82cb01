/*
 * Walks UTF-8 strings one scalar value at a time. sequence_length is the single validator that the
 * decoder, counters and cutters share, so they agree on where a character ends and all treat an
 * invalid byte as a one-byte unit. decode_utf8 and append_utf8 convert between bytes and char32_t,
 * putting U+FFFD for anything that is not a scalar value. trim, collapse_white_space and
 * normalize_sentence_text scan with decode_utf8 but keep the original bytes. utf8_append_lossy
 * repairs input that arrives in pieces, and to_lower_unicode repairs its input before passing it
 * to ICU.
 */
#include "base/text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace zorvane::base::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

// Second-byte bounds narrower than 0x80–0xBF let sequence_length reject overlong forms, surrogates
// and values past U+10FFFF.
bool is_continuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

// Length of the well-formed sequence at `pos`, or 0 when the bytes there are not one.
// Overlong forms, surrogates and values above U+10FFFF are refused.
std::size_t sequence_length(std::string_view s, std::size_t pos) {
  // Callers must keep pos below s.size(), because at(0) is read unconditionally; left guards the
  // later bytes.
  const std::size_t left = s.size() - pos;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const unsigned char b0 = at(0);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && is_continuation(at(1)) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    // Example: E0 80 AF would be an overlong slash and fails the 0xA0 lower bound; ED A0 80 would
    // be a surrogate and fails the 0x9F upper bound.
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    return is_continuation(at(1), lo, hi) && is_continuation(at(2)) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    // F0 needs a second byte of at least 0x90 to avoid overlong forms, and F4 stops at 0x8F so the
    // value cannot exceed U+10FFFF.
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return is_continuation(at(1), lo, hi) && is_continuation(at(2)) && is_continuation(at(3)) ? 4
                                                                                              : 0;
  }
  return 0;
}

// Byte length of the unit decode_utf8 would step over at `pos`.
std::size_t step_length(std::string_view s, std::size_t pos) {
  const std::size_t n = sequence_length(s, pos);
  // An invalid byte counts as a one-byte unit, matching how far decode_utf8 advances, so counts
  // and cuts line up with decoding.
  return n == 0 ? 1 : n;
}

}  // namespace

// The Unicode White_Space code points: fourteen are listed here, and U+2000–U+200A in the default
// branch make twenty-five in all.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = sequence_length(s, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

char32_t decode_utf8(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) return kReplacement;
  const std::size_t n = sequence_length(s, pos);
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i]));
  };
  char32_t c = kReplacement;
  switch (n) {
    case 1:
      c = b(0);
      break;
    case 2:
      // Example: E2 82 AC gives (0x2 << 12) | (0x02 << 6) | 0x2C = 0x20AC.
      c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      break;
    case 3:
      c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      break;
    case 4:
      c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
      break;
    default:
      break;
  }
  // An invalid byte advances by one, so a cut sequence such as E6 97 followed by z yields two
  // U+FFFD results.
  pos += n == 0 ? 1 : n;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF are not scalar values and cannot be encoded, so they
  // become U+FFFD.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string_view trim(std::string_view s) {
  // begin starts at s.size() as an unset marker, and end tracks the byte just past the last
  // non-white character.
  std::size_t begin = s.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    if (!is_white_space(decode_utf8(s, pos))) {
      if (begin == s.size()) begin = start;
      end = pos;
    }
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view{};
}

std::string collapse_white_space(std::string_view s) {
  const std::string_view t = trim(s);
  std::string out;
  out.reserve(t.size());
  bool in_run = false;
  for (std::size_t pos = 0; pos < t.size();) {
    const std::size_t start = pos;
    // White space only sets the flag. The single U+0020 is written when the next non-white
    // character arrives, and because the text was trimmed first, no run sits at either end.
    if (is_white_space(decode_utf8(t, pos))) {
      in_run = true;
      continue;
    }
    if (in_run) out.push_back(' ');
    in_run = false;
    // The original bytes, so that a stray invalid byte passes through unchanged.
    out.append(t.substr(start, pos - start));
  }
  return out;
}

std::size_t count_chars(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); pos += step_length(s, pos)) ++count;
  return count;
}

std::string truncate_chars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) pos += step_length(s, pos);
  return std::string(s.substr(0, pos));
}

std::string_view cut_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t next = pos + step_length(s, pos);
    if (next > max_bytes) break;
    pos = next;
  }
  return s.substr(0, pos);
}

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = lower_ascii(ch);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

std::string_view trim_bytes(std::string_view s, std::string_view blanks) {
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::size_t utf8_append_lossy(std::string& out, std::string_view in) {
  out.reserve(out.size() + in.size());
  const std::size_t n = in.size();
  std::size_t run = 0;  // start of the valid bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    // Most of a stream is ASCII: skip it eight bytes at a time.
    std::uint64_t word;
    // The mask tests the top bit of every byte, so byte order does not matter, and memcpy avoids
    // an unaligned 8-byte load.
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
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    }
    std::size_t k = 1;
    if (len > 0) {
      // k counts the bytes that fit the sequence so far; the loop stops at the first byte that
      // does not fit or at the end of input.
      while (k < len && i + k < n) {
        const auto c = static_cast<unsigned char>(in[i + k]);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
        ++k;
      }
      if (k == len) {
        i += len;
        continue;
      }
      // Input ran out while the sequence was still valid. The bytes before it are copied and its
      // length is reported: for "a" E2 82 the call returns 2 and copies only a.
      if (i + k == n) {
        out.append(in.substr(run, i - run));
        return n - i;
      }
    }
    // Example: E2 82 followed by z replaces E2 82 with one U+FFFD and resumes at z, while a lone
    // FF or a stray continuation byte gets one replacement each.
    out.append(in.substr(run, i - run));
    out.append(kReplacementBytes);
    i += k;
    run = i;
  }
  out.append(in.substr(run));
  return 0;
}

std::string utf8_lossy(std::string_view in) {
  std::string out;
  if (std::size_t tail = utf8_append_lossy(out, in); tail > 0) out.append(kReplacementBytes);
  return out;
}

std::string to_lower_unicode(std::string_view s) {
  // ICU wants well-formed input; the lossy pass keeps its error paths out of reach.
  std::string in;
  in.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) append_utf8(in, decode_utf8(s, pos));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return to_lower_ascii(in);
  // The 16 spare bytes cover small growth, such as U+0130 lowering to i plus U+0307, which turns
  // two bytes into three.
  std::string out(in.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                           in.data(), static_cast<int32_t>(in.size()), &status);
    // On overflow ICU reports the needed length in n, so the buffer is resized to exactly that
    // before the second attempt.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return to_lower_ascii(in);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return to_lower_ascii(in);
}

namespace {

bool is_direction_mark(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string normalize_sentence_text(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // Marks are dropped before white space is collapsed, so a mark between two spaces leaves one
    // run, and a mark between letters joins them.
    if (is_direction_mark(decode_utf8(text, pos))) continue;
    // The original bytes, so that a stray invalid byte passes through unchanged.
    kept.append(text.substr(start, pos - start));
  }
  return collapse_white_space(kept);
}

}  // namespace zorvane::base::text
