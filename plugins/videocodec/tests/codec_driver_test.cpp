// The codec driver as VfW software drives it: loaded as a module, called through DriverProc by
// the compression manager's caller.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/icm_caller.h"
#include "oracle_tool.h"
#include "plugin_fixtures.h"

namespace {

using namespace shim;
using host::IcmCodec;
using host::IcmDriver;
namespace fx = plugin_fixtures;

// Exercises the built codec module through the host's IcmDriver and IcmCodec wrappers, from its
// export list down to decoded pixels. The first tests need no media: they send bare messages, ask
// for the driver's info and query formats built by Make. Tests that compare a decoded picture go
// through DecodeFirst, which queries, begins and decompresses in that order into a buffer filled
// with 0xA5, so that stray writes can be seen. The result is then held against the source clip or
// against a reference conversion.
constexpr u32 F(const char (&t)[5]) { return vx::MakeFourCC(t[0], t[1], t[2], t[3]); }

// A header with room for the three colour masks behind it.
struct Format {
  // The masks must stay directly behind the 40-byte header: calls pass only the address of h, and
  // a BI_BITFIELDS reader looks for the masks at offset 40.
  BITMAPINFOHEADER h{};
  u32 masks[3]{};
};

Format Make(u32 compression, i32 width, i32 height, u16 bits = 0, u32 size_image = 0) {
  Format f;
  // biSize counts the 40 header bytes alone, even where a test fills in the masks afterwards.
  f.h.biSize = sizeof f.h;
  f.h.biWidth = width;
  f.h.biHeight = height;
  f.h.biPlanes = 1;
  f.h.biBitCount = bits;
  f.h.biCompression = compression;
  f.h.biSizeImage = size_image;
  return f;
}

class CodecDriver : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so no driver object is shared between tests,
  // and this one outlives the IcmCodec locals of the test body.
  IcmDriver driver{VX_VIDEO_CODEC_PATH};
};

TEST(CodecDriverModule, ExportsDriverProcAloneAndLinksNoSoundLibrary) {
  // The whole list is compared, so an extra symbol leaking out of the module fails just as a
  // missing DriverProc does.
  EXPECT_EQ(std::vector<std::string>{"DriverProc"}, fx::Exports(VX_VIDEO_CODEC_PATH));
  const auto needed = fx::Needed(VX_VIDEO_CODEC_PATH);
  EXPECT_TRUE(fx::AnyStartsWith(needed, "libturbojpeg"));
  EXPECT_TRUE(fx::AnyStartsWith(needed, "libavcodec"));
  for (const char* sound : {"libspandsp", "libopencore-amr", "libmad", "libSDL2"})
    EXPECT_FALSE(fx::AnyStartsWith(needed, sound)) << sound;
}

TEST_F(CodecDriver, MessageTable) {
  ASSERT_TRUE(driver.loaded());
  IcmCodec codec(driver, ICTYPE_VIDEO, F("HISI"));
  ASSERT_TRUE(codec.open());
  EXPECT_EQ(ICERR_OK, codec.open_error());
  struct Case {
    u32 message;
    LRESULT answer;
  } const cases[] = {
      {DRV_LOAD, 1}, {DRV_ENABLE, 1}, {DRV_DISABLE, 1}, {DRV_FREE, 1}, {DRV_INSTALL, 1},
      {DRV_REMOVE, 1}, {DRV_EXITSESSION, 1}, {DRV_POWER, 1},
      {DRV_CONFIGURE, 0}, {DRV_QUERYCONFIGURE, 0}, {ICM_GETSTATE, 0}, {ICM_SETSTATE, 0},
      {ICM_CONFIGURE, 0}, {ICM_ABOUT, 0}, {ICM_SET, 0}, {ICM_GET, 0},
      {ICM_COMPRESS_GET_FORMAT, ICERR_UNSUPPORTED}, {ICM_COMPRESS_GET_SIZE, ICERR_UNSUPPORTED},
      {ICM_COMPRESS_QUERY, ICERR_UNSUPPORTED}, {ICM_COMPRESS_BEGIN, ICERR_UNSUPPORTED},
      {ICM_COMPRESS, ICERR_UNSUPPORTED}, {ICM_COMPRESS_END, ICERR_UNSUPPORTED},
      {ICM_COMPRESS_FRAMES_INFO, ICERR_UNSUPPORTED}, {ICM_DECOMPRESS_SET_PALETTE, ICERR_UNSUPPORTED},
      {ICM_DECOMPRESS_GET_PALETTE, ICERR_UNSUPPORTED}, {ICM_GETBUFFERSWANTED, ICERR_UNSUPPORTED},
      {ICM_GETDEFAULTKEYFRAMERATE, ICERR_UNSUPPORTED}, {ICM_DECOMPRESSEX_BEGIN, ICERR_UNSUPPORTED},
      {ICM_DECOMPRESSEX_QUERY, ICERR_UNSUPPORTED}, {ICM_DECOMPRESSEX_END, ICERR_UNSUPPORTED},
      {ICM_GETDEFAULTQUALITY, ICERR_UNSUPPORTED}, {ICM_GETQUALITY, ICERR_UNSUPPORTED},
      {ICM_SETQUALITY, ICERR_UNSUPPORTED}, {ICM_USER + 500, ICERR_UNSUPPORTED},
      {0x0800, 0},  // below ICM_USER: the manager's default
      // Decompress without a begin.
      {ICM_DECOMPRESS, ICERR_ERROR}, {ICM_DECOMPRESS_END, ICERR_OK},
      {ICM_DECOMPRESS_QUERY, ICERR_ERROR},
  };
  // One instance takes all messages in table order with both parameters 0, so no row may rely on
  // an earlier begin. A failure prints the message number in hex.
  for (const Case& c : cases) EXPECT_EQ(c.answer, codec.Send(c.message, 0, 0)) << std::hex << c.message;
}

TEST_F(CodecDriver, OpenAndInfo) {
  // The handler is right but the type is not 'vidc', and that alone must keep the driver from
  // opening.
  IcmCodec audio(driver, F("audc"), F("HISI"));
  EXPECT_FALSE(audio.open());
  // Without an ICOPEN (a plain driver open) an instance is made.
  const LRESULT plain = driver.Send(0, DRV_OPEN, 0, 0);
  ASSERT_NE(0, plain);
  // The nonzero answer to DRV_OPEN is the instance id that later messages carry, so it is also
  // what DRV_CLOSE needs to end the instance.
  EXPECT_EQ(1, driver.Send(std::uintptr_t(plain), DRV_CLOSE, 0, 0));

  IcmCodec codec(driver, ICTYPE_VIDEO, F("HISI"));
  ICINFO info;
  // The 0x5A fill makes an untouched structure recognisable. ICINFO takes 568 bytes, six 32-bit
  // fields (24) and 272 UTF-16 units (544), so a size of 567 must return 0 and write nothing.
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(0, codec.GetInfo(&info, 567));
  EXPECT_EQ(0x5A5A5A5Au, info.fccType);
  EXPECT_EQ(0, codec.GetInfo(nullptr, 568));
  ASSERT_EQ(568, codec.GetInfo(&info, 568));
  EXPECT_EQ(ICTYPE_VIDEO, info.fccType);
  EXPECT_EQ(F("HISI"), info.fccHandler);
  EXPECT_EQ(0xA8u, info.dwFlags);
  EXPECT_EQ(0u, info.dwVersion);
  EXPECT_EQ(0x104u, info.dwVersionICM);
  EXPECT_EQ(std::u16string(u"HISI"), std::u16string(info.szName));
  EXPECT_EQ(std::u16string(u"Hisi H264 Video Decoder"), std::u16string(info.szDescription));
  // After the 0x5A fill, a zero here means the field was really written as an empty string.
  EXPECT_EQ(0, info.szDriver[0]);
}

TEST_F(CodecDriver, QueriesAndTheOffer) {
  IcmCodec codec(driver, ICTYPE_VIDEO, F("HISI"));
  const Format hisi = Make(F("HISI"), 704, 576);
  Format rgb565 = Make(BI_BITFIELDS, 704, 576, 16);
  rgb565.masks[0] = 0xF800, rgb565.masks[1] = 0x07E0, rgb565.masks[2] = 0x001F;
  Format reversed = rgb565;
  reversed.masks[0] = 0x001F, reversed.masks[2] = 0xF800;
  Format rgb555 = rgb565;
  // Blue keeps the 0x001F copied from RGB565; red and green become five bits each, starting at
  // bits 10 and 5.
  rgb555.masks[0] = 0x7C00, rgb555.masks[1] = 0x03E0;
  // The cases below point into this array by index, so a new entry belongs at the end; inserting
  // one would silently change what the later cases test.
  static const Format kOutputs[] = {Make(BI_RGB, 704, -576, 32), Make(BI_RGB, 704, 576, 8), Make(BI_RGB, 352, 576, 24),
                                    Make(F("YV12"), 704, 576, 12), Make(F("UYVY"), 704, 576, 16), Make(F("NV12"), 704, 576, 12)};
  struct Case {
    const char* what;
    Format in;
    const Format* out;
    LRESULT answer;
  } const cases[] = {
      {"no output", hisi, nullptr, ICERR_OK},
      {"RGB32 top-down", hisi, &kOutputs[0], ICERR_OK},
      {"RGB565 masks", hisi, &rgb565, ICERR_OK},
      {"RGB555 masks", hisi, &rgb555, ICERR_OK},
      {"reversed masks", hisi, &reversed, ICERR_BADFORMAT},
      {"8 bits", hisi, &kOutputs[1], ICERR_BADFORMAT},
      {"YV12", hisi, &kOutputs[3], ICERR_OK},
      {"UYVY", hisi, &kOutputs[4], ICERR_OK},
      {"NV12", hisi, &kOutputs[5], ICERR_BADFORMAT},
      {"another width", hisi, &kOutputs[2], ICERR_BADFORMAT},
      {"lower-case input", Make(F("xvid"), 352, 288), nullptr, ICERR_OK},
      {"MJPG", Make(F("mjpg"), 640, 480), nullptr, ICERR_OK},
      {"MP4X", Make(F("MP4X"), 352, 288), nullptr, ICERR_BADFORMAT},
      {"side 0", Make(F("HISI"), 0, 576), nullptr, ICERR_BADFORMAT},
      {"side 4097", Make(F("HISI"), 4097, 576), nullptr, ICERR_BADFORMAT},
  };
  // A null out asks about the input format alone, which is how the input-only rows are judged.
  for (const Case& c : cases)
    EXPECT_EQ(c.answer, codec.DecompressQuery(&c.in.h, c.out ? &c.out->h : nullptr)) << c.what;
  EXPECT_EQ(ICERR_ERROR, codec.DecompressQuery(nullptr, nullptr));

  const Format mjpg = Make(F("MJPG"), 640, 480);
  // Without an output pointer the call returns the size of the format it would write, here the
  // 40-byte header.
  EXPECT_EQ(40, codec.DecompressGetFormat(&mjpg.h, nullptr));
  Format offer;
  ASSERT_EQ(ICERR_OK, codec.DecompressGetFormat(&mjpg.h, &offer.h));
  EXPECT_EQ(40u, offer.h.biSize);
  EXPECT_EQ(640, offer.h.biWidth);
  EXPECT_EQ(480, offer.h.biHeight);
  EXPECT_EQ(1, offer.h.biPlanes);
  EXPECT_EQ(24, offer.h.biBitCount);
  EXPECT_EQ(BI_RGB, offer.h.biCompression);
  // An RGB24 row is 640 * 3 = 1920 bytes, already a multiple of 4, so 480 rows take 921600 bytes
  // with no padding.
  EXPECT_EQ(480u * 1920, offer.h.biSizeImage);
  // An uncompressed input is offered back as it is.
  const Format yuy2 = Make(F("YUY2"), 320, 240, 16, 12345);
  ASSERT_EQ(ICERR_OK, codec.DecompressGetFormat(&yuy2.h, &offer.h));
  // All 40 bytes must match, including biSizeImage: 12345 is not the 153600 bytes a 320 x 240 YUY2
  // picture takes, so a recomputed header would fail.
  EXPECT_EQ(0, std::memcmp(&yuy2.h, &offer.h, 40));
  const Format h263 = Make(F("H263"), 320, 240);
  EXPECT_EQ(ICERR_BADFORMAT, codec.DecompressGetFormat(&h263.h, &offer.h));
  EXPECT_EQ(ICERR_BADFORMAT, codec.DecompressGetFormat(nullptr, &offer.h));
  // Begin answers ICERR_MEMORY for an input it cannot decode, unlike the ICERR_BADFORMAT that the
  // format request gives for the same header.
  EXPECT_EQ(ICERR_MEMORY, codec.DecompressBegin(&h263.h, nullptr));
}

// Decodes the clip's first access unit into the output; the buffer has guard bytes behind need.
struct Decoded {
  LRESULT answer;
  std::vector<u8> out;
};

// Leaves the codec begun, so a second call on it begins again without an end between. A failed
// query or begin is recorded but does not stop the decompress, so callers check answer before they
// look at out.
Decoded DecodeFirst(const IcmCodec& codec, u32 fourcc, const std::vector<u8>& unit, Format out,
                    std::size_t need, i32 width, i32 height) {
  Format in = Make(fourcc, width, height, 0, u32(unit.size()));
  Decoded d;
  d.out.assign(need + 4096, 0xA5);
  EXPECT_EQ(ICERR_OK, codec.DecompressQuery(&in.h, &out.h));
  EXPECT_EQ(ICERR_OK, codec.DecompressBegin(&in.h, &out.h));
  d.answer = codec.Decompress(&in.h, unit.data(), &out.h, d.out.data());
  return d;
}

TEST_F(CodecDriver, PlanarOutputWritesTheRealPlaneSizesAndEqualsTheSource) {
  VX_NEED_ORACLE(fx::Exists("d1.h264"), "ffmpeg with libx264 for the fixtures");
  IcmCodec codec(driver, ICTYPE_VIDEO, F("HISI"));
  const auto units = fx::Units("d1.h264", "d1.sizes");
  const auto source = fx::ReadAll("d1.yuv");
  ASSERT_FALSE(units.empty());
  // 405504 luma bytes and two chroma planes of 101376 each make 608256.
  constexpr std::size_t kFrame = 704 * 576 * 3 / 2;
  ASSERT_EQ(608256u, kFrame);
  const Decoded d = DecodeFirst(codec, F("HISI"), units[0], Make(F("YV12"), 704, 576, 12), kFrame, 704, 576);
  ASSERT_EQ(ICERR_OK, d.answer);
  for (std::size_t i = kFrame; i < d.out.size(); ++i) ASSERT_EQ(0xA5, d.out[i]) << "written past " << kFrame;
  // YV12 is Y, V, U; the source I420 is Y, U, V.
  const std::size_t luma = 704 * 576, chroma = luma / 4;
  EXPECT_EQ(0, std::memcmp(d.out.data(), source.data(), luma));
  // The second output plane starts at 405504 and must equal the source plane at 506880, since V
  // comes last in I420. The match is byte for byte, so the clip has to be coded without loss.
  EXPECT_EQ(0, std::memcmp(d.out.data() + luma, source.data() + luma + chroma, chroma));
  EXPECT_EQ(0, std::memcmp(d.out.data() + luma + chroma, source.data() + luma, chroma));
  EXPECT_EQ(ICERR_OK, codec.DecompressEnd());
}

TEST_F(CodecDriver, RgbRowsFollowTheSignOfTheHeight) {
  VX_NEED_ORACLE(fx::Exists("d1.h264"), "ffmpeg with libx264 for the fixtures");
  IcmCodec codec(driver, ICTYPE_VIDEO, F("HISI"));
  const auto units = fx::Units("d1.h264", "d1.sizes");
  constexpr std::size_t kPitch = 704 * 4, kBytes = kPitch * 576;
  // The same unit is decoded twice and only the sign of the height differs: -576 asks for the top
  // row first, 576 for the bottom row first.
  const Decoded down = DecodeFirst(codec, F("HISI"), units[0], Make(BI_RGB, 704, -576, 32), kBytes, 704, 576);
  const Decoded up = DecodeFirst(codec, F("HISI"), units[0], Make(BI_RGB, 704, 576, 32), kBytes, 704, 576);
  ASSERT_EQ(ICERR_OK, down.answer);
  ASSERT_EQ(ICERR_OK, up.answer);
  // Samples rows 0, 97, 194, 291, 388 and 485; row 97 of the top-down picture, for example, must
  // equal stored row 478 of the bottom-up one.
  for (int row = 0; row < 576; row += 97)
    EXPECT_EQ(0, std::memcmp(&down.out[row * kPitch], &up.out[(575 - row) * kPitch], kPitch)) << row;
  // The first stored rows must differ, or a vertically symmetric picture could pass the loop above
  // with the sign ignored.
  EXPECT_NE(0, std::memcmp(&down.out[0], &up.out[0], kPitch));
  // Against ffmpeg's conversion of the source, the top-down rows.
  const auto bgra = fx::ReadAll("d1_bgra.raw");
  ASSERT_GE(bgra.size(), kBytes);
  const auto d = fx::CompareBgr(down.out.data(), bgra.data(), 704 * 576, 4);
  EXPECT_TRUE(fx::NearFfmpegRgb(d, 704 * 576)) << d.worst << " " << d.over_two;
}

TEST_F(CodecDriver, RefusesOutputsThatDoNotHoldThePicture) {
  VX_NEED_ORACLE(fx::Exists("d1.h264"), "ffmpeg with libx264 for the fixtures");
  IcmCodec codec(driver, ICTYPE_VIDEO, F("HISI"));
  const auto units = fx::Units("d1.h264", "d1.sizes");
  // The picture is 704 x 576; a 352 x 288 output takes nothing, whatever was queried before.
  Format in = Make(F("HISI"), 704, 576, 0, u32(units[0].size()));
  Format small_out = Make(BI_RGB, 352, 288, 24);
  std::vector<u8> out(352 * 288 * 3 + 64, 0xA5);
  // Begin takes an output of another size than the input; the refusal comes only from decompress,
  // which must leave the buffer untouched.
  ASSERT_EQ(ICERR_OK, codec.DecompressBegin(&in.h, &small_out.h));
  EXPECT_EQ(ICERR_BADFORMAT, codec.Decompress(&in.h, units[0].data(), &small_out.h, out.data()));
  for (u8 b : out) ASSERT_EQ(0xA5, b);
  // A set biSizeImage too small for YV12 at 704 x 576.
  Format yv12 = Make(F("YV12"), 704, 576, 12, 704 * 576);
  // The buffer holds the full 608256 bytes although the header claims 405504, so a driver that
  // ignored biSizeImage would fail the checks below rather than overrun memory.
  std::vector<u8> big(608256, 0xA5);
  ASSERT_EQ(ICERR_OK, codec.DecompressBegin(&in.h, &yv12.h));
  EXPECT_EQ(ICERR_BADFORMAT, codec.Decompress(&in.h, units[0].data(), &yv12.h, big.data(), true));
  for (u8 b : big) ASSERT_EQ(0xA5, b);
}

TEST_F(CodecDriver, MotionJpegLumaWithinOneOfDjpeg) {
  VX_NEED_ORACLE(fx::Exists("mjpeg.jpg"), "ffmpeg, cjpeg and djpeg for the fixtures");
  IcmCodec codec(driver, ICTYPE_VIDEO, F("MJPG"));
  const auto jpeg = fx::ReadAll("mjpeg.jpg");
  const auto pgm = fx::ReadAll("mjpeg.pgm");
  // A PGM file is a text header followed by the pixels, so whatever precedes the last 307200 bytes
  // is taken as the header.
  const std::size_t header = pgm.size() - 640 * 480;
  const Decoded d = DecodeFirst(codec, F("MJPG"), jpeg, Make(F("I420"), 640, 480, 12), 640 * 480 * 3 / 2, 640, 480);
  ASSERT_EQ(ICERR_OK, d.answer);
  int worst = 0;
  // I420 starts with the luma plane, so the first 307200 output bytes line up with the grey
  // pixels; chroma is not compared.
  for (std::size_t i = 0; i < 640 * 480; ++i) worst = std::max(worst, std::abs(int(d.out[i]) - int(pgm[header + i])));
  EXPECT_LE(worst, 1);
}

}  // namespace
