/*
 * Writes recognised lines as JSON objects with keys in a fixed order and reads them back strictly.
 * A line puts text, then confidence, then the x, y, w and h that put_box shares with words, then
 * its words. Reading goes through RecordReader, which takes fields by index into its key list.
 * read_sequence turns a JSON array into a vector and stops at the first item's error.
 * read_ocr_lines_text parses strictly before reading.
 */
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
  // JSON has no NaN or infinity, so those are written as null.
  if (!std::isfinite(v)) return nullptr;
  char buf[32];
  // to_chars gives the shortest decimal that reads back as the same float; should it fail, the
  // float's exact double is written instead.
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

using base::RecordReader;

template <class T, class F>
base::Result<std::vector<T>, std::string> read_sequence(const base::Json& value, F read_item) {
  if (!value.is_array()) {
    return base::err(
        fmt::format("invalid type: {}, expected a sequence", base::json_type_name(value)));
  }
  std::vector<T> items;
  items.reserve(value.size());
  // ZV_TRY returns the first item's error, so one bad word or line refuses the whole list.
  for (const auto& v : value) items.push_back(ZV_TRY(read_item(v)));
  return items;
}

base::Result<OcrWord, std::string> read_word(const base::Json& value) {
  // Fields are read by their index in this key list: 0 is text, and 1 to 4 are the box.
  RecordReader r(value, "OcrWord", {"text", "x", "y", "w", "h"}, RecordReader::Form::ObjectOnly);
  OcrWord word;
  word.text = r.string(0);
  word.box = read_norm_rect_fields(r, 1);
  return r.finish(std::move(word));
}

base::Result<OcrLine, std::string> read_line(const base::Json& value) {
  // The box starts at index 2 and words is index 6; confidence is read as a double and narrowed to
  // float.
  RecordReader r(value, "OcrLine", {"text", "confidence", "x", "y", "w", "h", "words"},
                 RecordReader::Form::ObjectOnly);
  OcrLine line;
  line.text = r.string(0);
  line.confidence = static_cast<float>(r.f64(1));
  line.box = read_norm_rect_fields(r, 2);
  r.read_required_record(6, line.words,
                         [](const base::Json& v) { return read_sequence<OcrWord>(v, read_word); });
  return r.finish(std::move(line));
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

// An indent of -1 dumps without white space, and ensure_ascii false keeps non-ASCII text as UTF-8
// rather than escaping it.
std::string write_ocr_lines(const std::vector<OcrLine>& lines) {
  // Invalid UTF-8 cannot come from the readers or the recogniser, but is replaced, not thrown.
  return ocr_lines_to_json(lines).dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
}

base::Result<std::vector<OcrLine>, std::string> read_ocr_lines(const base::Json& value) {
  return read_sequence<OcrLine>(value, read_line);
}

base::Result<std::vector<OcrLine>, std::string> read_ocr_lines_text(std::string_view text) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return base::err(std::move(parsed).error().message);
  return read_ocr_lines(*parsed);
}

std::string joined_line_texts(const std::vector<OcrLine>& lines) {
  std::string out;
  // Line feeds go only between lines, so no lines give an empty string and an empty text still
  // gets its separators, e.g. texts a, empty and b give a, two line feeds, b.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i].text;
  }
  return out;
}

}  // namespace zorvane::ocr
