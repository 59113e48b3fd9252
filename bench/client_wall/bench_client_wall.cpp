// The monitoring client's wall at work: 36 panes full screen on a 1920 x 1080 Xvfb, fed by three
// simulated devices of 16, 16 and 4 channels that stream a moving D1 H.264 clip at 25 fps on a
// fixed schedule. Each run starts the client in a fresh process of this program (so its RSS is
// not grown by earlier runs), waits for every pane's first picture, goes full screen, waits
// until the switch has settled (every pane at its full-screen size, its players told, and a
// whole second at the stream's rate since), lets it run 3 s more and measures for 60 s: the
// client's CPU per stream
// (% of one core) against the engine's own players at N = 36 (the device client's stream link
// with its player, fed the same clip in real time in this process) and against the live
// benches' in-process peer (libavcodec decode and RGB32 conversion, one thread a stream), the
// frames the panes did not present (each puts a pane's pictures 40 ms behind the schedule for
// good: the median lag over a second at either end of the window), paints per pane per second
// and the client's RSS. That figure's causes are told apart: the same measure taken of the
// frames' arrival at the panes' players (the devices' and the link's share) and of the
// pictures' lag behind that arrival (the client's); the frames the simulators sent in the window
// and those they sent over 40 ms past their slot or not at all (their own count); and, exact,
// the frames the panes' players were given and no pane presented, counted between two rests
// around the window at which the devices hold their streams until every player has presented
// all but its newest frame. Beside
// them the X server's and the simulators' CPU, which are the work the client hands out. Client
// runs alternate with the engine's and the peer's, the engine's always next to ours, median of 5
// pairs with min and max, and each pair's two figures with the load at their start. Last,
// three short runs in one process print what each start and close of the wall leaves in it.
// Then a hundred streams: the same wall, and four more devices of 16 channels, two whose 32
// channels the client records by schedule and two whose 32 channels its relay service sends to
// viewers (relayclient.py, one a device, counting what it rebuilds), alternated with the
// engine's own players at N = 100: CPU per stream over all 100, the wall's frames not presented,
// the frames the recordings lack (gaps in their video timestamps, ffprobe), the frames the
// viewers lack (gaps in the frame stamps, frames cut) and RSS.
// Usage: bench_client_wall [seconds=60]
//        bench_client_wall --kept  (only the runs in one process)
//        bench_client_wall --hundred [seconds=60]  (only the hundred streams)
//        bench_client_wall --wall [seconds=60]  (only the wall's pairs at N = 36)
// (bench_client_wall --runs N OUT SETTLE SECONDS XVFB PORT PID PORT PID PORT PID [PORT PID ...] is one such
// process: N runs of the client against the running devices, one line of figures a run in OUT.)
#include <malloc.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_run/client_run.h"
#include "live_engine.h"
#include "live_peer.h"
#include "main_dlg.h"
#include "net_testing.h"
#include "app_language/language.h"
#include "shell_testing.h"
#include "sim_process.h"
#include "stream_clips.h"
#include "skin_buttons.h"
#include "client_base/skin_files.h"
#include "timing/paired.h"
#include "timing/xvfb.h"
#include "ui_resources/client_resources.h"
#include "client_base/ini_file.h"
#include "devices/secret.h"
#include "devices/stores.h"
#include "vx/memory.h"
#include "vx/record_disks.h"
#include "vx/resource.h"
#include "vx/ui/dialog.h"
#include "vx/ui/video_wnd.h"

namespace {

constexpr int kPanes = 36, kRate = 25;
constexpr int kChannels[] = {16, 16, 4};
// The hundred-stream run's devices past the wall's, 16 channels each: the first ones' channels
// record by schedule, the others' are relayed through the relay service to viewers.
constexpr int kRecordDevices = 2, kRelayDevices = 2, kMoreChannels = 16;
constexpr int kHundred = kPanes + (kRecordDevices + kRelayDevices) * kMoreChannels;

// Channels of device i: the wall's three, then the recording and relayed ones.
int ChannelsOf(std::size_t i) { return i < std::size(kChannels) ? kChannels[i] : kMoreChannels; }
bool Records(std::size_t i) { return i >= std::size(kChannels) && i < std::size(kChannels) + kRecordDevices; }
bool Relayed(std::size_t i) { return i >= std::size(kChannels) + kRecordDevices; }

// CPU seconds of another process (user + system), 0 when it cannot be read.
double ProcessCpuOf(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The heap's bytes in use (not what it holds free), MB.
double HeapInUseMb() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / (1024 * 1024);
}

// The process's resident set, MB.
double ResidentMb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return 0;
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  long paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

using vx::bench::RunFor;
using vx::bench::Until;

struct WallFigures {
  double cpu_per_stream = 0;   // % of one core
  double dropped = 0;          // frames short of the schedule's, all panes
  double paints = 0;           // per pane per second
  double presents = 0;         // pictures handed to a pane per pane per second
  double rss_mb = 0;
  double rss_growth_mb = 0;  // over the process's before the client started
  double xvfb_cpu = 0, sims_cpu = 0;  // % of one core, whole
  double settle_wait_s = 0;  // from the full-screen switch until it had settled
  double closed_rss_mb = 0, closed_heap_mb = 0;  // once the wall closed: RSS, heap in use
  double recorded = 0, record_lost = 0;  // video frames in the recordings, and missing in them
  double relayed = 0, relay_lost = 0;    // frames the viewers rebuilt, and missing or cut
  double relay_streams = 0;              // relayed streams that were answered and brought frames
  double viewers_cpu = 0;                // % of one core, whole
  // The wall's devices in the window, all 36 channels, counted by the simulators: frames sent,
  // frames begun more than 40 ms after their slot, and the growth of those whose slot had come
  // and that were not sent yet.
  double device_sent = 0, device_late = 0, device_unsent = 0;
  // Between two quiet points around the window (the devices held, every player played out):
  // frames handed to the wall's players, and those of them no pane presented.
  double given = 0, unshown = 0;
  // The old figure's measure taken of the frames' arrival at the players instead of the pictures.
  double came_late = 0;
  // And of the pictures' lag behind their frames' arrival: the client's share.
  double shown_later = 0;
  bool quiet = false;  // both quiet points were reached: unshown is exact
  bool ok = false;
};

// One line of figures, as a run's process writes them and the bench reads them back.
std::string FiguresLine(const WallFigures& f) {
  char line[600];
  std::snprintf(line, sizeof line,
                "%.6f %.3f %.4f %.4f %.3f %.3f %.4f %.4f %.3f %.3f %.3f %.0f %.0f %.0f %.0f %.0f %.4f "
                "%.0f %.0f %.0f %.0f %.0f %.0f %.0f %d %d\n",
                f.cpu_per_stream, f.dropped, f.paints, f.presents, f.rss_mb, f.rss_growth_mb,
                f.xvfb_cpu, f.sims_cpu, f.settle_wait_s, f.closed_rss_mb, f.closed_heap_mb,
                f.recorded, f.record_lost, f.relayed, f.relay_lost, f.relay_streams, f.viewers_cpu,
                f.device_sent, f.device_late, f.device_unsent, f.given, f.unshown, f.came_late, f.shown_later, f.quiet ? 1 : 0,
                f.ok ? 1 : 0);
  return line;
}

bool ReadFigures(std::istream& in, WallFigures* f) {
  int quiet = 0, ok = 0;
  if (!(in >> f->cpu_per_stream >> f->dropped >> f->paints >> f->presents >> f->rss_mb >>
        f->rss_growth_mb >> f->xvfb_cpu >> f->sims_cpu >> f->settle_wait_s >> f->closed_rss_mb >>
        f->closed_heap_mb >> f->recorded >> f->record_lost >> f->relayed >> f->relay_lost >>
        f->relay_streams >> f->viewers_cpu >> f->device_sent >> f->device_late >> f->device_unsent >>
        f->given >> f->unshown >> f->came_late >> f->shown_later >> quiet >> ok))
    return false;
  f->quiet = quiet == 1;
  f->ok = ok == 1;
  return true;
}

// A device the client logs in to: the simulator's port, and its process for its CPU.
struct Device {
  int port = 0;
  pid_t pid = 0;
};

// The wall's devices are steered by the bench's process, whose pipes reach the simulators; the
// client's process asks it by a pair of pipes named in VX_WALL_STEERING ("READ WRITE", its own
// ends): one line a request, one line an answer. Requests: "hold" (the devices send nothing until
// "go on"), "go on", "stats" (each device's stream_stats line, tab-separated); "ok" or "failed".
constexpr const char* kSteeringVariable = "VX_WALL_STEERING";

// The bench's side: serves the client's process while it runs.
class WallSteering {
 public:
  explicit WallSteering(const std::vector<std::unique_ptr<vx::sim::PySimulator>>& sims) {
    for (std::size_t i = 0; i < sims.size() && i < std::size(kChannels); ++i) sims_.push_back(sims[i].get());
    int requests[2], answers[2];
    if (::pipe2(requests, O_CLOEXEC) != 0) return;
    if (::pipe2(answers, O_CLOEXEC) != 0) {
      ::close(requests[0]);
      ::close(requests[1]);
      return;
    }
    from_client_ = requests[0];
    to_client_ = answers[1];
    client_read_ = answers[0];
    client_write_ = requests[1];
    // The client's ends go to the client's process; ours stay ours.
    ::fcntl(client_read_, F_SETFD, 0);
    ::fcntl(client_write_, F_SETFD, 0);
  }
  ~WallSteering() {
    Started();
    if (thread_.joinable()) thread_.join();
    for (int fd : {from_client_, to_client_})
      if (fd >= 0) ::close(fd);
  }
  // The variable's value for the client's process ("" when the pipes could not be made).
  std::string Variable() const {
    return from_client_ < 0 ? "" : std::to_string(client_read_) + " " + std::to_string(client_write_);
  }
  // The client's process runs (or never will): its ends are closed here, so it alone holds them
  // and its end ends the service.
  void Started() {
    for (int* fd : {&client_read_, &client_write_})
      if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
      }
    if (from_client_ >= 0 && !thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  }

 private:
  void Serve() {
    std::string pending;
    char buffer[256];
    for (ssize_t n; (n = ::read(from_client_, buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, std::size_t(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string answer = Answer(pending.substr(0, end)) + "\n";
        pending.erase(0, end + 1);
        if (::write(to_client_, answer.data(), answer.size()) != ssize_t(answer.size())) return;
      }
    }
  }
  std::string Answer(const std::string& request) {
    bool ok = true;
    if (request == "hold" || request == "go on") {
      for (std::size_t i = 0; i < sims_.size(); ++i) {
        std::string channels;
        for (int c = 0; request == "hold" && c < kChannels[i]; ++c) channels += (c ? "," : "") + std::to_string(c);
        ok = sims_[i]->Steer(R"({"cmd":"stream","paused":[)" + channels + "]}") && ok;
      }
      return ok ? "ok" : "failed";
    }
    if (request == "stats") {
      std::string lines;
      for (auto* sim : sims_) {
        const std::string line = sim->Steer(R"({"cmd":"stream_stats"})") ? sim->NextEvent("stream_stats", 5000) : "";
        if (line.empty()) return "failed";
        lines += (lines.empty() ? "" : "\t") + line;
      }
      return lines;
    }
    return "failed";
  }

  std::vector<vx::sim::PySimulator*> sims_;
  int from_client_ = -1, to_client_ = -1;  // ours
  int client_read_ = -1, client_write_ = -1;
  std::thread thread_;
};

// The client's side: asks the bench's process; "" when there is no one to ask.
class WallDevices {
 public:
  WallDevices() {
    const char* value = std::getenv(kSteeringVariable);
    if (!value || std::sscanf(value, "%d %d", &read_, &write_) != 2) read_ = write_ = -1;
    // Not handed on to the viewers and tools this process starts.
    for (int fd : {read_, write_})
      if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  std::string Ask(const std::string& request) {
    if (read_ < 0) return "";
    const std::string line = request + "\n";
    if (::write(write_, line.data(), line.size()) != ssize_t(line.size())) return "";
    std::string answer;
    char c;
    while (::read(read_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }

 private:
  int read_ = -1, write_ = -1;
};

// The devices' counts summed over their links (see devsim.py's stream_stats).
struct DeviceCounts {
  double sent = 0, late = 0, behind = 0;
  bool ok = false;
};

double SumOfList(const std::string& list) {
  double sum = 0;
  for (std::size_t at = list.find_first_of("0123456789"); at != std::string::npos;) {
    std::size_t end = at;
    sum += std::stod(list.substr(at), &end);
    at = list.find_first_of("0123456789", at + end);
  }
  return sum;
}

DeviceCounts ReadDeviceCounts(WallDevices& devices) {
  DeviceCounts counts;
  const std::string answer = devices.Ask("stats");
  if (answer.empty() || answer == "failed") return counts;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line, '\t');) {
    counts.sent += SumOfList(vx::sim::JsonText(line, "sent"));
    counts.late += SumOfList(vx::sim::JsonText(line, "late"));
    counts.behind += SumOfList(vx::sim::JsonText(line, "behind"));
  }
  counts.ok = true;
  return counts;
}

// Sets a running simulator to stream the clip on its channels; false when it does not take it.
bool StartDevice(const std::string& clip, int channels, vx::sim::PySimulator& sim) {
  return sim.running() &&
         sim.Steer(R"({"cmd":"set","channels":)" + std::to_string(channels) + "}") &&
         sim.Steer(vx::sim::StreamOrder(clip, 1000 / kRate, 1000,
                                        R"(,"pace_clock":true,"width":704,"height":576)"));
}

// Starts a simulator for each channel count; false when one does not run.
bool StartDevices(const std::string& clip, const std::vector<int>& channels,
                  std::vector<std::unique_ptr<vx::sim::PySimulator>>* sims) {
  for (int n : channels) {
    sims->push_back(std::make_unique<vx::sim::PySimulator>("devsim.py"));
    if (!StartDevice(clip, n, *sims->back())) return false;
  }
  return true;
}

// Video frames of an ASF recording (ffprobe) and those its timestamps show missing: a step of
// more than one and a half frame intervals lacks the frames that would fill it.
void CountRecordedFrames(const std::string& file, double* frames, double* lost) {
  const std::string cmd = "ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
                          file + "' 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return;
  char line[64];
  double last = -1;
  while (std::fgets(line, sizeof line, pipe)) {
    const double t = std::atof(line);
    *frames += 1;
    const double step = t - last;
    if (last >= 0 && step * kRate > 1.5) *lost += std::round(step * kRate) - 1;
    last = t;
  }
  ::pclose(pipe);
}

class Bench {
 public:
  Bench(std::string dir, pid_t xvfb, std::vector<Device> devices)
      : dir_(std::move(dir)), xvfb_(xvfb), devices_(std::move(devices)) {}

  // One client run: settle_s after every pane showed its first picture, then seconds measured.
  WallFigures RunClient(double settle_s, double seconds) {
    const std::string folder =
        dir_ + "/home_" + std::to_string(getpid()) + "_" + std::to_string(++runs_) + "/";
    shell::testing::TestHome home;
    home.folder = folder;
    int n = 0;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      shell::testing::TestServer s;
      s.name = "dev" + std::to_string(++n);
      s.port = devices_[i].port;
      s.channels = ChannelsOf(i);
      home.servers.push_back(s);
    }
    const std::string records = dir_ + "/records_" + std::to_string(getpid()) + "_" + std::to_string(runs_) + "/";
    const bool recording = devices_.size() > std::size(kChannels);
    home.image_count = 7;  // 36 panes
    home.panes_filled = kPanes;
    WallFigures f;
    relay_port_ = recording ? vx::testing::ReservedPort() : 0;
    vx::bench::RunClientOnce(
        home, [&](shell::CVexaImageClientDlg& main) { Measure(main, settle_s, seconds, f); },
        [&] {
          if (recording) {
            ScheduleRecordings(folder, records);
            AllowRelays(folder);
          }
          rss_start_mb_ = ResidentMb();
        });
    f.closed_rss_mb = ResidentMb();
    f.closed_heap_mb = HeapInUseMb();
    if (recording) {
      for (const std::string& file : shell::testing::RecordFiles(records))
        CountRecordedFrames(file, &f.recorded, &f.record_lost);
      std::filesystem::remove_all(records);
    }
    return f;
  }

 private:
  // Every channel of the devices past the wall's records by schedule, all day, onto one disk
  // under `records`.
  void ScheduleRecordings(const std::string& folder, const std::string& records) {
    std::filesystem::create_directories(records);
    std::ofstream(folder + vx::kRecordDiskMapFile) << "[Disks]\nD=" << records << "\n";
    vx::ui::CIniFile((folder + "LocalSet.ini").c_str()).WriteString("DISKSET", "SelDisks", "D");
    std::string error;
    devices::ClientStores stores(folder, devices::SecretBox::OpenFolder(folder, &error));
    std::vector<devices::ScheduleRecRecord> schedules;
    for (std::size_t i = 0; i < devices_.size(); ++i)
      for (int channel = 0; channel < kMoreChannels && Records(i); ++channel) {
        devices::ScheduleRecRecord r{};
        r.in_use = 1;
        std::memcpy(r.server_id, shell::testing::ServerId(int(i)).data(), sizeof r.server_id);
        r.channel = vx::u32(channel);
        r.rows[0].enabled = 1;  // every day
        r.rows[0].ranges[0] = {0, 0, 23, 59};
        schedules.push_back(r);
      }
    if (!stores.WriteScheduleRecs(schedules)) std::fprintf(stderr, "cannot write the schedules: %s\n", error.c_str());
  }

  // The relay service listens on relay_port_ and lets every channel of the relayed devices go
  // out live.
  void AllowRelays(const std::string& folder) {
    vx::ui::CIniFile ini((folder + "LocalSet.ini").c_str());
    ini.WriteInt("TRANSSET", "EnableTrans", 1);
    ini.WriteString("TRANSSET", "RelayHubIp", "127.0.0.1");
    ini.WriteInt("TRANSSET", "RelayHubPort", relay_port_);
    std::string error;
    devices::ClientStores stores(folder, devices::SecretBox::OpenFolder(folder, &error));
    std::vector<devices::TransSetRecord> allowed;
    for (std::size_t i = 0; i < devices_.size(); ++i)
      for (int channel = 0; channel < kMoreChannels && Relayed(i); ++channel) {
        devices::TransSetRecord r{};
        std::memcpy(r.server_id, shell::testing::ServerId(int(i)).data(), sizeof r.server_id);
        r.channel = vx::u32(channel);
        r.allow_live = 1;
        allowed.push_back(r);
      }
    if (!stores.WriteTransSets(allowed)) std::fprintf(stderr, "cannot write the relay settings: %s\n", error.c_str());
  }

  // One viewer a relayed device: it logs in to the relay service by the device's name and asks
  // every channel over TCP; false when a login or a stream was refused. Off the UI thread: the
  // service's answers need the running client.
  bool StartViewers() {
    viewers_.clear();
    bool ok = true;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      if (!Relayed(i)) continue;
      viewers_.push_back(std::make_unique<vx::sim::PySimulator>("relayclient.py"));
      vx::sim::PySimulator& v = *viewers_.back();
      const std::string name = "dev" + std::to_string(i + 1);
      ok = ok && v.running() &&
           v.Steer(R"({"cmd":"login","port":)" + std::to_string(relay_port_) + R"(,"name":")" + name +
                   R"(","user":"operator","password":"Op-pass-1"})") &&
           vx::sim::JsonInt(v.NextEvent("login_reply"), "status") == 0;
      for (int channel = 0; ok && channel < kMoreChannels; ++channel)
        ok = v.Steer(R"({"cmd":"stream","transport":0,"channel":)" + std::to_string(channel) +
                     R"(,"stream":0,"quiet":true,"channel_id":)" + std::to_string(channel + 1) + "}") &&
             vx::sim::JsonInt(v.NextEvent("stream_answer"), "status") == 0;
    }
    return ok;
  }

  // What the viewers rebuilt of their streams so far: frames, frames missing (stamp steps) or
  // cut, and the streams that brought frames.
  void CountRelayed(WallFigures& f) {
    for (auto& v : viewers_)
      for (int channel = 0; channel < kMoreChannels; ++channel) {
        if (!v->Steer(R"({"cmd":"stream_stats","channel_id":)" + std::to_string(channel + 1) + "}")) continue;
        const std::string stats = v->NextEvent("stream_stats");
        const long long frames = vx::sim::JsonInt(stats, "frames", 0);
        f.relayed += double(frames);
        f.relay_lost += double(vx::sim::JsonInt(stats, "missing", 0) + vx::sim::JsonInt(stats, "cut", 0));
        f.relay_streams += frames > 0 ? 1 : 0;
      }
  }

  double ViewersCpu() const {
    double cpu = 0;
    for (const auto& v : viewers_) cpu += ProcessCpuOf(v->pid());
    return cpu;
  }

  // Runs work off the UI thread while the client keeps running.
  static void OffUi(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread peer([&] {
      work();
      done = true;
    });
    Until([&] { return done.load(); }, 600000);
    peer.join();
  }

  double SimsCpu() const {
    double cpu = 0;
    for (const Device& d : devices_) cpu += ProcessCpuOf(d.pid);
    return cpu;
  }

  void Measure(shell::CVexaImageClientDlg& dlg, double settle_s, double seconds, WallFigures& f) {
    const bool smoke = vx::bench::Smoke();
    // A smoke only shows that the wall comes up and goes full screen.
    if (!Until([&] { return dlg.LoggedIn(); }, 60000) ||
        (!smoke && !Until([&] {
          for (int i = 0; i < kPanes; ++i)
            if (dlg.Wall().Pane(i).VideoArea().presenter()->PresentCount() == 0) return false;
          return true;
        }, 120000))) {
      std::fprintf(stderr, "the wall did not log in and show all %d panes\n", kPanes);
    } else {
      bool viewing = true;
      if (relay_port_ != 0) OffUi([&] { viewing = StartViewers(); });
      if (!viewing) std::fprintf(stderr, "a viewer was refused its login or a stream\n");
      dlg.SendMessage(vx::ui::kBitmapButtonUp, 801, 0);
      PaintCounter counter;
      for (int i = 0; i < kPanes; ++i) dlg.Wall().Pane(i).VideoArea().GetWidget()->installEventFilter(&counter);
      if (runs_ == 1) {
        const QRect pane = dlg.Wall().Pane(0).GetWidget()->geometry();
        std::printf("full screen %s: %d panes of %dx%d\n", dlg.Wall().FullScreen() ? "on" : "OFF", dlg.Wall().Count(),
                    pane.width(), pane.height());
      }
      QElapsedTimer switched;
      switched.start();
      // A wall that never keeps the rate is measured all the same: its figures show it.
      if (!smoke && !FullScreenSettled(dlg, 60000))
        std::printf("the full-screen switch did not settle within 60 s; measured from there\n");
      f.settle_wait_s = double(switched.nsecsElapsed()) / 1e9;
      WallCounts quiet0, quiet1;
      const bool quiet0_ok = !smoke && Quiet(dlg, &quiet0);
      // The devices send what they held back at once: the wall's rate settles again first.
      if (!smoke) FullScreenSettled(dlg, 60000);
      RunFor(int(std::max(0.0, settle_s - 1) * 1000));
      const Offsets offsets0 = ScheduleOffsets(dlg, smoke ? 0 : 1000);
      // The devices' counts are asked outside the CPU's window: the client's streams run on while
      // the bench waits for the simulators' answers, and that CPU came without its time.
      const DeviceCounts sent0 = ReadDeviceCounts(steering_);
      std::vector<int> presents0;
      for (int i = 0; i < kPanes; ++i) presents0.push_back(dlg.Wall().Pane(i).VideoArea().presenter()->PresentCount());
      const long paints0 = counter.paints;
      QElapsedTimer wall;
      const double cpu0 = vx::bench::ProcessCpuSeconds(), xvfb0 = ProcessCpuOf(xvfb_), sims0 = SimsCpu(),
                   viewers0 = ViewersCpu();
      wall.start();
      RunFor(int(seconds * 1000));
      const double elapsed = double(wall.nsecsElapsed()) / 1e9;
      long presented = 0;
      for (int i = 0; i < kPanes; ++i)
        presented += dlg.Wall().Pane(i).VideoArea().presenter()->PresentCount() - presents0[std::size_t(i)];
      const long paints = counter.paints - paints0;
      f.cpu_per_stream = (vx::bench::ProcessCpuSeconds() - cpu0) / elapsed / Streams() * 100;
      f.xvfb_cpu = (ProcessCpuOf(xvfb_) - xvfb0) / elapsed * 100;
      f.sims_cpu = (SimsCpu() - sims0) / elapsed * 100;
      f.viewers_cpu = (ViewersCpu() - viewers0) / elapsed * 100;
      const DeviceCounts sent1 = ReadDeviceCounts(steering_);
      if (!sent0.ok || !sent1.ok) std::fprintf(stderr, "the devices' counts could not be read\n");
      f.device_sent = sent1.sent - sent0.sent;
      f.device_late = sent1.late - sent0.late;
      f.device_unsent = std::max(0.0, sent1.behind - sent0.behind);
      f.presents = double(presented) / kPanes / elapsed;
      f.paints = double(paints) / kPanes / elapsed;
      f.rss_mb = ResidentMb();
      f.rss_growth_mb = f.rss_mb - rss_start_mb_;
      // A frame not presented puts the pane's pictures 40 ms behind the schedule for good.
      const Offsets offsets1 = ScheduleOffsets(dlg, smoke ? 0 : 1000);
      const auto steps = [](double from, double to) { return std::max(0.0, std::round((to - from) * kRate / 1000)); };
      for (std::size_t i = 0; i < std::size_t(kPanes); ++i) {
        f.dropped += steps(offsets0.shown[i], offsets1.shown[i]);
        f.came_late += steps(offsets0.given[i], offsets1.given[i]);
        f.shown_later += steps(offsets0.shown[i] - offsets0.given[i], offsets1.shown[i] - offsets1.given[i]);
      }
      // Each player holds its newest frame at both quiet points, so what a pane was given and did
      // not present between them is its loss; a picture presented twice (a repaint's) would
      // hide one, so those are told apart.
      f.quiet = quiet0_ok && Quiet(dlg, &quiet1);
      if (!smoke && !f.quiet) std::printf("the wall did not come to rest around the window: no exact count\n");
      double presented_twice = 0;
      for (std::size_t i = 0; f.quiet && i < std::size_t(kPanes); ++i) {
        f.given += quiet1.given[i] - quiet0.given[i];
        const double lost = (quiet1.given[i] - quiet1.presented[i]) - (quiet0.given[i] - quiet0.presented[i]);
        f.unshown += std::max(0.0, lost);
        presented_twice += std::max(0.0, -lost);
      }
      if (presented_twice > 0) std::printf("%.0f pictures were presented more than once\n", presented_twice);
      if (relay_port_ != 0) OffUi([&] { CountRelayed(f); });
      f.ok = dlg.Wall().FullScreen() && dlg.Wall().Count() == kPanes && viewing &&
             (relay_port_ == 0 || smoke || f.relay_streams == kRelayDevices * kMoreChannels);
      for (int i = 0; i < kPanes; ++i) dlg.Wall().Pane(i).VideoArea().GetWidget()->removeEventFilter(&counter);
    }
    dlg.close_without_asking = true;
    dlg.SendMessage(vx::ui::WM_SYSCOMMAND, vx::ui::SC_CLOSE, 0);
    viewers_.clear();
  }

  // What each pane's player was given (frames) and its presenter presented (pictures).
  struct WallCounts {
    std::vector<double> given, presented;
  };
  static int ChannelOfPane(int pane) {
    for (int n : kChannels) {
      if (pane < n) return pane;
      pane -= n;
    }
    return -1;
  }
  static WallCounts ReadWall(shell::CVexaImageClientDlg& dlg) {
    WallCounts counts;
    for (int i = 0; i < kPanes; ++i) {
      const std::shared_ptr<devices::CDevice> device = dlg.Live().PaneDevice(i);
      counts.given.push_back(device ? double(device->PlayerInputOf(ChannelOfPane(i)).frames) : 0);
      counts.presented.push_back(dlg.Wall().Pane(i).VideoArea().presenter()->PresentCount());
    }
    return counts;
  }

  // The wall's devices hold their streams until every pane has presented what its player will
  // (nothing given or presented for 400 ms): a player hands a frame out only once another follows
  // it, so each then holds its newest frame alone. Then they go on. False when the wall did not
  // come to rest within 10 s or the devices could not be held.
  bool Quiet(shell::CVexaImageClientDlg& dlg, WallCounts* at) {
    if (steering_.Ask("hold") != "ok") {
      steering_.Ask("go on");
      return false;
    }
    QElapsedTimer t, still;
    t.start();
    still.start();
    *at = ReadWall(dlg);
    bool rest = false;
    while (!rest && t.elapsed() < 10000) {
      RunFor(10);
      const WallCounts now = ReadWall(dlg);
      if (now.given != at->given || now.presented != at->presented) {
        *at = now;
        still.restart();
      }
      rest = still.elapsed() >= 400;
    }
    return steering_.Ask("go on") == "ok" && rest;
  }

  // Per pane, how far its pictures lie behind the schedule's 40 ms steps (ms, from an arbitrary
  // origin): the median over ms of (the time of its last picture - its count x 40 ms), looked at
  // every 5 ms. Each frame not presented adds 40 ms for good; a picture shown late because its
  // frame came late (a simulator's send) moves one sample only.
  // The same of the frames handed to each pane's player, by the time each came (given): their
  // change is the devices' and the link's share of the pictures' (shown).
  struct Offsets {
    std::vector<double> shown, given;
  };
  static Offsets ScheduleOffsets(shell::CVexaImageClientDlg& dlg, int ms) {
    std::vector<std::vector<double>> shown(kPanes), given(kPanes);
    std::vector<int> last(kPanes, -1);
    std::vector<vx::u64> last_given(kPanes, 0);
    std::vector<std::shared_ptr<devices::CDevice>> devices;
    for (int i = 0; i < kPanes; ++i) devices.push_back(dlg.Live().PaneDevice(i));
    QElapsedTimer t;
    t.start();
    do {
      for (int i = 0; i < kPanes; ++i) {
        const std::size_t p = std::size_t(i);
        const auto mark = dlg.Wall().Pane(i).VideoArea().presenter()->LastPresent();
        if (mark.count != last[p]) {
          last[p] = mark.count;
          shown[p].push_back(double(mark.at_ns) / 1e6 - mark.count * 1000.0 / kRate);
        }
        const devices::CDevice::PlayerInput input =
            devices[p] ? devices[p]->PlayerInputOf(ChannelOfPane(i)) : devices::CDevice::PlayerInput{};
        if (input.frames != last_given[p]) {
          last_given[p] = input.frames;
          given[p].push_back(double(input.last_tick) - double(input.frames) * 1000.0 / kRate);
        }
      }
      if (t.elapsed() < ms) RunFor(5);
    } while (t.elapsed() < ms);
    const auto medians = [](std::vector<std::vector<double>>& samples) {
      std::vector<double> m;
      for (auto& v : samples) {
        std::sort(v.begin(), v.end());
        m.push_back(v.empty() ? 0 : v[v.size() / 2]);
      }
      return m;
    };
    return {medians(shown), medians(given)};
  }

  // Settled: the wall is full screen, every pane's video area has kept one size and its
  // players were told it (the presenter's rect), every pane presented over the last second,
  // and the wall's pictures in that second were within 5% of those in the second before: the
  // rate is the wall's own again, whether or not it is the stream's. False when that took
  // longer than ms.
  static bool FullScreenSettled(shell::CVexaImageClientDlg& dlg, int ms) {
    QElapsedTimer t;
    t.start();
    std::vector<QSize> sizes(kPanes);
    std::vector<int> counts(kPanes, 0);
    long last_total = -1;
    while (t.elapsed() < ms) {
      bool steady = dlg.Wall().FullScreen() && dlg.Wall().Count() == kPanes;
      long total = 0;
      for (int i = 0; i < kPanes; ++i) {
        auto& area = dlg.Wall().Pane(i).VideoArea();
        const QSize size = area.GetWidget()->size();
        const vx::ScreenRect told = area.presenter()->ClientRectOnScreen();
        const int presented = area.presenter()->PresentCount() - counts[std::size_t(i)];
        steady = steady && size == sizes[std::size_t(i)] && told.Width() == size.width() &&
                 told.Height() == size.height() && presented > 0;
        total += presented;
        sizes[std::size_t(i)] = size;
        counts[std::size_t(i)] += presented;
      }
      steady = steady && last_total > 0 && std::abs(total - last_total) * 20 <= last_total;
      if (steady) return true;
      last_total = total;
      RunFor(1000);
    }
    return false;
  }

  int Streams() const {
    int n = 0;
    for (std::size_t i = 0; i < devices_.size(); ++i) n += ChannelsOf(i);
    return n;
  }

  std::string dir_;
  pid_t xvfb_;
  std::vector<Device> devices_;
  int runs_ = 0;
  double rss_start_mb_ = 0;
  int relay_port_ = 0;  // 0: no relay service
  std::vector<std::unique_ptr<vx::sim::PySimulator>> viewers_;
  WallDevices steering_;
};

void Show(const char* what, const std::vector<double>& v) {
  const vx::bench::Spread s = vx::bench::SpreadOf(v);
  std::printf("%s: median %.2f (min %.2f, max %.2f, %d runs)\n", what, s.median, s.min, s.max, s.n);
}

// The old figure's two causes told apart, over the runs: what the wall's devices sent, and what
// the panes were given and did not present.
struct WallCounted {
  std::vector<double> sent, late, came_late, shown_later, given, unshown;
  int not_at_rest = 0;
  void Add(const WallFigures& f) {
    sent.push_back(f.device_sent / kPanes);
    late.push_back(f.device_late + f.device_unsent);
    came_late.push_back(f.came_late);
    shown_later.push_back(f.shown_later);
    if (!f.quiet) {
      not_at_rest += !vx::bench::Smoke();  // a smoke does not wait for rest
      return;
    }
    given.push_back(f.given / kPanes);
    unshown.push_back(f.unshown);
  }
  void Show(const std::string& mode) const {
    ::Show((mode + "frames the devices sent in the window per channel (simulators' count)").c_str(), sent);
    ::Show((mode + "frames the devices sent over 40 ms past their slot or not by the window's end, all 36 "
                   "channels (the simulators', not the client's)").c_str(),
           late);
    ::Show((mode + "the first figure taken at the players' input: 40 ms steps the frames came further behind the "
                   "devices' schedule, all 36 panes (the devices' and the link's share)").c_str(),
           came_late);
    ::Show((mode + "and taken of the pictures' lag behind their frames' arrival: 40 ms steps it grew, all 36 panes "
                   "(the client's share: shown later, not lost)").c_str(),
           shown_later);
    ::Show((mode + "frames handed to each wall pane's player between rests around the window").c_str(), given);
    ::Show((mode + "frames the client received and did not present, all 36 panes, exact (target 0)").c_str(), unshown);
    if (not_at_rest > 0) std::printf("%s%d runs did not come to rest around the window and are left out above\n", mode.c_str(), not_at_rest);
  }
};

// The client's side of the bench: `runs` runs in this process, one line of figures each in out.
int ClientProcess(int argc, char** argv) {
  // --runs N OUT SETTLE SECONDS XVFB (PORT PID) x 3, then those of the recording and relayed devices
  if (argc < 7 + 2 * int(std::size(kChannels)) || (argc - 7) % 2 != 0) {
    std::fprintf(stderr, "bench_client_wall --runs: wrong arguments\n");
    return 2;
  }
  const int runs = std::atoi(argv[2]);
  const std::string out_path = argv[3];
  const double settle = std::atof(argv[4]), seconds = std::atof(argv[5]);
  const pid_t xvfb = pid_t(std::atol(argv[6]));
  std::vector<Device> devices;
  for (std::size_t i = 0; 8 + 2 * i < std::size_t(argc); ++i)
    devices.push_back({std::atoi(argv[7 + 2 * i]), pid_t(std::atol(argv[8 + 2 * i]))});
  vx::MapLargeBlocksAlone();  // as the client's own program does
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  vx::RegisterResources(vx::ui::ClientResources());
  shell::RegisterShellTemplates();
  Bench bench(VX_BENCH_CLIP_DIR, xvfb, devices);
  std::ofstream out(out_path);
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    const WallFigures f = bench.RunClient(settle, seconds);
    out << FiguresLine(f) << std::flush;
    std::printf("run: %%cpu per stream %.2f, frames not presented %.0f, settled %.1f s after the "
                "switch, RSS %.0f MB (%.0f MB over the process before it)\n",
                f.cpu_per_stream, f.dropped, f.settle_wait_s, f.rss_mb, f.rss_growth_mb);
    std::printf("     devices sent %.0f frames, %.0f late, %.0f more unsent; frames came %.0f steps later, "
                "pictures followed them %.0f steps later; the wall's players were given %.0f frames, %.0f of "
                "them not presented%s\n",
                f.device_sent, f.device_late, f.device_unsent, f.came_late, f.shown_later, f.given, f.unshown,
                f.quiet ? "" : " (no rest: not counted)");
    if (devices.size() > std::size(kChannels))
      std::printf("     recorded %.0f frames, %.0f missing; relayed %.0f frames on %.0f streams, %.0f missing or cut\n",
                  f.recorded, f.record_lost, f.relayed, f.relay_streams, f.relay_lost);
    std::fflush(stdout);
    ok = ok && f.ok;
  }
  return ok ? 0 : 1;
}

// Runs ClientProcess in a fresh process of this program; the figures of its runs (empty when it
// failed).
std::vector<WallFigures> RunClientProcess(int runs, double settle, double seconds, pid_t xvfb,
                                          const std::vector<std::unique_ptr<vx::sim::PySimulator>>& sims) {
  const std::string out_path =
      std::string(VX_BENCH_CLIP_DIR) + "/figures_" + std::to_string(getpid()) + ".txt";
  std::vector<std::string> args = {"/proc/self/exe", "--runs", std::to_string(runs), out_path,
                                   std::to_string(settle), std::to_string(seconds), std::to_string(xvfb)};
  for (const auto& sim : sims) {
    args.push_back(std::to_string(sim->Port()));
    args.push_back(std::to_string(sim->pid()));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = 0;
  std::vector<WallFigures> figures;
  WallSteering steering(sims);
  ::setenv(kSteeringVariable, steering.Variable().c_str(), 1);
  const int spawned = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
  ::unsetenv(kSteeringVariable);
  steering.Started();
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start the client's process\n");
    return figures;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out_path);
  for (WallFigures f; ReadFigures(in, &f);) figures.push_back(f);
  std::filesystem::remove(out_path);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || int(figures.size()) != runs) {
    std::fprintf(stderr, "the client's process failed (status %d, %zu of %d runs)\n", status,
                 figures.size(), runs);
    for (auto& f : figures) f.ok = false;
    if (figures.empty()) figures.resize(std::size_t(runs));
  }
  return figures;
}

// The client's runs alternated with the engine's and the peer's; false when a run failed.
bool MeasurePairs(const std::vector<vx::bench::Unit>& units, double seconds, double warm_seconds,
                  double settle, pid_t xvfb,
                  const std::vector<std::unique_ptr<vx::sim::PySimulator>>& sims) {
  const bool smoke = vx::bench::Smoke();
  std::vector<double> dropped, paints, presents, rss, rss_growth, xvfb_cpu, sims_cpu, settle_waits, ours_cpu,
      peer_cpu, peer_dropped, peer_late, engine_cpu, engine_dropped, ours_loads, engine_loads;
  WallCounted counted;
  bool failed = false, warm_ours = true, warm_peer = true;
  auto ours = [&] {
    const bool warm = warm_ours;
    warm_ours = false;
    if (warm && smoke) return 1.0;  // a smoke runs each side once
    const double load = vx::bench::LoadAverage();
    const WallFigures f = RunClientProcess(1, settle, warm ? warm_seconds : seconds, xvfb, sims).front();
    if (!f.ok) failed = true;
    if (!warm) {
      ours_cpu.push_back(f.cpu_per_stream);
      ours_loads.push_back(load);
      dropped.push_back(f.dropped);
      paints.push_back(f.paints);
      presents.push_back(f.presents);
      rss.push_back(f.rss_mb);
      rss_growth.push_back(f.rss_growth_mb);
      xvfb_cpu.push_back(f.xvfb_cpu);
      sims_cpu.push_back(f.sims_cpu);
      settle_waits.push_back(f.settle_wait_s);
      counted.Add(f);
    }
    return f.cpu_per_stream;
  };
  // The engine's players and the peer run back to back on the other side of each pair, the
  // engine's run always next to ours (ours, engine, peer; peer, engine, ours): a pair's two runs
  // meet the same load on the machine, not one of them a minute later.
  int engine_runs = 0;
  auto engine = [&] {
    const bool warm = warm_peer;
    warm_peer = false;
    if (warm && smoke) return 1.0;
    const long frames = long((warm ? warm_seconds : seconds) * kRate) + 1;
    // AlternatedRatios: the warm-up and the even pairs run ours first, the odd pairs this side.
    const bool before_ours = !warm && engine_runs++ % 2 == 1;
    vx::bench::PeerFigures p;
    const auto peer = [&] {
      if (!vx::bench::RunDecodePeer(kPanes, units, frames, &p)) failed = true;
    };
    if (before_ours) peer();
    const double load = vx::bench::LoadAverage();
    const vx::bench::EngineFigures e =
        vx::bench::RunEnginePlayers(kPanes, units, frames, vx::bench::EngineKind::kLink);
    if (!before_ours) peer();
    if (!warm) {
      engine_cpu.push_back(e.cpu_per_stream);
      engine_loads.push_back(load);
      engine_dropped.push_back(double(e.dropped));
      peer_cpu.push_back(p.cpu_per_stream);
      peer_dropped.push_back(double(p.dropped));
      peer_late.push_back(double(p.late));
    }
    return e.cpu_per_stream;
  };
  const std::vector<double> ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), ours, engine);
  std::vector<double> peer_ratios;
  for (std::size_t i = 0; i < ours_cpu.size() && i < peer_cpu.size(); ++i)
    if (peer_cpu[i] > 0) peer_ratios.push_back(ours_cpu[i] / peer_cpu[i]);
  std::printf("load at the end %.2f\n", vx::bench::LoadAverage());
  for (std::size_t i = 0; i < ours_cpu.size() && i < engine_cpu.size(); ++i)
    std::printf("pair %zu (%s first): %%cpu per stream ours %.2f (load %.2f at its start), engine %.2f (load %.2f), "
                "ours/engine %.3f\n",
                i + 1, i % 2 ? "engine" : "ours", ours_cpu[i], ours_loads[i], engine_cpu[i], engine_loads[i],
                engine_cpu[i] > 0 ? ours_cpu[i] / engine_cpu[i] : 0.0);
  vx::bench::PrintRatio("wall of 36 D1 25 fps panes full screen, client CPU per stream ours/engine's stream links N=36 (<1: ours lighter; target <= 1.2)", ratios);
  vx::bench::PrintRatio("wall of 36 D1 25 fps panes full screen, client CPU per stream ours/in-process decode+convert N=36 (<1: ours lighter)", peer_ratios);
  Show("client %cpu per stream (one core = 100)", ours_cpu);
  Show("engine's stream links %cpu per stream", engine_cpu);
  Show("engine's frames not shown in a run, all 36 streams", engine_dropped);
  Show("peer %cpu per stream", peer_cpu);
  Show("frames not presented in a run, all 36 panes: 40 ms steps the panes ended further behind the devices' "
       "schedule, lost, sent late or shown later (target 0; its parts below)", dropped);
  counted.Show("");
  Show("peer frames not converted in a run, all 36 streams", peer_dropped);
  Show("peer pictures converted an interval or more after their slot in a run", peer_late);
  Show("s from the full-screen switch until it had settled", settle_waits);
  Show("pictures presented per pane per s", presents);
  Show("paints per pane per s", paints);
  Show("RSS MB at the end of a run, each run in a fresh process", rss);
  Show("RSS MB the client added over its fresh process before it started", rss_growth);
  Show("X server %cpu (whole)", xvfb_cpu);
  Show("device simulators %cpu (whole)", sims_cpu);

  return !failed;
}

// The wall's 36 streams and 64 more from four more devices, half recorded by schedule, half
// relayed to viewers, alternated with the engine's own players at N = 100 (each decodes and
// shows its stream: the client decodes only the wall's 36); false when a run failed.
bool HundredStreams(const std::vector<vx::bench::Unit>& units, const std::string& clip, double settle,
                    double seconds, double warm_seconds, pid_t xvfb,
                    std::vector<std::unique_ptr<vx::sim::PySimulator>>* sims) {
  if (!StartDevices(clip, std::vector<int>(kRecordDevices + kRelayDevices, kMoreChannels), sims)) {
    std::fprintf(stderr, "the recording and relayed devices' simulators did not start\n");
    return false;
  }
  const bool smoke = vx::bench::Smoke();
  const double load0 = vx::bench::LoadAverage();
  std::vector<double> cpu, dropped, recorded, record_lost, relayed, relay_lost, relay_streams, rss, viewers_cpu,
      sims_cpu, engine_cpu, engine_dropped;
  WallCounted counted;
  bool failed = false, warm_ours = true, warm_engine = true;
  auto ours = [&] {
    const bool warm = warm_ours;
    warm_ours = false;
    if (warm && smoke) return 1.0;
    const WallFigures f = RunClientProcess(1, settle, warm ? warm_seconds : seconds, xvfb, *sims).front();
    if (!f.ok) failed = true;
    if (!warm) {
      cpu.push_back(f.cpu_per_stream);
      dropped.push_back(f.dropped);
      recorded.push_back(f.recorded);
      record_lost.push_back(f.record_lost);
      relayed.push_back(f.relayed);
      relay_lost.push_back(f.relay_lost);
      relay_streams.push_back(f.relay_streams);
      rss.push_back(f.rss_mb);
      viewers_cpu.push_back(f.viewers_cpu);
      sims_cpu.push_back(f.sims_cpu);
      counted.Add(f);
    }
    return f.cpu_per_stream;
  };
  auto engine = [&] {
    const bool warm = warm_engine;
    warm_engine = false;
    if (warm && smoke) return 1.0;
    const long frames = long((warm ? warm_seconds : seconds) * kRate) + 1;
    const vx::bench::EngineFigures e =
        vx::bench::RunEnginePlayers(kHundred, units, frames, vx::bench::EngineKind::kLink);
    if (!warm) {
      engine_cpu.push_back(e.cpu_per_stream);
      engine_dropped.push_back(double(e.dropped));
    }
    return e.cpu_per_stream;
  };
  const std::vector<double> ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), ours, engine);
  std::printf("%d streams (%d on the wall full screen, %d recorded by schedule, %d relayed to viewers), "
              "runs of %.0f s, load %.2f at the start, %.2f at the end\n",
              kHundred, kPanes, kRecordDevices * kMoreChannels, kRelayDevices * kMoreChannels, seconds, load0,
              vx::bench::LoadAverage());
  vx::bench::PrintRatio("hundred streams, client CPU per stream ours/engine's stream links N=100 (the engine decodes "
                        "all 100, the client the wall's 36)", ratios);
  Show("hundred streams: client %cpu per stream (one core = 100)", cpu);
  Show("hundred streams: engine's stream links N=100 %cpu per stream", engine_cpu);
  Show("hundred streams: engine's frames not shown in a run, all 100", engine_dropped);
  Show("hundred streams: wall frames not presented in a run, all 36 panes, as above (target 0)", dropped);
  counted.Show("hundred streams: ");
  Show("hundred streams: video frames in the recordings of a run", recorded);
  Show("hundred streams: frames missing in the recordings of a run (target 0)", record_lost);
  Show("hundred streams: frames the viewers rebuilt in a run", relayed);
  Show("hundred streams: relayed frames missing or cut in a run (target 0)", relay_lost);
  Show("hundred streams: relayed streams that brought frames (of 32)", relay_streams);
  Show("hundred streams: RSS MB at the end of a run", rss);
  Show("hundred streams: viewers %cpu (whole)", viewers_cpu);
  Show("hundred streams: device simulators %cpu (whole)", sims_cpu);
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--runs") return ClientProcess(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool kept_only = mode == "--kept", hundred_only = mode == "--hundred", wall_only = mode == "--wall";
  const vx::bench::Xvfb xvfb("1920x1080x24");
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no display and no Xvfb\n");
    return 1;
  }
  const bool smoke = vx::bench::Smoke();
  const char* seconds_arg = hundred_only || wall_only ? (argc > 2 ? argv[2] : nullptr)
                                                      : (kept_only ? nullptr : (argc > 1 ? argv[1] : nullptr));
  const double seconds = smoke ? 0.05 : (seconds_arg ? std::max(1.0, std::atof(seconds_arg)) : 60.0);
  const double warm_seconds = smoke ? 0.05 : 10, settle = smoke ? 0 : 3;
  // Long enough for a run's settling and measuring without the clip starting over.
  const std::string clip = vx::bench::D1Clip(VX_BENCH_CLIP_DIR, smoke ? 4 : 90);
  const std::vector<vx::bench::Unit> units = clip.empty() ? std::vector<vx::bench::Unit>{} : vx::bench::ReadUnits(clip);
  if (units.empty()) return 1;
  std::vector<std::unique_ptr<vx::sim::PySimulator>> sims;
  if (!StartDevices(clip, {std::begin(kChannels), std::end(kChannels)}, &sims)) {
    std::fprintf(stderr, "the device simulators did not start\n");
    return 1;
  }
  std::printf("clip %s: %zu units, 704x576, 25 fps; %d panes full screen on 1920x1080; load %.2f\n",
              clip.c_str(), units.size(), kPanes, vx::bench::LoadAverage());

  if (hundred_only) return HundredStreams(units, clip, settle, seconds, warm_seconds, xvfb.pid(), &sims) ? 0 : 1;
  bool failed = !kept_only && !MeasurePairs(units, seconds, warm_seconds, settle, xvfb.pid(), sims);
  if (wall_only) return failed ? 1 : 0;

  // What a start and close of the wall leaves behind: short runs one after another in one
  // process, its RSS at the end of each.
  const int kept_runs = smoke ? 2 : 3;
  const std::vector<WallFigures> one_process =
      RunClientProcess(kept_runs, settle, warm_seconds, xvfb.pid(), sims);
  std::printf("%d runs of %.0f s in one process: RSS MB at the end of each", kept_runs, warm_seconds);
  for (const WallFigures& f : one_process) {
    std::printf(" %.0f", f.rss_mb);
    if (!f.ok) failed = true;
  }
  std::printf("; growth per run after the first:");
  for (std::size_t i = 1; i < one_process.size(); ++i)
    std::printf(" %+.0f", one_process[i].rss_mb - one_process[i - 1].rss_mb);
  std::printf(" (target 0)\n");
  std::printf("the same runs once the wall closed: RSS MB");
  for (const WallFigures& f : one_process) std::printf(" %.0f", f.closed_rss_mb);
  std::printf("; heap in use MB");
  for (const WallFigures& f : one_process) std::printf(" %.1f", f.closed_heap_mb);
  std::printf("\n");
  if (!kept_only) failed = !HundredStreams(units, clip, settle, seconds, warm_seconds, xvfb.pid(), &sims) || failed;
  if (failed) {
    std::fprintf(stderr, "a run did not show 36 panes full screen, or the peer did not decode\n");
    return 1;
  }
  return 0;
}
