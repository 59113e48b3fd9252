// The canvas's picture at a zoom and scroll position, only in the clip box, grey past the picture;
// one canvas paints every case, into a memory DC and into a paint event's DC, so what it keeps
// follows each zoom, window size, box and picture.
#include <gtest/gtest.h>

#include <QPainter>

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

  // The window grows and shrinks between cases; the second picture comes at 50 % right after
  // the first was kept scaled there.
  const struct {
    int step, scroll_x, scroll_y, client_w, client_h;
    CRect clip;
    bool second;
  } cases[] = {{7, 100, 50, 40, 30, {5, 4, 35, 26}, false}, {3, 0, 0, 40, 30, {0, 0, 40, 30}, false},
               {0, 0, 0, 40, 30, {5, 4, 35, 26}, false},    {5, 17, 3, 40, 30, {5, 4, 35, 26}, false},
               {1, 3, 1, 40, 30, {0, 0, 40, 30}, false},    {1, 3, 1, 40, 30, {0, 0, 40, 30}, true},
               {0, 0, 0, 40, 30, {2, 2, 12, 9}, true},      {7, 120, 90, 40, 30, {0, 0, 40, 30}, true},
               {7, 31, 9, 90, 70, {0, 0, 90, 70}, true},    {1, 0, 0, 90, 70, {3, 1, 90, 70}, true},
               {1, 3, 1, 20, 16, {0, 0, 20, 16}, false},    {7, 77, 51, 20, 16, {1, 1, 19, 15}, false},
               {6, 55, 0, 90, 70, {10, 20, 80, 60}, false}};
  MapCanvas canvas;
  for (const bool paint_event : {false, true})
    for (const auto& c : cases) {
      const CRTPicture& shown = c.second ? second : picture;
      const QImage& pattern = c.second ? other : source;
      const int cw = c.client_w, ch = c.client_h;
      ZoomView view;
      view.SetClient(cw, ch);
      view.LoadPicture(w, h);
      view.SetZoomStep(c.step);
      view.ScrollTo(c.scroll_x, c.scroll_y);
      CBitmap bitmap;
      bitmap.CreateCompatibleBitmap(nullptr, cw, ch);
      bitmap.image().fill(qRgb(1, 2, 3));
      if (paint_event) {
        // A window's paint: the painter of its surface, the update rectangle as the box.
        QPainter painter(&bitmap.image());
        CDC dc(&painter);
        dc.SetPaintBox(c.clip);
        canvas.Paint(dc, shown, view);
      } else {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        dc.IntersectClipRect(c.clip);
        dc.SetBkColor(RGB(4, 5, 6));
        canvas.Paint(dc, shown, view);
        EXPECT_EQ(dc.GetBkColor(), RGB(4, 5, 6)) << "the grey stays the canvas's own";
      }
      const QImage& got = bitmap.image();
      for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i) {
          QRgb want = qRgb(1, 2, 3);
          if (c.clip.PtInRect(CPoint(i, j))) {
            const int px = i + view.scroll_x(), py = j + view.scroll_y();
            want = qRgb(128, 128, 128);
            if (px < view.scaled_width() && py < view.scaled_height())
              want = pattern.pixel(int((2LL * px + 1) * w / (2LL * view.scaled_width())),
                                   int((2LL * py + 1) * h / (2LL * view.scaled_height())));
          }
          ASSERT_EQ(got.pixel(i, j) & 0xFFFFFFu, want & 0xFFFFFFu)
              << (paint_event ? "paint event" : "memory DC") << ", step " << c.step << ", "
              << cw << "x" << ch << " at " << i << "," << j;
        }
    }
}

}  // namespace
}  // namespace elec_map
