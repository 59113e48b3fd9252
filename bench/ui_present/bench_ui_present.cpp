// A wall of 36 video windows (1920 x 1080, 6 x 6) each shown a D1 picture per round through its
// presenter, against bare QPainter drawImage of the same pictures into the same rectangles.
// Prints paints per second of both and their ratio. Runs offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <cstdio>
#include <memory>
#include <vector>

#include "vx/ui/video_wnd.h"
#include "timing/paired.h"

namespace {

constexpr int kPanes = 36, kColumns = 6, kWallW = 1920, kWallH = 1080, kD1W = 704, kD1H = 576;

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

}  // namespace

int main(int argc, char** argv) {
  const QString config = QDir::tempPath() + "/vx_bench_ui_screen.json";
  QFile file(config);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(R"({"screens":[{"name":"s","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  QApplication app(argc, argv);
  const int rounds = vx::bench::Smoke() ? 3 : (argc > 1 ? std::atoi(argv[1]) : 100);
  const std::vector<QImage> pictures = Pictures();

  using namespace vx::ui;
  Window<QWidget> wall;
  wall.CreateEx(0, u"Wall", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, kWallW, kWallH), nullptr, 0);
  std::vector<std::unique_ptr<VideoWnd>> panes;
  for (int i = 0; i < kPanes; ++i) {
    auto pane = std::make_unique<VideoWnd>();
    const QRect r = PaneRect(i);
    pane->CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE,
                   CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()), &wall, i + 1);
    panes.push_back(std::move(pane));
  }
  app.processEvents();

  auto present_all = [&] {
    for (int i = 0; i < kPanes; ++i) {
      const QImage& p = pictures[std::size_t(i)];
      vx::SurfaceView s{vx::SurfaceKind::kRgb32, kD1W, kD1H, int(p.bytesPerLine()), p.constBits(),
                        std::size_t(p.sizeInBytes()), 1};
      const vx::ScreenRect dest = panes[std::size_t(i)]->presenter()->ClientRectOnScreen();
      panes[std::size_t(i)]->presenter()->Present(s, {0, 0, kD1W, kD1H}, dest);
    }
  };
  BareWall bare(pictures);
  bare.setGeometry(0, 0, kWallW, kWallH);
  bare.show();
  app.processEvents();
  // Walls per second of each, both warm, in alternating pairs.
  QElapsedTimer timer;
  auto ours_side = [&] {
    timer.start();
    for (int r = 0; r < rounds; ++r) {
      present_all();
      app.processEvents();  // the repaint requests the presenters posted
      wall.GetWidget()->repaint();
    }
    return rounds * 1000.0 / double(std::max<qint64>(timer.elapsed(), 1));
  };
  auto peer_side = [&] {
    timer.start();
    for (int r = 0; r < rounds; ++r) {
      app.processEvents();
      bare.repaint();
    }
    return rounds * 1000.0 / double(std::max<qint64>(timer.elapsed(), 1));
  };
  double ours = 0, peer = 0;
  const auto ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), [&] { return ours = ours_side(); },
                                                  [&] { return peer = peer_side(); });
  std::printf("ui_present: 36 D1 pictures into a 1920x1080 wall, %d rounds\n", rounds);
  std::printf("  presenters      %8.1f walls/s\n", ours);
  std::printf("  bare drawImage  %8.1f walls/s\n", peer);
  vx::bench::PrintRatio("UI presenters walls/s presenters/bare QPainter (>1: ours faster; target >= 0.9)",
                        ratios);
  return 0;
}
