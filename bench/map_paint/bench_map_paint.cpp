// The map canvas panning a 1280 x 720 view over a 6000 x 4000 JPEG at 25, 100 and 200 %: ms per
// paint of ours (the canvas drawing the clip box through the device context: the picture
// stretched from its natural size, or below 100 % from the copy the canvas keeps scaled) against
// QPainter drawing the same rectangle from a QImage scaled once. Both sides draw the same
// picture, grey only past the picture's edge (none on these pans), and the bench checks that
// they did. Each side of a pair pans again and again for a third of a second, so one scheduler
// preemption on a busy machine moves a figure by little.
//   bench_map_paint [PERCENT ...]   only these zooms (25, 100, 200)
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "elec_map/map_paint.h"
#include "temp_folder.h"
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

void PaintOurs(QImage& target, elec_map::MapCanvas& canvas, const vx::ui::CRTPicture& picture,
               const elec_map::ZoomView& view) {
  QPainter p(&target);
  vx::ui::CDC dc(&p);
  dc.SetPaintBox(vx::ui::CRect(0, 0, kViewW, kViewH));
  canvas.Paint(dc, picture, view);
}

// What a bare QPainter draws for the same view: the scaled picture from the scroll position,
// grey right of it and below it.
void PaintPeer(QImage& target, const QImage& scaled, int x, int y) {
  QPainter p(&target);
  p.drawImage(QPoint(0, 0), scaled, QRect(x, y, kViewW, kViewH));
  const int right = std::clamp(scaled.width() - x, 0, kViewW);
  const int bottom = std::clamp(scaled.height() - y, 0, kViewH);
  const QColor grey(128, 128, 128);
  if (right < kViewW) p.fillRect(right, 0, kViewW - right, kViewH, grey);
  if (bottom < kViewH) p.fillRect(0, bottom, right, kViewH - bottom, grey);
}

// The picture at w x h by the nearest rule every blit keeps (destination pixel i from source
// pixel (2i + 1) * sw / (2w)), made once.
QImage ScaledOnce(const QImage& s, int w, int h) {
  QImage out(w, h, QImage::Format_RGB32);
  std::vector<int> xs(std::size_t(w), 0);
  for (int i = 0; i < w; ++i) xs[std::size_t(i)] = int((2LL * i + 1) * s.width() / (2LL * w));
  for (int j = 0; j < h; ++j) {
    const auto* in = reinterpret_cast<const QRgb*>(s.constScanLine(int((2LL * j + 1) * s.height() / (2LL * h))));
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(j));
    for (int i = 0; i < w; ++i) row[i] = in[xs[std::size_t(i)]];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<int> only;
  for (int i = 1; i < argc; ++i) only.push_back(std::atoi(argv[i]));
  QImage source(kPictureW, kPictureH, QImage::Format_RGB32);
  for (int y = 0; y < kPictureH; ++y) {
    auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
    for (int x = 0; x < kPictureW; ++x) row[x] = qRgb((x / 7) & 255, (y / 5) & 255, (x ^ y) & 255);
  }
  const vx::testing::TempFolder folder("vx-bench-map-paint");
  const QString path = QString::fromStdString(folder.File("map.jpg"));
  source.save(path, "JPEG", 75);
  vx::ui::CRTPicture picture;
  int w = 0, h = 0;
  if (!picture.Load(path.toStdString(), &w, &h)) {
    std::printf("map_paint: the picture did not load\n");
    return 1;
  }
  QFile::remove(path);
  QImage target(kViewW, kViewH, QImage::Format_RGB32);
  const int steps = vx::bench::Smoke() ? 2 : 20;
  const double side_seconds = vx::bench::SideSeconds(0.33);
  std::printf("map_paint: %dx%d view over a %dx%d JPEG, pans of %d paints for %.2f s a side, "
              "load %.2f\n", kViewW, kViewH, w, h, steps, side_seconds, vx::bench::LoadAverage());
  int status = 0;
  for (const int step : {0, 3, 7}) {
    const int percent = int(elec_map::kZoomSteps[step] * 100);
    if (!only.empty() && std::find(only.begin(), only.end(), percent) == only.end()) continue;
    elec_map::ZoomView view;
    view.SetClient(kViewW, kViewH);
    view.LoadPicture(w, h);
    view.SetZoomStep(step);
    const QImage scaled = ScaledOnce(picture.image(), view.scaled_width(), view.scaled_height());
    const auto pan = Pan(view.scaled_width(), view.scaled_height(), steps);
    // Each side makes what it keeps before the clock runs: the peer its scaled image, ours a
    // first paint.
    elec_map::MapCanvas canvas;
    double first_ms = 0;
    {
      const auto start = std::chrono::steady_clock::now();
      PaintOurs(target, canvas, picture, view);
      first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // The same work: both sides leave the same pixels at every scroll position of the pan.
    QImage peer_target(kViewW, kViewH, QImage::Format_RGB32);
    int differing = 0;
    for (auto [x, y] : pan) {
      view.ScrollTo(x, y);
      PaintOurs(target, canvas, picture, view);
      PaintPeer(peer_target, scaled, x, y);
      differing += target != peer_target;
    }
    std::vector<double> ours_runs, peer_runs;
    auto per_paint_ms = [&](double pans_per_second) {
      return pans_per_second > 0 ? 1000.0 / (pans_per_second * double(pan.size())) : 0;
    };
    auto ours = [&] {
      ours_runs.push_back(per_paint_ms(vx::bench::CallsPerSecond([&] {
        for (auto [x, y] : pan) {
          view.ScrollTo(x, y);
          PaintOurs(target, canvas, picture, view);
        }
        return true;
      }, side_seconds)));
      return ours_runs.back();
    };
    auto peer = [&] {
      peer_runs.push_back(per_paint_ms(vx::bench::CallsPerSecond([&] {
        for (auto [x, y] : pan) PaintPeer(target, scaled, x, y);
        return true;
      }, side_seconds)));
      return peer_runs.back();
    };
    const auto ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), ours, peer);
    const auto o = vx::bench::SpreadOf(ours_runs), q = vx::bench::SpreadOf(peer_runs);
    std::printf("  %3d %%: ours median %.3f ms/paint (min %.3f, max %.3f); QPainter from a scaled "
                "QImage median %.3f (min %.3f, max %.3f); our first paint at this zoom %.2f; "
                "positions painted differently %d of %zu; load %.2f\n",
                percent, o.median, o.min, o.max, q.median, q.min, q.max, first_ms, differing,
                pan.size(), vx::bench::LoadAverage());
    if (differing) status = 1;
    vx::bench::PrintRatio("map paint ms at " + std::to_string(percent) +
                              " % ours/QPainter (<1: ours faster; target <= 1.5, each under 16 ms)",
                          ratios);
  }
  return status;
}
