// The motion page's preview over a still picture the simulated device streams: the record's cells
// hatched red over the picture, the picture itself between them (against ffmpeg's decode), the
// display gone after page switches, channel changes and closing; and the pages as pictures.
#include <QImage>
#include <cmath>
#include <cstring>

#include "image_psnr.h"
#include "alarm_fixture.h"
#include "reference_grab.h"
#include "still_clips.h"
#include "stream_clips.h"

namespace devparams::testing {
namespace {

bool Red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

class MotionPreview : public AlarmPages {
 protected:
  void SetUp() override {
    AlarmPages::SetUp();
    // Every frame a key frame: each decodes to the same picture, and the grab is the same each time.
    clip = devices::testing::StillClip("smptebars", 352, 288, true);
    ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(clip, 40, 100000)));
    // The top row of cells detects.
    MotionAreaRecord area{};
    area.sensitivity = 50;
    for (int c = 0; c < 11; ++c) area.cells[c] = 1;
    Seed(0x1000C, 0, area);
  }
  // Waits for two new pictures in the preview.
  bool Pictures(CVexaSetMotionDlg& page) {
    auto* presenter = page.Preview().presenter();
    if (!presenter) return false;
    const int base = presenter->PresentCount();
    return Until([&] { return presenter->PresentCount() >= base + 2; });
  }
  bool NoDisplays(int channel) {
    auto& ch = device->Channel(channel);
    return Until([&] {
      vx::MutexGuard guard(ch.display_lock);
      return ch.displays.empty();
    });
  }
  std::string clip;
};

// A press on a cell outside the grid's region falls through the preview to the page, which
// hands it to the grid: the cell toggles and goes to the device with the area's Apply.
TEST_F(MotionPreview, APressOnAnUnsetCellReachesTheGridThroughThePage) {
  auto& page = Open<CVexaSetMotionDlg>(kMotion);
  auto& grid = page.Grid();
  std::vector<vx::u8> mask(99);
  grid.GetCellMask(mask.data(), int(mask.size()));
  ASSERT_EQ(mask[12], 0);
  const vx::ui::CRect cell = grid.CellRect(12);
  const QPoint at = grid.GetWidget()->mapToGlobal(QPoint(cell.CenterPoint().x, cell.CenterPoint().y));
  QWidget* pressed = MouseAt(page, QEvent::MouseButtonPress, at, Qt::LeftButton);
  EXPECT_NE(pressed, grid.GetWidget());
  MouseAt(page, QEvent::MouseButtonRelease, at, Qt::LeftButton, pressed);
  grid.GetCellMask(mask.data(), int(mask.size()));
  EXPECT_EQ(mask[12], 1);
  EXPECT_EQ(mask[11], 0);
  EXPECT_EQ(mask[0], 1);
}

TEST_F(MotionPreview, TheCellsAreHatchedOverThePictureAndTheDisplayGoesWithThePage) {
  auto& page = Open<CVexaSetMotionDlg>(kMotion);
  ASSERT_TRUE(page.PreviewOpen());
  ASSERT_TRUE(Pictures(page));
  QApplication::processEvents();
  const QImage grab = vx::ui::testing::Grab(page).convertToFormat(QImage::Format_RGB32);
  const QRect area = page.Preview().GetWidget()->geometry();
  const QImage shown = grab.copy(area);
  // Cell 0 (the top left) is hatched; below the top row the picture is ffmpeg's.
  const vx::ui::CRect cell = page.Grid().CellRect(0);
  int red = 0;
  for (int y = cell.top; y < cell.bottom; ++y)
    for (int x = cell.left; x < cell.right; ++x) red += Red(shown.pixel(x, y));
  EXPECT_GT(red, cell.Width() * cell.Height() / 20);
  const int below = page.Grid().CellRect(11).top + 2;
  EXPECT_GT(vx::ui::testing::Psnr(shown, devices::testing::Reference(clip, area.width(), area.height()), 3, below), 24.0);
  int red_below = 0;
  for (int y = below; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) red_below += Red(shown.pixel(x, y));
  EXPECT_LT(red_below, shown.width());

  // Another page, another channel, the sheet closed: the display is removed each time.
  Open<CVexaSetVLostDlg>(kVideoLoss);
  EXPECT_FALSE(page.PreviewOpen());
  EXPECT_TRUE(NoDisplays(0));
  Open<CVexaSetMotionDlg>(kMotion);
  ASSERT_TRUE(page.PreviewOpen());
  Click(page, kChannel1 + 1);
  EXPECT_TRUE(NoDisplays(0));
  ASSERT_TRUE(page.PreviewOpen());
  sim.ClearEvents();
  sheet->SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(vx::ui::IDCANCEL, vx::ui::BN_CLICKED), 0);
  QApplication::processEvents();
  EXPECT_FALSE(page.PreviewOpen());
  EXPECT_TRUE(NoDisplays(1));
  EXPECT_FALSE(sim.NextEvent("stream_close", 20000).empty());

  // Showing the sheet again opens it; a rebinding and the sheet's end close it.
  Show(device);
  Open<CVexaSetMotionDlg>(kMotion);
  ASSERT_TRUE(page.PreviewOpen());
  sheet->ReleaseDevice();
  EXPECT_FALSE(page.PreviewOpen());
  EXPECT_TRUE(NoDisplays(0));
  Show(device);
  Open<CVexaSetMotionDlg>(kMotion);
  ASSERT_TRUE(page.PreviewOpen());
  sheet.reset();
  EXPECT_TRUE(NoDisplays(0));
}

TEST_F(MotionPreview, GrabsOfTheMotionAndInputPagesLookAsTheirReferences) {
  auto& motion = Open<CVexaSetMotionDlg>(kMotion);
  ASSERT_TRUE(Pictures(motion));
  QApplication::processEvents();
  ExpectLikeReference(motion, "motion_page.png");

  ProbeAlarmRecord r{};
  r.linkage = Link(2).linkage;
  r.presets[0] = 7;
  r.table = Table();
  std::memcpy(r.name, "Front door", 10);
  Seed(0x10041, 0, r);
  auto& input = Open<CVexaSetProbeDlg>(kInput);
  QApplication::processEvents();
  ExpectLikeReference(input, "alarm_input_page.png");
}

}  // namespace
}  // namespace devparams::testing
