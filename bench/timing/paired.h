// What every benchmark shares: ours and the peer measured in alternating pairs after both are
// warm, each ratio printed once with its direction as the median of the pairs with min and max,
// and the short smoke run scripts/test makes of every bench. Header only; benchmarks include it
// as "timing/paired.h".
//
// scripts/bench collects the lines that start with "RATIO|" into its table:
//   RATIO|<figure, with its direction>|<min>|<median>|<max>|<pairs>
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vx::bench {

// VX_BENCH_SMOKE set (and not 0): the bench only shows that it still runs, in about a second;
// its figures mean nothing.
inline bool Smoke() {
  const char* s = std::getenv("VX_BENCH_SMOKE");
  return s && *s && std::string(s) != "0";
}

// How long one side of one pair runs: the bench's choice, or a twentieth of a second in a smoke.
inline double SideSeconds(double seconds) { return Smoke() ? std::min(seconds, 0.05) : seconds; }

// Pairs to measure: at least 5 (VX_BENCH_PAIRS asks for more), one in a smoke.
inline int Pairs(int wanted = 5) {
  if (Smoke()) return 1;
  const char* s = std::getenv("VX_BENCH_PAIRS");
  const int asked = s ? std::atoi(s) : 0;
  return std::max({5, wanted, asked});
}

// The one-minute load average, printed with the figures.
inline double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

struct Spread {
  double min = 0, median = 0, max = 0;
  int n = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
  Spread s;
  s.n = static_cast<int>(values.size());
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  const std::size_t mid = values.size() / 2;
  s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  return s;
}

// One ratio: the human line and the line scripts/bench reads. The figure names what is divided
// by what and which way is better, e.g. "JPEG 1920x1080 Mpixel/s ours/libjpeg-turbo (>1: ours faster)".
inline void PrintRatio(const std::string& figure, const std::vector<double>& ratios) {
  const Spread s = SpreadOf(ratios);
  std::printf("%s: median %.3f (min %.3f, max %.3f, %d pairs)\n", figure.c_str(), s.median, s.min,
              s.max, s.n);
  std::printf("RATIO|%s|%.4f|%.4f|%.4f|%d\n", figure.c_str(), s.min, s.median, s.max, s.n);
  std::fflush(stdout);
}

// Warms both sides once, then measures `pairs` pairs, the side that goes first alternating
// (ours, peer, peer, ours, ...) so neither always runs on the warmer or quieter half. Each side
// returns its figure; the result holds ours / peer of each pair (pairs where the peer gave 0 are
// left out).
template <class Ours, class Peer>
std::vector<double> AlternatedRatios(int pairs, Ours&& ours, Peer&& peer) {
  ours();
  peer();
  std::vector<double> ratios;
  for (int i = 0; i < pairs; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = ours();
      b = peer();
    } else {
      b = peer();
      a = ours();
    }
    if (b != 0) ratios.push_back(a / b);
  }
  return ratios;
}

// Calls of work per second over about `seconds` (at least one call); 0 when work returns false.
template <class Work>
double CallsPerSecond(Work&& work, double seconds) {
  using Clock = std::chrono::steady_clock;
  long calls = 0;
  const auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    if (!work()) return 0;
    ++calls;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < seconds);
  return static_cast<double>(calls) / elapsed.count();
}

}  // namespace vx::bench
