// CTalk: two-way talk with one device on a TCP connection of its own. The client asks with
// 0x8008 (value = the login id) and the device answers with the audio formats of both
// directions; then each side sends talk audio as 0x8014 packets, one encoded piece each.
// Device audio is decoded and played, and may be recorded; audio for the device comes from the
// microphone or from the caller, may be recorded, is encoded and sent in pieces of 320 bytes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_codec.h"
#include "capture/dsound_capture.h"
#include "protocol/packet.h"
#include "socket/socket_base.h"
#include "sound/dsound_output.h"
#include "vx/mutex.h"
#include "vx/sound.h"
#include "vx/thread.h"
#include "wave/wave_riff_file.h"

namespace vx {

constexpr u32 kTalkPcm = 1;
constexpr u32 kTalkG726 = 100;

#pragma pack(push, 1)
// The first 32 bytes of the device's answer to 0x8008.
struct TalkAudioFormat {
  u32 recv_format;    // audio from the device: 1 PCM, 100 G.726
  u32 recv_channels;  // low 16 bits used
  u32 recv_bits;      // low 16 bits used
  u32 recv_rate;      // Hz
  u32 send_format;    // audio to the device
  u32 send_channels;
  u32 send_bits;
  u32 send_rate;
};
#pragma pack(pop)
static_assert(sizeof(TalkAudioFormat) == 32);
static_assert(offsetof(TalkAudioFormat, recv_format) == 0);
static_assert(offsetof(TalkAudioFormat, recv_channels) == 4);
static_assert(offsetof(TalkAudioFormat, recv_bits) == 8);
static_assert(offsetof(TalkAudioFormat, recv_rate) == 12);
static_assert(offsetof(TalkAudioFormat, send_format) == 16);
static_assert(offsetof(TalkAudioFormat, send_channels) == 20);
static_assert(offsetof(TalkAudioFormat, send_bits) == 24);
static_assert(offsetof(TalkAudioFormat, send_rate) == 28);

// The codec of a talk direction: PCM (1) or G.726 (100); null for any other tag.
CAudioCodec* NewTalkCodec(u32 format_tag);

struct TalkTimes {
  static constexpr u32 kReplyMs = 10000;    // the answer to 0x8008
  static constexpr u32 kSilenceMs = 500;    // no device audio this long stops the output
};
// A talk packet's payload; a longer one ends the connection.
constexpr u32 kMaxTalkBody = 64 * 1024;
// PCM bytes per encoded piece (160 samples of 16-bit audio).
constexpr u32 kTalkPieceBytes = 320;

// Encodes PCM in pieces of at most 320 bytes and frames each encoded piece as one 0x8014
// packet in a buffer it keeps, so the send paths allocate nothing per piece.
class TalkPacketEncoder {
 public:
  // Calls send(packet, size) for each piece, in order; a piece the codec refuses is dropped.
  template <typename Send>
  void Encode(CAudioCodec& codec, const u8* pcm, u32 length, Send&& send) {
    for (u32 at = 0; at < length; at += kTalkPieceBytes) {
      if (EncodePiece(codec, pcm + at, std::min(kTalkPieceBytes, length - at))) {
        send(packet_.data(), static_cast<u32>(packet_.size()));
      }
    }
  }

 private:
  bool EncodePiece(CAudioCodec& codec, const u8* pcm, u32 length);
  std::vector<u8> packet_;
};

class CTalk : public CSocketBase {
 public:
  // (talk, raw body, length, user value) on the receive thread; the body lives for the call.
  using DataCallback = void (*)(CTalk* talk, const u8* body, u32 length, std::uintptr_t user);

  // Recording flags of StartRecord and StopRecord.
  static constexpr u32 kRecordDevice = 1;      // the device's audio, decoded
  static constexpr u32 kRecordMicrophone = 2;  // the PCM handed to the send path
  static constexpr std::size_t kPathChars = 260;

  // sound plays the device's audio (tests pass a fake backend); it must outlive the talk.
  explicit CTalk(u16 local_port = 0, SoundBackend& sound = DefaultSoundBackend());
  ~CTalk() override;

  // The handshake on a connection of its own (socket -1) or on the given connected socket
  // (taken over); then the audio objects and the receive thread. 0, -7 no connection, -9 the
  // request or the answer's body not whole, -10 no fitting answer in time, -4 no memory, -5 no
  // thread. On a failure the talk has no socket.
  int Start(u32 address, u16 port, bool capture, bool play, u32 login_id, int socket = -1);
  // Start by host name with login id 0; -2 when the name does not resolve.
  int Open(const char* host, u16 port, bool capture, bool play);

  // The send path: recorded, encoded in pieces of at most 320 bytes, each its own 0x8014. 0.
  int SendAudio(const u8* pcm, u32 length);
  // The receive path: decoded, played, recorded; then the data callback. 0.
  int OnAudioData(const u8* body, u32 length);
  // Copies the 32-byte format: 0, -2 for a null buffer.
  int GetAudioFormat(void* buffer) const;
  const TalkAudioFormat& audio_format() const { return format_; }

  // Starts the recorders the flags name that are not running: 0, -2 for a path of 260 bytes
  // or more (nothing started), -18 when a file cannot be created. A running recorder is kept.
  int StartRecord(const char* device_path, const char* microphone_path, u32 flags);
  // Closes the recorders the flags name (their sizes fixed). 0.
  int StopRecord(u32 flags);
  bool Recording(u32 flag) const;

  // Null removes it; once this returns, the old callback is not running and not called again.
  void SetDataCallback(DataCallback callback, std::uintptr_t user);

  // The whole packet on the talk socket, after anything queued by SendNow; -1 without socket.
  int Send(const void* data, u32 length) override;
  // Never waits: true when the packet went, or its start went and the rest is queued to go
  // first on the next send; false when the socket had no room (the packet is missed, counted).
  bool SendNow(const void* data, u32 length);
  u64 missed_packets() const { return missed_.load(); }

  // Stops the receive thread and the capture, closes the socket, the output, the recorders and
  // the codecs. Idempotent.
  void Close();

  // Something closed with the talk, after it (the server a talk logged in by itself).
  void SetOwner(std::shared_ptr<void> owner) { owner_ = std::move(owner); }

  bool connected() const { return fd_.load() >= 0; }
  bool receiving() const { return recv_thread_.Joinable() && !recv_ended_.load(); }
  CDSoundOutput* sound_output() const { return output_.get(); }
  CDSoundCapture* capture() const { return capture_.get(); }

 private:
  int Handshake(int fd, u32 login_id);
  void SetUpAudio(bool capture, bool play);
  void RecvThread(Thread& self);
  bool FlushQueued(bool wait);
  int OpenRecorder(std::unique_ptr<CWaveRiffFile>& recorder, char* path_field, const char* path,
                   u32 rate, u32 channels, u32 bits);
  static void OnCaptured(const WaveFormatEx* format, const u8* data, u32 length,
                         std::uintptr_t user);

  SoundBackend& sound_;
  u16 local_port_;
  TalkAudioFormat format_{};
  std::atomic<int> fd_{-1};
  Event closing_{Event::Reset::Manual};  // set by Close: cuts sends that wait for room

  Mutex send_path_;  // the send codec and the microphone recorder
  std::unique_ptr<CAudioCodec> send_codec_;
  TalkPacketEncoder packets_;
  std::unique_ptr<CWaveRiffFile> mic_recorder_;
  char mic_path_[kPathChars] = {};

  Mutex recv_path_;  // the receive codec, the output and the device recorder
  std::unique_ptr<CAudioCodec> recv_codec_;
  std::unique_ptr<CDSoundOutput> output_;
  std::unique_ptr<CWaveRiffFile> device_recorder_;
  char device_path_[kPathChars] = {};

  Mutex callback_mutex_;  // held while the data callback runs
  DataCallback callback_ = nullptr;
  std::uintptr_t callback_user_ = 0;

  std::unique_ptr<CDSoundCapture> capture_;
  Thread recv_thread_;
  std::atomic<bool> recv_ended_{false};

  std::vector<u8> queued_;  // the rest of a packet SendNow began; under send_mutex_
  std::atomic<u64> missed_{0};
  std::shared_ptr<void> owner_;
};

}  // namespace vx
