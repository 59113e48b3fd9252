// Messages decoded by the relay adapter for a relayed camera: code and value from the first 8
// bytes, the rest as the message's data.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/camera_family.h"
#include "devices/relay_device.h"
#include "message_fuzz.h"
#include "test_device.h"

namespace {

struct World {
  vx::VirtualClock clock;
  devices::testing::RecordingHost host{clock};
  devices::VexaNetBinding binding;
  std::unique_ptr<devices::CRelayDevice> device;
  World() {
    devices::testing::SetQuietVexaNet(binding);
    device = std::make_unique<devices::CRelayDevice>(binding, host, u"f", u"127.0.0.1", 1, false, 3);
    device->Login(u"u", u"p");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static World world;
  // The connection-lost codes start reconnects; the fuzzer looks at the decoders.
  devices::testing::DeliverMessage(*world.device, data, size,
                                   {devices::kCamMsgConnectionLost, 0x70000});
  return 0;
}
