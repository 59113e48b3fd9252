// The factory's rule: relay or reverse flag -> the relay adapter of the server's kind; kind 3
// -> the camera adapter; every other kind -> the device family's.
#include "devices/device_factory.h"

#include <gtest/gtest.h>

#include "devices/relay_device.h"
#include "devices/stores.h"
#include "test_device.h"

namespace devices {
namespace {

TEST(DeviceFactory, TheRuleOfTheServerRecord) {
  vx::VirtualClock clock;
  testing::RecordingHost host{clock};
  VexaNetBinding vexa, relay;
  LumoNetBinding lumo;
  // The vault table is left out and stays null, since MakeDevice does not use it.
  const AdapterBindings all{&vexa, &relay, &lumo};
  struct Case {
    u32 via_relay, reverse, kind;
    DeviceAdapter adapter;
    int type;
  };
  // The last column shows where the type comes from: a direct server of kind 0 reports 2, the
  // device family's type, while the same kind through a relay keeps 0.
  for (Case c : {Case{0, 0, 2, DeviceAdapter::kDeviceFamily, 2},
                 Case{0, 0, 0, DeviceAdapter::kDeviceFamily, 2},
                 Case{0, 0, 3, DeviceAdapter::kCamera, 3},
                 Case{1, 0, 2, DeviceAdapter::kRelay, 2}, Case{1, 0, 3, DeviceAdapter::kRelay, 3},
                 Case{0, 1, 3, DeviceAdapter::kRelay, 3}, Case{1, 1, 0, DeviceAdapter::kRelay, 0}}) {
    // The three numbers are printed without separators, so a failure traced as 103 is the relayed
    // camera.
    SCOPED_TRACE(::testing::Message() << c.via_relay << c.reverse << c.kind);
    ServerRecord record{};
    SetFieldText(record.name, 18, u"Gate");
    SetFieldText(record.address, 32, u"198.18.0.5");
    record.port = 5050;
    record.via_relay = c.via_relay;
    record.reverse_connect = c.reverse;
    record.device_kind = c.kind;
    EXPECT_EQ(AdapterFor(record), c.adapter);
    auto device = MakeDevice(record, host, all);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Type(), c.type);
    EXPECT_EQ(device->Name(), u"Gate");
    // Both casts are compared with the expected adapter, so a device-family row must fail both.
    EXPECT_EQ(dynamic_cast<CRelayDevice*>(device.get()) != nullptr, c.adapter == DeviceAdapter::kRelay);
    EXPECT_EQ(dynamic_cast<CLumoDevice*>(device.get()) != nullptr, c.adapter == DeviceAdapter::kCamera);
    // Without its library the creation fails.
    AdapterBindings missing = all;
    // Just the selected table is removed and the others stay bound, which shows that MakeDevice
    // does not fall back to another adapter.
    if (c.adapter == DeviceAdapter::kRelay) missing.relay = nullptr;
    else if (c.adapter == DeviceAdapter::kCamera) missing.lumo = nullptr;
    else missing.vexa = nullptr;
    EXPECT_EQ(MakeDevice(record, host, missing), nullptr);
  }
}

// The remote-file window's record server: type -1, named for the device searched.
TEST(DeviceFactory, TheRecordServerOfTheRemoteFileWindow) {
  vx::VirtualClock clock;
  testing::RecordingHost host{clock};
  VaultClientBinding vault;
  // A record server needs none of the other three tables.
  AdapterBindings bindings{nullptr, nullptr, nullptr, &vault};
  auto device = MakeRecordServerDevice(u"Gate", u"198.18.0.7", 6000, host, bindings);
  // A dynamic_cast of null gives null, so this catches a failed creation as well as a wrong class
  // before the pointer is used.
  ASSERT_NE(dynamic_cast<CVaultDevice*>(device.get()), nullptr);
  EXPECT_EQ(device->Type(), -1);
  EXPECT_EQ(device->Name(), u"Gate");
  bindings.vault = nullptr;
  EXPECT_EQ(MakeRecordServerDevice(u"Gate", u"198.18.0.7", 6000, host, bindings), nullptr);
}

}  // namespace
}  // namespace devices
