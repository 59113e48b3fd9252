/*
 * Opens a named file on a record server and feeds its data to a derived session class through
 * OnData and OnLost. OpenRemote connects, waits for the open reply and then starts a stream
 * thread, which collects whole packets and sorts them in HandlePacket. Data flows on request: a
 * derived class asks for more with SendRead, and a seek discards replies until its own arrives.
 * FrameAssembly joins the chunks into frames for the classes that need them. The stream thread
 * calls the virtual handlers, so a derived class must stop it before its own members are
 * destroyed.
 */
#include "remote_session.h"

#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "vault_protocol/framing.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"

namespace vx::vault {

CRemoteSession::CRemoteSession() = default;

// The stream ends before the socket is closed under it. The close request needs the connection, so
// it goes out before CloseConnection.
CRemoteSession::~CRemoteSession() {
  StopStream();
  if (open_.exchange(false) && fd() >= 0) SendRequest(kOpClose, 0);
  closing_.Set();
  CloseConnection();
}

// Defaults for operations that a kind of session does not support; derived classes override the
// ones they offer.
int CRemoteSession::GetProgress(int*) { return ERR_FAIL; }
int CRemoteSession::Start() { return ERR_FAIL; }
int CRemoteSession::SetMsgHWnd(u32, WindowId) { return ERR_FAIL; }
int CRemoteSession::CaptureImage(int, int, const char*) { return ERR_FAIL; }
int CRemoteSession::Control(u32, int, int*) { return ERR_FAIL; }

// Works on a copy, so request_ keeps the name stored at opening and each request carries it.
// Anything but a full send is an error.
int CRemoteSession::SendRequest(u32 operation, u32 value) {
  RecordFileRequest request = request_;
  request.operation = operation;
  request.value = value;
  return SendPacket(*this, CMD_VAULT_FILE, 0, 0, {Bytes(request)}) ==
                 int(kHeaderSize + sizeof request)
             ? 0
             : ERR_SEND;
}

int CRemoteSession::OpenRemote(const char* host, u16 port, const char* user, const char* password,
                               const char* name) {
  const int opened = Open(host, port, user, password);
  if (opened != 0) return opened;
  CopyText(request_.name, sizeof request_.name, name);
  if (SendRequest(kOpOpen, 0) != 0) {
    CloseConnection();
    return ERR_SEND;
  }
  PacketReader reader(kSessionPayloadCap);
  const u32 wait = DesignedWait(kOpenWaitMs);
  // Other packets before the reply do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  int result = ERR_FAIL;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    // The wait shrinks with each packet: one that arrives 3 s into a 5 s wait leaves 2 s.
    const PacketReader::Result got = reader.ReadWithin(fd(), &closing_, u32(left));
    if (got == PacketReader::Result::kBadMagic || got == PacketReader::Result::kTooLong) {
      result = ERR_NO_REPLY;
      break;
    }
    if (got != PacketReader::Result::kComplete) break;  // none in time, or closed: -1
    if (reader.header().command != CMD_VAULT_FILE) continue;
    // The first file packet decides. A non-zero status, a short reply or another operation leaves
    // ERR_FAIL in place.
    if (reader.header().status == 0 && reader.length() >= sizeof(OpenReply)) {
      OpenReply reply;
      std::memcpy(&reply, reader.payload(), sizeof reply);
      if (reply.echo.operation == kOpOpen) {
        format_ = reply.format;
        entry_ = reply.entry;
        result = 0;
      }
    }
    break;
  }
  if (result != 0) {
    CloseConnection();
    return result;
  }
  open_ = true;
  // Set before the start, because a thread that ended at once would clear it and a later store
  // would wrongly set it again.
  stream_running_ = true;
  if (!stream_.Start([this](Thread& self) { StreamThread(self); })) {
    stream_running_ = false;
    return ERR_THREAD;
  }
  return 0;
}

// Positions up to and including the duration are accepted. The skip flag goes up before the
// request; set afterwards, it could miss a quick reply and drop all that follows.
int CRemoteSession::Seek(u32 ms) {
  if (!open_.load()) return ERR_FAIL;
  if (ms > entry_.duration) return ERR_PARAM;
  skipping_ = true;
  if (SendRequest(kOpSeek, ms) != 0) return ERR_SEND;
  return SendRead();
}

// Not to be called while holding the lock that OnData takes, or the stream thread could not
// finish.
void CRemoteSession::StopStream() { stream_.Stop(); }

void CRemoteSession::StreamThread(Thread& self) {
  const int fd = this->fd();
  PacketReader reader(kSessionPayloadCap);
  bool lost = false;
  // Silence counts from the last whole packet: a server that dribbles bytes is silent too.
  const u32 limit = DesignedWait(silence_limit_ms_);
  u32 last_packet = TickCount();
  for (bool going = true; going;) {
    u32 wait = kInfinite;
    if (limit != kInfinite) {
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
      // gives 512.
      const u32 quiet = TickCount() - last_packet;
      wait = quiet >= limit ? 0 : limit - quiet;
    }
    // A close or a break is told by the read that follows.
    const SocketWait ready = WaitInput(fd, wait, &self.StopEvent());
    if (ready == SocketWait::kStopped) break;
    if (ready == SocketWait::kTimeout) {
      lost = true;
      break;
    }
    // One wake-up may bring several packets, so they are drained until the reader needs more
    // bytes.
    for (;;) {
      const PacketReader::Result got = reader.Pull(fd);
      if (got == PacketReader::Result::kMore) break;
      if (got != PacketReader::Result::kComplete) {
        // Closed, or a packet no session takes: the stream is over.
        lost = true;
        going = false;
        break;
      }
      HandlePacket(reader.header(), reader.payload());
      reader.Reset();
      // Taken after the handler returns, so time spent holding back in OnData does not count as
      // the server's silence.
      last_packet = TickCount();
      if (self.StopRequested()) {
        going = false;
        break;
      }
    }
  }
  stream_running_ = false;
  // An end that was asked for locally is not reported as a loss.
  if (lost && !self.StopRequested()) OnLost();
}

void CRemoteSession::HandlePacket(const PacketHeader& head, const u8* payload) {
  // The length test also keeps the subtraction below from wrapping.
  if (head.command != CMD_VAULT_FILE || head.length < sizeof(RecordFileRequest)) return;
  RecordFileRequest echo;
  std::memcpy(&echo, payload, sizeof echo);
  // End-of-data packets are dropped during a skip too, so an old end cannot finish playback at the
  // new position.
  if (skipping_.load()) {
    // Replies to reads before the seek are dropped; its own reply ends the skip.
    if (echo.operation == kOpSeek) skipping_ = false;
  } else if (echo.operation == kOpEndOfData) {
    OnData(nullptr, 0, false);
  } else if (echo.operation == kOpRead) {
    OnData(payload + sizeof echo, head.length - u32(sizeof echo), echo.value == kFirstChunk);
  }
}

// Sets up what a successful open leaves behind, without a connection or a thread.
void CRemoteSession::OpenedForTesting(const OpenReply& reply) {
  format_ = reply.format;
  entry_ = reply.entry;
  open_ = true;
}

void CRemoteSession::FeedForTesting(const u8* data, std::size_t size) {
  PacketReader reader(kSessionPayloadCap);
  reader.FeedAll(data, size,
                 [this](const PacketHeader& head, const u8* payload) { HandlePacket(head, payload); });
}

// --- FrameAssembly ------------------------------------------------------------------------

bool FrameAssembly::Prepare() {
  if (buffer_.empty()) {
    try {
      buffer_.resize(kAssemblyCapacity);
    } catch (...) {
      return false;
    }
  }
  held_ = 0;
  valid_ = true;
  return true;
}

// False means a frame length that cannot be accepted, and the callers give up on it. Running out
// of memory returns true, and later chunks are then ignored while valid_ is false.
bool FrameAssembly::Take(const u8* data, u32 length, const FrameFn& frame) {
  if (!valid_) return true;
  if (held_ + length > buffer_.size()) {
    try {
      buffer_.resize(held_ + length);
    } catch (...) {
      valid_ = false;  // the chunk is lost
      return true;
    }
  }
  std::memcpy(buffer_.data() + held_, data, length);
  held_ += length;
  std::size_t at = 0;
  // A chunk may complete several frames or none. With 5000 bytes held and a first frame of 3000,
  // that frame is delivered and the other 2000 wait for more data.
  while (held_ - at >= sizeof(FrameHead)) {
    FrameHead head;
    std::memcpy(&head, buffer_.data() + at, sizeof head);
    if (head.video_length < 0) return false;
    // Added in 64 bits after negative lengths are refused, so the sum cannot wrap and slip under
    // the limit.
    const u64 whole = sizeof head + u64(u32(head.video_length)) + head.audio_length;
    if (whole > kMaxFrameBytes) return false;
    if (held_ - at < whole) break;
    const u8* video = buffer_.data() + at + sizeof head;
    // Both pointers lead into the buffer and hold only during the call, since the remainder is
    // moved afterwards.
    frame(head, video, video + head.video_length);
    at += whole;
  }
  if (at) {
    // The two ranges may overlap, which memcpy does not allow.
    std::memmove(buffer_.data(), buffer_.data() + at, held_ - at);
    held_ -= at;
  }
  return true;
}

}  // namespace vx::vault
