#pragma once

namespace zorvane {

// A box as fractions of the width and height of a page or page image.
struct NormRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  bool operator==(const NormRect&) const = default;
};

}  // namespace zorvane
