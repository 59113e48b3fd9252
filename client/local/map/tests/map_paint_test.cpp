// The canvas's picture at a zoom and scroll position, only in the clip box, grey past the picture;
// one canvas paints every case, so its kept bitmaps follow each zoom, box and picture.
#include <gtest/gtest.h>

#include "elec_map/map_paint.h"
#include "temp_folder.h"

namespace elec_map {
namespace {

using namespace vx::ui;

TEST(MapPaint, DrawsTheScaledPictureAtTheScrollPositionInsideTheClipBox) {
  vx::testing::TempFolder folder("vxpaint");
  QImage source(80, 60, QImage::Format_RGB32);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) source.setPixel(x, y, qRgb(x * 3, y * 4, 9));
  const std::string path = folder.File("EMap00001.bmp");
  ASSERT_TRUE(source.save(QString::fromStdString(path), "BMP"));
  CRTPicture picture;
  int w = 0, h = 0;
  ASSERT_TRUE(picture.Load(path, &w, &h));

  // A second picture of the same size, another pattern: the canvas must not keep the first.
  QImage other(80, 60, QImage::Format_RGB32);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) other.setPixel(x, y, qRgb(200 - x * 2, 7, y * 3));
  const std::string other_path = folder.File("EMap00002.bmp");
  ASSERT_TRUE(other.save(QString::fromStdString(other_path), "BMP"));
  CRTPicture second;
  ASSERT_TRUE(second.Load(other_path, &w, &h));

  const struct {
    int step, scroll_x, scroll_y;
    CRect clip;
    bool second;
  } cases[] = {{7, 100, 50, {5, 4, 35, 26}, false}, {3, 0, 0, {0, 0, 40, 30}, false},
               {0, 0, 0, {5, 4, 35, 26}, false}, {5, 17, 3, {5, 4, 35, 26}, false},
               {1, 3, 1, {0, 0, 40, 30}, false}, {1, 3, 1, {0, 0, 40, 30}, true},
               {0, 0, 0, {2, 2, 12, 9}, true},   {7, 120, 90, {0, 0, 40, 30}, true}};
  MapCanvas canvas;
  for (const auto& c : cases) {
    const CRTPicture& shown = c.second ? second : picture;
    const QImage& pattern = c.second ? other : source;
    ZoomView view;
    view.SetClient(40, 30);
    view.LoadPicture(w, h);
    view.SetZoomStep(c.step);
    view.ScrollTo(c.scroll_x, c.scroll_y);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(nullptr, 40, 30);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 40, 30, RGB(1, 2, 3));
    dc.IntersectClipRect(c.clip);
    canvas.Paint(dc, shown, view);
    for (int j = 0; j < 30; ++j)
      for (int i = 0; i < 40; ++i) {
        COLORREF want = RGB(1, 2, 3);
        if (c.clip.PtInRect(CPoint(i, j))) {
          const int px = i + view.scroll_x(), py = j + view.scroll_y();
          want = kCanvasGrey;
          if (px < view.scaled_width() && py < view.scaled_height()) {
            const QRgb p = pattern.pixel(int((2LL * px + 1) * w / (2LL * view.scaled_width())),
                                         int((2LL * py + 1) * h / (2LL * view.scaled_height())));
            want = RGB(qRed(p), qGreen(p), qBlue(p));
          }
        }
        ASSERT_EQ(dc.GetPixel(i, j), want) << "step " << c.step << " at " << i << "," << j;
      }
  }
}

}  // namespace
}  // namespace elec_map
