#include "native/ocr/records.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace zorvane::ocr {

namespace {

// The double nearest to the shortest decimal of the float, so the JSON writer's shortest
// form of the double is that of the float (0.9f is written 0.9, not 0.8999999761581421).
base::OrderedJson float_value(float v) {
  if (!std::isfinite(v)) return nullptr;
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return static_cast<double>(v);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

base::OrderedJson double_value(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

void put_box(base::OrderedJson& j, const NormRect& box) {
  j["x"] = double_value(box.x);
  j["y"] = double_value(box.y);
  j["w"] = double_value(box.w);
  j["h"] = double_value(box.h);
}

base::OrderedJson word_to_json(const OcrWord& word) {
  base::OrderedJson j = base::OrderedJson::object();
  j["text"] = word.text;
  put_box(j, word.box);
  return j;
}

base::OrderedJson line_to_json(const OcrLine& line) {
  base::OrderedJson j = base::OrderedJson::object();
  j["text"] = line.text;
  j["confidence"] = float_value(line.confidence);
  put_box(j, line.box);
  base::OrderedJson words = base::OrderedJson::array();
  for (const auto& w : line.words) words.push_back(word_to_json(w));
  j["words"] = std::move(words);
  return j;
}

using Complaint = std::string;

const base::Json* field(const base::Json& object, const char* key, Complaint& why) {
  auto it = object.find(key);
  if (it == object.end()) {
    why = fmt::format("missing field `{}`", key);
    return nullptr;
  }
  return &*it;
}

bool read_text(const base::Json& object, const char* key, std::string& out, Complaint& why) {
  const auto* v = field(object, key, why);
  if (!v) return false;
  if (!v->is_string()) {
    why = fmt::format("invalid type: {}, expected a string", base::json_type_name(*v));
    return false;
  }
  out = v->get<std::string>();
  return true;
}

bool read_number(const base::Json& object, const char* key, double& out, Complaint& why) {
  const auto* v = field(object, key, why);
  if (!v) return false;
  if (!v->is_number()) {
    why = fmt::format("invalid type: {}, expected f64", base::json_type_name(*v));
    return false;
  }
  out = v->get<double>();
  return true;
}

bool read_box(const base::Json& object, NormRect& box, Complaint& why) {
  return read_number(object, "x", box.x, why) && read_number(object, "y", box.y, why) &&
         read_number(object, "w", box.w, why) && read_number(object, "h", box.h, why);
}

bool expect_object(const base::Json& v, const char* what, Complaint& why) {
  if (v.is_object()) return true;
  why = fmt::format("invalid type: {}, expected struct {}", base::json_type_name(v), what);
  return false;
}

bool read_line(const base::Json& v, OcrLine& line, Complaint& why) {
  if (!expect_object(v, "OcrLine", why)) return false;
  double confidence = 0;
  if (!read_text(v, "text", line.text, why) || !read_number(v, "confidence", confidence, why) ||
      !read_box(v, line.box, why)) {
    return false;
  }
  line.confidence = static_cast<float>(confidence);
  const auto* words = field(v, "words", why);
  if (!words) return false;
  if (!words->is_array()) {
    why = fmt::format("invalid type: {}, expected a sequence", base::json_type_name(*words));
    return false;
  }
  for (const auto& w : *words) {
    OcrWord word;
    if (!expect_object(w, "OcrWord", why) || !read_text(w, "text", word.text, why) ||
        !read_box(w, word.box, why)) {
      return false;
    }
    line.words.push_back(std::move(word));
  }
  return true;
}

}  // namespace

base::OrderedJson ocr_lines_to_json(const std::vector<OcrLine>& lines) {
  base::OrderedJson out = base::OrderedJson::array();
  for (const auto& line : lines) out.push_back(line_to_json(line));
  return out;
}

base::OrderedJson ocr_result_to_json(const OcrResult& result) {
  base::OrderedJson j = base::OrderedJson::object();
  j["engine"] = result.engine;
  j["lines"] = ocr_lines_to_json(result.lines);
  j["cached"] = result.cached;
  return j;
}

std::string write_ocr_lines(const std::vector<OcrLine>& lines) {
  // Invalid UTF-8 cannot come from the readers or the recogniser, but is replaced, not thrown.
  return ocr_lines_to_json(lines).dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
}

base::Result<std::vector<OcrLine>, std::string> read_ocr_lines(const base::Json& value) {
  if (!value.is_array()) {
    return base::err(
        fmt::format("invalid type: {}, expected a sequence", base::json_type_name(value)));
  }
  std::vector<OcrLine> lines;
  lines.reserve(value.size());
  Complaint why;
  for (const auto& v : value) {
    OcrLine line;
    if (!read_line(v, line, why)) return base::err(std::move(why));
    lines.push_back(std::move(line));
  }
  return lines;
}

base::Result<std::vector<OcrLine>, std::string> read_ocr_lines_text(std::string_view text) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return base::err(std::move(parsed).error().message);
  return read_ocr_lines(*parsed);
}

std::string joined_line_texts(const std::vector<OcrLine>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i].text;
  }
  return out;
}

}  // namespace zorvane::ocr
