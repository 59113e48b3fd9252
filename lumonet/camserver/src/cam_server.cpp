/*
 * Runs the control connection to a camera: it logs in, starts and stops video, audio and talk,
 * keeps the link alive and reports alarms and the loss of the connection. During login the replies
 * are read directly; afterwards the control thread reads, HandleReply wakes the caller waiting in
 * Request, and the message thread delivers queued notices to the callback. Media runs over a
 * separate CCamChannel, made on demand and shared by video and talk. Socket deadlines use the
 * system clock, while the keep-alive period follows clock_.
 */
#include "camserver/cam_server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "camserver/cam_channel.h"
#include "vx/bytes.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace lumo {
namespace {

using vx::u16;
using vx::u32;
using vx::u8;

constexpr std::size_t kHelloKept = 1024;
constexpr std::size_t kHelloMinimum = 27;  // result, id, 8 bytes, the camera value
constexpr std::size_t kMaxQueued = 1000;   // messages waiting for the callback
constexpr u8 kSize640x480 = 0x20;
constexpr u8 kSize320x240 = 8;

}  // namespace

CCamServer::CCamServer(const char* name, const char* address, u16 port, vx::Clock& clock,
                       const Timeouts& timeouts)
    : vx::CSocketBase(vx::SocketBaseOptions{.flush_arp = false, .connect_timeout_ms = timeouts.connect_ms}),
      clock_(clock),
      timeouts_(timeouts),
      address_(vx::ResolveHost(address ? address : "")),
      port_(port),
      format_(CamDefaultFormat()) {
  // A name of 32 bytes or more is cut to 32, and no terminator is copied.
  if (name) std::memcpy(name_, name, strnlen(name, 32));
}

// The format assumed until the camera states its picture size or a JPEG header gives another.
vx::AvFormat CamDefaultFormat() {
  vx::AvFormat f{};
  f.video_fourcc = vx::kFourCC_MJPG;
  f.width = 640;
  f.height = 480;
  f.audio_format = vx::kAudioImaAdpcm;
  f.audio_channels = 1;
  f.audio_sample_rate = 8000;
  return f;
}

CCamServer::~CCamServer() { Disconnect(); }

// The channel goes first, because its close sends stop packets over the control socket and a set
// closing_ would cut them short. cgi_ is moved out so that its shutdown waits without state_mutex_
// held. The socket is closed last, after the control thread that reads it has ended.
void CCamServer::Disconnect() {
  DropChannel();
  closing_.Set();
  StopConnect();
  std::shared_ptr<CCamCgi> cgi;
  {
    vx::MutexGuard lock(state_mutex_);
    cgi = std::move(cgi_);
  }
  if (cgi) cgi->Shutdown();  // ends a running upload and waits for its thread
  StopThreads();
  int fd = ctl_fd_.exchange(-1);
  vx::CloseSocket(fd);
}

// Verify also starts the threads, so a result of 0 means the link is fully running. Clearing
// loss_reported_ lets this login report its own loss.
int CCamServer::LogonServer(const char* user, const char* password) {
  loss_reported_ = false;
  int fd = ConnectWithTimeout(address_, port_, 0);
  if (fd < 0) return kCamSocketError;
  ctl_fd_ = fd;
  int r = SendHello();
  if (r == 0) r = Verify(user ? user : "", password ? password : "");
  if (r != 0) {
    // QueryPictureSize may already have closed the socket and left -1 here; the exchange keeps the
    // same descriptor from being closed twice.
    int old = ctl_fd_.exchange(-1);
    vx::CloseSocket(old);
  }
  return r;
}

int CCamServer::SendPacket(u16 op, const void* payload, u32 length) {
  std::vector<u8> packet(sizeof(CamPacketHeader) + length);
  const CamPacketHeader h = MakeCamHeader(kCamControlMagic, op, length);
  std::memcpy(packet.data(), &h, sizeof h);
  if (length) std::memcpy(packet.data() + sizeof h, payload, length);
  const int sent = SendRaw(packet.data(), packet.size());
  // Verify sends the password through this buffer, so it is wiped before its memory is freed.
  vx::Wipe(packet.data(), packet.size());
  return sent == static_cast<int>(packet.size()) ? 0 : kCamSendFailed;
}

// Returns the bytes sent, or a negative value when there is no socket or the link has failed. With
// closing_ set, a short count is returned as it is, without a shutdown, since Disconnect closes
// the socket itself.
int CCamServer::SendRaw(const void* packet, std::size_t length) {
  const int fd = ctl_fd_;
  if (fd < 0) return -1;
  const int sent = SendAll(fd, packet, length, &closing_, vx::DesignedWait(timeouts_.reply_ms));
  if (sent >= 0 && static_cast<std::size_t>(sent) < length && !closing_.IsSet()) {
    // A camera that takes no packet in the reply time has a dead link, and half a packet
    // would garble the next: it ends here, and the control thread reports the loss.
    shutdown(fd, SHUT_RDWR);
    return -1;
  }
  return sent;
}

int CCamServer::ReadPacketWithin(u32 start, u32 limit, CamPacketHeader* header,
                                 std::vector<u8>* payload, std::size_t keep) {
  return ReadPacketWithin(ctl_fd_, closing_, start, limit, header, payload, keep);
}

// Login stops on closing_, the control thread on its own stop event. Header, kept bytes and
// dropped bytes share one deadline counted from start. header->length stays the full length while
// payload holds at most keep bytes: for 1500 bytes with keep 1024, 476 are read and dropped so
// that the next read begins at a header.
int CCamServer::ReadPacketWithin(int fd, const vx::Event& stop, u32 start, u32 limit,
                                 CamPacketHeader* header, std::vector<u8>* payload,
                                 std::size_t keep) {
  if (fd < 0) return kCamNoReply;
  // Exactly n bytes within what is left of the wait; into out, or dropped when out is null.
  auto read_exact = [&](u8* out, std::size_t n) {
    u8 sink[4096];
    while (n > 0) {
      const u32 elapsed = vx::SystemClock().Now() - start;
      // Tested before the subtraction below, which would otherwise wrap to a very long wait.
      if (elapsed >= limit) return false;
      if (vx::WaitReadable(fd, limit - elapsed, &stop) != vx::SocketWait::kReadable)
        return false;
      // Dropped bytes pass through sink in parts: 10000 of them take at least three reads, of up
      // to 4096, 4096 and 1808.
      const std::size_t want = out ? n : std::min(n, sizeof sink);
      const int got = Recv(fd, out ? out : sink, want);
      if (got <= 0) return false;
      if (out) out += got;
      n -= got;
    }
    return true;
  };
  if (!read_exact(reinterpret_cast<u8*>(header), sizeof *header)) return kCamNoReply;
  if (header->length > kCamMaxControlPayload) return kCamNoReply;
  const std::size_t kept = std::min<std::size_t>(header->length, keep);
  payload->assign(kept, 0);
  if (!read_exact(payload->data(), kept) || !read_exact(nullptr, header->length - kept))
    return kCamNoReply;
  return 0;
}

// Reads the reply itself, so it must run while no control thread is reading, or the two would take
// each other's bytes.
int CCamServer::SendHello() {
  if (SendPacket(kCamOpHello, nullptr, 0) != 0) return kCamSendFailed;
  CamPacketHeader h;
  std::vector<u8> reply;
  if (ReadPacketWithin(vx::SystemClock().Now(), vx::DesignedWait(timeouts_.reply_ms), &h, &reply,
                       kHelloKept) != 0)
    return kCamNoReply;
  if (reply.size() < kHelloMinimum) return kCamNoReply;
  const u16 result = vx::Le16(reply.data());
  if (result == 2) return kCamUserLimit;
  if (result != 0) return -1;
  std::memset(camera_id_, 0, sizeof camera_id_);
  std::memcpy(camera_id_, reply.data() + 2, 13);
  // The 27-byte minimum covers this read, which takes bytes 23 to 26.
  camera_value_ = vx::Le32(reply.data() + 23);
  return 0;
}

// The name sits at offset 0 and the password at 13, each cut to 13 bytes and padded with zeros:
// "admin" fills bytes 0 to 4 and leaves 5 to 12 zero, while a 13-byte name has no terminator.
int CCamServer::Verify(const char* user, const char* password) {
  u8 fields[26] = {};
  std::memcpy(fields, user, strnlen(user, 13));
  std::memcpy(fields + 13, password, strnlen(password, 13));
  const int sent = SendPacket(kCamOpVerify, fields, sizeof fields);
  vx::Wipe(fields, sizeof fields);
  if (sent != 0) return kCamSendFailed;
  CamPacketHeader h;
  std::vector<u8> reply;
  if (ReadPacketWithin(vx::SystemClock().Now(), vx::DesignedWait(timeouts_.reply_ms), &h, &reply,
                       kHelloKept) != 0)
    return kCamNoReply;
  if (reply.size() < 2) return kCamNoReply;
  const u16 result = vx::Le16(reply.data());
  if (result == 1 || result == 5) return kCamRefused;
  if (result != 0) return -1;
  auto cgi = std::make_shared<CCamCgi>(handle_, address_, port_, timeouts_);
  // Set before cgi_ is stored, so whoever gets this object from Cgi finds the authorization
  // already in place.
  cgi->MakeBasicAuth(user, password);
  {
    vx::MutexGuard lock(state_mutex_);
    cgi_ = cgi;
  }
  return StartThreads() ? 0 : kCamNoThread;
}

// Must run before the control thread starts, as it reads the socket itself and discards packets of
// other kinds. An unknown size code leaves the format unchanged and still succeeds; without an
// answer the control socket is closed.
int CCamServer::QueryPictureSize() {
  if (SendPacket(kCamOpPictureSize, nullptr, 0) != 0) return kCamSendFailed;
  // The answer within the designed wait in all, whatever else the camera sends first.
  const u32 start = vx::SystemClock().Now();
  const u32 limit = vx::DesignedWait(timeouts_.reply_ms);
  for (;;) {
    CamPacketHeader h;
    std::vector<u8> payload;
    if (ReadPacketWithin(start, limit, &h, &payload, 8) != 0) break;
    if (h.op != kCamOpPictureSizeReply || payload.empty()) continue;
    if (payload[0] == kSize640x480) SetPictureSize(640, 480);
    if (payload[0] == kSize320x240) SetPictureSize(320, 240);
    return 0;
  }
  int fd = ctl_fd_.exchange(-1);
  vx::CloseSocket(fd);
  return kCamNoReply;
}

// Sends a one-byte command, then sleeps until HandleReply sets the event. last_result_ is shared
// by all requests, so request_mutex_ lets one run at a time. Calling this on the control thread
// would make it wait for a reply that only it can read.
int CCamServer::Request(u16 op, u8 payload, vx::Event& reply) {
  vx::MutexGuard lock(request_mutex_);
  // HandleReply writes last_result_ only on failure, so success depends on this zero.
  last_result_ = 0;
  reply.Reset();  // a reply that came after an earlier request gave up
  if (SendPacket(op, &payload, 1) != 0) return kCamSendFailed;
  if (vx::WaitAny({&reply, &closing_}, vx::DesignedWait(timeouts_.request_ms)) != 0)
    return kCamNoReply;
  return last_result_;
}

int CCamServer::StartVideo() { return Request(kCamOpStartVideo, 2, video_reply_); }
int CCamServer::ConnectAudio() { return Request(kCamOpStartAudio, 2, audio_reply_); }
int CCamServer::StartTalk() { return Request(kCamOpStartTalk, 1, talk_reply_); }

// Does not wait for an answer. The lock keeps the reset of last_result_ from landing between
// another request's reply and its reading of the result.
int CCamServer::DisconnectAudio() {
  vx::MutexGuard lock(request_mutex_);
  last_result_ = 0;
  return SendPacket(kCamOpStopAudio, nullptr, 0) == 0 ? 0 : kCamSendFailed;
}

std::shared_ptr<CCamChannel> CCamServer::Channel() const {
  vx::MutexGuard lock(channel_mutex_);
  return channel_;
}

// The comparison keeps an old channel that finishes late from dropping a newer one stored in its
// place.
void CCamServer::ReleaseChannel(const CCamChannel* channel) {
  vx::MutexGuard lock(channel_mutex_);
  if (channel_.get() == channel) channel_.reset();
}

// The channel is moved out first because Destroy comes back through ReleaseChannel, which takes
// channel_mutex_ itself. The local reference keeps the channel alive until Destroy returns.
void CCamServer::DropChannel() {
  std::shared_ptr<CCamChannel> channel;
  {
    vx::MutexGuard lock(channel_mutex_);
    channel = std::move(channel_);
  }
  if (channel) channel->Destroy();
}

// Needs open_mutex_ held, so that two opens cannot both make a channel. A live channel is reused;
// created then stays false, which tells the caller not to destroy it on failure, as it may be
// carrying the other stream.
int CCamServer::ChannelForOpen(std::shared_ptr<CCamChannel>* channel, bool* created) {
  *created = false;
  *channel = Channel();
  if (*channel && (*channel)->alive()) return 0;
  auto made = std::make_shared<CCamChannel>(*this, *sound_, clock_);
  if (made->Connect(address_, port_, media_send_buffer_) != 0) {
    made->Destroy();
    return kCamSocketError;
  }
  {
    vx::MutexGuard lock(channel_mutex_);
    channel_ = made;
  }
  *channel = std::move(made);
  *created = true;
  return 0;
}

// Only number 0 exists; others give -2. StartVideo comes first because its reply brings the
// video_id_ that the media login needs. *out is set only on success, and a failed open stops audio
// only if this call had started it.
int CCamServer::OpenChannel(int number, const CamOpenRequest& request,
                            std::shared_ptr<CCamChannel>* out) {
  out->reset();
  if (number != 0) return -2;
  vx::MutexGuard open(open_mutex_);
  int r = StartVideo();
  if (r != 0) return r;
  bool audio_started = false;
  const u8 go[4] = {};
  r = SendPacket(kCamOpVideoGo, go, sizeof go);
  if (r == 0 && request.audio) {
    r = ConnectAudio();
    audio_started = r == 0;
  }
  std::shared_ptr<CCamChannel> channel;
  bool created = false;
  if (r == 0) r = ChannelForOpen(&channel, &created);
  if (r == 0) {
    vx::AvFormat format;
    GetAvFormat(&format);
    channel->SetAvFormat(format);
    r = channel->OpenVideo(request.window, request.display != 0, request.min_frames, video_id_);
    if (r != 0 && created) channel->Destroy();
  }
  if (r != 0) {
    // The camera streams from reply 5 on: tell it to stop.
    SendPacket(kCamOpStopVideo, nullptr, 0);
    if (audio_started) SendPacket(kCamOpStopAudio, nullptr, 0);
    return r;
  }
  *out = std::move(channel);
  return 0;
}

// Follows the pattern of OpenChannel: the talk id must arrive before the media login. If video
// already runs, its channel is reused and survives a failed talk open.
int CCamServer::TalkOpen(bool capture, bool playback, std::shared_ptr<CCamChannel>* out) {
  out->reset();
  vx::MutexGuard open(open_mutex_);
  int r = StartTalk();
  if (r != 0) return r;
  std::shared_ptr<CCamChannel> channel;
  bool created = false;
  r = ChannelForOpen(&channel, &created);
  if (r == 0) {
    r = channel->OpenTalk(capture, playback, talk_id_);
    if (r != 0 && created) channel->Destroy();
  }
  if (r != 0) {
    SendPacket(kCamOpStopTalk, nullptr, 0);
    return r;
  }
  *out = std::move(channel);
  return 0;
}

// The picture size is asked for while no thread reads the socket. Setting last_keepalive_ first
// gives the control thread a full period before its first keep-alive. Both threads are created
// before either is resumed, so a failed second create leaves just one to stop.
bool CCamServer::StartThreads() {
  StopThreads();
  if (QueryPictureSize() != 0) return false;
  last_keepalive_ = clock_.Now();
  if (!ctl_thread_.Create([this](vx::Thread& t) { ControlThread(t); })) return false;
  if (!msg_thread_.Create([this](vx::Thread& t) { MessageThread(t); })) {
    ctl_thread_.Stop();
    return false;
  }
  ctl_thread_.Resume();
  msg_thread_.Resume();
  return true;
}

// Runs both threads on a ready socket, with no hello, verification or size query.
bool CCamServer::AdoptControlSocketForTesting(int fd) {
  ctl_fd_ = fd;
  last_keepalive_ = clock_.Now();
  if (!ctl_thread_.Start([this](vx::Thread& t) { ControlThread(t); })) return false;
  return msg_thread_.Start([this](vx::Thread& t) { MessageThread(t); });
}

// The queue is cleared after both threads have ended, so old notices are not delivered after a
// later start.
void CCamServer::StopThreads() {
  ctl_thread_.Stop();
  msg_thread_.Stop();
  vx::MutexGuard lock(queue_mutex_);
  queue_.clear();
}

// One wait serves both the socket and the keep-alive: with a period of 10000 and 4000 idle it
// lasts up to 6000 ms, or 5 ms under a virtual clock. A broken link, a bad packet or one that
// stays incomplete counts as a loss; a requested stop does not.
void CCamServer::ControlThread(vx::Thread& self) {
  const int fd = ctl_fd_;
  // A virtual clock moves without waking anybody: look at it often.
  const bool real_clock = &clock_ == &vx::SystemClock();
  std::vector<u8> payload;
  bool lost = false;
  while (!self.StopRequested()) {
    const u32 period = vx::DesignedWait(timeouts_.keepalive_ms);
    const u32 idle = clock_.Now() - last_keepalive_;
    if (idle >= period) {
      // Restarted before the send, so a failing keep-alive is retried after a period and not in a
      // tight loop.
      last_keepalive_ = clock_.Now();
      SendKeepAlive();
      continue;
    }
    const u32 wait = real_clock ? period - idle : std::min<u32>(period - idle, 5);
    const vx::SocketWait w = vx::WaitReadable(fd, wait, &self.StopEvent());
    if (w == vx::SocketWait::kTimeout) continue;
    if (w == vx::SocketWait::kStopped) break;
    if (w != vx::SocketWait::kReadable) {
      lost = true;
      break;
    }
    // A packet that began comes whole within the reply time, however slowly it trickles.
    CamPacketHeader h;
    if (ReadPacketWithin(fd, self.StopEvent(), vx::SystemClock().Now(),
                         vx::DesignedWait(timeouts_.reply_ms), &h, &payload,
                         kCamMaxControlPayload) != 0 ||
        std::memcmp(h.magic, kCamControlMagic, 4) != 0) {
      lost = !self.StopRequested();
      break;
    }
    // Longer packets were rejected and keep was the maximum, so payload holds all h.length bytes.
    HandleReply(h.op, payload.data(), h.length);
  }
  if (lost) {
    ReportLoss();
    // The link is over: the camera sees it closed, and requests fail at once.
    shutdown(fd, SHUT_RDWR);
  }
}

// Runs on the control thread. A start reply holds a 2-byte result and a 4-byte id, hence the
// minimum of 6: bytes 00 00 05 00 00 00 mean success with id 5. For audio, result 7 also passes,
// with id 0. The id is stored before the event is set, so the woken caller reads the new one.
void CCamServer::HandleReply(u16 op, const u8* payload, u32 length) {
  auto reply = [&](vx::Event& event, std::atomic<u32>* id, bool audio) {
    if (length < 6) {
      last_result_ = kCamNoReply;
    } else {
      const u16 result = vx::Le16(payload);
      if (result == 0) {
        *id = vx::Le32(payload + 2);
      } else if (result == 2) {
        last_result_ = kCamUserLimit;
      } else if (audio && result == 7) {
        *id = 0;
      } else {
        last_result_ = -1;
      }
    }
    event.Set();
  };
  switch (op) {
    case kCamOpVideoReply:
      reply(video_reply_, &video_id_, false);
      break;
    case kCamOpAudioReply:
      reply(audio_reply_, &audio_id_, true);
      break;
    case kCamOpTalkReply:
      reply(talk_reply_, &talk_id_, false);
      break;
    case kCamOpKeepAlive:
      // The camera's own keep-alive is answered at once and also restarts the idle period, so no
      // second one follows right behind.
      last_keepalive_ = clock_.Now();
      SendKeepAlive();
      break;
    default:
      QueueMessage(op, payload, length);
  }
}

void CCamServer::SendKeepAlive() {
  const CamPacketHeader h = MakeCamHeader(kCamControlMagic, kCamOpKeepAlive, 0);
  if (SendRaw(&h, sizeof h) < 0) ReportLoss();
}

// A failed keep-alive and the end of the control thread can both report the same loss; the
// exchange queues it once per login.
void CCamServer::ReportLoss() {
  if (loss_reported_.exchange(true)) return;
  QueueMessage(kCamMsgConnectionLost, nullptr, 0);
}

// Alarms and the loss of the connection are the only notices queued. An alarm becomes a 12-byte
// block with the camera's first byte in front and zeros after it, copied because the control
// thread reuses its payload buffer.
void CCamServer::QueueMessage(u32 code, const u8* data, u32 length) {
  Message m{};
  if (code == kCamOpAlarm) {
    if (length < 1) return;
    m.code = kCamMsgAlarm;
    m.data.assign(12, 0);
    m.data[0] = data[0];
  } else if (code == kCamMsgConnectionLost) {
    m.code = kCamMsgConnectionLost;
    if (data && length >= 4) m.value = vx::Le32(data);
  } else {
    return;  // other notices are not passed on
  }
  {
    vx::MutexGuard lock(queue_mutex_);
    // A flood of notices never crowds out the loss of the connection.
    if (queue_.size() >= kMaxQueued && m.code != kCamMsgConnectionLost) return;
    queue_.push_back(std::move(m));
  }
  queue_wake_.Set();
}

// The callback runs with neither lock held, so it may call SetMsgCallback, and a slow one does not
// hold up the control thread. After a change, the old callback may still run once with the pair
// copied before it.
void CCamServer::MessageThread(vx::Thread& self) {
  while (!self.StopRequested()) {
    Message m;
    bool have = false;
    {
      vx::MutexGuard lock(queue_mutex_);
      if (!queue_.empty()) {
        m = std::move(queue_.front());
        queue_.pop_front();
        have = true;
      }
    }
    if (!have) {
      // An auto-reset wake set between the look and the wait is still seen.
      vx::WaitAny({&queue_wake_, &self.StopEvent()}, vx::kInfinite);
      continue;
    }
    CamMsgCallback callback;
    void* user;
    {
      vx::MutexGuard lock(callback_mutex_);
      callback = callback_;
      user = callback_user_;
    }
    // Without a callback the message is dropped, not kept for a later one.
    if (callback)
      callback(handle_, m.code, m.value, m.data.empty() ? nullptr : m.data.data(),
               static_cast<u32>(m.data.size()), user);
  }
}

void CCamServer::SetMsgCallback(CamMsgCallback callback, void* user) {
  vx::MutexGuard lock(callback_mutex_);
  callback_ = callback;
  callback_user_ = user;
}

std::shared_ptr<CCamCgi> CCamServer::Cgi() const {
  vx::MutexGuard lock(state_mutex_);
  return cgi_;
}

void CCamServer::GetAvFormat(vx::AvFormat* format) const {
  vx::MutexGuard lock(state_mutex_);
  *format = format_;
}

// Called by the login query and by the channel's receive thread when a JPEG's size differs.
// OpenChannel hands the stored format to the channel it opens.
void CCamServer::SetPictureSize(u32 width, u32 height) {
  vx::MutexGuard lock(state_mutex_);
  format_.width = width;
  format_.height = height;
}

// The serial and version2 come from the hello reply, while the type, channel and alarm counts are
// constants not asked of the camera. Fields not set here read as zero.
void CCamServer::GetServerInfo(vx::DeviceInfo* info) const {
  std::memset(info, 0, sizeof *info);
  info->size = sizeof *info;
  info->device_type = 2;
  info->address = address_;
  const vx::AddressText text = vx::FormatAddress(address_);
  std::memcpy(info->ip, text.text, sizeof info->ip);
  info->data_port = port_;
  info->channel_count = 1;
  info->alarm_inputs = 1;
  info->alarm_outputs = 1;
  std::memcpy(info->serial, camera_id_, 13);
  info->version2 = camera_value_;
  info->word96 = 4;
  info->word100 = 100;
  info->word104 = 4096000;
  info->port_count2 = 1;
}

}  // namespace lumo
