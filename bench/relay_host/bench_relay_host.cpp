// What relaying costs the client's own live view: a device channel at 25 frames/s (the H.264
// clip) shown by a local player, alone and then relayed to 10 relay clients of which one stops
// reading once it has had frames, a second or more in. Local frames/s and the p99 of InputChannelPacket (the device's receive
// thread) with clients against without, and the frames each reading client lost.
//   bench_relay_host [seconds per run, default 10]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "devices/relay_service_host.h"
#include "h264_feeder.h"
#include "one_server_directory.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "timing/paired.h"

namespace devices {
namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double local_fps = 0;
  double p50_us = 0, p99_us = 0, max_us = 0;
  int frames_sent = 0;
  std::vector<int> received;  // per reading client
  int stalled_received = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

UserRecord Viewer(ClientStores& stores) {
  UserRecord u{};
  SetFieldText(u.user, 18, u"viewer");
  stores.SetPassword(u, u"look");
  u.rights[1] = 0x01;  // connect video
  u.encoding = 1;
  return u;
}

Run Measure(int seconds, int clients) {
  vx::testing::TempFolder home;
  vx::VirtualClock login_clock{1000};
  ClientStores stores(home.Path() + "/", std::make_shared<SecretBox>(SecretKey{5}), login_clock);
  stores.SetLogSink([](const std::string&) {});
  stores.WriteUsers({Viewer(stores)});
  testing::RecordingHost device_host{login_clock};
  testing::OneServerDirectory directory{device_host};
  std::memcpy(directory.record.id, "srv-1", 5);
  SetFieldText(directory.record.name, 18, u"Gate");
  vx::testing::RecordingWindow main;
  RelayServiceHost service(stores, directory, main.id());
  TransSetRecord live{};
  std::memcpy(live.server_id, "srv-1", 5);
  live.allow_live = 1;
  service.SetTransSets({live});
  RelayServiceSettings settings;
  settings.bind_ip = "127.0.0.1";
  for (u16 port = u16(21000 + getpid() % 20000), tries = 0; !service.Running() && tries < 200; ++port, ++tries) {
    settings.port = port;
    service.Start(settings);
  }

  auto device = std::dynamic_pointer_cast<testing::TestDevice>(
      directory.GetNodeDevice(testing::OneServerDirectory::kNode));
  device->Login(u"u", u"p");
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow pane(presenter);
  DisplayId local = 0;
  device->AddChannelDisplay(0, 0, 0, nullptr, nullptr, 0, pane.id(), &local);

  std::vector<std::unique_ptr<vx::sim::PySimulator>> sims;
  for (int i = 0; i < clients; ++i) {
    auto sim = std::make_unique<vx::sim::PySimulator>("relayclient.py");
    sim->Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(settings.port) +
               ",\"name\":\"Gate\",\"user\":\"viewer\",\"password\":\"look\"}");
    sim->Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":0,\"stream\":0,\"channel_id\":1}");
    sims.push_back(std::move(sim));
  }

  const auto frames = testing::H264Frames();
  std::vector<double> costs;
  Run run;
  const auto start = Clock::now();
  const int total = seconds * 25;
  const int presented_before = presenter->PresentCount();
  bool stopped = false;
  for (int n = 0; n < total; ++n) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * n));
    // The last client stops reading once it has had its first frames (a second or more in).
    if (n >= 25 && !stopped && clients > 0 && !sims.back()->LogWith({"\"frame\""}).empty()) {
      kill(sims.back()->pid(), SIGSTOP);
      stopped = true;
    }
    for (const auto& p : frames[std::size_t(n) % frames.size()].packets) {
      const auto t0 = Clock::now();
      device->InputChannelPacket(p.data(), 0, device->Channel(0));
      costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.local_fps = double(presenter->PresentCount() - presented_before) / elapsed;
  run.p50_us = Percentile(costs, 0.50);
  run.p99_us = Percentile(costs, 0.99);
  run.max_us = costs.empty() ? 0 : *std::max_element(costs.begin(), costs.end());
  run.frames_sent = total;
  for (int i = 0; i < clients; ++i) {
    const int got = int(sims[std::size_t(i)]->LogWith({"\"frame\""}).size());
    if (i + 1 == clients) {
      if (stopped) kill(sims.back()->pid(), SIGCONT);
      run.stalled_received = got;
    } else {
      run.received.push_back(got);
    }
  }
  service.Stop();
  device->RemoveChannelDisplay(0, local);
  return run;
}

void Print(const char* label, const Run& r) {
  std::printf("%-22s local %.1f frames/s, InputChannelPacket p50 %.1f us, p99 %.1f us, max %.1f us\n",
              label, r.local_fps, r.p50_us, r.p99_us, r.max_us);
}

}  // namespace
}  // namespace devices

int main(int argc, char** argv) {
  const int seconds = vx::bench::Smoke() ? 2 : (argc > 1 ? std::max(2, std::atoi(argv[1])) : 10);
  std::vector<double> p99_ratios, fps_ratios;
  for (int i = 0; i < vx::bench::Pairs(); ++i) {
    // Alternating which goes first.
    decltype(devices::Measure(seconds, 0)) alone, relayed;
    if (i % 2 == 0) {
      alone = devices::Measure(seconds, 0);
      relayed = devices::Measure(seconds, 10);
    } else {
      relayed = devices::Measure(seconds, 10);
      alone = devices::Measure(seconds, 0);
    }
    devices::Print("no relay clients:", alone);
    devices::Print("10 relay clients:", relayed);
    int lost = 0;
    for (int got : relayed.received) lost += std::max(0, relayed.frames_sent - got);
    std::printf("frames sent %d; lost by the 9 reading clients: %d (target 0); the stalled client "
                "got %d\n", relayed.frames_sent, lost, relayed.stalled_received);
    if (alone.p99_us > 0) p99_ratios.push_back(relayed.p99_us / alone.p99_us);
    if (alone.local_fps > 0) fps_ratios.push_back(relayed.local_fps / alone.local_fps);
  }
  vx::bench::PrintRatio("relay host InputChannelPacket p99 10 clients/none (target <= 1.1)", p99_ratios);
  vx::bench::PrintRatio("relay host local frames/s 10 clients/none (target >= 0.99)", fps_ratios);
  return 0;
}
