// What a peer sends the relay service, against the host backend: a first packet (a login the
// host accepts for a device of the channel count the input's first byte gives), a UDP datagram,
// and the commands of a session that logged in.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../src/host_backend.h"
#include "vx/socket.h"

namespace {

uint32_t g_channels = 4;

int Host(void*, vx::TransRequestInfo* info, void*) {
  if (info->command == vx::CMD_LOGIN) {
    std::memcpy(static_cast<uint8_t*>(info->data) + 32, &g_channels, 4);
  } else if (info->command == vx::EVT_GET_LOGIN_REPLY) {
    const uint32_t length = 356 + 80 * (g_channels % 40);
    if (length > info->data_length) return -1;
    info->data_length = length;
  } else if (info->command == vx::CMD_PARAM && info->data_length != info->value) {
    info->value = info->value % 70000;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  static auto listener = [] {
    auto l = std::make_shared<vx::CBackConListen>(vx::relay::Backend());
    vx::ServiceConfig config{};
    std::strcpy(config.multi_ip, "234.1.1.1");
    config.multi_port = 7000;
    l->Start(config, &Host, nullptr);  // port 0: not listening, but the host is known
    return l;
  }();
  g_channels = data[0] % 40;
  ++data;
  --size;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  vx::PacketHeader header{};
  std::memcpy(&header, data, std::min(size, sizeof header));
  const uint8_t* body = size > sizeof header ? data + sizeof header : nullptr;
  const vx::u32 available = size > sizeof header ? vx::u32(size - sizeof header) : 0;
  if (header.length <= available)
    listener->Dispatch(pair[0], 0x0100007F, 4000, header, body);
  else
    close(pair[0]);
  listener->HandleDatagram(data, vx::u32(size), 0x0100007F, 4000);
  {
    // A session as a login leaves it: the host's partner, then the commands.
    auto session = std::make_shared<vx::CTransInstance>(*listener, "fuzz");
    vx::TransRequestInfo info{};
    info.command = vx::CMD_LOGIN;
    std::vector<vx::u8> reply;
    vx::u32 channels = 0;
    vx::relay::Backend().Login(*session, info, 0, &reply, &channels);
    for (size_t at = 0; at + sizeof header <= size;) {
      std::memcpy(&header, data + at, sizeof header);
      at += sizeof header;
      const vx::u32 length = std::min<vx::u32>(header.length, vx::u32(size - at));
      session->HandleCommand(header.command, data + at, length, header.value);
      at += length;
    }
    session->End();
  }
  close(pair[1]);
  return 0;
}
