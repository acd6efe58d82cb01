/*
 * Finds text-line boxes in a grey page image from its pixels. Otsu's method on the level histogram
 * sets the dark threshold. Columns that are dark in most rows are masked out, and each row then
 * counts its remaining dark pixels. Rows above a share of the busiest rows form bands. Bands
 * closer than a quarter of the median height are merged, and tall merged bands are split at their
 * least inked rows near multiples of the line pitch. Each piece is trimmed left and right by its
 * ink, given small margins, and returned in page fractions from top to bottom.
 */
#include "native/ocr/line_finder.hpp"

#include <algorithm>
#include <cmath>

namespace zorvane::ocr {

namespace {

// A column is masked when it is dark in more than 30% of the rows. This removes a solid bar such
// as the 10-column edge bar in the tests.
std::vector<bool> column_mask(const GreyImage& img, std::uint32_t threshold) {
  std::vector<std::uint32_t> dark(img.width, 0);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* row = img.pixels.data() + static_cast<std::size_t>(y) * img.width;
    for (std::uint32_t x = 0; x < img.width; ++x) dark[x] += row[x] < threshold ? 1 : 0;
  }
  std::vector<bool> masked(img.width);
  const double limit = 0.3 * static_cast<double>(img.height);
  for (std::uint32_t x = 0; x < img.width; ++x) masked[x] = static_cast<double>(dark[x]) > limit;
  return masked;
}

// Start-to-start distances of neighbouring bands, taking the lower median at (n − 1)/2. Fewer than
// two bands give 0, and split_tall_band then keeps every band whole.
std::uint32_t median_pitch(const std::vector<Band>& bands) {
  if (bands.size() < 2) return 0;
  std::vector<std::uint32_t> d;
  for (std::size_t i = 0; i + 1 < bands.size(); ++i)
    d.push_back(bands[i + 1].start - bands[i].start);
  std::sort(d.begin(), d.end());
  return d[(d.size() - 1) / 2];
}

// About 1/200 of the piece's ink is trimmed from each side as specks: left and right stop where
// the running column sum first exceeds q. Margins are W/200 columns and 1/8 of the piece height in
// rows. For a 20-row line on a 400-wide page that is 2 and 2, so ink from x 40 gives x 38.
std::optional<NormRect> band_to_box(const GreyImage& img, std::uint32_t threshold,
                                    const std::vector<bool>& masked, Band piece) {
  const std::uint32_t W = img.width;
  const std::uint32_t H = img.height;
  std::vector<std::uint64_t> col(W, 0);
  std::uint64_t d = 0;
  for (std::uint32_t y = piece.start; y < piece.end; ++y) {
    const std::uint8_t* row = img.pixels.data() + static_cast<std::size_t>(y) * W;
    for (std::uint32_t x = 0; x < W; ++x) {
      if (!masked[x] && row[x] < threshold) ++col[x];
    }
  }
  for (auto c : col) d += c;
  // A piece whose only ink lies in masked columns gives no box.
  if (d == 0) return std::nullopt;
  const std::uint64_t q = d / 200;
  std::uint64_t left = 0;
  for (std::uint64_t sum = 0; left < W; ++left) {
    sum += col[left];
    if (sum > q) break;
  }
  std::uint64_t c = 0;
  for (std::uint64_t sum = 0; c < W; ++c) {
    sum += col[W - 1 - c];
    if (sum > q) break;
  }
  const std::uint64_t right = W - c;
  if (right <= left) return std::nullopt;
  const std::uint64_t mx = W / 200;
  const std::uint64_t my = (piece.end - piece.start) / 8;
  const std::uint64_t x0 = left > mx ? left - mx : 0;
  const std::uint64_t x1 = std::min<std::uint64_t>(right + mx, W);
  const std::uint64_t y0 = piece.start > my ? piece.start - my : 0;
  const std::uint64_t y1 = std::min<std::uint64_t>(piece.end + my, H);
  const double w = W;
  const double h = H;
  return NormRect{static_cast<double>(x0) / w, static_cast<double>(y0) / h,
                  static_cast<double>(x1 - x0) / w, static_cast<double>(y1 - y0) / h};
}

}  // namespace

// For each t, levels up to t form one class. The unnormalised between-class variance wb·wf·(mb −
// mf)² is maximised with a strict '>', so the first maximum wins. The function returns t + 1
// because dark means below the threshold. A one-level histogram skips every t and keeps the
// default of 128.
std::uint32_t dark_threshold(const std::array<std::uint64_t, 256>& hist) {
  double n = 0;
  double total = 0;
  for (std::uint32_t v = 0; v < 256; ++v) {
    n += static_cast<double>(hist[v]);
    total += static_cast<double>(v) * static_cast<double>(hist[v]);
  }
  double best = 0;
  std::uint32_t threshold = 128;
  double wb = 0;
  double sumb = 0;
  for (std::uint32_t t = 0; t < 256; ++t) {
    wb += static_cast<double>(hist[t]);
    sumb += static_cast<double>(t) * static_cast<double>(hist[t]);
    if (wb == 0 || wb == n) continue;
    const double wf = n - wb;
    const double mb = sumb / wb;
    const double mf = (total - sumb) / wf;
    const double between = wb * wf * (mb - mf) * (mb - mf);
    if (between > best) {
      best = between;
      threshold = t + 1;
    }
  }
  return threshold;
}

// The upper median, heights[n/2]: {5, 20, 2} sorts to {2, 5, 20} and gives 5. An empty list gives
// 0.
std::uint32_t median_interval(const std::vector<Band>& bands) {
  if (bands.empty()) return 0;
  std::vector<std::uint32_t> heights;
  for (const auto& b : bands) heights.push_back(b.end - b.start);
  std::sort(heights.begin(), heights.end());
  return heights[heights.size() / 2];
}

// A band is split only when m2 ≥ 1, pitch ≥ m2 and h ≥ 1.7·m2 (checked in integers as h·10 ≥
// m2·17). It gets k = round((h + pitch − m2)/pitch) pieces, at least 2. Each cut goes to the least
// inked row within m2/3 of s + j·h/k, and ties keep the earliest row. Example: h 42, pitch 30 and
// m2 20 give k 2 and a target of 31, searched over 25..37.
std::vector<Band> split_tall_band(Band band, std::uint32_t m2, std::uint32_t pitch,
                                  std::span<const std::uint32_t> rows) {
  const std::uint32_t s = band.start;
  const std::uint32_t e = band.end;
  const std::uint64_t h = e - s;
  if (!(m2 >= 1 && pitch >= m2 && h * 10 >= static_cast<std::uint64_t>(m2) * 17)) return {band};
  const double k_real = std::round((static_cast<double>(h) + pitch - m2) / pitch);
  const std::uint64_t k = std::max<std::uint64_t>(static_cast<std::uint64_t>(k_real), 2);
  const std::uint64_t g = m2 / 3;
  std::vector<std::uint64_t> cuts(k + 1);
  cuts[0] = s;
  for (std::uint64_t j = 1; j < k; ++j) {
    const std::uint64_t t = s + j * h / k;
    // The window starts after the previous cut, so searched cuts strictly increase. An empty
    // window falls back to the plain target.
    const std::uint64_t lo = std::max<std::uint64_t>(t >= g ? t - g : 0, cuts[j - 1] + 1);
    const std::uint64_t hi = std::min<std::uint64_t>(t + g, e - 1);
    if (lo <= hi) {
      std::uint64_t at = lo;
      for (std::uint64_t r = lo + 1; r <= hi; ++r) {
        if (rows[r] < rows[at]) at = r;
      }
      cuts[j] = at;
    } else {
      cuts[j] = t;
    }
  }
  cuts[k] = e;
  std::vector<Band> pieces;
  for (std::uint64_t i = 0; i < k; ++i) {
    if (cuts[i] < cuts[i + 1]) {
      pieces.push_back(
          Band{static_cast<std::uint32_t>(cuts[i]), static_cast<std::uint32_t>(cuts[i + 1])});
    }
  }
  return pieces;
}

std::vector<NormRect> find_text_lines(const GreyImage& img) {
  const std::uint32_t W = img.width;
  const std::uint32_t H = img.height;
  if (W == 0 || H == 0) return {};
  std::array<std::uint64_t, 256> hist{};
  for (auto v : img.pixels) ++hist[v];
  const std::uint32_t threshold = dark_threshold(hist);
  const auto masked = column_mask(img, threshold);

  std::vector<std::uint32_t> rows(H, 0);
  for (std::uint32_t y = 0; y < H; ++y) {
    const std::uint8_t* row = img.pixels.data() + static_cast<std::size_t>(y) * W;
    std::uint32_t n = 0;
    for (std::uint32_t x = 0; x < W; ++x) n += (!masked[x] && row[x] < threshold) ? 1 : 0;
    rows[y] = n;
  }
  std::vector<std::uint32_t> nonzero;
  for (auto r : rows) {
    if (r > 0) nonzero.push_back(r);
  }
  if (nonzero.empty()) return {};
  std::sort(nonzero.begin(), nonzero.end());
  // The 90th percentile is taken over inked rows only. The band cutoff is 12% of it but at least 2
  // pixels, so a row holding a single dark pixel never starts a band.
  const double p90 = nonzero[9 * nonzero.size() / 10];
  const double inked = std::max(0.12 * p90, 2.0);

  std::vector<Band> bands;
  for (std::uint32_t y = 0; y < H;) {
    if (static_cast<double>(rows[y]) < inked) {
      ++y;
      continue;
    }
    const std::uint32_t start = y;
    while (y < H && static_cast<double>(rows[y]) >= inked) ++y;
    bands.push_back(Band{start, y});
  }

  const std::uint32_t m1 = median_interval(bands);
  std::vector<Band> merged;
  for (const auto& b : bands) {
    if (!merged.empty() && b.start - merged.back().end < m1 / 4) {
      merged.back().end = b.end;
    } else {
      merged.push_back(b);
    }
  }
  const std::uint32_t m2 = median_interval(merged);
  const std::uint32_t pitch = median_pitch(merged);
  // Pieces shorter than a quarter of the median height, or than 1/250 of the page height, are
  // dropped as noise.
  const std::uint32_t minh = std::max(m2 / 4, H / 250);

  std::vector<NormRect> boxes;
  for (const auto& band : merged) {
    for (const auto& piece : split_tall_band(band, m2, pitch, rows)) {
      if (piece.end - piece.start < minh) continue;
      if (auto box = band_to_box(img, threshold, masked, piece)) boxes.push_back(*box);
    }
  }
  return boxes;
}

// A decode error text is passed on unchanged; otherwise the decoded image goes through the pixel
// search.
base::Result<std::vector<NormRect>, std::string> find_text_lines(
    std::span<const std::uint8_t> bytes) {
  auto img = decode_grey_image(bytes);
  if (!img) return base::err(std::move(img).error());
  return find_text_lines(*img);
}

}  // namespace zorvane::ocr
