/*
 * Checks the kit's deinterlacer on made-up pictures: which sizes and strides creation accepts,
 * that a still picture comes through exactly, and that motion between fields leaves no comb
 * pattern. Frame holds the planes and feeds one field per Process call, and Make creates a
 * deinterlacer to match. The first field goes in before the second, into the same output frame.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "kit/h264_kit.h"

namespace vx::kit {
namespace {

// Each refused case lowers one value of the accepted 128 x 4 case by one, so each limit is tested
// alone.
TEST(Deinterlacer, CreateRefusesFieldsAndStridesOutsideTheLimits) {
  struct Case {
    i32 w, h, sls, scs, ols, ocs, result;
  };
  const Case cases[] = {
      {128, 4, 128, 64, 128, 64, 0},  {127, 4, 128, 64, 128, 64, -2}, {128, 3, 128, 64, 128, 64, -2},
      {128, 4, 127, 64, 128, 64, -2}, {128, 4, 128, 63, 128, 64, -2}, {128, 4, 128, 64, 127, 64, -2},
      {128, 4, 128, 64, 128, 63, -2}, {704, 288, 768, 384, 704, 352, 0},
  };
  for (const Case& c : cases) {
    // Starts as a non-null dummy, so the check below proves that a refused creation writes null.
    Deinterlacer* handle = reinterpret_cast<Deinterlacer*>(1);
    EXPECT_EQ(DeinterlaceCreate(0, &handle, c.w, c.h, c.sls, c.scs, c.ols, c.ocs), c.result)
        << c.w << "x" << c.h;
    EXPECT_EQ(handle == nullptr, c.result != 0);
    DeinterlaceDestroy(handle);
  }
}

// A frame and its two fields as the kit hands them out: the same planes read at twice the stride.
struct Frame {
  i32 w, h;
  std::vector<u8> y, u, v;
  // The initialisers read w, h and u, so those members must stay declared ahead of the planes that
  // use them.
  Frame(i32 width, i32 height)
      : w(width), h(height), y(std::size_t(w) * h), u(std::size_t(w / 2) * (h / 2)), v(u.size()) {}
  void Process(Deinterlacer* d, Frame* out, i32 kind) const {
    // The second field starts one row down, at offset w in luma and w / 2 in chroma.
    const int second = kind == kSecondField ? 1 : 0;
    DeinterlaceProcess(d, out->y.data(), out->u.data(), out->v.data(), y.data() + second * w,
                       u.data() + second * (w / 2), v.data() + second * (w / 2), kind);
  }
};

Deinterlacer* Make(const Frame& f) {
  Deinterlacer* d = nullptr;
  // The kit takes the size of a field, not of the frame: 256 x 64 becomes 256 x 32 with source
  // strides 512 and 256, output strides 256 and 128.
  EXPECT_EQ(DeinterlaceCreate(0, &d, f.w, f.h / 2, f.w * 2, f.w, f.w, f.w / 2), 0);
  return d;
}

TEST(Deinterlacer, StillPicturePassesUnchangedAndTheFirstFieldWaits) {
  Frame in(256, 64), out(256, 64);
  for (i32 r = 0; r < in.h; ++r)
    for (i32 x = 0; x < in.w; ++x) in.y[std::size_t(r) * in.w + x] = u8(x / 2 + r);
  for (i32 r = 0; r < in.h / 2; ++r)
    for (i32 x = 0; x < in.w / 2; ++x) {
      in.u[std::size_t(r) * (in.w / 2) + x] = u8(60 + 2 * r + x / 8);
      in.v[std::size_t(r) * (in.w / 2) + x] = u8(200 - r - x / 4);
    }
  // The luma ramp peaks at 127 + 63 = 190, so 0xEE (238) marks rows not yet written: the odd ones,
  // until the second field arrives.
  std::fill(out.y.begin(), out.y.end(), 0xEE);
  Deinterlacer* d = Make(in);
  in.Process(d, &out, kFirstField);
  for (i32 r = 0; r < in.h; ++r)
    EXPECT_EQ(out.y[std::size_t(r) * in.w + 5], r % 2 ? 0xEE : in.y[std::size_t(r) * in.w + 5]);
  in.Process(d, &out, kSecondField);
  EXPECT_EQ(out.y, in.y);
  EXPECT_EQ(out.v, in.v);
  DeinterlaceDestroy(d);
}

TEST(Deinterlacer, MotionBetweenFieldsLeavesNoCombing) {
  // A bright bar that moved 40 pixels between the two fields.
  Frame in(256, 64), out(256, 64);
  for (i32 r = 0; r < in.h; ++r) {
    const i32 start = r % 2 ? 100 : 60;
    for (i32 x = 0; x < in.w; ++x) in.y[std::size_t(r) * in.w + x] = x >= start && x < start + 50 ? 235 : 16;
  }
  std::fill(in.u.begin(), in.u.end(), 128);
  std::fill(in.v.begin(), in.v.end(), 128);
  Deinterlacer* d = Make(in);
  in.Process(d, &out, kFirstField);
  in.Process(d, &out, kSecondField);
  int combed = 0;
  for (i32 r = 1; r + 1 < in.h; r += 2)
    for (i32 x = 0; x < in.w; ++x) {
      const int a = out.y[std::size_t(r - 1) * in.w + x], c = out.y[std::size_t(r) * in.w + x],
                b = out.y[std::size_t(r + 1) * in.w + x];
      // Counts a pixel that is well above or well below both vertical neighbours. Plain weaving at
      // column 70 would put 16 between two 235s, a product of 47961; a vertical ramp gives a
      // negative one.
      combed += (c - a) * (c - b) > 100;
    }
  EXPECT_EQ(combed, 0);
  // Where the fields agree the bar is kept at full strength.
  EXPECT_EQ(out.y[std::size_t(33) * in.w + 105], 235);
  DeinterlaceDestroy(d);
}

}  // namespace
}  // namespace vx::kit
