// Which adapter serves a configured server, and the device object made for it.
#pragma once

#include <memory>

#include "devices/device.h"
#include "devices/lumo_device.h"
#include "devices/store_records.h"
#include "devices/vault_device.h"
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
  const VaultClientBinding* vault = nullptr;  // the remote-file window's record server
  // The four libraries loaded from the program's search path.
  static AdapterBindings Load();
};

// The device object of the server record (name, address and port as stored), or null.
std::unique_ptr<CDevice> MakeDevice(const ServerRecord& record, DeviceHost& host,
                                    const AdapterBindings& bindings);

// The record server the remote-file window searches: a device object named for the device
// whose recordings are asked for, at the record server's address and port; null without the
// record client library.
std::unique_ptr<CDevice> MakeRecordServerDevice(std::u16string device_name,
                                                std::u16string address, u16 port,
                                                DeviceHost& host, const AdapterBindings& bindings);

}  // namespace devices
