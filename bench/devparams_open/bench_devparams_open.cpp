// Opening the device sheet and visiting every page against the simulated device at reply
// delays of 0, 50 and 200 ms: requests per record read, and the open's time against requests
// times the delay. The peer is the sheet that reads its first page again when its window shows.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "devices/vexa_device.h"
#include "sim_process.h"
#include "system_page.h"
#include "test_device.h"
#include "timing/paired.h"
#include "vexa_set_dlg.h"

namespace {

using Clock = std::chrono::steady_clock;
// The divisor for the printed requests per record: 4 requests give 1.00, and one repeated read
// makes it 5 / 4 = 1.25.
constexpr int kRecordsOnOpen = 4;  // clock, device block, video standard, NTP

// Cost of one visit; round_trips is the growth of the sheet's running counter, so requests of
// earlier visits are not in it.
struct Visit {
  double seconds;
  long round_trips;
};

Visit OpenAndVisit(devparams::CVexaSetDlg& sheet, const std::shared_ptr<devices::CDevice>& device,
                   bool read_first_page_again) {
  sheet.ShowWindow(vx::ui::SW_HIDE);
  // Hiding the sheet and going back to page 1 come before the counter and the clock are read, so a
  // visit is not charged for undoing the last one.
  sheet.PageBar().SelectPage(1);
  const long before = sheet.RoundTrips();
  const auto start = Clock::now();
  sheet.ShowForDevice(device, false);
  if (read_first_page_again) sheet.SystemPage().Load();
  for (int i = 1; i < sheet.PageBar().GetPageCount(); ++i) sheet.PageBar().SelectPage(i);
  // Events queued by the page changes run inside the timed span, so deferred work is charged to
  // the visit that caused it.
  QApplication::processEvents();
  return {std::chrono::duration<double>(Clock::now() - start).count(), sheet.RoundTrips() - before};
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform plugin when constructed; the 1
  // replaces a value already in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  vx::sim::PySimulator sim("devsim.py");
  const devices::VexaNetBinding* lib = devices::BindVexaNetClient(VX_NET_SDK_PATH);
  if (!sim.running() || lib == nullptr || !sim.Steer(R"({"cmd":"params","reset":true})")) {
    std::fprintf(stderr, "bench_devparams_open: no simulator or library\n");
    return 1;
  }
  devices::testing::RecordingHost host{vx::SystemClock()};
  auto device = std::make_shared<devices::CVexaDevice>(*lib, host, u"devsim", u"127.0.0.1",
                                                       vx::u16(sim.Port()), false);
  if (device->Login(u"admin", u"secret") != 0) return 1;
  devparams::RegisterSheetTemplates();
  // One sheet serves all delays, so no visit pays for building it. Declared after the device, it
  // is destroyed before it.
  devparams::CVexaSetDlg sheet(nullptr, [] {});
  sheet.CreatePage(nullptr);
  std::printf("load average %.2f\n", vx::bench::LoadAverage());
  for (int delay : {0, 50, 200}) {
    if (vx::bench::Smoke() && delay > 0) break;
    // JSON keys are strings, so each code is written as a quoted decimal: 0x1007A at 50 ms becomes
    // "65658":50. The two braces opened here are closed when the order is sent.
    std::string order = R"({"cmd":"set","param_delay_ms":{)";
    bool first = true;
    for (vx::u32 code : {0x1007Au, 0x100DEu, 0x100E0u, 0x10002u, 20107u, 0x101FFu}) {
      order += (first ? "\"" : ",\"") + std::to_string(code) + "\":" + std::to_string(delay);
      first = false;
    }
    if (!sim.Steer(order + "}}")) return 1;
    long ours_trips = 0, peer_trips = 0;
    int ours_runs = 0;  // the first is the warm-up
    // Measured time over pure waiting time. With 4 counted requests at 50 ms the waits are (4 + 2)
    // * 50 / 1000 = 0.3 s, so a visit of 0.33 s gives 1.1. Stays empty at delay 0, where the
    // divisor would be zero.
    std::vector<double> ours_vs_ideal;
    const auto ratios = vx::bench::AlternatedRatios(
        vx::bench::Pairs(),
        [&] {
          const Visit v = OpenAndVisit(sheet, device, false);
          ours_trips = v.round_trips;
          // Binding asks for the storage and snapshot records too: two more requests.
          if (delay > 0 && ours_runs++ > 0) ours_vs_ideal.push_back(v.seconds / ((v.round_trips + 2) * delay / 1000.0));
          return v.seconds;
        },
        [&] {
          const Visit v = OpenAndVisit(sheet, device, true);
          peer_trips = v.round_trips;
          return v.seconds;
        });
    std::printf("delay %d ms: requests per record ours %.2f, peer %.2f\n", delay,
                double(ours_trips) / kRecordsOnOpen, double(peer_trips) / kRecordsOnOpen);
    if (!ours_vs_ideal.empty())
      vx::bench::PrintRatio("open at " + std::to_string(delay) +
                                " ms, time / (requests x delay) ours (1: only the waits)",
                            ours_vs_ideal);
    vx::bench::PrintRatio("open at " + std::to_string(delay) + " ms, seconds ours/peer (<1: ours faster)",
                          ratios);
  }
  std::printf("load average %.2f\n", vx::bench::LoadAverage());
  return 0;
}
