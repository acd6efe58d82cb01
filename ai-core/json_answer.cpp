/*
 * Parses a model's text answer into one of three records (page image, page lines, word analysis)
 * with a strict JSON reader written for the purpose. read_answer trims the answer and cuts it to
 * the span from the first '{' to the last '}'. It then calls the matching read_record, which
 * drives Reader::read_struct with a field list and a callback that reads the field at a given
 * index. Reader holds one position, a nesting depth and the first error message. Each of its
 * methods returns false on failure, and that first message, with its line and column, becomes the
 * text of an InvalidResponse error. Unknown keys are skipped, while duplicate keys, missing
 * required fields and anything after the record fail.
 */
#include "ai-core/json_answer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"

namespace zorvane::ai_core {
namespace {

// Nesting deeper than this many arrays and objects fails with "recursion limit exceeded". This
// bounds the mutual recursion of read_seq, read_struct and skip_value.
constexpr int kMaxDepth = 128;

// A parsed JSON number in one of three forms, where only the field matching kind holds a value.
// Negative is used for integers below zero that fit in int64, while -0 is stored as Unsigned 0.
struct Number {
  enum class Kind { Unsigned, Negative, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// One expected key of a record. A required key that has not appeared when the object closes fails
// with "missing field".
struct FieldSpec {
  std::string_view key;
  bool required;
};

// Quotes a string for an error message, escaping quote, backslash, newline, CR, tab and other
// bytes below 0x20. Bytes at or above 0x80 pass through unchanged.
std::string quote_for_message(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// A strict reader that reads records straight from the text, so that each message can
// name the line and column where reading stopped: the last byte taken, or the byte it
// looked at and refused.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // The error string doubles as the failure flag: fail_at sets it once and nothing clears it.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool at_end() const { return pos_ >= s_.size(); }

  // Called after the record. Only white space may follow, else "trailing characters" is reported
  // at the first extra byte.
  bool expect_end() {
    skip_ws();
    if (!at_end()) return fail_peek("trailing characters");
    return true;
  }

  // ---- typed values (white space before them already skipped by the callers below)

  bool read_string(std::string& out) {
    skip_ws();
    // Any other first byte goes to type_error, which reads the value so the message can name its
    // type.
    if (peek() == '"') {
      ++pos_;
      return parse_string(&out);
    }
    return type_error("a string");
  }

  bool read_optional_string(std::optional<std::string>& out) {
    skip_ws();
    // Only the keyword null clears the optional. Anything else must be a string, so a number here
    // reports "expected a string".
    if (peek() == 'n') {
      ++pos_;
      if (!parse_ident("ull")) return false;
      out.reset();
      return true;
    }
    out.emplace();
    return read_string(*out);
  }

  bool read_u32(std::uint32_t& out) {
    skip_ws();
    int c = peek();
    // The first byte is checked before parse_number, so a non-number value gets a type message
    // such as "invalid type: string "x", expected u32".
    if (c != '-' && !(c >= '0' && c <= '9')) return type_error("u32");
    Number n;
    if (!parse_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::Unsigned:
        // For example, 4294967296 parses as Unsigned but exceeds the u32 maximum. It fails with
        // "invalid value: integer `4294967296`, expected u32". Likewise -1 fails as Negative and
        // 1.0 fails as Float.
        if (n.u > std::numeric_limits<std::uint32_t>::max()) {
          return fail(fmt::format("invalid value: integer `{}`, expected u32", n.u));
        }
        out = static_cast<std::uint32_t>(n.u);
        return true;
      case Number::Kind::Negative:
        return fail(fmt::format("invalid value: integer `{}`, expected u32", n.i));
      case Number::Kind::Float:
        return fail(fmt::format("invalid type: floating point `{}`, expected u32", n.f));
    }
    return false;
  }

  // Reads a JSON array, calling read_element once per element. enter raises depth and the closing
  // bracket lowers it. On failure the reader is not reused, so depth is left as it was.
  template <class F>
  bool read_seq(F&& read_element) {
    skip_ws();
    if (peek() != '[') return type_error("a sequence");
    if (!enter()) return false;
    skip_ws();
    // An empty array returns at once, without calling read_element.
    if (peek() == ']') {
      ++pos_;
      --depth_;
      return true;
    }
    for (;;) {
      if (!read_element()) return false;
      skip_ws();
      int c = peek();
      if (c == ',') {
        ++pos_;
        skip_ws();
        // A comma directly followed by ']' is refused, so [1,] fails at the bracket.
        if (peek() == ']') return fail_peek("trailing comma");
        continue;
      }
      if (c == ']') {
        ++pos_;
        --depth_;
        return true;
      }
      // peek gives -1 past the end, so a truncated array gets an EOF message rather than a
      // complaint about a byte.
      if (c < 0) return fail("EOF while parsing a list");
      return fail_peek("expected `,` or `]`");
    }
  }

  // Clearing first makes the vector hold only this array's strings. emplace_back adds the slot
  // before the read, so a failing element leaves a partial entry.
  bool read_string_seq(std::vector<std::string>& out) {
    out.clear();
    return read_seq([&] { return read_string(out.emplace_back()); });
  }

  // Reads an object as the record `name`; `read_field(i)` reads the value of fields[i].
  template <class F>
  bool read_struct(std::string_view name, std::initializer_list<FieldSpec> fields, F&& read_field) {
    skip_ws();
    if (peek() != '{') return type_error(fmt::format("struct {}", name));
    if (!enter()) return false;
    // Indexed like fields. It catches a listed key given twice and, once the object closes, a
    // required key that never came.
    std::vector<bool> seen(fields.size(), false);
    skip_ws();
    for (;;) {
      int c = peek();
      if (c == '}') break;  // only before the first key: a comma checks for it itself
      if (c < 0) return fail("EOF while parsing an object");
      if (c != '"') return fail_peek("key must be a string");
      ++pos_;
      std::string key;
      if (!parse_string(&key)) return false;
      std::size_t index = 0;
      while (index < fields.size() && fields.begin()[index].key != key) ++index;
      // The key lookup is a linear scan, and a key not in the list ends with index equal to
      // fields.size(). Duplicates are checked only for listed keys, so an unknown key may repeat.
      if (index < fields.size() && seen[index]) {
        return fail(fmt::format("duplicate field `{}`", key));
      }
      // The colon is required after unknown keys too. Their values are then fully parsed by
      // skip_value and dropped.
      if (!colon()) return false;
      if (index < fields.size()) {
        seen[index] = true;
        if (!read_field(index)) return false;
      } else if (!skip_value()) {
        return false;
      }
      skip_ws();
      c = peek();
      if (c == ',') {
        ++pos_;
        skip_ws();
        if (peek() == '}') return fail_peek("trailing comma");
        continue;
      }
      if (c == '}') break;
      if (c < 0) return fail("EOF while parsing an object");
      return fail_peek("expected `,` or `}`");
    }
    // Both breaks leave peek at '}', so this step takes exactly the closing brace.
    ++pos_;  // the closing brace
    --depth_;
    std::size_t i = 0;
    for (const FieldSpec& f : fields) {
      if (f.required && !seen[i]) return fail(fmt::format("missing field `{}`", f.key));
      ++i;
    }
    return true;
  }

 private:
  // Returns the byte as 0 to 255, or -1 at the end, so callers can tell the end of text apart from
  // any byte.
  int peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }

  bool fail_at(std::size_t consumed, std::string_view message) {
    if (error_.empty()) {
      std::size_t line = 1;
      std::size_t line_start = 0;
      for (std::size_t i = 0; i < consumed; ++i) {
        if (s_[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
      }
      error_ = fmt::format("{} at line {} column {}", message, line, consumed - line_start);
    }
    return false;
  }
  // After the last byte taken.
  bool fail(std::string_view message) { return fail_at(pos_, message); }
  // At the byte looked at.
  bool fail_peek(std::string_view message) {
    // Counts the byte looked at as taken, so at pos 3 the column is 4. The clamp to the text size
    // makes this equal to fail at the end of the text.
    return fail_at(std::min(pos_ + 1, s_.size()), message);
  }

  bool enter() {
    // Depth is checked before the bracket is taken, so the message points at the bracket that goes
    // one level too deep.
    if (++depth_ > kMaxDepth) return fail_peek("recursion limit exceeded");
    ++pos_;
    return true;
  }

  bool colon() {
    skip_ws();
    int c = peek();
    if (c == ':') {
      ++pos_;
      return true;
    }
    if (c < 0) return fail("EOF while parsing an object");
    return fail_peek("expected `:`");
  }

  // Matches the rest of a keyword after its first byte was taken, e.g. "ull" after 'n'.
  bool parse_ident(std::string_view rest) {
    for (char expected : rest) {
      int c = peek();
      if (c < 0) return fail("EOF while parsing a value");
      if (c != static_cast<unsigned char>(expected)) return fail_peek("expected ident");
      ++pos_;
    }
    return true;
  }

  // Reads exactly four hex digits of either case, e.g. 00e9 gives 0xE9. A non-hex byte fails as
  // "invalid escape".
  bool hex4(std::uint32_t& value) {
    value = 0;
    for (int k = 0; k < 4; ++k) {
      int c = peek();
      if (c < 0) return fail("EOF while parsing a string");
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail_peek("invalid escape");
      }
      ++pos_;
      value = value * 16 + digit;
    }
    return true;
  }

  // After the opening quote. `out` null: check only.
  bool parse_string(std::string* out) {
    // Copies each run of plain bytes in one append. Then it handles the byte that stopped the run:
    // a closing quote, a backslash, a control byte or the end.
    for (;;) {
      std::size_t run = pos_;
      while (pos_ < s_.size()) {
        auto c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      std::string_view chunk = s_.substr(run, pos_ - run);
      // Each run is checked as UTF-8 on its own. Runs break only at ASCII bytes, so a valid
      // multibyte character is never split between two runs.
      if (!base::text::is_valid_utf8(chunk)) return fail("invalid unicode code point");
      if (out != nullptr) out->append(chunk);
      int c = peek();
      if (c < 0) return fail("EOF while parsing a string");
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') {
        // Raw bytes below 0x20 may not appear inside a string; they must be escaped.
        return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
      }
      ++pos_;
      c = peek();
      if (c < 0) return fail("EOF while parsing a string");
      // The escape letter is taken before the switch, so "invalid escape" for an unknown letter
      // points just after it.
      ++pos_;
      char simple = 0;
      switch (c) {
        case '"':
          simple = '"';
          break;
        case '\\':
          simple = '\\';
          break;
        case '/':
          simple = '/';
          break;
        case 'b':
          simple = '\b';
          break;
        case 'f':
          simple = '\f';
          break;
        case 'n':
          simple = '\n';
          break;
        case 'r':
          simple = '\r';
          break;
        case 't':
          simple = '\t';
          break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          // A low surrogate with no high surrogate before it is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (peek() != '\\') return fail("unexpected end of hex escape");
            ++pos_;
            if (peek() != 'u') return fail("unexpected end of hex escape");
            ++pos_;
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out != nullptr) base::text::append_utf8(*out, static_cast<char32_t>(cp));
          // The code point is already appended as UTF-8, so continue skips the push_back below.
          continue;
        }
        default:
          return fail("invalid escape");
      }
      if (out != nullptr) out->push_back(simple);
    }
  }

  // Requires at least one ASCII digit. With none, the message tells the end of text apart from a
  // wrong byte.
  bool digits() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == start) {
      if (at_end()) return fail("EOF while parsing a value");
      return fail_peek("invalid number");
    }
    return true;
  }

  bool parse_number(Number& n) {
    std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    std::size_t int_start = pos_;
    // A leading zero must stand alone: 0 and 0.5 pass, while 01 fails at its second digit.
    if (peek() == '0') {
      ++pos_;
      int c = peek();
      if (c >= '0' && c <= '9') return fail_peek("invalid number");
    } else if (!digits()) {
      return false;
    }
    std::size_t int_end = pos_;
    bool is_float = false;
    if (peek() == '.') {
      ++pos_;
      is_float = true;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      is_float = true;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return false;
    }
    if (!is_float) {
      std::uint64_t magnitude = 0;
      // from_chars gets only the digits. It fails above 2^64-1, and such integers fall through to
      // the floating-point path below.
      auto [ptr, ec] = std::from_chars(s_.data() + int_start, s_.data() + int_end, magnitude);
      if (ec == std::errc()) {
        if (!negative) {
          n.kind = Number::Kind::Unsigned;
          n.u = magnitude;
          return true;
        }
        // -0 is stored as unsigned zero, not as Negative.
        if (magnitude == 0) {
          n.kind = Number::Kind::Unsigned;
          n.u = 0;
          return true;
        }
        // The bound is 2^63, so -9223372036854775808 fits. 0 - magnitude wraps in unsigned
        // arithmetic, and the cast turns it into the negative value. -9223372036854775809 falls
        // through to Float.
        if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
          n.kind = Number::Kind::Negative;
          n.i = static_cast<std::int64_t>(0 - magnitude);
          return true;
        }
      }
    }
    // Fractions, exponents and integers too large for 64 bits.
    std::string copy(s_.substr(start, pos_ - start));
    n.kind = Number::Kind::Float;
    // strtod needs a null-terminated copy, since the view has no terminator. A value such as 1e400
    // gives infinity and fails below.
    n.f = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(n.f)) return fail("number out of range");
    return true;
  }

  // Checks one value of any type and throws it away; it is used for unknown keys. Containers
  // recurse through read_seq and through read_struct with an empty field list, so the depth limit
  // applies and every key inside is treated as unknown.
  bool skip_value() {
    skip_ws();
    int c = peek();
    switch (c) {
      case -1:
        return fail("EOF while parsing a value");
      case '"':
        ++pos_;
        return parse_string(nullptr);
      case 't':
        ++pos_;
        return parse_ident("rue");
      case 'f':
        ++pos_;
        return parse_ident("alse");
      case 'n':
        ++pos_;
        return parse_ident("ull");
      case '[':
        return read_seq([&] { return skip_value(); });
      case '{':
        return read_struct("", {}, [](std::size_t) { return true; });
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n;
          return parse_number(n);
        }
        return fail_peek("expected value");
    }
  }

  // Reads the value that is there to name it in the message.
  bool type_error(std::string_view expected) {
    // Scalars are consumed so the message can quote them, and the position lands after the value.
    // Arrays and objects are not read, so the message points at their opening bracket.
    int c = peek();
    switch (c) {
      case -1:
        return fail("EOF while parsing a value");
      case 'n':
        ++pos_;
        if (!parse_ident("ull")) return false;
        return fail(fmt::format("invalid type: null, expected {}", expected));
      case 't':
        ++pos_;
        if (!parse_ident("rue")) return false;
        return fail(fmt::format("invalid type: boolean `true`, expected {}", expected));
      case 'f':
        ++pos_;
        if (!parse_ident("alse")) return false;
        return fail(fmt::format("invalid type: boolean `false`, expected {}", expected));
      case '"': {
        ++pos_;
        std::string value;
        if (!parse_string(&value)) return false;
        return fail(fmt::format("invalid type: string {}, expected {}", quote_for_message(value),
                                expected));
      }
      case '[':
        return fail_peek(fmt::format("invalid type: sequence, expected {}", expected));
      case '{':
        return fail_peek(fmt::format("invalid type: map, expected {}", expected));
      default:
        break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n;
      if (!parse_number(n)) return false;
      switch (n.kind) {
        case Number::Kind::Unsigned:
          return fail(fmt::format("invalid type: integer `{}`, expected {}", n.u, expected));
        case Number::Kind::Negative:
          return fail(fmt::format("invalid type: integer `{}`, expected {}", n.i, expected));
        case Number::Kind::Float:
          return fail(fmt::format("invalid type: floating point `{}`, expected {}", n.f, expected));
      }
    }
    // Any other byte, such as a letter, cannot start a JSON value.
    return fail_peek("expected value");
  }

  // A view of the answer text, so that text must outlive the Reader.
  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
};

// Callback indices follow the order of the field list: 0 is source, 1 is translation.
bool read_record(Reader& r, ParagraphPair& out) {
  return r.read_struct("ParagraphPair", {{"source", true}, {"translation", true}},
                       [&](std::size_t i) {
                         return i == 0 ? r.read_string(out.source) : r.read_string(out.translation);
                       });
}

bool read_record(Reader& r, PageImageOutput& out) {
  return r.read_struct(
      "PageImageOutput", {{"source_language", false}, {"paragraphs", true}}, [&](std::size_t i) {
        // source_language may be absent or null. paragraphs is required, and each element is
        // appended before it is read.
        if (i == 0) return r.read_optional_string(out.source_language);
        out.paragraphs.clear();
        return r.read_seq([&] { return read_record(r, out.paragraphs.emplace_back()); });
      });
}

bool read_record(Reader& r, LineText& out) {
  return r.read_struct("LineText", {{"id", true}, {"text", true}}, [&](std::size_t i) {
    return i == 0 ? r.read_u32(out.id) : r.read_string(out.text);
  });
}

bool read_record(Reader& r, PageLinesOutput& out) {
  // There is only one field, so the index is not needed.
  return r.read_struct("PageLinesOutput", {{"lines", true}}, [&](std::size_t) {
    out.lines.clear();
    return r.read_seq([&] { return read_record(r, out.lines.emplace_back()); });
  });
}

bool read_record(Reader& r, WordAnalysisRaw& out) {
  return r.read_struct("WordAnalysisRaw",
                       {{"surface_form", true},
                        {"lemma", false},
                        {"part_of_speech", false},
                        {"meaning", true},
                        {"other_meanings", false},
                        {"transliteration", false},
                        {"grammar", false},
                        {"root", false},
                        {"notes", false}},
                       [&](std::size_t i) {
                         switch (i) {
                           case 0:
                             return r.read_string(out.surface_form);
                           case 1:
                             return r.read_optional_string(out.lemma);
                           case 2:
                             return r.read_optional_string(out.part_of_speech);
                           case 3:
                             return r.read_string(out.meaning);
                           case 4:
                             return r.read_string_seq(out.other_meanings);
                           case 5:
                             return r.read_optional_string(out.transliteration);
                           case 6:
                             return r.read_optional_string(out.grammar);
                           case 7:
                             return r.read_optional_string(out.root);
                           // The default case covers index 8, notes, the last of the nine listed
                           // fields.
                           default:
                             return r.read_optional_string(out.notes);
                         }
                       });
}

template <class T>
AiResult<T> read_answer(std::string_view answer) {
  // The answer is cut to the span from the first '{' to the last '}', so text around the object is
  // ignored: Here: {"lines":[]} ok is read as {"lines":[]}. Without such a pair, the whole trimmed
  // text is read.
  std::string_view text = base::text::trim(answer);
  std::size_t open = text.find('{');
  std::size_t close = text.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    text = text.substr(open, close - open + 1);
  }
  Reader reader(text);
  T record{};
  if (read_record(reader, record) && reader.expect_end()) return record;
  return base::err(AiError::invalid_response("could not parse JSON (" + reader.error() + ")"));
}

}  // namespace

// Explicit specializations for the three answer records, each forwarding to read_answer.
template <>
AiResult<PageImageOutput> parse_json_answer<PageImageOutput>(std::string_view answer) {
  return read_answer<PageImageOutput>(answer);
}
template <>
AiResult<PageLinesOutput> parse_json_answer<PageLinesOutput>(std::string_view answer) {
  return read_answer<PageLinesOutput>(answer);
}
template <>
AiResult<WordAnalysisRaw> parse_json_answer<WordAnalysisRaw>(std::string_view answer) {
  return read_answer<WordAnalysisRaw>(answer);
}

}  // namespace zorvane::ai_core
