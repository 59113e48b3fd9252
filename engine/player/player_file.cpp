// CPlayer: file playback: opening, the file loops forward and backward, seeking, frame steps.
#include "player/player.h"

#include "audio/audio_codec.h"
#include "containers/mutex_lock.h"
#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "sound/dsound_output.h"
#include "video/video_decoder.h"
#include "player_control.h"

namespace vx {

// ---------------------------------------------------------------------------------------------
// File playback

int CPlayer::OpenMediaFile(const char* const* names, i32 count) {
  // Checked before anything is closed, so bad arguments leave a file that is already open
  // untouched.
  if (!names || count <= 0 || !names[0]) return -2;
  // Closing has to stop the play thread and wait for it, so a caller that must not wait is turned
  // away before the lock.
  if (MustNotWaitForPlayThread()) return -1;
  VX_CONTROL;
  // CloseFile takes the control lock again on this thread, so the code relies on that lock being
  // re-entrant. From here on the former file is gone, even if the new name turns out to be
  // unknown.
  if (CloseFile() != 0) return -1;
  const MediaFileKind kind = MediaFileKindForName(names[0]);
  if (kind == MediaFileKind::kUnknown) return -21;
  CMediaFile* file = CreateMediaFile(kind, this, profile_.asf_audio);
  if (!file) return -4;
  media_file_ = file;
  file_mode_ = true;
  // If Open fails, its code is returned and the object stays in media_file_ until the next
  // CloseFile deletes it.
  return media_file_->Open(names, count);
}

int CPlayer::CloseFile() {
  if (MustNotWaitForPlayThread()) return -1;
  VX_CONTROL;
  // Also without a file: the decoders go below, so no thread may be using them.
  InternalStop();
  if (media_file_) {
    delete media_file_;
    media_file_ = nullptr;
  }
  // Cleared only after the thread has stopped and the file is deleted, so a running loop does not
  // see the mode change under it.
  file_mode_ = false;
  DestroyDecoders();
  return 0;
}

bool CPlayer::FileStepForward(u32& silent_pictures) {
  FrameBlock* frame = nullptr;
  // A read that gives no frame for whatever reason counts as the end: with loop_ off the window
  // gets -1, where DrawToDisplays posts seconds.
  if (ReadFileFrame(&frame) != 0) {
    if (!loop_) {
      PostPlayerMessage(-1);
      return false;
    }
    // Positions start again near 0 after the seek, so the old clock base would no longer fit them.
    // No frame is shown in this step; the next one reads the first.
    RestartClock();
    MutexGuard guard(file_lock_);
    media_file_->SeekTime(0);
    return true;
  }
  play_position_ = media_file_->ToPlayTime(frame->head.timestamp);
  ApplyFileFormat(*frame, false);
  if (decoders_ready_) {
    // The audio is decoded whether or not it is heard, so the codec follows the stream.
    bool played_sound = false;
    if (audio_output_ && frame->head.audio_length && GetSpeed() == 1.0) {
      const u8* pcm;
      i32 pcm_length;
      if (HasAudioCodec()) {
        // The decode stands first in the condition so that it runs with the sound switched off
        // too; only the Write depends on audio_enabled_.
        if (DecodeAudio(*frame, &pcm, &pcm_length) && audio_enabled_)
          audio_output_.load()->Write(pcm, static_cast<u32>(pcm_length));
        silent_pictures = 0;
        played_sound = true;
      }
    }
    // silent_pictures counts pictures since sound was last handled. The picture that comes with
    // the sound counts as 1, so the output stops in the step after five more.
    if (!played_sound && silent_pictures > 5 && audio_output_ && audio_enabled_)
      audio_output_.load()->Stop();  // do not loop old sound under pictures without any
    if (frame->head.video_length > 0 && video_decoder_) {
      DecodedPicture picture{};
      if (DecodeVideo(*frame, picture)) ShowPicture(picture, 0);
      ++silent_pictures;
    }
  }
  // Position 0 doubles as the mark for no base yet, so a first frame at 0 sets none and the next
  // frame tries again.
  const u32 start_position = clock_start_position_;
  if (start_position != 0) {
    const double speed = GetSpeed();
    // Example: base 1000, position 1400 and speed 2.0 make the frame due after 200 ms; with 150 ms
    // gone, 50 are left to sleep. The picture is already shown, so the sleep delays the next one.
    const double due = double(i64(play_position_) - i64(start_position)) / speed;
    // The unsigned difference stays right when the millisecond clock wraps.
    const double elapsed = double(u32(clock_.Now() - clock_start_time_));
    const double wait = due - elapsed;
    // The cap keeps a gap in the timestamps from holding the thread for more than a second per
    // frame. Late frames do not sleep, so playback catches up.
    if (wait >= 1) SleepMs(wait > 1000 ? 1000u : static_cast<u32>(wait));
  } else {
    clock_start_position_ = play_position_.load();
    clock_start_time_ = clock_.Now();
  }
  return true;
}

int CPlayer::ReadFileFrame(FrameBlock** frame) {
  // The lock covers the read alone; decoding and drawing run without it, so GetFileTime and the
  // like wait only briefly.
  MutexGuard guard(file_lock_);
  return media_file_->ReadNextFrame(frame);
}

bool CPlayer::FileStepBackward() {
  {
    MutexGuard guard(file_lock_);
    if (media_file_->StepBack() != 0) return false;  // the start: the thread ends silently
  }
  FrameBlock* frame = nullptr;
  // Goes forward from where StepBack landed until one frame gives a picture, so each step shows
  // one at most.
  while (!stop_flag_ && ReadFileFrame(&frame) == 0) {
    play_position_ = media_file_->ToPlayTime(frame->head.timestamp);
    ApplyFileFormat(*frame, false);
    if (decoders_ready_ && frame->head.video_length > 0 && video_decoder_) {
      // The decoder still holds pictures from a later position, so it is closed and sized afresh
      // before each attempt.
      video_decoder_->Close();
      video_decoder_->SetSize(frame->head.width, frame->head.height);
      DecodedPicture picture{};
      if (DecodeVideo(*frame, picture)) {
        ShowPicture(picture, 0);
        break;
      }
    }
  }
  if (const u32 ms = fast_back_interval_) SleepMs(ms);
  return true;
}

int CPlayer::FastBack(u32 interval_ms) {
  VX_CONTROL;
  backward_ = true;
  fast_back_interval_ = interval_ms;
  RestartClock();
  // A thread told to stop may still be finishing. It is joined first, since clearing the flag too
  // early could set it running again.
  if (stop_flag_) {
    if (MustNotWaitForPlayThread()) return -1;
    thread_.Join();
    stop_flag_ = false;
  }
  bool created = false;
  if (!thread_.Joinable()) {
    if (CVideoDisplay::InDrawCallbackOf(this)) return -1;  // without the control lock: no new thread
    if (CreateThread() != 0) return -5;
    created = true;
  }
  // A new or halted thread has to be let go; one that already runs picks up backward_ by itself.
  if (created || !running_) LetRun();
  if (audio_output_) audio_output_.load()->Stop();
  return 0;
}

int CPlayer::SeekSecond(u32 seconds) {
  if (MustNotWaitForPlayThread()) return media_file_ ? -1 : -22;
  VX_CONTROL;
  if (!media_file_) return -22;
  // Read before InternalStop, which ends the very state that has to be restored after the seek.
  const ThreadState was{running_.load(), paused_.load()};
  InternalStop();
  ResetAudioCodec();
  if (audio_enabled_ && audio_output_) audio_output_.load()->Stop();
  if (int r = media_file_->SeekSecond(seconds); r != 0) return r;
  const u64 target = u64(seconds) * 1000;
  FrameBlock* frame = nullptr;
  while (media_file_->ReadNextFrame(&frame) == 0) {
    play_position_ = media_file_->ToPlayTime(frame->head.timestamp);
    ApplyFileFormat(*frame, true);
    if (!video_decoder_) return -1;
    if (frame->head.video_length <= 0) continue;
    DecodedPicture picture{};
    if (!DecodeVideo(*frame, picture)) continue;
    if (seconds == 0 && frame->head.key_frame && !DecodeVideo(*frame, picture)) continue;
    // Also for pictures before the target, so the size is already right when the first one is
    // drawn.
    FollowPictureSize(picture);
    // Seeking to second 10 gives target 10000: a frame at 9960 is decoded and passed over, one at
    // 10000 is drawn.
    if (play_position_ < target) continue;  // decoded only to build up from the key frame
    if (!picture.Y || !picture.U || !picture.V) continue;
    DrawToDisplays(picture.Y, picture.U, picture.V, picture.lumaStride, picture.chromaStride, 0);
    if (was.running) {
      RestartClock();
      return Start();
    }
    if (was.paused) {
      RestartClock();
      // Cleared before the thread exists, because the play loops end as soon as they see the flag.
      stop_flag_ = false;
      if (CreateThread() != 0) return -5;
      paused_ = true;  // Resume goes on from here
    }
    return 0;
  }
  // The data ended before a picture at the target was found; playback stays stopped.
  return -1;
}

int CPlayer::FrameFront() {
  VX_CONTROL;
  if (!media_file_) return -22;
  // With the thread stopped nobody else reads frames, so the loop below calls ReadNextFrame
  // without file_lock_.
  if (InternalStop() != 0) return -1;
  bool skipping_to_key = false;
  FrameBlock* frame = nullptr;
  while (media_file_->ReadNextFrame(&frame) == 0) {
    play_position_ = media_file_->ToPlayTime(frame->head.timestamp);
    if (!PrepareStepFrame(*frame, skipping_to_key)) continue;
    DecodedPicture picture{};
    if (!DecodeVideo(*frame, picture)) continue;
    ShowPicture(picture, 0);
    return 0;
  }
  return -1;
}

bool CPlayer::PrepareStepFrame(const FrameBlock& frame, bool& skipping_to_key) {
  // Also when no format was applied yet (stepping right after opening).
  if ((media_file_->FormatChanged() || !decoders_ready_) && frame.head.key_frame) {
    // Decoders change only at a key frame. If the setup fails, the frames after it are passed over
    // until a later key frame brings a working one.
    AvFormat format{};
    skipping_to_key = media_file_->GetAvFormat(&format) != 0 || SetupDecoders(&format) != 0;
  }
  if (skipping_to_key) return false;
  return frame.head.video_length > 0 && video_decoder_ != nullptr;
}

int CPlayer::FrameBack() {
  VX_CONTROL;
  if (!media_file_) return -22;
  if (InternalStop() != 0) return -1;
  // Example with frames every 40 ms and play time 200: frames up to 160 are only decoded, 200 is
  // shown, and the play time is set to 160. The next call then has 160 as its target, one frame
  // earlier.
  const u32 target = media_file_->GetPlayTime();
  if (int r = media_file_->StepBack(); r != 0) return r;
  u32 previous = 0;  // play position of the frame read before the current one; 0: none
  u32 last = 0;
  bool skipping_to_key = false;
  FrameBlock* frame = nullptr;
  while (media_file_->ReadNextFrame(&frame) == 0) {
    // Moved on before any frame is skipped, so previous is the frame read just before, whether or
    // not it could be decoded.
    previous = last;
    play_position_ = media_file_->ToPlayTime(frame->head.timestamp);
    last = play_position_;
    if (!PrepareStepFrame(*frame, skipping_to_key)) continue;
    DecodedPicture picture{};
    if (!DecodeVideo(*frame, picture)) continue;
    if (media_file_->GetPlayTime() < target) {
      FollowPictureSize(picture);
      continue;
    }
    ShowPicture(picture, 0);
    const u32 now_at = media_file_->GetPlayTime();
    // Without a previous position one frame at 25 per second, 40 ms, is assumed, and 0 is the
    // floor since the values are unsigned.
    media_file_->SetPlayTime(previous ? previous : (now_at > 40 ? now_at - 40 : 0));
    return 0;
  }
  // Even without a picture the play time moves back, so that a repeated call does not aim at the
  // same place.
  media_file_->SetPlayTime(previous ? previous : (target > 40 ? target - 40 : 0));
  return -1;
}

int CPlayer::GetPlayPos(u32* seconds) {
  VX_CONTROL;  // against CloseFile on another thread
  if (!media_file_) return -22;
  if (!seconds) return -2;
  *seconds = play_position_ / 1000;
  return 0;
}

int CPlayer::GetCurFile(char* name, u32* offset) {
  VX_CONTROL;  // against CloseFile on another thread
  if (!media_file_) return -22;
  if (!name || !offset) return -2;
  // Taken after the control lock: that one keeps the file object alive, this one keeps the play
  // thread's reads out.
  MutexGuard guard(file_lock_);
  return media_file_->GetFileName(name, offset);
}

int CPlayer::GetFileTime(u32* seconds) {
  VX_CONTROL;  // against CloseFile on another thread
  if (!media_file_) return -22;
  MutexGuard guard(file_lock_);
  return media_file_->GetTotalSeconds(seconds);
}

int CPlayer::GetFileAvFormat(AvFormat* out) {
  VX_CONTROL;  // against CloseFile on another thread
  if (!media_file_) return -22;
  MutexGuard guard(file_lock_);
  return media_file_->GetAvFormat(out);
}

int CPlayer::SetLoop(int on) {
  loop_ = on ? 1 : 0;
  return 0;
}

int CPlayer::GetLoop(int* on) {
  if (!on) return -2;
  *on = loop_;
  return 0;
}

}  // namespace vx
