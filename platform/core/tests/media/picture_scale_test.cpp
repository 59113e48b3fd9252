// Plane and 32-bit picture scaling: every destination sample (each channel of a pixel) is the
// bilinear mix of its two source rows and two source columns at the taps' weights,
// (a * (256 - w) + b * w) >> 8 each way, for shrinking and growing, widths around the vector
// steps and the last column that has no right neighbour; pixels come out opaque.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vx/picture_scale.h"

namespace vx {
namespace {

std::vector<u8> Expected(const std::vector<u8>& source, int sw, int sh, int pitch, int dw, int dh) {
  ScaleTaps columns, rows;
  columns.Prepare(sw, dw);
  rows.Prepare(sh, dh);
  const auto mix = [](int a, int b, int w) { return (a * (256 - w) + b * w) >> 8; };
  std::vector<u8> out(std::size_t(dw) * dh);
  for (int y = 0; y < dh; ++y) {
    const int sy = rows.index[std::size_t(y)], wy = rows.weight[std::size_t(y)];
    const int below = std::min(sy + 1, sh - 1);
    const auto at = [&](int r, int x) { return int(source[std::size_t(r) * pitch + x]); };
    for (int x = 0; x < dw; ++x) {
      const int sx = columns.index[std::size_t(x)], wx = columns.weight[std::size_t(x)];
      const int right = std::min(sx + 1, sw - 1);
      const int left_mixed = wy ? mix(at(sy, sx), at(below, sx), wy) : at(sy, sx);
      const int right_mixed = wy ? mix(at(sy, right), at(below, right), wy) : at(sy, right);
      out[std::size_t(y) * dw + x] = u8(mix(left_mixed, right_mixed, wx));
    }
  }
  return out;
}

struct Case {
  int sw, sh, dw, dh;
};
const Case kCases[] = {{704, 576, 318, 178}, {704, 576, 320, 180}, {352, 288, 318, 178},
                       {352, 288, 640, 480}, {17, 9, 8, 5},        {9, 3, 16, 7},
                       {2, 2, 25, 3},        {1, 4, 9, 2},         {31, 1, 15, 1},
                       {5, 6, 5, 6}};

TEST(PictureScale, PlaneSamplesAreTheBilinearMixOfTheirTaps) {
  std::mt19937 rng(3);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    const int pitch = c.sw + 5;
    // Exactly the plane's extent: the sanitizer sees a read past its last sample.
    std::vector<u8> source(std::size_t(c.sh - 1) * pitch + c.sw);
    for (u8& b : source) b = u8(rng());
    std::vector<u8> got(std::size_t(c.dw) * c.dh, 0xA5);
    ScaleTaps columns, rows;
    ScalePlane(source.data(), c.sw, c.sh, pitch, got.data(), c.dw, c.dh, c.dw, columns, rows);
    ASSERT_EQ(Expected(source, c.sw, c.sh, pitch, c.dw, c.dh), got);
  }
}

TEST(PictureScale, PixelChannelsAreTheBilinearMixOfTheirTapsAndOpaque) {
  std::mt19937 rng(5);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    const int pitch = c.sw * 4 + 12, dest_pitch = c.dw * 4 + 8;
    std::vector<u8> source(std::size_t(c.sh - 1) * pitch + std::size_t(c.sw) * 4);
    for (u8& b : source) b = u8(rng());
    std::vector<u8> got(std::size_t(c.dh - 1) * dest_pitch + std::size_t(c.dw) * 4, 0xA5);
    ScaleTaps columns, rows;
    ScaleRgb32(source.data(), c.sw, c.sh, pitch, got.data(), c.dw, c.dh, dest_pitch, columns, rows);
    for (int channel = 0; channel < 3; ++channel) {
      SCOPED_TRACE(testing::Message() << "channel " << channel);
      std::vector<u8> plane(std::size_t(c.sw) * c.sh), shown(std::size_t(c.dw) * c.dh);
      for (int y = 0; y < c.sh; ++y)
        for (int x = 0; x < c.sw; ++x)
          plane[std::size_t(y) * c.sw + x] = source[std::size_t(y) * pitch + x * 4 + channel];
      for (int y = 0; y < c.dh; ++y)
        for (int x = 0; x < c.dw; ++x)
          shown[std::size_t(y) * c.dw + x] = got[std::size_t(y) * dest_pitch + x * 4 + channel];
      ASSERT_EQ(Expected(plane, c.sw, c.sh, c.sw, c.dw, c.dh), shown);
    }
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x) ASSERT_EQ(got[std::size_t(y) * dest_pitch + x * 4 + 3], 0xFF);
  }
}

}  // namespace
}  // namespace vx
