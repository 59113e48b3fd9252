// Which adapter serves a configured server, and the device object made for it.
#pragma once

#include <memory>

#include "devices/device.h"
#include "devices/lumo_device.h"
#include "devices/store_records.h"
#include "devices/vexa_device.h"

namespace devices {

enum class DeviceAdapter { kDeviceFamily, kCamera, kRelay };

// Through a relay (the relay flag or the reverse-connection flag): the relay adapter, of the
// server's kind; else kind 3: the camera adapter; else the device family's.
DeviceAdapter AdapterFor(const ServerRecord& record);

// The libraries' tables the adapters run over; a missing one fails the creation.
struct AdapterBindings {
  const VexaNetBinding* vexa = nullptr;
  const VexaNetBinding* relay = nullptr;
  const LumoNetBinding* lumo = nullptr;
  // The three libraries loaded from the program's search path.
  static AdapterBindings Load();
};

// The device object of the server record (name, address and port as stored), or null.
std::unique_ptr<CDevice> MakeDevice(const ServerRecord& record, DeviceHost& host,
                                    const AdapterBindings& bindings);

}  // namespace devices
