// What every record-client object shares: one TCP connection to a record server, opened and
// logged in as the record service expects, and a whole-packet send on it.
#pragma once

#include <atomic>

#include "socket/socket_base.h"
#include "vx/event.h"
#include "vx/types.h"

namespace vx::vault {

// Payload caps of the receive paths: a server link takes query answers of up to 16 MiB, a
// file session the largest data reply.
constexpr u32 kLinkPayloadCap = 16u << 20;
constexpr u32 kSessionPayloadCap = 4384;
// Designed waits (scaled in tests).
constexpr u32 kLoginWaitMs = 10000;

class CVaultSocket : public CSocketBase {
 public:
  CVaultSocket();
  ~CVaultSocket() override;

  // The whole buffer on the connection: 20 + payload when whole, else -1 (also once closed).
  int Send(const void* data, u32 length) override;

  // Resolves, connects and logs in: 0, -2 unresolvable or port 0, -7 connect, -9 not sent,
  // -10 no or bad reply (magic and command are checked), -12 or -13 refused. The password's
  // copies are wiped; on failure the connection is closed.
  int Open(const char* host, u16 port, const char* user, const char* password);
  void CloseConnection();

  int fd() const { return fd_.load(); }
  u32 address() const { return address_; }
  u16 port() const { return port_; }
  u32 session_number() const { return session_; }

 protected:
  // Set when the object is being destroyed: sends stop waiting.
  Event closing_{Event::Reset::Manual};
  // Set once the receiving side saw the connection end: sends fail from then on.
  std::atomic<bool> peer_gone_{false};

 private:
  std::atomic<int> fd_{-1};
  u32 address_ = 0;
  u16 port_ = 0;
  u32 session_ = 0;
};

}  // namespace vx::vault
