// The stand-alone player's four video windows playing four D1 25 fps recordings for 60 s,
// against four players of the same library, each on a bare video window of the same size, in
// the same run. Prints the process CPU time ours / peer, the pictures each side dropped and the
// time from opening to the first picture. Runs on $DISPLAY, or under an Xvfb of its own.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VexaPlayerSDK.h"
#include "player/app.h"
#include "player/controls.h"
#include "player/main_dlg.h"
#include "timing/paired.h"
#include "timing/xvfb.h"
#include "vx/ui/video_wnd.h"

namespace {

// Plays one recording in four windows for a fixed time, once through the player's dialog and once
// through four bare players, and compares CPU time, missing pictures and the delay to the first
// picture. Each side binds OnDraw to its players through a Slot, so the callback adds to that
// run's Counts while Run pumps Qt events and then turns the counts into Figures. The callbacks
// have to be cleared before the counts and slots go out of scope. main makes the recording first,
// then runs both sides in pairs and prints ratios and spreads.
constexpr int kWindows = 4, kRate = 25;

double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Pictures each player showed, and when its first one came.
struct Counts {
  std::array<std::atomic<long>, kWindows> shown{};
  // Nanoseconds on since_open; 0 while the window has shown no picture.
  std::array<std::atomic<long long>, kWindows> first_ns{};
  QElapsedTimer since_open;
};

struct Slot {
  Counts* counts;
  int index;
};

void OnDraw(const VEXA_CANVAS*, uintptr_t, const VEXA_PICTURE_SIZE*, uintptr_t user) {
  const Slot* s = reinterpret_cast<const Slot*>(user);
  // The post-increment is atomic, so a single call sees 0 and stores the first time, even when
  // pictures arrive on another thread than Run's.
  if (s->counts->shown[std::size_t(s->index)]++ == 0) s->counts->first_ns[std::size_t(s->index)] = s->counts->since_open.nsecsElapsed();
}

struct Figures {
  double cpu = 0;       // process CPU seconds per wall second
  double dropped = 0;   // pictures short of 25 a second, all four windows
  double first_ms = 0;  // the slowest window's first picture after opening
};

void Run(double seconds, Counts& counts, Figures& f) {
  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  while (wall.elapsed() < seconds * 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // The last event pass may overrun the limit, so the figures use the time measured and not the
  // time asked for.
  const double elapsed = double(wall.elapsed()) / 1000;
  f.cpu = (CpuSeconds() - cpu0) / elapsed;
  long shown = 0;
  long long first = 0;
  for (int i = 0; i < kWindows; ++i) {
    shown += counts.shown[std::size_t(i)];
    first = std::max(first, counts.first_ns[std::size_t(i)].load());
  }
  // Pictures due since the slowest window's first one, less those shown and an allowance of one a
  // window. With 60 s elapsed and that first picture at 0.5 s, 100 * 59.5 = 5950 are due; 5940
  // shown leaves 10 - 4 = 6 dropped. Pictures the faster windows showed earlier can push the sum
  // below zero, hence the floor.
  f.dropped = std::max(0.0, kWindows * kRate * (elapsed - double(first) / 1e9) - double(shown) - kWindows);
  f.first_ms = double(first) / 1e6;
}

Figures Ours(const std::string& record, double seconds) {
  player::CVexaPlayerDlg dlg;
  dlg.Create(nullptr);
  dlg.ShowWindow(vx::ui::SW_SHOW);
  QApplication::processEvents();
  Counts counts;
  std::array<Slot, kWindows> bindings;
  for (int i = 0; i < kWindows; ++i) {
    bindings[std::size_t(i)] = {&counts, i};
    // The callback gets the address of this array element, so bindings must stay in place until
    // the callback is cleared.
    VEXAPLAYER_SetDrawCallBack(dlg.Video(i)->Player(), OnDraw, reinterpret_cast<uintptr_t>(&bindings[std::size_t(i)]), nullptr);
  }
  dlg.OnButton(853);
  // Started before the files are opened, because OnDraw reads it at a window's first picture.
  counts.since_open.start();
  dlg.OpenFiles({QString::fromStdString(record).toStdU16String()});
  Figures f;
  Run(seconds, counts, f);
  // Done while counts and bindings still exist: both are declared after dlg and so are destroyed
  // before it.
  for (int i = 0; i < kWindows; ++i) VEXAPLAYER_SetDrawCallBack(dlg.Video(i)->Player(), nullptr, 0, nullptr);
  dlg.OnButton(804);
  dlg.DestroyWindow();
  return f;
}

Figures Peer(const std::string& record, double seconds) {
  using namespace vx::ui;
  // The player's grid: four cells of 350 x 271 pictures (the cells less their bars).
  Window<QWidget> top;
  top.CreateEx(0, u"Peer", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 722, 672), nullptr, 0);
  std::array<VideoWnd, kWindows> windows;
  std::array<VEXAPLAYER_HANDLE, kWindows> players{};
  Counts counts;
  std::array<Slot, kWindows> bindings;
  for (int i = 0; i < kWindows; ++i) {
    // Column i % 2 and row i / 2: window 3 lands at x = 10 + 352 = 362, y = 27 + 288 = 315, which
    // leaves 2 pixels between columns and 17 between rows.
    const int x = 10 + (i % 2) * 352, y = 27 + (i / 2) * 288;
    windows[std::size_t(i)].CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE, CRect(x, y, x + 350, y + 271), &top, i + 1);
  }
  QApplication::processEvents();
  const std::string name = record;
  const char* names[] = {name.c_str()};
  // One clock serves all four, so creating and starting the earlier players counts towards the
  // later windows' delay.
  counts.since_open.start();
  for (int i = 0; i < kWindows; ++i) {
    VEXAPLAYER_CreateInstance(VEXA_HWND(windows[std::size_t(i)].GetSafeHwnd()), &players[std::size_t(i)]);
    bindings[std::size_t(i)] = {&counts, i};
    // Set before the file is opened and started, so that the first picture is counted.
    VEXAPLAYER_SetDrawCallBack(players[std::size_t(i)], OnDraw, reinterpret_cast<uintptr_t>(&bindings[std::size_t(i)]), nullptr);
    VEXAPLAYER_OpenFile(players[std::size_t(i)], names, 1);
    VEXAPLAYER_Start(players[std::size_t(i)]);
  }
  Figures f;
  Run(seconds, counts, f);
  for (VEXAPLAYER_HANDLE p : players) {
    VEXAPLAYER_SetDrawCallBack(p, nullptr, 0, nullptr);
    VEXAPLAYER_Stop(p);
    VEXAPLAYER_ReleaseInstance(p);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Xvfb xvfb("1280x1024x24");
  // Qt chooses its platform when QApplication is built, so this has to be set before it. Without a
  // display the windows draw offscreen.
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  const std::string dir = VX_BENCH_CLIP_DIR;
  const std::string clip = dir + "/d1.h264", record = dir + "/d1_80s.vxr";
  // The || runs the second command only after the first has succeeded, since it reads the clip
  // named there. The single quotes keep a path with spaces in one piece.
  if (std::system(("'" VX_BENCH_D1_CLIP_SCRIPT "' '" + clip + "'").c_str()) != 0 ||
      std::system(("python3 '" VX_BENCH_VXRGEN "' --clip '" + clip + "' --out '" + record +
                   "' --width 704 --height 576 --repeat 20 >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "no D1 recording\n");
    return 1;
  }
  const std::string home = dir + "/home";
  std::system(("mkdir -p '" + home + "'").c_str());
  player::UsePlayerResources();
  player::InitProgramFolder(home);
  player::SelectPlayerLanguage();

  const double seconds = vx::bench::Smoke() ? 1.0 : 60.0;
  std::vector<double> ours_dropped, peer_dropped, ours_first, peer_first;
  // Returns only the CPU figure, which the ratio is made from; the other two are kept in run order
  // for the spreads and the first-picture ratios.
  auto ours = [&] {
    const Figures f = Ours(record, seconds);
    ours_dropped.push_back(f.dropped);
    ours_first.push_back(f.first_ms);
    return f.cpu;
  };
  auto peer = [&] {
    const Figures f = Peer(record, seconds);
    peer_dropped.push_back(f.dropped);
    peer_first.push_back(f.first_ms);
    return f.cpu;
  };
  const std::vector<double> ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), ours, peer);
  vx::bench::PrintRatio("four D1 25 fps recordings, CPU ours/four bare players (<1: ours lighter)", ratios);
  auto show = [](const char* what, const std::vector<double>& v) {
    const vx::bench::Spread s = vx::bench::SpreadOf(v);
    std::printf("%s: median %.1f (min %.1f, max %.1f, %d runs)\n", what, s.median, s.min, s.max, s.n);
  };
  show("pictures dropped in 60 s, ours", ours_dropped);
  show("pictures dropped in 60 s, peer", peer_dropped);
  show("ms from opening to the last window's first picture, ours", ours_first);
  show("ms from opening to the last window's first picture, peer", peer_first);
  // Pairs the runs by position. A peer time of 0 means that none of its windows showed a picture,
  // so the pair is skipped and not divided by zero.
  std::vector<double> first_ratios;
  for (std::size_t i = 0; i < std::min(ours_first.size(), peer_first.size()); ++i)
    if (peer_first[i] > 0) first_ratios.push_back(ours_first[i] / peer_first[i]);
  vx::bench::PrintRatio("time to the first picture ours/four bare players (<1: ours sooner)", first_ratios);
  return 0;
}
