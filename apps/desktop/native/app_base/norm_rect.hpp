#pragma once
#include <cstddef>
#include <string>

#include "base/record_reader.hpp"
#include "base/result.hpp"

namespace zorvane {

// A box as fractions of the width and height of a page or page image.
struct NormRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  bool operator==(const NormRect&) const = default;
};

// The box in fields `first` … `first + 3` of `r`, read as x, y, w, h (any JSON numbers).
inline NormRect read_norm_rect_fields(base::RecordReader& r, std::size_t first) {
  NormRect box;
  box.x = r.f64(first);
  box.y = r.f64(first + 1);
  box.w = r.f64(first + 2);
  box.h = r.f64(first + 3);
  return box;
}

// A box written as {x, y, w, h} or as [x, y, w, h].
inline base::Result<NormRect, std::string> read_norm_rect(const base::Json& value) {
  base::RecordReader r(value, "NormRect", {"x", "y", "w", "h"},
                       base::RecordReader::Form::ObjectOrArray);
  NormRect box = read_norm_rect_fields(r, 0);
  return r.finish(box);
}

}  // namespace zorvane
