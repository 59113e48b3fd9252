// Camera search and network configuration by UDP broadcast to port 10000: the "LU_I" datagrams,
// their bounded readers, the one search of the process and the configuration call.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "vx/types.h"

namespace lumo {

constexpr vx::u16 kCamSearchPort = 10000;
constexpr vx::u16 kCamOpSearch = 0;
constexpr vx::u16 kCamOpSearchReply = 1;
constexpr vx::u16 kCamOpConfig = 2;
constexpr vx::u16 kCamOpConfigReply = 3;

constexpr std::size_t kCamSearchRequestSize = 27;
constexpr std::size_t kCamSearchReplyMinimum = 87;  // the mode byte at 87 is optional
constexpr std::size_t kCamConfigRequestSize = 84;
constexpr std::size_t kCamConfigReplyMinimum = 25;
constexpr int kCamMaxPasses = 10;

// Results beyond 0.
constexpr int kSearchRunning = -6;
constexpr int kSearchSocketFailed = -7;
constexpr int kSearchNoThread = -5;
constexpr int kConfigNoReply = -1;
constexpr int kConfigRefused = -11;
constexpr int kConfigBadLogin = -12;

// What one search reply tells, as texts for the caller.
struct CamFound {
  char id[14];      // the 13-byte id, terminated
  char name[21];    // in the narrow code page, cut at a character boundary
  char ip[16], mask[16], gateway[16], dns[16];
  vx::u8 field1[4];  // bytes 77 and 81, passed through
  vx::u8 field2[4];
  vx::u32 port;
  vx::u32 mode;      // the byte at 87, 0 when the datagram ends before it
  vx::u32 address;   // the IPv4 address field as sent (network byte order)
};

// The search request.
std::string MakeSearchRequest();
// A search reply, or false for one too short, of another magic or opcode, or without an id.
bool ParseSearchReply(const vx::u8* data, std::size_t length, CamFound* found);

// The ids one search reported, bounded: a sender address claims at most kIdsPerSender of them
// and the search keeps at most kMaxIds, so made-up ids from one host neither grow the list
// without end nor crowd out the cameras of others. The last kIdsKeptFree places take only a
// sender's first kFewIds ids: however many liars came first, a camera not yet heard from
// still finds room. An id is reported once, at the address of its first answer.
class ReportedCameras {
 public:
  static constexpr std::size_t kIdsPerSender = 64;
  static constexpr std::size_t kMaxIds = 1024;
  static constexpr std::size_t kIdsKeptFree = 256;
  static constexpr std::size_t kFewIds = 2;
  enum class Verdict { kNew, kKnown, kRefused };

  // kNew once per id (it is kept), kKnown for a kept id, kRefused past a bound (counted).
  Verdict Admit(vx::u32 sender, const char* id);
  std::size_t size() const { return ids_.size(); }
  std::size_t refused() const { return refused_; }

 private:
  std::set<std::string> ids_;
  std::map<vx::u32, std::size_t> senders_;  // sender -> ids kept for it
  std::size_t refused_ = 0;
};

// Whether a reply came from the address it gives for its camera: one that names another
// host's address is not that camera's answer, whoever sent it.
inline bool AnsweredFromItsAddress(const CamFound& found, vx::u32 sender) {
  return found.address == sender;
}

struct CamConfigRequest {
  const char* id;
  const char* user;
  const char* password;
  const char* ip;
  const char* mask;
  const char* gateway;
  const char* dns;
  vx::u16 port;
};
std::string MakeConfigRequest(const CamConfigRequest& request);
// The camera's result mapped to the library's code; false for a datagram that is no answer.
bool ParseConfigReply(const vx::u8* data, std::size_t length, int* result);

// (id, name, ip, mask, gateway, dns, field 1, field 2, port, address mode, user value), once per
// camera on the search thread; every pointer is valid during the call only.
using CamSearchCallback = void (*)(const char* id, const char* name, const char* ip,
                                   const char* mask, const char* gateway, const char* dns,
                                   const vx::u8* field1, const vx::u8* field2, vx::u32 port,
                                   vx::u32 mode, void* user);

// Where the requests go: the limited broadcast and port 10000 (tests change them).
struct CamBroadcastTarget {
  vx::u32 address = 0xFFFFFFFFu;
  vx::u16 port = kCamSearchPort;
};

// The search of this library. Every pass sends one request and lasts interval ms from it;
// passes above kCamMaxPasses count as that many, 0 or fewer run until StopSearch.
int StartSearch(vx::u32 interval_ms, int passes, CamSearchCallback callback, void* user,
                const char* local_address, const CamBroadcastTarget& target = {});
// Stops a running search and waits for its thread (not from the callback: there it only asks).
void StopSearch();
bool SearchRunning();

// Sends the configuration request and waits up to 3000 ms (a designed wait), however many
// foreign datagrams arrive, for the first answer.
int ConfigDevice(const CamConfigRequest& request, const char* local_address,
                 const CamBroadcastTarget& target = {});

}  // namespace lumo
