// A video window shows what the player library plays into it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "VexaPlayerSDK.h"
#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "player_test_support.h"
#include "recording_parent.h"
#include "video_test_support.h"
#include "vx/clock.h"
#include "vx/ui/video_wnd.h"

namespace vx::ui {
namespace {

struct Exports {
  void* lib = dlopen(VX_PLAYER_SDK_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(lib, name));
  }
};
#define EXPORT(name) sdk.Get<decltype(name)>(#name)

bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
  for (int i = 0; i < ms && !done(); ++i) QTest::qWait(1);
  return done();
}

// ffmpeg's RGB decoding of the clip's last picture.
std::vector<u8> ReferenceLastPicture(const std::string& clip, int w, int h) {
  const std::string out = test::FixtureDir() + "/ui_last_frame.rgb";
  const std::string command = "ffmpeg -nostdin -v error -y -i '" + test::FixtureDir() + "/" + clip +
                              "' -f rawvideo -pix_fmt rgb24 '" + out + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<u8> all;
  FILE* f = std::fopen(out.c_str(), "rb");
  if (!f) return {};
  u8 buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) all.insert(all.end(), buffer, buffer + n);
  std::fclose(f);
  const std::size_t frame = std::size_t(w) * h * 3;
  if (all.size() < frame) return {};
  return {all.end() - long(frame), all.end()};
}

TEST(VideoWnd, ShowsTheLibrarysPicturesOneToOne) {
  Exports sdk;
  ASSERT_NE(nullptr, sdk.lib);
  const auto units = test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  const std::string dir = test::FixtureDir() + "/ui_video";
  std::filesystem::create_directories(dir);
  char name[260] = {};
  {
    std::unique_ptr<CMediaFile> made(CreateMediaFile(MediaFileKind::kVxr, nullptr));
    CMediaFile& writer = *made;
    AvFormat f{};
    f.video_fourcc = kFourCC_HISI;
    f.width = 352;
    f.height = 288;
    ASSERT_EQ(0, writer.SetStreams(&f));
    ASSERT_EQ(0, writer.OpenWrite(1, (dir + "/clip.vxr").c_str(), name));
    for (std::size_t i = 0; i < units.size(); ++i)
      ASSERT_EQ(0, writer.WriteFrame(units[i].data(), u32(units[i].size()), nullptr, 0,
                                     u32(i * 40), test::HasIdr(units[i]), 352, 288));
    ASSERT_EQ(0, writer.CloseWrite());
  }
  testing::RecordingParent parent(400, 320);
  VideoWnd video;
  ASSERT_TRUE(video.CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE, CRect(20, 10, 372, 298),
                             &parent, 1));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  QCoreApplication::processEvents();
  ASSERT_EQ(20, video.presenter()->ClientRectOnScreen().left);

  VEXAPLAYER_HANDLE player = nullptr;
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_CreateInstance)(video.GetSafeHwnd(), &player));
  const char* names[] = {name};
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_OpenFile)(player, names, 1));
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_Start)(player));
  ASSERT_TRUE(PumpUntil([&] { return video.presenter()->PresentCount() >= int(units.size()); }));
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_Stop)(player));
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_CloseFile)(player));
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_ReleaseInstance)(player));
  QCoreApplication::processEvents();

  const QImage shown = video.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(QSize(352, 288), shown.size());
  std::vector<u8> ours;
  for (int y = 0; y < 288; ++y) ours.insert(ours.end(), shown.constScanLine(y), shown.constScanLine(y) + 352 * 3);
  const std::vector<u8> reference = ReferenceLastPicture("h264_cif.h264", 352, 288);
  ASSERT_EQ(ours.size(), reference.size());
  EXPECT_GT(test::Psnr(ours.data(), reference.data(), ours.size()), 30.0);
}

// A 32-bit surface's fourth byte is no alpha: drawn into a picture with alpha (the parent's
// grab), the picture stays opaque.
TEST(VideoWnd, AGrabOfItsParentShowsThePictureOpaque) {
  std::vector<u8> pixels(16 * 8 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 0x30, pixels[i + 1] = 0x60, pixels[i + 2] = 0x90;
  SurfaceView surface{SurfaceKind::kRgb32, 16, 8, 64, pixels.data(), pixels.size(), 1};
  testing::RecordingParent parent(100, 100);
  VideoWnd video;
  ASSERT_TRUE(video.CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE, CRect(4, 4, 20, 12), &parent, 1));
  parent.GetWidget()->show();
  QCoreApplication::processEvents();
  auto presenter = FindPresenter(video.GetSafeHwnd());
  ASSERT_NE(nullptr, presenter);
  ASSERT_EQ(PresentResult::kShown, presenter->Present(surface, {0, 0, 16, 8}, presenter->ClientRectOnScreen()));
  QCoreApplication::processEvents();
  QImage grab(parent.GetWidget()->size(), QImage::Format_ARGB32_Premultiplied);
  grab.fill(Qt::transparent);
  parent.GetWidget()->render(&grab);
  EXPECT_EQ(grab.pixel(10, 8), qRgba(0x90, 0x60, 0x30, 0xFF));
}

int ThreadsOfThisProcess() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
  return n;
}

// A D1 picture stretched into a pane comes out as the toolkit's smooth scaling makes it, opaque,
// without the toolkit's pool of scaling threads; a picture of two pixels shows the bilinear weights.
TEST(VideoWnd, StretchesOnThePresentingThreadAsSmoothScalingDoes) {
  constexpr int kW = 704, kH = 576;
  QImage picture(kW, kH, QImage::Format_RGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)  // smooth, so that every filter agrees within a level or two
      picture.setPixel(x, y, qRgb(x * 255 / kW, y * 255 / kH, int(127 + 120 * std::sin(x / 40.0 + y / 55.0))) & 0x00FFFFFFu);
  SurfaceView surface{SurfaceKind::kRgb32, kW, kH, int(picture.bytesPerLine()), picture.constBits(),
                      std::size_t(picture.sizeInBytes()), 1};
  testing::RecordingParent parent(100, 100);
  VideoWnd video;
  ASSERT_TRUE(video.CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 16, 8), &parent, 1));
  auto* presenter = video.presenter();
  const int threads = ThreadsOfThisProcess();
  struct Case { int w, h; } cases[] = {{320, 180}, {960, 720}, {704, 576}};
  std::vector<QImage> shown;
  for (const Case& c : cases) {
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(PresentResult::kShown, presenter->Present(surface, {0, 0, kW, kH}, {0, 0, c.w, c.h}));
    QImage frame;
    ScreenRect dest;
    ASSERT_TRUE(presenter->TakeFrame(&frame, &dest));
    shown.push_back(frame);
  }
  EXPECT_EQ(ThreadsOfThisProcess(), threads);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(std::to_string(cases[k].w) + " x " + std::to_string(cases[k].h));
    const QImage reference = picture.scaled(cases[k].w, cases[k].h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_EQ(shown[k].size(), reference.size());
    int worst = 0;
    for (int y = 0; y < reference.height(); ++y)
      for (int x = 0; x < reference.width(); ++x) {
        const QRgb a = shown[k].pixel(x, y), b = reference.pixel(x, y);
        ASSERT_EQ(qAlpha(a), 255);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
      }
    EXPECT_LE(worst, k == 2 ? 0 : 3);
  }
  // Black and white side by side, stretched to four: the centres fall at 0, 1/4, 3/4 and 1.
  const u32 two[2] = {0x00000000u, 0x00FFFFFFu};
  SurfaceView pair{SurfaceKind::kRgb32, 2, 1, 8, reinterpret_cast<const u8*>(two), sizeof two, 1};
  ASSERT_EQ(PresentResult::kShown, presenter->Present(pair, {0, 0, 2, 1}, {0, 0, 4, 1}));
  QImage frame;
  ScreenRect dest;
  ASSERT_TRUE(presenter->TakeFrame(&frame, &dest));
  const int expected[4] = {0, 64, 191, 255};
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(qRed(frame.pixel(x, 0)), expected[x], 1) << x;
}

TEST(VideoWnd, PresenterRefusesBadSurfacesAndOutlivesItsWindow) {
  std::shared_ptr<VideoPresenter> presenter;
  std::vector<u8> pixels(16 * 8 * 4, 0x80);
  SurfaceView surface{SurfaceKind::kRgb32, 16, 8, 64, pixels.data(), pixels.size(), 1};
  {
    testing::RecordingParent parent(100, 100);
    VideoWnd video;
    ASSERT_TRUE(video.CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 16, 8), &parent, 1));
    presenter = FindPresenter(video.GetSafeHwnd());
    ASSERT_NE(nullptr, presenter);
    EXPECT_EQ(PresentResult::kShown, presenter->Present(surface, {0, 0, 16, 8}, {0, 0, 16, 8}));
    EXPECT_EQ(PresentResult::kFailed, presenter->Present(surface, {0, 0, 17, 8}, {0, 0, 16, 8}));
    SurfaceView yuv = surface;
    yuv.kind = SurfaceKind::kYuy2;
    EXPECT_EQ(PresentResult::kFailed, presenter->Present(yuv, {0, 0, 16, 8}, {0, 0, 16, 8}));
    SurfaceView old = surface;
    old.generation = 0;
    EXPECT_EQ(PresentResult::kLost, presenter->Present(old, {0, 0, 16, 8}, {0, 0, 16, 8}));
  }
  // The window is gone; a player still holding the presenter gets a failure, not a crash.
  EXPECT_EQ(PresentResult::kFailed, presenter->Present(surface, {0, 0, 16, 8}, {0, 0, 16, 8}));
  QCoreApplication::processEvents();
}

// The window reads a picture it took, lets go of it by taking the next, and only then the
// player presents again: the buffer it let go of is refilled then, and ThreadSanitizer must see
// that order through the presenter's own lock. The player is told to go on by a relaxed flag on
// purpose (no ordering of its own); the reads and the refill are both our code, so no
// suppression of Qt's could hide a fault here.
// The present mark counts only the pictures shown, each stamped when it was handed over, so a
// bench can count a pane's frames between two of its pictures instead of within a cut window.
TEST(VideoWnd, ItsPresentMarkCountsShownPicturesWithTheirTime) {
  std::vector<u8> pixels(16 * 8 * 4, 0x80);
  SurfaceView surface{SurfaceKind::kRgb32, 16, 8, 64, pixels.data(), pixels.size(), 1};
  testing::RecordingParent parent(100, 100);
  VideoWnd video;
  ASSERT_TRUE(video.CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 16, 8), &parent, 1));
  QtVideoPresenter& presenter = *video.presenter();
  const auto now = [] {
    return std::int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
  };
  EXPECT_EQ(0, presenter.LastPresent().count);
  EXPECT_EQ(0, presenter.LastPresent().at_ns);
  std::int64_t last = 0;
  for (int i = 1; i <= 3; ++i) {
    const std::int64_t before = now();
    ASSERT_EQ(PresentResult::kShown, presenter.Present(surface, {0, 0, 16, 8}, {0, 0, 16, 8}));
    const std::int64_t after = now();
    const QtVideoPresenter::PresentMark mark = presenter.LastPresent();
    EXPECT_EQ(i, mark.count);
    EXPECT_EQ(presenter.PresentCount(), mark.count);
    EXPECT_GE(mark.at_ns, before);
    EXPECT_LE(mark.at_ns, after);
    EXPECT_GT(mark.at_ns, last);
    last = mark.at_ns;
  }
  // A refused picture moves neither.
  EXPECT_EQ(PresentResult::kFailed, presenter.Present(surface, {0, 0, 17, 8}, {0, 0, 16, 8}));
  EXPECT_EQ(3, presenter.LastPresent().count);
  EXPECT_EQ(last, presenter.LastPresent().at_ns);
}

TEST(VideoWnd, APictureTheWindowLetGoIsRefilledOnlyAfterItsReads) {
  constexpr int kW = 64, kH = 48, kRounds = 8;  // from the third on, each refills a let-go buffer
  testing::RecordingParent parent(100, 100);
  VideoWnd video;
  ASSERT_TRUE(video.CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, kW, kH), &parent, 1));
  QtVideoPresenter* presenter = video.presenter();
  std::atomic<int> go{0}, returned{0};
  std::atomic<int> failed{0};
  std::thread player([&] {
    std::vector<u32> pixels(kW * kH);
    for (int n = 1; n <= kRounds; ++n) {
      while (go.load(std::memory_order_relaxed) < n - 1) std::this_thread::yield();
      std::fill(pixels.begin(), pixels.end(), 0xFF000000u | u32(n) * 0x10101u);
      const SurfaceView surface{SurfaceKind::kRgb32, kW, kH, kW * 4,
                                reinterpret_cast<const u8*>(pixels.data()), pixels.size() * 4, 1};
      if (presenter->Present(surface, {0, 0, kW, kH}, {0, 0, kW, kH}) != PresentResult::kShown)
        ++failed;
      ++returned;  // waited for whole, so the window's thread orders nothing of the player's
    }
  });
  QImage frame;
  ScreenRect dest;
  std::vector<u32> seen, presented;
  [&] {
    for (int n = 1; n <= kRounds; ++n) {
      // Not pumping events: the window's own paint would take pictures too.
      for (int ms = 0; returned < n && ms < 20000; ++ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_GE(returned.load(), n);
      ASSERT_TRUE(presenter->TakeFrame(&frame, &dest));  // lets go of the one taken before
      const auto* pixel = reinterpret_cast<const u32*>(frame.constBits());
      for (int i = 1; i < kW * kH; ++i) ASSERT_EQ(pixel[0], pixel[i]) << n << " at " << i;
      seen.push_back(pixel[0] & 0xFFFFFFu);
      presented.push_back(u32(n) * 0x10101u);
      go.store(n, std::memory_order_relaxed);
    }
  }();
  go.store(kRounds, std::memory_order_relaxed);  // a failed round above still lets the player end
  player.join();
  EXPECT_EQ(presented, seen);
  EXPECT_EQ(0, failed.load());
  QCoreApplication::processEvents();  // the repaint requests it posted
}

// A pane that keeps its size makes no new picture once running, however its paints fall
// between pictures: two or three pictures before a paint, one after each, and what each paint
// takes is the newest. Each QImage's serial names the picture it was made as.
TEST(VideoWnd, PicturesBetweenPaintsReuseThePanesThreePictures) {
  constexpr int kW = 320, kH = 180;  // a wall pane's size: a large block of its own
  std::vector<u32> pixels(kW * kH);
  const SurfaceView surface{SurfaceKind::kRgb32, kW, kH, kW * 4,
                            reinterpret_cast<const u8*>(pixels.data()), pixels.size() * 4, 1};
  testing::RecordingParent parent(400, 300);
  VideoWnd video;
  ASSERT_TRUE(video.CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, kW, kH), &parent, 1));
  QtVideoPresenter& presenter = *video.presenter();
  QImage shown;  // as the window holds its picture between paints
  ScreenRect dest;
  std::set<qint64> made;
  const int pattern[] = {1, 2, 1, 3, 1, 1, 2, 2, 3, 1, 2, 1};  // pictures before each paint
  u32 n = 0;
  for (int before : pattern)
    for (int k = 0; k < before; ++k) {
      std::fill(pixels.begin(), pixels.end(), 0xFF000000u | ++n);
      ASSERT_EQ(PresentResult::kShown, presenter.Present(surface, {0, 0, kW, kH}, {0, 0, kW, kH}));
      if (k + 1 < before) continue;
      ASSERT_TRUE(presenter.TakeFrame(&shown, &dest));
      EXPECT_EQ(0xFF000000u | n, reinterpret_cast<const u32*>(shown.constBits())[0]);
      made.insert(shown.cacheKey() >> 32);
    }
  EXPECT_LE(made.size(), 3u);
  QCoreApplication::processEvents();  // the repaint requests it posted
}

}  // namespace
}  // namespace vx::ui
