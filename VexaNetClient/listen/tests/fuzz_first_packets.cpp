// What a peer sends a listening service: the bytes are a first packet (header and body, as the
// accept thread hands it to a worker), a UDP datagram, and the commands of an established
// session. The host allows everything; logins and registrations find no device.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "listen/back_con_listen.h"
#include "vx/socket.h"

namespace {

class NoDevices : public vx::ListenBackend {
 public:
  bool Login(vx::CTransInstance&, vx::TransRequestInfo&, vx::u32, std::vector<vx::u8>*,
             vx::u32*) override {
    return false;
  }
  bool AttachDevice(vx::CBackConListen&, int fd, vx::u32, vx::TransRequestInfo&, bool) override {
    vx::CloseSocket(fd);
    return false;
  }
};

int Allow(void*, vx::TransRequestInfo*, void*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  static NoDevices backend;
  static auto listener = [] {
    auto l = std::make_shared<vx::CBackConListen>(backend);
    vx::ServiceConfig config{};
    std::strcpy(config.multi_ip, "234.1.1.1");
    config.multi_port = 7000;
    l->Start(config, &Allow, nullptr);  // port 0: not listening, but the host is known
    return l;
  }();
  // A pending request of each kind, so back-connections can match.
  std::vector<std::shared_ptr<vx::PendingRequest>> pending;
  for (int kind = 0; kind < 3; ++kind) {
    auto r = std::make_shared<vx::PendingRequest>();
    r->kind = vx::PendingRequest::Kind(kind);
    std::memcpy(r->name, "fuzz", 4);
    r->device_address = 0x0100007F;
    r->build = [](int&) { return 0; };
    r->registered = true;
    listener->AddRequest(r);
    pending.push_back(r);
  }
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
    vx::CTransInstance session(*listener, "fuzz");
    for (size_t at = 0; at + sizeof header <= size;) {
      std::memcpy(&header, data + at, sizeof header);
      at += sizeof header;
      const vx::u32 length = std::min<vx::u32>(header.length, vx::u32(size - at));
      session.HandleCommand(header.command, data + at, length, header.value);
      at += length;
    }
  }
  for (const auto& r : pending) listener->RemoveRequest(r.get());
  close(pair[1]);
  return 0;
}
