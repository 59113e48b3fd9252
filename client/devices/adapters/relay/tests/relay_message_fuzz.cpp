// Messages decoded by the relay adapter for a relayed camera: code and value from the first 8
// bytes, the rest as the message's data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "devices/camera_family.h"
#include "devices/relay_device.h"
#include "test_device.h"

namespace {

int server;
int Open(const char*, const char*, uint16_t, const char*, const char*, VEXANET_HANDLE* out,
         uint16_t, int) {
  *out = &server;
  return 0;
}
int Close(VEXANET_HANDLE) { return 0; }
int Reg(VEXANET_HANDLE, VEXANET_MSGCALLBACK, uintptr_t) { return 0; }
int Info(VEXANET_HANDLE, VEXANET_DEVICEINFO* info) {
  info->channel_count = 4;
  return 0;
}
int Get(VEXANET_HANDLE, uint32_t, int, void*, uint32_t, uint32_t) { return 0; }

struct World {
  vx::VirtualClock clock;
  devices::testing::RecordingHost host{clock};
  devices::VexaNetBinding binding;
  std::unique_ptr<devices::CRelayDevice> device;
  World() {
    binding.OpenServer = Open;
    binding.CloseServer = Close;
    binding.RegServerMsgCallback = Reg;
    binding.GetServerInfo = Info;
    binding.GetServerParam = Get;
    binding.CloseChannel = Close;
    binding.TalkClose = Close;
    device = std::make_unique<devices::CRelayDevice>(binding, host, u"f", u"127.0.0.1", 1, false, 3);
    device->Login(u"u", u"p");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static World world;
  if (size < 8) return 0;
  uint32_t code, value;
  std::memcpy(&code, data, 4);
  std::memcpy(&value, data + 4, 4);
  // The connection-lost codes start reconnects; the fuzzer looks at the decoders.
  if (code == devices::kCamMsgConnectionLost || code == 0x70000) return 0;
  world.device->HandleMessage(code, value, size > 8 ? data + 8 : nullptr, uint32_t(size - 8));
  return 0;
}
