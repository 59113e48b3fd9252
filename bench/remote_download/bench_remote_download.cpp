// Download of a remote record file from the device simulator, one 4096-byte block in flight:
// MB/s against the bound of 4096 bytes per round trip, at 0, 1 and 5 ms of added round trip,
// for the library's download (CDownloadRecFile writing a .vxr) and for a bare peer: a blocking
// loop of the same 0x8015 reads on a socket of its own, to the same simulator in the same run.
// The round trip is netem's on the loopback of a namespace of the bench's own where the kernel
// has netem; elsewhere the simulator holds each read reply that long. The round trip of the
// bound is measured in the run: the median of 1-byte reads on the same path.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "remote/remote_files.h"
#include "server/net_server.h"
#include "sim_process.h"
#include "timing/paired.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kName = "ch01/bench.vxr";

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A namespace of the bench's own whose loopback takes netem; false where the kernel has none.
bool NetemNamespace() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  if (!Shell("ip link set lo up")) return false;
  return Shell("tc qdisc add dev lo root netem delay 0ms 2>/dev/null");
}

bool WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t n) {
  return n == 0 || recv(fd, data, n, MSG_WAITALL) == ssize_t(n);
}

// The bare peer: a blocking socket, one request written whole, its reply read whole.
class BarePeer {
 public:
  explicit BarePeer(u_short port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~BarePeer() {
    if (fd_ >= 0) {
      Ask(vx::kFileClose, 0, 0);
      close(fd_);
    }
  }
  // The open: the data's end (the index offset), or 0.
  vx::u32 Open() {
    if (!Ask(vx::kFileOpen, 0, 0) || !Reply()) return 0;
    if (reply_.size() < sizeof(vx::RemoteFileRequest) + sizeof(vx::VxrHeader)) return 0;
    vx::VxrHeader header;
    std::memcpy(&header, reply_.data() + sizeof(vx::RemoteFileRequest), sizeof header);
    return header.index_offset;
  }
  // One read: the block's length, or 0.
  vx::u32 Read(vx::u32 position, vx::u32 length) {
    if (!Ask(vx::kFileRead, position, length) || !Reply()) return 0;
    return vx::u32(reply_.size() - sizeof(vx::RemoteFileRequest));
  }
  bool ok() const { return fd_ >= 0; }

 private:
  bool Ask(vx::u32 operation, vx::u32 position, vx::u32 length) {
    struct {
      vx::PacketHeader header;
      vx::RemoteFileRequest request;
    } __attribute__((packed)) m;
    m.request = vx::MakeRemoteRequest(vx::kFileRecord, operation, kName, position, length);
    m.header = vx::MakeHeader(vx::CMD_FILE_DATA, sizeof m.request, 0);
    return WriteAll(fd_, &m, sizeof m);
  }
  bool Reply() {
    vx::PacketHeader header;
    if (!ReadAll(fd_, &header, sizeof header) || !vx::HasMagic(header) ||
        header.length > (2u << 20))
      return false;
    reply_.resize(header.length);
    return ReadAll(fd_, reply_.data(), header.length);
  }
  int fd_ = -1;
  std::vector<vx::u8> reply_;
};

// The median round trip of a 1-byte read, in ms.
double RoundTripMs(u_short port) {
  BarePeer peer(port);
  if (!peer.ok() || peer.Open() == 0) return 0;
  std::vector<double> ms;
  for (int i = 0; i < 100; ++i) {
    const auto t = Clock::now();
    if (peer.Read(140, 1) != 1) break;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  if (ms.empty()) return 0;
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  return ms[ms.size() / 2];
}

struct Run {
  double seconds = 0;
  vx::u64 bytes = 0;
  bool ok = false;
};

Run Bare(u_short port) {
  Run r;
  const auto start = Clock::now();
  BarePeer peer(port);
  const vx::u32 end = peer.ok() ? peer.Open() : 0;
  if (end <= 140) return r;
  vx::u32 at = 140;
  while (at < end) {
    const vx::u32 n = peer.Read(at, std::min<vx::u32>(end - at, vx::kRemoteBlock));
    if (n == 0) return r;
    at += n;
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.bytes = end - 140;
  r.ok = true;
  return r;
}

// The library's download, from its connection to its end; the bare peer's time counts its
// connection and open too.
Run Ours(vx::CNetServer& server, const std::string& local) {
  Run r;
  std::unique_ptr<vx::CDownloadRecFile> download;
  const auto start = Clock::now();
  if (vx::DownloadByName(server, kName, local.c_str(), vx::kRecordVxr, nullptr, 0, nullptr,
                         &download) != 0)
    return r;
  int percent = 0;
  while (download->GetProgress(&percent) == 0 && percent != -1)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.bytes = download->header().index_offset - 140;
  r.ok = percent == -1;
  download->Stop();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = vx::bench::Smoke();
  const int repeat = smoke ? 5 : (argc > 1 ? std::atoi(argv[1]) : 200);  // clip repeats: about 4 MB
  const bool netem = NetemNamespace();
  const std::string base = "/tmp/bench_remote_download_" + std::to_string(getpid());
  const std::string clips = base + "_clips", vxr = base + ".vxr", local = base + "_local";
  const std::string python = std::string("'") + vx::sim::PythonInterpreter() + "' '";
  if (!Shell("bash '" + vx::sim::ToolPath("make_stream_clips.sh") + "' '" + clips + "'") ||
      !Shell(python + vx::sim::ToolPath("vxrgen.py") + "' --clip '" + clips +
             "/stream.h264' --repeat " + std::to_string(repeat) + " --out '" + vxr +
             "' > /dev/null")) {
    return 1;
  }
  vx::sim::PySimulator sim("devsim.py");
  if (!sim.running()) return 1;
  const u_short port = u_short(sim.Port());
  if (!sim.Steer("{\"cmd\":\"files\",\"files\":{\"" + std::string(kName) + "\":\"" + vxr + "\"}}"))
    return 1;
  std::shared_ptr<vx::CNetServer> server;
  if (vx::LoginForFiles("127.0.0.1", port, "admin", "secret", &server) != 0) return 1;
  std::printf("remote .vxr download, one 4096-byte block in flight; round trip added by %s\n",
              netem ? "netem on the namespace's loopback"
                    : "the simulator holding each read reply (no netem here)");
  std::printf("%8s %8s %12s %9s %9s %9s %9s %9s\n", "add ms", "RTT ms", "4096/RTT", "MB",
              "ours MB/s", "ratio", "bare MB/s", "ratio");
  for (int delay_ms : {0, 1, 5}) {
    if (smoke && delay_ms > 0) break;
    if (netem) {
      // Half each way: one round trip of delay_ms.
      Shell("tc qdisc change dev lo root netem delay " + std::to_string(delay_ms * 500) + "us");
    } else {
      sim.Steer("{\"cmd\":\"files\",\"reply_delay_ms\":" + std::to_string(delay_ms) + "}");
    }
    const double rtt = RoundTripMs(port);
    // Alternated pairs, ours against the bare peer, after one warming run of each.
    const auto mbs = [](const Run& r) { return r.ok ? r.bytes / r.seconds / 1e6 : 0.0; };
    std::vector<double> ours, bare;
    double megabytes = 0;
    const auto ratios = vx::bench::AlternatedRatios(
        vx::bench::Pairs(),
        [&] {
          const Run r = Ours(*server, local);
          megabytes = r.bytes / 1e6;
          ours.push_back(mbs(r));
          return ours.back();
        },
        [&] {
          bare.push_back(mbs(Bare(port)));
          return bare.back();
        });
    ours.erase(ours.begin());  // the warming runs
    bare.erase(bare.begin());
    const double bound = 4096.0 / (rtt / 1000) / 1e6;  // MB/s
    const double ours_mbs = vx::bench::SpreadOf(ours).median, bare_mbs = vx::bench::SpreadOf(bare).median;
    std::printf("%8d %8.3f %12.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", delay_ms, rtt, bound,
                megabytes, ours_mbs, ours_mbs / bound, bare_mbs, bare_mbs / bound);
    vx::bench::PrintRatio("remote download MB/s ours/bare peer, round trip +" +
                              std::to_string(delay_ms) + " ms (>1: ours faster)",
                          ratios);
  }
  server->Close();
  Shell("rm -rf '" + clips + "' '" + vxr + "' '" + local + ".vxr'");
  return 0;
}
