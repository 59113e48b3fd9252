#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "oracle_tool.h"
#include "jpeg/jpeg_encoder.h"
#include "test_pictures.h"

namespace vx {
namespace {

using testing::YuvPicture;

std::vector<u8> Encode(const YuvPicture& p, int quality,
                       JpegSampling sampling = JpegSampling::k420,
                       JpegTableOrder order = JpegTableOrder::kTablesFirst) {
  std::vector<u8> out(static_cast<std::size_t>(p.width) * p.height * 3 + 4096);
  int length = static_cast<int>(out.size());
  EXPECT_EQ(0, EncodeJpegFromYuv(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, quality,
                                 p.y_pitch, p.uv_pitch, out.data(), &length, sampling, order));
  out.resize(static_cast<std::size_t>(std::max(length, 0)));
  return out;
}

// The picture as RGB by the JFIF (full-range) equations, as a decoder sees the file.
std::vector<u8> JfifRgb(const YuvPicture& p) {
  std::vector<u8> rgb;
  rgb.reserve(static_cast<std::size_t>(p.width) * p.height * 3);
  auto clamp = [](double c) { return static_cast<u8>(std::lround(std::min(255.0, std::max(0.0, c)))); };
  for (int r = 0; r < p.height; ++r)
    for (int x = 0; x < p.width; ++x) {
      const double yy = p.Y(x, r), cb = p.U(x, r) - 128.0, cr = p.V(x, r) - 128.0;
      rgb.push_back(clamp(yy + 1.402 * cr));
      rgb.push_back(clamp(yy - 0.344136 * cb - 0.714136 * cr));
      rgb.push_back(clamp(yy + 1.772 * cb));
    }
  return rgb;
}

// Decodes with djpeg (PPM) and ImageMagick (raw RGB); both must give the true size.
void ExpectDecodesWell(const YuvPicture& p, const std::vector<u8>& jpeg, const std::string& name,
                       double min_psnr) {
  const std::string dir = testing::FixtureDir("jpeg_fixtures");
  const std::string file = dir + "/" + name + ".jpg";
  ASSERT_TRUE(testing::WriteBytes(file, jpeg.data(), jpeg.size()));
  const std::vector<u8> want = JfifRgb(p);
  const std::size_t pixels = want.size();

  const std::string ppm = testing::Capture("/usr/bin/djpeg -ppm '" + file + "'");
  ASSERT_FALSE(ppm.empty()) << "djpeg failed on " << file;
  const std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  ASSERT_EQ(head, ppm.substr(0, head.size())) << name;
  ASSERT_EQ(head.size() + pixels, ppm.size()) << name;
  const std::vector<u8> djpeg(ppm.begin() + static_cast<std::ptrdiff_t>(head.size()), ppm.end());
  const double djpeg_psnr = testing::Psnr(want, djpeg);
  EXPECT_GE(djpeg_psnr, min_psnr) << name << " djpeg";

  const std::string magick = testing::Capture("/usr/bin/convert '" + file + "' -depth 8 rgb:-");
  ASSERT_EQ(pixels, magick.size()) << name << " ImageMagick";
  const double magick_psnr = testing::Psnr(want, std::vector<u8>(magick.begin(), magick.end()));
  EXPECT_GE(magick_psnr, min_psnr) << name << " ImageMagick";
  std::printf("%s: %zu bytes, PSNR djpeg %.1f dB, ImageMagick %.1f dB\n", name.c_str(), jpeg.size(),
              djpeg_psnr, magick_psnr);
}

bool HaveDecoders() {
  return std::system("test -x /usr/bin/djpeg && test -x /usr/bin/convert") == 0;
}

TEST(JpegEncoder, QualityScaleAndTables) {
  struct Case {
    int quality, scale;
  };
  for (Case c : {Case{-5, 5000}, Case{0, 5000}, Case{1, 5000}, Case{10, 500}, Case{49, 102},
                 Case{50, 100}, Case{75, 50}, Case{100, 0}, Case{101, 0}}) {
    EXPECT_EQ(c.scale, JpegQualityToScale(c.quality)) << c.quality;
  }
  JpegEncoder e;
  JpegScaleQuantTable(e, JpegQualityToScale(50));
  // Annex K values at zig-zag positions 0, 1, 2 (natural 0, 1, 8) and 63.
  EXPECT_EQ((std::vector<int>{16, 11, 12, 99}), (std::vector<int>{e.quant[0][0], e.quant[0][1], e.quant[0][2], e.quant[0][63]}));
  EXPECT_EQ((std::vector<int>{17, 18, 18, 99}), (std::vector<int>{e.quant[1][0], e.quant[1][1], e.quant[1][2], e.quant[1][63]}));
  JpegScaleQuantTable(e, JpegQualityToScale(100));
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 64; ++k) ASSERT_EQ(1, e.quant[t][k]);
  JpegScaleQuantTable(e, JpegQualityToScale(1));
  EXPECT_EQ(255, e.quant[0][63]);  // limited
  EXPECT_EQ(255, e.quant[0][0]);   // 16 x 50 = 800
}

// Segment layout of the file, byte for byte where it is fixed.
TEST(JpegEncoder, FileLayout) {
  YuvPicture p(704, 576);
  const std::vector<u8> f = Encode(p, 80);
  ASSERT_GT(f.size(), 700u);
  const u8 soi_app0[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(0, std::memcmp(f.data(), soi_app0, 20));
  std::size_t at = 20;
  for (int t = 0; t < 2; ++t, at += 69) {
    const u8 dqt[5] = {0xFF, 0xDB, 0, 67, static_cast<u8>(t)};
    EXPECT_EQ(0, std::memcmp(&f[at], dqt, 5)) << t;
  }
  const int dht_ids[4] = {0x00, 0x10, 0x01, 0x11}, dht_lengths[4] = {31, 181, 31, 181};
  for (int i = 0; i < 4; ++i) {
    const u8 dht[5] = {0xFF, 0xC4, 0, static_cast<u8>(dht_lengths[i]), static_cast<u8>(dht_ids[i])};
    EXPECT_EQ(0, std::memcmp(&f[at], dht, 5)) << i;
    at += 2 + dht_lengths[i];
  }
  const u8 sof0[19] = {0xFF, 0xC0, 0, 17, 8, 0x02, 0x40, 0x02, 0xC0, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  EXPECT_EQ(0, std::memcmp(&f[at], sof0, 19));
  at += 19;
  const u8 sos[14] = {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0};
  EXPECT_EQ(0, std::memcmp(&f[at], sos, 14));
  at += 14;
  EXPECT_EQ(0xFF, f[f.size() - 2]);
  EXPECT_EQ(0xD9, f[f.size() - 1]);
  // In the coded data every 0xFF is stuffed with 0x00.
  int stuffed = 0;
  for (std::size_t i = at; i + 2 < f.size(); ++i) {
    if (f[i] != 0xFF) continue;
    ASSERT_EQ(0x00, f[i + 1]) << "at " << i;
    ++stuffed;
  }
  EXPECT_GT(stuffed, 0);  // the picture is large enough to meet some
}

// The frame-first form: SOF0 straight after the quantisation tables, then the Huffman tables by
// class, 432 bytes; djpeg and ImageMagick read it, ImageMagick as 1x1 sampling.
TEST(JpegEncoder, FrameFirstLayout) {
  YuvPicture p(352, 288);
  const std::vector<u8> f = Encode(p, 80, JpegSampling::k444, JpegTableOrder::kFrameFirst);
  ASSERT_GT(f.size(), 20u + 138 + 19 + 432 + 14);
  std::size_t at = 20 + 138;
  const u8 sof0[19] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0x20, 0x01, 0x60, 0x03,
                       0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
  EXPECT_EQ(0, std::memcmp(&f[at], sof0, 19));
  at += 19;
  const std::size_t dht_start = at;
  const int dht_ids[4] = {0x00, 0x01, 0x10, 0x11}, dht_lengths[4] = {31, 31, 181, 181};
  for (int i = 0; i < 4; ++i) {
    const u8 dht[5] = {0xFF, 0xC4, 0, static_cast<u8>(dht_lengths[i]), static_cast<u8>(dht_ids[i])};
    EXPECT_EQ(0, std::memcmp(&f[at], dht, 5)) << i;
    at += 2 + dht_lengths[i];
  }
  EXPECT_EQ(432u, at - dht_start);
  EXPECT_EQ(0xDA, f[at + 1]);
  VX_NEED_ORACLE(HaveDecoders(), "no djpeg or ImageMagick");
  ExpectDecodesWell(p, f, "frame_first_352x288", 30);
  const std::string file = testing::FixtureDir("jpeg_fixtures") + "/frame_first_350x286.jpg";
  YuvPicture odd(350, 286);
  const std::vector<u8> g = Encode(odd, 80, JpegSampling::k444, JpegTableOrder::kFrameFirst);
  ASSERT_TRUE(testing::WriteBytes(file, g.data(), g.size()));
  EXPECT_EQ("350x286 1x1,1x1,1x1",
            testing::Capture("/usr/bin/identify -format '%wx%h %[jpeg:sampling-factor]' '" + file + "'"));
  ExpectDecodesWell(odd, g, "frame_first_350x286", 30);
}

// Files decode with two decoders nobody here wrote, at the sizes the devices send, the last one
// not a multiple of 16 in height.
TEST(JpegEncoder, DecodersAgree) {
  VX_NEED_ORACLE(HaveDecoders(), "no djpeg or ImageMagick");
  constexpr JpegSampling k420 = JpegSampling::k420, k444 = JpegSampling::k444;
  struct Case {
    int w, h, quality;
    double min_psnr;
    JpegSampling sampling;
  };
  for (Case c : {Case{352, 288, 90, 34, k420}, Case{704, 576, 75, 32, k420},
                 Case{1920, 1080, 85, 33, k420}, Case{37, 23, 90, 30, k420},
                 Case{1, 1, 90, 30, k420}, Case{352, 288, 90, 34, k444},
                 Case{37, 23, 90, 30, k444}, Case{9, 17, 90, 30, k444}}) {
    YuvPicture p(c.w, c.h, c.w % 7, c.w % 3);
    const std::vector<u8> jpeg = Encode(p, c.quality, c.sampling);
    ExpectDecodesWell(p, jpeg, "q" + std::to_string(c.quality) + "_" + std::to_string(c.w) + "x" +
                                   std::to_string(c.h) + (c.sampling == k444 ? "_444" : ""),
                      c.min_psnr);
    // The frame header carries the true size and the luma sampling.
    const std::size_t sof = 20 + 138 + 432;
    ASSERT_EQ(0xC0, jpeg[sof + 1]);
    EXPECT_EQ(c.h, jpeg[sof + 5] << 8 | jpeg[sof + 6]);
    EXPECT_EQ(c.w, jpeg[sof + 7] << 8 | jpeg[sof + 8]);
    EXPECT_EQ(c.sampling == k444 ? 0x11 : 0x22, jpeg[sof + 11]);
  }
}

// A fine checkerboard puts its energy into the last coefficient: those blocks end without an
// end-of-block symbol, which a decoder would misread if one were written.
TEST(JpegEncoder, LastCoefficientBlocksDecode) {
  VX_NEED_ORACLE(HaveDecoders(), "no djpeg or ImageMagick");
  YuvPicture p(64, 32);
  for (int r = 0; r < 32; ++r)
    for (int x = 0; x < 64; ++x) p.y[static_cast<std::size_t>(r) * p.y_pitch + x] = (x + r) % 2 ? 200 : 56;
  std::fill(p.u.begin(), p.u.end(), 128);
  std::fill(p.v.begin(), p.v.end(), 128);
  JpegEncoder e;
  JpegScaleQuantTable(e, JpegQualityToScale(100));
  JpegInitDctScale(e);
  std::vector<u8> blocks(64 * 32);
  JpegSplitLumaBlocks(p.y.data(), 64, 32, p.y_pitch, blocks.data());
  i16 zz[64];
  JpegQuantiseBlock(blocks.data(), e.divisors[0], zz);
  ASSERT_NE(0, zz[63]);
  ExpectDecodesWell(p, Encode(p, 100), "checkerboard", 40);
}

TEST(JpegEncoder, VectorDctMatchesScalar) {
  std::mt19937 rng(3);
  JpegEncoder e;
  for (int quality : {1, 50, 90, 100}) {
    JpegScaleQuantTable(e, JpegQualityToScale(quality));
    JpegInitDctScale(e);
    for (int n = 0; n < 2000; ++n) {
      u8 block[64];
      const int kind = n % 4;  // random, flat, extremes, ramps
      for (int i = 0; i < 64; ++i)
        block[i] = static_cast<u8>(kind == 0 ? rng() : kind == 1 ? 77 : kind == 2 ? ((rng() & 1) ? 255 : 0) : i * 4);
      i16 a[64], b[64];
      JpegQuantiseBlockScalar(block, e.divisors[n % 2], a);
      JpegQuantiseBlock(block, e.divisors[n % 2], b);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "quality " << quality << " block " << n;
    }
  }
}

TEST(JpegEncoder, HuffmanCodesAreCanonical) {
  JpegEncoder e;
  JpegBuildHuffmanCodes(e);
  // T.81 Annex K: luminance DC category 0 is 00, 5 is 110; chrominance DC 0 is 00, 11 is
  // 11111111110; luminance AC end-of-block 1010, ZRL 11111111001.
  EXPECT_EQ(2, e.dc[0].length[0]);
  EXPECT_EQ(0b00, e.dc[0].code[0]);
  EXPECT_EQ(3, e.dc[0].length[5]);
  EXPECT_EQ(0b110, e.dc[0].code[5]);
  EXPECT_EQ(11, e.dc[1].length[11]);
  EXPECT_EQ(0b11111111110, e.dc[1].code[11]);
  EXPECT_EQ(4, e.ac[0].length[0x00]);
  EXPECT_EQ(0b1010, e.ac[0].code[0x00]);
  EXPECT_EQ(11, e.ac[0].length[0xF0]);
  EXPECT_EQ(0b11111111001, e.ac[0].code[0xF0]);
  const u8 too_many[16] = {3};  // three codes of one bit
  const u8 symbols[3] = {1, 2, 3};
  JpegHuffmanCodes bad;
  EXPECT_FALSE(JpegBuildHuffmanTable(too_many, symbols, bad));
}

// Padding repeats the last column and row; the chroma planes pad the same way at half size.
TEST(JpegEncoder, EdgeBlocksRepeatTheBorder) {
  YuvPicture p(20, 18);
  std::vector<u8> luma(32 * 32), cb(16 * 16);
  JpegSplitLumaBlocks(p.y.data(), 20, 18, p.y_pitch, luma.data());
  JpegSplitChromaBlocks(p.u.data(), 20, 18, p.uv_pitch, cb.data());
  auto luma_at = [&](int x, int r) {  // sample (x, r) of the padded plane in block order
    const int mb = (r / 16) * 2 + x / 16, b = ((r % 16) / 8) * 2 + (x % 16) / 8;
    return luma[static_cast<std::size_t>(mb * 4 + b) * 64 + (r % 8) * 8 + x % 8];
  };
  for (int r = 0; r < 32; ++r)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(p.Y(std::min(x, 19), std::min(r, 17)), luma_at(x, r)) << x << "," << r;
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x) {
      const int block = (r / 8) * 2 + x / 8;
      ASSERT_EQ(p.u[static_cast<std::size_t>(std::min(r, 8)) * p.uv_pitch + std::min(x, 9)],
                cb[static_cast<std::size_t>(block) * 64 + (r % 8) * 8 + x % 8]);
    }
}

// A capacity too small fails with -1 and writes nothing past it.
TEST(JpegEncoder, NeverWritesPastCapacity) {
  YuvPicture p(1920, 1080);
  const std::vector<u8> whole = Encode(p, 85);
  ASSERT_GT(whole.size(), 1000u);
  const int full = static_cast<int>(whole.size());
  const std::size_t guard = 4096;
  for (int capacity : {1, 2, 10, 20, 100, 600, 700, full / 2, full - 3, full - 2, full - 1, full}) {
    std::vector<u8> out(static_cast<std::size_t>(capacity) + guard, 0xEE);
    int length = capacity;
    const int rc = EncodeJpegFromYuv(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, 85,
                                     p.y_pitch, p.uv_pitch, out.data(), &length);
    for (std::size_t i = static_cast<std::size_t>(capacity); i < out.size(); ++i)
      ASSERT_EQ(0xEE, out[i]) << "capacity " << capacity << " byte " << i;
    if (capacity == full) {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(full, length);
      EXPECT_EQ(0, std::memcmp(whole.data(), out.data(), whole.size()));
    } else {
      EXPECT_EQ(-1, rc) << capacity;
      EXPECT_EQ(0, length) << capacity;
    }
  }
}

TEST(JpegEncoder, BadArgumentsFail) {
  YuvPicture p(32, 32);
  std::vector<u8> out(100000);
  struct Case {
    const u8 *y, *u, *v;
    int w, h, y_stride, uv_stride;
    u8* buffer;
    int capacity;
  };
  const Case cases[] = {
      {nullptr, p.u.data(), p.v.data(), 32, 32, 32, 16, out.data(), 100000},
      {p.y.data(), nullptr, p.v.data(), 32, 32, 32, 16, out.data(), 100000},
      {p.y.data(), p.u.data(), nullptr, 32, 32, 32, 16, out.data(), 100000},
      {p.y.data(), p.u.data(), p.v.data(), 0, 32, 32, 16, out.data(), 100000},
      {p.y.data(), p.u.data(), p.v.data(), 32, -1, 32, 16, out.data(), 100000},
      {p.y.data(), p.u.data(), p.v.data(), 70000, 32, 70000, 35000, out.data(), 100000},
      {p.y.data(), p.u.data(), p.v.data(), 32, 32, 31, 16, out.data(), 100000},
      {p.y.data(), p.u.data(), p.v.data(), 32, 32, 32, 15, out.data(), 100000},
      {p.y.data(), p.u.data(), p.v.data(), 32, 32, 32, 16, nullptr, 100000},
      {p.y.data(), p.u.data(), p.v.data(), 32, 32, 32, 16, out.data(), 0},
      {p.y.data(), p.u.data(), p.v.data(), 32, 32, 32, 16, out.data(), -7},
  };
  for (const Case& c : cases) {
    int length = c.capacity;
    EXPECT_EQ(-1, EncodeJpegFromYuv(c.y, c.u, c.v, c.w, c.h, 80, c.y_stride, c.uv_stride, c.buffer, &length));
    EXPECT_EQ(0, length);
  }
  EXPECT_EQ(-1, EncodeJpegFromYuv(p.y.data(), p.u.data(), p.v.data(), 32, 32, 80, 32, 16, out.data(), nullptr));
}

// The steps driven one by one give the same file as the one call, whatever segment order the
// caller picks for its own files.
TEST(JpegEncoder, StepsMakeTheSameFile) {
  YuvPicture p(100, 50);
  const std::vector<u8> whole = Encode(p, 70);
  const int pw = JpegPaddedSize(100), ph = JpegPaddedSize(50);
  EXPECT_EQ(112, pw);
  EXPECT_EQ(64, ph);
  std::vector<u8> luma(static_cast<std::size_t>(pw) * ph), cb(luma.size() / 4), cr(luma.size() / 4);
  JpegSplitLumaBlocks(p.y.data(), 100, 50, p.y_pitch, luma.data());
  JpegSplitChromaBlocks(p.u.data(), 100, 50, p.uv_pitch, cb.data());
  JpegSplitChromaBlocks(p.v.data(), 100, 50, p.uv_pitch, cr.data());
  JpegEncoder e;
  JpegScaleQuantTable(e, JpegQualityToScale(70));
  JpegInitDctScale(e);
  JpegInitBitCountTable(e);
  JpegBuildHuffmanCodes(e);
  std::vector<u8> out(whole.size());
  JpegBeginOutput(e, out.data(), out.size());
  EXPECT_EQ(2, JpegWriteSOI(e));
  EXPECT_EQ(18, JpegWriteAPP0(e));
  EXPECT_EQ(138, JpegWriteDQT(e));
  EXPECT_EQ(432, JpegWriteDHT(e));
  EXPECT_EQ(19, JpegWriteSOF0(e, 100, 50));
  EXPECT_EQ(14, JpegWriteSOS(e));
  const int coded = JpegEncodeBlocks(e, luma.data(), cb.data(), cr.data(), pw / 16, ph / 16);
  EXPECT_GT(coded, 0);
  EXPECT_EQ(2, JpegWriteEOI(e));
  EXPECT_EQ(whole, out);
  EXPECT_EQ(-1, JpegWriteEOI(e));  // full now
  EXPECT_TRUE(e.failed);
}

}  // namespace
}  // namespace vx
