// CPlayer: construction, decoders and formats, notifications, the play thread's control, the
// decoding both loops share, and sound.
#include "player/player.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/audio_codec.h"
#include "containers/mutex_lock.h"
#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "sound/dsound_output.h"
#include "stream/stream_buffer.h"
#include "video/video_decoder.h"
#include "vx/sound.h"
#include "vx/wait_probe.h"
#include "player_control.h"

namespace vx {

// Makes no decoder, display, sound output or thread. Those pointers stay null until SetupDecoders
// fills them, and the thread stays unjoinable until CreateThread.
CPlayer::CPlayer(const EngineProfile& profile, WindowId main_window, int pacing_mode, Clock& clock,
                 SoundBackend* sound)
    : profile_(profile),
      clock_(clock),
      sound_backend_(sound),
      clock_start_time_(clock.Now()),
      main_window_(main_window),
      pacing_mode_(pacing_mode) {}

CPlayer::~CPlayer() {
  VX_CONTROL;
  // The play thread must be joined before the deletes below, since it uses the decoders, the
  // stream buffer, the file and the displays.
  InternalStop();
  DestroyDecoders();
  delete stream_buffer_.exchange(nullptr);
  delete media_file_;
  delete main_display_.exchange(nullptr);
  {
    CMutexLock lock(display_list_lock_);
    while (!added_displays_.IsEmpty()) delete static_cast<CVideoDisplay*>(added_displays_.RemoveHead());
  }
  delete audio_output_.exchange(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Decoders and format

int CPlayer::SetAvFormat(const AvFormat* format) {
  if (!format) return -2;
  if (MustNotWaitForPlayThread()) {
    // From a callback: the decoders and displays are in use further up this thread's stack.
    CMutexLock lock(pending_lock_);
    // One slot: a second format set before the thread's next round replaces the first. The 0
    // returned means taken up, not applied.
    pending_format_ = *format;
    format_pending_ = true;
    return 0;
  }
  VX_CONTROL;
  // A raised stop flag means the loops are over, even if the thread ended by itself and is not
  // joined yet, so the format is applied directly and no thread is started.
  if (!thread_.Joinable() || stop_flag_) return SetupDecoders(format);
  // The play thread reads the decoders: replace them with the thread stopped.
  const ThreadState was{running_.load(), paused_.load()};
  // Clears both flags, which is why they were read into `was` first.
  InternalStop();
  const int result = SetupDecoders(format);
  // Must come before CreateThread: a new thread that found the flag raised would leave its loop at
  // once.
  stop_flag_ = false;
  if (CreateThread() != 0) return result == 0 ? -5 : result;
  if (was.running) {
    LetRun();
  } else {
    // The new thread is already held at the closed gate, so a paused player needs just its flag
    // back.
    paused_ = was.paused;
  }
  return result;
}

// Needs the play thread stopped, or must run on it. Readiness is dropped first and raised at the
// very end, so after a -4 return ApplyFileFormat still finds a format due and tries again at the
// next key frame.
int CPlayer::SetupDecoders(const AvFormat* in) {
  decoders_ready_ = false;
  if (!in) return -2;
  const AvFormat format = *in;  // in may be a copy of our own
  AvFormat current = GetAvFormat();

  // The decoder is replaced for a new FourCC or when there is none. A change from 704x576 to
  // 1280x720 under the same FourCC keeps the object, which is closed and given the new size below.
  if (!video_decoder_ || format.video_fourcc != current.video_fourcc) {
    delete video_decoder_;
    video_decoder_ = CreateVideoDecoder(profile_.video, format.video_fourcc);
  }
  {
    // Held until the output exists and has its volume. SetVolume stores the value before taking
    // this lock, so a volume set meanwhile is either read here or applied by SetVolume to the new
    // output.
    CMutexLock lock(codec_lock_);
    if (!audio_codec_ || format.audio_format != current.audio_format) {
      delete audio_codec_;
      audio_codec_ = CreateAudioCodec(profile_.audio, format.audio_format);
    }
    if (audio_codec_) {
      audio_codec_->Init(format.audio_sample_rate);
      if (!audio_output_) {
        audio_output_ = new (std::nothrow)
            CDSoundOutput(sound_backend_ ? *sound_backend_ : DefaultSoundBackend());
        if (!audio_output_) return -4;
        audio_output_.load()->SetVolume(volume_);
      }
      audio_output_.load()->Init(format.audio_sample_rate, format.audio_channels, 16);
    }
  }
  if (video_decoder_) {
    video_decoder_->Close();
    video_decoder_->SetSize(static_cast<i32>(format.width), static_cast<i32>(format.height));
  }
  const i32 width = static_cast<i32>(format.width), height = static_cast<i32>(format.height);
  if (main_display_) {
    // With a main display, an unchanged size resizes nothing and sends no notice. Without one, the
    // size is announced on each successful call, even when there is no main window.
    if (format.width != current.width || format.height != current.height)
      SetPictureSize(width, height);
  } else {
    if (main_window_) {
      auto* display = new (std::nothrow) CVideoDisplay();
      if (!display) return -4;
      display->SetOwner(this);
      display->SetSnapshotSampling(profile_.snapshot_sampling, profile_.snapshot_table_order);
      // Flip and mirror set before the display existed hold for it.
      display->SetVerticalFlip(vertical_flip_);
      display->SetHorizontalMirror(horizontal_mirror_);
      {
        // Copying the callback and publishing the display form one step, so a callback set at the
        // same moment cannot fall between them.
        MutexGuard guard(draw_lock_);
        display->SetDrawCallback(draw_callback_, draw_user_);
        main_display_ = display;
      }
      // A display that cannot bind stays attached and draws nothing.
      if (!display->Init(main_window_)) return -4;
    }
    SetPictureSize(width, height);
  }
  {
    CMutexLock lock(display_list_lock_);
    format_ = format;
  }
  codec_byte_ = FourCCToCodecByte(format.video_fourcc);
  decoders_ready_ = true;
  return 0;
}

// The video decoder has no lock of its own, so the play thread must not be running. Displays and
// sound output are kept.
void CPlayer::DestroyDecoders() {
  delete video_decoder_;
  video_decoder_ = nullptr;
  {
    CMutexLock lock(codec_lock_);
    delete audio_codec_;
    audio_codec_ = nullptr;
  }
  decoders_ready_ = false;
}

AvFormat CPlayer::GetAvFormat() {
  CMutexLock lock(display_list_lock_);
  return format_;
}

// Resizes the displays, records the size in format_, then tells the host. The notice goes out
// after the list lock is released, so a size callback does not run with the display list held.
void CPlayer::SetPictureSize(i32 width, i32 height) {
  if (main_display_) main_display_.load()->Resize(width, height);
  {
    CMutexLock lock(display_list_lock_);
    for (CPointerList::Position p = added_displays_.GetHeadPosition(); p;)
      static_cast<CVideoDisplay*>(added_displays_.GetNext(p))->Resize(width, height);
    format_.width = static_cast<u32>(width);
    format_.height = static_cast<u32>(height);
  }
  NotifySizeChange(width, height);
}

// Posts a message when both message and window are set; otherwise the size callback is called on
// the current thread. The host gets one or the other, not both.
void CPlayer::NotifySizeChange(i32 width, i32 height) {
  const u32 message = notify_message_;
  const WindowId window = notify_window_;
  if (message && window) {
    // Posted with its own copy: a synchronous send would let the play thread and a host that
    // stops the player wait on each other.
    PlayerSizeRecord record{NotifyValue(), static_cast<u16>(width), static_cast<u16>(height)};
    PostWindowRecord(window, message, 0, &record, sizeof record);
  } else {
    size_callback_.Call(width, height);
  }
}

void CPlayer::PostPlayerMessage(std::intptr_t lparam) {
  const u32 message = notify_message_;
  const WindowId window = notify_window_;
  if (message && window) PostWindowMessage(window, message, NotifyValue(), lparam);
}

// The first nonzero value wins: the notify value, then the handle, then the object's own address.
std::uintptr_t CPlayer::NotifyValue() const {
  if (notify_value_) return notify_value_;
  return handle_ ? handle_ : reinterpret_cast<std::uintptr_t>(this);
}

// ---------------------------------------------------------------------------------------------
// Play thread control

int CPlayer::CreateThread() {
  run_gate_.Reset();  // created held: it waits at the top of its loop until LetRun
  if (!thread_.Start([this](Thread&) { PlayThread(); })) return -5;
  if (profile_.play_thread_priority != ThreadPriority::kNormal)
    thread_.SetPriority(profile_.play_thread_priority);  // best effort
  return 0;
}

// The gate opens last. Opened earlier, a thread with little left to play could end and clear
// running_ before this function set it to true again.
void CPlayer::LetRun() {
  paused_ = false;
  running_ = true;
  run_gate_.Set();
}

// A refusal changes nothing. On success stop_flag_ stays raised after the join, until Start or
// SetAvFormat clears it for a new thread.
int CPlayer::InternalStop() {
  if (MustNotWaitForPlayThread()) return -1;
  stop_flag_ = true;
  thread_.Stop();  // wakes it wherever it waits, then joins
  running_ = false;
  paused_ = false;
  return 0;
}

// Serves three cases: it creates a missing or ended thread, releases a paused one, and for a
// running one just resets speed, direction and clock.
int CPlayer::Start() {
  VX_CONTROL;
  if (stop_flag_) {
    if (MustNotWaitForPlayThread()) return -1;
    // A thread that ended by itself is still joinable. Joining it here makes the check below
    // create a new one.
    thread_.Join();
    stop_flag_ = false;
  }
  {
    CMutexLock lock(timing_lock_);
    // A speed set before Start is lost, so SetSpeed belongs after it.
    speed_ = 1.0;
  }
  backward_ = false;
  RestartClock();
  bool created = false;
  if (!thread_.Joinable()) {
    if (CVideoDisplay::InDrawCallbackOf(this)) return -1;  // without the control lock: no new thread
    if (CreateThread() != 0) return -5;
    created = true;
  }
  // A new thread always runs, whatever a Resume of the thread before left in the flags.
  if (created || !running_) LetRun();
  return 0;
}

int CPlayer::Stop(bool rewind) {
  VX_CONTROL;
  if (InternalStop() != 0) return -1;
  // Waits for the join above, because the play thread moves the file's read position while it
  // runs.
  if (rewind && file_mode_ && media_file_) media_file_->OpenPart(0);
  return 0;
}

// Does not wait for the thread, which finishes its current round before it meets the closed gate.
// Pausing twice returns 0.
int CPlayer::Pause() {
  VX_CONTROL;
  if (!thread_.Joinable()) return -1;
  if (!running_) return 0;
  if (audio_enabled_ && audio_output_) audio_output_.load()->Stop();
  running_ = false;
  paused_ = true;
  run_gate_.Reset();
  return 0;
}

int CPlayer::Resume() {
  VX_CONTROL;
  // A thread that ended by itself (end of file, start of the recording) is no thread to resume.
  if (!thread_.Joinable() || stop_flag_) return -1;
  // Done even when the thread is already running, so Resume also turns backward play into forward
  // play.
  backward_ = false;
  RestartClock();
  if (running_) return 0;
  LetRun();
  if (audio_enabled_ && audio_output_) audio_output_.load()->Restart();
  return 0;
}

int CPlayer::SetSpeed(double speed) {
  // The finite check is needed as well, since NaN compares false with `<= 0` and would pass.
  if (!std::isfinite(speed) || speed <= 0) return -2;
  CMutexLock lock(timing_lock_);
  // Returning here leaves the clock alone, so repeating the current speed does not disturb the
  // pacing.
  if (speed == speed_) return 0;
  speed_ = speed;
  if (audio_enabled_ && audio_output_) audio_output_.load()->Stop();
  RestartClock();
  return 0;
}

double CPlayer::GetSpeed() {
  CMutexLock lock(timing_lock_);
  return speed_;
}

void CPlayer::RestartClock() {
  clock_start_time_ = clock_.Now();
  clock_start_position_ = 0;
  // Raised last, so a thread that sees the flag also finds the new start time and position.
  clock_reset_ = 1;
}

bool CPlayer::WaitWhilePaused() {
  while (!run_gate_.IsSet()) {
    if (stop_flag_) return false;
    ProbeWait("play gate", NotifyValue());
    // The stop event is waited on too, or a paused thread could not be stopped.
    WaitAny({&run_gate_, &thread_.StopEvent()}, kInfinite);
  }
  // No decode or draw is under way at this point, so decoders can be replaced. A paused player
  // takes up a pending format once it is released.
  ApplyPendingFormat();
  return !stop_flag_;
}

bool CPlayer::SleepMs(u32 ms) { return clock_.SleepUnless(ms, thread_.StopEvent()); }

void CPlayer::PlayThread() {
  // The mode is read once per thread, so changing it takes a new thread. The direction is read
  // again each round and can change while playing.
  if (file_mode_) {
    u32 silent_pictures = 0;
    while (!stop_flag_ && WaitWhilePaused()) {
      const bool go_on = backward_ ? FileStepBackward() : FileStepForward(silent_pictures);
      if (!go_on) break;
    }
  } else {
    StreamLoop();
  }
  EndSteps();
}

void CPlayer::EndSteps() {
  if (audio_output_) audio_output_.load()->Stop();
  // The stop flag first: a Start that sees the thread still running leaves it be; one that sees
  // the flag joins it and makes a new one.
  stop_flag_ = true;
  running_ = false;
}

void CPlayer::ApplyPendingFormat() {
  if (!format_pending_) return;
  AvFormat format;
  {
    // Copied out and released before SetupDecoders, whose size callback may call SetAvFormat and
    // take this same lock. A format set that way raises the flag again for the next round.
    CMutexLock lock(pending_lock_);
    format = pending_format_;
    format_pending_ = false;
  }
  SetupDecoders(&format);
}

// ---------------------------------------------------------------------------------------------
// Decoding and drawing, shared by the loops

bool CPlayer::DecodeAudio(const FrameBlock& frame, const u8** pcm, i32* pcm_length) {
  CMutexLock lock(codec_lock_);
  if (!audio_codec_) return false;
  *pcm = nullptr;
  *pcm_length = 0;
  // Audio bytes follow the video bytes: with 5000 of video and 320 of audio, decoding starts at
  // offset 5000.
  const int r = audio_codec_->Decode(frame.data + frame.head.video_length, frame.head.audio_length,
                                     pcm, pcm_length);
  // A decode may succeed and yield no sound, which counts as nothing to play.
  return r == 0 && *pcm && *pcm_length > 0;
}

bool CPlayer::DecodeVideo(const FrameBlock& frame, DecodedPicture& picture) {
  if (!video_decoder_ || frame.head.video_length <= 0) return false;
  const DecodeFlags flags{.enhance = enhance_ != 0, .deinterlace = deinterlace_ != 0};
  return video_decoder_->Decode(frame.data, frame.head.video_length, &picture, flags) == 0;
}

// The decoded size overrules the announced one. If the format says 704x576 and pictures come out
// as 704x288, the first one resizes the displays and notifies the host; later ones match and
// change nothing.
bool CPlayer::FollowPictureSize(const DecodedPicture& picture) {
  AvFormat current = GetAvFormat();
  if (u32(picture.width) == current.width && u32(picture.height) == current.height) return false;
  SetPictureSize(picture.width, picture.height);
  return true;
}

bool CPlayer::ShowPicture(const DecodedPicture& picture, std::uintptr_t user) {
  FollowPictureSize(picture);
  return DrawToDisplays(picture.Y, picture.U, picture.V, picture.lumaStride, picture.chromaStride,
                        user);
}

void CPlayer::ApplyFileFormat(const FrameBlock& frame, bool also_without_decoder) {
  // The last condition also retries when setup succeeded but the FourCC got no decoder.
  const bool due = media_file_->FormatChanged() || !decoders_ready_ ||
                   (also_without_decoder && !video_decoder_);
  // A change waits for a key frame, since a fresh decoder cannot start from a picture that depends
  // on earlier ones.
  if (due && frame.head.key_frame) {
    AvFormat format{};
    if (media_file_->GetAvFormat(&format) == 0) SetupDecoders(&format);
  }
}

bool CPlayer::HasAudioCodec() {
  CMutexLock lock(codec_lock_);
  return audio_codec_ != nullptr;
}

void CPlayer::ResetAudioCodec() {
  CMutexLock lock(codec_lock_);
  if (audio_codec_) audio_codec_->Reset();
}


// ---------------------------------------------------------------------------------------------
// Sound

int CPlayer::EnableAudio(int on) {
  // Normalised first, so 1 followed by 5 counts as no change.
  on = on ? 1 : 0;
  if (on == audio_enabled_) return 0;
  audio_enabled_ = on;
  if (!on) {
    if (audio_output_) audio_output_.load()->Stop();
    ResetAudioCodec();  // under the codec lock: the play thread may be decoding
  }
  return 0;
}

int CPlayer::SetVolume(i32 volume) {
  // The accepted range is 0 to 10000, both ends included.
  if (volume < 0 || volume > 10000) return -2;
  if (volume == volume_) return 0;
  volume_ = volume;
  CMutexLock lock(codec_lock_);
  if (audio_output_) audio_output_.load()->SetVolume(volume);
  return 0;
}

}  // namespace vx
