// A video window shows what the player library plays into it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>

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

}  // namespace
}  // namespace vx::ui
