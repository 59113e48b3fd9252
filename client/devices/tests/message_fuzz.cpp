// Device messages decoded by the adapter: code and value from the first 8 bytes, the rest as
// the message's data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "devices/vexa_device.h"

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
int Set(VEXANET_HANDLE, uint32_t, int, const void*, uint32_t, uint32_t) { return 0; }
int Talk(VEXANET_HANDLE) { return 0; }

class Host final : public devices::DeviceHost {
 public:
  vx::WindowId MainWindow() override { return 0; }
  void WriteLog(int, int, const std::u16string&, int, vx::u32) override {}
  void QueueAlarmMail(const devices::AlarmMailRecord&) override {}
  std::optional<devices::DeviceEmailSet> FindDeviceEmailSet(const std::string&) override {
    return std::nullopt;
  }
  std::u16string GetEventText(int) override { return u""; }
  devices::DeviceSettings Settings() override { return {}; }
  vx::Clock& Clock() override { return clock; }
  vx::u32 NowMinutes() override { return 0; }
  devices::CDevice* SettingsDevice() override { return nullptr; }
  void SetSettingsDevice(devices::CDevice*) override {}
  vx::VirtualClock clock;
};

struct World {
  Host host;
  devices::VexaNetBinding binding;
  std::unique_ptr<devices::CVexaDevice> device;
  World() {
    binding.OpenServer = Open;
    binding.CloseServer = Close;
    binding.StopConnect = Close;
    binding.RegServerMsgCallback = Reg;
    binding.GetServerInfo = Info;
    binding.GetServerParam = Get;
    binding.SetServerParam = Set;
    binding.TalkClose = Talk;
    binding.CloseChannel = Close;
    device = std::make_unique<devices::CVexaDevice>(binding, host, u"f", u"127.0.0.1", 1, false);
    device->Login(u"u", u"p");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 8) return 0;
  uint32_t code, value;
  std::memcpy(&code, data, 4);
  std::memcpy(&value, data + 4, 4);
  // Connection loss starts a reconnect thread: not a decoding matter.
  if (code == 0x70000) return 0;
  const std::vector<uint8_t> copy(data + 8, data + size);  // exactly the message's bytes
  world.device->HandleMessage(code, value, copy.data(), uint32_t(copy.size()));
  return 0;
}
