#include "listen/trans_instance.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "listen/back_con_listen.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {

namespace {

// Reads one packet (header, then a body of at most max_body bytes) waiting with stop: false
// when the connection ends, breaks step, brings a longer body, or stops mid-packet.
bool ReadPacket(CSocketBase& owner, int fd, const Event& stop, u32 max_body, PacketHeader* header,
                std::vector<u8>* body) {
  const SocketWait ready = WaitReadable(fd, kInfinite, &stop);
  if (ready != SocketWait::kReadable) return false;
  return owner.RecvPacket(fd, &stop, max_body, DesignedWait(kPacketWholeMs), header, body);
}

}  // namespace

// --- Session -----------------------------------------------------------------------------

CTransInstance::CTransInstance(CBackConListen& listener, const char* device_name)
    : listener_(listener) {
  CopyText(device_name_, sizeof device_name_, device_name);
}

CTransInstance::~CTransInstance() { End(); }

void CTransInstance::ReservePorts(u32 count) {
  link_cap_ = std::max<u32>(count, 1) * kStreamsPerChannel;
  if (ports_reserved_) return;
  base_port_ = PortPool::Reserve(listener_.config().multi_port, count);
  port_count_ = count;
  ports_reserved_ = base_port_ != 0 && count != 0;
}

bool CTransInstance::Start(int fd, u32 peer_address, u16 peer_port) {
  if (fd == kNoSocket) return false;
  // The session is already known to its server and the listener, which may end it meanwhile:
  // then it keeps the connection for End to close, and does not start.
  MutexGuard guard(end_lock_);
  fd_ = fd;
  peer_address_ = peer_address;
  peer_port_ = peer_port;
  if (ended_.load()) return false;
  outbox_.SetDeliver([this](const QueuedMessage& m) {
    const u32 size = u32(m.data.size());
    if (SendToClient(m.code, size ? m.data.data() : nullptr, size) != int(kHeaderSize + size))
      MarkEnded();
  });
  if (!outbox_.Start()) return false;
  return thread_.Start([this](Thread& self) { Run(self); });
}

void CTransInstance::End() {
  MutexGuard guard(end_lock_);
  const bool first = !ended_.exchange(true);
  if (thread_.IsCurrent()) {
    thread_.RequestStop();
    listener_.WakeCleanup();
    return;
  }
  if (!first && !thread_.Joinable() && fd_.load() == kNoSocket) return;
  thread_.Stop();
  outbox_.Stop();  // from its own thread it only asks; the destructor joins it
  std::vector<std::unique_ptr<CTransChannel>> gone;
  for (u32 n = 0; n < kRelayChannels; ++n) {
    auto list = TakeChannels(n, false);
    for (auto& c : list) gone.push_back(std::move(c));
  }
  // A client that vanished without a logout: the host stops feeding its streams. (A stopping
  // service is ended by the host itself.)
  if (!logged_out_.load() && !listener_.stopping())
    for (const auto& c : gone) RaiseStreamClosed(c->kind(), c->stream(), c->channel(), c->channel_id());
  gone.clear();
  StopTalk();
  // The run is free again before the client sees its connection close.
  if (ports_reserved_) {
    PortPool::Release(base_port_, port_count_);
    ports_reserved_ = false;
  }
  {
    // Not while a host thread sends on it (the stopped thread ends such a send at once): the
    // number could be reused by another connection.
    MutexGuard send_guard(send_mutex_);
    int fd = fd_.exchange(kNoSocket);
    CloseSocket(fd);
  }
  if (partner_) partner_->SessionEnded(*this);
  listener_.WakeCleanup();
}

void CTransInstance::MarkEnded() {
  ended_ = true;
  listener_.WakeCleanup();
}

int CTransInstance::Send(const void* data, u32 length) {
  MutexGuard guard(send_mutex_);
  const int fd = fd_.load();
  if (fd == kNoSocket) return -1;
  return SendWithin(fd, data, length, kClientSendMs, &thread_.StopEvent());
}

void CTransInstance::Run(Thread& self) {
  PacketHeader header;
  std::vector<u8> body;
  body.reserve(10240);
  const int fd = fd_.load();
  while (!self.StopRequested() && !ended_.load()) {
    if (!ReadPacket(*this, fd, self.StopEvent(), kMaxSessionBody, &header, &body)) break;
    for (u32 wait; (wait = requests_.Take()) != 0 && !self.StopEvent().Wait(wait);) {
    }
    if (self.StopRequested()) break;
    HandleCommand(header.command, body.data(), header.length, header.value);
  }
  // A client that went away without a logout ends its session all the same.
  ended_ = true;
  listener_.WakeCleanup();
}

void CTransInstance::FillRequest(TransRequestInfo& info, u32 command) const {
  std::memset(&info, 0, sizeof info);
  info.command = command;
  if (partner_) partner_->FillDevice(info);
  CopyText(info.client_ip, sizeof info.client_ip, FormatAddress(peer_address_.load()).text);
  info.client_port = peer_port_.load();
  info.login_id = login_id_;
}

void CTransInstance::HandleCommand(u32 command, const u8* body, u32 length, u32 value) {
  switch (command) {
    case CMD_LOGOUT:
      logged_out_ = true;
      ended_ = true;
      listener_.WakeCleanup();
      break;
    case CMD_CLOSE_STREAM:
    case CMD_CLOSE_MULTICAST: {
      if (length < sizeof(StreamRequest)) break;
      StreamRequest request;
      std::memcpy(&request, body, sizeof request);
      // Of the transport it names too: a device client numbers every link 0, so a late close of
      // its TCP link must not end the UDP link it asked for next. 0x8007 is a multicast close
      // whatever its transport field says, for the host as for the list.
      const u32 transport =
          command == CMD_CLOSE_MULTICAST ? CTransChannel::kMulticast : request.transport;
      CloseChannel(request.channel, request.client_channel, transport);
      TransRequestInfo info;
      FillRequest(info, CMD_CLOSE_STREAM);
      info.trans_mode = transport;
      info.stream_no = request.stream;
      info.channel = i32(request.channel);
      info.login_id = request.login_id;
      info.channel_id = request.client_channel;
      listener_.CallHost(info);
      break;
    }
    case CMD_OPEN_MULTICAST: {
      if (length < sizeof(StreamRequest)) break;
      StreamRequest request;
      std::memcpy(&request, body, sizeof request);
      // Without a port run there is nowhere to send to.
      if (request.channel >= kRelayChannels || base_port_ == 0 || ended_.load()) break;
      TransRequestInfo info;
      FillRequest(info, CMD_OPEN_STREAM);
      info.trans_mode = kTransportMulticast;
      info.stream_no = request.stream;
      info.channel = i32(request.channel);
      info.channel_id = request.client_channel;
      if (listener_.CallHost(info) != 0) break;
      auto sender = std::make_unique<CTransMulticastSender>(
          request.channel, request.client_channel, listener_.multicast_group(),
          u16(base_port_ + request.channel), listener_.bind_address());
      sender->set_stream(request.stream);
      // Allowed but not sent after all: the host stops feeding it.
      if (sender->Open() != 1 || !AddChannel(std::move(sender)))
        RaiseStreamClosed(kTransportMulticast, request.stream, request.channel,
                          request.client_channel);
      break;
    }
    case CMD_PARAM: {
      ParamSubHeader sub{};
      if (length < sizeof(ParamSubHeader)) {
        // Refused with what it has of a sub-header; nothing is read past the body.
        if (length) std::memcpy(&sub, body, length);
        SendParamRefusal(sub);
        break;
      }
      std::memcpy(&sub, body, sizeof sub);
      param_type_ = sub.type;
      if (partner_)
        partner_->Param(*this, body, length, value);
      else
        SendParamRefusal(sub);
      break;
    }
    default:
      break;  // a login on an established session included
  }
}

void CTransInstance::FanOutPacket(u32 channel, FanPacket& packet) {
  if (channel >= kRelayChannels) return;
  MutexGuard guard(channel_locks_[channel]);
  bool multicast_sent = false;
  for (auto& c : channels_[channel]) {
    // The session's group and port are the same for every multicast sender of the number.
    if (c->kind() == CTransChannel::kMulticast) {
      if (multicast_sent) continue;
      multicast_sent = true;
    }
    c->Offer(packet);
  }
}

bool CTransInstance::AddChannel(std::unique_ptr<CTransChannel> channel) {
  const u32 n = channel->channel();
  if (n >= kRelayChannels || ended_.load()) return false;
  if (channel->kind() == CTransChannel::kUdp &&
      udp_channels_.fetch_add(1) >= kMaxUdpChannelsPerSession) {
    udp_channels_.fetch_sub(1);
    return false;
  }
  // The device has no more than channels times streams to give: links beyond are refused.
  MutexGuard adding(add_lock_);
  if (LinkCount() >= link_cap_.load()) {
    if (channel->kind() == CTransChannel::kUdp) udp_channels_.fetch_sub(1);
    return false;
  }
  MutexGuard guard(channel_locks_[n]);
  channels_[n].push_back(std::move(channel));
  return true;
}

std::size_t CTransInstance::LinkCount() const {
  std::size_t n = 0;
  for (u32 c = 0; c < kRelayChannels; ++c) {
    MutexGuard guard(channel_locks_[c]);
    n += channels_[c].size();
  }
  return n;
}

CTransInstance::UdpRepeat CTransInstance::RepeatUdpRequest(u32 channel, u32 channel_id,
                                                            u32 address, u16 port) {
  if (channel >= kRelayChannels) return UdpRepeat::kNone;
  MutexGuard guard(channel_locks_[channel]);
  for (const auto& c : channels_[channel]) {
    if (c->kind() != CTransChannel::kUdp || c->channel_id() != channel_id) continue;
    if (c->GetAddress() == address && c->GetPort() == port) return UdpRepeat::kSame;
    static_cast<CTransUDPChannel&>(*c).MoveDestination(address, port);
    return UdpRepeat::kMoved;
  }
  return UdpRepeat::kNone;
}

std::vector<std::unique_ptr<CTransChannel>> CTransInstance::TakeChannels(u32 channel,
                                                                         bool closed_only) {
  std::vector<std::unique_ptr<CTransChannel>> gone;
  {
    MutexGuard guard(channel_locks_[channel]);
    auto& list = channels_[channel];
    if (!closed_only) {
      gone.swap(list);
    } else {
      for (auto it = list.begin(); it != list.end();) {
        if ((*it)->open()) {
          ++it;
        } else {
          gone.push_back(std::move(*it));
          it = list.erase(it);
        }
      }
    }
  }
  for (const auto& c : gone)
    if (c->kind() == CTransChannel::kUdp) udp_channels_.fetch_sub(1);
  return gone;
}

bool CTransInstance::CloseChannel(u32 channel, u32 channel_id, u32 kind) {
  if (channel >= kRelayChannels) return false;
  std::unique_ptr<CTransChannel> gone;
  {
    MutexGuard guard(channel_locks_[channel]);
    auto& list = channels_[channel];
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& c) {
                             return c->channel_id() == channel_id &&
                                    (kind == kAnyKind || c->kind() == kind);
                           });
    if (it == list.end()) return false;
    gone = std::move(*it);
    list.erase(it);
  }
  // Deleted outside the list lock: a TCP channel's destructor joins its reader and closes the
  // client's link.
  if (gone->kind() == CTransChannel::kUdp) udp_channels_.fetch_sub(1);
  return true;
}

void CTransInstance::DeleteChannels(u32 channel) {
  if (channel >= kRelayChannels) return;
  TakeChannels(channel, false);
}

void CTransInstance::ReapClosedChannels() {
  if (ended_.load()) return;
  for (u32 n = 0; n < kRelayChannels; ++n) {
    // Deleted outside the list lock: a channel's destructor joins its thread.
    const auto gone = TakeChannels(n, true);
    for (const auto& c : gone)
      RaiseStreamClosed(c->kind(), c->stream(), c->channel(), c->channel_id());
  }
}

void CTransInstance::RaiseStreamClosed(u32 transport, u32 stream, u32 channel, u32 channel_id) {
  TransRequestInfo info;
  FillRequest(info, CMD_CLOSE_STREAM);
  info.trans_mode = transport;
  info.stream_no = stream;
  info.channel = i32(channel);
  info.channel_id = channel_id;
  listener_.CallHost(info);
}

u32 CTransInstance::channel_count(u32 channel) const {
  if (channel >= kRelayChannels) return 0;
  MutexGuard guard(channel_locks_[channel]);
  return u32(channels_[channel].size());
}

u64 CTransInstance::dropped_frames() const {
  u64 total = 0;
  for (u32 n = 0; n < kRelayChannels; ++n) {
    MutexGuard guard(channel_locks_[n]);
    for (const auto& c : channels_[n])
      if (c->kind() == CTransChannel::kTcp) total += c->drops().frames;
  }
  return total;
}

RelayDrops CTransInstance::drops(u32 channel, u32 channel_id) const {
  if (channel >= kRelayChannels) return {};
  MutexGuard guard(channel_locks_[channel]);
  for (const auto& c : channels_[channel])
    if (c->channel_id() == channel_id) return c->drops();
  return {};
}

int CTransInstance::SendToClient(u32 command, const void* data, u32 length) {
  return SendCommand(command, data, length, 0);
}

bool CTransInstance::QueueToClient(u32 command, const void* data, u32 length) {
  if (ended_.load()) return false;
  bool queued = false;
  try {
    QueuedMessage m;
    m.code = command;
    if (length) m.data.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + length);
    queued = outbox_.Post(std::move(m));
  } catch (const std::bad_alloc&) {
  }
  // A client that has let its queue fill is ended, not waited for.
  if (!queued) MarkEnded();
  return queued;
}

int CTransInstance::SendMessage(u32 type, u32 channel, const void* data, u32 length) {
  if (length > kMaxSessionBody - sizeof(ParamSubHeader)) return -1;
  std::vector<u8> body(sizeof(ParamSubHeader) + length);
  const ParamSubHeader sub{length, type, channel, 0};
  std::memcpy(body.data(), &sub, sizeof sub);
  if (length) std::memcpy(body.data() + sizeof sub, data, length);
  return SendCommand(CMD_PARAM, body.data(), u32(body.size()), 0);
}

void CTransInstance::SendParamRefusal(const ParamSubHeader& request) {
  ParamSubHeader answer = request;
  answer.data_length = 0;
  answer.channel = u32(ERR_RELAY_REFUSED);
  SendCommand(CMD_PARAM, &answer, sizeof answer, 0);
}

bool CTransInstance::StartTalk(int fd) {
  MutexGuard guard(talk_lock_);
  if (!partner_ || ended_.load() || (talk_ && !talk_->ended())) {
    CloseSocket(fd);
    return false;
  }
  talk_.reset();
  auto talk = std::make_unique<CTransTalk>(*this, fd);
  if (!talk->StartThread()) return false;
  talk_ = std::move(talk);
  return true;
}

void CTransInstance::StopTalk() {
  std::unique_ptr<CTransTalk> gone;
  {
    MutexGuard guard(talk_lock_);
    gone = std::move(talk_);
  }
}

bool CTransInstance::talk_active() const {
  MutexGuard guard(talk_lock_);
  return talk_ && !talk_->ended();
}

bool CTransInstance::talk_ended() const {
  MutexGuard guard(talk_lock_);
  return talk_ && talk_->ended();
}

// --- Talk relay --------------------------------------------------------------------------

CTransTalk::~CTransTalk() {
  StopThread();
  CloseSocket(fd_);
}

bool CTransTalk::StartThread() {
  if (thread_.Start([this](Thread& self) { Run(self); })) return true;
  CloseSocket(fd_);
  ended_ = true;
  return false;
}

void CTransTalk::StopThread() { thread_.Stop(); }

int CTransTalk::Send(const void* data, u32 length) {
  MutexGuard guard(send_mutex_);
  if (fd_ == kNoSocket) return -1;
  return SendWithin(fd_, data, length, kClientSendMs, &thread_.StopEvent());
}

void CTransTalk::SendTalkData(const u8* data, u32 length) {
  SendCommand(CMD_TALK_DATA, data, length, 0);
}

void CTransTalk::Run(Thread& self) {
  std::unique_ptr<TalkPartner> partner;
  if (SessionPartner* p = session_.partner())
    partner = p->OpenTalk([this](const u8* body, u32 length) { SendTalkData(body, length); });
  if (!partner) {
    SendCommand(CMD_TALK, nullptr, 0, 0);
  } else {
    u8 format[32];
    partner->Format(format);
    if (SendCommand(CMD_TALK, format, sizeof format, 0) == int(kHeaderSize + sizeof format)) {
      PacketHeader header;
      std::vector<u8> packet;
      std::vector<u8> body;
      while (!self.StopRequested()) {
        if (!ReadPacket(*this, fd_, self.StopEvent(), kMaxSessionBody, &header, &body)) break;
        // Only talk audio of the designed size goes on to the device.
        if (header.length > kMaxTalkRelayBody && partner->CloseOnLongBody()) break;
        if (header.command != CMD_TALK_DATA || header.length > kMaxTalkRelayBody) continue;
        packet.resize(sizeof header + body.size());
        std::memcpy(packet.data(), &header, sizeof header);
        if (!body.empty()) std::memcpy(packet.data() + sizeof header, body.data(), body.size());
        partner->SendPacket(packet.data(), u32(packet.size()));
      }
    }
  }
  partner.reset();  // the device's talk is closed before the connection
  {
    MutexGuard guard(send_mutex_);
    CloseSocket(fd_);
  }
  ended_ = true;
  session_.listener().WakeCleanup();
}

// --- File-data relay ---------------------------------------------------------------------

CTransFileData::CTransFileData(std::shared_ptr<CTransInstance> session, int fd,
                               const RemoteFileRequest& request)
    : session_(std::move(session)), fd_(fd), request_(request) {}

CTransFileData::~CTransFileData() {
  thread_.Stop();
  CloseSocket(fd_);
}

bool CTransFileData::Start() {
  if (fd_ == kNoSocket) return false;
  return thread_.Start([this](Thread& self) { Run(self); });
}

int CTransFileData::Send(const void* data, u32 length) {
  MutexGuard guard(send_mutex_);
  if (fd_ == kNoSocket) return -1;
  return SendWithin(fd_, data, length, kClientSendMs, &thread_.StopEvent());
}

bool CTransFileData::Admitted(const PacketHeader& header, const u8* body) const {
  if (header.command != CMD_FILE_DATA || header.length < sizeof(RemoteFileRequest)) return false;
  RemoteFileRequest r;
  std::memcpy(&r, body, sizeof r);
  return r.kind == request_.kind && std::memcmp(r.name, request_.name, sizeof r.name) == 0 &&
         (r.operation == kFileRead || r.operation == kFileClose);
}

void CTransFileData::Run(Thread& self) {
  std::unique_ptr<FilePartner> file;
  if (SessionPartner* p = session_->partner()) {
    char name[sizeof request_.name + 1] = {};
    std::memcpy(name, request_.name, sizeof request_.name);
    file = p->OpenFile(request_.kind, name,
                       [this](const void* data, u32 length) { Send(data, length); });
  }
  if (file) {
    PacketHeader header;
    std::vector<u8> body;
    std::vector<u8> packet;
    while (!self.StopRequested()) {
      if (!ReadPacket(*this, fd_, self.StopEvent(), kMaxFileRelayBody, &header, &body)) break;
      // Only reads and the close of the file this connection was admitted for.
      if (!Admitted(header, body.data())) continue;
      packet.resize(sizeof header + body.size());
      std::memcpy(packet.data(), &header, sizeof header);
      std::memcpy(packet.data() + sizeof header, body.data(), body.size());
      file->SendPacket(packet.data(), u32(packet.size()));
    }
  }
  file.reset();
  {
    MutexGuard guard(send_mutex_);
    CloseSocket(fd_);
  }
  done_ = true;
  session_->listener().WakeCleanup();
}

}  // namespace vx
