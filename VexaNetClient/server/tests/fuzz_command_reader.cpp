// What a device sends on the command connection after the login, read by the command thread:
// any bytes must be read, dispatched or end the connection with one loss notice.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/login.h"
#include "protocol/packet.h"
#include "server/net_server.h"
#include "vx/clock.h"
#include "vx/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;

  // An accepted login with two channels, then the input.
  std::vector<uint8_t> stream(20 + vx::LoginReplyLength(2), 0);
  const vx::PacketHeader reply = vx::MakeHeader(vx::CMD_LOGIN, vx::LoginReplyLength(2), 1);
  std::memcpy(stream.data(), &reply, 20);
  const uint32_t channels = 2;
  std::memcpy(stream.data() + 20 + 108, &channels, 4);
  stream.insert(stream.end(), data, data + size);
  vx::SendAll(pair[1], stream.data(), stream.size(), nullptr);
  shutdown(pair[1], SHUT_WR);

  // The datagram reader sees the same bytes as one datagram.
  vx::NetServerConfig config;
  config.name = "fuzz";
  config.host = "127.0.0.1";
  config.port = 1;
  {
    vx::CNetServer server(config);
    if (server.LoginToDevice(pair[0], "u", "p", false) == 0) {
      const uint32_t start = vx::TickCount();
      while (!server.lost() && vx::TickCount() - start < 2000) vx::SleepMs(1);
    }
    server.HandleDatagram(data, size);
    server.Disconnect();
  }
  close(pair[1]);
  return 0;
}
