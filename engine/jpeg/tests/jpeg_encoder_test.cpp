/*
 * Tests the JPEG encoder at three levels: its tables and single steps against known values, its
 * vector quantisers against the scalar one, and whole files against fixed bytes, stored hashes and
 * two outside decoders. Most whole-file tests go through Encode, and the decoder checks then pass
 * the bytes to ExpectDecodesWell, which compares the decoded pixels with JfifRgb. Tests that drive
 * the steps themselves share one JpegEncoder and must fill it in order: the quantisation table for
 * a quality first, then the DCT divisors, then the quantisers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "oracle_tool.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg_quantise.h"
#include "test_pictures.h"

namespace vx {
namespace {

using testing::YuvPicture;

std::vector<u8> Encode(const YuvPicture& p, int quality,
                       JpegSampling sampling = JpegSampling::k420,
                       JpegTableOrder order = JpegTableOrder::kTablesFirst) {
  // The 4096 extra bytes are for tiny pictures: the segments around the coded data alone take over
  // 600 bytes, while a 1 x 1 picture would give a buffer of only 3.
  std::vector<u8> out(static_cast<std::size_t>(p.width) * p.height * 3 + 4096);
  int length = static_cast<int>(out.size());
  EXPECT_EQ(0, EncodeJpegFromYuv(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, quality,
                                 p.y_pitch, p.uv_pitch, out.data(), &length, sampling, order));
  // A negative length cast to an unsigned size would ask for an enormous vector, so it is held at
  // 0 first.
  out.resize(static_cast<std::size_t>(std::max(length, 0)));
  return out;
}

// The picture as RGB by the JFIF (full-range) equations, as a decoder sees the file.
std::vector<u8> JfifRgb(const YuvPicture& p) {
  std::vector<u8> rgb;
  rgb.reserve(static_cast<std::size_t>(p.width) * p.height * 3);
  // The equations can leave the byte range: Y 200 with V 200 gives red 200 + 1.402 x 72 = 300.9,
  // stored as 255. Rounding to nearest, not cutting off, keeps the reference free of a constant
  // darkening.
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
  // The ASSERT macros return from this helper only, so a calling test carries on with its next
  // picture after a failure here.
  ASSERT_TRUE(testing::WriteBytes(file, jpeg.data(), jpeg.size()));
  const std::vector<u8> want = JfifRgb(p);
  // This counts bytes, not pixels: a 37 x 23 picture gives 851 x 3 = 2553.
  const std::size_t pixels = want.size();

  const std::string ppm = testing::Capture("/usr/bin/djpeg -ppm '" + file + "'");
  ASSERT_FALSE(ppm.empty()) << "djpeg failed on " << file;
  // The text a binary PPM begins with, for example "P6\n37 23\n255\n". Comparing it whole checks
  // the decoded size, and its length then marks where the samples begin. The total length is
  // checked before Psnr, so both vectors hold the same number of samples.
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
  // Below 50 the scale is 5000 / quality in whole numbers, so 49 gives 102; from 50 it is 200 - 2
  // x quality, so 75 gives 50. Qualities outside 1..100 count as the nearest end: -5 and 0 act as
  // 1, and 101 acts as 100.
  for (Case c : {Case{-5, 5000}, Case{0, 5000}, Case{1, 5000}, Case{10, 500}, Case{49, 102},
                 Case{50, 100}, Case{75, 50}, Case{100, 0}, Case{101, 0}}) {
    EXPECT_EQ(c.scale, JpegQualityToScale(c.quality)) << c.quality;
  }
  JpegEncoder e;
  JpegScaleQuantTable(e, JpegQualityToScale(50));
  // Annex K values at zig-zag positions 0, 1, 2 (natural 0, 1, 8) and 63.
  EXPECT_EQ((std::vector<int>{16, 11, 12, 99}), (std::vector<int>{e.quant[0][0], e.quant[0][1], e.quant[0][2], e.quant[0][63]}));
  EXPECT_EQ((std::vector<int>{17, 18, 18, 99}), (std::vector<int>{e.quant[1][0], e.quant[1][1], e.quant[1][2], e.quant[1][63]}));
  // Scale 0 would bring each entry to 0, which cannot be divided by, so entries are held at 1 or
  // more.
  JpegScaleQuantTable(e, JpegQualityToScale(100));
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 64; ++k) ASSERT_EQ(1, e.quant[t][k]);
  // Scale 5000 multiplies the base table by 50, far beyond what an 8-bit table entry can hold,
  // hence the limit of 255.
  JpegScaleQuantTable(e, JpegQualityToScale(1));
  EXPECT_EQ(255, e.quant[0][63]);  // limited
  EXPECT_EQ(255, e.quant[0][0]);   // 16 x 50 = 800
}

// Segment layout of the file, byte for byte where it is fixed.
TEST(JpegEncoder, FileLayout) {
  YuvPicture p(704, 576);
  const std::vector<u8> f = Encode(p, 80);
  // Everything before the coded data takes 20 + 138 + 432 + 19 + 14 = 623 bytes, so this bound
  // keeps the fixed offsets below inside the file.
  ASSERT_GT(f.size(), 700u);
  const u8 soi_app0[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(0, std::memcmp(f.data(), soi_app0, 20));
  std::size_t at = 20;
  // A table segment is 69 bytes: the 2-byte marker, then the 67 its length field states, which are
  // the field itself (2), the table number (1) and 64 entries.
  for (int t = 0; t < 2; ++t, at += 69) {
    const u8 dqt[5] = {0xFF, 0xDB, 0, 67, static_cast<u8>(t)};
    EXPECT_EQ(0, std::memcmp(&f[at], dqt, 5)) << t;
  }
  // The high half of an id is the class (0 DC, 1 AC), the low half the table number. A length is 2
  // + 1 + 16 + the symbols: 12 for DC gives 31, 162 for AC gives 181. The marker's 2 bytes are not
  // counted in it, so they are added when stepping on.
  const int dht_ids[4] = {0x00, 0x10, 0x01, 0x11}, dht_lengths[4] = {31, 181, 31, 181};
  for (int i = 0; i < 4; ++i) {
    const u8 dht[5] = {0xFF, 0xC4, 0, static_cast<u8>(dht_lengths[i]), static_cast<u8>(dht_ids[i])};
    EXPECT_EQ(0, std::memcmp(&f[at], dht, 5)) << i;
    at += 2 + dht_lengths[i];
  }
  // Sizes are stored high byte first, height before width: 0x0240 is 576 and 0x02C0 is 704. The
  // 0x22 gives luma two samples each way for one of each chroma component, which is 4:2:0.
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
  // The scan stops at the third byte from the end, so the 0xFF of the closing end-of-image marker,
  // which is followed by 0xD9, is not taken for coded data.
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
  // The frame header follows the 20 bytes of SOI and APP0 and the two 69-byte quantisation tables.
  // With the tables-first order, the Huffman tables stand at this offset instead.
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
  // Placed after the layout checks, which need no outside program, so those are made on a machine
  // without the decoders too.
  VX_NEED_ORACLE(HaveDecoders(), "no djpeg or ImageMagick");
  ExpectDecodesWell(p, f, "frame_first_352x288", 30);
  const std::string file = testing::FixtureDir("jpeg_fixtures") + "/frame_first_350x286.jpg";
  // Neither 350 nor 286 is a multiple of 8, so the last blocks are padded in both directions, yet
  // the header has to state the true size and the decoders have to return exactly that.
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
    // The last two arguments change with the width so that the pictures differ in more than size:
    // 704 gives 4 and 2, while 352 gives 2 and 1.
    YuvPicture p(c.w, c.h, c.w % 7, c.w % 3);
    const std::vector<u8> jpeg = Encode(p, c.quality, c.sampling);
    // The suffix keeps the two samplings apart: 352 x 288 at quality 90 is encoded with both, and
    // one file would otherwise overwrite the other.
    ExpectDecodesWell(p, jpeg, "q" + std::to_string(c.quality) + "_" + std::to_string(c.w) + "x" +
                                   std::to_string(c.h) + (c.sampling == k444 ? "_444" : ""),
                      c.min_psnr);
    // The frame header carries the true size and the luma sampling.
    const std::size_t sof = 20 + 138 + 432;
    // In tables-first order the frame header starts at 590. Its height is at +5 and its width at
    // +7, high byte first, so 1080 is stored as 0x04, 0x38. Byte +11 is the sampling of the first
    // component, luma.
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
  // The two levels lie 72 either side of 128, so after the encoder's shift by 128 neighbouring
  // samples are +72 and -72. Rows are stepped by y_pitch, which need not equal the width.
  for (int r = 0; r < 32; ++r)
    for (int x = 0; x < 64; ++x) p.y[static_cast<std::size_t>(r) * p.y_pitch + x] = (x + r) % 2 ? 200 : 56;
  std::fill(p.u.begin(), p.u.end(), 128);
  std::fill(p.v.begin(), p.v.end(), 128);
  JpegEncoder e;
  JpegScaleQuantTable(e, JpegQualityToScale(100));
  JpegInitDctScale(e);
  std::vector<u8> blocks(64 * 32);
  // Both sides are multiples of 16, so there is no padding and 64 x 32 bytes hold all the luma
  // blocks. The first 64 bytes are the block quantised below.
  JpegSplitLumaBlocks(p.y.data(), 64, 32, p.y_pitch, blocks.data());
  i16 zz[64];
  JpegQuantiseBlock(blocks.data(), e.divisors[0], zz);
  // Proves the premise: were this coefficient 0, the block would end with an end-of-block symbol
  // and the decoding below would not reach the case under test.
  ASSERT_NE(0, zz[63]);
  ExpectDecodesWell(p, Encode(p, 100), "checkerboard", 40);
}

// Every vector quantiser this machine runs gives the scalar one's coefficients, read from a
// block or from rows of a wider plane.
TEST(JpegEncoder, VectorDctMatchesScalar) {
  // The first two are null when the build or the processor lacks the instructions, and the loop
  // below passes over them. The best one is tested as well, so the choice made at run time is
  // covered.
  const std::pair<const char*, jpeg_internal::QuantiseFn> paths[] = {
      {"SSE2", jpeg_internal::Sse2Quantiser()}, {"AVX2", jpeg_internal::Avx2Quantiser()},
      {"best", jpeg_internal::BestQuantiser()}};
  std::mt19937 rng(3);
  JpegEncoder e;
  for (int quality : {1, 50, 90, 100}) {
    JpegScaleQuantTable(e, JpegQualityToScale(quality));
    JpegInitDctScale(e);
    for (int n = 0; n < 2000; ++n) {
      // The offset of 5 in rows of 24 bytes catches a quantiser that expects aligned input or
      // packed rows. The last sample read is at 5 + 7 x 24 + 7 = 180, inside the 192 bytes.
      u8 plane[8 * 24];  // the block in columns 5..12 of rows 24 bytes apart
      const int kind = n % 4;  // random, flat, extremes, ramps
      for (int i = 0; i < 8 * 24; ++i)
        plane[i] = static_cast<u8>(kind == 0 ? rng() : kind == 1 ? 77 : kind == 2 ? ((rng() & 1) ? 255 : 0) : i * 4);
      // The same 64 samples packed together, because JpegQuantiseBlockScalar and JpegQuantiseBlock
      // take no stride. Their result a is the reference for the quantisers that read straight from
      // the plane.
      u8 block[64];
      for (int r = 0; r < 8; ++r) std::memcpy(block + 8 * r, plane + 24 * r + 5, 8);
      i16 a[64], b[64];
      // Equality is bit for bit, with no tolerance. Even n takes the first divisor table with
      // random and extreme samples, odd n the second with flat and ramp samples.
      JpegQuantiseBlockScalar(block, e.divisors[n % 2], a);
      JpegQuantiseBlock(block, e.divisors[n % 2], b);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "quality " << quality << " block " << n;
      for (const auto& [name, quantise] : paths) {
        if (!quantise) continue;
        quantise(plane + 5, 24, e.divisors[n % 2], b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << name << " quality " << quality << " block " << n;
      }
    }
  }
}

// The batch quantisers give each block the scalar one's coefficients, whatever the count and
// however each block's rows lie, and write no block past the count.
TEST(JpegEncoder, BatchDctMatchesScalar) {
  const std::pair<const char*, jpeg_internal::QuantiseBatchFn> paths[] = {
      {"AVX2", jpeg_internal::Avx2BatchQuantiser()}, {"best", jpeg_internal::BestBatchQuantiser()}};
  constexpr int kLanes = jpeg_internal::kBatchBlocks;
  std::mt19937 rng(11);
  JpegEncoder e;
  for (int quality : {1, 50, 90, 100}) {
    JpegScaleQuantTable(e, JpegQualityToScale(quality));
    JpegInitDctScale(e);
    for (int n = 0; n < 300; ++n) {
      // Runs through 1 to 8, so full batches and each partial size are met.
      const int count = 1 + n % kLanes;
      // Each block gets its own 320 bytes, eight rows of 40, which is enough for either stride
      // below.
      std::vector<u8> plane(std::size_t(kLanes) * 8 * 40);
      const int kind = n % 4;  // random, flat, extremes, ramps
      for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<u8>(kind == 0 ? rng() : kind == 1 ? 77 : kind == 2 ? ((rng() & 1) ? 255 : 0) : i * 3);
      const u8* blocks[kLanes];
      std::ptrdiff_t strides[kLanes];
      i16 expected[kLanes][64];
      for (int i = 0; i < kLanes; ++i) {
        // Both layouts are mixed within one batch, so a quantiser that used a single stride for
        // all lanes would fail. The last sample of block 7 is at 7 x 320 + 10 + 7 x 40 + 7 = 2537,
        // inside the 2560 bytes.
        strides[i] = i % 2 ? 40 : 8;  // blocks of a wider plane and blocks on their own
        blocks[i] = plane.data() + std::size_t(i) * 8 * 40 + (i % 2 ? 3 + i : 0);
        jpeg_internal::QuantiseScalar(blocks[i], strides[i], e.divisors[n % 2], expected[i]);
      }
      for (const auto& [name, quantise] : paths) {
        if (!quantise) continue;
        // One block more than a batch holds, so that a write past the end is caught even when
        // count is the full 8.
        i16 got[kLanes + 1][64];
        std::memset(got, 0x5A, sizeof got);
        quantise(blocks, strides, count, e.divisors[n % 2], got[0]);
        for (int i = 0; i < count; ++i)
          ASSERT_EQ(0, std::memcmp(expected[i], got[i], sizeof got[i]))
              << name << " quality " << quality << " case " << n << " block " << i;
        // Filling with the byte 0x5A makes each untouched 16-bit value 0x5A5A. The AVX2 batch
        // repeats block 0 in its unused lanes, and this shows that those results are not stored.
        for (int i = count; i <= kLanes; ++i)
          for (i16 z : got[i]) ASSERT_EQ(i16(0x5A5A), z) << name << " wrote block " << i << " of " << count;
      }
    }
  }
}

// The encoder's files stay byte for byte what they were (the hashes were taken from the encoder
// before its vector paths), whatever the processor: 378 pictures of 9 sizes (edges and strides
// included), 7 qualities, both samplings and table orders, noise, shading with edges and extremes.
TEST(JpegEncoder, FilesAreTheSameAsBefore) {
  // Entry n belongs to case n of the loop below, so the order of the entries and the way n is
  // split into size, quality, sampling and content have to stay in step.
  static constexpr u64 kBefore[] = {
    0x182465b26a470eaeull, 0xfe1af5b0928144afull, 0x54d2a4539f6f410bull,
    0x04d07a33e5033202ull, 0xea6e5ef5d6d638ebull, 0x6e078c8f728f367cull,
    0x2210590acec50c73ull, 0xe4cb4f3e6498bb63ull, 0x3bf99511ffaa12a5ull,
    0xeda9721b5c54cb04ull, 0x1118816f497b5b36ull, 0xd662d08602e41387ull,
    0xdcd8b20f9a9fcec4ull, 0x6bb4962bbcff7403ull, 0x03b753fb7f29cab5ull,
    0xe0f5993e1d7a0a94ull, 0x6118bbb037e0314bull, 0x0778afbe5a788e03ull,
    0xcd421474615f7ae5ull, 0x2937ff2e6ca23f8aull, 0x6ce13c31f43bf9c0ull,
    0xea94f18907fdb09aull, 0x948c74a726de25b0ull, 0xc33f1b7c046fb6b3ull,
    0x754941573e747de7ull, 0x94b9f93666f27507ull, 0x3d32cf2b731a2d73ull,
    0x9632df16c26e4dd7ull, 0xcb03d986ba9ee534ull, 0x40289435eea64063ull,
    0x458abd9573ecd244ull, 0xf1a9647ea9cf7e88ull, 0x77731bc5855d5278ull,
    0xdec409484dfc23fbull, 0x1b2bcf7e98f169e2ull, 0x8df2d735ab8d10a1ull,
    0x9f4d69a799a60c91ull, 0x7c14083042b887ddull, 0xce8a796225c295cbull,
    0x5de53c72a967fb28ull, 0xa20183f26c3a5ebaull, 0x45611b5bab18c44aull,
    0x62f2f3331039e4ddull, 0x7c0463aad1d02730ull, 0xbbb67bf24912a0a9ull,
    0xf474a8db1318511aull, 0xf3af0cf5203edf5eull, 0xd251be67237959ebull,
    0x778832f34d9e4b2aull, 0x890d7caf2fe0250aull, 0xb7aefb597ff1d151ull,
    0x547b503e1ab2f107ull, 0x252ed4f5a89b9904ull, 0x4cab9240f8be7a97ull,
    0x51ff83c2af83a598ull, 0xd9016297797b9ad5ull, 0x6cc10425d95cd7a3ull,
    0x3c39bd8291a87f6bull, 0x43eaf0aa4ca5b144ull, 0xf5cd2191b8238f83ull,
    0x682c583d43f6e17eull, 0x4088a22b0890506aull, 0xc5cbc1255fa938f0ull,
    0x517140fd29c1fffaull, 0xa690e259ec1dbc89ull, 0x1060895181c3780cull,
    0x1dee8494aaf273bbull, 0xf9e021f9030ac163ull, 0x8c38705b9e9556f2ull,
    0x253c2e1e3b095c2cull, 0x5a844292375a3eefull, 0xd1e6f6e2ffb15875ull,
    0x6932d36c3d3563e3ull, 0xf37c8b9ca45be3bfull, 0xf18c44761237743eull,
    0x3e682fc092001c69ull, 0x9324addd2a2d2fb2ull, 0xe645df0a3b6ec528ull,
    0x7226c02c2f6b916eull, 0x215f6bba062248e2ull, 0xbc994f933d324a25ull,
    0x624ab19355ee2953ull, 0x33481d191f424042ull, 0xae92fef4b019c088ull,
    0x8a56abfc7c703f37ull, 0x35d9a68a50548238ull, 0xb7d5fd31364ddb58ull,
    0xd0de3ae441c87f4dull, 0x1f160d6153711400ull, 0x9d26e73dc3aa0134ull,
    0x93aa58cc9e73ceeaull, 0x8f62a40cdd420784ull, 0x1bdde271e2586a0dull,
    0x14684ca4bf1edc3eull, 0x0209aec3d1cbc4fdull, 0x097e67fe019d25dcull,
    0x860fd90025b4b6dbull, 0xcc4ae6a211567da2ull, 0x306a048d056f8e16ull,
    0x5ce408e1c7e2dd53ull, 0xa5cd237fc1e81911ull, 0x87d3f79b6e9fd56full,
    0x869b4f04fcf510ebull, 0xbbdcd0922ead60ffull, 0xa57a0f5d1c94c7c0ull,
    0xe4ede1506d381799ull, 0x430ac7772e618a12ull, 0xc30a83882b5717e9ull,
    0x0357a7bed4002231ull, 0xd5c51f2fc5c01fc0ull, 0x99127a99fdae2b8cull,
    0x2265448305c51bfcull, 0x7f089fca939d0261ull, 0x84b570066662e665ull,
    0xe490b61c63790d48ull, 0x424f750a1bd48cf1ull, 0xeedb0c7337cd6981ull,
    0xb03f7f52df8604d7ull, 0xd9d729d7c8038200ull, 0x57af0983f6636d92ull,
    0x4074f007a12acc9eull, 0x6586aa7acc36ada0ull, 0x4942110e5f1b9829ull,
    0xd7bd600cfc75f53bull, 0x9dcc9bdefd97d862ull, 0x97ca41683a4fbe1cull,
    0x0e35a460f47b9516ull, 0x42e6b647ab4c92d8ull, 0x2e72641a2ade54dcull,
    0x358219424d238119ull, 0xedd45b114b6c980bull, 0x238d2aa5c70d123eull,
    0x2602484c861769ffull, 0xa9fe12dd9d2eef68ull, 0x952cbcc0c7fc3608ull,
    0x53050e45434b8c5full, 0x5b45081f32d22233ull, 0xbd2d40dab7c86fa5ull,
    0xf3ebd8c70d8139d7ull, 0xd680989b76c1e092ull, 0x4677576f5235b56full,
    0x0a9cecba056576baull, 0x00f981bc53628b80ull, 0xfcd1036c65572fa2ull,
    0x7004a081534a0f49ull, 0x7bd7edc9a504febcull, 0x263354a06b0082a8ull,
    0x38f100c7cabc7bddull, 0xb2e5a9d36f325d9cull, 0x80121f5258942fedull,
    0x9009b29b523012d5ull, 0x672947ded53b62d0ull, 0x09521afc0ef19e21ull,
    0x9d0ab1973ed7d6b0ull, 0x14408ec743df3b6dull, 0xd66685e75e0e7627ull,
    0x1640c9815e5e1836ull, 0xaf4f3cfefb1bba77ull, 0x053eb4a54eeffa44ull,
    0x47bf7c2a86897f0bull, 0xc7d9d1f9894fc91aull, 0x6429a150c3808a07ull,
    0x013cb6b159567519ull, 0xb3dafa8cbe59a53bull, 0xacd4cc4fa70039adull,
    0x203b6bf0120ac805ull, 0x3ac2214ec74344c9ull, 0x8ad384b1cdc8f955ull,
    0xed0bdef1429f6f2aull, 0x88778304e66bb609ull, 0x985279583482e244ull,
    0x72711cbe3ca1b334ull, 0x8ca7c8903c9f69c9ull, 0x595f7bc49d305920ull,
    0xe95c228f7ec76595ull, 0x375e94c10c7c411dull, 0x0d2640cc753d845bull,
    0x8a58dbf6ed56057eull, 0x083b029cfeb814d6ull, 0x84358bff627b165aull,
    0xd8e48e2a2e10e8b3ull, 0xe82cf122c1d8546full, 0xf868dc434c752894ull,
    0x6305a23657bfdb8full, 0xf6369ec7dcbc2fb4ull, 0x1f305bd83e1455e5ull,
    0x20bafaf99b54dec5ull, 0x6b62c03b6e925280ull, 0x15df6b52a0374106ull,
    0xd015e536c555f670ull, 0xc4d433203c5b4b8full, 0xd7b5be53741a9b60ull,
    0x08713e722ee069ebull, 0xc245904e0b6ffe0full, 0xbd29eb43f0320400ull,
    0xe6abb33816c7f20full, 0x8476bb65b5ab83faull, 0x1a780d8e553650fcull,
    0x3aa6bf6a241c4a4full, 0x91da44f53987e694ull, 0x0e802f209df29c0aull,
    0x9837d9af16ab5bb2ull, 0xcd0983006de000c3ull, 0xd0a8694b47f15ce4ull,
    0x48f1c430f6466fb1ull, 0x1528e2184b28c724ull, 0xb5f3145507ac5821ull,
    0x7520d96aeda1863bull, 0x86a3f18fc09305d8ull, 0x5455355e24bccd06ull,
    0xfd5ff7db2f39d0dbull, 0x58462ab5b7e8a0edull, 0xf28a14e0b0d2ab0dull,
    0xa990b1736ee52837ull, 0xb52e73fadd7e6dfbull, 0xcbd54ad37c1e6578ull,
    0xeced49c4ee7d8c15ull, 0x5f38db0744e66e32ull, 0x26406659c674754full,
    0x358c9715f3514f55ull, 0x95587e1fb7cbb41bull, 0x9ce019fad0b76324ull,
    0x4fba7064ff88fde9ull, 0x17945b64397d9af8ull, 0x51bf5b00c9b6d12full,
    0xd900f1466ff00e79ull, 0x10251049181359fcull, 0x9535c83f372ac6a5ull,
    0x2dd4e2aeae1c7818ull, 0x5dd3ea0d9c7fc10aull, 0x09936e35d4a107a1ull,
    0xf776ad813acfb8e6ull, 0xfeb8c1f187f8fbeeull, 0x9ff8d211c8263369ull,
    0x403f1ddd7a1cce4full, 0x7ade33c4d0d351fdull, 0x0913915d7ad6c484ull,
    0x7f37f372032126fbull, 0xda6f47de7276f37aull, 0x2a83bd07fd83715cull,
    0x4ca25cf613d4402dull, 0xb1e9636a5824aa4dull, 0xed0b127cd7be1591ull,
    0x1328d54de8665555ull, 0xf78d1d3b00d99958ull, 0xa4c70b5d6a952b01ull,
    0x314737a5782ef2b2ull, 0x3ac44c1664865df6ull, 0xd98d6b715cf02723ull,
    0x9ac05bc3301f7cb3ull, 0x539173142c535d43ull, 0x0d2d63b5422cc003ull,
    0xa60431cf994020bcull, 0xe3dfe7ed91f3aa86ull, 0x5834661e05b8285aull,
    0x801cb23b406d9629ull, 0xd7aa200b33ed8aa4ull, 0x68d44c06065f5449ull,
    0xb9f6329eb800d9caull, 0x547900ec68fe166aull, 0x072e2a41faecc7c5ull,
    0xe1ee6067e94e8defull, 0x739f0de026c026aeull, 0x12a4e93bd6da2257ull,
    0x12aff55982de09f9ull, 0x88a9ddac937cc28bull, 0x6173c3f48e5e4670ull,
    0x70ab2376b4d4a3feull, 0x6b8ad0f2d58d633eull, 0xb79d55a4a77b3df2ull,
    0xd5cb5a37b60fd4e3ull, 0x30ec862a3a288f04ull, 0xc65de7c502284e19ull,
    0xd4880de3fe581d30ull, 0x40923499eab55d0bull, 0xcadd48eeee9653a4ull,
    0x0d00e035db6ea10bull, 0x0218a7a8ce9e4eabull, 0x72e2cb4240c2d462ull,
    0x73c40f66cfaadf6full, 0x22cd4776e05a86b0ull, 0x9cb01de4982938e9ull,
    0x0f11b389f2b2c088ull, 0xf56b5ebadba6cc02ull, 0xa20f03a79bff7eddull,
    0xbd65865c68bc4d7dull, 0x358781188d3c0c77ull, 0x440a267a95542894ull,
    0xe50b19a7ece67278ull, 0x34a6cff28e318587ull, 0x8ee0d642765754f0ull,
    0x9ffdc417f076924cull, 0x0b9bf6d3ff05a3b7ull, 0x5935e2392aee98b1ull,
    0xb3022fcb78f14815ull, 0x78e756465a041bdcull, 0x4db6a9b7cf8b078eull,
    0xf56bc4cef43030eaull, 0xc0a5ef519c6bf825ull, 0x5c1aabe781e2ceedull,
    0x9a995571ab8d4c6full, 0x055e3177953c4fd1ull, 0xc26c4edf46854c3cull,
    0x78f15dc53395127cull, 0x7a6ee42e5961db70ull, 0x9966cd9b0757ed19ull,
    0x771fda615aebd7f4ull, 0x4f72a0532fd401e1ull, 0x23da40b51c1c4b9full,
    0x7a82e9a5aecd1ae1ull, 0x6effcd4e830a443aull, 0x0f69ba76debf127aull,
    0x4bb55c9084a37823ull, 0x0fd1aab9c03e5b56ull, 0x66ceaa74ccd8049eull,
    0x3dd3caba45e3dce3ull, 0x2776af25fba1935cull, 0x004349ee6fa5387aull,
    0x549e21fd57cc0520ull, 0xe802c4688857fcf0ull, 0x71c19860a344df73ull,
    0xdcc08e4ff8ded8baull, 0x283d9aa647ac85ebull, 0xee0d7289077ac0d4ull,
    0xe1b4c1f52c925fa3ull, 0xf86bd0da2a0759dfull, 0xe3b9ec6255993908ull,
    0xbae796e49b82a8c4ull, 0x207798bf0d916082ull, 0xc1f947ee586c0be5ull,
    0x666dba9e22fb1c3dull, 0x1f649d639c944b62ull, 0x2f918826dc08183dull,
    0x850dac50b610ddd7ull, 0x41f5bbcae5c480ceull, 0x51ba43639cb7799aull,
    0x8641b84be7f55524ull, 0x087798dd2509062cull, 0xaf0efefae4cf9e2aull,
    0xf24a9f33ebb51832ull, 0x8bbdb48a367bcd1bull, 0xdd041e05b185d995ull,
    0x704cdccc928862c8ull, 0xbc072587b343554dull, 0x3e718936422d370dull,
    0x6a5444ff7189adebull, 0x25889f75f3aea143ull, 0x6ce972e1710b9d20ull,
    0x8b60132bf9218d8cull, 0x885c285988a93895ull, 0xf91f1687a8c5ac8aull,
    0x19a7b67f65aa4d81ull, 0xdbe3b49a3ef7bd3eull, 0x1689fb4b631a741dull,
    0xd50ae6e5215361fdull, 0x7653d48e65fb80dfull, 0x59d83fbc20aa5676ull,
    0xb4f1ca8c28a43b99ull, 0xf21fe2398a771785ull, 0x9115f6b64914680dull,
    0x2035e79c5f8ebf3eull, 0x7f89002373c995cbull, 0xd29453aa8a718bb3ull,
    0x84efe6c5f4b8a19cull, 0x2b7c982704a62f7bull, 0x478afd3bdebe9973ull,
    0x70d89317128c11c2ull, 0x87a5c90563afd9c8ull, 0xa9de65dc4efd7d35ull,
    0x736933d21bcdea81ull, 0x495ea75ff93eaaa3ull, 0xccee3ff5abcf1932ull,
    0xcc83f6851b1b8b35ull, 0xb17f07426417771bull, 0x971176a268a78e0full,
    0xaf979003386d8710ull, 0xa580480f10fb1e1bull, 0x917a81301bbca9caull,
  };
  // The count drives the loop, and the assertion ties it to 9 sizes x 7 qualities x 2 samplings x
  // 3 contents = 378. Adding a size or a quality shifts the meaning of the cases after it and
  // needs a new table.
  constexpr int kCases = static_cast<int>(sizeof kBefore / sizeof kBefore[0]);
  static_assert(kCases == 378);
  for (int n = 0; n < kCases; ++n) {
    static const int sizes[][2] = {{1, 1}, {7, 5}, {16, 16}, {17, 33}, {64, 48}, {100, 50},
                                   {352, 288}, {353, 289}, {704, 576}};
    static const int qualities[] = {1, 30, 50, 75, 80, 95, 100};
    // n is read as a mixed-radix number. Case 200: 200 % 9 = 2 gives 16 x 16, 22 % 7 = 1 gives
    // quality 30, 3 % 2 = 1 gives 4:4:4, and 200 / 126 = 1 gives shading; being even, it writes
    // the tables first. Case n + 63 has the same size and quality with the other sampling and the
    // other table order.
    const int w = sizes[n % 9][0], h = sizes[n % 9][1];
    const int quality = qualities[(n / 9) % 7];
    const bool full = (n / 63) % 2;
    const int content = (n / 126) % 3;  // noise, shading with edges, extremes
    // Seeding with n makes each case repeatable on its own. The generator's raw output is fixed by
    // the C++ standard, while the library's distributions may differ between implementations and
    // would change the hashes.
    std::mt19937 rng(static_cast<unsigned>(n));
    // Chroma sizes round up, so a 17 x 33 picture has 9 x 17 chroma samples. Both strides exceed
    // the widths, here 20 and 10, so an encoder that took stride for width would give other
    // hashes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2, ys = w + 3, cs = cw + 1;
    std::vector<u8> y(std::size_t(h) * ys), u(std::size_t(ch) * cs), v(u.size());
    auto fill = [&](std::vector<u8>& p, int pw, int ph, int stride, int salt) {
      for (int r = 0; r < ph; ++r)
        for (int x = 0; x < pw; ++x) {
          // Shading is a slope that wraps at 97, with a step of 40 up or down in patches of 9 x 7
          // and noise of 0 to 6. At x = 10, r = 0 in luma it is 128 + 30 - 40 = 118 plus the
          // noise. The largest sum, 270, wraps to 14 in the byte, and the hashes include that.
          u8& b = p[std::size_t(r) * stride + x];
          if (content == 0) b = u8(rng());
          else if (content == 1)
            b = u8(128 + ((x * (3 + salt) + r * 5) % 97) - ((x / 9 + r / 7) % 2 ? 40 : -40) + int(rng() % 7));
          else b = (rng() & 1) ? 255 : 0;
        }
    };
    // The three planes draw from one generator in turn, so changing the order of these calls would
    // change the pictures and with them the hashes. The salt gives each plane its own slope.
    fill(y, w, h, ys, 0);
    fill(u, cw, ch, cs, 1);
    fill(v, cw, ch, cs, 2);
    // Using JpegBufferBound as the capacity also tests the bound itself: the call must succeed
    // even for noise at quality 100, which compresses badly.
    std::vector<u8> out(JpegBufferBound(w, h));
    int length = int(out.size());
    ASSERT_EQ(0, EncodeJpegFromYuv(y.data(), u.data(), v.data(), w, h, quality, ys, cs, out.data(),
                                   &length, full ? JpegSampling::k444 : JpegSampling::k420,
                                   n % 2 ? JpegTableOrder::kFrameFirst : JpegTableOrder::kTablesFirst));
    u64 hash = 1469598103934665603ull;  // FNV-1a
    for (int i = 0; i < length; ++i) hash = (hash ^ out[std::size_t(i)]) * 1099511628211ull;
    // EXPECT, not ASSERT, so that one run lists all the cases that differ; the pattern of sizes,
    // qualities or contents then points to the step that changed.
    EXPECT_EQ(kBefore[n], hash) << "case " << n << ": " << w << "x" << h << " quality " << quality
                                << (full ? " 4:4:4" : " 4:2:0") << " content " << content;
  }
}

TEST(JpegEncoder, HuffmanCodesAreCanonical) {
  JpegEncoder e;
  JpegBuildHuffmanCodes(e);
  // T.81 Annex K: luminance DC category 0 is 00, 5 is 110; chrominance DC 0 is 00, 11 is
  // 11111111110; luminance AC end-of-block 1010, ZRL 11111111001.
  EXPECT_EQ(2, e.dc[0].length[0]);
  // Codes of one length count upwards, and moving to a longer length appends a zero. After the
  // single 2-bit code 00 comes 01, lengthened to 010 for category 1, and four more steps give 110
  // for category 5.
  EXPECT_EQ(0b00, e.dc[0].code[0]);
  EXPECT_EQ(3, e.dc[0].length[5]);
  EXPECT_EQ(0b110, e.dc[0].code[5]);
  EXPECT_EQ(11, e.dc[1].length[11]);
  EXPECT_EQ(0b11111111110, e.dc[1].code[11]);
  EXPECT_EQ(4, e.ac[0].length[0x00]);
  // An AC symbol holds the run of zeros in its high half and the size in its low half. So 0x00 is
  // the end of the block, and 0xF0, a run of 15 with size 0, stands for sixteen zeros.
  EXPECT_EQ(0b1010, e.ac[0].code[0x00]);
  EXPECT_EQ(11, e.ac[0].length[0xF0]);
  EXPECT_EQ(0b11111111001, e.ac[0].code[0xF0]);
  // One bit has room for two codes, 0 and 1, so a third cannot exist and the builder has to refuse
  // the table.
  const u8 too_many[16] = {3};  // three codes of one bit
  const u8 symbols[3] = {1, 2, 3};
  JpegHuffmanCodes bad;
  EXPECT_FALSE(JpegBuildHuffmanTable(too_many, symbols, bad));
}

// Padding repeats the last column and row; the chroma planes pad the same way at half size.
TEST(JpegEncoder, EdgeBlocksRepeatTheBorder) {
  YuvPicture p(20, 18);
  // 20 x 18 is padded to whole 16 x 16 macroblocks, 32 x 32. The chroma planes are 10 x 9 and
  // padded to 16 x 16.
  std::vector<u8> luma(32 * 32), cb(16 * 16);
  JpegSplitLumaBlocks(p.y.data(), 20, 18, p.y_pitch, luma.data());
  JpegSplitChromaBlocks(p.u.data(), 20, 18, p.uv_pitch, cb.data());
  auto luma_at = [&](int x, int r) {  // sample (x, r) of the padded plane in block order
    // Luma is stored macroblock by macroblock, four 8 x 8 blocks in each, and the padded picture
    // is two macroblocks wide. Sample (20, 5) is in macroblock 1, block 0, at 4 x 64 + 5 x 8 + 4 =
    // 300, and has to repeat the border sample (19, 5).
    const int mb = (r / 16) * 2 + x / 16, b = ((r % 16) / 8) * 2 + (x % 16) / 8;
    return luma[static_cast<std::size_t>(mb * 4 + b) * 64 + (r % 8) * 8 + x % 8];
  };
  for (int r = 0; r < 32; ++r)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(p.Y(std::min(x, 19), std::min(r, 17)), luma_at(x, r)) << x << "," << r;
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x) {
      // Chroma has one block per macroblock and plane, so its blocks simply run row by row, two
      // across. The last real column is 9 and the last real row 8.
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
  // The capacities end the output in different places: inside the first segments, just before and
  // after the 623 bytes where the coded data begins, in the middle of that data, and within the
  // last bytes around the end marker.
  for (int capacity : {1, 2, 10, 20, 100, 600, 700, full / 2, full - 3, full - 2, full - 1, full}) {
    std::vector<u8> out(static_cast<std::size_t>(capacity) + guard, 0xEE);
    int length = capacity;
    const int rc = EncodeJpegFromYuv(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, 85,
                                     p.y_pitch, p.uv_pitch, out.data(), &length);
    // Checked before the return code and for the successful case as well: a call that reports
    // failure correctly may still have overrun its buffer.
    for (std::size_t i = static_cast<std::size_t>(capacity); i < out.size(); ++i)
      ASSERT_EQ(0xEE, out[i]) << "capacity " << capacity << " byte " << i;
    // A buffer of exactly the file's length has to be enough, so the encoder may not demand spare
    // room while it writes.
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
  // Each case spoils one thing. A width of 70000 does not fit the 16-bit size field of the frame
  // header; its strides are widened to match, so that only the size is at fault. The picture holds
  // just 32 x 32 samples, so the arguments have to be refused before a plane is read. Strides of
  // 31 and 15 are one short of a luma and a chroma row.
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
    // The length is set back to 0 even when it came in as -7, so a caller who looks only at the
    // length sees an empty result.
    int length = c.capacity;
    EXPECT_EQ(-1, EncodeJpegFromYuv(c.y, c.u, c.v, c.w, c.h, 80, c.y_stride, c.uv_stride, c.buffer, &length));
    EXPECT_EQ(0, length);
  }
  // With nowhere to read the capacity from or to store a length, the return value is the only sign
  // of failure.
  EXPECT_EQ(-1, EncodeJpegFromYuv(p.y.data(), p.u.data(), p.v.data(), 32, 32, 80, 32, 16, out.data(), nullptr));
}

// The steps driven one by one give the same file as the one call, whatever segment order the
// caller picks for its own files.
TEST(JpegEncoder, StepsMakeTheSameFile) {
  YuvPicture p(100, 50);
  const std::vector<u8> whole = Encode(p, 70);
  // Sizes round up to whole macroblocks: 100 becomes 7 x 16 = 112 and 50 becomes 4 x 16 = 64.
  const int pw = JpegPaddedSize(100), ph = JpegPaddedSize(50);
  EXPECT_EQ(112, pw);
  EXPECT_EQ(64, ph);
  // Each chroma plane has half the width and height, so it takes a quarter of the 7168 luma bytes,
  // 1792.
  std::vector<u8> luma(static_cast<std::size_t>(pw) * ph), cb(luma.size() / 4), cr(luma.size() / 4);
  JpegSplitLumaBlocks(p.y.data(), 100, 50, p.y_pitch, luma.data());
  JpegSplitChromaBlocks(p.u.data(), 100, 50, p.uv_pitch, cb.data());
  JpegSplitChromaBlocks(p.v.data(), 100, 50, p.uv_pitch, cr.data());
  JpegEncoder e;
  JpegScaleQuantTable(e, JpegQualityToScale(70));
  JpegInitDctScale(e);
  JpegInitBitCountTable(e);
  JpegBuildHuffmanCodes(e);
  // Exactly the length of the finished file, so the last write fills the buffer and the one after
  // it has no room.
  std::vector<u8> out(whole.size());
  JpegBeginOutput(e, out.data(), out.size());
  // Each writer returns the bytes it added, marker included, and the order of the calls is the
  // order in the file. The frame header is given the true 100 x 50, not the padded size, because
  // decoders crop to it.
  EXPECT_EQ(2, JpegWriteSOI(e));
  EXPECT_EQ(18, JpegWriteAPP0(e));
  EXPECT_EQ(138, JpegWriteDQT(e));
  EXPECT_EQ(432, JpegWriteDHT(e));
  EXPECT_EQ(19, JpegWriteSOF0(e, 100, 50));
  EXPECT_EQ(14, JpegWriteSOS(e));
  // The block counts are in macroblocks, 7 x 4 here, and must match the padded size the three
  // buffers were split for. The coded size depends on the picture, so it is only required to be
  // positive.
  const int coded = JpegEncodeBlocks(e, luma.data(), cb.data(), cr.data(), pw / 16, ph / 16);
  EXPECT_GT(coded, 0);
  EXPECT_EQ(2, JpegWriteEOI(e));
  // The vectors are compared whole, length included, so this also shows that the steps filled the
  // buffer to its last byte.
  EXPECT_EQ(whole, out);
  // The end marker needs two bytes and none are left. The call returns -1 and also sets the failed
  // flag in the encoder, so a caller driving the steps can see the failure there as well.
  EXPECT_EQ(-1, JpegWriteEOI(e));  // full now
  EXPECT_TRUE(e.failed);
}

}  // namespace
}  // namespace vx
