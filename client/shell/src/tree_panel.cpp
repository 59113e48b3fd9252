/*
 * Makes the device for each server record and answers lookups from tree nodes or device ids to
 * those devices. The base tree calls back into MakeDevice through the factory it is given, and the
 * other methods walk its nodes.
 */
#include "tree_panel.h"

#include <algorithm>
#include <cstdio>

#include "devices/device_factory.h"
#include "devices/relay_device.h"
#include "devices/vexa_device.h"

namespace shell {

TreePanel::TreePanel(devices::ClientStores& stores, devices::DeviceHost& host, Libraries libraries)
    : DeviceTree(stores, [this](const devices::ServerRecord& r) { return MakeDevice(r); }),
      host_(host),
      libraries_(std::move(libraries)) {}

std::shared_ptr<devices::CDevice> TreePanel::MakeDevice(const devices::ServerRecord& r) {
  // Only the library the server's adapter runs over is loaded.
  devices::AdapterBindings bindings;
  // Tracks which library was tried, for the message below; the device family keeps this initial
  // net path. The other bindings stay at their defaults.
  const std::string* path = &libraries_.net;
  switch (devices::AdapterFor(r)) {
    case devices::DeviceAdapter::kRelay:
      path = &libraries_.relay;
      bindings.relay = devices::BindRelayHubClient(path->c_str());
      break;
    case devices::DeviceAdapter::kCamera:
      path = &libraries_.camera;
      bindings.lumo = devices::BindLumoNetClient(path->c_str());
      break;
    case devices::DeviceAdapter::kDeviceFamily:
      bindings.vexa = devices::BindVexaNetClient(path->c_str());
      break;
  }
  std::shared_ptr<devices::CDevice> device = devices::MakeDevice(r, host_, bindings);
  if (!device) std::fprintf(stderr, "VexaImageClient: cannot load %s\n", path->c_str());
  return device;
}

std::shared_ptr<devices::CDevice> TreePanel::ServerDevice(Node* node) const {
  Node* server = node ? ServerNodeOf(node) : nullptr;
  return server ? DeviceOf(server) : nullptr;
}

void TreePanel::StartDeviceConnect(Node* node) {
  Node* server = ServerNodeOf(node);
  auto device = server ? DeviceOf(server) : nullptr;
  if (!server || !device) return;
  std::u16string password = ServerPassword(server);
  device->StartConnect(devices::FieldText(server->record.user, 18), password);
  // The plain password is overwritten as soon as the call returns, so StartConnect must have taken
  // what it needs by then.
  std::fill(password.begin(), password.end(), u'\0');
}

std::shared_ptr<devices::CDevice> TreePanel::DeviceById(devices::DeviceId id) const {
  if (id == 0) return nullptr;
  for (Node* n : Nodes())
    if (n->record.kind == devices::kKindServer)
      if (auto d = DeviceOf(n); d && d->Id() == id) return d;
  return nullptr;
}

// Rebuilds the whole cache, scanning all nodes once per server. The list is indexed by channel
// number: a server with only channels 0 and 3 gets four entries, with 1 and 2 left empty. A server
// without channels is still entered, with an empty list.
void TreePanel::FillChannelNames(shell_log::ChannelNameCache& names) const {
  names.Clear();
  for (Node* n : Nodes()) {
    if (n->record.kind != devices::kKindServer) continue;
    std::vector<std::u16string> channels;
    for (Node* c : Nodes()) {
      if (c->record.kind != devices::kKindChannel || !devices::SameId(c->record.parent_id, n->record.id)) continue;
      if (c->record.channel >= channels.size()) channels.resize(c->record.channel + 1u);
      channels[c->record.channel] = devices::FieldText(c->record.name, 18);
    }
    names.SetServer(devices::FieldText(n->record.name, 18), std::move(channels));
  }
}

}  // namespace shell
