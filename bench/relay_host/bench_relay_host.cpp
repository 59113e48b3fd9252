// What relaying costs the client's own live view: a device channel at 25 frames/s (a D1 H.264
// clip at 2 Mbit/s, about 200 packets a second) shown by a local player, alone and then relayed
// to 10 relay clients of which one stops reading once it has had frames, a second or more in.
// Local frames/s and the p50 and p99 of InputChannelPacket (the device's receive thread) with
// clients against without, the receive thread's CPU and that of the process's other threads
// (the player's and the relay's sinks), and the frames each reading client lost. One run of each
// warms up; then alternating pairs, median of 5. The relay clients' processes have the last
// processor the bench may use, the rest everything else (the device, the player, the relay).
//   bench_relay_host [seconds per run, default 20]
//   VX_BENCH_SIDE=relayed|alone: only that side, a warming run and one more (to profile it)
#include <time.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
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
#include "timing/outside_cpu.h"
#include "timing/paired.h"

namespace devices {
namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double local_fps = 0;
  double p50_us = 0, p99_us = 0, max_us = 0;
  std::size_t samples = 0;
  double receive_cpu_ms_s = 0, other_cpu_ms_s = 0;  // ms of CPU each second
  int frames_sent = 0;
  std::vector<int> received;  // per reading client
  int stalled_received = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The D1 clip: made once with ffmpeg in the bench's folder.
std::string D1Clip() {
  const std::string clip = std::string(VX_BENCH_CLIP_DIR) + "/d1_25fps_2mbit.h264";
  if (std::ifstream(clip)) return clip;
  const std::string make =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=704x576:rate=25 -t 20 -c:v libx264 "
      "-preset veryfast -b:v 2M -maxrate 2M -bufsize 1M -g 50 -bf 0 -x264-params aud=1 -f h264 '" +
      clip + ".part' && mv '" + clip + ".part' '" + clip + "'";
  return std::system(make.c_str()) == 0 ? clip : std::string();
}

UserRecord Viewer(ClientStores& stores) {
  UserRecord u{};
  SetFieldText(u.user, 18, u"viewer");
  stores.SetPassword(u, u"look");
  u.rights[1] = 0x01;  // connect video
  u.encoding = 1;
  return u;
}

// The relay clients stand for other machines: their processes run on a processor of their own.
const vx::bench::OutsideCpu* g_cpus = nullptr;

Run Measure(const std::vector<testing::FeederFrame>& frames, int seconds, int clients) {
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
    g_cpus->Outside();  // the process starts where its starter runs
    auto sim = std::make_unique<vx::sim::PySimulator>("relayclient.py");
    g_cpus->Inside();
    sim->Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(settings.port) +
               ",\"name\":\"Gate\",\"user\":\"viewer\",\"password\":\"look\"}");
    sim->Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":0,\"stream\":0,\"channel_id\":1}");
    sims.push_back(std::move(sim));
  }

  std::vector<double> costs;
  std::size_t packets = 0;
  for (const auto& f : frames) packets += f.packets.size();
  costs.reserve(packets * std::size_t(seconds) * 25 / frames.size() + 64);
  Run run;
  const auto start = Clock::now();
  const double thread_cpu0 = ThreadCpuSeconds(), process_cpu0 = ProcessCpuSeconds();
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
  const double thread_cpu = ThreadCpuSeconds() - thread_cpu0;
  run.receive_cpu_ms_s = thread_cpu * 1000 / elapsed;
  run.other_cpu_ms_s = (ProcessCpuSeconds() - process_cpu0 - thread_cpu) * 1000 / elapsed;
  run.samples = costs.size();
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
  std::printf("%-22s local %.1f frames/s, InputChannelPacket p50 %.1f us, p99 %.1f us, max %.1f us "
              "(%zu packets); CPU ms/s receive thread %.1f, other threads %.1f\n",
              label, r.local_fps, r.p50_us, r.p99_us, r.max_us, r.samples, r.receive_cpu_ms_s,
              r.other_cpu_ms_s);
}

}  // namespace
}  // namespace devices

int main(int argc, char** argv) {
  const vx::bench::OutsideCpu cpus;  // before any thread
  devices::g_cpus = &cpus;
  const int seconds = vx::bench::Smoke() ? 2 : (argc > 1 ? std::max(2, std::atoi(argv[1])) : 20);
  const std::string clip = devices::D1Clip();
  const auto frames = clip.empty() ? std::vector<devices::testing::FeederFrame>{}
                                   : devices::testing::H264FramesOf(clip, 704, 576);
  if (frames.empty()) {
    std::fprintf(stderr, "no D1 clip (ffmpeg)\n");
    return 1;
  }
  std::printf("relay clients on %s\n", cpus.split() ? "a processor of their own" : "the same processor");
  // VX_BENCH_SIDE=relayed (or alone): that side alone, a short warming run and one more, for a
  // profiler.
  if (const char* side = std::getenv("VX_BENCH_SIDE")) {
    const int clients = std::string(side) == "relayed" ? 10 : 0;
    devices::Measure(frames, 3, clients);
    devices::Print(side, devices::Measure(frames, seconds, clients));
    return 0;
  }
  std::vector<double> p50_ratios, p99_ratios, fps_ratios, receive_ratios, other_ratios;
  if (!vx::bench::Smoke()) {  // both warm
    devices::Measure(frames, 3, 0);
    devices::Measure(frames, 3, 10);
  }
  for (int i = 0; i < vx::bench::Pairs(); ++i) {
    // Alternating which goes first.
    devices::Run alone, relayed;
    if (i % 2 == 0) {
      alone = devices::Measure(frames, seconds, 0);
      relayed = devices::Measure(frames, seconds, 10);
    } else {
      relayed = devices::Measure(frames, seconds, 10);
      alone = devices::Measure(frames, seconds, 0);
    }
    devices::Print("no relay clients:", alone);
    devices::Print("10 relay clients:", relayed);
    int lost = 0;
    for (int got : relayed.received) lost += std::max(0, relayed.frames_sent - got);
    std::printf("frames sent %d; lost by the 9 reading clients: %d (target 0); the stalled client "
                "got %d; load %.1f\n", relayed.frames_sent, lost, relayed.stalled_received,
                vx::bench::LoadAverage());
    std::fflush(stdout);
    if (alone.p50_us > 0) p50_ratios.push_back(relayed.p50_us / alone.p50_us);
    if (alone.p99_us > 0) p99_ratios.push_back(relayed.p99_us / alone.p99_us);
    if (alone.local_fps > 0) fps_ratios.push_back(relayed.local_fps / alone.local_fps);
    if (alone.receive_cpu_ms_s > 0) receive_ratios.push_back(relayed.receive_cpu_ms_s / alone.receive_cpu_ms_s);
    if (alone.other_cpu_ms_s > 0) other_ratios.push_back(relayed.other_cpu_ms_s / alone.other_cpu_ms_s);
  }
  vx::bench::PrintRatio("relay host InputChannelPacket p50 10 clients/none (<1: relayed faster)", p50_ratios);
  vx::bench::PrintRatio("relay host InputChannelPacket p99 10 clients/none (target <= 1.1)", p99_ratios);
  vx::bench::PrintRatio("relay host local frames/s 10 clients/none (target >= 0.99)", fps_ratios);
  vx::bench::PrintRatio("relay host receive thread CPU 10 clients/none (<1: relayed cheaper)", receive_ratios);
  vx::bench::PrintRatio("relay host other threads' CPU (player, sinks) 10 clients/none (<1: relayed cheaper)", other_ratios);
  return 0;
}
