/*
 * Chooses the recogniser's supported languages for a book's language tag and rewrites some Arabic
 * letter forms for Persian-family tags. Entries are matched to the tag by comparing primary
 * subtags, and every Arabic-script subtag is first folded onto "ar". The letter rewriting is
 * separate: it compares the whole tag and swaps fixed two-byte UTF-8 sequences in place.
 */
#include "native/ocr/languages.hpp"

#include <array>

#include "ai-core/languages.hpp"

namespace zorvane::ocr {

namespace {

// A book tagged with any of these primary subtags is read with the recogniser's Arabic entries.
constexpr std::array<std::string_view, 9> kArabicScript = {"ar", "fa", "ur",  "ps", "sd",
                                                           "ug", "ks", "ckb", "ota"};

// Cuts at the first '_' or '-', so "fa_IR" and "fa-IR" both give "fa". A tag with neither
// character is returned whole.
std::string_view primary_subtag(std::string_view tag) {
  return tag.substr(0, tag.find_first_of("_-"));
}

struct Replacement {
  std::string_view from;  // UTF-8 of one code point
  std::string_view to;
};

constexpr Replacement kYeh{"\u064A", "\u06CC"};
constexpr Replacement kAlefMaksura{"\u0649", "\u06CC"};
constexpr Replacement kKaf{"\u0643", "\u06A9"};
constexpr Replacement kTehMarbuta{"\u0629", "\u0647"};

std::string replace_all(std::string text, const Replacement& r) {
  // Every character here is two bytes, so a match never starts inside another character.
  std::size_t at = 0;
  while ((at = text.find(r.from, at)) != std::string::npos) {
    text.replace(at, r.from.size(), r.to);
    // Searching resumes after the inserted text, so it never rescans what was just written.
    at += r.to.size();
  }
  return text;
}

}  // namespace

AppResult<std::optional<std::vector<std::string>>> recognition_languages_for(
    const std::optional<std::string>& tag, const std::vector<std::string>& supported) {
  using Languages = std::optional<std::vector<std::string>>;
  // An empty tag is treated like no tag: no list is returned, and the supported entries are not
  // checked.
  if (!tag || tag->empty()) return Languages();
  std::string_view subtag = primary_subtag(*tag);
  for (auto arabic : kArabicScript) {
    if (subtag == arabic) subtag = "ar";
  }
  std::vector<std::string> kept;
  for (const auto& entry : supported) {
    // Each entry is compared by its part before the first '-', case-sensitively, so "EN" matches
    // nothing and "zh" keeps both Chinese entries.
    if (std::string_view(entry).substr(0, entry.find('-')) == subtag) kept.push_back(entry);
  }
  if (kept.empty()) {
    // The message names the language when a name is known for the tag, and otherwise shows the raw
    // tag.
    const auto name = ai_core::language_name_for_code(*tag);
    return base::err(AppError::unsupported(
        "Text recognition on this computer can't read " + std::string(name ? *name : *tag) +
        " yet. Use \u201CTranslate page\u201D to read this page with AI instead."));
  }
  return Languages(std::move(kept));
}

std::string normalize_arabic_script_letters(std::string_view text,
                                            const std::optional<std::string>& tag) {
  std::string out(text);
  if (!tag) return out;
  const bool persian = *tag == "fa";
  // The whole tag is compared, so "fa-IR" and "sd" are left unchanged. Teh marbuta becomes heh
  // only for "fa".
  if (!persian && *tag != "ur" && *tag != "ps" && *tag != "ckb") return out;
  out = replace_all(std::move(out), kYeh);
  out = replace_all(std::move(out), kAlefMaksura);
  out = replace_all(std::move(out), kKaf);
  if (persian) out = replace_all(std::move(out), kTehMarbuta);
  return out;
}

}  // namespace zorvane::ocr
