// Loopback throughput of SendAll/RecvExact (non-blocking, waiting in poll) against a bare
// blocking write/read loop on the same sizes, and what 64 logged-in silent servers cost:
// threads, resident memory, CPU while idle (heartbeats only).
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net_testing.h"
#include "server/net_server.h"
#include "sim_process.h"
#include "vx/clock.h"
#include "timing/paired.h"
#include "vx/socket.h"

namespace {

using Clock = std::chrono::steady_clock;
// Bytes per run; a smoke moves 4 MiB.
const std::size_t kTotal = vx::bench::Smoke() ? 4u << 20 : 128u << 20;

// Clears O_NONBLOCK and writes the socket's other status flags back as they were.
void MakeBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// MB/s moving kTotal bytes in chunks of size from client to server.
double Run(std::size_t chunk, bool ours) {
  vx::testing::LoopbackPair pair;
  // The plain loops below take n <= 0 as the end, so on a non-blocking socket they would give up
  // at the first EAGAIN.
  if (!ours) {
    MakeBlocking(pair.client);
    MakeBlocking(pair.server);
  }
  std::vector<char> out(chunk, 'x'), in(chunk);
  // Only whole chunks are sent: 128 MiB in 1324-byte chunks makes 101,372 of them and leaves 1,200
  // bytes out, so the rate is computed from count * chunk and not from kTotal.
  const std::size_t count = kTotal / chunk;
  const auto start = Clock::now();
  // Sending needs a thread of its own: once the socket buffers are full, a sender waits until the
  // other end reads.
  std::thread writer([&] {
    for (std::size_t i = 0; i < count; ++i) {
      if (ours) {
        vx::SendAll(pair.client, out.data(), chunk, nullptr);
      } else {
        // send may take only part of the chunk, so done carries the position on. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of SIGPIPE.
        std::size_t done = 0;
        while (done < chunk) {
          ssize_t n = send(pair.client, out.data() + done, chunk - done, MSG_NOSIGNAL);
          if (n <= 0) return;
          done += n;
        }
      }
    }
  });
  for (std::size_t i = 0; i < count; ++i) {
    if (ours) {
      vx::RecvExact(pair.server, in.data(), chunk, nullptr);
    } else {
      std::size_t done = 0;
      while (done < chunk) {
        ssize_t n = read(pair.server, in.data() + done, chunk - done);
        if (n <= 0) break;
        done += n;
      }
    }
  }
  // Joined before the clock is read, so both ends have finished, and before pair and out, which
  // the thread uses, go away.
  writer.join();
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  return count * chunk / s / 1e6;
}

// Matches the name only at the start of a line; atol then skips the blanks and stops at the unit,
// so "VmRSS: 5120 kB" gives 5120. Returns -1 when no line matches.
long StatusField(const char* name) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
  return -1;
}

// User plus system time of all threads of this process; RUSAGE_SELF leaves child processes out.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main() {
  std::printf("SendAll/RecvExact on loopback against a blocking write/read loop, %zu MiB a run\n",
              kTotal >> 20);
  for (std::size_t chunk : {1324u, 16384u, 65536u}) {
    char figure[128];
    std::snprintf(figure, sizeof figure, "loopback %zu-byte chunks MB/s ours/blocking loop (>1: ours faster)",
                  chunk);
    vx::bench::PrintRatio(figure, vx::bench::AlternatedRatios(vx::bench::Pairs(), [&] { return Run(chunk, true); },
                                                              [&] { return Run(chunk, false); }));
  }

  vx::sim::PySimulator sim("devsim.py");
  if (!sim.running()) return 1;
  const long threads0 = StatusField("Threads:"), rss0 = StatusField("VmRSS:");
  std::vector<std::unique_ptr<vx::CNetServer>> servers;
  for (int i = 0; i < 64; ++i) {
    vx::NetServerConfig config;
    config.name = "devsim";
    config.host = "127.0.0.1";
    config.port = static_cast<vx::u16>(sim.Port());
    servers.push_back(std::make_unique<vx::CNetServer>(config));
    if (servers.back()->Connect("admin", "secret") != 0) return 1;
  }
  // Read after all 64 logins, which keeps their cost out of the idle figure.
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  vx::SleepMs(vx::bench::Smoke() ? 200 : 10000);
  // CPU seconds over wall seconds: 0.05 s used in 10 s is 0.005, printed as 0.50 %.
  const double idle = (CpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("64 silent servers: threads %ld (+%ld), RSS %ld kB (+%ld kB), idle CPU %.2f%% of one core\n",
              StatusField("Threads:"), StatusField("Threads:") - threads0, StatusField("VmRSS:"),
              StatusField("VmRSS:") - rss0, idle * 100);
  for (auto& s : servers) s->Close();
  return 0;
}
