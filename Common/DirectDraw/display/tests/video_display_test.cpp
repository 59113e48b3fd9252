/*
 * Runs CVideoDisplay against presenters that record what they are handed, and compares surface
 * kind, pixels, rectangles and call counts with values worked out in the tests. The usual path is
 * to set the presenter's capabilities, bind and size the display, draw a synthetic Picture and
 * look at the last presented frame. Later groups lose surfaces, fail blits, close windows, and
 * take snapshots that outside tools decode. The last group checks the locking, with a play thread
 * and host threads on one display.
 */
#include "oracle_tool.h"
#include "display/video_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "recording_presenter.h"
#include "recording_window.h"
#include "command_output.h"

namespace vx {
namespace {

using testing::RecordingPresenter;
using testing::RecordingWindow;

constexpr u32 kYuy2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr u32 kUyvy = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr u32 kYv12 = MakeFourCC('Y', 'V', '1', '2');
constexpr u32 kI420 = MakeFourCC('I', '4', '2', '0');
constexpr u32 kNv12 = MakeFourCC('N', 'V', '1', '2');
constexpr u32 kIyuv = MakeFourCC('I', 'Y', 'U', 'V');
constexpr u32 kYuyv = MakeFourCC('Y', 'U', 'Y', 'V');
constexpr u32 kVyuy = MakeFourCC('V', 'Y', 'U', 'Y');

// Bits per pixel, then the red, green and blue masks. The two 16-bit screens differ in the masks
// alone (5-6-5 against 5-5-5 bits), so the kind cannot be told from the depth.
constexpr ScreenFormat kRgb565Screen{16, 0xF800, 0x07E0, 0x001F};
constexpr ScreenFormat kRgb555Screen{16, 0x7C00, 0x03E0, 0x001F};
constexpr ScreenFormat kRgb24Screen{24, 0xFF0000, 0xFF00, 0xFF};
// Without colour masks no RGB kind fits; such a screen can show pictures through a YUV kind only.
constexpr ScreenFormat kPaletteScreen{8, 0, 0, 0};

// A planar 4:2:0 picture in planes with padded rows, as decoders hand them out.
struct Picture {
  // The pitches are wider than the rows, so code that takes the width for the pitch reads padding
  // and the pixel comparisons fail.
  int width, height, y_pitch, uv_pitch;
  std::vector<u8> y, u, v;

  // Chroma sizes round up: a 37 x 19 picture has chroma planes of 19 x 10, with pitches of 69 for
  // luma and 35 for chroma. The value 0xEE stays in the padding.
  Picture(int w, int h) : width(w), height(h), y_pitch(w + 32), uv_pitch((w + 1) / 2 + 16) {
    y.assign(static_cast<std::size_t>(y_pitch) * h, 0xEE);
    u.assign(static_cast<std::size_t>(uv_pitch) * ((h + 1) / 2), 0xEE);
    v.assign(u.size(), 0xEE);
    // Luma changes with column and row, U with the column only and V with the row only, so a wrong
    // mirror shows in U and a wrong flip in V.
    Fill([](int x, int r) { return (x * 7 + r * 3) & 0xFF; },
         [](int x, int r) { return (x * 5 + 64) & 0xFF; },
         [](int x, int r) { return (r * 9 + 32) & 0xFF; });
  }
  // Calls fy with picture coordinates but fu and fv with chroma coordinates, which run to half the
  // size rounded up. Patterns meant for a picture position must halve it for the chroma.
  template <class FY, class FU, class FV>
  void Fill(FY fy, FU fu, FV fv) {
    for (int r = 0; r < height; ++r)
      for (int x = 0; x < width; ++x) y[r * y_pitch + x] = static_cast<u8>(fy(x, r));
    for (int r = 0; r < (height + 1) / 2; ++r)
      for (int x = 0; x < (width + 1) / 2; ++x) {
        u[r * uv_pitch + x] = static_cast<u8>(fu(x, r));
        v[r * uv_pitch + x] = static_cast<u8>(fv(x, r));
      }
  }
  u8 Y(int x, int r) const { return y[r * y_pitch + x]; }
  // Takes chroma coordinates: picture pixel (x, r) has its sample at (x / 2, r / 2).
  u8 U(int x, int r) const { return u[r * uv_pitch + x]; }
  u8 V(int x, int r) const { return v[r * uv_pitch + x]; }
};

int DrawOn(CVideoDisplay& display, const Picture& p, const ScreenRect* rect = nullptr,
           std::uintptr_t user = 0) {
  return display.DrawFrame(p.y.data(), p.u.data(), p.v.data(), p.y_pitch, p.uv_pitch, rect, user);
}

// Members are built in this order and destroyed in reverse: the window needs the presenter, and
// the display goes before the window it is bound to. The shared presenter pointer lets a test read
// the recorded frames directly.
struct Harness {
  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  RecordingWindow window{presenter};
  CVideoDisplay display;

  // Binds the display and makes its surfaces for w x h.
  void Start(int w, int h) {
    // The display reads the capabilities when it is bound, so tests set them before Start. An
    // ASSERT that fails here ends this helper, not the test that called it.
    ASSERT_EQ(display.Init(window.id()), 1);
    ASSERT_EQ(display.Resize(w, h), 1);
  }
  int Draw(const Picture& p, const ScreenRect* rect = nullptr, std::uintptr_t user = 0) {
    return DrawOn(display, p, rect, user);
  }
};

// ---- kind choice --------------------------------------------------------------------------

struct KindCase {
  const char* name;
  // A YUV kind is chosen only when both are true; with either false the kind comes from the screen
  // format.
  bool fourcc_blit, stretch;
  std::vector<u32> fourccs;
  ScreenFormat screen;
  // The value kNone also means that Resize and the draw must give 0.
  SurfaceKind expected;
};

// The display's own preference decides, not the order in which the presenter lists its codes:
// {UYVY, YUY2} still gives YUY2. Codes it does not know are passed over, and the screen's RGB kind
// is used when no known code is left.
TEST(VideoDisplayKind, ChoiceFollowsCapabilities) {
  const ScreenFormat rgb32{};
  const std::vector<KindCase> cases = {
      {"packed only: YUY2 before UYVY", true, true, {kUyvy, kYuy2}, rgb32, SurfaceKind::kYuy2},
      {"planar first", true, true, {kYuy2, kYv12}, rgb32, SurfaceKind::kYv12},
      {"I420 before NV12", true, true, {kNv12, kI420}, rgb32, SurfaceKind::kI420},
      {"YUYV before IYUV", true, true, {kIyuv, kYuyv}, rgb32, SurfaceKind::kYuyv},
      {"last of the list", true, true, {kVyuy}, kRgb565Screen, SurfaceKind::kVyuy},
      {"unknown codes only", true, true, {MakeFourCC('A', 'B', 'C', 'D')}, rgb32,
       SurfaceKind::kRgb32},
      {"no FourCC blit, 565 screen", false, true, {kYuy2}, kRgb565Screen, SurfaceKind::kRgb565},
      {"FourCC blit without stretch", true, false, {kYuy2}, kRgb565Screen, SurfaceKind::kRgb565},
      {"555 screen", false, false, {}, kRgb555Screen, SurfaceKind::kRgb555},
      {"24-bit screen", false, false, {}, kRgb24Screen, SurfaceKind::kRgb24},
      {"YUV on a palette screen", true, true, {kUyvy}, kPaletteScreen, SurfaceKind::kUyvy},
      {"palette screen, no YUV", false, false, {}, kPaletteScreen, SurfaceKind::kNone},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.presenter->SetCapabilities({c.fourcc_blit, c.stretch, c.fourccs, c.screen});
    ASSERT_EQ(h.display.Init(h.window.id()), 1);
    EXPECT_EQ(h.display.Resize(64, 32), c.expected == SurfaceKind::kNone ? 0 : 1);
    EXPECT_EQ(h.display.GetSurfaceKind(), static_cast<int>(c.expected));
    Picture p(64, 32);
    EXPECT_EQ(h.Draw(p), c.expected == SurfaceKind::kNone ? 0 : 1);
    // In the cases without a surface nothing was presented, and the recorder's last frame then has
    // kind kNone too.
    EXPECT_EQ(h.presenter->LastFrame().kind, c.expected);
  }
}

// Covers the refusals: a window without a presenter, a draw before any Resize, sizes outside 1 to
// 8192, and a missing plane. A refused call must not reach the presenter.
TEST(VideoDisplayKind, WindowWithoutPresenterOrBadSizeDrawsNothing) {
  RecordingWindow plain;  // a window that shows no video
  CVideoDisplay display;
  EXPECT_EQ(display.Init(plain.id()), 0);
  EXPECT_EQ(display.Resize(64, 32), 0);
  Picture p(64, 32);
  EXPECT_EQ(DrawOn(display, p), 0);

  Harness h;
  ASSERT_EQ(h.display.Init(h.window.id()), 1);
  EXPECT_EQ(h.Draw(p), 0) << "no Resize yet";
  // A zero width, a zero height, a negative width and a width of 8193. After each failed Resize a
  // draw must give 0 as well.
  for (auto [w, hh] : {std::pair{0, 32}, {64, 0}, {-8, 32}, {kMaxPictureSide + 1, 16}}) {
    EXPECT_EQ(h.display.Resize(w, hh), 0);
    EXPECT_EQ(h.Draw(p), 0);
  }
  // A valid size brings the display back after the failures, with no new Init.
  ASSERT_EQ(h.display.Resize(64, 32), 1);
  EXPECT_EQ(h.display.DrawFrame(nullptr, p.u.data(), p.v.data(), p.y_pitch, p.uv_pitch, nullptr, 0),
            0);
  EXPECT_EQ(h.Draw(p), 1);
  // One presentation in total, so none of the refused draws above was shown.
  EXPECT_EQ(h.presenter->PresentCount(), 1);
}

// A presenter that turns up after the display was made gets its surfaces on the next picture.
TEST(VideoDisplayKind, LateRegisteredPresenterIsFoundOnTheNextPicture) {
  auto presenter = std::make_shared<RecordingPresenter>();
  auto window = std::make_unique<RecordingWindow>();
  CVideoDisplay display;
  EXPECT_EQ(display.Init(window->id()), 0);
  // Resize fails for want of a presenter, but its size is remembered: the draw below, which is
  // given no size, makes 64 x 32 surfaces once a presenter is bound.
  EXPECT_EQ(display.Resize(64, 32), 0);
  RecordingWindow video(presenter);
  EXPECT_EQ(display.SetClipperWindow(video.id()), 1);
  Picture p(64, 32);
  EXPECT_EQ(DrawOn(display, p), 1);
  EXPECT_EQ(presenter->PresentCount(), 1);
}

// ---- flip and mirror: pixels in the surface -----------------------------------------------

// The luma and chroma of surface pixel (x, row) for the YUV kinds whose bytes show them.
struct Sample {
  int y, u, v;
};
// Finds a pixel's samples by the memory layout of the surface kind, so the tests can compare them
// with the source picture without going through RGB. Other kinds fail the test and give zeros.
Sample SurfaceSample(const testing::PresentedFrame& f, int x, int row) {
  const u8* b = f.bytes.data();
  switch (f.kind) {
    // Two pixels share four bytes, Y0 U Y1 V. For x = 5 the pair starts at byte 8 of the row, its
    // luma is byte 10 and U and V are bytes 9 and 11.
    case SurfaceKind::kYuy2: {
      const u8* pair = b + row * f.pitch + (x / 2) * 4;
      return {pair[(x % 2) * 2], pair[1], pair[3]};
    }
    // The U plane follows the luma plane and the V plane follows U, each at half the luma pitch.
    // At pitch 48 and height 20, cp is 24 and V starts 240 bytes after U.
    case SurfaceKind::kI420: {
      const u8* chroma = b + f.height * f.pitch;
      const int cp = f.pitch / 2, cplane = ((f.height + 1) / 2) * cp;
      return {b[row * f.pitch + x], chroma[(row / 2) * cp + x / 2],
              chroma[cplane + (row / 2) * cp + x / 2]};
    }
    // One chroma plane at the luma pitch holds U and V in turn: x = 5 reads bytes 4 and 5 of
    // chroma row row / 2.
    case SurfaceKind::kNv12: {
      const u8* chroma = b + f.height * f.pitch + (row / 2) * f.pitch + (x / 2) * 2;
      return {b[row * f.pitch + x], chroma[0], chroma[1]};
    }
    default: ADD_FAILURE() << "kind " << static_cast<int>(f.kind); return {};
  }
}

// Tries the four combinations of flip and mirror for a packed, a planar and a semi-planar kind,
// and checks each surface pixel against the source pixel that should have moved there.
TEST(VideoDisplayFlipMirror, SurfacePixelsAreFlippedAndMirrored) {
  constexpr int W = 48, H = 20;
  Picture p(W, H);
  for (u32 fourcc : {kYuy2, kI420, kNv12}) {
    for (int flip = 0; flip < 2; ++flip) {
      for (int mirror = 0; mirror < 2; ++mirror) {
        SCOPED_TRACE(::testing::Message() << "fourcc " << std::hex << fourcc << " flip " << flip
                                          << " mirror " << mirror);
        Harness h;
        h.presenter->SetFourCCs({fourcc});
        h.Start(W, H);
        h.display.SetVerticalFlip(flip);
        h.display.SetHorizontalMirror(mirror);
        // Started at -1, so a getter that gives 1 or 0 without writing its output is noticed.
        int f = -1, m = -1;
        h.display.GetVerticalFlip(&f);
        h.display.GetHorizontalMirror(&m);
        EXPECT_EQ(f, flip);
        EXPECT_EQ(m, mirror);
        ASSERT_EQ(h.Draw(p), 1);
        const testing::PresentedFrame frame = h.presenter->LastFrame();
        // Wrong pixels are counted, so a broken conversion gives one failure per combination and
        // not up to 960.
        int bad = 0;
        for (int row = 0; row < H; ++row) {
          for (int x = 0; x < W; ++x) {
            // Works back from the surface to the source: with the flip on, surface row 0 shows
            // source row 19, whose chroma row is 19 / 2 = 9.
            const int sr = flip ? H - 1 - row : row;
            const int sx = mirror ? W - 1 - x : x;
            // Chroma mirrors within its own width of 24. For x = 5 that gives 24 - 1 - 2 = 21, the
            // same column as the mirrored luma pixel 42 halved.
            const int cx = mirror ? (W / 2) - 1 - x / 2 : x / 2;
            const Sample s = SurfaceSample(frame, x, row);
            if (s.y != p.Y(sx, sr) || s.u != p.U(cx, sr / 2) || s.v != p.V(cx, sr / 2)) ++bad;
          }
        }
        EXPECT_EQ(bad, 0);
      }
    }
  }
}

// In an RGB surface a picture whose left half is white and right half black swaps its halves
// when mirrored, and its top and bottom when flipped.
TEST(VideoDisplayFlipMirror, RgbSurfaceCornersMove) {
  constexpr int W = 32, H = 16;
  Picture p(W, H);
  // Luma 235 becomes 255, 16 becomes 0 and 128 becomes (128 - 16) * 255 / 219 = 130. The lower
  // right quarter is grey, so flip and mirror can be told apart.
  p.Fill([](int x, int r) { return x < W / 2 ? 235 : (r < H / 2 ? 16 : 128); },
         [](int, int) { return 128; }, [](int, int) { return 128; });
  auto pixel = [](const testing::PresentedFrame& f, int x, int row) {
    // With both chroma values at 128 the three colour channels are equal, so reading one of them
    // is enough.
    return f.bytes[row * f.pitch + x * 4];  // blue of RGB32
  };
  // Values expected after the move. With the flip alone the white bottom left corner comes to the
  // top left, the grey one to the top right and the black one to the bottom right: 255, 130, 0.
  struct Case { int flip, mirror; u8 top_left, top_right, bottom_right; };
  // Top-left white (255), top-right black (0), bottom-right grey (130).
  for (const Case& c : {Case{0, 0, 255, 0, 130}, Case{0, 1, 0, 255, 255}, Case{1, 0, 255, 130, 0},
                        Case{1, 1, 130, 255, 255}}) {
    SCOPED_TRACE(::testing::Message() << "flip " << c.flip << " mirror " << c.mirror);
    Harness h;
    h.Start(W, H);
    h.display.SetVerticalFlip(c.flip);
    h.display.SetHorizontalMirror(c.mirror);
    ASSERT_EQ(h.Draw(p), 1);
    const testing::PresentedFrame f = h.presenter->LastFrame();
    ASSERT_EQ(f.kind, SurfaceKind::kRgb32);
    EXPECT_EQ(pixel(f, 0, 0), c.top_left);
    EXPECT_EQ(pixel(f, W - 1, 0), c.top_right);
    EXPECT_EQ(pixel(f, W - 1, H - 1), c.bottom_right);
  }
}

// Odd sizes in every kind: the sanitizers see any read or write outside a surface or plane.
TEST(VideoDisplayFlipMirror, OddSizesInEveryKind) {
  // Both sides are odd: the chroma is 19 x 10, and in the packed kinds the last column has only
  // half a pixel pair, where an overrun is most likely.
  Picture p(37, 19);
  const std::vector<std::pair<std::vector<u32>, ScreenFormat>> setups = {
      {{kYuy2}, {}}, {{kYv12}, {}}, {{kNv12}, {}}, {{kI420}, {}}, {{kUyvy}, {}},
      {{kVyuy}, {}}, {{MakeFourCC('Y', 'V', 'Y', 'U')}, {}}, {{}, kRgb565Screen},
      {{}, kRgb555Screen}, {{}, kRgb24Screen}, {{}, {}}};
  for (const auto& [fourccs, screen] : setups) {
    Harness h;
    // FourCC blit and stretch are on only for setups that list a code, so the others fall to the
    // RGB kind of their screen.
    h.presenter->SetCapabilities({!fourccs.empty(), !fourccs.empty(), fourccs, screen});
    h.Start(37, 19);
    h.display.SetHorizontalMirror(1);
    h.display.SetVerticalFlip(1);
    // Setting a callback brings in the RGB surface that goes beside a YUV picture surface. Writing
    // to the start of its last row checks that the canvas has the height it states.
    h.display.SetDrawCallback([](const DrawCanvas* c, std::uintptr_t, const PictureSize*,
                                 std::uintptr_t) { c->pixels[c->pitch * (c->height - 1)] = 1; },
                              0);
    EXPECT_EQ(h.Draw(p), 1);
    EXPECT_EQ(h.presenter->PresentCount(), 1);
  }
}

// ---- geometry -----------------------------------------------------------------------------

struct GeometryCase {
  const char* name;
  ScreenRect client;
  // False passes a null rectangle, which stands for the whole picture as no source rectangle is
  // set on the display.
  bool has_rect;
  ScreenRect rect;  // source rectangle given to DrawFrame
  // False when clipping leaves nothing: the presenter must not be called, and source and dest are
  // not compared.
  bool shown;
  ScreenRect source, dest;
};

// Screen pixels cut off the window take source pixels with them in proportion. A window from 1800
// to 2200 shows 120 of its 400 columns, so the source ends at 352 * 120 / 400 = 105, truncated. A
// window from 900 to 1476 shows 180 of 576 rows, which are 288 * 180 / 576 = 90 source rows.
TEST(VideoDisplayGeometry, ClippingAndSourceRectangles) {
  // Picture 352 x 288 on a 1920 x 1080 screen.
  const std::vector<GeometryCase> cases = {
      {"whole window on screen", {100, 100, 452, 388}, false, {}, true, {0, 0, 352, 288},
       {100, 100, 452, 388}},
      {"left half off screen shows the right half", {-200, 100, 200, 400}, false, {}, true,
       {176, 0, 352, 288}, {0, 100, 200, 400}},
      {"right part off screen", {1800, 0, 2200, 288}, false, {}, true, {0, 0, 105, 288},
       {1800, 0, 1920, 288}},
      {"top half off screen", {0, -144, 352, 144}, false, {}, true, {0, 144, 352, 288},
       {0, 0, 352, 144}},
      {"bottom off screen, scaled 2x", {0, 900, 704, 1476}, false, {}, true, {0, 0, 352, 90},
       {0, 900, 704, 1080}},
      {"source rectangle off the left edge", {-100, 0, 100, 100}, true, {100, 50, 300, 150}, true,
       {200, 50, 300, 150}, {0, 0, 100, 100}},
      {"source rectangle clamped to the picture", {0, 0, 352, 288}, true, {-40, -10, 900, 700},
       true, {0, 0, 352, 288}, {0, 0, 352, 288}},
      {"empty source rectangle", {0, 0, 352, 288}, true, {10, 10, 10, 50}, false, {}, {}},
      {"source rectangle outside the picture", {0, 0, 352, 288}, true, {400, 300, 500, 400},
       false, {}, {}},
      {"minimised window", {0, 0, 0, 0}, false, {}, false, {}, {}},
      {"window wholly off screen", {2000, 0, 2352, 288}, false, {}, false, {}, {}},
      {"window above the screen", {0, -400, 352, -112}, false, {}, false, {}, {}},
  };
  Picture p(352, 288);
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.presenter->SetClientRect(c.client);
    h.Start(352, 288);
    // The result tells that the picture was converted and kept, not that it was visible; a hidden
    // window still gives 1.
    EXPECT_EQ(h.Draw(p, c.has_rect ? &c.rect : nullptr), 1) << "drawn even when not shown";
    EXPECT_EQ(h.presenter->PresentCount(), c.shown ? 1 : 0);
    if (!c.shown) continue;
    const testing::PresentedFrame f = h.presenter->LastFrame();
    EXPECT_EQ(f.source, c.source);
    EXPECT_EQ(f.dest, c.dest);
  }
}

TEST(VideoDisplayGeometry, ClipToScreenNeverDividesByZero) {
  // The destination has no width, so a proportion taken over it would divide by zero.
  ScreenRect source{0, 0, 352, 288}, dest{-10, -10, -10, 20};
  EXPECT_FALSE(CVideoDisplay::ClipToScreen(source, dest, {1920, 1080}));
  source = {0, 0, 352, 288};
  dest = {0, 0, 100, 100};
  // A screen of 0 x 0 leaves no visible part of any destination.
  EXPECT_FALSE(CVideoDisplay::ClipToScreen(source, dest, {0, 0}));
  // A one-pixel source on a window mostly off the screen truncates to nothing.
  source = {0, 0, 1, 1};
  dest = {0, 0, 5100, 100};
  // 1920 of 5100 columns are visible, and 1 * 1920 / 5100 truncates to 0: the source has become
  // empty although the destination has not.
  EXPECT_FALSE(CVideoDisplay::ClipToScreen(source, dest, {1920, 1080}));
}

// What MarkingCallback saw on its last call, and how many calls there were. Its address travels as
// the callback's user value, so it must outlive the draws that use it.
struct CallbackLog {
  int calls = 0;
  std::uintptr_t frame_user = 0, user = 0;
  int canvas_width = 0, canvas_height = 0;
  SurfaceKind kind = SurfaceKind::kNone;
  PictureSize size{};
};

// Marks picture pixel (100, 50) and the picture's last pixel.
void VX_STDCALL MarkingCallback(const DrawCanvas* canvas, std::uintptr_t frame_user,
                                const PictureSize* size, std::uintptr_t user) {
  auto* log = reinterpret_cast<CallbackLog*>(user);
  ++log->calls;
  log->frame_user = frame_user;
  log->user = user;
  log->canvas_width = canvas->width;
  log->canvas_height = canvas->height;
  log->kind = canvas->kind;
  log->size = *size;
  // Knows 4 bytes for RGB32 and takes 2 for anything else, so it suits 16-bit and 32-bit canvases
  // only.
  const int bpp = canvas->kind == SurfaceKind::kRgb32 ? 4 : 2;
  // Needs a canvas of at least 101 x 51 pixels; the tests that use it draw 704 x 576.
  std::memset(canvas->pixels + 50 * canvas->pitch + 100 * bpp, 0x5A, bpp);
  std::memset(canvas->pixels + (canvas->height - 1) * canvas->pitch + (canvas->width - 1) * bpp,
              0x5A, bpp);
}

// The callback always draws on a canvas of the whole picture, even when only a part of it is
// shown. The mark must therefore sit at (100, 50) of the surface, and the source rectangle alone
// selects what is seen.
TEST(VideoDisplayGeometry, SourceRectangleWithDrawCallbackKeepsPictureCoordinates) {
  // Its top left corner is the marked pixel, and its 320 x 240 pixels are shown at twice the size
  // in the 640 x 480 window set below.
  const ScreenRect part{100, 50, 420, 290};
  Picture p(704, 576);
  // Luma 16 with neutral chroma converts to black, so the mark's 0x5A stands out from zeros.
  p.Fill([](int, int) { return 16; }, [](int, int) { return 128; }, [](int, int) { return 128; });
  struct Setup { const char* name; std::vector<u32> fourccs; ScreenFormat screen; int bpp; };
  for (const Setup& s : {Setup{"YUV surface, RGB32 screen", {kYv12}, {}, 4},
                         Setup{"RGB565 surface", {}, kRgb565Screen, 2}}) {
    SCOPED_TRACE(s.name);
    Harness h;
    // In the YUV setup the picture surface is YV12, yet the frame must arrive as RGB32, the kind
    // of the surface the callback drew on.
    h.presenter->SetCapabilities({!s.fourccs.empty(), true, s.fourccs, s.screen});
    h.presenter->SetClientRect({10, 20, 650, 500});
    h.Start(704, 576);
    CallbackLog log;
    h.display.SetDrawCallback(MarkingCallback, reinterpret_cast<std::uintptr_t>(&log));
    h.display.SetSourceRect(true, &part);
    // The null rectangle lets the display's own source rectangle apply; 0xC0FFEE must come back as
    // the callback's frame_user.
    ASSERT_EQ(h.Draw(p, nullptr, 0xC0FFEE), 1);

    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.frame_user, 0xC0FFEEu);
    EXPECT_EQ(log.canvas_width, 704);
    EXPECT_EQ(log.canvas_height, 576);
    EXPECT_EQ(log.size.width, 704u);
    EXPECT_EQ(log.size.height, 576u);
    testing::PresentedFrame f = h.presenter->LastFrame();
    EXPECT_EQ(f.kind, s.bpp == 4 ? SurfaceKind::kRgb32 : SurfaceKind::kRgb565)
        << "the presenter gets the surface the callback drew on";
    EXPECT_EQ(f.source, part);
    EXPECT_EQ(f.dest, (ScreenRect{10, 20, 650, 500}));
    EXPECT_EQ(f.bytes[50 * f.pitch + 100 * s.bpp], 0x5A);
    EXPECT_EQ(f.bytes[50 * f.pitch + 101 * s.bpp], 0) << "black picture around the mark";

    // A refresh runs the callback again, hence two calls, and the mark is in the refreshed frame
    // too.
    h.display.Refresh(nullptr);
    EXPECT_EQ(log.calls, 2);
    EXPECT_EQ(h.presenter->PresentCount(), 2);
    f = h.presenter->LastFrame();
    EXPECT_EQ(f.source, part);
    EXPECT_EQ(f.bytes[50 * f.pitch + 100 * s.bpp], 0x5A);

    // A rectangle given to the call wins over the display's own.
    const ScreenRect other{0, 0, 352, 288};
    h.display.Refresh(&other);
    EXPECT_EQ(h.presenter->LastFrame().source, other);
    // With its own rectangle off and none given, the display goes back to the whole picture.
    h.display.SetSourceRect(false, nullptr);
    h.display.Refresh(nullptr);
    EXPECT_EQ(h.presenter->LastFrame().source, (ScreenRect{0, 0, 704, 576}));
  }
}

// ---- pictures shown at the destination's size --------------------------------------------

// The picture the presenter gets at the destination's size against the whole picture converted
// and then scaled there as the window's presenter would: within a few steps of every channel.
struct DestSizeCase {
  const char* name;
  int width, height;
  // The window on the screen; its size is the size at which the picture must arrive. It is smaller
  // than the part shown in each case, since only shrinking takes this path.
  ScreenRect client;
  bool flip, mirror, has_rect;
  ScreenRect rect;
};

// Draws the same picture on two displays. The one whose presenter sets rgb_at_dest_size must hand
// over a frame of the window's size; the other hands over the whole picture, which is scaled here
// as the reference.
TEST(VideoDisplayDestSize, ShrunkPicturesAreConvertedAtTheDestinationsSize) {
  const std::vector<DestSizeCase> cases = {
      {"wall pane", 704, 576, {0, 0, 318, 178}, false, false, false, {}},
      {"flipped and mirrored", 704, 576, {320, 180, 638, 358}, true, true, false, {}},
      {"odd sizes", 351, 287, {5, 7, 122, 96}, false, true, false, {}},
      {"zoomed part, flipped", 704, 576, {0, 0, 160, 120}, true, false, true, {101, 51, 421, 291}},
  };
  for (const DestSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(c.width, c.height);
    // Smooth gradients keep the two orders of scaling and converting close. The chroma functions
    // get chroma coordinates, so U climbs from 60 to about 184 and V falls from 200 to about 76.
    p.Fill([&](int x, int r) { return 16 + (x * 200 / c.width + r * 30 / c.height); },
           [&](int x, int r) { return 60 + r * 250 / c.height; },
           [&](int x, int r) { return 200 - x * 250 / c.width; });
    Harness scaled, whole;
    PresenterCaps caps;
    caps.rgb_at_dest_size = true;
    scaled.presenter->SetCapabilities(caps);
    for (Harness* h : {&scaled, &whole}) {
      h->presenter->SetClientRect(c.client);
      h->Start(c.width, c.height);
      h->display.SetVerticalFlip(c.flip);
      h->display.SetHorizontalMirror(c.mirror);
      ASSERT_EQ(h->Draw(p, c.has_rect ? &c.rect : nullptr), 1);
    }
    const testing::PresentedFrame got = scaled.presenter->LastFrame();
    const testing::PresentedFrame full = whole.presenter->LastFrame();
    const int dw = c.client.Width(), dh = c.client.Height();
    EXPECT_EQ(got.kind, SurfaceKind::kRgb32);
    EXPECT_EQ(got.width, dw);
    EXPECT_EQ(got.height, dh);
    // The part to show was cut out before scaling, so the source is the whole small surface, even
    // for the zoomed case.
    EXPECT_EQ(got.source, (ScreenRect{0, 0, dw, dh}));
    EXPECT_EQ(got.dest, c.client);
    EXPECT_EQ(full.width, c.width) << "without the wish the whole picture goes";
    EXPECT_EQ(scaled.display.GetSurfaceKind(), int(SurfaceKind::kRgb32));

    std::vector<u8> reference(std::size_t(dw) * dh * 4);
    ScaleTaps columns, rows;
    // The part the presenter would have shown; the offset into the full frame is its top times the
    // pitch plus four bytes for each column on the left.
    const ScreenRect& src = full.source;
    ScaleRgb32(full.bytes.data() + src.top * full.pitch + src.left * 4, src.Width(), src.Height(),
               full.pitch, reference.data(), dw, dh, dw * 4, columns, rows);
    int worst = 0;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(int(got.bytes[std::size_t(y) * got.pitch + x * 4 + k]) -
                                           int(reference[(std::size_t(y) * dw + x) * 4 + k])));
    // The two orders round and filter at different stages, so a difference of up to 6 steps in a
    // channel is allowed.
    EXPECT_LE(worst, 6);
  }
}

// Colour bars 16 pixels wide shrunk into a wall pane: converted at the pane's size they keep the
// colour edges that converting the whole picture and shrinking it keeps (29 dB; with the pane's
// chroma at 4:2:0 they blur to 18 dB).
TEST(VideoDisplayDestSize, ShrunkColourEdgesKeepTheirChroma) {
  Picture p(704, 576);
  // Six bar colours with strong jumps between neighbours. The arrays are static, so the lambdas
  // below can read them without a capture and without copies.
  static constexpr int kU[] = {90, 54, 240, 166, 16, 202}, kV[] = {240, 34, 110, 16, 146, 222};
  // Eight chroma columns are 16 picture pixels, one bar, and the six colours repeat after 96
  // pixels. Luma rises slowly, so nearly the whole error comes from the chroma.
  p.Fill([](int x, int) { return 60 + x / 8; }, [](int x, int) { return kU[(x / 8) % 6]; },
         [](int x, int) { return kV[(x / 8) % 6]; });
  Harness scaled, whole;
  PresenterCaps caps;
  caps.rgb_at_dest_size = true;
  scaled.presenter->SetCapabilities(caps);
  const ScreenRect pane{0, 0, 318, 178};
  for (Harness* h : {&scaled, &whole}) {
    h->presenter->SetClientRect(pane);
    h->Start(704, 576);
    ASSERT_EQ(h->Draw(p), 1);
  }
  const testing::PresentedFrame got = scaled.presenter->LastFrame();
  const testing::PresentedFrame full = whole.presenter->LastFrame();
  ASSERT_EQ(got.width, pane.Width());
  const int dw = pane.Width(), dh = pane.Height();
  std::vector<u8> reference(std::size_t(dw) * dh * 4);
  ScaleTaps columns, rows;
  ScaleRgb32(full.bytes.data(), full.width, full.height, full.pitch, reference.data(), dw, dh, dw * 4,
             columns, rows);
  // Sums the squared differences over the blue, green and red bytes; the fourth byte of a pixel is
  // left out.
  double squares = 0;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int k = 0; k < 3; ++k) {
        const double d = double(got.bytes[std::size_t(y) * got.pitch + x * 4 + k]) -
                         reference[(std::size_t(y) * dw + x) * 4 + k];
        squares += d * d;
      }
  // The peak value squared over the mean squared error, in decibels. The limit of 26 below lies
  // between the 29 dB of kept edges and the 18 dB of blurred ones.
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (3.0 * dw * dh)));
  std::printf("colour bars in a pane against convert-then-shrink: PSNR %.1f dB\n", psnr);
  EXPECT_GT(psnr, 26.0);
}

// Follows one display through the cases that switch between the small and the whole surface: a
// refresh after the planes changed, a window that grows to the picture's size, and a draw
// callback.
TEST(VideoDisplayDestSize, DrawCallbackRefreshAndSnapshotsKeepThePicture) {
  Picture p(704, 576);
  Harness h;
  PresenterCaps caps;
  caps.rgb_at_dest_size = true;
  h.presenter->SetCapabilities(caps);
  // Half the picture's size in both directions, so the first draw goes out at 352 x 288.
  h.presenter->SetClientRect({0, 0, 352, 288});
  h.Start(704, 576);
  ASSERT_EQ(h.Draw(p), 1);
  const std::vector<u8> first = h.presenter->LastFrame().bytes;
  EXPECT_EQ(h.presenter->LastFrame().width, 352);

  // A refresh shows the kept picture, though the player's planes changed since.
  p.Fill([](int, int) { return 30; }, [](int, int) { return 200; }, [](int, int) { return 10; });
  h.display.Refresh(nullptr);
  EXPECT_EQ(h.presenter->LastFrame().bytes, first);

  // A window as large as the picture, or larger, gets the whole picture.
  h.presenter->SetClientRect({0, 0, 704, 576});
  h.display.Refresh(nullptr);
  testing::PresentedFrame f = h.presenter->LastFrame();
  // At the picture's own size there is nothing to shrink, so this refresh must convert the whole
  // kept picture, which the first draw had not done.
  EXPECT_EQ(f.width, 704);
  EXPECT_EQ(f.source, (ScreenRect{0, 0, 704, 576}));
  EXPECT_EQ(f.bytes[0], first[0]) << "converted from the kept picture";

  // What draws on the picture draws in picture pixels.
  h.presenter->SetClientRect({0, 0, 352, 288});
  CallbackLog log;
  h.display.SetDrawCallback(MarkingCallback, reinterpret_cast<std::uintptr_t>(&log));
  // The window is small again, but the callback needs picture coordinates: the 704-wide surface
  // goes out and the presenter scales it.
  ASSERT_EQ(h.Draw(p), 1);
  EXPECT_EQ(log.canvas_width, 704);
  f = h.presenter->LastFrame();
  EXPECT_EQ(f.width, 704);
  EXPECT_EQ(f.dest, (ScreenRect{0, 0, 352, 288}));
}

// ---- lost surfaces, failed blits, refresh --------------------------------------------------

TEST(VideoDisplayLost, LostSurfacesAreRestoredAndThePictureInHandSkipped) {
  Picture a(64, 32), b(64, 32), c(64, 32);
  // The three pictures have different flat colours or patterns, so the sample read at the end
  // tells which of them was shown.
  b.Fill([](int, int) { return 100; }, [](int, int) { return 90; }, [](int, int) { return 80; });
  c.Fill([](int, int) { return 200; }, [](int, int) { return 60; }, [](int, int) { return 50; });
  Harness h;
  h.presenter->SetFourCCs({kYuy2});
  h.Start(64, 32);
  ASSERT_EQ(h.Draw(a), 1);
  ASSERT_EQ(h.presenter->PresentCount(), 1);

  h.presenter->LoseSurfaces();
  h.display.Refresh(nullptr);  // a stale surface is refused, nothing breaks
  EXPECT_EQ(h.presenter->PresentCount(), 1);
  // This draw spends itself on making the surfaces good again and gives 0; the picture is dropped,
  // not kept for later.
  EXPECT_EQ(h.Draw(b), 0);
  EXPECT_EQ(h.presenter->PresentCount(), 1);
  // The restored surfaces take the next picture without a new Resize.
  EXPECT_EQ(h.Draw(c), 1);
  EXPECT_EQ(h.presenter->PresentCount(), 2);
  const testing::PresentedFrame f = h.presenter->LastFrame();
  EXPECT_EQ(f.kind, SurfaceKind::kYuy2);
  // Luma 200 and U 60 belong to c, so neither the first picture nor the skipped one is left in the
  // surface.
  EXPECT_EQ(SurfaceSample(f, 5, 5).y, 200);
  EXPECT_EQ(SurfaceSample(f, 5, 5).u, 60);
}

TEST(VideoDisplayLost, ModeChangeThatDropsTheKindMakesNewSurfaces) {
  Picture p(64, 32);
  Harness h;
  h.presenter->SetFourCCs({kYv12});
  h.Start(64, 32);
  ASSERT_EQ(h.Draw(p), 1);
  EXPECT_EQ(h.presenter->LastFrame().kind, SurfaceKind::kYv12);

  // Set before the loss, because the display reads the capabilities again only when it restores
  // its surfaces.
  h.presenter->SetCapabilities({false, false, {}, kRgb565Screen});
  h.presenter->LoseSurfaces();
  // The draw gives 0, but by its end the YV12 surface has been replaced by one of the new screen's
  // kind, ready for the next picture.
  EXPECT_EQ(h.Draw(p), 0);
  EXPECT_EQ(h.display.GetSurfaceKind(), static_cast<int>(SurfaceKind::kRgb565));
  EXPECT_EQ(h.Draw(p), 1);
  EXPECT_EQ(h.presenter->LastFrame().kind, SurfaceKind::kRgb565);
}

TEST(VideoDisplayLost, FailedBlitBindsThePresenterAgain) {
  Picture p(64, 32);
  Harness h;
  h.Start(64, 32);
  // Makes one presentation fail. The draw still gives 1, as the picture did reach its surface, and
  // the recorder counts only presentations that succeed.
  h.presenter->FailNextPresents(1);
  EXPECT_EQ(h.Draw(p), 1);
  EXPECT_EQ(h.presenter->PresentCount(), 0);
  // After a failed blit the presenter is bound again on the next draw, and this picture is shown
  // at once.
  EXPECT_EQ(h.Draw(p), 1);
  EXPECT_EQ(h.presenter->PresentCount(), 1);

  // A presenter that throws is treated the same way.
  class ThrowingPresenter final : public VideoPresenter {
   public:
    // Default capabilities list no YUV codes, so the display makes an RGB32 surface.
    PresenterCaps Capabilities() const override { return {}; }
    // A constant generation never marks the surfaces as lost, so the exception alone causes the
    // new binding.
    u32 Generation() const override { return 1; }
    ScreenRect ClientRectOnScreen() const override { return {0, 0, 64, 32}; }
    ScreenSize ScreenDimensions() const override { return {640, 480}; }
    PresentResult Present(const SurfaceView&, const ScreenRect&, const ScreenRect&) override {
      throw std::runtime_error("blit fault");
    }
  };
  RecordingWindow w(std::make_shared<ThrowingPresenter>());
  CVideoDisplay d;
  ASSERT_EQ(d.Init(w.id()), 1);
  ASSERT_EQ(d.Resize(64, 32), 1);
  // The exception must stay inside DrawFrame. The second draw shows that the display can bind and
  // draw again after it, though that blit throws too.
  EXPECT_EQ(DrawOn(d, p), 1);
  EXPECT_EQ(DrawOn(d, p), 1);
}

// A display moved to another window gets surfaces its presenter takes.
TEST(VideoDisplayLost, AnotherWindowGetsSurfacesOfItsOwnKind) {
  Picture p(64, 32);
  Harness h;
  h.presenter->SetFourCCs({kNv12});
  h.Start(64, 32);
  ASSERT_EQ(h.Draw(p), 1);
  auto other = std::make_shared<RecordingPresenter>();
  other->SetCapabilities({false, false, {}, kRgb555Screen});
  RecordingWindow second(other);
  // Changing the window does not rebuild the surfaces: the display still holds NV12, which the
  // second presenter does not take.
  EXPECT_EQ(h.display.SetClipperWindow(second.id()), 1);
  // The first draw replaces the surface and skips its picture; the second one is shown in the new
  // kind.
  EXPECT_EQ(h.Draw(p), 0);
  EXPECT_EQ(h.Draw(p), 1);
  EXPECT_EQ(other->LastFrame().kind, SurfaceKind::kRgb555);
  // Still the one frame from before the move, so nothing more went to the old window.
  EXPECT_EQ(h.presenter->PresentCount(), 1);
}

TEST(VideoDisplayLost, ClosedWindowIsNotPresentedTo) {
  Picture p(64, 32);
  // The test keeps its own reference, so the presenter outlives the window and can still be asked
  // for its count.
  auto presenter = std::make_shared<RecordingPresenter>();
  auto window = std::make_unique<RecordingWindow>(presenter);
  CVideoDisplay display;
  ASSERT_EQ(display.Init(window->id()), 1);
  ASSERT_EQ(display.Resize(64, 32), 1);
  window.reset();
  // The picture is converted and kept as usual, hence 1, while the closed window gets nothing.
  EXPECT_EQ(DrawOn(display, p), 1);
  EXPECT_EQ(presenter->PresentCount(), 0);
}

TEST(VideoDisplayRefresh, RefreshPresentsWithoutConvertingAgain) {
  // The 0 stands for no FourCC at all, which gives an RGB32 surface; both kinds of surface must
  // behave alike.
  for (u32 fourcc : {kYuy2, 0u}) {
    SCOPED_TRACE(fourcc ? "YUY2" : "RGB32");
    Picture p(64, 32);
    Harness h;
    if (fourcc) h.presenter->SetFourCCs({fourcc});
    h.Start(64, 32);
    ASSERT_EQ(h.Draw(p), 1);
    const std::vector<u8> first = h.presenter->LastFrame().bytes;

    // The player's planes change and the flip is switched: a refresh shows what was drawn.
    p.Fill([](int, int) { return 30; }, [](int, int) { return 200; }, [](int, int) { return 10; });
    // Flip takes effect when a picture is converted, not when it is presented, so the refresh
    // below still sends the unflipped bytes.
    h.display.SetVerticalFlip(1);
    h.display.Refresh(nullptr);
    EXPECT_EQ(h.presenter->PresentCount(), 2);
    EXPECT_EQ(h.presenter->LastFrame().bytes, first);
    // The next picture takes both.
    ASSERT_EQ(h.Draw(p), 1);
    EXPECT_NE(h.presenter->LastFrame().bytes, first);
  }
}

// ---- snapshots ----------------------------------------------------------------------------

std::string RunCommand(const std::string& command) { return vx::testing::CommandOutput(command); }

// Writes snapshots to files and reads them with ImageMagick, so that a decoder independent of the
// display's own code judges the result.
class VideoDisplayCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("VX_BINARY_DIR");
    // Falls back to /tmp when the build does not name its directory.
    dir_ = std::filesystem::path(bin ? bin : "/tmp") / "display_capture_test";
    std::filesystem::create_directories(dir_);
    VX_NEED_ORACLE(
        std::filesystem::exists("/usr/bin/identify") && std::filesystem::exists("/usr/bin/convert"),
        "ImageMagick is not installed");
  }
  std::string Save(const std::string& name, const u8* data, u32 size) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
    return path;
  }
  // "r,g,b" of pixel (x, y) as ImageMagick reads the file.
  static std::vector<int> PixelOf(const std::string& path, int x, int y) {
    // Crops to one pixel and writes it as raw 8-bit RGB; od turns the three bytes into decimal
    // numbers.
    const std::string text = RunCommand("/usr/bin/convert '" + path + "' -crop 1x1+" + std::to_string(x) +
                                 "+" + std::to_string(y) + " -depth 8 rgb:- | od -An -tu1");
    std::vector<int> v;
    std::istringstream in(text);
    // Stops at the first text that is no number, so a failed command gives a short or empty
    // vector; hence the size checks before elements are used.
    for (int n; in >> n;) v.push_back(n);
    return v;
  }
  std::filesystem::path dir_;
};

// Top half white (Y 235), bottom half black (Y 16), left quarter of the bottom red.
Picture SnapshotPicture(int w, int h) {
  Picture p(w, h);
  // V is set in chroma coordinates: for 352 x 288, columns below 44 and rows from 72 are picture
  // columns 0 to 87 and rows from 144. That area has luma 16, so it turns red on black.
  p.Fill([h](int, int r) { return r < h / 2 ? 235 : 16; }, [](int, int) { return 128; },
         [w, h](int x, int r) { return (r >= h / 4 && x < w / 8) ? 240 : 128; });
  return p;
}

TEST_F(VideoDisplayCapture, BmpIsBottomUpWithTheDocumentedHeader) {
  Picture p = SnapshotPicture(352, 288);
  Harness h;
  h.Start(352, 288);
  h.display.SetHorizontalMirror(1);  // snapshots are not mirrored
  ASSERT_EQ(h.Draw(p), 1);

  // A row is 352 * 3 = 1056 bytes, already a multiple of 4, so 288 rows and the 54 header bytes
  // make 304182. The spare 100 bytes show that the size comes back as the file's, not the
  // buffer's.
  std::vector<u8> buffer(304182 + 100);
  u32 size = 304181;
  EXPECT_EQ(h.display.CaptureFrame(0, 0, buffer.data(), &size), 0) << "one byte short";
  size = static_cast<u32>(buffer.size());
  ASSERT_EQ(h.display.CaptureFrame(0, 0, buffer.data(), &size), 1);
  EXPECT_EQ(size, 304182u);
  // The numbers are little-endian: 0x04A436 is the file size 304182, 0x0160 and 0x0120 are 352 and
  // 288, and 0x04A400 is the 304128 bytes of pixels. The positive height means that the bottom row
  // comes first.
  const u8 head[] = {'B', 'M', 0x36, 0xA4, 0x04, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                     0x60, 1, 0, 0, 0x20, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0xA4, 0x04, 0};
  EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.begin() + sizeof head),
            std::vector<u8>(std::begin(head), std::end(head)));

  const std::string path = Save("snapshot.bmp", buffer.data(), size);
  EXPECT_EQ(RunCommand("/usr/bin/identify -format '%m %w %h %[bit-depth]' '" + path + "'"),
            "BMP3 352 288 8");
  EXPECT_EQ(PixelOf(path, 10, 10), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(PixelOf(path, 300, 250), (std::vector<int>{0, 0, 0}));
  // The red area is at the left in the source, so finding it here also shows that the mirror set
  // above did not reach the snapshot.
  const std::vector<int> red = PixelOf(path, 10, 250);
  ASSERT_EQ(red.size(), 3u);
  EXPECT_GT(red[0], 150);
  EXPECT_LT(red[1], 60);

  // With the display flipped the snapshot is flipped too.
  h.display.SetVerticalFlip(1);
  size = static_cast<u32>(buffer.size());
  // Type 2 gives a BMP as type 0 does; only kCaptureJpeg selects the other format.
  ASSERT_EQ(h.display.CaptureFrame(2, 0, buffer.data(), &size), 1);
  const std::string flipped = Save("flipped.bmp", buffer.data(), size);
  // Row 10 of the flipped file is picture row 277, in the red area with no green; row 250 is
  // picture row 37, in the white half.
  EXPECT_EQ(PixelOf(flipped, 10, 10)[1], 0);
  EXPECT_EQ(PixelOf(flipped, 300, 250), (std::vector<int>{255, 255, 255}));
}

TEST_F(VideoDisplayCapture, JpegDecodesToThePicture) {
  Harness h;
  h.Start(352, 288);
  std::vector<u8> buffer(200000);
  u32 size = static_cast<u32>(buffer.size());
  // The surfaces exist, but there is no last picture to copy from, so the snapshot fails.
  EXPECT_EQ(h.display.CaptureFrame(kCaptureJpeg, 80, buffer.data(), &size), 0)
      << "nothing drawn yet";

  Picture p = SnapshotPicture(352, 288);
  ASSERT_EQ(h.Draw(p), 1);
  // The capacity goes in through size; a JPEG that does not fit in 100 bytes must give 0.
  size = 100;
  EXPECT_EQ(h.display.CaptureFrame(kCaptureJpeg, 80, buffer.data(), &size), 0) << "too small";
  EXPECT_EQ(h.display.CaptureFrame(kCaptureJpeg, 80, nullptr, &size), 0);
  EXPECT_EQ(h.display.CaptureFrame(kCaptureJpeg, 80, buffer.data(), nullptr), 0);
  // Set again because size is both input and output, and the calls above left it at a small value.
  size = static_cast<u32>(buffer.size());
  ASSERT_EQ(h.display.CaptureFrame(kCaptureJpeg, 80, buffer.data(), &size), 1);
  ASSERT_GT(size, 4u);
  // A complete JPEG starts with FF D8 and ends with FF D9; finding the end marker at size - 1
  // shows that the size is exact.
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0xD8);
  EXPECT_EQ(buffer[size - 2], 0xFF);
  EXPECT_EQ(buffer[size - 1], 0xD9);

  const std::string path = Save("snapshot.jpg", buffer.data(), size);
  EXPECT_EQ(RunCommand("/usr/bin/identify -format '%m %w %h' '" + path + "'"), "JPEG 352 288");
  // Both points lie away from the edges between the areas, where JPEG blurs, and the black one is
  // right of the red part.
  const std::vector<int> white = PixelOf(path, 100, 40), black = PixelOf(path, 300, 250);
  ASSERT_EQ(white.size(), 3u);
  ASSERT_EQ(black.size(), 3u);
  // JPEG keeps the samples as they are: studio-range white and black decode to 235 and 16.
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(white[c], 235, 4);
    EXPECT_NEAR(black[c], 16, 4);
  }
}

// The snapshot reads the display's own copy: the decoder's planes may be gone.
TEST_F(VideoDisplayCapture, SnapshotAfterTheDecoderFreedItsPlanes) {
  Harness h;
  h.Start(64, 32);
  {
    // On the heap and freed at the end of the scope, so a snapshot that went back to the planes
    // would read freed memory.
    auto p = std::make_unique<Picture>(64, 32);
    p->Fill([](int, int) { return 235; }, [](int, int) { return 128; }, [](int, int) { return 128; });
    ASSERT_EQ(h.Draw(*p), 1);
  }
  // Rows of 64 * 3 = 192 bytes need no padding, so this is the exact file size.
  std::vector<u8> buffer(64 * 32 * 3 + 54);
  u32 size = static_cast<u32>(buffer.size());
  ASSERT_EQ(h.display.CaptureFrame(0, 0, buffer.data(), &size), 1);
  // The first and the last byte after the header are both 255, so white was written from one end
  // of the pixels to the other.
  EXPECT_EQ(buffer[54], 255);
  EXPECT_EQ(buffer[size - 1], 255);
}

// A snapshot waits for the picture's copy, not for its conversion and presentation: one taken
// while the play thread is still in the draw callback (as long as a large picture's drawing takes
// on a loaded machine) has the picture at once.
TEST(VideoDisplaySnapshotLock, ASnapshotDuringADrawDoesNotWaitForIt) {
  // Lets the two threads wait for each other: inside tells the test that the callback runs,
  // snapshot_taken lets the callback return.
  struct Drawing {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, snapshot_taken = false;
  } drawing;
  Harness h;
  h.Start(64, 32);
  h.display.SetDrawCallback(
      [](const DrawCanvas*, std::uintptr_t, const PictureSize*, std::uintptr_t user) {
        auto& d = *reinterpret_cast<Drawing*>(user);
        std::unique_lock<std::mutex> lock(d.mutex);
        d.inside = true;
        d.changed.notify_all();
        // Waiting releases the mutex, so the test can set the flag. The limit of 10 seconds keeps
        // the callback from hanging if the flag never comes.
        d.changed.wait_for(lock, std::chrono::seconds(10), [&] { return d.snapshot_taken; });
      },
      reinterpret_cast<std::uintptr_t>(&drawing));
  Picture p(64, 32);
  std::thread play([&] { EXPECT_EQ(h.Draw(p), 1); });
  {
    // The snapshot must not start before the callback is running, or it could be taken before the
    // picture was copied.
    std::unique_lock<std::mutex> lock(drawing.mutex);
    drawing.changed.wait(lock, [&] { return drawing.inside; });
  }
  std::vector<u8> buffer(64 * 32 * 3 + 54);
  u32 size = static_cast<u32>(buffer.size());
  // The callback runs under the display's main lock, so success here shows that the snapshot needs
  // only the picture lock, which the play thread has released by then.
  EXPECT_EQ(h.display.CaptureFrame(0, 0, buffer.data(), &size), 1);
  EXPECT_EQ(size, buffer.size());
  {
    std::lock_guard<std::mutex> lock(drawing.mutex);
    // Set after the result was checked, so the draw was certainly still in progress during the
    // snapshot unless the time limit had passed.
    drawing.snapshot_taken = true;
    drawing.changed.notify_all();
  }
  play.join();
}

// Host threads refresh, snapshot and change the settings while the play thread draws and the
// picture size changes.
TEST(VideoDisplaySnapshotLock, HostThreadsAlongsideThePlayThread) {
  Harness h;
  h.presenter->SetFourCCs({kYuy2});
  h.Start(64, 32);
  std::atomic<bool> done{false};
  std::thread host([&] {
    // Sized for a BMP of the larger picture, 128 x 64, as the size can change between two
    // snapshots.
    std::vector<u8> buffer(128 * 64 * 3 + 54);
    // Lies inside the smaller picture too, so it is a valid source rectangle at either size.
    const ScreenRect part{8, 8, 40, 24};
    for (int i = 0; !done; ++i) {
      u32 size = static_cast<u32>(buffer.size());
      // The result is not checked: right after a Resize there may be no picture yet. What counts
      // is that the calls do not disturb the play thread.
      h.display.CaptureFrame(i % 2 ? kCaptureJpeg : 0, 50, buffer.data(), &size);
      h.display.Refresh(i % 3 ? nullptr : &part);
      h.display.SetHorizontalMirror(i & 1);
      h.display.SetSourceRect(i % 5 == 0, &part);
    }
  });
  Picture small(64, 32), large(128, 64);
  for (int i = 0; i < 200; ++i) {
    // The size changes every 50 pictures: small, large, small, large. Resize runs on the drawing
    // thread just before the first picture of the new size.
    const Picture& p = (i / 50) % 2 ? large : small;
    if (i % 50 == 0) {
      ASSERT_EQ(h.display.Resize(p.width, p.height), 1);
    }
    EXPECT_EQ(h.Draw(p), 1);
  }
  done = true;
  host.join();
  // At least one presentation for each draw; the host thread's refreshes add an unknown number.
  EXPECT_GE(h.presenter->PresentCount(), 200);
}

// A snapshot waits at most 200 ms for the picture lock: held longer (a picture being copied or
// resized), the snapshot fails; held shortly, it waits.
TEST(VideoDisplaySnapshotLock, SnapshotWaitsAtMost200Ms) {
  // Derives from the display only to reach its protected picture lock, so the test can hold it for
  // a chosen time.
  struct Display : CVideoDisplay {
    Mutex& picture_lock() { return picture_lock_; }
  };
  // One hold well above the 200 ms limit, where the snapshot must give up, and one well below it,
  // where it must wait and succeed.
  for (int hold_ms : {600, 50}) {
    SCOPED_TRACE(hold_ms);
    auto presenter = std::make_shared<RecordingPresenter>();
    RecordingWindow window{presenter};
    Display display;
    ASSERT_EQ(display.Init(window.id()), 1);
    ASSERT_EQ(display.Resize(64, 32), 1);
    Picture p(64, 32);
    ASSERT_EQ(DrawOn(display, p), 1);
    std::atomic<bool> inside{false};
    std::thread holder([&] {
      MutexGuard guard(display.picture_lock());
      // Set once the lock is held; the test spins on it, so the snapshot cannot get to the lock
      // first.
      inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    });
    while (!inside) std::this_thread::yield();
    std::vector<u8> buffer(64 * 32 * 3 + 54);
    u32 size = static_cast<u32>(buffer.size());
    const auto t0 = std::chrono::steady_clock::now();
    const int result = display.CaptureFrame(0, 0, buffer.data(), &size);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    holder.join();
    if (hold_ms > 200) {
      EXPECT_EQ(result, 0);
      // The lower bound shows that it really waited, with 10 ms allowed for timer rounding. The
      // upper bound is below the 600 ms hold, so it gave up on its own and was not let in by the
      // release.
      EXPECT_GE(waited.count(), 190);
      EXPECT_LT(waited.count(), 550);
    } else {
      EXPECT_EQ(result, 1);
    }
  }
}

}  // namespace
}  // namespace vx
