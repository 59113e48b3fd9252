// Camera messages decoded by the camera adapter: code and value from the first 8 bytes, the
// rest as the message's data.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/camera_family.h"
#include "devices/lumo_device.h"
#include "message_fuzz.h"
#include "test_device.h"

namespace {

int camera;
int Open(const char*, const char*, uint16_t, const char*, const char*, LUMONET_HANDLE* out) {
  *out = &camera;
  return 0;
}
int Close(LUMONET_HANDLE) { return 0; }
int SetCallback(LUMONET_HANDLE, LUMONET_MsgCallback, void*) { return 0; }
int Info(LUMONET_HANDLE, LUMONET_DEVICEINFO* info) {
  info->channel_count = 1;
  return 0;
}

struct World {
  vx::VirtualClock clock;
  devices::testing::RecordingHost host{clock};
  devices::LumoNetBinding binding;
  std::unique_ptr<devices::CLumoDevice> device;
  World() {
    binding.OpenServer = Open;
    binding.CloseServer = Close;
    binding.SetMsgCallback = SetCallback;
    binding.GetServerInfo = Info;
    device = std::make_unique<devices::CLumoDevice>(binding, host, u"f", u"127.0.0.1", 1, false);
    device->Login(u"u", u"p");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static World world;
  // The connection-lost code would start reconnects; the fuzzer looks at the decoders.
  devices::testing::DeliverMessage(*world.device, data, size, {devices::kCamMsgConnectionLost});
  return 0;
}
