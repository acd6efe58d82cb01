/*
 * Places the text of an AI answer onto the geometry of the recognized OCR lines. align_ai_lines
 * pairs each line with the answer entry whose id is the line's 1-based index, and splits that
 * entry's text into tokens at white space. aligned_words then assigns runs of tokens to the line's
 * word boxes by dynamic programming over character shares. split_tokens_over_box lays the tokens
 * out inside each box, or across the whole line when alignment is not possible, in proportion to
 * their character counts, mirrored for right-to-left text.
 */
#include "native/ocr/align.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <unicode/uchar.h>

#include "base/text.hpp"
#include "native/ocr/languages.hpp"

namespace zorvane::ocr {

namespace {

std::u32string decode(std::string_view s) {
  std::u32string out;
  // decode_utf8 advances i past each code point itself.
  for (std::size_t i = 0; i < s.size();) out.push_back(base::text::decode_utf8(s, i));
  return out;
}

std::size_t char_count(std::string_view s) { return decode(s).size(); }

std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = base::text::decode_utf8(text, i);
    if (base::text::is_white_space(c)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      // The token keeps the original UTF-8 bytes of each code point.
      current.append(text.substr(start, i - start));
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool in_rtl_range(char32_t c) {
  // Code points in these ranges count toward right-to-left in right_to_left.
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

// ASCII letters, and from U+00AA up the letters of the scripts a book may hold.
bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c < 0xAA) return false;
  return u_isUAlphabetic(static_cast<UChar32>(c)) != 0;
}

bool right_to_left(const std::vector<std::string>& tokens) {
  std::size_t r = 0;
  std::size_t l = 0;
  for (const auto& t : tokens) {
    for (char32_t c : decode(t)) {
      if (in_rtl_range(c)) {
        ++r;
      } else if (is_letter(c)) {
        ++l;
      }
    }
  }
  // A strict majority is needed: for example, 3 right-to-left and 3 other letters give
  // left-to-right. Characters that are neither, such as digits, count for neither side.
  return r > l;
}

std::vector<OcrWord> aligned_words(const std::vector<std::string>& tokens, const OcrLine& line) {
  const std::size_t T = tokens.size();
  const std::size_t W = line.words.size();
  // Falls back to spreading all tokens over the line when there are no word boxes, fewer tokens
  // than boxes (each box needs one), or more than kMaxAlignedTokens tokens.
  if (W == 0 || T < W || T > kMaxAlignedTokens) return split_tokens_over_box(tokens, line.box);

  std::vector<double> C(T + 1, 0.0);
  double total = 0;
  for (const auto& t : tokens) total += static_cast<double>(char_count(t) + 1);
  for (std::size_t k = 1; k <= T; ++k) {
    // C[k] is the share of the first k tokens, each weighted by its characters plus one for the
    // space after it, so C[T] is 1. For example, "ab" and "c" weigh 3 and 2 out of 5, giving C =
    // 0, 0.6, 1.0.
    C[k] = C[k - 1] + static_cast<double>(char_count(tokens[k - 1]) + 1) / total;
  }
  constexpr double kFloor = 2.220446049250313e-16;
  double S = 0;
  for (const auto& w : line.words) S += w.box.w;
  // Keeps S positive and a number, so the division by S below is defined even when all widths are
  // zero.
  if (std::isnan(S) || S < kFloor) S = kFloor;

  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> D(W + 1, std::vector<double>(T + 1, inf));
  std::vector<std::vector<std::size_t>> B(W + 1, std::vector<std::size_t>(T + 1, 0));
  D[0][0] = 0;
  for (std::size_t j = 1; j <= W; ++j) {
    const double share = line.words[j - 1].box.w / S;
    // u stops at T - W + j so that each of the W - j remaining boxes can still get at least one
    // token.
    for (std::size_t u = j; u <= T - W + j; ++u) {
      for (std::size_t p = j - 1; p < u; ++p) {
        // The cost is the square of the gap between box j's token share (C[u] - C[p]) and its
        // share of the total word width.
        const double d = C[u] - C[p] - share;
        const double cost = D[j - 1][p] + d * d;
        if (cost < D[j][u]) {
          D[j][u] = cost;
          B[j][u] = p;
        }
      }
    }
  }
  std::vector<std::size_t> given(W + 1, 0);
  // Walks back from (W, T) through B to recover how many tokens each box received; each count is
  // at least 1.
  for (std::size_t j = W, u = T; j >= 1; --j) {
    given[j] = u - B[j][u];
    u = B[j][u];
  }
  std::vector<OcrWord> out;
  std::size_t next = 0;
  for (std::size_t j = 1; j <= W; ++j) {
    std::vector<std::string> part(tokens.begin() + static_cast<std::ptrdiff_t>(next),
                                  tokens.begin() + static_cast<std::ptrdiff_t>(next + given[j]));
    next += given[j];
    const auto& word = line.words[j - 1].box;
    // Each box's tokens take the word's x and width, but the line's y and height.
    for (auto& w : split_tokens_over_box(part, NormRect{word.x, line.box.y, word.w, line.box.h})) {
      out.push_back(std::move(w));
    }
  }
  return out;
}

}  // namespace

std::vector<OcrWord> split_tokens_over_box(const std::vector<std::string>& tokens,
                                           const NormRect& box) {
  if (tokens.empty()) return {};
  const bool rtl = right_to_left(tokens);
  // F counts all characters plus one separator between adjacent tokens. For example, "ab" and
  // "cde" give F = 1 + 2 + 3 = 6: "ab" starts at 0 with width 2/6, and "cde" starts at 3/6 with
  // width 3/6.
  std::size_t F = tokens.size() - 1;
  std::vector<std::size_t> counts;
  for (const auto& t : tokens) {
    counts.push_back(char_count(t));
    F += counts.back();
  }
  const double f = static_cast<double>(F);
  std::vector<OcrWord> out;
  std::size_t o = 0;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const double c = static_cast<double>(counts[k]);
    const double share = c / f;
    const double start = static_cast<double>(o) / f;
    OcrWord w;
    w.text = tokens[k];
    w.box.y = box.y;
    w.box.h = box.h;
    w.box.w = share * box.w;
    // Right-to-left mirrors the start, so the first token sits at the right end. For example,
    // start 0 and share 1/3 give x = box.x + box.w * 2/3.
    w.box.x = rtl ? box.x + box.w * ((1 - start) - share) : box.x + box.w * start;
    out.push_back(std::move(w));
    o += counts[k] + 1;
  }
  return out;
}

std::vector<OcrLine> align_ai_lines(const std::vector<OcrLine>& recognized,
                                    const std::vector<ai_core::LineText>& answer,
                                    const std::optional<std::string>& source_language) {
  std::vector<OcrLine> out;
  for (std::size_t i = 0; i < recognized.size(); ++i) {
    const auto& line = recognized[i];
    const ai_core::LineText* entry = nullptr;
    for (const auto& a : answer) {
      // With duplicate ids, the first matching entry wins.
      if (a.id == i + 1) {
        entry = &a;
        break;
      }
    }
    if (!entry) {
      // A line without an answer entry is kept as recognized, unless its text is empty.
      if (!line.text.empty()) out.push_back(line);
      continue;
    }
    std::string text =
        normalize_arabic_script_letters(base::text::trim(entry->text), source_language);
    // An answer that trims to empty drops the line entirely.
    if (text.empty()) continue;
    const auto tokens = tokens_of(text);
    OcrLine aligned;
    aligned.words = aligned_words(tokens, line);
    aligned.text = std::move(text);
    aligned.box = line.box;
    // Lines built from an answer get confidence 1.0, whatever the recognizer reported.
    aligned.confidence = 1.0f;
    out.push_back(std::move(aligned));
  }
  return out;
}

}  // namespace zorvane::ocr
