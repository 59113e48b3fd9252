/*
 * Finds devices over multicast and sends new network settings to one of them. Start opens a group
 * socket and hands it to a thread, where Run sends requests and reports a device once by its MAC,
 * until its passes are used up, the socket fails or Stop asks; End then closes the socket.
 * Configure opens a socket of its own and takes no lock, so it can run beside a search. Both put a
 * datagram through the same test before reading its contents, since requests and other devices'
 * answers reach the group too.
 */
#include "search/search.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "vx/bytes.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"

namespace vx {
namespace {

// Must hold the largest record read from a datagram, the 392-byte search reply.
constexpr std::size_t kDatagramMax = 1024;

// A reply of the family: the magic, bit 0 of the header value, the sub-header's type.
bool IsReply(const u8* data, std::size_t size, std::size_t minimum, u32 type) {
  // The size comes first: both minimums in use, 392 and 168, cover the header and the type read
  // below.
  if (!data || size < minimum) return false;
  PacketHeader h;
  std::memcpy(&h, data, sizeof h);
  // Offset 24 is the 20-byte header plus 4 bytes into the sub-header. The bit test drops search
  // requests, which carry the header value 0.
  return HasMagic(h) && (h.value & 1) && Le32(data + 24) == type;
}

// Copies at most N - 1 characters and then terminates, so a field that fills its width without a
// zero still ends properly: 16 address characters fit a char[17].
template <std::size_t N>
void Text(char (&out)[N], const char* field, std::size_t size) {
  const std::string_view t = ReadText(field, size);
  std::memcpy(out, t.data(), std::min(t.size(), N - 1));
  out[std::min(t.size(), N - 1)] = 0;
}

void Field(char* field, std::size_t size, const char* text) { CopyText(field, size, text ? text : ""); }

// The interface of a dotted local address, 0 for the system's choice; false when it names none.
bool InterfaceAddress(const char* local, u32* out) {
  *out = 0;
  if (!local || !*local) return true;
  *out = ResolveHost(local);
  // A result of 0 means failure here, which is why the empty address is handled before it.
  return *out != 0;
}

// The shared search and configuration socket: port 54321 on every address (a socket bound to
// a unicast address would not see the group's datagrams here), the group joined on the chosen
// interface, multicast sent from it with TTL 8.
int OpenGroupSocket(u32 interface_address) {
  int fd = OpenUdp(kSearchPort, 0, true);
  if (fd == kNoSocket) return kNoSocket;
  if (!JoinMulticast(fd, SearchGroup(), interface_address)) {
    CloseSocket(fd);
    return kNoSocket;
  }
  // The group is already joined at this point, so this failure has to leave it before closing.
  if (!SetMulticastSend(fd, kSearchTtl, interface_address) || !SetReceiveBuffer(fd, DeviceSearch::kReceiveBuffer)) {
    LeaveMulticast(fd, SearchGroup(), interface_address);
    CloseSocket(fd);
    return kNoSocket;
  }
  return fd;
}

void CloseGroupSocket(int& fd, u32 interface_address) {
  LeaveMulticast(fd, SearchGroup(), interface_address);
  CloseSocket(fd);
}

}  // namespace

u32 SearchGroup() { return inet_addr(kSearchGroupText); }

SearchRequest MakeSearchRequest() {
  SearchRequest r;
  r.header = MakeHeader(CMD_PARAM, sizeof r.sub, 0);
  r.sub = ParamSubHeader{0, kParamSearch, 0, 0};
  return r;
}

bool ReadSearchReply(const u8* data, std::size_t size, FoundDevice* out) {
  // On a mismatch *out is left as it was; it is written only once the whole record has been read.
  if (!IsReply(data, size, sizeof(SearchReply), kParamSearch)) return false;
  SearchReply r;
  std::memcpy(&r, data, sizeof r);
  FoundDevice d;
  d.device_type = r.device.device_type;
  Text(d.name, r.device.name, sizeof r.device.name);
  Text(d.serial, r.device.serial, sizeof r.device.serial);
  d.channel_count = r.device.channel_count;
  d.address_mode = r.network.address_mode;
  Text(d.ip, r.network.ip, sizeof r.network.ip);
  Text(d.mask, r.network.mask, sizeof r.network.mask);
  Text(d.gateway, r.network.gateway, sizeof r.network.gateway);
  Text(d.dns, r.network.dns, sizeof r.network.dns);
  Text(d.multicast, r.network.multicast_group, sizeof r.network.multicast_group);
  d.data_port = r.network.data_port;
  d.multicast_port = r.network.multicast_port;
  d.web_port = r.network.web_port;
  std::memcpy(d.mac, r.network.mac, 6);
  *out = d;
  return true;
}

bool ReadConfigReply(const u8* data, std::size_t size, const u8 mac[6], u32* result) {
  // The group carries answers meant for others, so only one with the target's MAC counts.
  if (!mac || !IsReply(data, size, kConfigReplyMinimum, kParamConfigure) ||
      std::memcmp(data + kConfigReplyMac, mac, 6) != 0)
    return false;
  *result = Le32(data + kConfigReplyResult);
  return true;
}

ConfigRequest MakeConfigRequest(const ConfigSettings& s) {
  ConfigRequest r;
  // Clears everything first, so the fields not set below go out as zeros.
  std::memset(&r, 0, sizeof r);
  r.header = MakeHeader(CMD_PARAM, 4, 0);
  // The data length is what follows both headers: 264 - 20 - 16 = 228.
  r.sub = ParamSubHeader{sizeof r - sizeof r.header - sizeof r.sub, kParamConfigure, 0, 0};
  Field(r.text1, sizeof r.text1, s.text1);
  Field(r.text2, sizeof r.text2, s.text2);
  Field(r.text3, sizeof r.text3, s.text3);
  r.network.address_mode = s.address_mode;
  Field(r.network.ip, sizeof r.network.ip, s.ip);
  Field(r.network.mask, sizeof r.network.mask, s.mask);
  Field(r.network.gateway, sizeof r.network.gateway, s.gateway);
  Field(r.network.dns, sizeof r.network.dns, s.dns);
  Field(r.network.multicast_group, sizeof r.network.multicast_group, s.multicast);
  // The ports travel as 16 bits, so the caller must keep them within 0 to 65535.
  r.network.data_port = static_cast<u16>(s.data_port);
  r.network.multicast_port = static_cast<u16>(s.multicast_port);
  r.network.web_port = static_cast<u16>(s.web_port);
  if (s.mac) std::memcpy(r.network.mac, s.mac, 6);
  return r;
}

int DeviceSearch::Start(u32 interval_ms, u32 passes, SearchCallback callback, std::uintptr_t user,
                        const char* local_address) {
  std::lock_guard lock(mutex_);
  // Stays busy until End has run, even after a Stop from the callback. This also keeps the
  // callback from reaching the join below and waiting for its own thread.
  if (running_.load()) return ERR_BUSY;
  thread_.Join();  // a search that ended by itself
  u32 interface_address = 0;
  if (!InterfaceAddress(local_address, &interface_address)) return ERR_SOCKET;
  int fd = OpenGroupSocket(interface_address);
  if (fd == kNoSocket) return ERR_SOCKET;
  fd_ = fd;
  interface_ = interface_address;
  // Set before the thread starts, as are the socket fields: a thread that ends at once would
  // otherwise have its false overwritten.
  running_ = true;
  const bool started = thread_.Start([=, this](Thread& self) {
    Run(self, fd, interval_ms, passes, callback, user);
    End();
  });
  // Without a thread nobody else would run End, so the socket is closed and the state reset here.
  if (!started) {
    End();
    return ERR_THREAD;
  }
  return 0;
}

void DeviceSearch::End() {
  std::lock_guard lock(end_mutex_);
  // End can run twice for one search, from the thread and from Stop, and relies on fd_ reading
  // kNoSocket after a close.
  if (fd_ != kNoSocket) CloseGroupSocket(fd_, interface_);
  running_ = false;
}

int DeviceSearch::Stop() {
  std::lock_guard lock(mutex_);
  thread_.Stop();  // from the search callback itself only a request: the thread ends next
  // A thread stopped before its body ran leaves the socket to us.
  if (!thread_.IsCurrent() && !thread_.Joinable()) End();
  return 0;
}

void DeviceSearch::Run(Thread& self, int fd, u32 interval_ms, u32 passes, SearchCallback callback,
                       std::uintptr_t user) {
  // Lives for one search: answers to repeated requests are reported once, and a new search reports
  // every device afresh.
  std::set<std::array<u8, 6>> reported;
  // With 3 passes, requests go out at the start and after the first and second interval, and the
  // search ends after the third.
  u32 left = std::min(passes, kMaxPasses);
  const SearchRequest request = MakeSearchRequest();
  const u32 group = SearchGroup();
  SendDatagram(fd, &request, sizeof request, group, kSearchPort);
  // Each pass lasts its interval; datagrams arriving meanwhile do not lengthen it.
  u32 pass_start = TickCount();
  u8 buffer[kDatagramMax];
  while (!self.StopRequested()) {
    const u32 elapsed = TickCount() - pass_start;
    if (elapsed >= interval_ms) {
      if (--left == 0) break;  // a count of 0 wraps: the search runs until stopped
      SendDatagram(fd, &request, sizeof request, group, kSearchPort);
      pass_start = TickCount();
      continue;
    }
    // Waits only for the rest of the pass: 300 ms into a 1000 ms interval leaves 700. The stop
    // event cuts the wait short, so Stop need not sit it out.
    const SocketWait ready = WaitReadable(fd, interval_ms - elapsed, &self.StopEvent());
    if (ready == SocketWait::kStopped || ready == SocketWait::kError) break;
    if (ready != SocketWait::kReadable) continue;
    for (;;) {
      const int n = RecvDatagram(fd, buffer, sizeof buffer, nullptr, nullptr);
      // Checked after each receive, so once the callback has called Stop no further device is
      // reported.
      if (n < 0 || self.StopRequested()) break;
      FoundDevice d;
      if (!callback || !ReadSearchReply(buffer, static_cast<std::size_t>(n), &d)) continue;
      std::array<u8, 6> mac;
      std::memcpy(mac.data(), d.mac, 6);
      // At the limit new devices are dropped, but the loop goes on emptying the socket.
      if (reported.count(mac) || reported.size() >= kMaxDevices) continue;
      reported.insert(mac);
      callback(d.device_type, d.name, d.serial, d.ip, d.mac, d.web_port, d.data_port, d.mask,
               d.gateway, d.multicast, d.dns, d.multicast_port, d.channel_count, d.address_mode,
               user);
    }
  }
}

int DeviceSearch::Configure(const ConfigSettings& settings, const char* local_address) {
  if (!settings.mac) return ERR_PARAM;
  u32 interface_address = 0;
  if (!InterfaceAddress(local_address, &interface_address)) return ERR_SOCKET;
  int fd = OpenGroupSocket(interface_address);
  if (fd == kNoSocket) return ERR_SOCKET;
  const ConfigRequest request = MakeConfigRequest(settings);
  // Stands when the send fails or is short, and when the time runs out without an answer.
  int result = ERR_FAIL;
  if (SendDatagram(fd, &request, sizeof request, SearchGroup(), kSearchPort) == int(sizeof request)) {
    // One deadline from the send: datagrams that are not the answer do not extend it.
    const u32 wait = DesignedWait(kConfigWaitMs);
    const u32 start = TickCount();
    u8 buffer[kDatagramMax];
    bool answered = false;
    while (!answered) {
      const u32 elapsed = TickCount() - start;
      if (elapsed >= wait) break;
      const SocketWait ready = WaitReadable(fd, wait - elapsed, nullptr);
      if (ready == SocketWait::kError) break;
      // A timeout goes back to the elapsed check, which ends the loop.
      if (ready != SocketWait::kReadable) continue;
      int n;
      while (!answered && (n = RecvDatagram(fd, buffer, sizeof buffer, nullptr, nullptr)) >= 0) {
        u32 device_result = 0;
        if (ReadConfigReply(buffer, static_cast<std::size_t>(n), settings.mac, &device_result)) {
          // The device's own result word becomes the return value, so it shares its range with the
          // ERR_ codes.
          result = static_cast<int>(device_result);
          answered = true;
        }
      }
    }
  }
  CloseGroupSocket(fd, interface_address);
  return result;
}

}  // namespace vx
