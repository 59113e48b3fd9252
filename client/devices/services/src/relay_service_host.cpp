/*
 * Relays devices to remote clients: it logs clients in, passes on live streams and parameters, and
 * accepts devices that connect back. OnRequest turns the server name into a node and chooses the
 * handler. Each stream is an entry in clients_ whose address the device's display hands to the
 * sinks, so the display must be removed before the entry is freed. A display of 0 marks an entry
 * still opening: others only set its closed flag and OpenStream cleans up. Displays are added and
 * removed without the client lock, since callbacks may need it.
 */
#include "devices/relay_service_host.h"

#include <algorithm>
#include <cstring>

#include "devices/secret.h"
#include "vx/bytes.h"
#include "vx/code_page.h"

namespace devices {
namespace {

int ServiceCallback(RELAYHUB_HANDLE, RELAYHUB_TRANSREQUESTINFO* info, void* user) {
  if (!info) return -1;
  return static_cast<RelayServiceHost*>(user)->OnRequest(*info);
}

std::string Text(const char* field, std::size_t width) {
  return std::string(field, strnlen(field, width));
}

// Clears the whole field and writes at most width - 1 bytes, so a terminator always remains: a
// 16-byte field takes 15. Text that gives no encoding leaves the field empty. The temporary copy
// is wiped because passwords pass through here too.
void PutNarrow(char* field, std::size_t width, std::u16string_view text) {
  std::memset(field, 0, width);
  std::string bytes = vx::EncodeText(text, vx::NarrowCodePage(), width - 1).value_or("");
  std::memcpy(field, bytes.data(), std::min(bytes.size(), width - 1));
  vx::Wipe(bytes.data(), bytes.size());
}

void RelayPacketSink(DeviceId, const u8* packet, int, std::uintptr_t user) {
  // The entry's address, as OpenStream gave it to AddChannelDisplay; it is valid only while the
  // display exists.
  auto* entry = reinterpret_cast<RelayClientEntry*>(user);
  RELAYHUB_SendOnePacket(entry->relay_instance, packet, packet[1]);
}

void RelayFrameSink(DeviceId, int channel, const VEXANET_FRAMEHEAD* head, const u8* data,
                    std::uintptr_t extra, std::uintptr_t user) {
  auto* entry = reinterpret_cast<RelayClientEntry*>(user);
  RELAYHUB_SendOneFrame(entry->relay_instance, head, data, u32(extra), u32(channel));
}

}  // namespace

RelayServiceHost::RelayServiceHost(ClientStores& stores, DeviceDirectory& directory,
                                   WindowId main_window)
    : stores_(stores), directory_(directory), main_window_(main_window) {}

RelayServiceHost::~RelayServiceHost() { Stop(); }

int RelayServiceHost::Start(const RelayServiceSettings& settings) {
  Stop();
  RELAYHUB_SERVICECONFIG config{};
  PutNarrow(config.bind_ip, sizeof config.bind_ip, vx::Utf8ToWide(settings.bind_ip));
  PutNarrow(config.multi_ip, sizeof config.multi_ip, vx::Utf8ToWide(settings.multicast_ip));
  config.multi_port = settings.multicast_port;
  config.listen_port = settings.port;
  {
    std::lock_guard lock(service_lock_);
    // Stored before the service starts, because requests may arrive at once and read the user
    // limit and accept_back_con.
    settings_ = settings;
  }
  RELAYHUB_HANDLE handle = nullptr;
  const int r = RELAYHUB_StartService(&config, &ServiceCallback, this, &handle);
  std::lock_guard lock(service_lock_);
  handle_ = r == 0 ? handle : nullptr;
  return r;
}

// Works in order: stop the library so that no new requests come, take the finished entries out,
// remove their displays, then drop the connection watchers. The service lock is not held while
// stopping, since a request in progress may be waiting for it.
void RelayServiceHost::Stop() {
  RELAYHUB_HANDLE handle;
  {
    std::lock_guard lock(service_lock_);
    handle = handle_;
    handle_ = nullptr;
  }
  if (handle) RELAYHUB_StopService(handle);
  // No request runs any more: every relayed stream ends.
  std::vector<std::unique_ptr<RelayClientEntry>> ended;
  {
    std::lock_guard lock(client_lock_);
    // One still opening (a stop from a callback) is its opener's to end.
    for (auto it = clients_.begin(); it != clients_.end();) {
      if ((*it)->display == 0) {
        (*it)->closed = true;
        ++it;
      } else {
        ended.push_back(std::move(*it));
        it = clients_.erase(it);
      }
    }
  }
  for (auto& entry : ended)
    if (auto device = directory_.NodeDevice(entry->node))
      device->RemoveChannelDisplay(int(entry->channel), entry->display);
  // Not under the client lock: a watcher that runs takes it.
  std::vector<std::weak_ptr<CDevice>> watched;
  {
    std::lock_guard lock(watch_lock_);
    // Swapped out so that the watchers are removed without holding watch_lock_; a repeated stop
    // finds an empty list.
    watched.swap(watched_);
  }
  for (auto& w : watched)
    if (auto device = w.lock()) device->RemoveConnectionWatcher(this);
}

// Called for each opened stream, but a device already listed gets no second watcher. The list
// holds weak pointers so that it does not keep a retired device alive, and expired ones are
// dropped on the way.
void RelayServiceHost::Watch(const std::shared_ptr<CDevice>& device, ServerNodeId node) {
  {
    std::lock_guard lock(watch_lock_);
    std::erase_if(watched_, [](const auto& w) { return w.expired(); });
    for (const auto& w : watched_)
      if (w.lock() == device) return;
    watched_.push_back(device);
  }
  device->AddConnectionWatcher(this, [this, node](CDevice& d) { EndStreams(node, d); });
}

// The relayed device lost its connection: its relay clients' streams end with it (each client
// sees its link close) and may be asked for again once the device is back. A device that has
// left its node (logged out) may still report late: the node's next device keeps its streams.
void RelayServiceHost::EndStreams(ServerNodeId node, CDevice& device) {
  // Matching entries are moved out under the lock and ended after it, so the device and library
  // calls below run without it. They are freed only on return, after their displays.
  std::vector<std::unique_ptr<RelayClientEntry>> ended;
  {
    std::lock_guard lock(client_lock_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      const bool mine = (*it)->node == node && (*it)->device == &device;
      if (mine && (*it)->display == 0) {
        (*it)->closed = true;  // still opening: its opener ends it
        ++it;
      } else if (mine) {
        ended.push_back(std::move(*it));
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& entry : ended) {
    device.RemoveChannelDisplay(int(entry->channel), entry->display);
    RELAYHUB_CloseStream(entry->relay_instance, entry->channel, entry->stream_id);
    PostChannelState(node, device, int(entry->channel));
  }
}

bool RelayServiceHost::Running() const {
  std::lock_guard lock(service_lock_);
  return handle_ != nullptr;
}

// Replaces the whole list. The next request sees it; streams already open are not checked again.
void RelayServiceHost::SetTransSets(std::vector<TransSetRecord> records) {
  std::lock_guard lock(selection_lock_);
  trans_sets_ = std::move(records);
}

std::size_t RelayServiceHost::ClientCount() const {
  // Entries still opening count too, as they do for the user limit.
  std::lock_guard lock(client_lock_);
  return clients_.size();
}

void RelayServiceHost::Post(u32 message, std::uintptr_t wparam, std::intptr_t lparam) {
  vx::PostWindowMessage(main_window_, message, wparam, lparam);
}

void RelayServiceHost::PostChannelState(ServerNodeId node, CDevice& device, int channel) {
  // A channel without a tree item posts nothing.
  if (TreeItem item = directory_.ChannelItem(node, channel))
    Post(kMsgTreeState, item, device.GetChannelState(channel));
}

// An unknown server name (node 0) or a node without a record is refused before the command is
// looked at. Commands not listed are accepted with 0 and have no effect.
int RelayServiceHost::OnRequest(RELAYHUB_TRANSREQUESTINFO& info) {
  const ServerNodeId node =
      directory_.FindServerNodeByName(vx::DecodeNarrowField(info.server_name, sizeof info.server_name));
  if (!node) return -1;
  const std::optional<ServerRecord> record = directory_.NodeRecord(node);
  if (!record) return -1;
  switch (info.command) {
    case RELAYHUB_CMD_LOGIN:
      return LogIn(node, info);
    case RELAYHUB_CMD_OPEN_STREAM:
      return OpenStream(node, *record, info);
    case RELAYHUB_CMD_CLOSE_STREAM:
      return CloseStream(node, info);
    case RELAYHUB_CMD_PARAM:
      return Parameter(node, *record, info);
    case RELAYHUB_EVT_DEVICE_REGISTER:
      return Register(node, *record, info);
    case RELAYHUB_EVT_DEVICE_REGISTERED:
      return Registered(node, *record, info);
    case RELAYHUB_EVT_DEVICE_REGISTER_FAILED:
      return RegisterFailed(node);
    case RELAYHUB_EVT_GET_LOGIN_REPLY: {
      auto device = directory_.NodeDevice(node);
      if (!device || !info.data) return -1;
      int size = 0;
      // data_length goes in as the room in the buffer and comes back as the size written. On
      // failure it stays as it was, and the request still returns 0.
      if (device->GetDeviceDescription(info.data, int(info.data_length), &size) == 0)
        info.data_length = u32(size);
      return 0;
    }
    default:
      return 0;
  }
}

// Two logins happen here: the client's against the local accounts, then, if needed, the device's
// with its own stored password. The client is checked first, so a wrong password never causes a
// device login. The reply buffer is checked before the device login as well. A device that is
// already logged in is shared as it is.
int RelayServiceHost::LogIn(ServerNodeId node, RELAYHUB_TRANSREQUESTINFO& info) {
  std::u16string user = vx::DecodeNarrowField(info.user_name, sizeof info.user_name);
  std::u16string password = vx::DecodeNarrowField(info.password, sizeof info.password);
  u8 rights[kRightsBytes];
  const int ok = stores_.CheckLogin(user, password, rights, LoginCaller::kRelayService,
                                    Text(info.client_ip, sizeof info.client_ip));
  vx::Wipe(password.data(), password.size() * sizeof(char16_t));
  if (!ok) return -1;
  auto device = directory_.GetNodeDevice(node);
  if (!device) return -1;
  if (!info.data || info.data_length < sizeof(VEXANET_DEVICEINFO)) return -1;
  if (!device->LoggedIn()) {
    const std::optional<ServerRecord> record = directory_.NodeRecord(node);
    if (!record) return -1;
    // Login states as posted here: -1 while trying, 0 for success, 1 for failure. The tree item
    // gets 1 or 0 for connected or not.
    Post(kMsgLoginState, device->Id(), -1);
    std::u16string stored = stores_.Password(*record);
    const int r = device->Login(FieldText(record->user, 18), stored);
    vx::Wipe(stored.data(), stored.size() * sizeof(char16_t));
    const TreeItem item = directory_.ServerItem(node);
    if (r != 0) {
      Post(kMsgLoginState, device->Id(), 1);
      if (item) Post(kMsgTreeState, item, 0);
      return r;
    }
    Post(kMsgLoginState, device->Id(), 0);
    if (item) Post(kMsgTreeState, item, 1);
  }
  device->GetServerInfo(static_cast<VEXANET_DEVICEINFO*>(info.data));
  return 0;
}

// Reads the accounts anew on each call, so a right withdrawn after login counts from the next
// request. A nonzero level grants every right. The first record with the name decides, and an
// unknown name has none.
bool RelayServiceHost::UserHas(const char* user_name, UserRight right) {
  const std::u16string user = vx::DecodeNarrowField(user_name, 32);
  for (const UserRecord& u : stores_.ReadUsers().records) {
    if (FieldText(u.user, 18) != user) continue;
    return u.level != 0 || HasRight(u.rights, right);
  }
  return false;
}

bool RelayServiceHost::Allowed(const ServerRecord& record, int channel, bool live) {
  // The found record lies inside trans_sets_, so the lock must last until its flags are read;
  // SetTransSets could replace the list otherwise.
  std::lock_guard lock(selection_lock_);
  const TransSetRecord* set = FindTransSet(trans_sets_, record.id, channel);
  return set && (live ? set->allow_live : set->allow_params) != 0;
}

// Checks permission and the limit, lists the entry, adds the display without the lock, then locks
// again to see what happened meanwhile. Only when the entry is still listed, not closed, and its
// device still belongs to the node does the stream become open. Every failure after listing leaves
// neither entry nor display behind.
int RelayServiceHost::OpenStream(ServerNodeId node, const ServerRecord& record,
                                 RELAYHUB_TRANSREQUESTINFO& info) {
  auto device = directory_.NodeDevice(node);
  if (!device) return -1;
  if (!Allowed(record, info.channel, true)) return -1;
  if (!UserHas(info.user_name, UserRight::kConnectVideo)) return -1;
  u32 max_users;
  {
    std::lock_guard lock(service_lock_);
    // Copied out so that the service and client locks are never held together here.
    max_users = settings_.max_user_count;
  }
  std::unique_lock lock(client_lock_);
  // A repeated request succeeds without a second display. It is tested before the limit, so it
  // also works when the service is full.
  for (const auto& e : clients_)
    if (e->Is(info)) return 0;
  // With a limit of 4, the fifth stream is refused.
  if (clients_.size() >= max_users) return -1;
  auto entry = std::make_unique<RelayClientEntry>(RelayClientEntry{
      info.login_id, info.channel_id, u32(info.channel), 0, info.trans_instance, node,
      info.trans_mode, device.get()});
  // Stays valid when clients_ grows or shrinks, because the vector moves only the owning pointers
  // and not the entries.
  RelayClientEntry* raw = entry.get();
  // Listed before its sink can run, so a close that races the open finds it.
  clients_.push_back(std::move(entry));
  lock.unlock();
  DisplayId display = 0;
  const int r = device->AddChannelDisplay(info.channel, 0, 1, &RelayPacketSink, &RelayFrameSink,
                                          reinterpret_cast<std::uintptr_t>(raw), 0, &display);
  lock.lock();
  // Searched again because other threads may have changed the vector while it was unlocked. Only
  // addresses are compared, so raw is not read until the entry is known to be listed.
  auto it = std::find_if(clients_.begin(), clients_.end(),
                         [raw](const auto& e) { return e.get() == raw; });
  if (r != 0) {
    if (it != clients_.end()) clients_.erase(it);
    return -1;  // the client learns that the stream did not open
  }
  if (it == clients_.end()) return -1;  // the service stopped from a callback took it
  // Closed while the display was being added, or the device left its node meanwhile (logged
  // out, retired by a reload: its streams were ended then). Its sink may have run, so the entry
  // goes only after the display. Checked under the client lock: an end that follows finds it.
  if (raw->closed || directory_.NodeDevice(node) != device) {
    std::unique_ptr<RelayClientEntry> gone = std::move(*it);
    clients_.erase(it);
    lock.unlock();
    device->RemoveChannelDisplay(info.channel, display);
    return -1;
  }
  // From here on a close, a stop or a lost connection may take the entry and remove its display.
  raw->display = display;
  lock.unlock();
  Watch(device, node);
  PostChannelState(node, *device, info.channel);
  return 0;
}

// Moving the entry out under the lock makes this call its only owner, so of two closes for one
// stream the second finds nothing and gets -1. The entry is freed on return, after its display.
int RelayServiceHost::CloseStream(ServerNodeId node, RELAYHUB_TRANSREQUESTINFO& info) {
  auto device = directory_.NodeDevice(node);
  if (!device) return -1;
  std::unique_ptr<RelayClientEntry> entry;
  {
    std::lock_guard lock(client_lock_);
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [&](const auto& e) { return e->Is(info); });
    if (it == clients_.end()) return -1;
    if ((*it)->display == 0) {
      (*it)->closed = true;  // still opening: its opener ends it
      return 0;
    }
    entry = std::move(*it);
    clients_.erase(it);
  }
  device->RemoveChannelDisplay(int(entry->channel), entry->display);
  PostChannelState(node, *device, info.channel);
  return 0;
}

int RelayServiceHost::Parameter(ServerNodeId node, const ServerRecord& record,
                                RELAYHUB_TRANSREQUESTINFO& info) {
  auto device = directory_.NodeDevice(node);
  if (!device) return -1;
  if (!Allowed(record, info.channel, false)) return -1;
  if (!UserHas(info.user_name, UserRight::kDeviceSettings)) return -1;
  // Equal sizes select a write, others a read: data_length 64 with value 64 sets the parameter,
  // data_length 0 with value 64 gets it.
  if (info.data_length == info.value)
    return device->SetServerParam(info.param_type, info.channel, info.data, int(info.value));
  return device->GetServerParam(info.param_type, info.channel, info.data, int(info.value));
}

// First step of a device connecting back: checks that it may, then returns the stored user and
// password through info for the login on that connection. Registered or RegisterFailed reports the
// outcome.
int RelayServiceHost::Register(ServerNodeId node, const ServerRecord& record,
                               RELAYHUB_TRANSREQUESTINFO& info) {
  {
    std::lock_guard lock(service_lock_);
    if (!settings_.accept_back_con) return -1;
  }
  // Only a server configured to connect back, from its configured address unless any address
  // is allowed: anyone else could otherwise take over the server's name.
  if (!record.reverse_connect) return -1;
  if (!record.dial_in_any &&
      vx::WideToUtf8(FieldText(record.address, 32)) != Text(info.client_ip, sizeof info.client_ip))
    return -1;
  auto device = directory_.GetNodeDevice(node);
  if (!device) return -1;
  // A device that is already logged in is left alone, and no credentials are filled in.
  if (device->LoggedIn()) return 0;
  const std::u16string user = FieldText(record.user, 18);
  std::u16string password = stores_.Password(record);
  device->SetLogin(user, password);
  // RegisterFailed relies on this mark to tell a failure of this attempt from one that concerns
  // another connection.
  device->MarkLoginInProgress();
  PutNarrow(info.user_name, sizeof info.user_name, user);
  PutNarrow(info.password, sizeof info.password, password);
  vx::Wipe(password.data(), password.size() * sizeof(char16_t));
  Post(kMsgLoginState, device->Id(), -1);
  return 0;
}

int RelayServiceHost::Registered(ServerNodeId node, const ServerRecord& record,
                                 RELAYHUB_TRANSREQUESTINFO& info) {
  auto device = directory_.NodeDevice(node);
  const std::string peer = Text(info.client_ip, sizeof info.client_ip);
  const u16 port = u16(info.client_port);
  if (device) device->AttachConnection(info.server, peer.c_str(), port);
  // Needed only when any address may dial in; otherwise Register has already matched the peer to
  // the configured address.
  if (record.dial_in_any) directory_.SetNodeAddress(node, peer, port);
  Post(kMsgLoginState, device ? device->Id() : 0, 0);
  if (device)
    if (TreeItem item = directory_.ServerItem(node)) Post(kMsgTreeState, item, 1);
  return 0;
}

int RelayServiceHost::RegisterFailed(ServerNodeId node) {
  auto device = directory_.NodeDevice(node);
  // Another connection's failed login leaves a device attached over its own as it is.
  if (device && device->LoggedIn() && !device->LoginInProgress()) return 0;
  // Reached when this login was in progress or the device was not logged in. Without a device the
  // failure is still posted, with id 0.
  if (device) device->DetachConnection();
  Post(kMsgLoginState, device ? device->Id() : 0, 1);
  if (device)
    if (TreeItem item = directory_.ServerItem(node)) Post(kMsgTreeState, item, 0);
  return 0;
}

}  // namespace devices
