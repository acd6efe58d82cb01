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
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace zorvane::base::url

namespace zorvane::base::url {

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

bool alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void escape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}
}  // namespace

std::string encode_path_segment(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      escape(out, c);
    }
  }
  return out;
}

std::string form_encode(
    std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  auto add = [&](std::string_view text) {
    for (unsigned char c : text) {
      if (alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        escape(out, c);
      }
    }
  };
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    add(name);
    out.push_back('=');
    add(value);
  }
  return out;
}

}  // namespace zorvane::base::url
