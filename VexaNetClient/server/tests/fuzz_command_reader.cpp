// What a device sends on the command connection after the login, read as the command thread
// reads it: any bytes are dispatched or end the reading with one loss notice. The same bytes
// also go through the datagram reader as one datagram.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "server/net_server.h"
#include "vx/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  vx::SendAll(pair[1], data, size, nullptr);
  shutdown(pair[1], SHUT_WR);
  vx::NetServerConfig config;
  config.name = "fuzz";
  config.host = "127.0.0.1";
  config.port = 1;
  {
    vx::CNetServer server(config);
    server.ReadCommands(pair[0]);
    if (!server.lost()) __builtin_trap();  // the end of the stream is always a loss
    server.HandleDatagram(data, size);
  }
  close(pair[0]);
  close(pair[1]);
  return 0;
}
