// An 8 MiB firmware upgrade of the device simulator with 0 and 1 ms of added delay each way:
// KiB/s against the bound of one outstanding 1024-byte block, 1024 bytes per round trip, with
// the round trip measured to the same simulator (its heartbeat answer) just before each run.
// After a warming run, five runs a delay, the delays alternating; the ratio is the median.
// The delay is netem's on the loopback of a network namespace of the bench's own where the
// kernel has netem; elsewhere a relay in this process holds each direction's bytes that long,
// and the round trip is then an echo's through such a relay.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/packet.h"
#include "server/net_server.h"
#include "sim_process.h"
#include "timing/paired.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::size_t kPackageBytes = vx::bench::Smoke() ? 256u << 10 : 8u << 20;

int Listen(u_short* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 8);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return fd;
}

int Connect(u_short port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// One direction of a delayed connection: what is read goes out delay after it came.
class DelayedPipe {
 public:
  DelayedPipe(int from, int to, std::chrono::microseconds delay)
      : from_(from), to_(to), delay_(delay) {
    reader_ = std::thread([this] { Read(); });
    writer_ = std::thread([this] { Write(); });
  }
  ~DelayedPipe() {
    reader_.join();
    writer_.join();
  }

 private:
  void Read() {
    std::vector<char> buffer(64 << 10);
    for (;;) {
      const ssize_t n = recv(from_, buffer.data(), buffer.size(), 0);
      std::lock_guard<std::mutex> lock(mutex_);
      if (n <= 0) {
        ended_ = true;
        ready_.notify_all();
        return;
      }
      queue_.push_back({Clock::now() + delay_, std::string(buffer.data(), std::size_t(n))});
      ready_.notify_all();
    }
  }
  void Write() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return ended_ || !queue_.empty(); });
      if (queue_.empty()) {
        shutdown(to_, SHUT_WR);
        return;
      }
      Chunk c = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::this_thread::sleep_until(c.due);
      if (!WriteAll(to_, c.bytes.data(), c.bytes.size())) {
        shutdown(from_, SHUT_RD);
        return;
      }
    }
  }

  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };
  int from_, to_;
  std::chrono::microseconds delay_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Chunk> queue_;
  bool ended_ = false;
  std::thread reader_, writer_;
};

// Accepts on a port of its own and joins each connection to the target port through two
// delayed pipes.
class DelayRelay {
 public:
  DelayRelay(u_short target, std::chrono::microseconds delay) : target_(target), delay_(delay) {
    listener_ = Listen(&port_);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        const int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int server = Connect(target_);
        if (server < 0) {
          close(client);
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        fds_.push_back(client);
        fds_.push_back(server);
        pipes_.push_back(std::make_unique<DelayedPipe>(client, server, delay_));
        pipes_.push_back(std::make_unique<DelayedPipe>(server, client, delay_));
      }
    });
  }
  ~DelayRelay() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    pipes_.clear();
    for (int fd : fds_) close(fd);
  }
  u_short port() const { return port_; }

 private:
  u_short target_, port_ = 0;
  std::chrono::microseconds delay_;
  int listener_;
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::unique_ptr<DelayedPipe>> pipes_;
  std::thread thread_;
};

// Answers each 20-byte message with itself.
class Echo {
 public:
  Echo() {
    listener_ = Listen(&port_);
    thread_ = std::thread([this] {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char m[20];
      while (recv(fd, m, sizeof m, MSG_WAITALL) == sizeof m && WriteAll(fd, m, sizeof m)) {
      }
      close(fd);
    });
  }
  ~Echo() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  u_short port() const { return port_; }

 private:
  int listener_;
  u_short port_ = 0;
  std::thread thread_;
};

// The median round trip of a 20-byte message to the echo at port, in ms.
double RoundTripMs(u_short port) {
  const int fd = Connect(port);
  if (fd < 0) return 0;
  std::vector<double> ms;
  char m[20] = {};
  for (int i = 0; i < 200; ++i) {
    const auto t = Clock::now();
    if (!WriteAll(fd, m, sizeof m) || recv(fd, m, sizeof m, MSG_WAITALL) != sizeof m) break;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  close(fd);
  if (ms.empty()) return 0;
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  return ms[ms.size() / 2];
}

// The median round trip of the simulator's heartbeat over its datagram port, in ms: the same
// peer, the same loopback and the same delay as the upgrade's blocks.
double HeartbeatRoundTripMs(u_short port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  timeval wait{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return 0;
  }
  std::vector<double> ms;
  for (vx::u32 i = 0; i < 200; ++i) {
    const vx::PacketHeader h = vx::MakeHeader(vx::CMD_HEARTBEAT, 0, i);  // answered with itself
    const auto t = Clock::now();
    if (send(fd, &h, sizeof h, 0) != ssize_t(sizeof h)) break;
    bool answered = false;
    for (vx::PacketHeader answer{}; !answered;) {  // a late answer of an earlier one is not this one's
      if (recv(fd, &answer, sizeof answer, 0) != ssize_t(sizeof answer)) break;
      answered = answer.command == vx::CMD_HEARTBEAT && answer.value == i;
    }
    if (!answered) break;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  close(fd);
  if (ms.size() < 100) {
    std::fprintf(stderr, "the simulator answered %zu heartbeats of 200\n", ms.size());
    return 0;
  }
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  return ms[ms.size() / 2];
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A namespace of the bench's own whose loopback takes netem; false where the kernel has none
// (the namespace, if made, stays: loopback works there all the same).
bool NetemNamespace() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  if (!Shell("ip link set lo up")) return false;
  return Shell("tc qdisc add dev lo root netem delay 0ms 2>/dev/null");
}

struct Result {
  double seconds = 0;
  int code = -1;
};

// One upgrade of the package through the command port given, to its end.
Result Upgrade(const std::string& package, u_short port) {
  vx::NetServerConfig config;
  config.name = "devsim";
  config.host = "127.0.0.1";
  config.port = port;
  vx::CNetServer server(config);
  if (server.Connect("admin", "secret") != 0) return {};
  std::mutex mutex;
  std::condition_variable done;
  bool ended = false;
  int code = 0;
  const auto start = Clock::now();
  const int started = server.StartUpgrade(package.c_str(), [&](void*, const vx::UpgradeProgress* p) {
    std::lock_guard<std::mutex> lock(mutex);
    if (p->result != 0 || p->total_percent == 100) {
      ended = true;
      code = p->result;
      done.notify_all();
    }
  });
  if (started != 0) return {0, started};
  std::unique_lock<std::mutex> lock(mutex);
  done.wait_for(lock, std::chrono::minutes(5), [&] { return ended; });
  Result r{std::chrono::duration<double>(Clock::now() - start).count(), ended ? code : -5};
  lock.unlock();
  server.Close();
  return r;
}

}  // namespace

int main() {
  const bool netem = NetemNamespace();
  const std::string package = "/tmp/bench_upgrade_" + std::to_string(getpid()) + ".pkg";
  if (!Shell(std::string("'") + vx::sim::PythonInterpreter() + "' '" +
             vx::sim::ToolPath("mkupgrade.py") + "' '" + package + "' --sub firmware:" +
             std::to_string(kPackageBytes) + ":0")) {
    return 1;
  }
  vx::sim::PySimulator sim("devsim.py");
  if (!sim.running()) return 1;
  std::printf("8 MiB upgrade, one 1024-byte block outstanding; delay by %s\n",
              netem ? "netem on the namespace's loopback" : "a relay in this process (no netem here)");
  std::printf("%10s %10s %10s %10s %14s %8s %6s\n", "delay ms", "RTT ms", "ms/block", "KiB/s",
              "1024 B/RTT", "ratio", "result");
  std::vector<double> ratios[2];
  const auto run = [&](int delay_ms, bool counted) {
    Echo echo;
    std::unique_ptr<DelayRelay> to_echo, to_device;
    u_short device_port = u_short(sim.Port());
    double rtt = 0;
    if (netem) {
      Shell("tc qdisc change dev lo root netem delay " + std::to_string(delay_ms) + "ms");
      rtt = HeartbeatRoundTripMs(device_port);
    } else {
      u_short echo_port = echo.port();
      if (delay_ms > 0) {
        const std::chrono::microseconds d(delay_ms * 1000);
        to_echo = std::make_unique<DelayRelay>(echo_port, d);
        to_device = std::make_unique<DelayRelay>(device_port, d);
        echo_port = to_echo->port();
        device_port = to_device->port();
      }
      rtt = RoundTripMs(echo_port);
    }
    const Result r = Upgrade(package, device_port);
    const double kib_s = kPackageBytes / 1024.0 / r.seconds;
    const double bound = 1.0 / (rtt / 1000);  // KiB/s at one KiB per round trip
    std::printf("%10d %10.3f %10.3f %10.0f %14.0f %8.2f %6d%s\n", delay_ms, rtt,
                r.seconds * 1000 / (kPackageBytes / 1024.0), kib_s, bound, kib_s / bound, r.code,
                counted ? "" : "  (warming)");
    std::fflush(stdout);
    if (r.code != 0) return false;
    if (counted && rtt > 0) ratios[delay_ms].push_back(kib_s / bound);
    return true;
  };
  const int delays = vx::bench::Smoke() ? 1 : 2;
  if (!run(0, false)) return 1;
  for (int i = 0; i < vx::bench::Pairs(); ++i)
    for (int k = 0; k < delays; ++k)
      if (!run(delays == 1 ? 0 : (i + k) % 2, true)) return 1;
  for (int d = 0; d < delays; ++d)
    vx::bench::PrintRatio("upgrade KiB/s / one block per round trip, " + std::to_string(d) +
                              " ms each way (1: at the bound)",
                          ratios[d]);
  std::remove(package.c_str());
  return 0;
}
