/*
 * Runs one media connection to a camera: a receive thread turns framed packets into pictures and
 * sound for an optional player and the stream callbacks, while talk audio goes out over the same
 * socket. Video and talk open and close separately; whichever closes last runs Finish, which ends
 * the link and has the server drop its reference. lock_ guards the player and stream callbacks,
 * talk_mutex_ the talk codecs and send buffer, format_mutex_ the format, server_mutex_ the back
 * pointer. Connect must come before either open, since both log in over fd_.
 */
#include "camserver/cam_channel.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "camserver/cam_server.h"
#include "camserver/jpeg_size.h"
#include "profile/record_client_profile.h"
#include "vx/bytes.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace lumo {
namespace {

using vx::u16;
using vx::u32;
using vx::u8;

// The receive buffer starts at this size and grows to the largest payload seen; it does not shrink
// while the thread runs.
constexpr std::size_t kFirstBuffer = 10240;

}  // namespace

CCamChannel::CCamChannel(CCamServer& server, vx::SoundBackend& sound, vx::Clock& clock)
    : vx::CSocketBase(server.socket_options()),
      sound_(sound),
      clock_(clock),
      server_(&server),
      reply_ms_(server.timeouts().reply_ms),
      format_(CamDefaultFormat()) {}

CCamChannel::~CCamChannel() { Destroy(); }

// The send buffer is set before fd_ is stored, so a socket that refuses it is closed without
// another method having seen it. A send_buffer of 0 or less keeps the system's own size.
int CCamChannel::Connect(u32 address, u16 port, int send_buffer) {
  int fd = ConnectWithTimeout(address, port, 0);
  if (fd < 0) return kCamSocketError;
  if (send_buffer > 0 && !vx::SetSendBuffer(fd, send_buffer)) {
    vx::CloseSocket(fd);
    return kCamSocketError;
  }
  fd_ = fd;
  return 0;
}

void CCamChannel::SetAvFormat(const vx::AvFormat& format) {
  vx::MutexGuard hold(format_mutex_);
  format_ = format;
}

vx::AvFormat CCamChannel::GetAvFormat() const {
  vx::MutexGuard hold(format_mutex_);
  return format_;
}

// Ties this connection to a stream the camera has already granted: the payload is the 4-byte id
// from its control reply. Success means only that the whole packet left within the reply time; no
// answer is read.
int CCamChannel::SendLogin(u32 id) {
  u8 packet[sizeof(CamPacketHeader) + 4];
  const CamPacketHeader h = MakeCamHeader(kCamMediaMagic, kCamMediaLogin, 4);
  std::memcpy(packet, &h, sizeof h);
  std::memcpy(packet + sizeof h, &id, 4);
  const int fd = fd_;
  if (fd < 0) return kCamSendFailed;
  return SendAll(fd, packet, sizeof packet, &closing_, vx::DesignedWait(reply_ms_)) ==
                 static_cast<int>(sizeof packet)
             ? 0
             : kCamSendFailed;
}

// When video is already open this returns 0 and keeps the earlier window and buffering. On failure
// video_open_ stays false, so CloseVideo does nothing later and the socket is left for Destroy to
// close.
int CCamChannel::OpenVideo(vx::WindowId window, bool display, u32 min_frames, u32 video_id) {
  if (video_open_) return 0;
  {
    vx::MutexGuard hold(lock_);
    window_ = window;
    display_ = display;
    min_frames_ = min_frames;
  }
  if (SendLogin(video_id) != 0) return kCamSendFailed;
  if (!StartReceive()) return kCamNoThread;
  video_open_ = true;
  return 0;
}

// The player is built before the thread starts, so the first frame finds it. An invalid window
// fails the open.
bool CCamChannel::StartReceive() {
  StopReceive();
  {
    vx::MutexGuard hold(lock_);
    if (display_) {
      if (!vx::IsWindow(window_)) return false;
      CreatePlayer();
    }
  }
  recv_ended_ = false;
  if (!recv_thread_.Create([this](vx::Thread& self) { ReceiveThread(self); })) return false;
  recv_thread_.Resume();
  return true;
}

void CCamChannel::StopReceive() {
  // From the receive thread itself this only asks it to end (closes from callbacks are
  // refused before they come here).
  recv_thread_.Stop();
}

// Needs lock_ held, as StartReceive does. Sound, volume, deinterlace and flip settings made while
// there was no player are kept in the channel and applied here before Start.
bool CCamChannel::CreatePlayer() {
  if (player_) return true;
  std::unique_ptr<vx::CPlayer> player;
  try {
    player = std::make_unique<vx::CPlayer>(vx::RecordClientProfile(), window_,
                                           vx::CPlayer::kPacingLive, clock_, &sound_);
  } catch (const std::bad_alloc&) {
    return false;  // no player: the video still reaches the callbacks
  }
  const vx::AvFormat format = GetAvFormat();
  player->SetDeinterlace(deinterlace_);
  player->OpenStream();
  player->SetupDecoders(&format);
  // The cap keeps the lower bound from passing the upper one: a min_frames above kMaxFrames gives
  // kMaxFrames for both.
  player->SetBuffer(static_cast<vx::i32>(std::min<u32>(min_frames_, kMaxFrames)), kMaxFrames);
  player->EnableAudio(sound_on_);
  player->SetVolume(volume_);
  player->SetVerticalFlip(vertical_flip_, nullptr);
  player->SetHorizontalMirror(horizontal_mirror_, nullptr);
  player->SetSizeChangeCallback(&CCamChannel::OnPictureSize, reinterpret_cast<std::uintptr_t>(this));
  player->Start();
  player_ = std::move(player);
  return true;
}

// Takes format_mutex_ and not lock_, because Dispatch holds lock_ while it feeds the player that
// reports the size.
void VX_STDCALL CCamChannel::OnPictureSize(vx::i32 width, vx::i32 height, std::uintptr_t user) {
  auto* self = reinterpret_cast<CCamChannel*>(user);
  vx::MutexGuard hold(self->format_mutex_);
  self->format_.width = static_cast<u32>(width);
  self->format_.height = static_cast<u32>(height);
}

// Each turn reads one packet and either answers it or hands it to Dispatch. A wrong magic, an
// unknown op, an oversized length or a short read ends the loop, since the next packet's start can
// no longer be found. The thread does not tear the channel down: it sets recv_ended_ and leaves
// that to the close path.
void CCamChannel::ReceiveThread(vx::Thread& self) {
  const int fd = fd_;
  std::vector<u8> buffer;
  try {
    buffer.resize(kFirstBuffer);
  } catch (const std::bad_alloc&) {
    recv_ended_ = true;
    return;
  }
  bool timed_out = false;
  while (!self.StopRequested()) {
    // A packet already queued is read at once: waiting first costs a poll and the checks of a
    // closed stream for every frame of a camera sending flat out.
    CamPacketHeader h;
    int head = vx::RecvOnce(fd, &h, sizeof h);
    if (head == 0) {
      const vx::SocketWait w = vx::WaitReadable(fd, vx::kInfinite, &self.StopEvent());
      if (w != vx::SocketWait::kReadable) break;  // stopped, closed or broken
    }
    // A packet that began comes whole within the reply time, however slowly it trickles.
    const u32 start = vx::SystemClock().Now();
    const u32 limit = vx::DesignedWait(reply_ms_);
    // The rest of the header and the payload share one budget: with a limit of 3000 ms and a
    // header complete after 1000, the payload gets 2000. A spent budget gives 0 instead of
    // wrapping to a huge wait.
    auto left = [&] {
      const u32 elapsed = vx::SystemClock().Now() - start;
      return elapsed >= limit ? 0 : limit - elapsed;
    };
    if (head < static_cast<int>(sizeof h)) {
      const int rest = RecvExact(fd, reinterpret_cast<u8*>(&h) + head, sizeof h - std::size_t(head),
                                 &self.StopEvent(), left());
      head = rest < 0 ? rest : head + rest;
    }
    // A short count of 0 or more is taken as a timeout, a negative one as a broken link; only the
    // timeout leads to the shutdown after the loop.
    if (head != static_cast<int>(sizeof h)) {
      timed_out = head >= 0;
      break;
    }
    if (std::memcmp(h.magic, kCamMediaMagic, 4) != 0) break;
    if (h.op != kCamMediaVideo && h.op != kCamMediaAudio && h.op != kCamMediaKeepAlive) break;
    // Checked before the resize, so a length field from the camera cannot ask for a buffer beyond
    // kCamMaxMediaPayload.
    if (h.length > kCamMaxMediaPayload) break;
    if (h.length > buffer.size()) {
      try {
        buffer.resize(h.length);
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    if (h.length) {
      const int got = RecvExact(fd, buffer.data(), h.length, &self.StopEvent(), left());
      if (got != static_cast<int>(h.length)) {
        timed_out = got >= 0;
        break;
      }
    }
    if (h.op == kCamMediaKeepAlive) {
      // Answered, so a camera that checks its media link keeps streaming. A camera that sends
      // them and never reads gets no reply in the reply time: the link ends rather than hold
      // this thread (and so every close) for good.
      const CamPacketHeader reply = MakeCamHeader(kCamMediaMagic, kCamMediaKeepAlive, 0);
      const int sent = SendAll(fd, &reply, sizeof reply, &self.StopEvent(), vx::DesignedWait(reply_ms_));
      if (sent != static_cast<int>(sizeof reply)) {
        timed_out = sent >= 0;
        break;
      }
      continue;
    }
    Dispatch(h.op, buffer.data(), h.length);
  }
  // The socket is shut down but not closed: talk may still be sending on fd_, and its number must
  // not be reused by another file until Finish closes it.
  if (timed_out && !self.StopRequested()) shutdown(fd, SHUT_RDWR);  // the camera sees the end
  recv_ended_ = true;
}

// lock_ is held for the whole packet, callbacks included, so once SetStreamCallbacks returns on
// another thread the old callback is no longer running. Payloads shorter than their fixed head are
// dropped without ending the link.
void CCamChannel::Dispatch(u16 op, const u8* payload, u32 length) {
  vx::MutexGuard hold(lock_);
  if (op == kCamMediaVideo) {
    if (length < kCamVideoHead) return;
    // The product wraps in 32 bits: a raw value of 429496729 gives 4294967290, and the next one
    // gives 4.
    const u32 timestamp = vx::Le32(payload) * 10;
    const u32 value = vx::Le32(payload + 4);
    // The stated length is cut to what really arrived: if 5000 bytes follow the head and the field
    // claims 9000, 5000 are used. The length check above keeps the subtraction from wrapping.
    const u32 jpeg_length = std::min(vx::Le32(payload + 9), length - kCamVideoHead);
    const u8* jpeg = payload + kCamVideoHead;
    u32 width = 0, height = 0;
    ParseJpegSize(jpeg, jpeg_length, &width, &height);
    bool changed = false;
    {
      vx::MutexGuard f(format_mutex_);
      if (format_.width != width || format_.height != height) {
        format_.width = width;
        format_.height = height;
        changed = true;
      }
    }
    if (changed) {
      // Holding server_mutex_ across the call keeps Finish from detaching the server midway.
      // format_mutex_ is already released, so the two locks are not nested here.
      vx::MutexGuard s(server_mutex_);
      if (server_) server_->SetPictureSize(width, height);
    }
    if (display_ && player_)
      player_->InputOneFrame(1, jpeg, jpeg_length, nullptr, 0, timestamp,
                             static_cast<u16>(width), static_cast<u16>(height), 0);
    if (video_cb_) video_cb_(handle_, jpeg, jpeg_length, timestamp, value, width, height, video_user_);
  } else if (op == kCamMediaAudio) {
    if (length < sizeof(CamAudioHead)) return;
    const u32 timestamp = vx::Le32(payload) * 10;
    const u32 data_length =
        std::min<u32>(vx::Le32(payload + offsetof(CamAudioHead, length)),
                      length - static_cast<u32>(sizeof(CamAudioHead)));
    const u8* data = payload + sizeof(CamAudioHead);
    if (display_ && player_) {
      // Audio packets carry no picture size, so the player is given the last one known.
      const vx::AvFormat format = GetAvFormat();
      player_->InputOneFrame(1, nullptr, 0, data, data_length, timestamp,
                             static_cast<u16>(format.width), static_cast<u16>(format.height), 0);
    }
    if (audio_cb_) audio_cb_(handle_, data, data_length, timestamp, audio_user_);
  }
}

void CCamChannel::SetStreamCallbacks(CamVideoCallback video, void* video_user,
                                     CamAudioCallback audio, void* audio_user) {
  vx::MutexGuard hold(lock_);
  video_cb_ = video;
  video_user_ = video_user;
  audio_cb_ = audio;
  audio_user_ = audio_user;
}

int CCamChannel::EnableSound(bool on) {
  vx::MutexGuard hold(lock_);
  sound_on_ = on ? 1 : 0;
  return player_ ? player_->EnableAudio(sound_on_) : 0;
}

int CCamChannel::SetVolume(vx::i32 volume) {
  vx::MutexGuard hold(lock_);
  volume_ = volume;
  return player_ ? player_->SetVolume(volume) : 0;
}

bool CCamChannel::HasPlayer() {
  vx::MutexGuard hold(lock_);
  return player_ != nullptr;
}

// Returns false and leaves out untouched when there is no player.
bool CCamChannel::GetPlayerState(PlayerState* out) {
  vx::MutexGuard hold(lock_);
  if (!player_) return false;
  out->deinterlace = player_->GetDeinterlace();
  player_->GetVerticalFlip(&out->vertical_flip, nullptr);
  player_->GetHorizontalMirror(&out->horizontal_mirror, nullptr);
  return true;
}

// Goes over the server's control connection, not this socket. Once Finish has cleared server_,
// nothing is sent.
void CCamChannel::SendStop(u16 op) {
  vx::MutexGuard s(server_mutex_);
  if (!server_) return;
  const CamPacketHeader stop = MakeCamHeader(kCamControlMagic, op, 0);
  server_->SendRaw(&stop, sizeof stop);
}

// The exchange lets one caller through. The thread is stopped without lock_ held, because it may
// be waiting for that lock in Dispatch, and the player goes only after it.
int CCamChannel::CloseVideo() {
  if (!video_open_.exchange(false)) return 0;
  SendStop(kCamOpStopVideo);
  SendStop(kCamOpStopAudio);
  StopReceive();
  {
    vx::MutexGuard hold(lock_);
    player_.reset();
  }
  if (!talk_open_) Finish();
  return 0;
}

int CCamChannel::OpenTalk(bool capture, bool playback, u32 talk_id) {
  if (talk_open_) return 0;
  {
    vx::MutexGuard hold(talk_mutex_);
    capture_flag_ = capture;
    playback_flag_ = playback;
  }
  if (SendLogin(talk_id) != 0) return kCamSendFailed;
  {
    vx::MutexGuard hold(talk_mutex_);
    // Both directions are fixed at 8000 Hz, mono, 16 bits. The capture format in CreateTalkCodecs
    // must match the sending half, or the encoder would be set up for a different rate than it is
    // fed.
    talk_params_ = {kCamTalkAdpcm, 1, 16, 8000, kCamTalkAdpcm, 1, 16, 8000};
    sequence_ = 0;
    send_buffer_.clear();
    send_buffer_.reserve(1024);
    CreateTalkCodecs();
  }
  talk_open_ = true;
  // The capture thread starts last: its first block finds the talk open.
  vx::MutexGuard hold(talk_mutex_);
  if (capture_) capture_->Start(&CCamChannel::OnCapture, reinterpret_cast<std::uintptr_t>(this));
  return 0;
}

// Needs talk_mutex_ held. An unknown kind gives a null codec; without an encoder SendTalk discards
// its input.
void CCamChannel::CreateTalkCodecs() {
  auto make = [](u32 kind) -> vx::CAudioCodec* {
    return kind == kCamTalkPcm ? vx::NewPcmCodec() : kind == kCamTalkAdpcm ? vx::NewAdpcmCodec() : nullptr;
  };
  encoder_.reset(make(talk_params_.send_kind));
  if (encoder_) encoder_->Init(talk_params_.send_rate);
  if (playback_flag_) {
    // Prepared as designed; the camera sends no talk audio back, so nothing feeds them.
    decoder_.reset(make(talk_params_.recv_kind));
    if (decoder_) decoder_->Init(talk_params_.recv_rate);
    output_ = std::make_unique<vx::CDSoundOutput>(sound_);
    output_->Init(talk_params_.recv_rate, static_cast<u16>(talk_params_.recv_channels),
                  static_cast<u16>(talk_params_.recv_bits));
  }
  if (capture_flag_) {
    capture_ = std::make_unique<vx::CDSoundCapture>();
    capture_->SetFormat(8000, 1, 16);
  }
}

void CCamChannel::OnCapture(const vx::WaveFormatEx*, const u8* data, u32 length,
                            std::uintptr_t user) {
  reinterpret_cast<CCamChannel*>(user)->SendTalk(data, length);
}

// Cuts the PCM into pieces, so a block of two and a half pieces becomes two full packets and a
// half one, and gathers packets until kCamTalkSendAtLeast bytes are ready. A smaller remainder
// waits for later calls, and CloseTalk discards it. A piece that fails to encode uses up no
// sequence number.
int CCamChannel::SendTalk(const u8* pcm, u32 length) {
  vx::MutexGuard hold(talk_mutex_);
  if (!talk_open_ || !encoder_ || !pcm) return 0;
  for (u32 at = 0; at < length; at += kCamTalkPieceBytes) {
    const u32 piece = std::min(kCamTalkPieceBytes, length - at);
    const u8* coded = nullptr;
    vx::i32 n = 0;
    if (encoder_->Encode(pcm + at, static_cast<vx::i32>(piece), &coded, &n) != 0 || n <= 0)
      continue;
    const u32 body = static_cast<u32>(n) + sizeof(CamAudioHead);
    const CamPacketHeader h = MakeCamHeader(kCamMediaMagic, kCamMediaTalk, body);
    const CamAudioHead head{clock_.Now(), sequence_++, static_cast<u32>(std::time(nullptr)), 0,
                            static_cast<u32>(n)};
    const auto* hb = reinterpret_cast<const u8*>(&h);
    const auto* ab = reinterpret_cast<const u8*>(&head);
    send_buffer_.insert(send_buffer_.end(), hb, hb + sizeof h);
    send_buffer_.insert(send_buffer_.end(), ab, ab + sizeof head);
    send_buffer_.insert(send_buffer_.end(), coded, coded + n);
    if (send_buffer_.size() >= kCamTalkSendAtLeast) {
      // This send can last the whole reply time with talk_mutex_ held; TalkParams and the locked
      // steps of CloseTalk wait meanwhile.
      const int fd = fd_;
      if (fd >= 0)
        SendAll(fd, send_buffer_.data(), send_buffer_.size(), &closing_,
                vx::DesignedWait(reply_ms_));
      send_buffer_.clear();  // a failed send drops the batch
    }
  }
  return 0;
}

CamTalkParams CCamChannel::TalkParams() const {
  vx::MutexGuard hold(talk_mutex_);
  return talk_params_;
}

// Clearing talk_open_ first makes a capture block still waiting for talk_mutex_ return without
// encoding. The codecs go only after the capture object, which calls into them through SendTalk.
int CCamChannel::CloseTalk() {
  if (!talk_open_.exchange(false)) return 0;
  SendStop(kCamOpStopTalk);
  std::unique_ptr<vx::CDSoundCapture> capture;
  {
    vx::MutexGuard hold(talk_mutex_);
    capture = std::move(capture_);
  }
  capture.reset();  // stops its thread, which may be waiting for talk_mutex_
  {
    vx::MutexGuard hold(talk_mutex_);
    output_.reset();
    decoder_.reset();
    encoder_.reset();
    send_buffer_.clear();
  }
  if (!video_open_) Finish();
  return 0;
}

// alive_ lets this run once. closing_ cuts short pending sends, and the receive thread ends before
// its socket is closed. ReleaseChannel drops the server's reference, so callers need one of their
// own: Destroy goes on using members afterwards.
void CCamChannel::Finish() {
  if (!alive_.exchange(false)) return;
  closing_.Set();
  StopReceive();
  {
    vx::MutexGuard hold(lock_);
    player_.reset();
  }
  int fd = fd_.exchange(-1);
  vx::CloseSocket(fd);
  CCamServer* server;
  {
    vx::MutexGuard s(server_mutex_);
    server = server_;
    server_ = nullptr;
  }
  if (server) server->ReleaseChannel(this);
}

// Can be called repeatedly, as each step starts with an exchange that lets it act once.
void CCamChannel::Destroy() {
  CloseTalk();
  CloseVideo();
  Finish();
}

}  // namespace lumo
