/*
 * Converts between raw bytes and percent-encoded URL text. One decoder and three encoders sit on a
 * shared encode_into, and the encoders differ only in the predicate that decides which bytes pass
 * through unchanged. Form encoding also joins name=value pairs with "&" and can write a space as
 * "+".
 */
#include "base/url.hpp"

namespace zorvane::base::url {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after the '%'. With fewer left, or with either one not
    // hexadecimal, the '%' is copied as an ordinary byte and scanning resumes at the next
    // character, so "%zz%41" gives "%zzA".
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The two digits give 0..255, for example "%e4" gives 14*16+4 = 228.
        out.push_back(static_cast<char>(hi * 16 + lo));
        // This skips both digits here, and the loop's ++i then moves past the second one.
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

bool alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Appends `s` with every byte `keeps` refuses as %XX (a space as "+" where asked).
template <class Keeps>
void encode_into(std::string& out, std::string_view s, Keeps keeps, bool space_as_plus = false) {
  // Iterating as unsigned char keeps c >> 4 and c & 15 within 0..15 as kHex indexes, even for
  // bytes above 0x7f.
  for (unsigned char c : s) {
    if (keeps(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && space_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

bool unreserved(unsigned char c) {
  return alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool path_character(unsigned char c) {
  static constexpr std::string_view kEncoded = " \"#<>?`{}/%\\";
  // Control bytes, 0x7f and every byte above it are always escaped. Among printable bytes only the
  // listed ones are escaped, '%' included, so decoding gives back exactly the input.
  return c >= 0x20 && c < 0x7f && kEncoded.find(static_cast<char>(c)) == std::string_view::npos;
}

bool form_character(unsigned char c) {
  return alnum(c) || c == '*' || c == '-' || c == '.' || c == '_';
}
}  // namespace

std::string encode_keeping_unreserved(std::string_view s) {
  std::string out;
  encode_into(out, s, unreserved);
  return out;
}

std::string encode_keeping_path_characters(std::string_view s) {
  std::string out;
  encode_into(out, s, path_character);
  return out;
}

std::string form_encode(std::span<const FormPair> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Testing out instead of keeping a counter works because each pair writes at least "=", so out
    // is empty only before the first pair.
    if (!out.empty()) out.push_back('&');
    encode_into(out, name, form_character, true);
    out.push_back('=');
    encode_into(out, value, form_character, true);
  }
  return out;
}

}  // namespace zorvane::base::url
