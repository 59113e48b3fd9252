// Playback of files on a device's disk: CPlayServerFile plays a .vxr record file through a
// player of its own (timestamp pacing), hands frames to an optional callback, can save them
// while playing and posts the position in whole seconds to a window, then -1 once the player
// has shown the file's last frame; CPlayServerJpg shows a JPEG picture in a window once it has
// come whole.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "channel/stream_link.h"
#include "pictures/mem_picture.h"
#include "player/callback_slot.h"
#include "player/stream_end_notice.h"
#include "remote/file_source.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/window_registry.h"

namespace vx {

class CMediaFile;
class CPlayer;
class CVideoDisplay;

// (play handle, type, data, length, user): type 1 the 40-byte AvFormat of the file, type 0 one
// whole frame (FrameHead, video, audio). The format always comes before the first frame after
// the callback was set.
using PlayDataCallback = void (*)(void* play, u32 type, const u8* data, u32 length,
                                  std::uintptr_t user);

// Control codes of VEXANET_ControlPlayFile.
enum PlayControl : int {
  kPlayStart = 1, kPlayStop, kPlayPause, kPlayResume, kPlayFast, kPlaySlow, kPlayNormal,
  kPlayCrawl, kPlaySoundOn, kPlaySoundOff, kPlaySetVolume, kPlayGetVolume, kPlaySeek,
  kPlayGetPos, kPlayGetSeconds,
};

class CPlayServerFile : public CServerRecData {
 public:
  // The player holds back block requests while it has more frames than this.
  static constexpr i32 kThrottleFrames = 40;
  static constexpr u32 kThrottleWaitMs = 100;

  CPlayServerFile(const RemoteEndpoint& endpoint, const char* name, bool show, WindowId window);
  ~CPlayServerFile() override;

  void SetHandle(void* handle) { handle_ = handle; }
  // Opens the file (its header builds the player): 0 or the open's code.
  int OpenFile();
  // Codes 1 to 15 (PlayControl); ERR_PARAM for any other.
  int Control(int code, int value, int* out);
  // Stops the flow and deletes player and writer; the file may be opened again.
  void Stop();
  int SetName(const char* name);

  void SetMessageWindow(u32 message, WindowId window);
  void SetPlayCallback(PlayDataCallback callback, std::uintptr_t user);
  // type 1 .asf, 2 .vxr (else ERR_NOMEM, as the writer cannot be made).
  int SaveFile(int type, const char* path, RecordCallback callback, std::uintptr_t user);
  int StopSave();
  int CaptureImage(int type, int quality, const char* path);

  int SetDisplayWnd(WindowId window, CVideoDisplay* display);
  int RefreshWnd(CVideoDisplay* display);
  int SetDisplayRect(const ScreenRect* rect, CVideoDisplay* display);
  int AddDisplayWnd(WindowId window, CVideoDisplay** out);
  int RemoveDisplayWnd(CVideoDisplay* display);
  int SetVerticalFlip(int on, CVideoDisplay* display);
  int GetVerticalFlip(int* on, CVideoDisplay* display);
  int SetHorizontalMirror(int on, CVideoDisplay* display);
  int GetHorizontalMirror(int* on, CVideoDisplay* display);
  int SetEnhance(int on);
  int GetEnhance(int* on);

  double speed() const { return speed_; }
  bool has_player() const;
  bool saving() const;

 protected:
  void OnData(const u8* data, u32 length, u32 flag) override;
  bool HasConsumer() const override { return true; }
  void OnSeekSatisfied() override;

 private:
  int SetDisplayFlag(int CPlayServerFile::*kept, int (CPlayer::*set)(int, CVideoDisplay*), int on,
                     CVideoDisplay* display);
  int GetDisplayFlag(int CPlayServerFile::*kept, int (CPlayer::*get)(int*, CVideoDisplay*), int* on,
                     CVideoDisplay* display);
  void OnEnd();
  void OnHeader(const u8* data);
  // Hands out one whole frame (FrameHead, video, audio; a copy) outside the lock: false once a
  // seek has dropped the frames of generation.
  bool HandleFrame(const std::vector<u8>& frame, u32 generation);
  // Under the lock. answer: the record callback's copy of the record (refused: its result), or
  // null when it was not asked.
  void SaveFrame(const FrameHead& head, const u8* data, const RecordInfo* answer, int refused);
  // Under the lock: frames cut so far are dropped; frames handed out meanwhile are stale.
  void ResetFrames();
  void RebuildPlayer();
  void PostPosition(i32 second);
  int SetSpeed(double speed);
  bool Throttled();

  bool show_;
  WindowId window_;
  void* handle_ = nullptr;
  mutable Mutex lock_;
  Event stop_event_{Event::Reset::Manual};
  std::unique_ptr<CPlayer> player_;
  std::unique_ptr<CMediaFile> writer_;
  FrameCutter frames_;
  VxrHeader header_copy_{};
  bool have_header_ = false;
  // The callbacks run outside lock_ under their own slots (the slot's lock, then lock_): a
  // callback may wait for another object whose callbacks call this playback.
  CallbackSlot<PlayDataCallback> play_callback_;
  bool format_sent_ = false;
  u32 frames_generation_ = 0;  // moves on with every reset of frames_
  int sound_ = 1;
  std::atomic<bool> end_{false};
  i32 volume_ = 10000;
  double speed_ = 1.0;
  u32 first_timestamp_ = 0;
  bool have_first_ = false;
  u32 played_ms_ = 0;
  u32 message_ = 0;
  WindowId message_window_ = 0;
  i32 last_second_ = 0;
  int vertical_flip_ = 0, horizontal_mirror_ = 0, enhance_ = 0;
  StreamEndNotice end_notice_;  // the -1, once the player has shown the file's last frame
  RecordInfo record_{};
  CallbackSlot<RecordCallback> record_callback_;
  u32 save_serial_ = 0;  // moves on with every SaveFile
};

class CPlayServerJpg : public CServerJpgData {
 public:
  static constexpr u32 kInfoStepMs = 100;
  static constexpr int kInfoSteps = 30;

  CPlayServerJpg(const RemoteEndpoint& endpoint, const char* name, WindowId window)
      : CServerJpgData(endpoint, name), window_(window) {}
  ~CPlayServerJpg() override { Close(); }

  // Opens the picture and starts receiving it.
  int Init();
  void SetWindow(WindowId window);
  void Draw();
  // Waits up to 30 steps of 100 ms for the picture: 0 with its size, or ERR_FAIL.
  int GetInfo(i32* width, i32* height);

 protected:
  void OnData(const u8* data, u32 length, u32 flag) override;
  bool HasConsumer() const override { return true; }
  void OnNewFile() override;

 private:
  mutable Mutex lock_;
  WindowId window_;
  CMemPicture picture_;
  std::atomic<bool> loaded_{false};
  Event loaded_event_{Event::Reset::Manual};
  i32 width_ = 0, height_ = 0;
};

}  // namespace vx
