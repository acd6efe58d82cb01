#pragma once
// A figure beside its reference, the two measured in turns: each round runs both sides once,
// the order swapping every round, so a noisy neighbour on the shared machine weighs on both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zorvane::bench {

struct Side {
  std::string name;
  // One run; gives its time in milliseconds (a side may time only part of its work).
  std::function<double()> run;
};

struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> xs) {
  if (xs.empty()) return {};
  std::sort(xs.begin(), xs.end());
  return {xs.front(), xs[xs.size() / 2], xs.back()};
}

// The q-quantile (0 to 1) of xs, by nearest rank.
inline double percentile(std::vector<double> xs, double q) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(xs.size()) + 0.999999);
  return xs[std::clamp<std::size_t>(rank, 1, xs.size()) - 1];
}

// Times `work` with the steady clock, in milliseconds.
template <class F>
double time_ms(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Runs `rounds` rounds and prints min / median / max of each side and of the per-round ratio
// ours / reference. Gives the ratios' spread.
inline Spread compare(const std::string& label, int rounds, const Side& ours,
                      const Side& reference) {
  std::vector<double> a, b, ratio;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      a.push_back(ours.run());
      b.push_back(reference.run());
    } else {
      b.push_back(reference.run());
      a.push_back(ours.run());
    }
    ratio.push_back(b.back() > 0 ? a.back() / b.back() : 0);
  }
  const Spread sa = spread(a), sb = spread(b), sr = spread(ratio);
  const char* unit = sa.median < 1 ? "us" : "ms";
  const double scale = sa.median < 1 ? 1000 : 1;
  std::printf(
      "%s (min / median / max of %d, in turns): %s %.2f / %.2f / %.2f %s; %s %.2f / %.2f / %.2f "
      "%s; ratio %.2f / %.2f / %.2f\n",
      label.c_str(), rounds, ours.name.c_str(), sa.min * scale, sa.median * scale, sa.max * scale,
      unit, reference.name.c_str(), sb.min * scale, sb.median * scale, sb.max * scale, unit, sr.min,
      sr.median, sr.max);
  std::fflush(stdout);
  return sr;
}

}  // namespace zorvane::bench
