// What the adapters' message fuzzers share: a device logged in over library exports that only
// answer, and the input read as code, value and the message's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "devices/device.h"

namespace devices::testing {

// A host that keeps nothing, for long runs.
class QuietHost final : public DeviceHost {
 public:
  vx::WindowId MainWindow() override { return 0; }
  void WriteLog(int, int, const std::u16string&, int, vx::u32) override {}
  void QueueAlarmMail(const AlarmMailRecord&) override {}
  std::optional<DeviceEmailSet> FindDeviceEmailSet(const std::string&) override {
    return std::nullopt;
  }
  std::u16string GetEventText(int) override { return u""; }
  DeviceSettings Settings() override { return {}; }
  vx::Clock& Clock() override { return clock; }
  vx::u32 NowMinutes() override { return 0; }
  CDevice* SettingsDevice() override { return nullptr; }
  void SetSettingsDevice(CDevice*) override {}
  vx::VirtualClock clock;
};

// The device network library's exports a login and a close need, answering success.
namespace quiet_vexa_net {
inline int server;
inline int Open(const char*, const char*, uint16_t, const char*, const char*, VEXANET_HANDLE* out,
                uint16_t, int) {
  *out = &server;
  return 0;
}
inline int Close(VEXANET_HANDLE) { return 0; }
inline int Reg(VEXANET_HANDLE, VEXANET_MSGCALLBACK, uintptr_t) { return 0; }
inline int Info(VEXANET_HANDLE, VEXANET_DEVICEINFO* info) {
  info->channel_count = 4;
  return 0;
}
inline int Get(VEXANET_HANDLE, uint32_t, int, void*, uint32_t, uint32_t) { return 0; }
}  // namespace quiet_vexa_net

template <typename Binding>
void SetQuietVexaNet(Binding& binding) {
  using namespace quiet_vexa_net;
  binding.OpenServer = Open;
  binding.CloseServer = Close;
  binding.RegServerMsgCallback = Reg;
  binding.GetServerInfo = Info;
  binding.GetServerParam = Get;
  binding.CloseChannel = Close;
  binding.TalkClose = Close;
}

// Code and value from the first 8 bytes, the rest exactly as the message's data; the codes
// that start reconnects are skipped (not a decoding matter).
template <typename Device>
void DeliverMessage(Device& device, const uint8_t* data, std::size_t size,
                    std::initializer_list<uint32_t> skipped) {
  if (size < 8) return;
  uint32_t code, value;
  std::memcpy(&code, data, 4);
  std::memcpy(&value, data + 4, 4);
  for (uint32_t s : skipped)
    if (code == s) return;
  device.HandleMessage(code, value, size > 8 ? data + 8 : nullptr, uint32_t(size - 8));
}

}  // namespace devices::testing
