// CCamChannel: a camera's media connection ("LU_V"), shared by video and talk. Video: a receive
// thread reads JPEG pictures and IMA ADPCM sound and hands them, uncopied, to the caller's
// callbacks and to the library's own player when the caller asked the library to show the
// video. Talk: microphone or caller PCM, coded as IMA ADPCM and sent in records batched to at
// least 400 bytes a send. A camera has at most one channel; it lives while video or talk is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_codec.h"
#include "camserver/cam_packet.h"
#include "capture/dsound_capture.h"
#include "player/player.h"
#include "records/media_records.h"
#include "socket/socket_base.h"
#include "sound/dsound_output.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/sound.h"
#include "vx/thread.h"
#include "vx/window_registry.h"

namespace lumo {

class CCamServer;

// The camera's reading of the channel open request, in the 32-bit layout's field order (28
// bytes there; the window is pointer-sized here). Callers fill it by name.
struct CamOpenRequest {
  vx::u32 size;        // 28 in the 32-bit layout; set by the caller, not checked
  vx::u32 unused4;     // not read
  vx::WindowId window; // the window the library shows the video in
  vx::u32 display;     // non-zero: the library shows the video itself
  vx::u32 min_frames;  // frames the player buffers before it shows
  vx::u32 audio;       // non-zero: the camera's sound too
  vx::u32 unused24;    // not read
};

// (channel handle, JPEG, length, timestamp in ms, value from the camera, width, height, user).
using CamVideoCallback = void (*)(void* channel, const vx::u8* jpeg, vx::u32 length,
                                  vx::u32 timestamp, vx::u32 value, vx::u32 width,
                                  vx::u32 height, void* user);
// (channel handle, IMA ADPCM, length, timestamp in ms, user).
using CamAudioCallback = void (*)(void* channel, const vx::u8* data, vx::u32 length,
                                  vx::u32 timestamp, void* user);

// Talk codec kinds.
constexpr vx::u32 kCamTalkPcm = 1;
constexpr vx::u32 kCamTalkAdpcm = 2;
// PCM bytes coded into one talk record, and the least a send carries.
constexpr vx::u32 kCamTalkPieceBytes = 640;
constexpr std::size_t kCamTalkSendAtLeast = 400;

// Receive side, then send side: codec kind, channels, bits per sample, sample rate.
struct CamTalkParams {
  vx::u32 recv_kind, recv_channels, recv_bits, recv_rate;
  vx::u32 send_kind, send_channels, send_bits, send_rate;
};

class CCamChannel : public vx::CSocketBase {
 public:
  // sound: the backend of the player and the talk output (tests pass a fake one).
  CCamChannel(CCamServer& server, vx::SoundBackend& sound, vx::Clock& clock);
  ~CCamChannel() override;

  // The media connection to the camera; kCamSocketError when it fails. send_buffer > 0 sets
  // the socket's send buffer (tests), 0 keeps the system's.
  int Connect(vx::u32 address, vx::u16 port, int send_buffer = 0);
  void SetAvFormat(const vx::AvFormat& format);
  // The handle the callbacks receive.
  void SetHandle(void* handle) { handle_ = handle; }

  // 0 at once when video is open; else the media login with the video id, then the receive
  // thread (and the player with the display flag): 0, kCamSendFailed, kCamNoThread.
  int OpenVideo(vx::WindowId window, bool display, vx::u32 min_frames, vx::u32 video_id);
  // Stops the camera's video and audio and drops the player; the channel ends when talk is not
  // open either. 0.
  int CloseVideo();
  // 0 at once when talk is open; else the media login with the talk id and the talk codecs.
  int OpenTalk(bool capture, bool playback, vx::u32 talk_id);
  int CloseTalk();
  // PCM in pieces of 640 bytes, each an ADPCM record; sends once 400 bytes or more wait. 0.
  int SendTalk(const vx::u8* pcm, vx::u32 length);
  CamTalkParams TalkParams() const;

  // Both pairs replaced after a callback that runs has returned.
  void SetStreamCallbacks(CamVideoCallback video, void* video_user, CamAudioCallback audio,
                          void* audio_user);
  // The sound-on flag, and the player's when there is one: its result, else 0.
  int EnableSound(bool on);
  int SetVolume(vx::i32 volume);
  vx::i32 GetVolume() const { return volume_; }
  vx::AvFormat GetAvFormat() const;

  bool video_open() const { return video_open_; }
  bool talk_open() const { return talk_open_; }
  // False once video and talk are both closed or the camera was closed: every call then fails.
  bool alive() const { return alive_; }
  bool IsReceiveThread() const { return recv_thread_.IsCurrent(); }
  bool Receiving() const { return recv_thread_.Joinable() && !recv_ended_; }

  // Closes talk and video and ends the channel (the camera is being closed).
  void Destroy();

  // One media payload of op 1 or 2 as the receive thread hands it on; public for the fuzz
  // target. Short payloads are dropped; the lengths inside are bounded by the payload.
  void Dispatch(vx::u16 op, const vx::u8* payload, vx::u32 length);

  // For tests: the player's state under the channel lock; false without a player.
  struct PlayerState {
    int deinterlace, vertical_flip, horizontal_mirror;
  };
  bool GetPlayerState(PlayerState* out);
  bool HasPlayer();

 private:
  int SendLogin(vx::u32 id);
  // A control packet without payload, while the channel has its camera.
  void SendStop(vx::u16 op);
  bool StartReceive();
  void StopReceive();
  bool CreatePlayer();
  void ReceiveThread(vx::Thread& self);
  void CreateTalkCodecs();
  // Ends the channel once: the receive thread, the socket, the server's pointer.
  void Finish();
  static void VX_STDCALL OnPictureSize(vx::i32 width, vx::i32 height, std::uintptr_t user);
  static void OnCapture(const vx::WaveFormatEx* format, const vx::u8* data, vx::u32 length,
                        std::uintptr_t user);

  vx::SoundBackend& sound_;
  vx::Clock& clock_;

  CamVideoCallback video_cb_ = nullptr;
  void* video_user_ = nullptr;
  CamAudioCallback audio_cb_ = nullptr;
  void* audio_user_ = nullptr;
  // The player and the hand-over of frames; the callbacks run under it.
  mutable vx::Mutex lock_;

  vx::Mutex server_mutex_;
  // The following field is protected by server_mutex_.
  CCamServer* server_;  // null once the channel has ended
  const vx::u32 reply_ms_;  // designed time of a whole packet, either way
  void* handle_ = nullptr;
  std::atomic<int> fd_{-1};
  vx::Event closing_{vx::Event::Reset::Manual};  // cancels sends on the media socket

  vx::WindowId window_ = 0;
  bool display_ = false;
  vx::u32 min_frames_ = 0;
  vx::Thread recv_thread_;
  std::atomic<bool> recv_ended_{false};

  std::unique_ptr<vx::CPlayer> player_;
  int deinterlace_ = 0;
  std::atomic<int> sound_on_{0};
  int vertical_flip_ = 0;
  int horizontal_mirror_ = 0;
  std::atomic<vx::i32> volume_{10000};
  static constexpr vx::i32 kMaxFrames = 100;

  mutable vx::Mutex format_mutex_;  // a leaf: the play thread's size callback takes it
  // The following field is protected by format_mutex_.
  vx::AvFormat format_{};

  mutable vx::Mutex talk_mutex_;
  // The following fields (talk: the codecs, the output and the send buffer) are protected by
  // talk_mutex_.
  bool capture_flag_ = false;
  bool playback_flag_ = false;
  std::vector<vx::u8> send_buffer_;
  vx::u32 sequence_ = 0;
  CamTalkParams talk_params_{};
  std::unique_ptr<vx::CAudioCodec> encoder_;
  std::unique_ptr<vx::CAudioCodec> decoder_;
  std::unique_ptr<vx::CDSoundOutput> output_;
  std::unique_ptr<vx::CDSoundCapture> capture_;

  std::atomic<bool> video_open_{false};
  std::atomic<bool> talk_open_{false};
  std::atomic<bool> alive_{true};
};

}  // namespace lumo
