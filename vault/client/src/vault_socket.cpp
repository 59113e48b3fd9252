/*
 * Connects to a record server and logs in on the new connection, all in the calling thread before
 * Open returns. Open stores the descriptor first, because the login goes out through Send, which
 * reads it from there. The reply is then awaited for one limited time. A failed login and the
 * destructor both give the descriptor back through CloseConnection.
 */
#include "vault_socket.h"

#include <cstring>

#include "vault_protocol/framing.h"
#include "vault_protocol/records.h"
#include "vx/bytes.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"

namespace vx::vault {

CVaultSocket::CVaultSocket() = default;

CVaultSocket::~CVaultSocket() { CloseConnection(); }

int CVaultSocket::Send(const void* data, u32 length) {
  const int fd = fd_.load();
  if (fd < 0 || peer_gone_.load()) return -1;
  const int sent = SendAll(fd, data, length, &closing_);
  // A partial send counts as failure too, so a caller has to compare with the full length only.
  return sent == int(length) ? sent : -1;
}

void CVaultSocket::CloseConnection() {
  // The exchange gives the descriptor to one caller, so a second close, as by the destructor after
  // a refused login, finds -1 and does nothing.
  int fd = fd_.exchange(-1);
  if (fd >= 0) CloseSocket(fd);
}

int CVaultSocket::Open(const char* host, u16 port, const char* user, const char* password) {
  const u32 address = host && *host ? ResolveHost(host) : 0;
  if (address == 0 || port == 0) return ERR_PARAM;
  address_ = address;
  port_ = port;
  const int fd = ConnectWithTimeout(address, port, 0);
  if (fd < 0) return ERR_SOCKET;
  fd_.store(fd);

  // Built in place so that no copy of the password outlives the send.
  u8 packet[kHeaderSize + sizeof(LoginRequest)];
  const PacketHeader head = MakeHeader(CMD_VAULT_LOGIN, sizeof(LoginRequest), 0);
  std::memcpy(packet, &head, kHeaderSize);
  auto* login = reinterpret_cast<LoginRequest*>(packet + kHeaderSize);
  CopyText(login->user, sizeof login->user, user ? user : "");
  CopyText(login->password, sizeof login->password, password ? password : "");
  const int sent = Send(packet, sizeof packet);
  Wipe(packet, sizeof packet);
  if (sent != int(sizeof packet)) {
    CloseConnection();
    return ERR_SEND;
  }
  // The reply has no payload; whatever comes is read and dropped (within the link's cap).
  PacketReader reader(kLinkPayloadCap);
  const u32 wait = DesignedWait(kLoginWaitMs);
  const PacketReader::Result got = reader.ReadWithin(fd, &closing_, wait);
  // Stays -10 for a timeout, a broken header, another command or an unlisted status.
  int result = ERR_NO_REPLY;
  if (got == PacketReader::Result::kComplete && reader.header().command == CMD_VAULT_LOGIN) {
    switch (reader.header().status) {
      case kLoginAccepted:
        session_ = reader.header().value;
        result = 0;
        break;
      case kLoginRefusedUser:
      case kLoginRefused:
        result = ERR_USER_PASSWORD;
        break;
      case kLoginRefusedOther:
        result = ERR_USER_FULL;
        break;
      default:
        break;
    }
  }
  if (result != 0) CloseConnection();
  return result;
}

}  // namespace vx::vault
