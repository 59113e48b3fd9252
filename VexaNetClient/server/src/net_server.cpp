/*
 * Keeps the command connection to one device, over a stream or datagrams. Connect opens a socket
 * and hands it to LoginToDevice, which also takes the socket of a device that dialled in; after a
 * good reply StartThreads runs the message queue and the command thread. CommandLoop sends
 * heartbeats and passes packets to DispatchReply, which feeds host messages, parameter waits, the
 * upgrade and relay clients. ReportLoss tells a loss once and leaves the socket for Disconnect to
 * close.
 */
#include "server/net_server.h"

#include "server/channel_link.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "server/library_state.h"
#include "vx/bytes.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {
namespace {

// Wipes a copy of credentials when it goes out of scope.
template <class T>
struct Wiped {
  // Only the bytes of T itself are wiped, so T has to hold the secret inline and not behind a
  // pointer.
  T value;
  ~Wiped() { vx::Wipe(&value, sizeof value); }
};

}  // namespace

// The host is resolved once here; address_ then serves for connecting and for telling the device's
// datagrams from others. The predicate marks the loss notice as the message a full queue has to
// keep.
CNetServer::CNetServer(const NetServerConfig& config)
    : address_(ResolveHost(config.host)),
      port_(config.port),
      login_value_(config.login_value),
      local_port_(config.local_port),
      datagram_(config.datagram),
      player_profile_(config.player_profile),
      link_magic_checked_(config.link_magic_checked),
      messages_(MessageLimits{kMessageCount, kMessageBytes, MessageLimits::Drop::kOldest,
                              [](const QueuedMessage& m) { return m.code == MSG_DISCONNECTED; }}) {
  CopyText(name_, sizeof name_, config.name);
  if (name_[0]) {
    MutexGuard guard(Library().lists_lock);
    Library().servers.push_back(this);
  }
}

// Disconnect stops the threads that use the members. The library list holds a raw pointer, so the
// entry has to go before the object does; for a server without a name there is none.
CNetServer::~CNetServer() {
  AttachToService(nullptr, 0);
  DetachChannelHost(channel_host_);
  Disconnect();
  {
    MutexGuard guard(Library().lists_lock);
    auto& list = Library().servers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  DropRelays();
}

// state_mutex_ is held for the whole open, so a Disconnect from another thread waits for it. With
// datagrams nothing is connected here: the login reply is the first sign of the device.
int CNetServer::Connect(const char* user, const char* password) {
  MutexGuard guard(state_mutex_);
  lost_reported_ = false;
  int fd;
  if (!datagram_) {
    fd = ConnectWithTimeout(address_, port_, local_port_);
    if (fd < 0) return ERR_SOCKET;
  } else {
    fd = OpenUdp(local_port_);
    if (fd < 0) return ERR_SOCKET;
  }
  // A stop may have come while the socket was being opened. fd_ does not hold it yet, so it is
  // closed directly.
  if (Cancelled()) {
    CloseSocket(fd);
    return ERR_SOCKET;
  }
  return LoginToDevice(fd, user, password, false);
}

// Must not take state_mutex_: Connect holds it as long as the open lasts, so the stop would wait
// for what it should end.
int CNetServer::StopConnect() {
  CSocketBase::StopConnect();
  MutexGuard guard(opening_mutex_);
  for (CSocketBase* link : opening_) link->StopConnect();
  return 0;
}

int CNetServer::FailLogin(int code) {
  // Taken out of fd_ before the close, so a later Send sees kNoSocket and returns -1 instead of
  // using a closed descriptor.
  int fd = fd_.exchange(kNoSocket);
  CloseSocket(fd);
  return code;
}

// Takes over fd: once it is in fd_, each failing return goes through FailLogin, which closes it.
// The threads start last, because the command thread would otherwise compete for the login reply.
// The flag cleared first is the one Close leaves set; it would make later stream opens give up at
// once.
int CNetServer::LoginToDevice(int fd, const char* user, const char* password, bool attached) {
  {
    MutexGuard guard(opening_mutex_);
    opens_cancelled_ = false;
  }
  fd_ = fd;
  attached_ = attached;
  {
    // Built here rather than by SendCommand, so the one copy holding the password is wiped.
    struct LoginPacket {
      PacketHeader header;
      LoginRequest request;
    } __attribute__((packed));
    Wiped<LoginPacket> login{{MakeHeader(CMD_LOGIN, sizeof(LoginRequest), login_value_),
                              MakeLoginRequest(user, password, name_)}};
    if (Send(&login.value, sizeof login.value) != int(sizeof login.value)) return FailLogin(ERR_SEND);
  }
  const u32 wait = DesignedWait(attached ? kDialInLoginWaitMs : kLoginWaitMs);
  // The waits below share one budget counted from here. Unsigned subtraction survives a wrap of
  // the counter: start 0xFFFFFFF0 and now 0x10 give 32 ms.
  const u32 start = TickCount();
  PacketHeader header{};
  std::vector<u8> payload;
  for (;;) {
    const u32 elapsed = TickCount() - start;
    if (elapsed >= wait) return FailLogin(ERR_NO_REPLY);
    const SocketWait ready = WaitReadable(fd, wait - elapsed, &CancelEvent());
    if (ready == SocketWait::kStopped) return FailLogin(ERR_SOCKET);
    if (ready != SocketWait::kReadable) return FailLogin(ERR_NO_REPLY);
    if (!datagram_) {
      // The reply must come whole within the login wait.
      const u32 left = wait - std::min(wait, TickCount() - start);
      // With a 10000 ms wait and 4000 ms gone, 6000 ms are left. The min holds the result at 0
      // once time is over; 10005 ms gone would otherwise wrap to a wait of weeks.
      if (RecvExact(fd, &header, sizeof header, &CancelEvent(), left) != int(sizeof header))
        return FailLogin(Cancelled() ? ERR_SOCKET : ERR_NO_REPLY);
      // Another magic is no reply of this family's.
      if (!HasMagic(header)) return FailLogin(ERR_NO_REPLY);
      // A refusal needs no payload: the switch below turns each non-zero status into an error and
      // closes the socket.
      if (header.status != 0) break;
      if (header.length > kMaxPayload) return FailLogin(ERR_NO_REPLY);
      try {
        payload.resize(header.length);
      } catch (const std::bad_alloc&) {
        return FailLogin(ERR_NOMEM);
      }
      const u32 rest = wait - std::min(wait, TickCount() - start);
      if (RecvExact(fd, payload.data(), payload.size(), &CancelEvent(), rest) !=
          int(payload.size()))
        return FailLogin(Cancelled() ? ERR_SOCKET : ERR_NO_REPLY);
      break;
    }
    payload.resize(kDatagramCapacity);
    u32 from = 0;
    u16 from_port = 0;
    const int n = RecvDatagram(fd, payload.data(), payload.size(), &from, &from_port);
    if (n < 0) continue;
    if (from != address_ || from_port != port_) continue;  // not the device: not its answer
    if (n < int(kHeaderSize)) return FailLogin(ERR_NO_REPLY);
    std::memcpy(&header, payload.data(), kHeaderSize);
    if (!HasMagic(header)) return FailLogin(ERR_NO_REPLY);
    // The payload is what the datagram holds, whatever its header claims.
    payload.erase(payload.begin(), payload.begin() + kHeaderSize);
    // The erase leaves unused capacity behind the data, which is cut here: 376 bytes received,
    // less the 20-byte header, leave 356.
    payload.resize(n - kHeaderSize);
    break;
  }
  switch (header.status) {
    case 0: break;
    case kLoginBadUser:
    case kLoginBadPassword: return FailLogin(ERR_USER_PASSWORD);
    case kLoginUserLimit: return FailLogin(ERR_USER_FULL);
    default: return FailLogin(ERR_NO_REPLY);
  }
  {
    MutexGuard guard(login_mutex_);
    if (DecodeLoginReply(payload.data(), payload.size(), &login_) != 0)
      return FailLogin(ERR_NO_REPLY);
    info_ = ComposeDeviceInfo(login_, address_);
  }
  login_id_ = header.value;
  if (!StartThreads()) return FailLogin(ERR_NO_REPLY);
  VX_TRACE("server %.32s logged in, %u channels\n", name_, info_.channel_count);
  return 0;
}

// Stopping first lets the same object log in again. The queue starts before the command thread,
// which posts into it, and is stopped again if that thread cannot start.
bool CNetServer::StartThreads() {
  StopThreads();
  last_heartbeat_ = TickCount();
  if (!messages_.Start()) return false;
  if (!command_thread_.Start([this](Thread& self) { CommandThread(self); })) {
    messages_.Stop();
    return false;
  }
  return true;
}

void CNetServer::StopThreads() {
  command_thread_.Stop();
  messages_.Stop();  // after the callback in progress: the host may free its user value
  upgrade_.Close();  // a run still going on reports ERR_CONNECT
}

void CNetServer::Disconnect() {
  MutexGuard state(state_mutex_);
  // Done before send_mutex_ is taken: the command thread needs that mutex for its heartbeat, so
  // waiting for the thread while holding it could deadlock.
  StopThreads();
  params_.Release();
  MutexGuard guard(send_mutex_);
  int fd = fd_.load();
  if (fd == kNoSocket) return;
  SendCommand(CMD_LOGOUT, nullptr, 0, 0);
  fd_ = kNoSocket;
  CloseSocket(fd);
}

void CNetServer::Close() {
  // A server of a device that dialled in leaves its service first: the service never sees a
  // closing server among its devices.
  AttachToService(nullptr, 0);
  {
    // A stream link still opening gives up, and one that starts now does at once.
    MutexGuard guard(opening_mutex_);
    opens_cancelled_ = true;
    for (CSocketBase* link : opening_) link->StopConnect();
  }
  MutexGuard state(state_mutex_);
  std::vector<std::shared_ptr<ServerLink>> links;
  {
    MutexGuard guard(links_mutex_);
    // Swapped out so that CloseLink runs without links_mutex_, which RemoveLink also takes. The
    // local shared_ptrs keep the links alive meanwhile.
    links.swap(links_);
  }
  for (auto& link : links) link->CloseLink();
  DetachChannelHost(channel_host_);
  Disconnect();
}

int CNetServer::GetDeviceParam(u32 type, u32 channel, void* buffer, u32 size, const void* request,
                               u32 request_length, u32* copied, u32 timeout_ms, u32 value,
                               const std::atomic<bool>* cancel) {
  return params_.Get(*this, type, channel, buffer, size, request, request_length, copied,
                     timeout_ms, value, cancel);
}

int CNetServer::SetDeviceParam(u32 type, u32 channel, const void* block, u32 length,
                               u32 timeout_ms, u32 value) {
  if (type == kParamVideoSet) {
    auto read_standard = [](void* context, u32* standard) {
      return static_cast<CNetServer*>(context)->GetDeviceParam(
          kParamVideoStandard, 0, standard, sizeof *standard, nullptr, 0, nullptr, kParamWaitMs, 0);
    };
    if (CheckVideoBlock(block, length, info_.device_type, read_standard, this) != 0) return ERR_PARAM;
  }
  return params_.Set(*this, type, channel, block, length, timeout_ms, value);
}

// send_mutex_ keeps packets of different threads from mixing on the stream. The descriptor is read
// under the lock because Disconnect clears it under the same one. Without a socket the result is
// -1.
int CNetServer::Send(const void* data, u32 length) {
  MutexGuard guard(send_mutex_);
  const int fd = fd_.load();
  if (fd == kNoSocket) return -1;
  if (datagram_) return SendDatagram(fd, data, length, address_, port_);
  return SendAll(fd, data, length, &command_thread_.StopEvent());
}

void CNetServer::CommandThread(Thread& self) { CommandLoop(self.StopEvent()); }

// Runs the loop on the caller's thread, without a login. The event is never set, so only the
// connection's end or failure stops it. Clearing fd_ leaves the descriptor to the caller: the
// destructor will not close it.
void CNetServer::ReadCommands(int fd) {
  fd_ = fd;
  const Event never(Event::Reset::Manual);
  CommandLoop(never);
  fd_ = kNoSocket;
}

// Silence brings a heartbeat by the timeout. With a 200 ms interval and a packet every 50 ms the
// wait never times out, so HeartbeatIfDue sends it with the first packet after 200 ms.
void CNetServer::CommandLoop(const Event& stop) {
  std::vector<u8> buffer(kDatagramCapacity);
  const int fd = fd_.load();
  while (!stop.IsSet()) {
    const SocketWait ready = WaitReadable(fd, DesignedWait(kHeartbeatMs), &stop);
    if (ready == SocketWait::kStopped || ready == SocketWait::kError) break;
    if (ready == SocketWait::kTimeout) {
      const u32 now = TickCount();
      last_heartbeat_ = now;
      SendHeartbeat(now);
      continue;
    }
    if (ready == SocketWait::kClosed) {
      ReportLoss();
      break;
    }
    if (datagram_) {
      ReadDatagrams(buffer);
      if (lost_reported_) break;
    } else if (!ReadStreamPacket(buffer, stop)) {
      if (!stop.IsSet()) ReportLoss();
      break;
    }
    HeartbeatIfDue();
  }
}

bool CNetServer::ReadStreamPacket(std::vector<u8>& buffer, const Event& stop) {
  // Another magic, or a length no reply has, means the stream is out of step: give it up. A
  // device that stops or trickles mid-packet is lost, never waited for.
  PacketHeader header;
  if (!RecvPacket(fd_.load(), &stop, kMaxPayload, DesignedWait(kPacketWholeMs), &header, &buffer))
    return false;
  DispatchReply(header.command, buffer.data(), header.length, header.status);
  return true;
}

// One wake-up may stand for several datagrams, so they are read until RecvDatagram has none left.
void CNetServer::ReadDatagrams(std::vector<u8>& buffer) {
  const int fd = fd_.load();
  for (;;) {
    u32 from = 0;
    u16 from_port = 0;
    const int n = RecvDatagram(fd, buffer.data(), buffer.size(), &from, &from_port);
    if (n < 0) return;
    if (from != address_ || from_port != port_) continue;  // only the device speaks here
    HandleDatagram(buffer.data(), static_cast<std::size_t>(n));
    if (lost_reported_) return;
  }
}

// A datagram stands alone, so a wrong size costs only that one: with a 20-byte header and length
// 16 it must have exactly 36 bytes. A wrong magic, though, counts as the loss of the connection.
void CNetServer::HandleDatagram(const u8* data, std::size_t size) {
  if (size < kHeaderSize) return;
  PacketHeader header;
  std::memcpy(&header, data, kHeaderSize);
  if (!HasMagic(header)) {
    ReportLoss();
    return;
  }
  if (header.length != size - kHeaderSize) return;
  DispatchReply(header.command, data + kHeaderSize, header.length, header.status);
}

void CNetServer::DispatchReply(u32 command, const u8* payload, u32 length, u32 status) {
  auto copy_to_relays = [&] {
    MutexGuard guard(relay_mutex_);
    for (auto& relay : relays_) relay->SendCopy(command, payload, length);
  };
  switch (command) {
    case CMD_HEARTBEAT:
      copy_to_relays();
      break;
    case CMD_DEVICE_MESSAGE:
      copy_to_relays();
      PostServerMessage(command, payload, length, 0);
      break;
    case CMD_DEVICE_MESSAGE_LOCAL:
      PostServerMessage(command, payload, length, 0);
      break;
    case CMD_UPGRADE_BLOCK:
      copy_to_relays();
      upgrade_.OnBlockAnswer(status, payload, length);
      break;
    case CMD_UPGRADE_PROGRESS:
      copy_to_relays();
      upgrade_.OnStatus(payload, length);
      break;
    case CMD_PARAM: {
      // Only a whole reply counts: its length must be its block's plus the sub-header.
      if (length < sizeof(ParamSubHeader)) break;
      ParamSubHeader sub;
      std::memcpy(&sub, payload, sizeof sub);
      // Widened to 64 bits so that a data_length near the u32 limit cannot wrap round to a sum
      // that matches.
      if (u64{sub.data_length} + sizeof sub != length) break;
      copy_to_relays();
      params_.OnReply(payload, length);
      break;
    }
    default:
      break;  // consumed whole; nobody waits for it
  }
}

// Callback and user value sit in one closure and so are replaced together. A null callback clears
// the delivery.
void CNetServer::RegisterMessageCallback(ServerMessageCallback callback, std::uintptr_t user) {
  if (!callback) {
    messages_.SetDeliver({});
    return;
  }
  messages_.SetDeliver([this, callback, user](const QueuedMessage& m) {
    callback(handle_, m.code, m.value, m.data.empty() ? nullptr : m.data.data(),
             static_cast<u32>(m.data.size()), user);
  });
}

// Input that is too short or has another code is dropped silently. For a device message the head
// supplies code and value, and only the rest is data: 24 bytes with a 16-byte head leave 8, while
// 15 bytes are dropped. A loss or channel notice carries just its 4-byte value.
void CNetServer::PostServerMessage(u32 code, const void* data, u32 length, u32 value) {
  const u8* bytes = static_cast<const u8*>(data);
  QueuedMessage m;
  if ((code == CMD_DEVICE_MESSAGE || code == CMD_DEVICE_MESSAGE_LOCAL) && bytes &&
      length >= sizeof(DeviceMessageHead)) {
    DeviceMessageHead head;
    std::memcpy(&head, bytes, sizeof head);
    m.code = head.code;
    m.value = head.value;
    m.data.assign(bytes + sizeof head, bytes + length);
  } else if ((code == MSG_DISCONNECTED || code == MSG_CHANNEL_CLOSED) && bytes && length >= 4) {
    m.code = code;
    std::memcpy(&m.value, bytes, 4);
  } else if (code == MSG_PICTURE_SIZE && bytes && length >= 8) {
    m.code = code;
    m.value = value;
    m.data.assign(bytes, bytes + length);
  } else {
    return;
  }
  // One picture-size notice per channel and stream waits: a newer one replaces it.
  // Data: u16 width, u16 height, u16 stream number, u16 0.
  u8 stream[2] = {};
  if (m.data.size() >= 6) std::memcpy(stream, &m.data[4], 2);
  // Channel and stream are copied, since m is moved away in the call that uses this predicate.
  auto same_size_notice = [channel = m.value, stream](const QueuedMessage& queued) {
    return queued.code == MSG_PICTURE_SIZE && queued.value == channel && queued.data.size() >= 6 &&
           std::memcmp(&queued.data[4], stream, 2) == 0;
  };
  try {
    if (m.code == MSG_PICTURE_SIZE)
      messages_.Post(std::move(m), same_size_notice);
    else
      messages_.Post(std::move(m));
  } catch (const std::bad_alloc&) {
    // no memory: the notice is lost, the connection goes on
  }
}

// The heartbeat carries the tick its interval was counted from.
void CNetServer::SendHeartbeat(u32 tick) {
  if (SendCommand(CMD_HEARTBEAT, nullptr, 0, tick) == -1) ReportLoss();
}

void CNetServer::HeartbeatIfDue() {
  const u32 now = TickCount();
  if (now - last_heartbeat_.load() >= DesignedWait(kHeartbeatMs)) {
    last_heartbeat_ = now;
    SendHeartbeat(now);
  }
}

// The exchange lets one caller through, since a loss can show in the reader as well as in a failed
// heartbeat. The 4-byte zero is the notice's value; without it PostServerMessage would drop the
// notice.
void CNetServer::ReportLoss() {
  if (lost_reported_.exchange(true)) return;
  const u32 zero = 0;
  PostServerMessage(MSG_DISCONNECTED, &zero, sizeof zero, 0);
  DropRelays();
  params_.Release();  // no reply can come any more
}

void CNetServer::DropRelays() {
  std::vector<std::shared_ptr<RelayInstance>> gone;
  {
    // Emptying the list under the lock gives each session to one caller; a session that then
    // detaches itself finds no entry.
    MutexGuard guard(relay_mutex_);
    gone.swap(relays_);
    any_relays_.store(false, std::memory_order_release);
  }
  // Ended outside the lock: an ending session detaches itself.
  for (auto& relay : gone) relay->End();
}

void CNetServer::RelayPacket(u32 channel, const u8* packet, u32 length) {
  // Every packet of every link comes here: without relay clients it takes no lock.
  if (!any_relays_.load(std::memory_order_acquire)) return;
  FanPacket shared(packet, length);
  MutexGuard guard(relay_mutex_);
  for (auto& relay : relays_) relay->FanOut(channel, shared);
}

void CNetServer::DropRelayChannels(u32 channel) {
  MutexGuard guard(relay_mutex_);
  for (auto& relay : relays_) relay->DeleteChannels(channel);
}

// service_ is a weak reference, so a server does not keep its service alive. RemoveDevice and
// AddDevice run after service_mutex_ is released. A null service only detaches.
void CNetServer::AttachToService(const std::shared_ptr<CBackConListen>& service,
                                 u32 peer_address) {
  std::shared_ptr<CBackConListen> old;
  {
    MutexGuard guard(service_mutex_);
    old = service_.lock();
    service_ = service;
    service_peer_ = peer_address;
  }
  if (old && old != service) old->RemoveDevice(this);
  if (service) service->AddDevice(this);
}

// The request gets the device's address, name and serial before the command goes out, since the
// device may connect back at once. Only a whole send counts: an 88-byte payload must report 108
// with the header.
int CNetServer::RequestBackConnection(const std::shared_ptr<PendingRequest>& request,
                                      u32 command, const void* payload, u32 length,
                                      u32 wait_ms) {
  std::shared_ptr<CBackConListen> service;
  {
    MutexGuard guard(service_mutex_);
    service = service_.lock();
    request->device_address = service_peer_;
  }
  if (!service) return ERR_FAIL;
  {
    MutexGuard guard(login_mutex_);
    std::memcpy(request->name, info_.name, sizeof request->name);
    std::memcpy(request->serial, info_.serial, sizeof request->serial);
  }
  return AwaitBackConnection(
      *service, request,
      [&] { return SendCommand(command, payload, length, 0) == int(kHeaderSize + length) ? 0 : -1; },
      wait_ms);
}

int CNetServer::RequestRemoteFile(FileKind kind, const char* name,
                                  std::function<int(int& fd)> build) {
  if (u32(kind) > u32(FileKind::kRelayJpeg)) return ERR_PARAM;
  const bool jpeg = kind == FileKind::kShowJpeg || kind == FileKind::kDownloadJpeg ||
                    kind == FileKind::kRelayJpeg;
  RemoteFileRequest request{};
  // follows leaves out the first 16 bytes: 88 - 16 = 72.
  request.follows = sizeof request - 16;
  request.kind = jpeg ? kFileJpeg : kFileRecord;
  request.operation = kFileOpen;
  CopyText(request.name, sizeof request.name, name);
  auto pending = std::make_shared<PendingRequest>();
  pending->kind = PendingRequest::Kind::kFile;
  std::memcpy(pending->file_name, request.name, sizeof pending->file_name);
  pending->build = std::move(build);
  return RequestBackConnection(pending, CMD_REVERSE_FILE, &request, sizeof request,
                               kBackConWaitMs);
}

// The buffer's first u32 works both ways: the size wanted comes in, the size copied goes out over
// the record's first field. With a 156-byte record, 40 gives 40, 200 gives 156 and 0 is refused.
int CNetServer::GetServerInfo(void* buffer) const {
  if (!buffer) return ERR_PARAM;
  u32 wanted;
  std::memcpy(&wanted, buffer, sizeof wanted);
  if (wanted == 0) return ERR_PARAM;
  if (wanted > sizeof(DeviceInfo)) wanted = sizeof(DeviceInfo);
  {
    MutexGuard guard(login_mutex_);
    std::memcpy(buffer, &info_, wanted);
  }
  std::memcpy(buffer, &wanted, sizeof wanted);
  return 0;
}

int CNetServer::GetAVInfo(u32 channel, u32 stream, AvFormat* out) const {
  MutexGuard guard(login_mutex_);
  if (!out || channel >= login_.channels || stream > 1) return ERR_PARAM;
  *out = login_.formats[channel][stream];
  return 0;
}

void CNetServer::SetChannelFormat(u32 channel, u32 stream, const AvFormat& format) {
  MutexGuard guard(login_mutex_);
  // Bounded by kMaxChannels, not by login_.channels as in GetAVInfo; a value outside is ignored
  // without a report.
  if (channel < kMaxChannels && stream <= 1) login_.formats[channel][stream] = format;
}

NetworkBlock CNetServer::network() const {
  MutexGuard guard(login_mutex_);
  return login_.network;
}

int CNetServer::BuildLoginReply(void* buffer, u32* size) const {
  MutexGuard guard(login_mutex_);
  return BuildLoginReplyPacket(login_, buffer, size);
}

// Attaching twice keeps one entry, or the client would get each packet twice. The flag changes
// under the same lock as the list, so the two agree.
void CNetServer::AttachRelayInstance(std::shared_ptr<RelayInstance> instance) {
  MutexGuard guard(relay_mutex_);
  if (std::find(relays_.begin(), relays_.end(), instance) == relays_.end())
    relays_.push_back(std::move(instance));
  any_relays_.store(true, std::memory_order_release);
}

void CNetServer::DetachRelayInstance(const RelayInstance* instance) {
  MutexGuard guard(relay_mutex_);
  relays_.erase(std::remove_if(relays_.begin(), relays_.end(),
                               [&](const auto& r) { return r.get() == instance; }),
                relays_.end());
  any_relays_.store(!relays_.empty(), std::memory_order_release);
}

std::size_t CNetServer::relay_count() const {
  MutexGuard guard(relay_mutex_);
  return relays_.size();
}

void CNetServer::AddLink(std::shared_ptr<ServerLink> link) {
  MutexGuard guard(links_mutex_);
  links_.push_back(std::move(link));
}

// Looks only at links still in the list: once Close has swapped it empty, the answer is false for
// any thread.
bool CNetServer::IsLinkThread() const {
  MutexGuard guard(links_mutex_);
  return std::any_of(links_.begin(), links_.end(), [](const auto& l) { return l->IsLinkThread(); });
}

void CNetServer::RemoveLink(const ServerLink* link) {
  MutexGuard guard(links_mutex_);
  links_.erase(std::remove_if(links_.begin(), links_.end(),
                              [&](const auto& l) { return l.get() == link; }),
               links_.end());
}

}  // namespace vx
