#include "native/ai/word_analysis.hpp"

#include <optional>

#include <fmt/format.h>

namespace zorvane::ai {

namespace {

class FieldReader {
 public:
  explicit FieldReader(const base::Json& object) : object_(object) {}

  std::string required_text(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end()) return fail(fmt::format("missing field `{}`", key)), std::string();
    if (!it->is_string()) return wrong_type(key, *it, "a string"), std::string();
    return it->get<std::string>();
  }
  std::optional<std::string> optional_text(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return wrong_type(key, *it, "a string"), std::nullopt;
    return it->get<std::string>();
  }
  std::vector<std::string> texts(const char* key) {
    std::vector<std::string> out;
    auto it = object_.find(key);
    if (it == object_.end()) return fail(fmt::format("missing field `{}`", key)), out;
    if (!it->is_array()) return wrong_type(key, *it, "a sequence"), out;
    for (const auto& item : *it) {
      if (!item.is_string()) return wrong_type(key, item, "a string"), out;
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  void fail(std::string why) {
    if (!error_) error_ = std::move(why);
  }
  void wrong_type(const char* key, const base::Json& value, const char* expected) {
    fail(fmt::format("invalid type: {} for `{}`, expected {}", base::json_type_name(value), key,
                     expected));
  }
  const base::Json& object_;
  std::optional<std::string> error_;
};

}  // namespace

base::Result<ai_core::WordAnalysis, std::string> word_analysis_from_json(const base::Json& value) {
  if (!value.is_object()) {
    return base::err(
        fmt::format("invalid type: {}, expected struct WordAnalysis", base::json_type_name(value)));
  }
  FieldReader r(value);
  ai_core::WordAnalysis a;
  a.surface_form = r.required_text("surfaceForm");
  a.lemma = r.optional_text("lemma");
  a.part_of_speech = r.optional_text("partOfSpeech");
  a.meaning = r.required_text("meaning");
  a.other_meanings = r.texts("otherMeanings");
  a.transliteration = r.optional_text("transliteration");
  a.grammar = r.optional_text("grammar");
  a.root = r.optional_text("root");
  a.notes = r.optional_text("notes");
  if (r.error()) return base::err(*r.error());
  return a;
}

base::Result<ai_core::WordAnalysis, std::string> read_word_analysis_text(std::string_view text) {
  auto value = base::parse_json_strict(text);
  if (!value) return base::err(value.error().message);
  return word_analysis_from_json(*value);
}

}  // namespace zorvane::ai
