#include "net_testing.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>

#include "vx/sanitizer.h"
#if defined(VX_ASAN) || defined(VX_TSAN)
// The sanitizer runtimes' count of live heap bytes (their header does not come with g++).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace vx::testing {

u32 Loopback() { return htonl(INADDR_LOOPBACK); }

LoopbackPair::LoopbackPair() {
  listener = ListenTcp(Loopback(), 0, 4);
  client = ConnectTcp(Loopback(), LocalPort(listener), 0, 2000, nullptr);
  if (WaitReadable(listener, 2000, nullptr) == SocketWait::kReadable) server = AcceptTcp(listener);
}

LoopbackPair::~LoopbackPair() {
  CloseSocket(client);
  CloseSocket(server);
  CloseSocket(listener);
}

namespace {

// The first port of the kernel's ephemeral range (ports it picks for unbound sockets).
unsigned EphemeralLow() {
  unsigned low = 32768;
  if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (fscanf(f, "%u", &low) != 1) low = 32768;
    fclose(f);
  }
  return low;
}

// Whether a service could listen on port now, on any address, as the services do: TCP and UDP.
bool FreeForServices(u16 port) {
  int tcp = ListenTcp(0, port, 1), udp = OpenUdp(port);
  const bool free = tcp != kNoSocket && udp != kNoSocket;
  CloseSocket(tcp);
  CloseSocket(udp);
  return free;
}

// The claim on port: an abstract name in this network namespace, gone with the program.
bool Claim(u16 port) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const int n = snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "vx-test-port-%u", unsigned(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n)) != 0) {
    close(fd);
    return false;
  }
  return true;  // held open until the program ends
}

}  // namespace

u16 ReservedPort() {
  static std::mutex lock;
  static unsigned next = 0;
  std::lock_guard<std::mutex> guard(lock);
  const unsigned high = EphemeralLow();
  const unsigned low = high > 13024 ? high - 12000 : 1024;
  if (high <= low) return 0;
  const unsigned count = high - low;
  // Programs start at places of their own, so they seldom try each other's claims.
  if (next == 0) next = unsigned(getpid()) * 7919u;
  for (unsigned tried = 0; tried < count; ++tried) {
    const u16 port = u16(low + next++ % count);
    if (FreeForServices(port) && Claim(port)) return port;
  }
  return 0;
}

bool InTestNamespace() {
  // tests/netns/netns.sh names the namespace it runs a program in; it must be the one we are in.
  const char* name = getenv("VX_NETNS");
  if (!name || !*name || strchr(name, '/')) return false;
  const std::string bound = std::string("/run/netns/") + name;
  struct stat self{}, ns{};
  if (stat("/proc/self/ns/net", &self) != 0 || stat(bound.c_str(), &ns) != 0) return false;
  return self.st_ino == ns.st_ino && self.st_dev == ns.st_dev;
}

namespace {

// A row of the kernel's TCP socket list (/proc/net/tcp): addresses as the kernel holds them
// (network order read as a host word), ports in host order.
struct TcpRow {
  unsigned local_address, local_port, remote_address, remote_port, state, unread;
};
constexpr unsigned kTcpEstablished = 1, kTcpSynSent = 2, kTcpListen = 10;

template <typename F>
void ForEachTcpSocket(F each) {
  FILE* f = fopen("/proc/net/tcp", "r");
  if (!f) return;
  char line[512];
  if (!fgets(line, sizeof line, f)) line[0] = 0;  // the column names
  while (fgets(line, sizeof line, f)) {
    TcpRow r{};
    if (sscanf(line, " %*d: %8X:%4X %8X:%4X %2X %*8X:%8X", &r.local_address, &r.local_port,
               &r.remote_address, &r.remote_port, &r.state, &r.unread) == 6)
      each(r);
  }
  fclose(f);
}

}  // namespace

std::vector<u16> UnansweredConnects(u16 port) {
  std::vector<u16> ports;
  ForEachTcpSocket([&](const TcpRow& r) {
    if (r.remote_address == Loopback() && r.remote_port == port && r.state == kTcpSynSent)
      ports.push_back(u16(r.local_port));
  });
  return ports;
}

std::size_t UnreadBytes(u16 port) {
  std::size_t unread = 0;
  ForEachTcpSocket([&](const TcpRow& r) {
    if (r.remote_address == Loopback() && r.remote_port == port && r.state == kTcpEstablished)
      unread += r.unread;
  });
  return unread;
}

std::size_t AcceptQueue(u16 port) {
  std::size_t queued = 0;
  // A listening socket's receive queue is its count of connections not yet accepted.
  ForEachTcpSocket([&](const TcpRow& r) {
    if (r.local_port == port && r.state == kTcpListen) queued += r.unread;
  });
  return queued;
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
    --n;  // the listing's own
  }
  return n;
}

std::size_t ResidentBytes() {
  unsigned long pages = 0, resident = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%lu %lu", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t HeapInUse() {
#if defined(VX_ASAN) || defined(VX_TSAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

FullListener::FullListener() {
  listener = ListenTcp(Loopback(), 0, 0);
  // Connect until one is not answered: the queue is full from then on.
  for (int i = 0; i < 16; ++i) {
    int fd = ConnectTcp(Loopback(), port(), 0, 150, nullptr);
    if (fd == kNoSocket) break;
    queued.push_back(fd);
  }
}

FullListener::~FullListener() {
  for (int& fd : queued) CloseSocket(fd);
  CloseSocket(listener);
}

}  // namespace vx::testing
