// A login reply from a device: any bytes must decode or be refused without reading past them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/login.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so reading one byte past the reply is caught.
  std::vector<uint8_t> copy(data, data + size);
  vx::LoginData login;
  if (vx::DecodeLoginReply(copy.data(), copy.size(), &login) == 0) {
    vx::DeviceInfo info = vx::ComposeDeviceInfo(login, 0);
    (void)info;
    std::vector<uint8_t> packet(20 + vx::LoginReplyLength(login.channels));
    uint32_t n = static_cast<uint32_t>(packet.size());
    if (vx::BuildLoginReplyPacket(login, packet.data(), &n) != 1 || n != packet.size())
      __builtin_trap();
  }
  return 0;
}
