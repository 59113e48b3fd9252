/*
 * Listens for TCP and UDP on one port and turns a first packet into a client login, stream, talk,
 * file relay or device dial-in. The accept thread reads first packets and queues them for workers
 * that run Dispatch; device logins move on to a second pool. The host callback is asked before a
 * stream, talk, relay or device is taken, and a non-zero answer refuses it. Sessions and relays
 * share one list lock, and a timed cleanup removes the finished ones. AwaitBackConnection lists a
 * request and waits until BackConnect matches it with a device's connection.
 */
#include "listen/back_con_listen.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <string.h>
#include <sys/random.h>

#include <algorithm>
#include <new>
#include <cerrno>
#include <cstring>
#include <random>

#include "vx/bytes.h"
#include "vx/callback_scope.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {
namespace {

u32 ParseAddress(const char* field, std::size_t size) {
  // One byte more than the 16 that are copied at most, so the text ends in a zero even when the
  // field is full and has no terminator.
  char text[17] = {};
  std::memcpy(text, field, std::min<std::size_t>(size, 16));
  in_addr address{};
  return inet_pton(AF_INET, text, &address) == 1 ? address.s_addr : 0;
}

bool SameText(const char* a, const char* b, std::size_t size) {
  return ReadText(a, size) == ReadText(b, size);
}

// Wipes the credentials of a request once it has served.
struct WipedInfo {
  TransRequestInfo info{};
  ~WipedInfo() { vx::Wipe(info.password, sizeof info.password); }
};

// Runs after FillRequest where both are used, so the host sees the address and port of this
// connection or datagram.
void FillPeer(TransRequestInfo& info, u32 peer, u16 peer_port) {
  CopyText(info.client_ip, sizeof info.client_ip, FormatAddress(peer).text);
  info.client_port = peer_port;
}

}  // namespace

CBackConListen::CBackConListen(ListenBackend& backend) : backend_(backend) {}

CBackConListen::~CBackConListen() {
  // Stop may already have run, by itself or after a failed Start, so each of its steps has to bear
  // being repeated.
  Stop();
  MutexGuard guard(devices_lock_);
  devices_.clear();
}

// Returns 0 or a kStart code. The callback, user and config are stored before any thread starts,
// because the threads read them without a lock.
int CBackConListen::Start(const ServiceConfig& config, ServiceCallback callback, void* user) {
  callback_ = callback;
  user_ = user;
  config_ = config;
  if (config.listen_port == 0 || !callback) return kStartBadConfig;
  group_ = ParseAddress(config_.multi_ip, sizeof config_.multi_ip);
  bind_address_ = ParseAddress(config_.bind_ip, sizeof config_.bind_ip);
  udp_fd_ = OpenUdp(config_.listen_port, bind_address_);
  // Nothing has been opened yet, so there is nothing to undo. From the TCP socket on, a failure
  // goes through Stop, which closes what came before.
  if (udp_fd_ == kNoSocket) return kStartNoSocket;
  tcp_fd_ = ListenTcp(bind_address_, config_.listen_port, kListenBacklog);
  if (tcp_fd_ == kNoSocket) {
    Stop();
    return kStartNoSocket;
  }
  port_ = config_.listen_port;
  if (!udp_thread_.Start([this](Thread& self) { UdpThread(self); }) ||
      !accept_thread_.Start([this](Thread& self) { AcceptThread(self); })) {
    Stop();
    return kStartNoSocket;
  }
  if (!first_packets_.Start(kWorkers, [this](Waiting& w) {
        // The payload is lent from the reader for the length of this call. A handler that needs it
        // later must copy it, as QueueDeviceLogin does.
        Dispatch(w.fd, w.address, w.port, w.reader.header(), w.reader.payload());
        w.reader.Reset();  // wipes the copy of a login's password
      })) {
    Stop();
    return kStartNoSocket;
  }
  // A device login waits up to 10 s for a device that may never answer: it runs on threads of
  // its own, so the first-packet workers stay free for the clients.
  if (!device_logins_.Start(kDeviceLoginWorkers, [this](DeviceDial& d) {
        Register(d.fd, d.peer, d.peer_port, d.header, d.body.data(), /*queued=*/true);
        // Register has closed the connection or passed it on by now, so the entry must not name
        // that descriptor any longer.
        d.fd = kNoSocket;
      })) {
    Stop();
    return kStartNoThread;
  }
  // Set only once the pool runs. Until then QueueDeviceLogin registers a device in place, on the
  // first-packet worker that read it.
  device_workers_ = true;
  if (!cleanup_.Start(kCleanupMs, [this] { Cleanup(); })) {
    Stop();
    return kStartNoThread;
  }
  if (group_ == 0 || config_.multi_port == 0) {
    Stop();
    return kStartBadConfig;
  }
  return 0;
}

// Stops producers before consumers: the accept thread feeds the first-packet pool, whose workers
// feed the device-login pool. In another order an entry could be pushed into a pool that has
// already been emptied, and its socket would stay open.
void CBackConListen::Stop() {
  // Raised first, so handlers still running turn new work away instead of asking the host about
  // it.
  stopping_ = true;
  accept_thread_.Stop();
  udp_thread_.Stop();
  // Stop of a pool hands back the entries no worker took; their connections are closed here since
  // no handler will see them.
  for (auto& w : first_packets_.Stop()) CloseSocket(w.fd);
  for (auto& d : device_logins_.Stop()) CloseSocket(d.fd);
  device_workers_ = false;
  {
    MutexGuard guard(dialling_lock_);
    // Logins dropped from the queue never reach Register, which would have taken their addresses
    // out.
    dialling_.clear();
  }
  cleanup_.Stop();
  CloseSocket(tcp_fd_);
  CloseSocket(udp_fd_);
  std::vector<std::shared_ptr<CTransInstance>> sessions;
  std::vector<std::unique_ptr<CTransFileData>> relays;
  {
    MutexGuard guard(lists_lock_);
    // The lists are emptied under the lock but the sessions are ended after it is released. The
    // relays are destroyed when this function returns, after the sessions have ended.
    sessions.swap(sessions_);
    relays.swap(file_relays_);
  }
  for (auto& s : sessions) s->End();
}

// Zero means the host agrees. Without a callback the answer is -1, which callers treat as a
// refusal.
int CBackConListen::CallHost(TransRequestInfo& info) {
  if (!callback_) return -1;
  // Marks the time spent in host code, which is what InCallback reports on.
  CallbackScope scope(this);
  return callback_(handle_, &info, user_);
}

bool CBackConListen::InCallback() const { return CallbackScope::Inside(this); }

// Draws random ids until one is neither zero, nor held by a listed session, nor reserved by
// another login under way. The id stays reserved until ReleaseLoginId, which covers the gap before
// its session is listed.
u32 CBackConListen::NewLoginId() {
  MutexGuard guard(lists_lock_);
  for (;;) {
    u32 id = 0;
    // A failed or short read falls back to the standard library's random source.
    if (getrandom(&id, sizeof id, 0) != ssize_t(sizeof id)) id = std::random_device{}();
    if (id == 0) continue;
    const bool taken =
        std::any_of(sessions_.begin(), sessions_.end(),
                    [&](const auto& s) { return s->login_id() == id; }) ||
        std::find(reserved_ids_.begin(), reserved_ids_.end(), id) != reserved_ids_.end();
    if (taken) continue;
    reserved_ids_.push_back(id);
    return id;
  }
}

// Called once the session is listed or given up. A listed session keeps its id taken by itself,
// even after it has ended, until Cleanup removes it.
void CBackConListen::ReleaseLoginId(u32 id) {
  MutexGuard guard(lists_lock_);
  reserved_ids_.erase(std::remove(reserved_ids_.begin(), reserved_ids_.end(), id),
                      reserved_ids_.end());
}

bool CBackConListen::LoginBlocked(u32 address) { return refusals_.Blocked(address); }

void CBackConListen::NoteRefusedLogin(u32 address) {
  if (refusals_.NoteRefusal(address))
    TraceWrite("listener: logins from %s closed for a while after %u refusals",
               FormatAddress(address).text, kRefusalLimit);
}

// The login id alone is not enough: the request must also come from the address the session logged
// in from. Ended sessions that Cleanup has not yet removed are passed over. The returned pointer
// keeps the session alive after the lock is released.
std::shared_ptr<CTransInstance> CBackConListen::FindSession(u32 login_id, u32 peer) const {
  MutexGuard guard(lists_lock_);
  for (const auto& s : sessions_)
    if (s->login_id() == login_id && s->peer_address() == peer && !s->ended()) return s;
  return nullptr;
}

std::size_t CBackConListen::live_sessions() const {
  MutexGuard guard(lists_lock_);
  return LiveSessionsLocked();
}

// The caller must hold lists_lock_. Ended sessions still in the list take up no place.
std::size_t CBackConListen::LiveSessionsLocked() const {
  return std::size_t(std::count_if(sessions_.begin(), sessions_.end(),
                                   [](const auto& s) { return !s->ended(); }));
}

// Reserves a place for a login before the backend is asked, so logins running side by side cannot
// pass the limit together. If the limit were 4, with 3 live sessions and 1 login under way, the
// next would be refused. Each true must be matched by one EndAdmitting.
bool CBackConListen::StartAdmitting() {
  MutexGuard guard(lists_lock_);
  if (LiveSessionsLocked() + admitting_ >= kMaxSessions) return false;
  ++admitting_;
  return true;
}

void CBackConListen::EndAdmitting(const std::shared_ptr<CTransInstance>& admitted) {
  MutexGuard guard(lists_lock_);
  // The reserved place is given back and the session listed under one lock, so no other login sees
  // the place free in between. A null session only gives the place back.
  --admitting_;
  if (admitted) sessions_.push_back(admitted);
}

// Counts ended sessions too until Cleanup removes them, unlike live_sessions.
std::size_t CBackConListen::session_count() const {
  MutexGuard guard(lists_lock_);
  return sessions_.size();
}

// --- Threads -----------------------------------------------------------------------------

void CBackConListen::AcceptThread(Thread& self) {
  AcceptOptions options;
  options.first_packet_ms = kFirstPacketMs;
  options.max_waiting = kMaxWaitingConnections;
  options.accept_backoff_ms = kAcceptBackoffMs;
  AcceptHooks<Waiting> hooks;
  hooks.read = [this](Waiting& w) { return ReadFirstPacket(w); };
  hooks.complete = [this](Waiting& w) {
    if (!first_packets_.Push(w)) CloseSocket(w.fd);  // the workers are all held up
  };
  RunAcceptLoop(self, tcp_fd_, SystemClock(), options, hooks);
}

// Tells the accept loop how the connection stands: 1 when the packet is whole, 0 to wait for more,
// -1 to give it up.
int CBackConListen::ReadFirstPacket(Waiting& w) {
  switch (w.reader.Pull(w.fd)) {
    case PacketReader::Result::kComplete:
      return 1;
    case PacketReader::Result::kMore:
      return 0;
    default:
      return -1;  // closed, not ours, or longer than any first packet
  }
}

void CBackConListen::UdpThread(Thread& self) {
  // Datagrams are handled on this thread, host callback included, so a slow callback delays the
  // ones behind it.
  u8 buffer[4096];
  while (!self.StopRequested()) {
    const SocketWait ready = WaitReadable(udp_fd_, kInfinite, &self.StopEvent());
    if (ready == SocketWait::kStopped || ready == SocketWait::kError) return;
    // Drains what has arrived before waiting again. An empty datagram gives 0, which does not end
    // the loop; HandleDatagram drops it as too short.
    for (;;) {
      u32 from = 0;
      u16 from_port = 0;
      const int n = RecvDatagram(udp_fd_, buffer, sizeof buffer, &from, &from_port);
      if (n < 0) break;
      HandleDatagram(buffer, u32(n), from, from_port);
    }
  }
}

// Sorts sessions and relays under the list lock, then acts on them after releasing it. Finished
// relays are destroyed when this function returns, also outside the lock.
void CBackConListen::Cleanup() {
  std::vector<std::shared_ptr<CTransInstance>> ended;
  std::vector<std::shared_ptr<CTransInstance>> talks;
  std::vector<std::shared_ptr<CTransInstance>> live;
  std::vector<std::unique_ptr<CTransFileData>> done;
  {
    MutexGuard guard(lists_lock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if ((*it)->ended()) {
        ended.push_back(std::move(*it));
        it = sessions_.erase(it);
      } else {
        if ((*it)->talk_ended()) talks.push_back(*it);
        // A session whose talk ended is still live, so it can be in both lists.
        live.push_back(*it);
        ++it;
      }
    }
    for (auto it = file_relays_.begin(); it != file_relays_.end();) {
      if ((*it)->done()) {
        done.push_back(std::move(*it));
        it = file_relays_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Ended outside the list lock: an end detaches the session from its device connection.
  for (auto& s : ended) s->End();
  for (auto& s : talks) s->StopTalk();
  // TCP relay channels whose clients closed go, and the host stops feeding them.
  for (auto& s : live)
    if (!stopping_.load()) s->ReapClosedChannels();
}

// --- First packets -----------------------------------------------------------------------

void CBackConListen::Dispatch(int fd, u32 peer, u16 peer_port, const PacketHeader& header,
                              const u8* body) {
  if (stopping_.load() || header.length > kMaxFirstBody) {
    CloseSocket(fd);
    return;
  }
  // A handler that is returned into takes over the connection. A break, for an unknown command or
  // a body too short for its structure, leads to the close at the end.
  switch (header.command) {
    case CMD_LOGIN:
      if (header.length >= sizeof(LoginRequest)) return Login(fd, peer, peer_port, header, body);
      break;
    case CMD_OPEN_STREAM:
      if (header.length >= sizeof(StreamRequest))
        return OpenTcpStream(fd, peer, peer_port, body, header.length);
      break;
    case CMD_TALK:
      // Talk needs no body, as the login id travels in the header's value.
      return OpenTalk(fd, peer, peer_port, header);
    case CMD_FILE_DATA:
      if (header.length >= sizeof(RemoteFileRequest))
        return OpenFileData(fd, peer, peer_port, header, body);
      break;
    default:
      // The device commands share a minimum body, checked once here, so Register and BackConnect
      // can read the common fields without checking again.
      if (header.length < kBackConBody) break;
      switch (header.command) {
        case CMD_DEVICE_REGISTER:
          return QueueDeviceLogin(fd, peer, peer_port, header, body);
        case CMD_REVERSE_OPEN_CHANNEL:
          return BackConnect(fd, peer, PendingRequest::Kind::kChannel, body, header.length);
        case CMD_REVERSE_TALK:
          return BackConnect(fd, peer, PendingRequest::Kind::kTalk, body, header.length);
        case CMD_REVERSE_FILE:
          return BackConnect(fd, peer, PendingRequest::Kind::kFile, body, header.length);
        default:
          break;
      }
  }
  CloseSocket(fd);
}

// Creates a session, has the backend check the credentials, completes the backend's reply with the
// listener's own values, then sends it and starts the session. Every path meets at the end, where
// a session that did not start is undone.
void CBackConListen::Login(int fd, u32 peer, u16 peer_port, const PacketHeader& header,
                           const u8* body) {
  LoginRequest request;
  std::memcpy(&request, body, sizeof request);
  auto session = std::make_shared<CTransInstance>(*this, request.server);
  const u32 login_id = NewLoginId();
  session->SetLoginId(login_id);
  WipedInfo w;
  TransRequestInfo& info = w.info;
  info.command = CMD_LOGIN;
  std::memcpy(info.server_name, request.server, sizeof info.server_name);
  std::memcpy(info.user_name, request.user, sizeof info.user_name);
  std::memcpy(info.password, request.password, sizeof info.password);
  // One of three copies of the password: this one goes now, the one in info when the function
  // returns, and the reader's after Dispatch.
  vx::Wipe(&request, sizeof request);
  FillPeer(info, peer, peer_port);
  info.login_id = login_id;
  std::vector<u8> reply;
  u32 channels = 0;
  bool handed = false, started = false;
  bool admitted = false;
  // StartAdmitting comes last, so a place is reserved only when the other tests have passed and is
  // then given back on both outcomes.
  if (!stopping_.load() && !LoginBlocked(peer) && StartAdmitting()) {
    admitted = backend_.Login(*session, info, header.value, &reply, &channels) &&
               reply.size() >= kHeaderSize + 342;
    if (!admitted) {
      EndAdmitting(nullptr);
      NoteRefusedLogin(peer);
    }
  }
  if (admitted) {
    session->ReservePorts(channels);
    PacketHeader out;
    std::memcpy(&out, reply.data(), sizeof out);
    // The client sends this id back in the header of talk and file connections, and in the body of
    // stream requests.
    out.value = login_id;
    std::memcpy(reply.data(), &out, sizeof out);
    u8* payload = reply.data() + kHeaderSize;
    std::memcpy(payload + 324, config_.multi_ip, 16);  // the group text with its terminator
    payload[324 + 15] = 0;
    const u16 base = session->base_port();
    std::memcpy(payload + 340, &base, sizeof base);
    // Listed before the client has its login id: its stream links may come at once.
    session->SetPeer(peer, peer_port);
    EndAdmitting(session);
    // Anything less than the whole reply counts as failure, since the client would be left with a
    // broken packet.
    if (SendWithin(fd, reply.data(), u32(reply.size()), kClientSendMs, nullptr) ==
        int(reply.size())) {
      handed = true;  // the session owns the connection from here, started or not
      started = session->Start(fd, peer, peer_port);
    }
  }
  // Reached when the login was refused, the reply was not sent in full or the session did not
  // start. The connection is closed here only if the session never received it.
  if (!started) {
    // Ended (its handle gone) before the client sees the connection close.
    session->End();
    if (!handed) CloseSocket(fd);
    MutexGuard guard(lists_lock_);
    // Finds nothing to erase when the login failed before the session was listed.
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
  }
  // Released last, so the id cannot be drawn again while this login is still being listed or
  // undone.
  ReleaseLoginId(login_id);
}

// Opens a TCP link for a stream of a session that is already logged in. The session is looked up
// first, then the host is asked, and only then is a channel made.
void CBackConListen::OpenTcpStream(int fd, u32 peer, u16 peer_port, const u8* body, u32 length) {
  StreamRequest request;
  std::memcpy(&request, body, sizeof request);
  auto session = FindSession(request.login_id, peer);
  if (!session || request.transport != kTransportTcp || request.channel >= kRelayChannels) {
    CloseSocket(fd);
    return;
  }
  TransRequestInfo info;
  session->FillRequest(info, CMD_OPEN_STREAM);
  FillPeer(info, peer, peer_port);
  info.trans_mode = kTransportTcp;
  info.stream_no = request.stream;
  info.channel = i32(request.channel);
  info.channel_id = request.client_channel;
  if (stopping_.load() || CallHost(info) != 0) {
    CloseSocket(fd);
    return;
  }
  // From here the host feeds the stream: any failure tells it to stop (event 0x8005).
  auto channel = std::make_unique<CTransTCPChannel>(request.channel, request.client_channel);
  channel->set_stream(request.stream);
  // The answer goes first on the link's own thread; the channel is listed before the client
  // can have it, so a close or logout that follows it finds the channel.
  const PacketHeader ready = MakeHeader(CMD_OPEN_STREAM, 0, 0);
  // The channel is added only if it attached. Its wake-up callback holds a plain pointer to the
  // listener, so the channel must not outlive it.
  const bool listed = channel->Attach(fd, [this] { WakeCleanup(); }, &ready, sizeof ready) &&
                      session->AddChannel(std::move(channel));
  if (!listed)
    session->RaiseStreamClosed(kTransportTcp, request.stream, request.channel,
                               request.client_channel);
}

void CBackConListen::OpenTalk(int fd, u32 peer, u16 peer_port, const PacketHeader& header) {
  auto session = FindSession(header.value, peer);
  // A session has one talk at a time, so a further connection is closed without asking the host.
  if (!session || session->talk_active()) {
    CloseSocket(fd);
    return;
  }
  TransRequestInfo info;
  session->FillRequest(info, CMD_TALK);
  FillPeer(info, peer, peer_port);
  if (stopping_.load() || CallHost(info) != 0) {
    CloseSocket(fd);
    return;
  }
  session->StartTalk(fd);
}

void CBackConListen::OpenFileData(int fd, u32 peer, u16 peer_port, const PacketHeader& header,
                                  const u8* body) {
  auto session = FindSession(header.value, peer);
  if (!session) {
    CloseSocket(fd);
    return;
  }
  RemoteFileRequest request;
  std::memcpy(&request, body, sizeof request);
  TransRequestInfo info;
  session->FillRequest(info, CMD_FILE_DATA);
  FillPeer(info, peer, peer_port);
  if (stopping_.load() || CallHost(info) != 0) {
    CloseSocket(fd);
    return;
  }
  auto relay = std::make_unique<CTransFileData>(session, fd, request);
  if (!relay->Start()) return;  // its destructor closes the connection
  MutexGuard guard(lists_lock_);
  // Cleanup removes the relay from this list once it reports done.
  file_relays_.push_back(std::move(relay));
}

void CBackConListen::QueueDeviceLogin(int fd, u32 peer, u16 peer_port, const PacketHeader& header,
                                      const u8* body) {
  if (!device_workers_.load()) return Register(fd, peer, peer_port, header, body, false);
  DeviceDial dial;
  dial.fd = fd;
  dial.peer = peer;
  dial.peer_port = peer_port;
  dial.header = header;
  try {
    // The body has to be copied, because the reader it lies in is reset as soon as Dispatch
    // returns. If memory runs out, only this connection is lost.
    dial.body.assign(body, body + header.length);
  } catch (const std::bad_alloc&) {
    return CloseSocket(fd);
  }
  MutexGuard guard(dialling_lock_);
  // One device login of an address at a time: a device that dials again while its last login
  // is under way is closed, as is one past the queue.
  if (!dialling_.insert(peer).second) return CloseSocket(fd);
  // Pushed while the lock is held: a fast worker must wait in EndDeviceLogin until this is over. A
  // full queue takes the address back out, or the device could not dial in again.
  if (!device_logins_.Push(dial)) {
    dialling_.erase(peer);
    CloseSocket(fd);
  }
}

void CBackConListen::EndDeviceLogin(u32 peer) {
  MutexGuard guard(dialling_lock_);
  dialling_.erase(peer);
}

// Asks the host about the device, attaches it through the backend, then reports the outcome in a
// second callback. The body must hold at least kBackConBody bytes, which Dispatch has checked.
void CBackConListen::Register(int fd, u32 peer, u16 peer_port, const PacketHeader& header,
                              const u8* body, bool queued) {
  // The address may dial again once its login is over: before the host hears how it went (and
  // a refused device sees its connection closed), so a dial-in that follows at once is served.
  const auto over = [&] {
    if (queued) EndDeviceLogin(peer);
  };
  WipedInfo w;
  TransRequestInfo& info = w.info;
  info.command = EVT_DEVICE_REGISTER;
  const auto* device = reinterpret_cast<const DeviceBlock*>(body);
  info.device_type = device->device_type;
  std::memcpy(info.device_ip, body + kBackConDeviceIp, sizeof info.device_ip);
  // Copied bytewise, since a field at an offset in the packet need not be aligned.
  std::memcpy(&info.device_port, body + kBackConDataPort, sizeof info.device_port);
  std::memcpy(info.server_name, device->name, sizeof info.server_name);
  std::memcpy(info.server_serial, device->serial, sizeof info.server_serial);
  FillPeer(info, peer, peer_port);
  if (stopping_.load() || CallHost(info) != 0) {
    over();
    CloseSocket(fd);
    return;
  }
  info.result = 0;
  // From here the connection is the backend's concern: it is not closed in this function, whether
  // the device attached or not.
  const bool attached = backend_.AttachDevice(*this, fd, peer, info, header.value != 0);
  over();
  info.command = attached ? EVT_DEVICE_REGISTERED : EVT_DEVICE_REGISTER_FAILED;
  // Wiped before the second callback, which has no need of it; the wipe on return would come too
  // late for that.
  vx::Wipe(info.password, sizeof info.password);
  // The answer is ignored, as this call only reports what has been decided.
  CallHost(info);
}

// Matches a device's connection with a request listed by AwaitBackConnection. Address, name and
// serial must agree, and also channel and stream for a channel, or the file name for a file. The
// list is in order of arrival, so the oldest match is served.
void CBackConListen::BackConnect(int fd, u32 peer, PendingRequest::Kind kind, const u8* body,
                                 u32 length) {
  const char* name = reinterpret_cast<const char*>(body);
  // The name takes bytes 0 to 31 and the serial bytes 32 to 79.
  const char* serial = name + 32;
  u32 stream = 0, channel = 0;
  if (kind == PendingRequest::Kind::kChannel) {
    // The stream and channel numbers lie past what Dispatch has checked, so the longer body is
    // tested before they are read.
    if (length < kBackConStreamBody) return CloseSocket(fd);
    std::memcpy(&stream, body + kBackConStreamNo, sizeof stream);
    std::memcpy(&channel, body + kBackConChannel, sizeof channel);
  }
  if (kind == PendingRequest::Kind::kFile && length < kBackConFileBody) return CloseSocket(fd);
  // Read only for a file request, whose length was tested just above.
  const char* file = reinterpret_cast<const char*>(body + kBackConFileName);
  std::shared_ptr<PendingRequest> found;
  {
    // The matched request leaves the list at once: while it is built on this connection, the
    // device's next connection for the same thing goes to the next request of its kind.
    const int k = int(kind);
    MutexGuard guard(pending_locks_[k]);
    auto& list = pending_[k];
    for (auto it = list.begin(); it != list.end(); ++it) {
      const auto& r = *it;
      if (r->device_address != peer || !SameText(r->name, name, 32) ||
          !SameText(r->serial, serial, 48))
        continue;
      if (kind == PendingRequest::Kind::kChannel && (r->channel != channel || r->stream != stream))
        continue;
      if (kind == PendingRequest::Kind::kFile && !SameText(r->file_name, file, 64)) continue;
      found = std::move(*it);
      list.erase(it);
      break;
    }
  }
  if (!found) return CloseSocket(fd);
  {
    MutexGuard guard(found->lock);
    // A request that is no longer registered has been given up by its waiter, so it is not built
    // and the connection is closed.
    if (found->registered && !found->completed) {
      // Built under the request's lock, so a waiter whose time runs out meanwhile is held in
      // withdraw and then finds the result. Without a build function the request still completes,
      // as a failure.
      found->result = found->build ? found->build(fd) : ERR_FAIL;
      found->completed = true;
      // Signalled after the result and the completed flag are set, as the waiter looks at both
      // once it wakes.
      found->done.Set();
    }
  }
  CloseSocket(fd);
}

// The UDP counterpart of OpenTcpStream. A datagram that does not fit is dropped without an answer,
// and there is no connection to close.
void CBackConListen::HandleDatagram(const u8* data, u32 size, u32 from, u16 from_port) {
  if (size < kHeaderSize + sizeof(StreamRequest)) return;
  PacketHeader header;
  std::memcpy(&header, data, sizeof header);
  if (!HasMagic(header) || header.command != CMD_OPEN_STREAM ||
      header.length < sizeof(StreamRequest))
    return;
  StreamRequest request;
  std::memcpy(&request, data + kHeaderSize, sizeof request);
  if (request.transport != kTransportUdp || request.channel >= kRelayChannels) return;
  // Only the session's own client, one UDP channel per stream: a repeat from another port
  // moves the stream there, unasked.
  auto session = FindSession(request.login_id, from);
  // A repeat is dealt with inside RepeatUdpRequest, so it neither asks the host again nor counts
  // against the channel limit.
  if (!session ||
      session->RepeatUdpRequest(request.channel, request.client_channel, from, from_port) !=
          CTransInstance::UdpRepeat::kNone ||
      session->udp_channel_count() >= kMaxUdpChannelsPerSession)
    return;
  TransRequestInfo info;
  session->FillRequest(info, CMD_OPEN_STREAM);
  FillPeer(info, from, from_port);
  info.trans_mode = kTransportUdp;
  info.stream_no = request.stream;
  info.channel = i32(request.channel);
  info.channel_id = request.client_channel;
  if (stopping_.load() || CallHost(info) != 0) return;
  auto channel = std::make_unique<CTransUDPChannel>(request.channel, request.client_channel, from,
                                                    from_port);
  channel->set_stream(request.stream);
  // The host has already agreed and may be feeding the stream, so either failure has to tell it
  // that the stream is closed.
  if (!channel->CreateSocket(bind_address_) || !session->AddChannel(std::move(channel)))
    session->RaiseStreamClosed(kTransportUdp, request.stream, request.channel,
                               request.client_channel);
}

// --- Pending requests and devices --------------------------------------------------------

void CBackConListen::AddRequest(const std::shared_ptr<PendingRequest>& request) {
  const int k = int(request->kind);
  MutexGuard guard(pending_locks_[k]);
  // Appended at the end, which is what makes BackConnect serve the oldest match first.
  pending_[k].push_back(request);
}

// Does nothing if BackConnect has already taken the request off the list.
void CBackConListen::RemoveRequest(const PendingRequest* request) {
  const int k = int(request->kind);
  MutexGuard guard(pending_locks_[k]);
  auto& list = pending_[k];
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const auto& r) { return r.get() == request; }),
             list.end());
}

void CBackConListen::AddDevice(const void* device) {
  MutexGuard guard(devices_lock_);
  // A device is listed once however often it is added, so a single RemoveDevice is enough.
  if (std::find(devices_.begin(), devices_.end(), device) == devices_.end())
    devices_.push_back(device);
}

void CBackConListen::RemoveDevice(const void* device) {
  MutexGuard guard(devices_lock_);
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

// Compares the pointer without following it, so a stale one can be asked about. The answer holds
// only for the moment the lock is held.
bool CBackConListen::FindDevice(const void* device) const {
  MutexGuard guard(devices_lock_);
  return std::find(devices_.begin(), devices_.end(), device) != devices_.end();
}

// Lists the request, runs send to have the device connect back, and waits for BackConnect to
// complete it. Returns the result of the build, ERR_SEND if sending failed, or ERR_FAIL if no
// device came in time.
int AwaitBackConnection(CBackConListen& service, const std::shared_ptr<PendingRequest>& request,
                        const std::function<int()>& send, u32 wait_ms) {
  {
    MutexGuard guard(request->lock);
    // Set before the request is listed, because BackConnect takes a match off the list and then
    // serves it only if registered. Listing in turn precedes the send, so a quick device finds its
    // request.
    request->registered = true;
    request->completed = false;
  }
  service.AddRequest(request);
  auto withdraw = [&] {
    // Takes the request's lock and then the list's. BackConnect releases the list's lock before
    // taking the request's; holding both there in the opposite order could deadlock.
    MutexGuard guard(request->lock);
    service.RemoveRequest(request.get());
    request->registered = false;
    return request->completed;
  };
  if (send() != 0) {
    // A device quicker than the failed send's report may have served it.
    if (withdraw()) return request->result;
    return ERR_SEND;
  }
  // How the wait ended is not looked at; the completed flag read in withdraw decides.
  request->done.Wait(DesignedWait(wait_ms));
  // Withdrawn under the request's lock before the result is read: a completion cannot come
  // after this, and one that came late is taken, not lost behind a failure.
  if (!withdraw()) return ERR_FAIL;
  // Read without the lock: once the request is unregistered, BackConnect no longer writes to it.
  return request->result;
}

}  // namespace vx
