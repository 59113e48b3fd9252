// The device object of a server reached through the relay library: logged in to a relaying host
// by the server's name, or dialled in to this client's relay service. The device network
// adapter over the relay library's table; the relayed device may be a camera (type 3).
#pragma once

#include "devices/vexa_device.h"

namespace devices {

// The 44 exports the relay adapter calls, in the table of the device network adapter (the
// relay library has no connect cancel and no LAN search: those members stay null).
extern const char* const kRelayHubBindingNames[];
extern const int kRelayHubBindingCount;

// The table bound to libRelayHubSDK.so (loaded once); null when it or an export is missing.
const VexaNetBinding* BindRelayHubClient(const char* path = "libRelayHubSDK.so");

class CRelayDevice : public CVexaDevice {
 public:
  // type: the device kind of the server record (2 device family, 3 camera family).
  CRelayDevice(const VexaNetBinding& binding, DeviceHost& host, std::u16string name,
               std::u16string address, u16 port, bool reverse_connect, int type);
  ~CRelayDevice() override;

  int PtzControl(int channel, u32 command, u32 value) override;
  int SetAlarmOutput(int output, int on) override;
  int ShowSettingsSheet() override;
  int GetDeviceKind() override;
  void HandleMessage(u32 code, u32 value, const void* data, u32 length) override;
};

}  // namespace devices
