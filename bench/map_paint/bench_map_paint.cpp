// The map canvas panning a 1280 x 720 view over a 6000 x 4000 JPEG at 25, 100 and 200 %: ms per
// paint of ours (the clip box through the canvas's kept off-screen bitmap, the picture stretched
// from its natural size, or below 100 % from the copy the canvas keeps scaled) against QPainter
// drawing the same rectangle from a QImage scaled once.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <cstdio>
#include <string>

#include "elec_map/map_paint.h"
#include "timing/paired.h"

namespace {

constexpr int kViewW = 1280, kViewH = 720, kPictureW = 6000, kPictureH = 4000;

// Scroll positions of one pan: across and down the scaled picture.
std::vector<std::pair<int, int>> Pan(int scaled_w, int scaled_h, int steps) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < steps; ++i)
    out.push_back({std::max(0, scaled_w - kViewW) * i / std::max(1, steps - 1),
                   std::max(0, scaled_h - kViewH) * i / std::max(1, steps - 1)});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QImage source(kPictureW, kPictureH, QImage::Format_RGB32);
  for (int y = 0; y < kPictureH; ++y) {
    auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
    for (int x = 0; x < kPictureW; ++x) row[x] = qRgb((x / 7) & 255, (y / 5) & 255, (x ^ y) & 255);
  }
  const QString path = QDir::tempPath() + "/vx_bench_map_paint.jpg";
  source.save(path, "JPEG", 75);
  vx::ui::CRTPicture picture;
  int w = 0, h = 0;
  if (!picture.Load(path.toStdString(), &w, &h)) {
    std::printf("map_paint: the picture did not load\n");
    return 1;
  }
  QImage target(kViewW, kViewH, QImage::Format_RGB32);
  const int steps = vx::bench::Smoke() ? 2 : 20;
  std::printf("map_paint: %dx%d view over a %dx%d JPEG, %d paints per pan, load %.2f\n", kViewW,
              kViewH, w, h, steps, vx::bench::LoadAverage());
  for (const int step : {0, 3, 7}) {
    elec_map::ZoomView view;
    view.SetClient(kViewW, kViewH);
    view.LoadPicture(w, h);
    view.SetZoomStep(step);
    const QImage scaled = picture.image().scaled(view.scaled_width(), view.scaled_height());
    const auto pan = Pan(view.scaled_width(), view.scaled_height(), steps);
    // Each side makes what it keeps before the clock runs: the peer its scaled image, ours a
    // first paint.
    elec_map::MapCanvas canvas;
    double first_ms = 0;
    {
      QElapsedTimer t;
      t.start();
      QPainter p(&target);
      vx::ui::CDC dc(&p);
      dc.SetPaintBox(vx::ui::CRect(0, 0, kViewW, kViewH));
      canvas.Paint(dc, picture, view);
      first_ms = double(t.nsecsElapsed()) / 1e6;
    }
    double ours_ms = 0, peer_ms = 0;
    std::vector<double> ours_runs, peer_runs;
    auto ours = [&] {
      QElapsedTimer t;
      t.start();
      for (auto [x, y] : pan) {
        view.ScrollTo(x, y);
        QPainter p(&target);
        vx::ui::CDC dc(&p);
        dc.SetPaintBox(vx::ui::CRect(0, 0, kViewW, kViewH));
        canvas.Paint(dc, picture, view);
      }
      ours_runs.push_back(ours_ms = double(t.nsecsElapsed()) / 1e6 / double(pan.size()));
      return ours_ms;
    };
    auto peer = [&] {
      QElapsedTimer t;
      t.start();
      for (auto [x, y] : pan) {
        QPainter p(&target);
        p.fillRect(0, 0, kViewW, kViewH, QColor(128, 128, 128));
        p.drawImage(QPoint(0, 0), scaled, QRect(x, y, kViewW, kViewH));
      }
      peer_runs.push_back(peer_ms = double(t.nsecsElapsed()) / 1e6 / double(pan.size()));
      return peer_ms;
    };
    const auto ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), ours, peer);
    const int percent = int(elec_map::kZoomSteps[step] * 100);
    const auto o = vx::bench::SpreadOf(ours_runs), q = vx::bench::SpreadOf(peer_runs);
    std::printf("  %3d %%: ours median %.2f ms/paint (min %.2f, max %.2f); QPainter from a scaled "
                "QImage median %.2f (min %.2f, max %.2f); our first paint at this zoom %.2f\n",
                percent, o.median, o.min, o.max, q.median, q.min, q.max, first_ms);
    vx::bench::PrintRatio("map paint ms at " + std::to_string(percent) +
                              " % ours/QPainter (<1: ours faster; target <= 1.5, each under 16 ms)",
                          ratios);
  }
  QFile::remove(path);
  return 0;
}
