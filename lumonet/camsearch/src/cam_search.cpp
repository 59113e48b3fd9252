/*
 * Finds cameras by sending a request over UDP and collecting their replies, and sends one camera
 * its new network settings. A search is one thread for the whole process: StartSearch opens the
 * socket and hands it over, and the thread repeats the request each pass, parses the replies and
 * reports an id once. ConfigDevice instead blocks its caller while a short-lived thread waits for
 * the answer. Both directions share the 23-byte camera header, whose magic and opcode decide
 * whether a datagram is accepted.
 */
#include "camsearch/cam_search.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "camserver/cam_packet.h"
#include "camtext/camtext.h"
#include "vx/bytes.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/socket.h"
#include "vx/thread.h"
#include "vx/trace.h"

namespace lumo {
namespace {

constexpr vx::u32 kConfigWaitMs = 3000;
constexpr int kReceiveBuffer = 0x100000;
constexpr std::size_t kDatagramCapacity = 1024;

// The four bytes after the header count as payload, so payload_length must include them: a search
// request passes 4 and is 27 bytes long.
std::string Datagram(vx::u16 op, vx::u32 payload_length) {
  const CamPacketHeader h = MakeCamHeader(kCamSearchMagic, op, payload_length, false);
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  out += std::string("\0\0\0\1", 4);
  return out;
}

// minimum must be at least the header's 23 bytes, or the copy below reads past the data. The
// header's own length field is not consulted.
bool IsSearchDatagram(const vx::u8* data, std::size_t length, std::size_t minimum, vx::u16 op) {
  if (!data || length < minimum) return false;
  CamPacketHeader h;
  std::memcpy(&h, data, sizeof h);
  return std::memcmp(h.magic, kCamSearchMagic, 4) == 0 && h.op == op;
}

void Dotted(const vx::u8* at, char (&text)[16]) {
  vx::u32 address;
  std::memcpy(&address, at, 4);
  std::memcpy(text, vx::FormatAddress(address).text, sizeof text);
  text[15] = 0;
}

// Up to 13 bytes of text into a zeroed 13-byte field (no terminator at 13 characters).
void Field13(std::string& out, const char* text) {
  char field[13] = {};
  if (text) std::memcpy(field, text, strnlen(text, 13));
  out.append(field, 13);
}

void Address(std::string& out, const char* text) {
  in_addr a{};
  if (text) inet_pton(AF_INET, text, &a);  // a bad text sends 0.0.0.0
  out.append(reinterpret_cast<const char*>(&a.s_addr), 4);
}

// A UDP socket for the broadcasts, bound to the local address (any when none).
int BroadcastSocket(const char* local_address) {
  vx::u32 local = 0;
  if (local_address && *local_address) {
    // A local address that does not resolve fails the call; it does not fall back to any
    // interface.
    local = vx::ResolveHost(local_address);
    if (!local) return vx::kNoSocket;
  }
  int fd = vx::OpenUdp(0, local);
  if (fd < 0) return fd;
  if (!vx::EnableBroadcast(fd) || !vx::SetReceiveBuffer(fd, kReceiveBuffer)) vx::CloseSocket(fd);
  return fd;
}

// The process's one search.
struct SearchState {
  vx::Mutex control;              // starts and stops, one at a time
  vx::Thread thread;
  std::atomic<bool> running{false};  // cleared by the thread as it ends
};

// Never destroyed: the library's unload stops a running search after the process's statics
// are gone.
SearchState& Search() {
  static SearchState& state = *new SearchState;
  return state;
}

// Owns fd and closes it at the end. The ids already reported are kept across passes, so a camera
// that answers each pass reaches the callback once.
void SearchThread(vx::Thread& self, int fd, vx::u32 interval_ms, int passes,
                  CamSearchCallback callback, void* user, CamBroadcastTarget target) {
  const std::string request = MakeSearchRequest();
  const bool endless = passes <= 0;
  if (passes > kCamMaxPasses) passes = kCamMaxPasses;
  ReportedCameras reported;
  std::size_t misdirected = 0;
  vx::Clock& clock = vx::SystemClock();
  vx::u8 datagram[kDatagramCapacity];
  while (!self.StopRequested()) {
    vx::SendDatagram(fd, request.data(), request.size(), target.address, target.port);
    // A pass lasts its interval however many datagrams arrive in it.
    const vx::u32 start = clock.Now();
    for (;;) {
      // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32
      // ms.
      const vx::u32 elapsed = clock.Now() - start;
      if (elapsed >= interval_ms || self.StopRequested()) break;
      const vx::SocketWait w = vx::WaitReadable(fd, interval_ms - elapsed, &self.StopEvent());
      // This leaves only the current pass; the outer loop then tests the stop request.
      if (w == vx::SocketWait::kStopped || w == vx::SocketWait::kError) break;
      if (w != vx::SocketWait::kReadable) continue;
      vx::u32 sender = 0;
      const int n = vx::RecvDatagram(fd, datagram, sizeof datagram, &sender, nullptr);
      CamFound found;
      if (n <= 0 || !ParseSearchReply(datagram, static_cast<std::size_t>(n), &found)) continue;
      if (!AnsweredFromItsAddress(found, sender)) {
        if (++misdirected == 1)
          VX_TRACE("camera search: answers naming an address they did not come from dropped\n");
        continue;
      }
      // Admitted only after the address check, so an id is charged to the address that its reply
      // names.
      const ReportedCameras::Verdict verdict = reported.Admit(sender, found.id);
      if (verdict == ReportedCameras::Verdict::kRefused && reported.refused() == 1)
        VX_TRACE("camera search: ids past the bound of a sender or the search dropped\n");
      if (verdict != ReportedCameras::Verdict::kNew) continue;
      // Runs on the search thread with pointers into a local record, so the callback must copy
      // what it wants to keep.
      if (callback)
        callback(found.id, found.name, found.ip, found.mask, found.gateway, found.dns,
                 found.field1, found.field2, found.port, found.mode, user);
    }
    // With passes at 1 there is one request and one interval of listening, then the search ends.
    if (!endless && --passes <= 0) break;
  }
  vx::CloseSocket(fd);
  // Cleared after the socket is closed, so a caller that sees no search running can open a new
  // one.
  Search().running = false;
}

}  // namespace

std::string MakeSearchRequest() { return Datagram(kCamOpSearch, 4); }

ReportedCameras::Verdict ReportedCameras::Admit(vx::u32 sender, const char* id) {
  std::string key(id, strnlen(id, 13));
  // Tested before the bounds, so a repeated id costs no sender anything, even when the search is
  // full.
  if (ids_.count(key)) return Verdict::kKnown;
  std::size_t& claimed = senders_[sender];
  // A sender with fewer than kFewIds ids may use the whole bound; the others must leave
  // kIdsKeptFree places for senders heard later.
  const std::size_t room = claimed < kFewIds ? kMaxIds : kMaxIds - kIdsKeptFree;
  if (claimed >= kIdsPerSender || ids_.size() >= room) {
    // The lookup above created an entry; without this, refused senders would still grow the map.
    if (claimed == 0) senders_.erase(sender);
    ++refused_;
    return Verdict::kRefused;
  }
  ++claimed;
  ids_.insert(std::move(key));
  return Verdict::kNew;
}

bool ParseSearchReply(const vx::u8* data, std::size_t length, CamFound* found) {
  if (!IsSearchDatagram(data, length, kCamSearchReplyMinimum, kCamOpSearchReply)) return false;
  if (data[23] == 0) return false;  // no id: nothing to report it by, or to configure
  *found = {};
  // An id may fill all 13 bytes; the zeroed record supplies the terminator.
  std::memcpy(found->id, data + 23, 13);
  char utf8[22] = {};
  std::memcpy(utf8, data + 36, 21);
  // 21 bytes of UTF-8 give at most 21 UTF-16 units, so 32 leaves room for the terminator.
  char16_t wide[32];
  Utf8ToUtf16(utf8, wide, 32);
  Utf16ToAnsi(wide, found->name, sizeof found->name);
  Dotted(data + 57, found->ip);
  // Kept in the byte order it arrived in, to be compared with the sender's address.
  std::memcpy(&found->address, data + 57, 4);
  Dotted(data + 61, found->mask);
  Dotted(data + 65, found->gateway);
  Dotted(data + 69, found->dns);
  std::memcpy(found->field1, data + 77, 4);
  std::memcpy(found->field2, data + 81, 4);
  // High byte first, unlike the little-endian header: 0x1F, 0x90 is 8080.
  found->port = static_cast<vx::u32>(data[85]) << 8 | data[86];
  // The mode byte is optional: a reply of 87 bytes ends before it and reads as 0.
  found->mode = length > 87 ? data[87] : 0;
  return true;
}

// The size is 23 header bytes, 4 fixed, three 13-byte fields, four addresses and a 2-byte port: 84
// in all, so the header's length says 61. Appending order is the wire layout.
std::string MakeConfigRequest(const CamConfigRequest& r) {
  std::string out = Datagram(kCamOpConfig, kCamConfigRequestSize - sizeof(CamPacketHeader));
  Field13(out, r.id);
  Field13(out, r.user);
  Field13(out, r.password);
  Address(out, r.ip);
  Address(out, r.mask);
  Address(out, r.gateway);
  Address(out, r.dns);
  out.push_back(static_cast<char>(r.port >> 8));
  out.push_back(static_cast<char>(r.port & 0xFF));
  return out;
}

// Writes result only when the datagram is accepted, so a caller's preset value survives unrelated
// traffic. Codes without a case of their own pass through unchanged.
bool ParseConfigReply(const vx::u8* data, std::size_t length, int* result) {
  if (!IsSearchDatagram(data, length, kCamConfigReplyMinimum, kCamOpConfigReply)) return false;
  const int camera = data[23] | data[24] << 8;
  switch (camera) {
    case 0: *result = 0; break;
    case 1:
    case 5: *result = kConfigBadLogin; break;
    case 6: *result = kConfigRefused; break;
    default: *result = camera; break;
  }
  return true;
}

int StartSearch(vx::u32 interval_ms, int passes, CamSearchCallback callback, void* user,
                const char* local_address, const CamBroadcastTarget& target) {
  SearchState& state = Search();
  vx::MutexGuard lock(state.control);
  if (state.running) return kSearchRunning;
  state.thread.Join();  // the last search's thread, ended
  int fd = BroadcastSocket(local_address);
  if (fd < 0) return kSearchSocketFailed;
  // The capture copies target, but user is only a pointer and must stay valid until the search
  // ends.
  if (!state.thread.Create([=](vx::Thread& self) {
        SearchThread(self, fd, interval_ms, passes, callback, user, target);
      })) {
    int close_fd = fd;
    vx::CloseSocket(close_fd);
    return kSearchNoThread;
  }
  // Set before the thread runs: set afterwards, it could overwrite the clearing by a search that
  // had already ended, and later starts would be refused.
  state.running = true;
  state.thread.Resume();
  return 0;
}

void StopSearch() {
  SearchState& state = Search();
  // Tested before taking the lock, which another thread's stop holds throughout Stop(); the
  // callback must not wait for that.
  if (state.thread.IsCurrent()) {  // from the callback: the thread ends after it
    state.thread.RequestStop();
    return;
  }
  vx::MutexGuard lock(state.control);
  state.thread.Stop();
}

bool SearchRunning() { return Search().running; }

int ConfigDevice(const CamConfigRequest& request, const char* local_address,
                 const CamBroadcastTarget& target) {
  std::string datagram = MakeConfigRequest(request);
  int fd = BroadcastSocket(local_address);
  if (fd < 0) {
    vx::Wipe(datagram.data(), datagram.size());
    return kSearchSocketFailed;
  }
  struct Context {
    // Stays the result when the wait times out or fails.
    int result = kConfigNoReply;
    vx::Event done;
  };
  auto context = std::make_shared<Context>();
  vx::Thread thread;
  const vx::u32 limit = vx::DesignedWait(kConfigWaitMs);
  if (!thread.Create([context, fd, limit](vx::Thread& self) {
        vx::Clock& clock = vx::SystemClock();
        const vx::u32 start = clock.Now();
        vx::u8 reply[kDatagramCapacity];
        for (;;) {
          const vx::u32 elapsed = clock.Now() - start;
          if (elapsed >= limit) break;
          // Waits only for what is left, so unrelated datagrams cannot extend the limit: 1200 ms
          // into 3000, it waits 1800.
          const vx::SocketWait w = vx::WaitReadable(fd, limit - elapsed, &self.StopEvent());
          if (w == vx::SocketWait::kStopped || w == vx::SocketWait::kError) break;
          if (w != vx::SocketWait::kReadable) continue;
          const int n = vx::RecvDatagram(fd, reply, sizeof reply, nullptr, nullptr);
          if (n > 0 && ParseConfigReply(reply, static_cast<std::size_t>(n), &context->result)) break;
        }
        // Reached on every way out of the loop, because the caller waits for it without a limit of
        // its own.
        context->done.Set();
      })) {
    vx::CloseSocket(fd);
    vx::Wipe(datagram.data(), datagram.size());
    return kSearchNoThread;
  }
  thread.Resume();
  vx::SendDatagram(fd, datagram.data(), datagram.size(), target.address, target.port);
  vx::Wipe(datagram.data(), datagram.size());  // it holds the password
  context->done.Wait();
  // The thread reads from fd, so it must have ended before the socket is closed.
  thread.Join();
  vx::CloseSocket(fd);
  return context->result;
}

}  // namespace lumo
