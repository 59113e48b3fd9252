#include <sys/socket.h>

#include <cstring>

#include "channel/net_channel.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {

CNetChannel::CNetChannel(ChannelHost& host, u32 channel, u32 stream, u32 flags, u32 transport)
    : magic_checked_(host.LinkMagicChecked()),
      host_(host),
      channel_(channel),
      stream_(stream),
      flags_(flags),
      transport_(transport) {
  view_.vertical_flip = flags & 2;
  view_.horizontal_mirror = flags & 4;
  view_.enhance = flags & 8;
}

CNetChannel::~CNetChannel() {
  // The kind's destructor closed its own sockets; what is left is the common part.
  CloseCommon();
  host_.DropRelayChannels(channel_);
}

int CNetChannel::StopConnect() {
  const int result = CSocketBase::StopConnect();
  if (Cancelled()) try_wake_.Set();
  return result;
}

void CNetChannel::ExpectFirstDatagram() {
  first_datagram_ = false;
  try_wake_.Reset();
  // A StopConnect that came before the reset still ends the first wait.
  if (Cancelled()) try_wake_.Set();
}

bool CNetChannel::WaitForTry() {
  return DesignedClock().SleepUnless(DesignedWait(kDatagramTryMs), try_wake_);
}

void CNetChannel::KeepView(WindowId window, bool view, u32 buffer_count) {
  MutexGuard hold(lock_);
  view_.window = window;
  view_.view = view;
  view_.buffer_count = buffer_count;
}

bool CNetChannel::Open(WindowId window, bool view, u32 buffer_count, bool /*attached*/) {
  KeepView(window, view, buffer_count);
  MutexGuard hold(lock_);
  // The receive thread may be counting already: the counts start from here.
  bytes_base_.store(bytes_.load(), std::memory_order_release);
  frames_base_.store(frames_.load(), std::memory_order_release);
  open_ = true;
  return true;
}

void CNetChannel::Close() { CloseCommon(); }

void CNetChannel::CloseCommon() {
  if (!open_.exchange(false)) return;
  StopReceiving();
  const StreamRequest request = MakeRequest();
  host_.SendCommand(CMD_CLOSE_STREAM, &request, sizeof request, 0);
  if (recv_fd_ != kNoSocket) ::shutdown(recv_fd_, SHUT_RDWR);
  recv_fd_ = kNoSocket;
}

StreamRequest CNetChannel::MakeRequest() const {
  return StreamRequest{host_.LoginId(), transport_, stream_, channel_, 0};
}

void CNetChannel::SetStreamCallback(StreamCallback callback, std::uintptr_t user,
                                    const std::function<void()>& also) {
  stream_callback_.SetWith(callback, user, also);
}

void CNetChannel::GetReceived(u64* bytes, u64* frames) const {
  // Each base before its count: a count read after its base is never below it.
  if (bytes) {
    const u64 base = bytes_base_.load(std::memory_order_acquire);
    *bytes = bytes_.load() - base;
  }
  if (frames) {
    const u64 base = frames_base_.load(std::memory_order_acquire);
    *frames = frames_.load() - base;
  }
}

AvFormat CNetChannel::GetAvFormat() const {
  MutexGuard hold(lock_);
  return format_;
}

void CNetChannel::SetAvFormat(const AvFormat& format) {
  MutexGuard hold(lock_);
  format_ = format;
}

bool CNetChannel::StartRecvThread() {
  if (!EnsurePlayer()) return false;
  if (recv_fd_ == kNoSocket) return false;
  if (!recv_thread_.Create([this](Thread& self) { ReceiveLoop(self); })) return false;
  receiving_ = true;
  recv_thread_.Resume();
  return true;
}

void CNetChannel::StopReceiving() {
  // Called from the thread itself it could not join: closing from a callback is refused
  // before it comes here.
  recv_thread_.Stop();
  receiving_ = false;
  DropPlayer();
  MutexGuard hold(lock_);
  writer_.reset();
  NoteConsumers();
}

void CNetChannel::ReceiveLoop(Thread& self) {
  // A wake is one poll: a TCP link's own read tells a close (the look at a closed stream would
  // cost three more calls at each of a stream's many wakes), a datagram link's socket is not
  // asked its type.
  const auto wait = transport_ == kTransportTcp ? &WaitInput : &WaitDatagram;
  const auto closed = [&] {
    const u32 index = channel_;
    host_.PostServerMessage(MSG_CHANNEL_CLOSED, &index, sizeof index, channel_);
    InputEnded();
  };
  while (!self.StopRequested()) {
    switch (wait(recv_fd_, kIdleTraceMs, &self.StopEvent())) {
      case SocketWait::kReadable:
        if (const int r = OnReceive(); r == kPeerClosed) {
          closed();
          return;
        } else if (r != 0) {
          InputEnded();
          return;
        }
        break;
      case SocketWait::kTimeout:
        VX_TRACE("stream link %u/%u: nothing for %u ms\n", channel_, stream_, kIdleTraceMs);
        break;
      case SocketWait::kClosed:
        closed();
        return;
      case SocketWait::kStopped:
        return;
      case SocketWait::kError:
        InputEnded();
        return;
    }
  }
}

void CNetChannel::InputEnded() {
  receiving_ = false;
  // Nothing follows the newest frame now: it is shown too.
  MutexGuard hold(lock_);
  if (player_) player_->MarkStreamEnd();
}

int CNetChannel::HandlePacket(const u8* packet, u32 length) {
  if (DeliverPacket(packet, length)) RelayPacket(packet, length);
  return 0;
}

void CNetChannel::RelayPacket(const u8* packet, u32 length) {
  host_.RelayPacket(channel_, reinterpret_cast<const StreamLinkHead*>(packet), length);
}

bool CNetChannel::DeliverPacket(const u8* packet, u32 length) {
  StreamRun run(stream_callback_);
  return DeliverPacket(packet, length, run);
}

bool CNetChannel::DeliverPacket(const u8* packet, u32 length, StreamRun& run) {
  if (length < sizeof(StreamLinkHead) + sizeof(StreamPacketHeader)) {
    dropped_.fetch_add(1);
    return false;
  }
  const auto* fragment =
      reinterpret_cast<const StreamPacketHeader*>(packet + sizeof(StreamLinkHead));
  const u32 data_available = length - sizeof(StreamLinkHead) - sizeof(StreamPacketHeader);
  if (!FragmentFits(*fragment, data_available)) {
    dropped_.fetch_add(1);
    return false;
  }
  // Only the delivering thread writes the counts (one at a time): no locked add per packet.
  bytes_.store(bytes_.load(std::memory_order_relaxed) + fragment->data_length,
               std::memory_order_relaxed);
  if (fragment->first_fragment)
    frames_.store(frames_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);

  const u32 record_length = length - sizeof(StreamLinkHead);
  // The record is copied only when the record callback is to be asked (left uncleared:
  // clearing its 292 bytes for every packet cost more than the packet's hand-off).
  bool ask_record = false;
  RecordInfo info;
  u32 serial = 0;
  // Without a player or a writer, a packet that begins no frame needs nothing under the lock.
  // A StartView or StartRecord meanwhile takes effect from a later packet, as it would had it
  // taken the lock just after this one.
  if (fragment->first_fragment || consumers_.load()) {
    MutexGuard hold(lock_);
    if (fragment->first_fragment) NoteFormat(fragment->frame);
    if (view_.view && player_) player_->InputOnePacket(fragment, 0);
    if (writer_) {
      if (fragment->first_fragment && record_callback_.IsSet()) {
        ask_record = true;
        info = record_;
        serial = record_serial_;
      } else {
        RecordPacket(fragment, record_length);
      }
    }
  }
  // The caller's callbacks run outside the link's lock: they may call the link, its player
  // and its displays. The record callback and a player's drop are not reached inside the run.
  run.Call(handle(), fragment);
  if (ask_record) {
    run.Release();
    RecordFrameStart(fragment, record_length, info, serial);
  }
  // A drop the callback asked for (a plain load first: it is asked after every packet).
  if (drop_pending_.load(std::memory_order_relaxed) && IsReceiveThread()) {
    run.Release();
    DropPendingPlayer();
  }
  return true;
}

void CNetChannel::NoteFormat(const FrameHead& head) {
  // Codec byte 255 names no coding: the stream's coding stays, only the size is followed.
  const bool names_coding = head.codec != kCodecNone;
  const bool coding_differs =
      names_coding && FourCCToCodecByte(format_.video_fourcc) != head.codec;
  if (!coding_differs && format_.width == head.width && format_.height == head.height) return;
  format_.width = head.width;
  format_.height = head.height;
  if (names_coding) format_.video_fourcc = CodecByteToFourCC(head.codec);
  host_.SetChannelFormat(channel_, stream_, format_);
  if (!player_) {
    const u16 size[4] = {head.width, head.height, u16(stream_), 0};
    host_.PostServerMessage(MSG_PICTURE_SIZE, size, sizeof size, channel_);
  }
}

}  // namespace vx
