/*
 * Checks the colour converters against fixed values, byte layouts, a floating-point matrix, each
 * other and ffmpeg. The tests built on Picture follow one course: it supplies the planes, Convert
 * runs a converter into a buffer of exactly the destination's extent, and the bytes are compared
 * with values worked out in the test or with another path's output. Paths limits the comparisons
 * to what the processor can run. The scalar path is the reference, so an error shared by all paths
 * has to show in the fixed-value, layout and matrix tests. Random data comes from fixed seeds, so
 * a failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "oracle_tool.h"
#include "convert/colour_convert.h"

namespace vx {
namespace {

// Listed by hand in table order; a new entry has to be added here for the flip, path and null
// tests to cover it.
constexpr ConvertOutput kAllOutputs[] = {
    ConvertOutput::kRgb555, ConvertOutput::kRgb565, ConvertOutput::kRgb24, ConvertOutput::kRgb32,
    ConvertOutput::kYuy2,   ConvertOutput::kNv12,   ConvertOutput::kYv12,  ConvertOutput::kI420,
    ConvertOutput::kYvyu,   ConvertOutput::kUyvy,   ConvertOutput::kVyuy};

bool IsPlanar(ConvertOutput o) {
  return o == ConvertOutput::kNv12 || o == ConvertOutput::kYv12 || o == ConvertOutput::kI420;
}

// A picture whose planes are heap blocks of exactly their extent, so the sanitizer sees any read
// past a plane.
struct Picture {
  int width, height, y_pitch, uv_pitch;
  std::vector<u8> y, u, v;

  // Slack is the padding between rows, and the last row has none: 17 x 5 with slacks 2 and 2 gives
  // y 4 * 19 + 17 = 93 bytes and u 2 * 11 + 9 = 31.
  Picture(int w, int h, int y_slack = 0, int uv_slack = 0)
      : width(w), height(h), y_pitch(w + y_slack), uv_pitch((w + 1) / 2 + uv_slack) {
    y.resize(static_cast<std::size_t>(h - 1) * y_pitch + w);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    u.resize(static_cast<std::size_t>(ch - 1) * uv_pitch + cw);
    v.resize(u.size());
  }
  int chroma_width() const { return (width + 1) / 2; }
  int chroma_rows() const { return (height + 1) / 2; }
  u8& Y(int x, int r) { return y[static_cast<std::size_t>(r) * y_pitch + x]; }
  u8& U(int x, int r) { return u[static_cast<std::size_t>(r) * uv_pitch + x]; }
  u8& V(int x, int r) { return v[static_cast<std::size_t>(r) * uv_pitch + x]; }
  void Fill(u8 yy, u8 uu, u8 vv) {
    std::fill(y.begin(), y.end(), yy);
    std::fill(u.begin(), u.end(), uu);
    std::fill(v.begin(), v.end(), vv);
  }
  // The padding gets random bytes as well, so a converter that steps by width instead of pitch
  // picks up wrong values.
  void Randomise(unsigned seed) {
    std::mt19937 rng(seed);
    for (auto* p : {&y, &u, &v})
      for (auto& b : *p) b = static_cast<u8>(rng());
  }
};

// The scalar path and every vector path this processor runs.
std::vector<ConvertPath> Paths() {
  std::vector<ConvertPath> paths{ConvertPath::kScalar};
  // RGB24 serves as the probe because both vector paths have a kernel for it; a null converter
  // means the path can't run here.
  for (ConvertPath path : {ConvertPath::kSse2, ConvertPath::kSsse3})
    if (GetColourConverter(ConvertOutput::kRgb24, path)) paths.push_back(path);
  return paths;
}

// The path must be kBest or one from Paths, as the converter is called without a null check. Bytes
// the converter leaves alone keep fill, which lets a test look for stray writes between rows.
std::vector<u8> Convert(ConvertOutput out, ConvertPath path, Picture& p, int dest_pitch, bool flip,
                    u8 fill = 0xA5) {
  std::vector<u8> dest(ConvertDestinationBytes(out, p.width, p.height, dest_pitch), fill);
  GetColourConverter(out, path)(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, p.y_pitch,
                                p.uv_pitch, dest.data(), dest_pitch, flip);
  return dest;
}

std::vector<u8> Convert(ConvertOutput out, Picture& p, bool flip = false) {
  // YV12 and I420 put chroma rows at pitch / 2. Width 21 needs 11 bytes there: a pitch of 21 would
  // give 10 and make the rows overlap, while 23 gives 11.
  const int pitch = static_cast<int>(ConvertRowBytes(out, p.width)) + (IsPlanar(out) ? 2 : 0);
  return Convert(out, ConvertPath::kBest, p, pitch, flip);
}

int BytesPerPixel(ConvertOutput o) {
  switch (o) {
    case ConvertOutput::kRgb24: return 3;
    case ConvertOutput::kRgb32: return 4;
    default: return 2;
  }
}

// B, G, R of the pixel at x of an RGB output row, with the 16-bit forms widened back to 8 bits
// (low bits zero).
void ReadRgb(ConvertOutput o, const u8* row, int x, int& r, int& g, int& b) {
  if (o == ConvertOutput::kRgb24 || o == ConvertOutput::kRgb32) {
    const u8* p = row + x * BytesPerPixel(o);
    b = p[0], g = p[1], r = p[2];
    return;
  }
  // The low byte comes first, and the shifts below undo the packing: RGB555 pixel 0x0842 gives 16
  // for each channel.
  const int px = row[2 * x] | row[2 * x + 1] << 8;
  if (o == ConvertOutput::kRgb555) {
    r = (px >> 7) & 0xF8, g = (px >> 2) & 0xF8, b = (px << 3) & 0xF8;
  } else {
    r = (px >> 8) & 0xF8, g = (px >> 3) & 0xFC, b = (px << 3) & 0xF8;
  }
}

constexpr ConvertOutput kRgbOutputs[] = {ConvertOutput::kRgb555, ConvertOutput::kRgb565,
                                          ConvertOutput::kRgb24, ConvertOutput::kRgb32};

// The last two cases pin the order of the steps. For 255, 255, 255 green is 279 - 50 - 104 = 125;
// with luma cut to 255 first it would be 101. For 0, 0, 0 green is 0 + 50 + 104 = 154, while red
// and blue go negative and stop at 0.
TEST(ColourConvert, FixedRgbValues) {
  struct Case {
    u8 y, u, v;
    int r, g, b;
  };
  // Mid grey is hi(112, 0x2568) = 130; black and white at the studio-range ends; 255 saturates.
  const Case cases[] = {{128, 128, 128, 130, 130, 130}, {16, 128, 128, 0, 0, 0},
                        {0, 128, 128, 0, 0, 0},         {235, 128, 128, 255, 255, 255},
                        {255, 128, 128, 255, 255, 255}, {255, 255, 255, 255, 125, 255},
                        {0, 0, 0, 0, 154, 0}};
  for (const Case& c : cases) {
    for (int width : {8, 16, 19}) {  // the scalar path, one vector step, a step and a tail
      Picture p(width, 2);
      p.Fill(c.y, c.u, c.v);
      for (ConvertOutput o : kRgbOutputs) {
        for (ConvertPath path : Paths()) {
          const int pitch = static_cast<int>(ConvertRowBytes(o, width));
          const std::vector<u8> d = Convert(o, path, p, pitch, false);
          // The 16-bit outputs keep five bits a channel, six for RGB565 green, so the expected
          // value has to lose the same low bits: 130 becomes 128.
          const int mask = o == ConvertOutput::kRgb24 || o == ConvertOutput::kRgb32 ? 0xFF : 0xF8;
          const int gmask = o == ConvertOutput::kRgb565 ? 0xFC : mask;
          for (int x = 0; x < width; ++x) {
            int r, g, b;
            // Looks at the second row, the one a kernel converts through y1 and d1.
            ReadRgb(o, d.data() + pitch, x, r, g, b);
            EXPECT_EQ(c.r & mask, r) << int(c.y) << " " << int(o) << " x" << x;
            EXPECT_EQ(c.g & gmask, g) << int(c.y) << " " << int(o) << " x" << x;
            EXPECT_EQ(c.b & mask, b) << int(c.y) << " " << int(o) << " x" << x;
          }
        }
      }
    }
  }
}

TEST(ColourConvert, Rgb16Packing) {
  struct Case {
    u8 y;
    ConvertOutput out;
    u16 pixel;
  };
  // Grey 252 (Y 232) fills all six green bits of RGB565; grey 4 (Y 20) sets its lowest one.
  const Case cases[] = {{232, ConvertOutput::kRgb565, 0xFFFF}, {20, ConvertOutput::kRgb565, 0x0020},
                        {232, ConvertOutput::kRgb555, 0x7FFF}, {20, ConvertOutput::kRgb555, 0x0000},
                        {30, ConvertOutput::kRgb555, 0x0842}};  // grey 16
  for (const Case& c : cases) {
    // Width 24 is one vector step and eight pixels of tail. With U and V at 128 the chroma terms
    // are zero, so the three channels are equal before packing.
    Picture p(24, 2);
    p.Fill(c.y, 128, 128);
    const std::vector<u8> d = Convert(c.out, p);
    for (int x = 0; x < 24; ++x) EXPECT_EQ(c.pixel, d[2 * x] | d[2 * x + 1] << 8) << int(c.y) << " x" << x;
  }
}

// Against the floating-point matrix the integer constants stand for: within 3 everywhere (each of
// up to three products rounds down).
TEST(ColourConvert, MatchesStudioRangeMatrix) {
  Picture p(64, 2);
  // Steps of 15 and 17 both land on 0 and 255, so the extremes of U and V are included.
  for (int uu = 0; uu < 256; uu += 15) {
    for (int vv = 0; vv < 256; vv += 17) {
      for (int x = 0; x < 64; ++x) p.Y(x, 0) = p.Y(x, 1) = static_cast<u8>(x * 4);
      for (int x = 0; x < 32; ++x) p.U(x, 0) = static_cast<u8>(uu), p.V(x, 0) = static_cast<u8>(vv);
      const std::vector<u8> d = Convert(ConvertOutput::kRgb24, p);
      for (int x = 0; x < 64; ++x) {
        // Luma below 16 counts as 16, like the kernels' saturating subtraction. Without the max,
        // the darkest pixels would get a negative luma term and disagree wherever chroma adds to
        // it.
        const double yy = std::max(0, x * 4 - 16), u = uu - 128.0, v = vv - 128.0;
        auto clamp = [](double c) { return std::min(255.0, std::max(0.0, c)); };
        const double r = clamp(1.1689 * yy + 1.6019 * v);
        const double g = clamp(1.1689 * yy - 0.3928 * u - 0.8162 * v);
        const double b = clamp(1.1689 * yy + 2.0253 * u);
        EXPECT_NEAR(b, d[3 * x], 3.0) << x << " " << uu << " " << vv;
        EXPECT_NEAR(g, d[3 * x + 1], 3.0) << x << " " << uu << " " << vv;
        EXPECT_NEAR(r, d[3 * x + 2], 3.0) << x << " " << uu << " " << vv;
      }
    }
  }
}

// Byte order of every packed output, with a width that takes a vector step and an odd tail.
TEST(ColourConvert, PackedByteOrders) {
  struct Case {
    ConvertOutput out;
    const char* order;  // the four bytes of a pixel pair
  };
  const Case cases[] = {{ConvertOutput::kYuy2, "YUyV"},
                        {ConvertOutput::kYvyu, "YVyU"},
                        {ConvertOutput::kUyvy, "UYVy"},
                        {ConvertOutput::kVyuy, "VYUy"}};
  // Width 35 is two vector steps and three pixels, the last without a partner. The third row has
  // no partner either and takes chroma row 1.
  const int width = 35, height = 3;
  Picture p(width, height);
  p.Randomise(7);
  for (const Case& c : cases) {
    for (ConvertPath path : Paths()) {
      const int pitch = static_cast<int>(ConvertRowBytes(c.out, width)) + 4;
      ASSERT_EQ(72u, ConvertRowBytes(c.out, width));
      const std::vector<u8> d = Convert(c.out, path, p, pitch, false);
      for (int r = 0; r < height; ++r) {
        for (int pair = 0; pair < (width + 1) / 2; ++pair) {
          const int x = 2 * pair;
          for (int k = 0; k < 4; ++k) {
            u8 want = 0;
            switch (c.order[k]) {
              case 'Y': want = p.Y(x, r); break;
              case 'y': want = p.Y(x + 1 < width ? x + 1 : x, r); break;
              case 'U': want = p.U(pair, r / 2); break;
              case 'V': want = p.V(pair, r / 2); break;
            }
            ASSERT_EQ(want, d[static_cast<std::size_t>(r) * pitch + 4 * pair + k])
                << c.order << " row " << r << " pair " << pair << " byte " << k;
          }
        }
      }
    }
  }
}

TEST(ColourConvert, PlanarLayouts) {
  struct Case {
    ConvertOutput out;
    int width, height, pitch;
    std::size_t first_chroma, second_chroma;  // offsets of the chroma planes
  };
  // Offsets are in bytes. For 33 x 5 at pitch 40, luma takes 200, then three chroma rows of 20
  // bring the second plane to 260. NV12 has a single chroma plane, so its second offset stays
  // unread.
  const Case cases[] = {
      {ConvertOutput::kYv12, 352, 288, 384, 384 * 288, 384 * 288 + 384 * 288 / 4},
      {ConvertOutput::kI420, 352, 288, 384, 384 * 288, 384 * 288 + 384 * 288 / 4},
      {ConvertOutput::kI420, 33, 5, 40, 40 * 5, 40 * 5 + 3 * 20},
      {ConvertOutput::kNv12, 352, 288, 384, 384 * 288, 0},
      {ConvertOutput::kNv12, 33, 5, 40, 40 * 5, 0},
  };
  for (const Case& c : cases) {
    for (ConvertPath path : Paths()) {
      Picture p(c.width, c.height, 3, 1);
      p.Randomise(c.width);
      const std::vector<u8> d = Convert(c.out, path, p, c.pitch, false);
      for (int r = 0; r < c.height; ++r)
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(p.Y(x, r), d[static_cast<std::size_t>(r) * c.pitch + x]) << r << "," << x;
      for (int r = 0; r < p.chroma_rows(); ++r) {
        for (int x = 0; x < p.chroma_width(); ++x) {
          if (c.out == ConvertOutput::kNv12) {
            const std::size_t at = c.first_chroma + static_cast<std::size_t>(r) * c.pitch + 2 * x;
            ASSERT_EQ(p.U(x, r), d[at]);
            ASSERT_EQ(p.V(x, r), d[at + 1]);
          } else {
            const std::size_t row = static_cast<std::size_t>(r) * (c.pitch / 2) + x;
            const bool v_first = c.out == ConvertOutput::kYv12;
            ASSERT_EQ(v_first ? p.V(x, r) : p.U(x, r), d[c.first_chroma + row]);
            ASSERT_EQ(v_first ? p.U(x, r) : p.V(x, r), d[c.second_chroma + row]);
          }
        }
      }
    }
  }
}

// With flip the destination holds the picture upside down: for the one-plane outputs row r is
// row height - 1 - r of the unflipped result; for the planar ones each plane's rows are reversed.
TEST(ColourConvert, FlipReversesRows) {
  // The odd height is the hard case. With 5 rows, flipped row 0 is source row 4, alone on chroma
  // row 2, and flipped rows 1 and 2 share chroma row 1. Pairing the destination rows from the top,
  // as without flip, would give some of them the wrong chroma.
  for (int height : {2, 5, 8}) {
    Picture p(21, height, 1, 2);
    p.Randomise(height);
    for (ConvertOutput o : kAllOutputs) {
      const std::vector<u8> plain = Convert(o, p, false), flipped = Convert(o, p, true);
      const int pitch = static_cast<int>(ConvertRowBytes(o, p.width)) + (IsPlanar(o) ? 2 : 0);
      // Luma and chroma planes turn over separately, so rows is the plane's own count. Comparing
      // row_bytes leaves the padding out.
      auto check_plane = [&](std::size_t offset, int rows, int row_pitch, std::size_t row_bytes) {
        for (int r = 0; r < rows; ++r) {
          ASSERT_EQ(0, std::memcmp(&flipped[offset + static_cast<std::size_t>(r) * row_pitch],
                                   &plain[offset + static_cast<std::size_t>(rows - 1 - r) * row_pitch],
                                   row_bytes))
              << "output " << int(o) << " height " << height << " row " << r;
        }
      };
      check_plane(0, height, pitch, ConvertRowBytes(o, p.width));
      const std::size_t chroma = static_cast<std::size_t>(height) * pitch;
      const int cr = p.chroma_rows(), cw = p.chroma_width();
      if (o == ConvertOutput::kNv12) check_plane(chroma, cr, pitch, 2 * cw);
      if (o == ConvertOutput::kYv12 || o == ConvertOutput::kI420) {
        check_plane(chroma, cr, pitch / 2, cw);
        // The product is halved after multiplying: with 3 chroma rows at pitch 23 the second plane
        // starts 69 / 2 = 34 bytes after the first, not 3 * 11 = 33.
        check_plane(chroma + static_cast<std::size_t>(cr) * pitch / 2, cr, pitch / 2, cw);
      }
    }
  }
}

// Every path gives the same bytes on random pictures of awkward sizes, and writes nothing between
// or after their rows (the destination is exactly the span the converter may touch).
TEST(ColourConvert, VectorPathMatchesScalar) {
  struct Size {
    int w, h;
  };
  // The widths sit on both sides of the 16-pixel step, and 31 and 33 do the same for a step of 16
  // chroma samples, with 16 and 17. The odd heights leave one row without a partner.
  const Size sizes[] = {{1, 1}, {2, 2}, {3, 1}, {15, 3}, {16, 2}, {17, 5}, {31, 4},
                        {33, 7}, {64, 2}, {100, 63}, {352, 288}};
  unsigned seed = 1;
  for (Size s : sizes) {
    Picture p(s.w, s.h, (s.w % 3), (s.w % 5));
    p.Randomise(seed++);
    for (ConvertOutput o : kAllOutputs) {
      const int slack = 5;
      const int pitch = static_cast<int>(ConvertRowBytes(o, s.w)) + slack + (IsPlanar(o) ? 1 : 0);
      for (bool flip : {false, true}) {
        const std::vector<u8> a = Convert(o, ConvertPath::kScalar, p, pitch, flip, 0x5A);
        for (ConvertPath path : Paths()) {
          // Whole buffers are compared, so a stray write into the padding by a vector path shows
          // as a difference from the scalar buffer.
          const std::vector<u8> b = Convert(o, path, p, pitch, flip, 0x5A);
          ASSERT_EQ(a, b) << "output " << int(o) << " path " << int(path) << " " << s.w << "x"
                          << s.h << " flip " << flip;
        }
        if (IsPlanar(o)) continue;
        // The last row is left out because the buffer ends with its bytes. Looking at the scalar
        // buffer is enough, as the others have just been found equal to it.
        for (int r = 0; r + 1 < s.h; ++r)  // the gap after each row keeps its fill
          for (int k = 0; k < slack; ++k)
            ASSERT_EQ(0x5A, a[static_cast<std::size_t>(r) * pitch + ConvertRowBytes(o, s.w) + k]);
      }
    }
  }
}

// The 4:4:4 converters: a picture whose chroma repeats each 4:2:0 sample over its 2 x 2 pixels
// gives the 4:2:0 converter's bytes, and a pixel's own chroma sample is the one it takes (each
// pixel against a one-colour picture of its own samples), on every path, flipped or not, with
// nothing written between rows.
TEST(ColourConvert, FullChromaConvertersTakeEachPixelsOwnSample) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1}, {3, 2}, {16, 2}, {17, 5}, {33, 7}, {320, 180}};
  for (Size s : sizes) {
    Picture half(s.w, s.h, 1, 2);
    half.Randomise(unsigned(s.w * 100 + s.h));
    const int full_pitch = s.w + 3;
    std::vector<u8> u(std::size_t(s.h - 1) * full_pitch + s.w), v(u.size());
    for (int r = 0; r < s.h; ++r)
      for (int x = 0; x < s.w; ++x) {
        // Repeats each sample over its block: pixels (0, 0) to (1, 1) all take sample (0, 0).
        u[std::size_t(r) * full_pitch + x] = half.U(x / 2, r / 2);
        v[std::size_t(r) * full_pitch + x] = half.V(x / 2, r / 2);
      }
    for (ConvertOutput o : kRgbOutputs) {
      const int slack = 5, pitch = static_cast<int>(ConvertRowBytes(o, s.w)) + slack;
      for (bool flip : {false, true}) {
        // The reference is the 4:2:0 scalar converter, not a 4:4:4 one, so the two families are
        // checked against each other.
        const std::vector<u8> want = Convert(o, ConvertPath::kScalar, half, pitch, flip, 0x5A);
        for (ConvertPath path : Paths()) {
          SCOPED_TRACE(testing::Message() << "output " << int(o) << " path " << int(path) << " "
                                          << s.w << "x" << s.h << " flip " << flip);
          std::vector<u8> got(want.size(), 0x5A);
          GetFullChromaConverter(o, path)(half.y.data(), u.data(), v.data(), s.w, s.h, half.y_pitch,
                                          full_pitch, got.data(), pitch, flip);
          ASSERT_EQ(want, got);
        }
      }
    }
  }
  // Every pixel its own chroma: 16 and a tail of 3, two rows apart in colour.
  const int w = 19, h = 2;
  // Neighbouring pixels now differ in chroma. A kernel that shared one sample between two pixels
  // would pass the part above, where they are equal, and fail here.
  std::vector<u8> y(w * h), u(w * h), v(w * h);
  std::mt19937 rng(5);
  for (int i = 0; i < w * h; ++i) y[i] = u8(rng()), u[i] = u8(rng()), v[i] = u8(rng());
  for (ConvertOutput o : kRgbOutputs) {
    for (ConvertPath path : Paths()) {
      const int pitch = static_cast<int>(ConvertRowBytes(o, w));
      std::vector<u8> got(ConvertDestinationBytes(o, w, h, pitch));
      GetFullChromaConverter(o, path)(y.data(), u.data(), v.data(), w, h, w, w, got.data(), pitch, false);
      const int bpp = BytesPerPixel(o);
      for (int i = 0; i < w * h; ++i) {
        Picture one(1, 1);
        one.Fill(y[i], u[i], v[i]);
        // In a 1 x 1 picture the single chroma sample belongs to the single pixel, so the 4:2:0
        // scalar path gives the expected bytes for pixel i.
        const std::vector<u8> want = Convert(o, ConvertPath::kScalar, one, bpp, false);
        const u8* at = got.data() + (i / w) * pitch + (i % w) * bpp;
        ASSERT_EQ(0, std::memcmp(want.data(), at, std::size_t(bpp))) << int(o) << " pixel " << i;
      }
    }
  }
  EXPECT_EQ(GetFullChromaConverter(ConvertOutput::kRgb32), GetFullChromaConverterForSurfaceKind(4));
  for (ConvertOutput o : {ConvertOutput::kYuy2, ConvertOutput::kNv12, ConvertOutput::kI420})
    EXPECT_EQ(nullptr, GetFullChromaConverter(o));
  EXPECT_EQ(nullptr, GetFullChromaConverterForSurfaceKind(0));
}

TEST(ColourConvert, TableAndSurfaceKinds) {
  // Indexed by the ConvertOutput value, so the order has to follow the enum.
  const ColourConverter by_entry[] = {ConvertYuvToRgb555, ConvertYuvToRgb565, ConvertYuvToRgb24,
                                      ConvertYuvToRgb32,  ConvertYuvToYuy2,   ConvertYuvToNv12,
                                      ConvertYuvToYv12,   ConvertYuvToI420,   ConvertYuvToYvyu,
                                      ConvertYuvToUyvy,   ConvertYuvToVyuy};
  // Indexed by surface kind. Two entries have two kinds each: 5 and 6 both give YUY2, 9 and 10
  // both I420.
  const int kind_entry[14] = {-1, 0, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10};
  for (int kind = 0; kind < 14; ++kind) {
    EXPECT_EQ(kind_entry[kind], ConvertOutputForSurfaceKind(kind)) << kind;
    if (kind_entry[kind] >= 0) {
      // The named converter and the table entry convert alike.
      Picture p(20, 4);
      p.Randomise(kind);
      const auto o = static_cast<ConvertOutput>(kind_entry[kind]);
      const int pitch = static_cast<int>(ConvertRowBytes(o, 20)) + 2;
      std::vector<u8> a(ConvertDestinationBytes(o, 20, 4, pitch)), b(a.size());
      by_entry[kind_entry[kind]](p.y.data(), p.u.data(), p.v.data(), 20, 4, p.y_pitch, p.uv_pitch,
                                 a.data(), pitch, false);
      GetConverterForSurfaceKind(kind)(p.y.data(), p.u.data(), p.v.data(), 20, 4, p.y_pitch,
                                       p.uv_pitch, b.data(), pitch, false);
      EXPECT_EQ(a, b) << kind;
    } else {
      EXPECT_EQ(nullptr, GetConverterForSurfaceKind(kind));
    }
  }
  EXPECT_EQ(nullptr, GetConverterForSurfaceKind(14));
  EXPECT_EQ(nullptr, GetColourConverter(static_cast<ConvertOutput>(11)));
}

TEST(ColourConvert, NullPlanesOrEmptySizesWriteNothing) {
  Picture p(16, 2);
  p.Fill(100, 100, 100);
  // Large enough for each output at this size and pitch: luma takes 128 bytes and the chroma of a
  // planar output less than 64 more. A converter that did run would change d and be caught instead
  // of writing outside it.
  std::vector<u8> d(256, 0x33);
  for (ConvertOutput o : kAllOutputs) {
    ColourConverter f = GetColourConverter(o);
    f(nullptr, p.u.data(), p.v.data(), 16, 2, 16, 8, d.data(), 64, false);
    f(p.y.data(), nullptr, p.v.data(), 16, 2, 16, 8, d.data(), 64, false);
    f(p.y.data(), p.u.data(), nullptr, 16, 2, 16, 8, d.data(), 64, false);
    f(p.y.data(), p.u.data(), p.v.data(), 0, 2, 16, 8, d.data(), 64, false);
    f(p.y.data(), p.u.data(), p.v.data(), 16, -2, 16, 8, d.data(), 64, false);
    // With a null destination d can't show anything; the check is that the call returns.
    f(p.y.data(), p.u.data(), p.v.data(), 16, 2, 16, 8, nullptr, 64, false);
  }
  for (u8 b : d) ASSERT_EQ(0x33, b);
}

TEST(ColourConvert, CopyPictureRowsSkips) {
  const u8 src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 3 rows of 4
  struct Case {
    int source_row, width;
    std::ptrdiff_t source_skip, dest_skip;
    std::vector<u8> want;
  };
  const Case cases[] = {
      {0, 4, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0}},        // contiguous
      {0, 3, 1, 1, {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 0, 0}},         // skips after each row
      {2, 4, -8, 0, {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4, 0, 0}},       // flipped source
      {2, 2, -6, 3, {9, 10, 0, 0, 0, 5, 6, 0, 0, 0, 1, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    // 14 bytes leave at least two after the last copied row, so a write past the end shows. In the
    // flipped cases the source starts at row 2 and moves by width + skip, 4 - 8 = -4 or 2 - 6 =
    // -4, which is one row up.
    std::vector<u8> dest(14, 0);
    CopyPictureRows(src + 4 * c.source_row, c.source_skip, dest.data(), c.dest_skip, c.width, 3);
    EXPECT_EQ(c.want, dest) << c.width << " " << c.source_skip << " " << c.dest_skip;
  }
}

// Sanity against ffmpeg's converter: its rounding and chroma filtering differ, so only the
// picture as a whole is compared (PSNR).
std::string Binary() {
  const char* b = std::getenv("VX_BINARY_DIR");
  return b ? b : ".";
}

bool ReadFile(const std::string& path, std::vector<u8>& out) {
  std::ifstream f(path, std::ios::binary);
  // A file that can't be opened gives false and leaves out as it was. An empty one gives true, so
  // the caller has to look at the size.
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), {});
  return true;
}

double Psnr(const std::vector<u8>& a, const std::vector<u8>& b) {
  double se = 0;
  for (std::size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Equal pictures would divide by zero, hence the fixed 99. Over 152064 bytes a total squared
  // error of 1 gives 99.95 and 2 gives 96.9, so a required 99 means practically the same bytes.
  return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * a.size() / se);
}

TEST(ColourConvert, CloseToFfmpeg) {
  VX_NEED_ORACLE(std::system("test -x /usr/bin/ffmpeg") == 0, "no ffmpeg");
  const int w = 352, h = 288;
  const std::string dir = Binary() + "/convert_fixtures";
  const std::string yuv = dir + "/testsrc.yuv";
  std::string cmd = "mkdir -p " + dir + " && /usr/bin/ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=1 "
                    "-frames:v 1 -pix_fmt yuv420p -f rawvideo " + yuv;
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::vector<u8> raw;
  ASSERT_TRUE(ReadFile(yuv, raw));
  ASSERT_EQ(static_cast<std::size_t>(w * h * 3 / 2), raw.size());
  Picture p(w, h);
  // The file holds its planes one after another without padding, and a Picture without slack has
  // the same layout, so whole planes can be copied.
  std::copy(raw.begin(), raw.begin() + w * h, p.y.begin());
  std::copy(raw.begin() + w * h, raw.begin() + w * h * 5 / 4, p.u.begin());
  std::copy(raw.begin() + w * h * 5 / 4, raw.end(), p.v.begin());

  struct Case {
    ConvertOutput out;
    const char* pix_fmt;
    double min_psnr;
  };
  // ffmpeg interpolates chroma where we repeat it, hence the lower figures for RGB.
  const Case cases[] = {{ConvertOutput::kRgb24, "bgr24", 28}, {ConvertOutput::kRgb32, "bgra", 28},
                        {ConvertOutput::kRgb565, "rgb565le", 28}, {ConvertOutput::kRgb555, "rgb555le", 28},
                        {ConvertOutput::kYuy2, "yuyv422", 35}, {ConvertOutput::kUyvy, "uyvy422", 35},
                        {ConvertOutput::kNv12, "nv12", 99}, {ConvertOutput::kI420, "yuv420p", 99}};
  for (const Case& c : cases) {
    const std::string out = dir + "/ref_" + c.pix_fmt + ".raw";
    cmd = std::string("/usr/bin/ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 352x288 -i ") + yuv +
          " -sws_flags bilinear+accurate_rnd -pix_fmt " + c.pix_fmt + " -f rawvideo " + out;
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    std::vector<u8> ref;
    ASSERT_TRUE(ReadFile(out, ref));
    // No padding here, because ffmpeg's raw frames have none and the sizes must agree.
    const int pitch = static_cast<int>(ConvertRowBytes(c.out, w));
    std::vector<u8> ours = Convert(c.out, ConvertPath::kBest, p, pitch, false);
    ASSERT_EQ(ref.size(), ours.size()) << c.pix_fmt;
    // Bytes of packed pixels are a poor measure of colour: in RGB565 green 7 is 0x00E0 and green 8
    // is 0x0100, so one step would count as 224 in the low byte.
    if (c.out == ConvertOutput::kRgb555 || c.out == ConvertOutput::kRgb565) {
      // Compare the 8-bit channels the 16-bit pixels stand for.
      std::vector<u8> a, b;
      for (int i = 0; i < w * h; ++i) {
        int r, g, bl;
        ReadRgb(c.out, ours.data(), i, r, g, bl);
        a.insert(a.end(), {u8(r), u8(g), u8(bl)});
        ReadRgb(c.out, ref.data(), i, r, g, bl);
        b.insert(b.end(), {u8(r), u8(g), u8(bl)});
      }
      // The unpacked lists replace the packed ones. Both went through the same ReadRgb, so both
      // lack the same low bits.
      ours.swap(a), ref.swap(b);
    }
    if (c.out == ConvertOutput::kRgb32) {  // ffmpeg's fourth byte is alpha 255, ours 0
      for (std::size_t i = 3; i < ours.size(); i += 4) ASSERT_EQ(0, ours[i]);
      // The zeros have been checked and are now replaced, so the fourth byte adds no error. It
      // still counts in the size, which lifts the figure by about 1.2 dB over the colour bytes
      // alone.
      for (std::size_t i = 3; i < ours.size(); i += 4) ours[i] = ref[i];
    }
    const double psnr = Psnr(ours, ref);
    EXPECT_GE(psnr, c.min_psnr) << c.pix_fmt;
    std::printf("%-9s PSNR against ffmpeg %.1f dB\n", c.pix_fmt, psnr);
  }
}

}  // namespace
}  // namespace vx
