/*
 * Opens a talk by a request and an answer that carries the audio formats, then runs two separate
 * audio paths over the one socket. Start does the handshake, builds codecs and sound objects from
 * the answered formats and starts the receive thread, which hands each talk body to OnAudioData;
 * PCM from the microphone or the caller goes through SendAudio to Send. Each path has its own
 * mutex, so a send that waits for room does not hold up playback, and send_mutex_ keeps packets
 * from mixing on the socket. Close first cuts waiting sends, then stops the threads, and only then
 * releases what they use.
 */
#include "talk/talk.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {

CAudioCodec* NewTalkCodec(u32 format_tag) {
  switch (format_tag) {
    case kTalkPcm: return NewPcmCodec();
    case kTalkG726: return NewG726Codec();
    default: return nullptr;
  }
}

// Leaves header and payload in packet_, which the next piece overwrites, so a packet must be sent
// or copied before the next call. The header carries the encoded size, not the PCM size: if 320
// bytes of PCM shrink to 40, it announces 40.
bool TalkPacketEncoder::EncodePiece(CAudioCodec& codec, const u8* pcm, u32 length) {
  const u8* out = nullptr;
  i32 out_length = 0;
  if (codec.Encode(pcm, static_cast<i32>(length), &out, &out_length) != 0 || out_length <= 0 ||
      !out) {
    return false;
  }
  const PacketHeader header = MakeHeader(CMD_TALK_DATA, static_cast<u32>(out_length), 0);
  packet_.resize(sizeof header + static_cast<std::size_t>(out_length));
  std::memcpy(packet_.data(), &header, sizeof header);
  std::memcpy(packet_.data() + sizeof header, out, static_cast<std::size_t>(out_length));
  return true;
}

CTalk::CTalk(u16 local_port, SoundBackend& sound) : sound_(sound), local_port_(local_port) {}

CTalk::~CTalk() {
  Close();
  owner_.reset();
}

// A null host and a failed lookup both end as address 0 and are refused before a connection is
// tried.
int CTalk::Open(const char* host, u16 port, bool capture, bool play) {
  const u32 address = host ? ResolveHost(host) : 0;
  if (address == 0) return ERR_PARAM;
  return Start(address, port, capture, play, 0);
}

// On a connected talk this returns ERR_BUSY and leaves the passed socket alone; past that check
// the socket belongs to the talk and is closed when the handshake fails. fd_ is set only after the
// handshake, so until then Send returns -1 and Handshake has to be given the descriptor itself.
int CTalk::Start(u32 address, u16 port, bool capture, bool play, u32 login_id, int socket) {
  if (fd_.load() >= 0) return ERR_BUSY;
  int fd = socket;
  if (fd < 0) {
    fd = ConnectWithTimeout(address, port, local_port_);
    if (fd < 0) return ERR_SOCKET;
  }
  const int result = Handshake(fd, login_id);
  if (result != 0) {
    CloseSocket(fd);
    return result;
  }
  fd_ = fd;
  try {
    SetUpAudio(capture, play);
  } catch (const std::bad_alloc&) {
    Close();
    return ERR_NOMEM;
  }
  recv_ended_ = false;
  // Started last because the thread decodes into the objects SetUpAudio has just made. Device
  // audio that comes earlier waits in the socket's receive buffer.
  if (!recv_thread_.Joinable() && !recv_thread_.Start([this](Thread& self) { RecvThread(self); })) {
    Close();
    return ERR_THREAD;
  }
  return 0;
}

int CTalk::Handshake(int fd, u32 login_id) {
  const PacketHeader request = MakeHeader(CMD_TALK, 0, login_id);
  if (SendAll(fd, &request, sizeof request, &closing_) != static_cast<int>(sizeof request)) {
    return ERR_SEND;
  }
  // One limit for the whole answer: a device that sends half a header and stalls gets no more.
  const u32 start = TickCount();
  const u32 limit = DesignedWait(TalkTimes::kReplyMs);
  // What remains of the one limit: with 10000 ms in all and the header read after 9200, the body
  // gets 800. At or past the limit it gives 0, where the plain unsigned subtraction would wrap to
  // a huge wait.
  auto left = [&] {
    const u32 spent = TickCount() - start;
    return spent >= limit ? 0u : limit - spent;
  };
  PacketHeader reply;
  if (RecvExact(fd, &reply, sizeof reply, &closing_, limit) != static_cast<int>(sizeof reply)) {
    return ERR_NO_REPLY;
  }
  // Only the answer to the talk request; any other packet is no answer.
  if (!HasMagic(reply) || reply.command != CMD_TALK) return ERR_NO_REPLY;
  // Lengths from 32 to 65536 pass. A shorter body could not fill format_, and the upper bound
  // keeps the device from choosing how much memory the resize below takes.
  if (reply.length < sizeof(TalkAudioFormat) || reply.length > kMaxTalkBody) return ERR_NO_REPLY;
  std::vector<u8> body;
  try {
    body.resize(reply.length);
  } catch (const std::bad_alloc&) {
    return ERR_NOMEM;
  }
  if (RecvExact(fd, body.data(), body.size(), &closing_, left()) != static_cast<int>(body.size())) {
    return ERR_SEND;
  }
  std::memcpy(&format_, body.data(), sizeof format_);  // the rest of the body is the device's
  if (reply.status != 0) return ERR_NO_REPLY;
  return 0;
}

// An unknown format tag gives a null codec: that direction is then skipped while the talk stays
// up. The send codec is built even without capture, since the caller may pass PCM to SendAudio.
// Without play there is no decoding, and device bodies reach only the data callback.
void CTalk::SetUpAudio(bool capture, bool play) {
  {
    MutexGuard guard(send_path_);
    send_codec_.reset(NewTalkCodec(format_.send_format));
    if (send_codec_) send_codec_->Init(format_.send_rate);
  }
  if (play) {
    MutexGuard guard(recv_path_);
    recv_codec_.reset(NewTalkCodec(format_.recv_format));
    if (recv_codec_) recv_codec_->Init(format_.recv_rate);
    output_ = std::make_unique<CDSoundOutput>(sound_);
    output_->Init(format_.recv_rate, static_cast<u16>(format_.recv_channels),
                  static_cast<u16>(format_.recv_bits));
  }
  if (capture) {
    // Without a microphone the talk goes on with what the caller sends.
    capture_ = std::make_unique<CDSoundCapture>();
    if (!capture_->SetFormat(format_.send_rate, static_cast<u16>(format_.send_channels),
                             static_cast<u16>(format_.send_bits)) ||
        !capture_->Start(&CTalk::OnCaptured, reinterpret_cast<std::uintptr_t>(this))) {
      VX_TRACE("talk: no microphone\n");
    }
  }
}

void CTalk::OnCaptured(const WaveFormatEx*, const u8* data, u32 length, std::uintptr_t user) {
  reinterpret_cast<CTalk*>(user)->SendAudio(data, length);
}

// Recording comes first and takes the PCM, so the file also holds pieces the codec refuses or the
// socket loses. The lock is kept for the whole call: blocks from the microphone and from the
// caller never interleave, and the codec sees them one after another. A block of 800 bytes goes
// out as 320, 320 and 160.
int CTalk::SendAudio(const u8* pcm, u32 length) {
  if (!pcm || length == 0) return 0;
  MutexGuard guard(send_path_);
  if (mic_recorder_) {
    u32 written = 0;
    mic_recorder_->Write(length, pcm, &written);
  }
  if (!send_codec_) return 0;
  // A lost piece is dropped.
  packets_.Encode(*send_codec_, pcm, length,
                  [this](const u8* packet, u32 size) { Send(packet, size); });
  return 0;
}

// The decoded PCM is used up under recv_path_, before another Decode or Close can touch the codec
// it came from. The lock is released before the callback, which gets the body as received, even
// when it could not be decoded.
int CTalk::OnAudioData(const u8* body, u32 length) {
  {
    MutexGuard guard(recv_path_);
    if (recv_codec_) {
      const u8* pcm = nullptr;
      i32 pcm_length = 0;
      if (recv_codec_->Decode(body, static_cast<i32>(length), &pcm, &pcm_length) == 0 &&
          pcm_length > 0 && pcm) {
        if (output_) output_->Write(pcm, static_cast<u32>(pcm_length));
        if (device_recorder_) {
          u32 written = 0;
          device_recorder_->Write(static_cast<u32>(pcm_length), pcm, &written);
        }
      }
    }
  }
  MutexGuard guard(callback_mutex_);
  if (callback_) callback_(this, body, length, callback_user_);
  return 0;
}

// The descriptor is read once, which holds because Close waits for this thread before it closes
// the socket. When the connection ends by itself the thread only marks recv_ended_; the socket
// stays open until Close.
void CTalk::RecvThread(Thread& self) {
  std::vector<u8> body(1024);
  const int fd = fd_.load();
  for (;;) {
    const SocketWait wait = WaitReadable(fd, DesignedWait(TalkTimes::kSilenceMs), &self.StopEvent());
    if (wait == SocketWait::kTimeout) {
      MutexGuard guard(recv_path_);
      if (output_) output_->Stop();
      continue;
    }
    if (wait != SocketWait::kReadable) break;
    // A stranger's packet, a body no talk piece comes near, or one that stops mid-way ends the
    // connection.
    PacketHeader header;
    if (!RecvPacket(fd, &self.StopEvent(), kMaxTalkBody, DesignedWait(kPacketWholeMs), &header,
                    &body)) {
      VX_TRACE("talk: a packet that is no talk packet, or not whole in time, ends the connection\n");
      break;
    }
    // A whole packet with another command has been read by now and is skipped, so the next read
    // starts at a header.
    if (header.command == CMD_TALK_DATA) OnAudioData(body.data(), header.length);
  }
  {
    MutexGuard guard(recv_path_);
    if (output_) output_->Stop();
  }
  recv_ended_ = true;
}

int CTalk::GetAudioFormat(void* buffer) const {
  if (!buffer) return ERR_PARAM;
  std::memcpy(buffer, &format_, sizeof format_);
  return 0;
}

// The caller holds the path's mutex and has checked the length: the copy includes the terminator,
// so 259 characters just fill the 260 bytes. The file is opened in a local object first, so a
// failed open leaves the recorder and its path unchanged.
int CTalk::OpenRecorder(std::unique_ptr<CWaveRiffFile>& recorder, char* path_field,
                        const char* path, u32 rate, u32 channels, u32 bits) {
  const WaveFormatEx format =
      PcmWaveFormat(rate, static_cast<u16>(channels), static_cast<u16>(bits));
  auto wave = std::make_unique<CWaveRiffFile>();
  if (wave->Open(path, &format, CWaveRiffFile::kWrite) != kWaveOk) return ERR_OPEN_FILE;
  std::memcpy(path_field, path, std::strlen(path) + 1);
  recorder = std::move(wave);
  return 0;
}

// A flag whose path is null is ignored. The microphone is still tried after the device file
// failed, and the first error is returned, so ERR_OPEN_FILE can come back with the other recorder
// running.
int CTalk::StartRecord(const char* device_path, const char* microphone_path, u32 flags) {
  const bool device = (flags & kRecordDevice) && device_path;
  const bool microphone = (flags & kRecordMicrophone) && microphone_path;
  if ((device && std::strlen(device_path) >= kPathChars) ||
      (microphone && std::strlen(microphone_path) >= kPathChars)) {
    return ERR_PARAM;
  }
  int result = 0;
  try {
    if (device) {
      MutexGuard guard(recv_path_);
      if (!device_recorder_) {
        result = OpenRecorder(device_recorder_, device_path_, device_path, format_.recv_rate,
                              format_.recv_channels, format_.recv_bits);
      }
    }
    if (microphone) {
      MutexGuard guard(send_path_);
      if (!mic_recorder_) {
        const int r = OpenRecorder(mic_recorder_, mic_path_, microphone_path, format_.send_rate,
                                   format_.send_channels, format_.send_bits);
        if (result == 0) result = r;
      }
    }
  } catch (const std::bad_alloc&) {
    return ERR_NOMEM;
  }
  return result;
}

int CTalk::StopRecord(u32 flags) {
  if (flags & kRecordDevice) {
    MutexGuard guard(recv_path_);
    device_recorder_.reset();  // closing fixes the sizes
  }
  if (flags & kRecordMicrophone) {
    MutexGuard guard(send_path_);
    mic_recorder_.reset();
  }
  return 0;
}

bool CTalk::Recording(u32 flag) const {
  if (flag & kRecordDevice) {
    MutexGuard guard(const_cast<Mutex&>(recv_path_));
    return device_recorder_ != nullptr;
  }
  MutexGuard guard(const_cast<Mutex&>(send_path_));
  return mic_recorder_ != nullptr;
}

// The lock waits for a callback in progress, so the caller must not hold a lock that the callback
// takes.
void CTalk::SetDataCallback(DataCallback callback, std::uintptr_t user) {
  MutexGuard guard(callback_mutex_);
  callback_ = callback;
  callback_user_ = user;
}

// The caller holds send_mutex_. True means nothing is left over. Without wait, a partial send
// shortens the queue: of 200 bytes with 150 taken, 50 stay and the result is false.
bool CTalk::FlushQueued(bool wait) {
  if (queued_.empty()) return true;
  const int fd = fd_.load();
  int n;
  if (wait) {
    n = vx::SendAll(fd, queued_.data(), queued_.size(), &closing_);
    if (n != static_cast<int>(queued_.size())) return false;
  } else {
    n = SendSome(fd, queued_.data(), queued_.size());
    if (n < 0) return false;
  }
  queued_.erase(queued_.begin(), queued_.begin() + n);
  return queued_.empty();
}

int CTalk::Send(const void* data, u32 length) {
  const int fd = fd_.load();
  if (fd < 0) return -1;
  MutexGuard guard(send_mutex_);
  if (!FlushQueued(true)) return -1;
  return vx::SendAll(fd, data, length, &closing_);
}

bool CTalk::SendNow(const void* data, u32 length) {
  const int fd = fd_.load();
  if (fd < 0) return false;
  MutexGuard guard(send_mutex_);
  // The miss counted here is the new packet; the queued rest stays for the next send.
  if (!FlushQueued(false)) {
    ++missed_;
    return false;
  }
  const int n = SendSome(fd, data, length);
  if (n <= 0) {
    ++missed_;
    return false;
  }
  // Begun: the rest goes before anything else, so the stream is never cut.
  if (static_cast<u32>(n) < length) {
    // If 100 bytes of a 340-byte packet went, the other 240 are copied, as the caller's buffer may
    // be reused after the return.
    const u8* p = static_cast<const u8*>(data);
    queued_.assign(p + n, p + length);
  }
  return true;
}

// The order prevents a deadlock. The capture thread may be waiting for room in Send with
// send_path_ held; closing_ frees it, and both threads are stopped while no path mutex is held,
// since each thread takes one. The socket goes after them, so neither can use a descriptor number
// the system has given out again.
void CTalk::Close() {
  closing_.Set();
  recv_thread_.Stop();
  capture_.reset();  // stops its thread before the socket goes
  {
    MutexGuard guard(send_mutex_);
    int fd = fd_.exchange(-1);
    CloseSocket(fd);
    queued_.clear();
  }
  {
    MutexGuard guard(recv_path_);
    output_.reset();
    device_recorder_.reset();
    recv_codec_.reset();
  }
  {
    MutexGuard guard(send_path_);
    mic_recorder_.reset();
    send_codec_.reset();
  }
}

}  // namespace vx
