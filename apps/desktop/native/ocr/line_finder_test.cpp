// The pixel line finder on small drawn pages.
#include <gtest/gtest.h>

#include "native/ocr/line_finder.hpp"

namespace zorvane::ocr {
namespace {

struct Page {
  GreyImage img;
  Page(std::uint32_t w, std::uint32_t h) {
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<std::size_t>(w) * h, 255);
  }
  // Dark "text": every other column inked across the rows, so no column is mostly dark.
  void ink(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1,
           std::uint32_t step = 2) {
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; x += step)
        img.pixels[static_cast<std::size_t>(y) * img.width + x] = 0;
    }
  }
};

TEST(LineFinder, BlankPageHasNoLines) {
  Page page(100, 100);
  EXPECT_TRUE(find_text_lines(page.img).empty());
  std::array<std::uint64_t, 256> one_level{};
  one_level[255] = 10000;
  EXPECT_EQ(dark_threshold(one_level), 128u);
  EXPECT_TRUE(find_text_lines(GreyImage{}).empty());
}

TEST(LineFinder, FindsSeparateLinesTopToBottom) {
  Page page(400, 400);
  for (std::uint32_t i = 0; i < 5; ++i) page.ink(40, 360, 50 + i * 60, 70 + i * 60);
  const auto boxes = find_text_lines(page.img);
  ASSERT_EQ(boxes.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) {
    // 20 rows plus ⌊20/8⌋ = 2 rows of margin above and below; 2 columns of margin.
    EXPECT_DOUBLE_EQ(boxes[i].y, (48.0 + i * 60) / 400) << i;
    EXPECT_DOUBLE_EQ(boxes[i].h, 24.0 / 400) << i;
    EXPECT_DOUBLE_EQ(boxes[i].x, 38.0 / 400);
    EXPECT_LE(boxes[i].y + boxes[i].h, 1.0);
  }
}

TEST(LineFinder, MasksAVerticalBarAlongTheEdge) {
  Page page(400, 400);
  for (std::uint32_t i = 0; i < 4; ++i) page.ink(100, 300, 50 + i * 60, 70 + i * 60);
  page.ink(390, 400, 0, 400, 1);  // solid bar down the right edge
  const auto boxes = find_text_lines(page.img);
  ASSERT_EQ(boxes.size(), 4u);
  for (const auto& b : boxes) EXPECT_LE(b.x + b.w, 302.0 / 400);
}

TEST(LineFinder, SplitsABandOfTwoLinesAtItsLeastInkedRow) {
  std::vector<std::uint32_t> rows(100, 50);
  rows[31] = 3;  // the gap between two lines of 20 rows
  // A band of 42 rows where the median is 20 and the pitch 30: two pieces, cut at row 31.
  const auto pieces = split_tall_band(Band{10, 52}, 20, 30, rows);
  EXPECT_EQ(pieces, (std::vector<Band>{{10, 31}, {31, 52}}));
  // Pitch below the median height, or a band under 1.7 times it: kept whole.
  EXPECT_EQ(split_tall_band(Band{10, 52}, 20, 19, rows), (std::vector<Band>{{10, 52}}));
  EXPECT_EQ(split_tall_band(Band{10, 43}, 20, 30, rows), (std::vector<Band>{{10, 43}}));
  EXPECT_EQ(median_interval({}), 0u);
  EXPECT_EQ(median_interval({{0, 5}, {10, 30}, {40, 42}}), 5u);
}

TEST(LineFinder, LinesTwoRowsApartMergeThenSplit) {
  Page page(400, 600);
  // Pairs of lines 2 rows apart (gap < 20/4) become one band of 42 rows; with single lines
  // setting the median at 20 and a pitch of 60 the pair is split back into two.
  page.ink(40, 360, 20, 40);
  page.ink(40, 360, 80, 100);
  page.ink(40, 360, 140, 160);
  page.ink(40, 360, 200, 220);
  page.ink(40, 360, 260, 280);
  page.ink(40, 360, 282, 302);
  const auto boxes = find_text_lines(page.img);
  EXPECT_EQ(boxes.size(), 6u);
}

TEST(LineFinder, UndecodableBytesFail) {
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(find_text_lines(std::span<const std::uint8_t>(junk)).ok());
}

}  // namespace
}  // namespace zorvane::ocr
