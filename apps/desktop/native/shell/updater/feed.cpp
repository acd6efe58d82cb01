/*
 * Fills the update endpoint's placeholders from a Target and turns the feed's JSON text into a
 * Release. endpoint_url walks the address one character at a time and, at each position, asks
 * placeholder_at about each of the four names in turn. read_release parses strictly and reads
 * fields through text_field, which writes any wrong type into a `problem` string shared across
 * calls. It then takes url and signature either from the platforms entry chosen for the target or
 * from the top level. Malformed input gets the "failed to deserialize" prefix from unreadable; a
 * missing platform entry and a missing top-level url or signature get their own messages.
 */
#include "native/shell/updater/feed.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace zorvane::shell::updater {

namespace {

// Finds `name` at `pos` as "{{name}}" or "%7B%7Bname%7D%7D" (hex in any case);
// the length matched, or 0.
std::size_t placeholder_at(std::string_view s, std::size_t pos, std::string_view name) {
  // `at` never exceeds s.size() here: `pos` is below it, and each later advance follows a match of
  // that many characters, so the subtraction cannot wrap.
  const auto starts_ci = [&](std::size_t at, std::string_view what) {
    if (s.size() - at < what.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(s[at + i])) !=
          std::tolower(static_cast<unsigned char>(what[i]))) {
        return false;
      }
    }
    return true;
  };
  // The plain form is tried first, then the escaped one; the name itself is compared
  // case-sensitively, so only the escapes' hex letters may vary in case. Example:
  // "%7B%7Barch%7D%7D" with name "arch" matches 6 + 4 + 6 = 16 characters.
  for (auto [open, close] :
       {std::pair<std::string_view, std::string_view>{"{{", "}}"}, {"%7b%7b", "%7d%7d"}}) {
    std::size_t at = pos;
    if (!starts_ci(at, open)) continue;
    at += open.size();
    // substr stops at the end of `s`, so a name cut short by the end gives a shorter view that
    // compares unequal.
    if (s.substr(at, name.size()) != name) continue;
    at += name.size();
    if (!starts_ci(at, close)) continue;
    // The length is counted from `pos`, which is what endpoint_url adds to its index.
    return at + close.size() - pos;
  }
  return 0;
}

// Absent or null keys give nullopt and leave `problem` alone; a non-string also gives nullopt but
// sets `problem`, so callers must check `problem` before reading nullopt as "missing".
std::optional<std::string> text_field(const base::OrderedJson& o, std::string_view key,
                                      std::string& problem) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    problem = "invalid type: " + base::json_type_name(*it) + ", expected a string for `" +
              std::string(key) + "`";
    return std::nullopt;
  }
  return it->get<std::string>();
}

base::Err<std::string> unreadable(std::string_view reason) {
  return base::err("failed to deserialize update response: " + std::string(reason));
}

}  // namespace

// Text that is not a known placeholder, such as "{{unknown}}" or an unclosed "{{target", is copied
// one character at a time. Values put into `out` are never rescanned, because only `address` is
// searched.
std::string endpoint_url(std::string_view address, const Target& target) {
  const std::array<std::pair<std::string_view, std::string_view>, 4> values = {{
      {"current_version", target.current_version},
      {"target", target.os},
      {"arch", target.arch},
      {"bundle_type", target.bundle_type},
  }};
  std::string out;
  for (std::size_t i = 0; i < address.size();) {
    bool replaced = false;
    for (const auto& [name, value] : values) {
      if (const std::size_t n = placeholder_at(address, i, name)) {
        out += value;
        i += n;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += address[i++];
  }
  return out;
}

base::Result<Release, std::string> read_release(std::string_view body, const Target& target) {
  // Strict parsing rejects what base::parse_ordered_json_strict refuses; its message is kept
  // behind the common prefix.
  auto parsed = base::parse_ordered_json_strict(body);
  if (!parsed) return unreadable(parsed.error().message);
  const base::OrderedJson& o = *parsed;
  if (!o.is_object())
    return unreadable("invalid type: " + base::json_type_name(o) + ", expected a map");

  Release release;
  std::string problem;
  auto version = text_field(o, "version", problem);
  // `name` is read only when `version` is absent or null; a `version` of the wrong type keeps its
  // type error instead.
  if (!version && problem.empty()) version = text_field(o, "name", problem);
  release.notes = text_field(o, "notes", problem);
  release.pub_date = text_field(o, "pub_date", problem);
  // text_field overwrites `problem`, so when several fields have wrong types, the message for the
  // last one read is reported.
  if (!problem.empty()) return unreadable(problem);
  if (!version) return unreadable("missing field `version`");
  release.version = std::move(*version);

  // A null `platforms` counts as absent and sends the lookup to the top-level fields.
  auto platforms = o.find("platforms");
  if (platforms != o.end() && !platforms->is_null()) {
    if (!platforms->is_object()) {
      return unreadable("invalid type: " + base::json_type_name(*platforms) +
                        ", expected a map for `platforms`");
    }
    // With the default Target the keys are "linux-x86_64-tarball" and then "linux-x86_64"; the
    // first key present wins, whatever the order of the keys in the object.
    const std::array<std::string, 2> keys = {
        target.os + "-" + target.arch + "-" + target.bundle_type, target.os + "-" + target.arch};
    const base::OrderedJson* entry = nullptr;
    for (const auto& key : keys) {
      if (auto it = platforms->find(key); it != platforms->end()) {
        entry = &*it;
        break;
      }
    }
    if (!entry) {
      return base::err("None of the fallback platforms `[\"" + keys[0] + "\", \"" + keys[1] +
                       "\"]` were found in the response `platforms` object");
    }
    if (!entry->is_object())
      return unreadable("invalid type: " + base::json_type_name(*entry) +
                        ", expected a map for a platform");
    // `problem` is still empty here, because any earlier problem has already returned.
    auto url = text_field(*entry, "url", problem);
    auto signature = text_field(*entry, "signature", problem);
    if (!problem.empty()) return unreadable(problem);
    if (!url) return unreadable("missing field `url`");
    if (!signature) return unreadable("missing field `signature`");
    release.url = std::move(*url);
    release.signature = std::move(*signature);
  } else {
    auto url = text_field(o, "url", problem);
    auto signature = text_field(o, "signature", problem);
    if (!problem.empty()) return unreadable(problem);
    if (!url) return base::err(std::string("the `url` field was not set on the updater response"));
    if (!signature) {
      return base::err(std::string("the `signature` field was not set on the updater response"));
    }
    release.url = std::move(*url);
    release.signature = std::move(*signature);
  }
  // Moved last: `o` refers to `*parsed`, so every field has to be read out of it before it is
  // moved away.
  release.raw = std::move(*parsed);
  return release;
}

}  // namespace zorvane::shell::updater
