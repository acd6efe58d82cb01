/*
 * Builds a page's Content-Security-Policy value by parsing a configured policy into directives,
 * merging per-page script and style sources into them and joining them back into text. parse
 * splits on ';' and then on blanks, dropping empty segments. add_sources adds to a named
 * directive, creating it at the end if missing and putting 'self' first when absent. csp_header
 * joins directives with "; " and sources with single spaces, so extra whitespace and empty
 * segments in the input disappear.
 */
#include "native/shell/csp.hpp"

#include <algorithm>
#include <vector>

namespace zorvane::shell {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<Directive> parse(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // The <= lets the segment after the last ';' be read, or the whole policy when there is no ';';
  // an empty policy yields one empty segment and no directive.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_blanks(policy.substr(start, end - start));
    if (!words.empty()) {
      // The first word is the name and the rest are sources: "img-src data: blob:" gives img-src
      // with data: and blob:.
      Directive d{words.front(), {}};
      d.sources.assign(words.begin() + 1, words.end());
      directives.push_back(std::move(d));
    }
    start = end + 1;
  }
  return directives;
}

void add_sources(std::vector<Directive>& directives, std::string_view name,
                 const std::vector<std::string>& sources) {
  // With no sources nothing changes, so a missing directive is never created empty.
  if (sources.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back(Directive{std::string(name), {}});
    it = directives.end() - 1;
  }
  // 'self' goes to the front only when absent, so existing sources keep their order after it.
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
    it->sources.insert(it->sources.begin(), "'self'");
  }
  it->sources.insert(it->sources.end(), sources.begin(), sources.end());
}

}  // namespace

std::string csp_header(std::string_view configured, std::span<const CspEntry> entries) {
  auto directives = parse(configured);
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
  for (const auto& e : entries) {
    (e.kind == CspKind::Script ? scripts : styles).emplace_back(e.source);
  }
  add_sources(directives, "script-src", scripts);
  add_sources(directives, "style-src", styles);
  std::string header;
  for (const auto& d : directives) {
    if (!header.empty()) header += "; ";
    header += d.name;
    for (const auto& s : d.sources) header += ' ' + s;
  }
  return header;
}

}  // namespace zorvane::shell
