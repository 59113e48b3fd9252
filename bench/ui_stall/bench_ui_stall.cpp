// The monitoring client's UI thread while a device that never answers is steered: 16 panes play
// a moving D1 H.264 clip at 25 fps (15 channels of one simulated device, one of a second), and
// the second device never answers an alarm-output set (each waits its 10 s reply time). Each run
// starts the client in this process, waits for every pane's first picture, selects the silent
// device's pane and measures for 12 s the UI thread's longest stall: the longest gap between two
// turns of a 2 ms timer, the steering included. The peer is the same wall left alone; steered
// runs press an alarm output and a PTZ button of the silent device's pane every 250 ms, and the
// longest of those turns is shown too. Runs alternate with the peer's, median of 5 pairs with min
// and max; target under 100 ms.
// Usage: bench_ui_stall [seconds=12]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_run/client_run.h"
#include "client_base/skin_files.h"
#include "live_peer.h"
#include "main_dlg.h"
#include "app_language/language.h"
#include "shell_testing.h"
#include "sim_process.h"
#include "skin_buttons.h"
#include "stream_clips.h"
#include "timing/paired.h"
#include "timing/xvfb.h"
#include "ui_resources/client_resources.h"
#include "vx/resource.h"
#include "vx/ui/dialog.h"

namespace {

constexpr int kPanes = 16, kRate = 25, kSilentPane = 15;
constexpr int kChannels[] = {15, 1};
constexpr long long kAlarmOutputParam = 0x10051;
constexpr int kTickMs = 2, kSteerMs = 250;

using vx::bench::RunFor;
using vx::bench::Until;

struct StallFigures {
  double longest_ms = 0;
  double longest_steer_ms = 0;  // the longest steering turn itself
  int steered = 0;  // steering requests posted
  bool ok = false;
};

class Bench {
 public:
  explicit Bench(std::string dir) : dir_(std::move(dir)) {}

  bool StartDevices(const std::string& clip) {
    for (int channels : kChannels) {
      sims_.push_back(std::make_unique<vx::sim::PySimulator>("devsim.py"));
      auto& sim = *sims_.back();
      if (!sim.running() ||
          !sim.Steer(R"({"cmd":"set","device_type":3,"alarm_outputs":4,"channels":)" + std::to_string(channels) +
                     (channels == 1 ? R"(,"param_silent":[)" + std::to_string(kAlarmOutputParam) + "]" : "") + "}") ||
          !sim.Steer(vx::sim::StreamOrder(clip, 1000 / kRate, 1000,
                                          R"(,"pace_clock":true,"width":704,"height":576)")))
        return false;
    }
    return true;
  }

  StallFigures RunClient(bool steer, double seconds) {
    const std::string folder = dir_ + "/stall_home_" + std::to_string(++runs_) + "/";
    shell::testing::TestHome home;
    home.folder = folder;
    for (std::size_t i = 0; i < sims_.size(); ++i) {
      shell::testing::TestServer s;
      s.name = "dev" + std::to_string(i + 1);
      s.port = sims_[i]->Port();
      s.channels = kChannels[i];
      home.servers.push_back(s);
    }
    home.image_count = kPanes;
    home.panes_filled = kPanes;
    StallFigures f;
    vx::bench::RunClientOnce(home, [&](shell::CVexaImageClientDlg& main) { Measure(main, steer, seconds, f); });
    return f;
  }

  // Alarm-output sets the silent device has been sent (and never answered).
  std::size_t SilentSets() const {
    return sims_.back()->LogWith({"\"param_set\"", "\"type\":" + std::to_string(kAlarmOutputParam)}).size();
  }

 private:
  void Measure(shell::CVexaImageClientDlg& dlg, bool steer, double seconds, StallFigures& f) {
    const bool smoke = vx::bench::Smoke();
    auto silent = [&] { return dlg.Tree().DeviceOf(dlg.Wall().Entry(kSilentPane).node); };
    if (!Until([&] { return dlg.LoggedIn(); }, 60000) ||
        (!smoke && !Until([&] {
          for (int i = 0; i < kPanes; ++i)
            if (dlg.Wall().Pane(i).VideoArea().presenter()->PresentCount() == 0) return false;
          auto device = silent();
          return device && device->LoggedIn();
        }, 120000))) {
      std::fprintf(stderr, "the wall did not log in and show all %d panes\n", kPanes);
    } else {
      dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(kSilentPane)), 1);
      RunFor(smoke ? 0 : 2000);
      QElapsedTimer clock;
      clock.start();
      qint64 last = 0, longest = 0;
      QTimer tick;
      tick.setTimerType(Qt::PreciseTimer);
      QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
      });
      QTimer steering;
      int step = 0;
      qint64 longest_steer = 0;
      QObject::connect(&steering, &QTimer::timeout, [&] {
        const qint64 start = clock.nsecsElapsed();
        const int output = 912 + step % 4;
        dlg.SendMessage(vx::ui::kBitmapButtonUp, vx::ui::WPARAM(output), (step / 4) % 2 ? 0 : 1);
        dlg.SendMessage(vx::ui::kBitmapButtonDown, 923, 8);
        dlg.SendMessage(vx::ui::kBitmapButtonUp, 923, 0);
        f.steered += 3;
        ++step;
        longest_steer = std::max(longest_steer, clock.nsecsElapsed() - start);
      });
      tick.start(kTickMs);
      if (steer) steering.start(kSteerMs);
      RunFor(int(seconds * 1000));
      tick.stop();
      steering.stop();
      longest = std::max(longest, clock.nsecsElapsed() - last);
      f.longest_ms = double(longest) / 1e6;
      f.longest_steer_ms = double(longest_steer) / 1e6;
      f.ok = dlg.Wall().Count() == kPanes;
    }
    dlg.close_without_asking = true;
    dlg.SendMessage(vx::ui::WM_SYSCOMMAND, vx::ui::SC_CLOSE, 0);
  }

  std::string dir_;
  std::vector<std::unique_ptr<vx::sim::PySimulator>> sims_;
  int runs_ = 0;
};

void Show(const char* what, const std::vector<double>& v) {
  const vx::bench::Spread s = vx::bench::SpreadOf(v);
  std::printf("%s: median %.1f (min %.1f, max %.1f, %d runs)\n", what, s.median, s.min, s.max, s.n);
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Xvfb xvfb("1920x1080x24");
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no display and no Xvfb\n");
    return 1;
  }
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  vx::RegisterResources(vx::ui::ClientResources());
  shell::RegisterShellTemplates();

  const bool smoke = vx::bench::Smoke();
  const double seconds = smoke ? 0.05 : (argc > 1 ? std::max(1.0, std::atof(argv[1])) : 12.0);
  const std::string clip = vx::bench::D1Clip(VX_BENCH_CLIP_DIR, smoke ? 4 : 30);
  if (clip.empty()) return 1;
  Bench bench(VX_BENCH_CLIP_DIR);
  if (!bench.StartDevices(clip)) {
    std::fprintf(stderr, "the device simulators did not start\n");
    return 1;
  }
  std::printf("clip %s: 704x576, 25 fps; %d panes; one device never answers its alarm outputs; load %.2f\n",
              clip.c_str(), kPanes, vx::bench::LoadAverage());

  std::vector<double> steered, alone, steer_turns;
  bool failed = false, warm_ours = true, warm_peer = true;
  int requests = 0;
  auto ours = [&] {
    const bool warm = warm_ours;
    warm_ours = false;
    if (warm && smoke) return 1.0;
    const StallFigures f = bench.RunClient(true, seconds);
    if (!f.ok) failed = true;
    if (!warm) {
      steered.push_back(f.longest_ms);
      steer_turns.push_back(f.longest_steer_ms);
      requests += f.steered;
    }
    return f.longest_ms;
  };
  auto peer = [&] {
    const bool warm = warm_peer;
    warm_peer = false;
    if (warm && smoke) return 1.0;
    const StallFigures f = bench.RunClient(false, seconds);
    if (!f.ok) failed = true;
    if (!warm) alone.push_back(f.longest_ms);
    return f.longest_ms;
  };
  const std::vector<double> ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), ours, peer);
  std::printf("load at the end %.2f\n", vx::bench::LoadAverage());
  vx::bench::PrintRatio("16 D1 25 fps panes, UI thread's longest stall steering a silent device / left alone (1: steering costs the UI thread nothing)", ratios);
  Show("longest UI stall ms while a silent device is steered (target < 100)", steered);
  Show("longest UI stall ms, the same wall left alone", alone);
  Show("longest steering turn ms on the UI thread (an alarm output and a PTZ press and release)", steer_turns);
  std::printf("steering requests posted %d; alarm-output sets the silent device was sent %zu\n", requests,
              bench.SilentSets());
  if (failed) {
    std::fprintf(stderr, "a run did not show %d panes\n", kPanes);
    return 1;
  }
  return 0;
}
