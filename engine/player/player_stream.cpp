// CPlayer: live-stream input and the stream loop.
#include "player/player.h"

#include "audio/audio_codec.h"
#include "containers/mutex_lock.h"
#include "sound/dsound_output.h"
#include "stream/stream_buffer.h"
#include "video/video_decoder.h"
#include "player_control.h"

namespace vx {

// ---------------------------------------------------------------------------------------------
// Live stream

int CPlayer::OpenStream() {
  CMutexLock lock(stream_lock_);
  if (!stream_buffer_) {
    auto* buffer = new (std::nothrow) CStreamBuffer(this, profile_.stream);
    // Hands over limits from a SetBuffer call made before the stream was opened. This comes before
    // the pointer is stored, because StreamLoop picks it up without stream_lock_.
    if (buffer) buffer->SetLimits(minimum_frames_, maximum_frames_);
    stream_buffer_ = buffer;  // without memory input gives -23
  }
  return 0;
}

int CPlayer::CloseStream() {
  if (MustNotWaitForPlayThread()) return -1;
  VX_CONTROL;
  // StreamLoop uses the buffer without stream_lock_, so the thread has to end before the delete.
  // The stop also comes before taking that lock, so a play thread that needs it for a last call
  // can still get through.
  InternalStop();
  CMutexLock lock(stream_lock_);
  // The exchange leaves null behind, so later input gets -23 instead of a deleted buffer.
  delete stream_buffer_.exchange(nullptr);
  return 0;
}

int CPlayer::ResetStream() {
  {
    // TellStreamEnd holds this lock from its test to the end of the callback, so a reset cannot
    // fall between the two. It is taken before stream_lock_, the same order as a stream-end
    // callback that feeds or marks the stream.
    MutexGuard end(stream_end_lock_);
    CMutexLock lock(stream_lock_);
    CStreamBuffer* buffer = stream_buffer_;
    if (!buffer) return -23;
    buffer->Clear();
  }
  if (audio_output_ && audio_enabled_) audio_output_.load()->Stop();
  RestartClock();
  return 0;
}

int CPlayer::SetBuffer(i32 minimum, i32 maximum) {
  if (maximum < 0) maximum = 0;
  if (minimum < 0) minimum = 0;
  // The maximum wins: (20, 10) becomes (10, 10), and (5, -1) becomes (0, 0).
  if (minimum > maximum) minimum = maximum;
  CMutexLock lock(stream_lock_);
  if (minimum != minimum_frames_ || maximum != maximum_frames_) {
    minimum_frames_ = minimum;
    maximum_frames_ = maximum;
    // Without a stream the limits are only stored; OpenStream passes them on.
    if (CStreamBuffer* buffer = stream_buffer_) buffer->SetLimits(minimum, maximum);
  }
  return 0;
}

int CPlayer::GetBuffer(i32* queued, i32* minimum, i32* maximum) {
  CMutexLock lock(stream_lock_);
  if (queued) {
    if (CStreamBuffer* buffer = stream_buffer_) *queued = buffer->GetCount();
  }
  if (minimum) *minimum = minimum_frames_;
  if (maximum) *maximum = maximum_frames_;
  return 0;
}

int CPlayer::InputOnePacket(const void* packet, std::uintptr_t value) {
  CMutexLock lock(stream_lock_);
  CStreamBuffer* buffer = stream_buffer_;
  if (!buffer) return -23;
  return buffer->InputOnePacket(packet, value);
}

int CPlayer::MarkStreamEnd() {
  CMutexLock lock(stream_lock_);
  CStreamBuffer* buffer = stream_buffer_;
  if (!buffer) return -23;
  buffer->MarkEnd();
  return 0;
}

int CPlayer::SetStreamEndCallback(PlayerStreamEndCallback callback, std::uintptr_t user) {
  stream_end_callback_.Set(callback, user);
  return 0;
}

bool CPlayer::HasPlayThread() {
  VX_CONTROL;
  // A thread that has been told to stop does not count, as it will not reach the stream's end any
  // more.
  return thread_.Joinable() && !stop_flag_;
}

void CPlayer::TellStreamEnd(CStreamBuffer& buffer) {
  // Tested first, so without a callback TakePlayedOut is not called and the end is not used up
  // unheard.
  if (!stream_end_callback_.IsSet()) return;
  MutexGuard end(stream_end_lock_);
  if (buffer.TakePlayedOut()) stream_end_callback_.Call();
}

int CPlayer::InputOneFrame(int key, const void* video, u32 video_length, const void* audio,
                           u32 audio_length, u32 timestamp, u16 width, u16 height,
                           std::uintptr_t user) {
  CMutexLock lock(stream_lock_);
  CStreamBuffer* buffer = stream_buffer_;
  if (!buffer) return -23;
  // The codec byte in force at input goes along with the frame, since frames still queued may
  // belong to another codec.
  return buffer->InputOneFrame(key, video, video_length, audio, audio_length, timestamp, width,
                               height, codec_byte_.load(), user);
}

// ---------------------------------------------------------------------------------------------
// Live-stream loop

void CPlayer::StreamLoop() {
  const PacingRules& rules = profile_.pacing;
  // The speed is the one at loop start; later changes reach the pacer through ResetBase below.
  CStreamPacer pacer(pacing_mode_, GetSpeed(), rules);
  u32 failed_decodes = 0;  // in a row
  bool started = false;
  bool silenced = false;
  u32 last_audio_time = clock_.Now();
  while (!stop_flag_) {
    if (!WaitWhilePaused()) break;
    CStreamBuffer* buffer = stream_buffer_;
    if (!buffer) break;
    FrameBlock* frame = nullptr;
    i32 left = 0;
    buffer->GetFrame(&frame, &left);
    const u32 t0 = clock_.Now();
    // After more than 500 ms without sound the output is filled once; silenced prevents a refill
    // every round until sound comes again.
    if (u32(t0 - last_audio_time) > 500 && !silenced && audio_enabled_ && audio_output_) {
      audio_output_.load()->FillSilence();  // the looping buffer must not repeat old sound
      silenced = true;
    }
    if (!frame) {
      TellStreamEnd(*buffer);
      SleepMs(rules.idle_wait_ms);
      continue;
    }
    // Decoding cannot begin in the middle of a group of pictures, so everything before the first
    // key frame is dropped, its sound included.
    if (!started && !frame->head.key_frame) {
      buffer->ReleaseFrame(frame);
      continue;
    }
    started = true;

    // Sound first, so the output is fed early.
    if (frame->head.audio_length && audio_enabled_ && HasAudioCodec() && GetSpeed() == 1.0) {
      const u8* pcm;
      i32 pcm_length;
      if (DecodeAudio(*frame, &pcm, &pcm_length) && audio_output_)
        audio_output_.load()->Write(pcm, static_cast<u32>(pcm_length));
      silenced = false;
      last_audio_time = clock_.Now();
    }
    // A frame with sound only is finished here and takes no part in the pacing.
    if (frame->head.video_length <= 0 || !video_decoder_) {
      buffer->ReleaseFrame(frame);
      continue;
    }
    pacer.CountFrame(t0);
    const u8 codec = frame->head.codec;
    // The switch happens when the frame is reached, not when it was put in. The current format is
    // kept apart from its fourcc, and kCodecNone leaves the decoder as it is.
    if (codec != kCodecNone && codec != codec_byte_.load()) {
      AvFormat format = GetAvFormat();
      format.video_fourcc = CodecByteToFourCC(codec);
      SetupDecoders(&format);
      if (!video_decoder_) {
        buffer->ReleaseFrame(frame);
        continue;
      }
    }
    i32 decoder_width = 0, decoder_height = 0;
    video_decoder_->GetSize(&decoder_width, &decoder_height);
    if (decoder_width != frame->head.width || decoder_height != frame->head.height) {
      video_decoder_->Close();
      video_decoder_->SetSize(frame->head.width, frame->head.height);
      // Makes the timing block below start from a new base, as closing and resizing breaks the
      // even flow.
      clock_reset_ = 1;
    }
    DecodedPicture picture{};
    const bool have_picture = DecodeVideo(*frame, picture);
    // Copied out because the frame must not be touched once it is released.
    const u32 ts = frame->head.timestamp;
    const std::uintptr_t user = frame->user;
    buffer->ReleaseFrame(frame);

    if (have_picture && FollowPictureSize(picture) && audio_output_)
      audio_output_.load()->FillSilence();
    if (have_picture) {
      // Only failures in a row count: with decoder_reset_after at 3 the third one resets, while a
      // good picture in between starts again from zero. A value of 0 turns this off.
      failed_decodes = 0;
    } else if (rules.decoder_reset_after && ++failed_decodes >= rules.decoder_reset_after) {
      // The same format again: the decoder closes and takes its size afresh.
      failed_decodes = 0;
      const AvFormat format = GetAvFormat();
      SetupDecoders(&format);
    }
    int wait;
    {
      // The base, the speed and the reset request are handled in one hold, so a change of speed
      // cannot fall between the reset and the wait computed from it.
      CMutexLock lock(timing_lock_);
      if (pacer.BaseExpired() || clock_reset_) {
        pacer.ResetBase(speed_);
        clock_reset_ = 0;
      }
      wait = pacer.WaitBeforeShow(ts, clock_.Now(), left, buffer->GetMinimum());
    }
    // Drops only if the wait is below -drop_late_ms and more than drop_frames_left frames are
    // queued, and not right after a new base. The picture is already decoded, so later frames can
    // still build on it.
    if (pacer.DropLate(wait, left)) {
      // The drop has cleared the pacer's base, so it takes a new one next round and needs no
      // further request.
      clock_reset_ = 0;
      continue;
    }
    if (have_picture) {
      DrawToDisplays(picture.Y, picture.U, picture.V, picture.lumaStride, picture.chromaStride,
                     user);
      pacer.CountDrawn();
      // Computed anew because drawing took time. Without a picture the wait from before stands.
      wait = pacer.WaitAfterShow(ts, clock_.Now(), t0, left);
    }
    // Called ahead of the sleep, so the time since t0 is the round's work without its wait.
    pacer.EndLoop(clock_.Now(), t0);
    // Saves a stopping thread one last sleep.
    if (stop_flag_) break;
    if (wait > 0) SleepMs(static_cast<u32>(wait));
  }
}

}  // namespace vx
