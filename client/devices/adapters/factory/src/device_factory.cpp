/*
 * Turns a stored server record into a device object. The record's flags and kind select an
 * adapter, and the adapter's function table must be present or the caller gets null. The caller
 * owns the returned device, while the table and the host are passed by reference, so both must
 * outlive it.
 */
#include "devices/device_factory.h"

#include "devices/relay_device.h"
#include "devices/stores.h"

namespace devices {

// The relay test comes first, so a camera (kind 3) behind a relay gets the relay adapter;
// MakeDevice then hands the kind on to it.
DeviceAdapter AdapterFor(const ServerRecord& record) {
  if (record.via_relay != 0 || record.reverse_connect != 0) return DeviceAdapter::kRelay;
  return record.device_kind == 3 ? DeviceAdapter::kCamera : DeviceAdapter::kDeviceFamily;
}

AdapterBindings AdapterBindings::Load() {
  // The values fill the struct by position. The first two have the same type, so swapping them
  // would still compile.
  return {BindVexaNetClient(), BindRelayHubClient(), BindLumoNetClient(), BindVaultClient()};
}

std::unique_ptr<CDevice> MakeDevice(const ServerRecord& record, DeviceHost& host,
                                    const AdapterBindings& bindings) {
  std::u16string name = FieldText(record.name, std::size(record.name));
  std::u16string address = FieldText(record.address, std::size(record.address));
  // This can be true just in the relay case, because AdapterFor sends each record with the flag
  // there.
  const bool reverse = record.reverse_connect != 0;
  switch (AdapterFor(record)) {
    case DeviceAdapter::kRelay:
      if (bindings.relay == nullptr) return nullptr;
      return std::make_unique<CRelayDevice>(*bindings.relay, host, std::move(name),
                                            std::move(address), record.port, reverse,
                                            int(record.device_kind));
    case DeviceAdapter::kCamera:
      if (bindings.lumo == nullptr) return nullptr;
      return std::make_unique<CLumoDevice>(*bindings.lumo, host, std::move(name),
                                           std::move(address), record.port, reverse);
    case DeviceAdapter::kDeviceFamily:
      break;
  }
  if (bindings.vexa == nullptr) return nullptr;
  return std::make_unique<CVexaDevice>(*bindings.vexa, host, std::move(name), std::move(address),
                                       record.port, reverse);
}

std::unique_ptr<CDevice> MakeRecordServerDevice(std::u16string device_name,
                                                std::u16string address, u16 port,
                                                DeviceHost& host, const AdapterBindings& bindings) {
  if (bindings.vault == nullptr) return nullptr;
  return std::make_unique<CVaultDevice>(*bindings.vault, host, std::move(device_name),
                                        std::move(address), port, false);
}

}  // namespace devices
