// CPlayer: the object behind every player handle. It owns the decoders, the displays, the sound
// output, the stream buffer or the media file, and one play thread that takes frames, decodes
// them, shows the pictures in every display, plays the sound, paces itself and tells its host
// about picture sizes, positions and the end of a file.
//
// Threads: any host thread may call the members; the input members are meant for one feeding
// thread. The play thread decodes, draws and calls the callbacks. Members that must wait for the
// play thread to end (Stop, CloseStream, OpenMediaFile, CloseFile, SeekSecond, FrameFront,
// FrameBack, FastBack after the thread ended), and RemoveDisplayWnd from a draw callback, refuse
// with -1 when called from the play thread itself instead of waiting for ever, and so they do
// inside any display's draw callback (which a refresh runs on a host thread, under the display's
// lock the play thread's next draw waits for). The destructor must run on a host thread with the
// play thread stopped or stoppable.
//
// Handles and user values are pointer-sized here (32-bit words in the 32-bit layout).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "containers/pointer_list.h"
#include "player/callback_slot.h"
#include "display/video_display.h"
#include "player/stream_pacer.h"
#include "player/engine_profile.h"
#include "records/media_records.h"
#include "vx/clock.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/thread.h"
#include "vx/window_registry.h"

namespace vx {

class CAudioCodec;
class CDSoundOutput;
class CMediaFile;
class CStreamBuffer;
class CVideoDecoder;
class SoundBackend;
struct DecodedPicture;

// Called with every decoded picture before it is drawn; the planes are valid during the call.
using PlayerYuvCallback = void(VX_STDCALL*)(const u8* y, const u8* u, const u8* v, i32 width,
                                            i32 height, i32 y_pitch, std::uintptr_t user);
using PlayerSizeCallback = void(VX_STDCALL*)(i32 width, i32 height, std::uintptr_t user);
// The stream played out: see CPlayer::SetStreamEndCallback.
using PlayerStreamEndCallback = void(VX_STDCALL*)(std::uintptr_t user);

// lParam of the size-change message points to this record (a copy owned by the message). The
// handle is pointer-sized, so the record is 16 bytes here (8 in the 32-bit layout).
struct PlayerSizeRecord {
  std::uintptr_t player;
  u16 width;
  u16 height;
};

class CPlayer {
 public:
  static constexpr int kPacingLive = CStreamPacer::kFrameInterval;   // mode 0
  static constexpr int kPacingFile = CStreamPacer::kTimestampClock;  // mode 1

  // The profile is the library's build of the engine (its decoders, buffer and pacing rules).
  // The clock and the sound backend are for tests; the defaults are the real ones.
  CPlayer(const EngineProfile& profile, WindowId main_window, int pacing_mode,
          Clock& clock = SystemClock(), SoundBackend* sound = nullptr);
  virtual ~CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  const EngineProfile& profile() const { return profile_; }

  // The value sent as wParam of the notifications when no other is set (the library's handle).
  void SetHandle(std::uintptr_t handle) { handle_ = handle; }

  // --- decoders and format ---
  // 0; -2 null; -4 an object could not be created. On a running player the play thread is
  // stopped, the format applied and the thread started again (-5 when it cannot be); from the
  // play thread (a callback) the format is taken up at the thread's next round.
  int SetAvFormat(const AvFormat* format);
  int SetupDecoders(const AvFormat* format);
  void DestroyDecoders();
  AvFormat GetAvFormat();

  // --- live stream ---
  int OpenStream();
  int CloseStream();
  // Drops what is queued; once it returns, no stream-end call is made for the input before it.
  int ResetStream();
  int SetBuffer(i32 minimum, i32 maximum);
  int GetBuffer(i32* queued, i32* minimum, i32* maximum);
  int InputOnePacket(const void* packet, std::uintptr_t value);
  bool HasStreamBuffer() const { return stream_buffer_.load() != nullptr; }
  // The stream's input has ended (a played file's end, a source that closed): what is queued
  // plays out to its last frame. -23 without a stream buffer. Further input goes on as before.
  int MarkStreamEnd();
  // Called once per end on the play thread when, after MarkStreamEnd, the thread has shown
  // every frame that could go out; input queued after the mark waits for the next end. It must
  // not wait for anything that stops or resets this player. Setting returns once no call of the
  // callback it replaces is running.
  int SetStreamEndCallback(PlayerStreamEndCallback callback, std::uintptr_t user);
  // A play thread is there to play the stream out (started, running or paused; not one that
  // ended or was never made).
  bool HasPlayThread();
  int InputOneFrame(int key, const void* video, u32 video_length, const void* audio,
                    u32 audio_length, u32 timestamp, u16 width, u16 height, std::uintptr_t user);

  // --- play thread ---
  int Start();
  int Stop(bool rewind);
  int Pause();
  int Resume();
  // -2 for a speed that is not finite or not above 0.
  int SetSpeed(double speed);
  double GetSpeed();
  void RestartClock();
  bool IsPlayThread() const { return thread_.IsCurrent(); }
  // The play thread, or a thread inside a draw callback: no wait for the play thread here.
  bool MustNotWaitForPlayThread() const {
    return IsPlayThread() || CVideoDisplay::InDrawCallback();
  }
  // The play thread, or a thread inside a draw callback of this player's displays (a refresh
  // holds a display lock the play thread waits for): the control lock is not taken there. Inside
  // another player's draw callback it is, so that its members never run beside a stop here.
  bool PassesControlLock() const {
    return IsPlayThread() || CVideoDisplay::InDrawCallbackOf(this);
  }
  bool IsRunning() const { return running_.load(); }

  // --- sound ---
  int EnableAudio(int on);
  int SetVolume(i32 volume);
  i32 GetVolume() const { return volume_; }

  // --- displays (display null: the main display) ---
  int AddDisplayWnd(WindowId window, CVideoDisplay** out);
  int RemoveDisplayWnd(CVideoDisplay* display);
  int SetDisplayWnd(WindowId window, CVideoDisplay* display);
  int RefreshWnd(CVideoDisplay* display);
  int SetDisplayRect(const ScreenRect* rect, CVideoDisplay* display);
  int SetVerticalFlip(int on, CVideoDisplay* display);
  int GetVerticalFlip(int* on, CVideoDisplay* display);
  int SetHorizontalMirror(int on, CVideoDisplay* display);
  int GetHorizontalMirror(int* on, CVideoDisplay* display);
  int SetDrawCallBack(DisplayDrawCallback callback, std::uintptr_t user, CVideoDisplay* display);
  int SetYUVCallBack(PlayerYuvCallback callback, std::uintptr_t user);
  int SetSizeChangeCallback(PlayerSizeCallback callback, std::uintptr_t user);
  int SetNotifyWindow(u32 message, WindowId window);
  void SetEnhance(int on) { enhance_ = on ? 1 : 0; }
  int GetEnhance() const { return enhance_; }
  // Passed to every video decode from the next picture on (decoders that can de-interlace).
  int SetDeinterlace(int on) {
    deinterlace_ = on ? 1 : 0;
    return 0;
  }
  int GetDeinterlace() const { return deinterlace_; }
  // type 1 JPEG, else BMP; 0, -1 failed, -20 no display.
  int CaptureImage(int type, int quality, u8* buffer, u32* size);

  // --- file playback ---
  int OpenMediaFile(const char* const* names, i32 count);
  int CloseFile();
  int SeekSecond(u32 seconds);
  int FrameFront();
  int FrameBack();
  int FastBack(u32 interval_ms);
  int GetPlayPos(u32* seconds);
  int GetCurFile(char* name, u32* offset);
  int GetFileTime(u32* seconds);
  int GetFileAvFormat(AvFormat* out);
  int SetLoop(int on);
  int GetLoop(int* on);

  // --- used by the play loops ---
  bool DrawToDisplays(const u8* y, const u8* u, const u8* v, i32 y_pitch, i32 uv_pitch,
                      std::uintptr_t user);
  void SetPictureSize(i32 width, i32 height);

 private:
  // What a play-thread operation needs to know of how the thread was left.
  struct ThreadState {
    bool running;
    bool paused;
  };

  int InternalStop();
  // Applies a format a callback asked for; play thread only.
  void ApplyPendingFormat();
  int CreateThread();
  void LetRun();
  void PlayThread();
  void StreamLoop();
  // Stream loop, no frame to show: tells a played-out end.
  void TellStreamEnd(CStreamBuffer& buffer);
  // One step of the file loops; false when the thread must end.
  bool FileStepForward(u32& silent_pictures);
  bool FileStepBackward();
  // The next frame of the file, under file_lock_.
  int ReadFileFrame(FrameBlock** frame);
  // For frame steps: applies a due format on a key frame; false when the frame is passed over
  // (no video, no decoder, or waiting for a key frame whose format applies).
  bool PrepareStepFrame(const FrameBlock& frame, bool& skipping_to_key);
  void EndSteps();
  bool WaitWhilePaused();
  bool SleepMs(u32 ms);

  void NotifySizeChange(i32 width, i32 height);
  void PostPlayerMessage(std::intptr_t lparam);
  std::uintptr_t NotifyValue() const;
  CVideoDisplay* FindAdded(CVideoDisplay* display);  // under the display-list lock
  int SetDisplayFlag(int on, CVideoDisplay* display, int& stored, int (CVideoDisplay::*set)(int));
  int GetDisplayFlag(int* on, CVideoDisplay* display, int stored,
                     int (CVideoDisplay::*get)(int*) const);
  // Decodes a frame's audio bytes; true when it gave sound to play.
  bool DecodeAudio(const FrameBlock& frame, const u8** pcm, i32* pcm_length);
  // Decodes the frame's video; true with a picture in `picture`.
  bool DecodeVideo(const FrameBlock& frame, DecodedPicture& picture);
  // Takes the picture's size as the current one when it differs; true when it did.
  bool FollowPictureSize(const DecodedPicture& picture);
  bool ShowPicture(const DecodedPicture& picture, std::uintptr_t user);
  // Applies the media file's format when the frame is a key frame and a change is due.
  void ApplyFileFormat(const FrameBlock& frame, bool also_without_decoder);
  void ResetAudioCodec();
  bool HasAudioCodec();

  const EngineProfile profile_;
  Clock& clock_;
  SoundBackend* sound_backend_;

  CVideoDecoder* video_decoder_ = nullptr;
  CAudioCodec* audio_codec_ = nullptr;
  CMediaFile* media_file_ = nullptr;
  std::atomic<CStreamBuffer*> stream_buffer_{nullptr};
  // Made on the play thread when a frame brings a new format, read by host threads.
  std::atomic<CVideoDisplay*> main_display_{nullptr};
  std::atomic<CDSoundOutput*> audio_output_{nullptr};
  CPointerList added_displays_{10};

  std::atomic<u32> play_position_{0};
  u32 last_posted_second_ = 0;
  std::atomic<u32> clock_start_time_;
  std::atomic<u32> clock_start_position_{0};
  std::atomic<WindowId> main_window_;
  AvFormat format_{};
  std::atomic<u8> codec_byte_{0};  // of format_'s FourCC, for the feeding thread
  std::atomic<int> audio_enabled_{0};
  std::atomic<i32> volume_{10000};
  double speed_ = 1.0;
  i32 minimum_frames_ = 3;
  i32 maximum_frames_ = 100;
  // The main display's draw callback, kept for a main display made later. draw_lock_ orders
  // setting it against making that display.
  Mutex draw_lock_;
  DisplayDrawCallback draw_callback_ = nullptr;
  std::uintptr_t draw_user_ = 0;
  CallbackSlot<PlayerYuvCallback> yuv_callback_;
  std::vector<u8> yuv_copy_;  // play thread: chroma at half the luma pitch for the callback
  CallbackSlot<PlayerSizeCallback> size_callback_;
  CallbackSlot<PlayerStreamEndCallback> stream_end_callback_;
  // Makes taking a played-out end and its call one step against ResetStream.
  Mutex stream_end_lock_;
  ScreenRect source_rect_{};
  int source_rect_on_ = 0;

  Thread thread_;
  std::atomic<bool> stop_flag_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  Event run_gate_{Event::Reset::Manual};  // open while the thread may go on
  std::atomic<bool> file_mode_{false};
  std::atomic<bool> decoders_ready_{false};
  std::atomic<u32> notify_message_{0};
  std::atomic<WindowId> notify_window_{0};
  std::uintptr_t notify_value_ = 0;
  std::uintptr_t handle_ = 0;
  std::atomic<int> loop_{0};
  std::atomic<u32> fast_back_interval_{0};
  std::atomic<bool> backward_{false};
  int pacing_mode_;

  // Serialises the members that start, stop or replace what the play thread uses. Never taken
  // on the play thread, which may not wait for itself.
  Mutex control_lock_;
  Mutex display_list_lock_;  // added displays and the current picture size
  Mutex timing_lock_;        // speed and the clock-reset flag
  Mutex stream_lock_;        // the stream buffer's existence, against the feeding thread
  Mutex codec_lock_;         // the audio codec, between a host's reset and the play thread
  // The open file's read position, part and format: the play thread moves them, the getters
  // (current file, length, format) read them from the host's threads. Held for one call.
  Mutex file_lock_;
  std::atomic<int> clock_reset_{0};
  int vertical_flip_ = 0;
  int horizontal_mirror_ = 0;
  std::atomic<int> enhance_{0};
  std::atomic<int> deinterlace_{0};
  // A format set from a callback, applied by the play thread at the top of its next round.
  Mutex pending_lock_;
  AvFormat pending_format_{};
  std::atomic<bool> format_pending_{false};
  bool drawing_added_ = false;  // the play thread is inside the added displays' draws
};

}  // namespace vx
