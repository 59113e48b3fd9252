/*
 * Checks picture reading, resizing, drawing and a memory stream, with ImageMagick or djpeg giving
 * the expected pixels where a real picture is used. Small blocks built in memory pin down the
 * layout sums and the refusals: -2 from the layout readers, 0 from Load and Render. The picture
 * tests write a file, read its bytes back, run them through the readers and compare rows of red,
 * green, blue; the readers give blue first, so the bytes are swapped before comparing. ReadBmpFile
 * and CMemPicture take the whole file, while CDib and DibToBgr24 take the block after its 14-byte
 * header.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "oracle_tool.h"
#include "picture_fixtures.h"
#include "pictures/dib.h"
#include "pictures/mem_picture.h"

namespace vx {
namespace {

using testing::MagickRgb;
using testing::MakePicture;

// A 40-byte header and room for colours and pixels, for arithmetic cases.
std::vector<u8> InfoDib(i32 width, i32 height, u16 bits, u32 colours_used = 0, u32 compression = 0,
                        std::size_t extra = 0) {
  // The image-size field stays 0 and the extra bytes are zero, so the reader has to work the pixel
  // size out from width, height and bit count.
  BmpInfoHeader h{};
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bit_count = bits;
  h.compression = compression;
  h.colours_used = colours_used;
  std::vector<u8> dib(40 + extra);
  std::memcpy(dib.data(), &h, 40);
  return dib;
}

// RGB rows from BGR rows.
std::vector<u8> Rgb(const std::vector<u8>& bgr) {
  std::vector<u8> rgb(bgr.size());
  for (std::size_t i = 0; i + 2 < bgr.size(); i += 3)
    rgb[i] = bgr[i + 2], rgb[i + 1] = bgr[i + 1], rgb[i + 2] = bgr[i];
  return rgb;
}

TEST(Dib, Arithmetic) {
  DibLayout l;
  // 17 pixels of 3 bytes are 51, padded to a multiple of 4 gives 52; three rows make 156.
  auto dib = InfoDib(17, 3, 24, 0, 0, 52 * 3);
  ASSERT_EQ(0, ReadDibLayout(dib.data(), dib.size(), &l));
  EXPECT_EQ(52u, l.stride);
  EXPECT_EQ(156u, l.image_size);
  EXPECT_EQ(40u, l.pixel_offset);

  // No colours-used count at 8 bits means the full 256 entries of 4 bytes: 40 + 1024 = 1064, plus
  // two rows of 4 gives 1072.
  dib = InfoDib(4, 2, 8, 0, 0, 1024 + 8);
  ASSERT_EQ(0, ReadDibLayout(dib.data(), dib.size(), &l));
  EXPECT_EQ(256u, l.colour_count);
  EXPECT_EQ(1024u, l.colour_bytes);
  EXPECT_EQ(1064u, l.pixel_offset);
  EXPECT_EQ(1072u, l.total_size);

  // Three entries take 12 bytes where a full 4-bit table would take 64, and the pixels follow
  // right after them.
  dib = InfoDib(4, 2, 4, 3, 0, 12 + 8);  // colours used counts
  ASSERT_EQ(0, ReadDibLayout(dib.data(), dib.size(), &l));
  EXPECT_EQ(12u, l.colour_bytes);

  // An image-size field far beyond the bytes given is not what sizes the block.
  dib = InfoDib(17, 3, 24, 0, 0, 52 * 3);
  const u32 huge = 0xF0000000;
  // Byte 20 of the 40-byte header is its image-size field.
  std::memcpy(&dib[20], &huge, 4);
  ASSERT_EQ(0, ReadDibLayout(dib.data(), dib.size(), &l));
  EXPECT_EQ(156u, l.image_size);
  CDib held;
  ASSERT_EQ(1, held.Load(dib.data(), dib.size()));
  // The held block has the computed size, 196 bytes, so the false field never reaches an
  // allocation.
  EXPECT_EQ(40u + 156, held.size());

  // The 12-byte header: 9 x 2 pixels at 1 bit. Nine bits need 2 bytes, padded to 4, so the two
  // rows take the last 8 bytes.
  BmpCoreHeader core{12, 9, 2, 1, 1};
  std::vector<u8> c(12 + 6 + 8);
  std::memcpy(c.data(), &core, 12);
  ASSERT_EQ(0, ReadDibLayout(c.data(), c.size(), &l));
  EXPECT_TRUE(l.core);
  EXPECT_EQ(6u, l.colour_bytes);  // three bytes a colour
  EXPECT_EQ(4u, l.stride);
}

TEST(Dib, RefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    std::vector<u8> dib;
  };
  // Takes the block by value, so the good one stays as it was for the next case.
  auto with = [](std::vector<u8> d, std::size_t at, u32 v) {
    std::memcpy(&d[at], &v, 4);
    return d;
  };
  // Exactly as long as it must be, 24 bytes x 8 rows. It has to read well first, or the refusals
  // derived from it would prove nothing.
  const auto good = InfoDib(8, 8, 24, 0, 0, 24 * 8);
  DibLayout l;
  ASSERT_EQ(0, ReadDibLayout(good.data(), good.size(), &l));
  // Sizes behind some cases: bit-field masks need 12 bytes after the header and 8 are there; a
  // full 8-bit palette needs 1024 and 1000 are there; the rows need 192 and the field says 100.
  // 32768 x 32768 at 4 bytes is 2^32, which a 32-bit product would turn into 0 and let through.
  const Case cases[] = {
      {"header size 20", with(good, 0, 20)},
      {"header beyond bytes", with(good, 0, 124)},
      {"width 0", with(good, 4, 0)},
      {"negative width", with(good, 4, 0xFFFFFFF8)},
      {"height 0", with(good, 8, 0)},
      {"huge side", with(good, 4, 40000)},
      {"planes 2", [&] {
         // One byte only: the four-byte write of the helper would also overwrite the bit count at
         // offset 14.
         auto d = good;
         d[12] = 2;
         return d;
       }()},
      {"bit count 2", InfoDib(8, 8, 2, 0, 0, 400)},
      {"run-length", InfoDib(8, 8, 8, 0, 1, 2000)},
      {"bit-fields at 24 bits", InfoDib(8, 8, 24, 0, 3, 400)},
      {"masks missing", InfoDib(8, 8, 16, 0, 3, 8)},
      {"300 colours at 8 bits", InfoDib(8, 8, 8, 300, 0, 2000)},
      {"pixels cut short", std::vector<u8>(good.begin(), good.end() - 1)},
      {"palette cut short", InfoDib(8, 8, 8, 0, 0, 1000)},
      {"product beyond 2 GiB", InfoDib(32768, 32768, 32, 0, 0, 64)},
      {"image size below the rows", with(good, 20, 100)},
  };
  for (const Case& c : cases) EXPECT_EQ(-2, ReadDibLayout(c.dib.data(), c.dib.size(), &l)) << c.what;
  // 11 bytes cannot hold even the 12-byte header.
  EXPECT_EQ(-2, ReadDibLayout(good.data(), 11, &l));
  EXPECT_EQ(-2, ReadDibLayout(nullptr, 100, &l));
}

TEST(Dib, BmpFileChecks) {
  VX_NEED_ORACLE(testing::HaveImageMagick(), "no ImageMagick");
  auto file = testing::ReadFileBytes(MakePicture("check.bmp", 8, 8, "-type truecolor BMP3:"));
  ASSERT_FALSE(file.empty());
  DibLayout l;
  ASSERT_EQ(0, ReadBmpFile(file.data(), file.size(), &l));
  auto bad = file;
  // Breaks the "BM" that starts a BMP file.
  bad[1] = 'X';
  EXPECT_EQ(-2, ReadBmpFile(bad.data(), bad.size(), &l)) << "magic";
  bad = file;
  // Bytes 10 to 13 hold the pixel offset, low byte first, so it becomes at least 65535, far past
  // the end of an 8 x 8 picture.
  bad[10] = 0xFF, bad[11] = 0xFF;
  EXPECT_EQ(-2, ReadBmpFile(bad.data(), bad.size(), &l)) << "offset beyond";
  // The bytes are untouched, but one fewer is given than the size the file states for itself.
  EXPECT_EQ(-2, ReadBmpFile(file.data(), file.size() - 1, &l)) << "file size beyond";
}

// Every bit count ImageMagick writes reads as ImageMagick reads it.
TEST(Dib, PixelsEqualImageMagick) {
  VX_NEED_ORACLE(testing::HaveImageMagick(), "no ImageMagick");
  for (const auto& kind : testing::BmpKinds()) {
    // An odd width makes row padding matter: 37 pixels take 111 bytes at 24 bits, stored as 112,
    // and 5 at 1 bit, stored as 8.
    const std::string path = MakePicture(kind.name, 37, 23, kind.options);
    ASSERT_FALSE(path.empty()) << kind.name;
    const auto file = testing::ReadFileBytes(path);
    DibLayout l;
    ASSERT_EQ(0, ReadBmpFile(file.data(), file.size(), &l)) << kind.name;
    EXPECT_EQ(static_cast<u32>(kind.bits), l.bit_count) << kind.name;
    std::vector<u8> bgr;
    // The layout's offsets count from the info header, so the 14 bytes before it are skipped
    // although ReadBmpFile was given them.
    ASSERT_EQ(0, DibToBgr24(file.data() + 14, file.size() - 14, l, bgr)) << kind.name;
    // Equal only when row order, padding and colour order are all right, since ImageMagick gives
    // tight rows from the top.
    EXPECT_EQ(MagickRgb(path), Rgb(bgr)) << kind.name;

    CMemPicture picture;
    i32 w = 0, h = 0;
    ASSERT_EQ(1, picture.Load(file.data(), static_cast<u32>(file.size()), &w, &h)) << kind.name;
    EXPECT_EQ(37, w);
    EXPECT_EQ(23, h);
  }
}

TEST(Dib, TopDownRowsAndCoreHeaderColours) {
  // A 2 x 2 top-down 24-bit picture: the first row in memory is the top one.
  auto dib = InfoDib(2, -2, 24, 0, 0, 16);
  const u8 pixels[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  std::memcpy(&dib[40], pixels, 16);
  DibLayout l;
  ASSERT_EQ(0, ReadDibLayout(dib.data(), dib.size(), &l));
  std::vector<u8> bgr;
  ASSERT_EQ(0, DibToBgr24(dib.data(), dib.size(), l, bgr));
  EXPECT_EQ((std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), bgr);

  BmpCoreHeader core{12, 2, 1, 1, 1};
  std::vector<u8> c(12 + 6 + 4);
  std::memcpy(c.data(), &core, 12);
  const u8 colours[6] = {10, 20, 30, 40, 50, 60};
  std::memcpy(&c[12], colours, 6);
  // 0x40 is binary 01000000 and the highest bit is the leftmost pixel, so the row reads colour 0,
  // then colour 1.
  c[18] = 0x40;  // pixels 0, 1
  ASSERT_EQ(0, ReadDibLayout(c.data(), c.size(), &l));
  ASSERT_EQ(0, DibToBgr24(c.data(), c.size(), l, bgr));
  // Six bytes and not eighteen: the conversion replaces what bgr held from the first picture.
  EXPECT_EQ((std::vector<u8>{10, 20, 30, 40, 50, 60}), bgr);
}

TEST(Dib, ResizeEqualsImageMagickSample) {
  VX_NEED_ORACLE(testing::HaveImageMagick(), "no ImageMagick");
  for (const auto& kind : testing::BmpKinds()) {
    const std::string path = MakePicture(std::string("resize_") + kind.name, 100, 80, kind.options);
    const auto file = testing::ReadFileBytes(path);
    CDib dib;
    ASSERT_EQ(1, dib.Load(file.data() + 14, file.size() - 14)) << kind.name;
    // 100 to 96 columns puts pixel centres at (2x + 1) * 25 / 48, never a whole number, so both
    // sides pick the same source column.
    dib.Resize(96, 80);
    const DibLayout& l = dib.layout();
    BmpInfoHeader h;
    std::memcpy(&h, dib.data(), 40);
    EXPECT_EQ(96, h.width);
    EXPECT_EQ(80, h.height);
    // The bit count survives a resize. At 1 bit a row is 12 bytes, so 960 in all; at 24 bits it is
    // 288, so 23040.
    EXPECT_EQ(DibStride(kind.bits, 1, 96) * 80, h.image_size) << kind.name;
    if (kind.bits == 24) {
      EXPECT_EQ(96u * 80 * 3, h.image_size);
    }
    std::vector<u8> bgr;
    ASSERT_EQ(0, DibToBgr24(dib.data(), dib.size(), l, bgr));
    EXPECT_EQ(MagickRgb(path, "-sample 96x80!"), Rgb(bgr)) << kind.name;

    // ImageMagick samples in floating point, so sizes are chosen where no pixel centre falls
    // exactly on a source pixel edge.
    dib.Resize(128, 112);
    ASSERT_EQ(0, DibToBgr24(dib.data(), dib.size(), dib.layout(), bgr));
    // The second resize starts from the 96 x 80 result, not from the loaded picture, so
    // ImageMagick has to sample twice too.
    EXPECT_EQ(MagickRgb(path, "-sample 96x80! -sample 128x112!"), Rgb(bgr)) << kind.name;
  }
}

TEST(Dib, CopyOutReportsTheWholeBlock) {
  auto src = InfoDib(4, 4, 8, 0, 0, 1024 + 16);
  for (std::size_t i = 40; i < src.size(); ++i) src[i] = static_cast<u8>(i);
  CDib dib;
  ASSERT_EQ(1, dib.Load(src.data(), src.size()));
  std::vector<u8> out(100, 0xEE);
  // On entry the length is the room in the buffer, on return the size of the whole block, even
  // when only part of it was copied.
  u32 length = 50;
  dib.CopyOut(out.data(), &length);
  EXPECT_EQ(40u + 1024 + 16, length);  // the colour table counts
  // Compared from byte 40 because Load fills in the header's image size; 10 more bytes reach the
  // limit of 50.
  EXPECT_EQ(0, std::memcmp(out.data() + 40, src.data() + 40, 10));
  // The first byte past the stated room keeps its fill.
  EXPECT_EQ(0xEE, out[50]);
  EXPECT_EQ(16u, dib.layout().image_size);
  BmpInfoHeader h;
  std::memcpy(&h, dib.data(), 40);
  EXPECT_EQ(16u, h.image_size) << "an image size of 0 is written into the header";

  CDib empty;
  EXPECT_EQ(0, empty.Load(nullptr, 0));
  // With nothing loaded a resize must be harmless, and the copy reports length 0.
  empty.Resize(4, 4);
  length = 8;
  empty.CopyOut(out.data(), &length);
  EXPECT_EQ(0u, length);
}

TEST(MemStream, ReadWriteSeek) {
  std::vector<u8> buffer(100);
  for (int i = 0; i < 100; ++i) buffer[i] = static_cast<u8>(i);
  CMemStream s(buffer.data(), 100);
  u64 at = 0;
  ASSERT_EQ(kStreamOk, s.Seek(60, CMemStream::kFromStart, &at));
  u8 out[150];
  u32 n = 0;
  // Only 40 bytes remain after position 60; a short read still succeeds and tells the count
  // through n.
  EXPECT_EQ(kStreamOk, s.Read(out, 150, &n));
  EXPECT_EQ(40u, n);
  EXPECT_EQ(60, out[0]);
  EXPECT_EQ(100u, s.position());
  // The end itself, 100, is a valid position; one past it is refused and the position stays.
  EXPECT_EQ(kStreamNotImplemented, s.Seek(101, CMemStream::kFromStart, &at));
  EXPECT_EQ(100u, s.position());
  EXPECT_EQ(kStreamOk, s.Seek(-10, CMemStream::kFromEnd, &at));
  EXPECT_EQ(90u, at);
  EXPECT_EQ(kStreamOk, s.Seek(-5, CMemStream::kFromCurrent, &at));
  EXPECT_EQ(85u, at);
  // 85 - 86 would be -1, before the start.
  EXPECT_EQ(kStreamNotImplemented, s.Seek(-86, CMemStream::kFromCurrent, &at));
  EXPECT_EQ(kStreamNotImplemented, s.Seek(0, 3, &at));
  // The low 32 bits of 2^32 and of -2^32 are 0, so an offset cut to 32 bits would wrongly be
  // accepted here and in the next seek.
  EXPECT_EQ(kStreamNotImplemented, s.Seek(INT64_C(1) << 32, CMemStream::kFromStart, &at));
  EXPECT_EQ(kStreamNotImplemented, s.Seek(INT64_C(-1) << 31 << 1, CMemStream::kFromEnd, &at));
  const u8 data[20] = {9, 9, 9};
  EXPECT_EQ(kStreamOk, s.Write(data, 20, &n));
  EXPECT_EQ(15u, n);  // never grows
  EXPECT_EQ(9, buffer[85]);

  void* p = nullptr;
  EXPECT_EQ(kStreamOk, s.QueryInterface(kIidStream, &p));
  EXPECT_EQ(&s, p);
  EXPECT_EQ(kStreamOk, s.QueryInterface(kIidUnknown, &p));
  // A refused query must also clear the pointer it was given.
  EXPECT_EQ(kStreamNoInterface, s.QueryInterface(Guid{1, 2, 3, {}}, &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(1u, s.AddRef());
  // Reaching 0 must not destroy the stream: it is a local variable and is used again below.
  EXPECT_EQ(0u, s.Release());
  EXPECT_EQ(kStreamNotImplemented, s.SetSize(10));
}

TEST(MemPicture, JpegEqualsDjpeg) {
  VX_NEED_ORACLE(testing::HaveImageMagick() && std::system("command -v djpeg >/dev/null") == 0,
                 "no ImageMagick or djpeg");
  for (const char* sampling : {"4:2:0", "4:4:4", "4:2:2"}) {
    // 61 x 35 is no multiple of the 8-pixel JPEG block, so the right and bottom edges end inside a
    // block, for the reduced colour planes as well.
    const std::string path = MakePicture(std::string("picture_") + sampling + ".jpg", 61, 35,
                                         std::string("-quality 85 -sampling-factor ") + sampling + " JPG:");
    const auto file = testing::ReadFileBytes(path);
    CMemPicture picture;
    i32 w = 0, h = 0;
    ASSERT_EQ(1, picture.Load(file.data(), static_cast<u32>(file.size()), &w, &h)) << sampling;
    ASSERT_EQ(61, w);
    ASSERT_EQ(35, h);
    const std::string ppm = testing::Capture("djpeg -ppm '" + path + "'");
    const std::string head = "P6\n61 35\n255\n";
    ASSERT_EQ(head, ppm.substr(0, head.size()));
    std::vector<u8> rgb;
    // The decoded picture has 4 bytes a pixel, blue first; the fourth is left out.
    for (std::size_t i = 0; i < picture.pixels().size(); i += 4)
      rgb.insert(rgb.end(), {picture.pixels()[i + 2], picture.pixels()[i + 1], picture.pixels()[i]});
    EXPECT_EQ(std::vector<u8>(ppm.begin() + head.size(), ppm.end()), rgb) << sampling;
  }
}

TEST(MemPicture, RefusesWhatItCannotDecode) {
  CMemPicture picture;
  // Starts like a JPEG, but its first segment claims 0x0102 = 258 bytes and the data end long
  // before that.
  const u8 junk[] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5};
  const u8 text[] = "hello world";
  EXPECT_EQ(0, picture.Load(junk, sizeof junk, nullptr, nullptr));
  EXPECT_EQ(0, picture.Load(text, sizeof text, nullptr, nullptr));
  EXPECT_EQ(0, picture.Load(nullptr, 100, nullptr, nullptr));
  EXPECT_FALSE(picture.loaded());
  std::vector<u8> canvas_pixels(16);
  DrawCanvas canvas{canvas_pixels.data(), 8, 2, 2, SurfaceKind::kRgb32};
  // The failed loads left no picture, so drawing has to report 0.
  EXPECT_EQ(0, picture.Render(canvas, 0, 0, 2, 2, 0, 0, 2, 2));
}

// A sub-rectangle drawn stretched into part of a canvas: upright, as ImageMagick crops and samples
// it, nothing outside the destination touched.
TEST(MemPicture, RenderSourceRectangleStretched) {
  VX_NEED_ORACLE(testing::HaveImageMagick(), "no ImageMagick");
  const std::string path = MakePicture("render.bmp", 50, 40, "-type truecolor BMP3:");
  const auto file = testing::ReadFileBytes(path);
  CMemPicture picture;
  ASSERT_EQ(1, picture.Load(file.data(), static_cast<u32>(file.size()), nullptr, nullptr));

  struct Case {
    SurfaceKind kind;
    int bpp;
    i32 sx, sy, sw, sh, dw, dh;
  };
  // The whole picture widened and flattened, a part enlarged, and a part shrunk, over both 3-byte
  // and 4-byte canvases.
  for (const Case& c : {Case{SurfaceKind::kRgb32, 4, 0, 0, 50, 40, 100, 16},
                        Case{SurfaceKind::kRgb24, 3, 10, 5, 20, 30, 60, 44},
                        Case{SurfaceKind::kRgb32, 4, 7, 3, 13, 11, 5, 4}}) {
    // The widest target ends at column 106 of 110 and the tallest at row 48 of 60, so there is a
    // margin on every side to watch.
    const i32 cw = 110, ch = 60, dx = 6, dy = 4;
    std::vector<u8> pixels(static_cast<std::size_t>(cw) * ch * c.bpp, 0xAB);
    DrawCanvas canvas{pixels.data(), cw * c.bpp, cw, ch, c.kind};
    ASSERT_EQ(1, picture.Render(canvas, dx, dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh));
    const std::string ops = "-crop " + std::to_string(c.sw) + "x" + std::to_string(c.sh) + "+" +
                            std::to_string(c.sx) + "+" + std::to_string(c.sy) + " +repage -sample " +
                            std::to_string(c.dw) + "x" + std::to_string(c.dh) + "!";
    const auto want = MagickRgb(path, ops);
    ASSERT_EQ(static_cast<std::size_t>(c.dw) * c.dh * 3, want.size());
    std::vector<u8> got;
    std::size_t untouched = 0;
    for (i32 y = 0; y < ch; ++y)
      for (i32 x = 0; x < cw; ++x) {
        const u8* p = &pixels[(static_cast<std::size_t>(y) * cw + x) * c.bpp];
        if (x >= dx && x < dx + c.dw && y >= dy && y < dy + c.dh) {
          got.insert(got.end(), {p[2], p[1], p[0]});
        } else {
          // Looks at a pixel's first and last byte, which catches a write spilling over from
          // either neighbour.
          untouched += p[0] == 0xAB && p[c.bpp - 1] == 0xAB;
        }
      }
    EXPECT_EQ(want, got) << ops;
    // In the first case 6600 canvas pixels less 1600 drawn leaves 5000.
    EXPECT_EQ(static_cast<std::size_t>(cw) * ch - c.dw * c.dh, untouched) << ops;
  }
  // A destination running off the canvas is clipped, not written past it.
  std::vector<u8> small(4 * 4 * 4);
  DrawCanvas canvas{small.data(), 16, 4, 4, SurfaceKind::kRgb32};
  // The target spans -10 to 90 both ways and covers the whole 4 x 4 canvas; clipping still counts
  // as success.
  EXPECT_EQ(1, picture.Render(canvas, -10, -10, 100, 100, 0, 0, 50, 40));
}

}  // namespace
}  // namespace vx
