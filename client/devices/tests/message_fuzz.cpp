// Device messages decoded by the adapter: code and value from the first 8 bytes, the rest as
// the message's data.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/vexa_device.h"
#include "message_fuzz.h"

namespace {

int Set(VEXANET_HANDLE, uint32_t, int, const void*, uint32_t, uint32_t) { return 0; }

struct World {
  devices::testing::QuietHost host;
  devices::VexaNetBinding binding;
  std::unique_ptr<devices::CVexaDevice> device;
  World() {
    devices::testing::SetQuietVexaNet(binding);
    binding.StopConnect = devices::testing::quiet_vexa_net::Close;
    binding.SetServerParam = Set;
    device = std::make_unique<devices::CVexaDevice>(binding, host, u"f", u"127.0.0.1", 1, false);
    device->Login(u"u", u"p");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  devices::testing::DeliverMessage(*world.device, data, size, {0x70000});
  return 0;
}
