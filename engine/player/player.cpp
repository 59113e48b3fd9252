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

namespace vx {

namespace {
// The control lock for host threads. The play thread passes: it cannot wait for itself, and the
// members it may call from a callback touch no thread state.
class ControlGuard {
 public:
  ControlGuard(Mutex& mutex, bool play_thread) : mutex_(play_thread ? nullptr : &mutex) {
    if (mutex_) mutex_->Lock();
  }
  ~ControlGuard() {
    if (mutex_) mutex_->Unlock();
  }
  ControlGuard(const ControlGuard&) = delete;
  ControlGuard& operator=(const ControlGuard&) = delete;

 private:
  Mutex* mutex_;
};
}  // namespace

#define VX_CONTROL ControlGuard control_guard(control_lock_, IsPlayThread())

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
  if (IsPlayThread()) {
    // From a callback: the decoders and displays are in use further up this thread's stack.
    CMutexLock lock(pending_lock_);
    pending_format_ = *format;
    format_pending_ = true;
    return 0;
  }
  VX_CONTROL;
  if (!thread_.Joinable() || stop_flag_) return SetupDecoders(format);
  // The play thread reads the decoders: replace them with the thread stopped.
  const ThreadState was{running_.load(), paused_.load()};
  InternalStop();
  const int result = SetupDecoders(format);
  stop_flag_ = false;
  if (CreateThread() != 0) return result == 0 ? -5 : result;
  if (was.running) {
    LetRun();
  } else {
    paused_ = was.paused;
  }
  return result;
}

int CPlayer::SetupDecoders(const AvFormat* in) {
  decoders_ready_ = false;
  if (!in) return -2;
  const AvFormat format = *in;  // in may be a copy of our own
  AvFormat current = GetAvFormat();

  if (!video_decoder_ || format.video_fourcc != current.video_fourcc) {
    delete video_decoder_;
    video_decoder_ = CreateVideoDecoder(profile_.video, format.video_fourcc);
  }
  {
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
    if (format.width != current.width || format.height != current.height)
      SetPictureSize(width, height);
  } else {
    if (main_window_) {
      auto* display = new (std::nothrow) CVideoDisplay();
      if (!display) return -4;
      display->SetSnapshotSampling(profile_.snapshot_sampling, profile_.snapshot_table_order);
      // Flip and mirror set before the display existed hold for it.
      display->SetVerticalFlip(vertical_flip_);
      display->SetHorizontalMirror(horizontal_mirror_);
      {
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

std::uintptr_t CPlayer::NotifyValue() const {
  if (notify_value_) return notify_value_;
  return handle_ ? handle_ : reinterpret_cast<std::uintptr_t>(this);
}

// ---------------------------------------------------------------------------------------------
// Live stream

int CPlayer::OpenStream() {
  CMutexLock lock(stream_lock_);
  if (!stream_buffer_) {
    auto* buffer = new (std::nothrow) CStreamBuffer(this, profile_.stream);
    if (buffer) buffer->SetLimits(minimum_frames_, maximum_frames_);
    stream_buffer_ = buffer;  // without memory input gives -23
  }
  return 0;
}

int CPlayer::CloseStream() {
  if (IsPlayThread()) return -1;
  VX_CONTROL;
  InternalStop();
  CMutexLock lock(stream_lock_);
  delete stream_buffer_.exchange(nullptr);
  return 0;
}

int CPlayer::ResetStream() {
  {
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
  if (minimum > maximum) minimum = maximum;
  CMutexLock lock(stream_lock_);
  if (minimum != minimum_frames_ || maximum != maximum_frames_) {
    minimum_frames_ = minimum;
    maximum_frames_ = maximum;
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

int CPlayer::InputOneFrame(int key, const void* video, u32 video_length, const void* audio,
                           u32 audio_length, u32 timestamp, u16 width, u16 height,
                           std::uintptr_t user) {
  CMutexLock lock(stream_lock_);
  CStreamBuffer* buffer = stream_buffer_;
  if (!buffer) return -23;
  return buffer->InputOneFrame(key, video, video_length, audio, audio_length, timestamp, width,
                               height, codec_byte_.load(), user);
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

void CPlayer::LetRun() {
  paused_ = false;
  running_ = true;
  run_gate_.Set();
}

int CPlayer::InternalStop() {
  if (IsPlayThread()) return -1;
  stop_flag_ = true;
  thread_.Stop();  // wakes it wherever it waits, then joins
  running_ = false;
  paused_ = false;
  return 0;
}

int CPlayer::Start() {
  VX_CONTROL;
  if (stop_flag_) {
    if (IsPlayThread()) return -1;
    thread_.Join();
    stop_flag_ = false;
  }
  {
    CMutexLock lock(timing_lock_);
    speed_ = 1.0;
  }
  backward_ = false;
  RestartClock();
  bool created = false;
  if (!thread_.Joinable()) {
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
  if (rewind && file_mode_ && media_file_) media_file_->OpenPart(0);
  return 0;
}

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
  backward_ = false;
  RestartClock();
  if (running_) return 0;
  LetRun();
  if (audio_enabled_ && audio_output_) audio_output_.load()->Restart();
  return 0;
}

int CPlayer::SetSpeed(double speed) {
  if (!std::isfinite(speed) || speed <= 0) return -2;
  CMutexLock lock(timing_lock_);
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
  clock_reset_ = 1;
}

bool CPlayer::WaitWhilePaused() {
  while (!run_gate_.IsSet()) {
    if (stop_flag_) return false;
    WaitAny({&run_gate_, &thread_.StopEvent()}, kInfinite);
  }
  ApplyPendingFormat();
  return !stop_flag_;
}

bool CPlayer::SleepMs(u32 ms) { return clock_.SleepUnless(ms, thread_.StopEvent()); }

void CPlayer::PlayThread() {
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
  const int r = audio_codec_->Decode(frame.data + frame.head.video_length, frame.head.audio_length,
                                     pcm, pcm_length);
  return r == 0 && *pcm && *pcm_length > 0;
}

bool CPlayer::DecodeVideo(const FrameBlock& frame, DecodedPicture& picture) {
  if (!video_decoder_ || frame.head.video_length <= 0) return false;
  const DecodeFlags flags{.enhance = enhance_ != 0, .deinterlace = deinterlace_ != 0};
  return video_decoder_->Decode(frame.data, frame.head.video_length, &picture, flags) == 0;
}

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
  const bool due = media_file_->FormatChanged() || !decoders_ready_ ||
                   (also_without_decoder && !video_decoder_);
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

bool CPlayer::DrawToDisplays(const u8* y, const u8* u, const u8* v, i32 y_pitch, i32 uv_pitch,
                             std::uintptr_t user) {
  ScreenRect rect;
  bool rect_on;
  AvFormat current;
  {
    CMutexLock lock(display_list_lock_);
    rect = source_rect_;
    rect_on = source_rect_on_ != 0;
    current = format_;
  }
  const i32 width = static_cast<i32>(current.width), height = static_cast<i32>(current.height);
  if (yuv_callback_.IsSet()) {
    // The callback reads chroma rows at half the luma pitch; a picture whose chroma rows lie
    // elsewhere (4:2:2 Motion JPEG read as 4:2:0) is handed over as a copy that has them there.
    const i32 half = y_pitch / 2, cw = (width + 1) / 2, ch = (height + 1) / 2;
    if (uv_pitch != half && half >= cw && cw > 0 && ch > 0) {
      const std::size_t plane = std::size_t(half) * std::size_t(ch);
      if (yuv_copy_.size() < 2 * plane) yuv_copy_.resize(2 * plane);
      for (i32 r = 0; r < ch; ++r) {
        std::memcpy(&yuv_copy_[std::size_t(r) * half], u + std::size_t(r) * uv_pitch, cw);
        std::memcpy(&yuv_copy_[plane + std::size_t(r) * half], v + std::size_t(r) * uv_pitch, cw);
      }
      yuv_callback_.Call(y, yuv_copy_.data(), yuv_copy_.data() + plane, width, height, y_pitch);
    } else {
      yuv_callback_.Call(y, u, v, width, height, y_pitch);
    }
  }
  bool drew = false;
  if (main_display_)
    drew = main_display_.load()->DrawFrame(y, u, v, y_pitch, uv_pitch, rect_on ? &rect : nullptr, user) != 0;
  {
    CMutexLock lock(display_list_lock_);
    drawing_added_ = true;
    for (CPointerList::Position p = added_displays_.GetHeadPosition(); p;) {
      auto* display = static_cast<CVideoDisplay*>(added_displays_.GetNext(p));
      if (display->DrawFrame(y, u, v, y_pitch, uv_pitch, nullptr, user)) drew = true;
    }
    drawing_added_ = false;
  }
  if (drew && notify_message_ && notify_window_) {
    const u32 second = play_position_ / 1000;
    if (second != last_posted_second_) {
      last_posted_second_ = second;
      PostPlayerMessage(static_cast<std::intptr_t>(second));
    }
  }
  return drew;
}

// ---------------------------------------------------------------------------------------------
// Live-stream loop

void CPlayer::StreamLoop() {
  const PacingRules& rules = profile_.pacing;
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
    if (u32(t0 - last_audio_time) > 500 && !silenced && audio_enabled_ && audio_output_) {
      audio_output_.load()->FillSilence();  // the looping buffer must not repeat old sound
      silenced = true;
    }
    if (!frame) {
      SleepMs(rules.idle_wait_ms);
      continue;
    }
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
    if (frame->head.video_length <= 0 || !video_decoder_) {
      buffer->ReleaseFrame(frame);
      continue;
    }
    pacer.CountFrame(t0);
    const u8 codec = frame->head.codec;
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
      clock_reset_ = 1;
    }
    DecodedPicture picture{};
    const bool have_picture = DecodeVideo(*frame, picture);
    const u32 ts = frame->head.timestamp;
    const std::uintptr_t user = frame->user;
    buffer->ReleaseFrame(frame);

    if (have_picture && FollowPictureSize(picture) && audio_output_)
      audio_output_.load()->FillSilence();
    if (have_picture) {
      failed_decodes = 0;
    } else if (rules.decoder_reset_after && ++failed_decodes >= rules.decoder_reset_after) {
      // The same format again: the decoder closes and takes its size afresh.
      failed_decodes = 0;
      const AvFormat format = GetAvFormat();
      SetupDecoders(&format);
    }
    int wait;
    {
      CMutexLock lock(timing_lock_);
      if (pacer.BaseExpired() || clock_reset_) {
        pacer.ResetBase(speed_);
        clock_reset_ = 0;
      }
      wait = pacer.WaitBeforeShow(ts, clock_.Now(), left, buffer->GetMinimum());
    }
    if (pacer.DropLate(wait, left)) {
      clock_reset_ = 0;
      continue;
    }
    if (have_picture) {
      DrawToDisplays(picture.Y, picture.U, picture.V, picture.lumaStride, picture.chromaStride,
                     user);
      pacer.CountDrawn();
      wait = pacer.WaitAfterShow(ts, clock_.Now(), t0, left);
    }
    pacer.EndLoop(clock_.Now(), t0);
    if (stop_flag_) break;
    if (wait > 0) SleepMs(static_cast<u32>(wait));
  }
}

// ---------------------------------------------------------------------------------------------
// File playback

int CPlayer::OpenMediaFile(const char* const* names, i32 count) {
  if (!names || count <= 0 || !names[0]) return -2;
  if (IsPlayThread()) return -1;
  VX_CONTROL;
  if (CloseFile() != 0) return -1;
  const MediaFileKind kind = MediaFileKindForName(names[0]);
  if (kind == MediaFileKind::kUnknown) return -21;
  CMediaFile* file = CreateMediaFile(kind, this, profile_.asf_audio);
  if (!file) return -4;
  media_file_ = file;
  file_mode_ = true;
  return media_file_->Open(names, count);
}

int CPlayer::CloseFile() {
  if (IsPlayThread()) return -1;
  VX_CONTROL;
  // Also without a file: the decoders go below, so no thread may be using them.
  InternalStop();
  if (media_file_) {
    delete media_file_;
    media_file_ = nullptr;
  }
  file_mode_ = false;
  DestroyDecoders();
  return 0;
}

bool CPlayer::FileStepForward(u32& silent_pictures) {
  FrameBlock* frame = nullptr;
  if (media_file_->ReadNextFrame(&frame) != 0) {
    if (!loop_) {
      PostPlayerMessage(-1);
      return false;
    }
    RestartClock();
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
        if (DecodeAudio(*frame, &pcm, &pcm_length) && audio_enabled_)
          audio_output_.load()->Write(pcm, static_cast<u32>(pcm_length));
        silent_pictures = 0;
        played_sound = true;
      }
    }
    if (!played_sound && silent_pictures > 5 && audio_output_ && audio_enabled_)
      audio_output_.load()->Stop();  // do not loop old sound under pictures without any
    if (frame->head.video_length > 0 && video_decoder_) {
      DecodedPicture picture{};
      if (DecodeVideo(*frame, picture)) ShowPicture(picture, 0);
      ++silent_pictures;
    }
  }
  const u32 start_position = clock_start_position_;
  if (start_position != 0) {
    const double speed = GetSpeed();
    const double due = double(i64(play_position_) - i64(start_position)) / speed;
    const double elapsed = double(u32(clock_.Now() - clock_start_time_));
    const double wait = due - elapsed;
    if (wait >= 1) SleepMs(wait > 1000 ? 1000u : static_cast<u32>(wait));
  } else {
    clock_start_position_ = play_position_.load();
    clock_start_time_ = clock_.Now();
  }
  return true;
}

bool CPlayer::FileStepBackward() {
  if (media_file_->StepBack() != 0) return false;  // the start: the thread ends silently
  FrameBlock* frame = nullptr;
  while (!stop_flag_ && media_file_->ReadNextFrame(&frame) == 0) {
    play_position_ = media_file_->ToPlayTime(frame->head.timestamp);
    ApplyFileFormat(*frame, false);
    if (decoders_ready_ && frame->head.video_length > 0 && video_decoder_) {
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
  if (stop_flag_) {
    if (IsPlayThread()) return -1;
    thread_.Join();
    stop_flag_ = false;
  }
  bool created = false;
  if (!thread_.Joinable()) {
    if (CreateThread() != 0) return -5;
    created = true;
  }
  if (created || !running_) LetRun();
  if (audio_output_) audio_output_.load()->Stop();
  return 0;
}

int CPlayer::SeekSecond(u32 seconds) {
  if (IsPlayThread()) return media_file_ ? -1 : -22;
  VX_CONTROL;
  if (!media_file_) return -22;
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
    FollowPictureSize(picture);
    if (play_position_ < target) continue;  // decoded only to build up from the key frame
    if (!picture.Y || !picture.U || !picture.V) continue;
    DrawToDisplays(picture.Y, picture.U, picture.V, picture.lumaStride, picture.chromaStride, 0);
    if (was.running) {
      RestartClock();
      return Start();
    }
    if (was.paused) {
      RestartClock();
      stop_flag_ = false;
      if (CreateThread() != 0) return -5;
      paused_ = true;  // Resume goes on from here
    }
    return 0;
  }
  return -1;
}

int CPlayer::FrameFront() {
  VX_CONTROL;
  if (!media_file_) return -22;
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
  const u32 target = media_file_->GetPlayTime();
  if (int r = media_file_->StepBack(); r != 0) return r;
  u32 previous = 0;  // play position of the frame read before the current one; 0: none
  u32 last = 0;
  bool skipping_to_key = false;
  FrameBlock* frame = nullptr;
  while (media_file_->ReadNextFrame(&frame) == 0) {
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
    media_file_->SetPlayTime(previous ? previous : (now_at > 40 ? now_at - 40 : 0));
    return 0;
  }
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
  return media_file_->GetFileName(name, offset);
}

int CPlayer::GetFileTime(u32* seconds) {
  VX_CONTROL;  // against CloseFile on another thread
  if (!media_file_) return -22;
  return media_file_->GetTotalSeconds(seconds);
}

int CPlayer::GetFileAvFormat(AvFormat* out) {
  VX_CONTROL;  // against CloseFile on another thread
  if (!media_file_) return -22;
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

// ---------------------------------------------------------------------------------------------
// Sound

int CPlayer::EnableAudio(int on) {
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
  if (volume < 0 || volume > 10000) return -2;
  if (volume == volume_) return 0;
  volume_ = volume;
  CMutexLock lock(codec_lock_);
  if (audio_output_) audio_output_.load()->SetVolume(volume);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Displays

CVideoDisplay* CPlayer::FindAdded(CVideoDisplay* display) {
  return display && added_displays_.Find(display) ? display : nullptr;
}

int CPlayer::AddDisplayWnd(WindowId window, CVideoDisplay** out) {
  if (!out) return -2;
  *out = nullptr;
  auto* display = new (std::nothrow) CVideoDisplay();
  if (!display) return -4;
  display->SetSnapshotSampling(profile_.snapshot_sampling, profile_.snapshot_table_order);
  if (!display->Init(window)) {
    delete display;
    return -4;
  }
  CMutexLock lock(display_list_lock_);
  display->Resize(static_cast<int>(format_.width), static_cast<int>(format_.height));
  if (!added_displays_.AddTail(display)) {
    delete display;
    return -4;
  }
  *out = display;
  return 0;
}

int CPlayer::RemoveDisplayWnd(CVideoDisplay* display) {
  CMutexLock lock(display_list_lock_);
  // From a draw callback the display may be the one drawing.
  if (drawing_added_ && IsPlayThread()) return -1;
  CPointerList::Position position = display ? added_displays_.Find(display) : nullptr;
  if (!position) return -1;
  added_displays_.RemoveAt(position);
  delete display;
  return 0;
}

int CPlayer::SetDisplayWnd(WindowId window, CVideoDisplay* display) {
  if (display) {
    CMutexLock lock(display_list_lock_);
    if (!FindAdded(display)) return -1;
    display->SetClipperWindow(window);
    return 0;
  }
  if (window != main_window_) {
    if (main_display_) main_display_.load()->SetClipperWindow(window);
    main_window_ = window;
  }
  return 0;
}

int CPlayer::RefreshWnd(CVideoDisplay* display) {
  if (!display) {
    if (!main_display_) return -1;
    ScreenRect rect;
    bool on;
    {
      CMutexLock lock(display_list_lock_);
      rect = source_rect_;
      on = source_rect_on_ != 0;
    }
    main_display_.load()->Refresh(on ? &rect : nullptr);
    return 0;
  }
  CMutexLock lock(display_list_lock_);
  if (!FindAdded(display)) return -1;
  display->Refresh(nullptr);
  return 0;
}

int CPlayer::SetDisplayRect(const ScreenRect* rect, CVideoDisplay* display) {
  CMutexLock lock(display_list_lock_);
  if (!display) {
    if (rect) source_rect_ = *rect;
    source_rect_on_ = rect ? 1 : 0;
  } else if (FindAdded(display)) {
    display->SetSourceRect(rect != nullptr, rect);
  }
  return 0;
}

int CPlayer::SetVerticalFlip(int on, CVideoDisplay* display) {
  vertical_flip_ = on;
  if (!display) {
    if (!main_display_) return -1;
    main_display_.load()->SetVerticalFlip(on);
    return 0;
  }
  CMutexLock lock(display_list_lock_);
  if (!FindAdded(display)) return -1;
  display->SetVerticalFlip(on);
  return 0;
}

int CPlayer::GetVerticalFlip(int* on, CVideoDisplay* display) {
  if (!on) return -2;
  if (!display) {
    *on = vertical_flip_;
    return 0;
  }
  CMutexLock lock(display_list_lock_);
  if (FindAdded(display)) display->GetVerticalFlip(on);
  return 0;
}

int CPlayer::SetHorizontalMirror(int on, CVideoDisplay* display) {
  horizontal_mirror_ = on;
  if (!display) {
    if (!main_display_) return -1;
    main_display_.load()->SetHorizontalMirror(on);
    return 0;
  }
  CMutexLock lock(display_list_lock_);
  if (!FindAdded(display)) return -1;
  display->SetHorizontalMirror(on);
  return 0;
}

int CPlayer::GetHorizontalMirror(int* on, CVideoDisplay* display) {
  if (!on) return -2;
  if (!display) {
    *on = horizontal_mirror_;
    return 0;
  }
  CMutexLock lock(display_list_lock_);
  if (FindAdded(display)) display->GetHorizontalMirror(on);
  return 0;
}

int CPlayer::SetDrawCallBack(DisplayDrawCallback callback, std::uintptr_t user,
                             CVideoDisplay* display) {
  if (!display) {
    CVideoDisplay* main;
    {
      MutexGuard guard(draw_lock_);
      draw_callback_ = callback;
      draw_user_ = user;
      main = main_display_;
    }
    // Outside draw_lock_: this waits for a draw that may be setting the callback itself.
    if (main) main->SetDrawCallback(callback, user);
    return 0;
  }
  CMutexLock lock(display_list_lock_);
  if (!FindAdded(display)) return -1;
  display->SetDrawCallback(callback, user);
  return 0;
}

int CPlayer::SetYUVCallBack(PlayerYuvCallback callback, std::uintptr_t user) {
  yuv_callback_.Set(callback, user);
  return 0;
}

int CPlayer::SetSizeChangeCallback(PlayerSizeCallback callback, std::uintptr_t user) {
  size_callback_.Set(callback, user);
  return 0;
}

int CPlayer::SetNotifyWindow(u32 message, WindowId window) {
  notify_message_ = message;
  notify_window_ = window;
  notify_value_ = 0;
  return 0;
}

int CPlayer::CaptureImage(int type, int quality, u8* buffer, u32* size) {
  // Under the display-list lock: an added display may be removed on another thread.
  CMutexLock lock(display_list_lock_);
  CVideoDisplay* display = main_display_;
  if (!display && !added_displays_.IsEmpty())
    display = static_cast<CVideoDisplay*>(added_displays_.GetHead());
  if (!display) return -20;
  return display->CaptureFrame(type, quality, buffer, size) ? 0 : -1;
}

}  // namespace vx
