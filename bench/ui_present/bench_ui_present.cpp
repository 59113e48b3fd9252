// Two walls of 36 video windows (two 1920 x 1080 screens, 6 x 6 each), each window shown a D1
// picture per round through its presenter, against bare QPainter drawImage of the same pictures
// into the same rectangles of two windows on the same screens. Both sides paint each picture once
// a round through the toolkit's update requests, so both flush alike; the paints are counted and
// a side that paints more or less stops the bench. Prints rounds per second of both and their
// ratio, alternating pairs of equal length after both are warm. Runs offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "temp_folder.h"
#include "timing/paired.h"
#include "vx/ui/video_wnd.h"

namespace {

constexpr int kPanes = 36, kColumns = 6, kWallW = 1920, kWallH = 1080, kD1W = 704, kD1H = 576;
constexpr int kWalls = 2;  // one a screen

QRect PaneRect(int i) {
  const int w = kWallW / kColumns, h = kWallH / kColumns;
  return QRect((i % kColumns) * w, (i / kColumns) * h, w, h);
}

std::vector<QImage> Pictures() {
  std::vector<QImage> pictures;
  for (int i = 0; i < kPanes; ++i) {
    QImage p(kD1W, kD1H, QImage::Format_RGB32);
    for (int y = 0; y < kD1H; ++y) {
      auto* row = reinterpret_cast<QRgb*>(p.scanLine(y));
      for (int x = 0; x < kD1W; ++x) row[x] = qRgb((x + i * 7) & 255, (y + i * 3) & 255, (x ^ y) & 255);
    }
    pictures.push_back(p);
  }
  return pictures;
}

class BareWall : public QWidget {
 public:
  explicit BareWall(const std::vector<QImage>& pictures) : pictures_(pictures) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int i = 0; i < kPanes; ++i) p.drawImage(PaneRect(i), pictures_[std::size_t(i)]);
  }

 private:
  const std::vector<QImage>& pictures_;
};

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  long paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const vx::testing::TempFolder folder("vx-bench-ui-present");
  const QString config = QString::fromStdString(folder.File("screens.json"));
  QFile file(config);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(R"({"screens":[{"name":"s","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
               R"({"name":"t","x":1920,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  QApplication app(argc, argv);
  // Each side of a pair runs this long: a round takes tens of milliseconds, so a side holds
  // dozens of rounds, and both sides run alike under a load that drifts.
  const double side_seconds = vx::bench::SideSeconds(argc > 1 ? std::atof(argv[1]) : 2.0);
  const std::vector<QImage> pictures = Pictures();

  using namespace vx::ui;
  std::vector<std::unique_ptr<Window<QWidget>>> walls;
  std::vector<std::unique_ptr<VideoWnd>> panes;  // wall w's are w * kPanes on
  for (int w = 0; w < kWalls; ++w) {
    walls.push_back(std::make_unique<Window<QWidget>>());
    walls.back()->CreateEx(0, u"Wall", u"", WS_POPUP | WS_VISIBLE,
                           CRect(w * kWallW, 0, (w + 1) * kWallW, kWallH), nullptr, 0);
    for (int i = 0; i < kPanes; ++i) {
      auto pane = std::make_unique<VideoWnd>();
      const QRect r = PaneRect(i);
      pane->CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE,
                     CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()), walls.back().get(),
                     i + 1);
      panes.push_back(std::move(pane));
    }
  }
  app.processEvents();

  auto present_all = [&] {
    for (std::size_t k = 0; k < panes.size(); ++k) {
      const QImage& p = pictures[k % kPanes];
      vx::SurfaceView s{vx::SurfaceKind::kRgb32, kD1W, kD1H, int(p.bytesPerLine()), p.constBits(),
                        std::size_t(p.sizeInBytes()), 1};
      const vx::ScreenRect dest = panes[k]->presenter()->ClientRectOnScreen();
      panes[k]->presenter()->Present(s, {0, 0, kD1W, kD1H}, dest);
    }
  };
  std::vector<std::unique_ptr<BareWall>> bare;
  for (int w = 0; w < kWalls; ++w) {
    bare.push_back(std::make_unique<BareWall>(pictures));
    bare.back()->setGeometry(w * kWallW, 0, kWallW, kWallH);
    bare.back()->show();
  }
  app.processEvents();
  PaintCounter ours_paints, peer_paints;
  for (auto& pane : panes) pane->GetWidget()->installEventFilter(&ours_paints);
  for (auto& wall : bare) wall->installEventFilter(&peer_paints);
  // Rounds per second of each (every wall shown once), both warm, in alternating pairs, and the
  // CPU a round costs the whole process (the toolkit's smooth scaling spreads over a pool of
  // threads, so the wall clock alone hides what it costs a loaded machine).
  QElapsedTimer timer;
  auto cpu_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  std::vector<double> ours_cpu, peer_cpu;  // each side's CPU ms a round, a run each, warm-up first
  long ours_rounds = 0, peer_rounds = 0;   // each side's rounds in all, for the paint count
  // Runs a side's rounds for side_seconds; rounds per second. The toolkit's update request a
  // window's update() posts is delivered by the next pass of the event loop, so each round passes
  // twice: the presenters' requests go in the first and their update requests in the second (the
  // bare walls' in the first, the second finds nothing), and each picture is painted in its round.
  auto run_side = [&](auto&& round, std::vector<double>& cpu_ms, long& all_rounds) {
    const double cpu = cpu_seconds();
    timer.start();
    long rounds = 0;
    do {
      round();
      ++rounds;
    } while (double(timer.nsecsElapsed()) * 1e-9 < side_seconds);
    const double elapsed = double(std::max<qint64>(timer.nsecsElapsed(), 1)) * 1e-9;
    cpu_ms.push_back((cpu_seconds() - cpu) * 1000.0 / double(rounds));
    all_rounds += rounds;
    return double(rounds) / elapsed;
  };
  auto ours_side = [&] {
    return run_side(
        [&] {
          present_all();
          app.processEvents();
          app.processEvents();
        },
        ours_cpu, ours_rounds);
  };
  auto peer_side = [&] {
    return run_side(
        [&] {
          for (auto& wall : bare) wall->update();
          app.processEvents();
          app.processEvents();
        },
        peer_cpu, peer_rounds);
  };
  double ours = 0, peer = 0;
  const auto ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), [&] { return ours = ours_side(); },
                                                  [&] { return peer = peer_side(); });
  std::vector<double> cpu_ratios;
  for (std::size_t i = 1; i < std::min(ours_cpu.size(), peer_cpu.size()); ++i)
    cpu_ratios.push_back(peer_cpu[i] / std::max(ours_cpu[i], 1e-9));
  // Every picture painted once a round on both sides, or the figures compare unlike work.
  if (ours_paints.paints != ours_rounds * long(panes.size()) ||
      peer_paints.paints != peer_rounds * kWalls) {
    std::fprintf(
        stderr,
        "ui_present: paints differ from one a picture a round: presenters %ld in %ld rounds "
        "of %zu panes, bare %ld in %ld rounds of %d walls\n",
        ours_paints.paints, ours_rounds, panes.size(), peer_paints.paints, peer_rounds, kWalls);
    return 1;
  }
  std::printf(
      "ui_present: 36 D1 pictures into each of %d 1920x1080 walls, sides of %.1f s, each picture "
      "painted once a round\n",
      kWalls, side_seconds);
  std::printf("  presenters      %8.1f rounds/s  %7.2f CPU ms a round\n", ours, ours_cpu.back());
  std::printf("  bare drawImage  %8.1f rounds/s  %7.2f CPU ms a round\n", peer, peer_cpu.back());
  vx::bench::PrintRatio("UI presenters walls/s presenters/bare QPainter, 2 walls (>1: ours faster; target >= 0.9)",
                        ratios);
  vx::bench::PrintRatio("UI presenters CPU a wall, bare QPainter/presenters (>1: ours cheaper)", cpu_ratios);
  return 0;
}
