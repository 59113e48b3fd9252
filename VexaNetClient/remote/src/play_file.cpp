/*
 * Plays, saves and captures a remote recording while it arrives, and shows a remote JPEG picture.
 * Received bytes enter through OnData, which holds the flow back while the player's queue is long,
 * cuts the bytes into frames and passes each one to the file writer, the play callback and the
 * player, in that order. The lock guards the state these steps share but is released around the
 * user's frame callbacks. A generation number, raised at each reset of the cutter, therefore tells
 * a frame from before a seek or restart from a current one. Opening comes first; receiving begins
 * with the start command.
 */
#include "remote/play_file.h"

#include <cstring>
#include <new>
#include <vector>

#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "player/player.h"
#include "profile/net_client_profile.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/file.h"
#include "vx/presenter.h"

namespace vx {
namespace {
// A snapshot buffer larger than this is not taken (a picture of 8192 x 8192).
constexpr u64 kMaxCaptureBytes = u64{8192} * 8192 * 3 + 56;
}  // namespace

CPlayServerFile::CPlayServerFile(const RemoteEndpoint& endpoint, const char* name, bool show,
                                 WindowId window)
    : CServerRecData(endpoint, name), show_(show), window_(window) {}

CPlayServerFile::~CPlayServerFile() { Stop(); }

// Stays false until a file header has arrived, because the player is built from its format, and
// stays false for an object created without show.
bool CPlayServerFile::has_player() const {
  MutexGuard hold(lock_);
  return player_ != nullptr;
}

bool CPlayServerFile::saving() const {
  MutexGuard hold(lock_);
  return writer_ != nullptr;
}

// Clears the position and the frames and opens the file, but starts no flow; that is left to
// Control with kPlayStart.
int CPlayServerFile::OpenFile() {
  MutexGuard hold(lock_);
  played_ms_ = 0;
  ResetFrames();
  end_ = false;
  end_notice_.Rearm();
  first_timestamp_ = 0;
  have_first_ = false;
  return Open();
}

// The stop event stays set afterwards, so OnData drops whatever still comes until SetName or a new
// start resets it.
void CPlayServerFile::Stop() {
  // The receive thread may wait for the lock in a callback or in the throttle: neither is held.
  stop_event_.Set();
  Close();
  MutexGuard hold(lock_);
  end_notice_.Suppress();  // stopped before the player had shown the end: no end message
  player_.reset();
  writer_.reset();
}

// The old flow is closed before the counters are cleared, so a late frame of the old file cannot
// write them again. The event is then reset, or OnData would drop the data of the next flow.
int CPlayServerFile::SetName(const char* name) {
  stop_event_.Set();
  Close();
  stop_event_.Reset();
  MutexGuard hold(lock_);
  played_ms_ = 0;
  ResetFrames();
  end_ = false;
  end_notice_.Rearm();
  have_first_ = false;
  last_second_ = 0;
  return SetFileName(name);
}

// The speed is kept even without a player, and RebuildPlayer applies it to the next one. No lock
// is taken here; Control calls this with the lock held.
int CPlayServerFile::SetSpeed(double speed) {
  speed_ = speed;
  return player_ ? player_->SetSpeed(speed) : 0;
}

// Start and stop are handled before the lock is taken, since they end the receive thread and that
// thread may be waiting for the lock. The other codes run under it.
int CPlayServerFile::Control(int code, int value, int* out) {
  if (code == kPlayStart) {
    // A flow already running starts again from the first block.
    stop_event_.Set();
    // Only the thread is ended: unlike Stop, a restart keeps the player and a saving in progress.
    StopThread();
    stop_event_.Reset();
    {
      MutexGuard hold(lock_);
      played_ms_ = 0;
      ResetFrames();
      end_ = false;
      end_notice_.Rearm();
      have_first_ = false;
      last_second_ = 0;
    }
    return StartReceive();
  }
  if (code == kPlayStop) {
    Stop();
    return 0;
  }
  MutexGuard hold(lock_);
  switch (code) {
    case kPlayPause: return player_ ? player_->Pause() : ERR_FAIL;
    case kPlayResume: return player_ ? player_->Resume() : ERR_FAIL;
    case kPlayFast: return value > 0 ? SetSpeed(value) : ERR_PARAM;
    // A value of 4 plays at 0.25 here and at 4.0 in the fast case. Refusing 0 also avoids a
    // division by zero.
    case kPlaySlow: return value > 0 ? SetSpeed(1.0 / value) : ERR_PARAM;
    case kPlayNormal: return SetSpeed(1.0);
    case kPlayCrawl: return SetSpeed(0.05);
    case kPlaySoundOn:
    case kPlaySoundOff:
      // Sound and volume are kept for the next player, so setting them succeeds without one, while
      // pause and resume need a player.
      sound_ = code == kPlaySoundOn ? 1 : 0;
      return player_ ? player_->EnableAudio(sound_) : 0;
    case kPlaySetVolume:
      if (value < 0 || value > 10000) return ERR_PARAM;
      volume_ = value;
      return player_ ? player_->SetVolume(value) : 0;
    case kPlayGetVolume:
      if (!out) return ERR_PARAM;
      *out = volume_;
      return 0;
    case kPlaySeek: {
      if (value < 0) return ERR_PARAM;
      int result = SeekTime(static_cast<u32>(value));
      if (result != 0) return result;
      // Frames cut before the seek must not follow it: the reset also raises the generation, which
      // makes OnData drop a frame it is working on. The first timestamp is kept, so positions
      // still count from the first frame. After a failed seek none of this is touched.
      ResetFrames();
      end_ = false;
      end_notice_.Rearm();
      if (player_) result = player_->ResetStream();
      return result;
    }
    // Milliseconds since the first frame, or -1 once the input has ended.
    case kPlayGetPos:
      if (!out) return ERR_PARAM;
      *out = end_ ? -1 : static_cast<int>(played_ms_);
      return 0;
    case kPlayGetSeconds:
      if (!out) return ERR_PARAM;
      *out = static_cast<int>(header().duration / 1000);
      return 0;
    default: return ERR_PARAM;
  }
}

void CPlayServerFile::SetMessageWindow(u32 message, WindowId window) {
  MutexGuard hold(lock_);
  message_ = message;
  message_window_ = window;
  // The handle is passed as it is now, so it has to be set before this call.
  end_notice_.SetTarget(window, message, reinterpret_cast<std::uintptr_t>(handle_));
}

void CPlayServerFile::SetPlayCallback(PlayDataCallback callback, std::uintptr_t user) {
  // Returns once a call under way has returned (at once from inside it).
  play_callback_.SetWith(callback, user, [&] {
    MutexGuard hold(lock_);
    // Makes the new callback receive the format before its first frame.
    format_sent_ = false;
  });
}

int CPlayServerFile::SaveFile(int type, const char* path, RecordCallback callback,
                              std::uintptr_t user) {
  int result = 0;
  // The writer and its callback change as one, under the callback's lock.
  record_callback_.SetWith(callback, user, [&] {
    MutexGuard hold(lock_);
    writer_.reset();
    // Marks a new saving, so an answer the record callback gave for the previous one is not
    // applied to it.
    ++save_serial_;
    if (type == kRecordAsf)
      writer_.reset(CreateMediaFile(MediaFileKind::kAsf, this, AsfAudioSet{false}));
    else if (type == kRecordVxr)
      writer_.reset(CreateMediaFile(MediaFileKind::kVxr, this));
    // Reached when the writer could not be created and also for a type that is neither of the two.
    // An earlier saving has ended by now in both cases.
    if (!writer_) {
      result = ERR_NOMEM;
      return;
    }
    record_ = RecordInfo{};
    char name[sizeof record_.file_name] = {};
    // A longer path is cut and still ends in zero, because the buffer starts zeroed and its last
    // byte is not written. A null path gives an empty name.
    if (path) std::strncpy(name, path, sizeof name - 1);
    std::memcpy(record_.file_name, name, sizeof name);
    writer_->SetStreams(&header_copy_.format);
    result = writer_->OpenWrite(1, name, record_.file_name);
    if (result != 0) writer_.reset();
  });
  return result;
}

// Succeeds also when nothing is being saved.
int CPlayServerFile::StopSave() {
  // Returns once a record callback under way has returned (at once from inside it).
  record_callback_.SetWith(nullptr, 0, [&] {
    MutexGuard hold(lock_);
    writer_.reset();
  });
  return 0;
}

int CPlayServerFile::CaptureImage(int type, int quality, const char* path) {
  MutexGuard hold(lock_);
  if (!player_) return ERR_FAIL;
  if (!path) return ERR_PARAM;
  AvFormat current = player_->GetAvFormat();
  // While the player does not know a picture size, the one from the file header is used.
  if (!current.width || !current.height) current = header_copy_.format;
  // Three bytes a pixel plus 56, worked out in 64 bits: 1920 x 1080 gives 6220856. The limit below
  // also makes the later cast to 32 bits lossless.
  const u64 size = u64{current.width} * current.height * 3 + 56;
  if (size > kMaxCaptureBytes) return ERR_NOMEM;
  std::vector<u8> buffer;
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return ERR_NOMEM;
  }
  // Goes in as the room in the buffer and comes back as the number of bytes to write.
  u32 length = static_cast<u32>(size);
  const int result = player_->CaptureImage(type, quality, buffer.data(), &length);
  if (result != 0) return result;
  // The file is created only after the picture was taken, so a failed capture does not empty an
  // existing file.
  File file;
  if (file.Open(path, File::kWrite, File::kShareNone, File::Disposition::CreateAlways) !=
      FileError::Ok)
    return ERR_OPEN_FILE;
  return file.Write(buffer.data(), length) ? 0 : ERR_OPEN_FILE;
}

int CPlayServerFile::SetDisplayWnd(WindowId window, CVideoDisplay* display) {
  MutexGuard hold(lock_);
  // A null display means the main one; its window is kept for the next player.
  if (!display) window_ = window;
  if (player_) player_->SetDisplayWnd(window, display);
  return 0;
}

int CPlayServerFile::RefreshWnd(CVideoDisplay* display) {
  MutexGuard hold(lock_);
  if (player_) player_->RefreshWnd(display);
  return 0;
}

int CPlayServerFile::SetDisplayRect(const ScreenRect* rect, CVideoDisplay* display) {
  MutexGuard hold(lock_);
  if (player_) player_->SetDisplayRect(rect, display);
  return 0;
}

int CPlayServerFile::AddDisplayWnd(WindowId window, CVideoDisplay** out) {
  MutexGuard hold(lock_);
  if (!player_) return ERR_FAIL;
  return player_->AddDisplayWnd(window, out);
}

int CPlayServerFile::RemoveDisplayWnd(CVideoDisplay* display) {
  MutexGuard hold(lock_);
  if (!player_) return ERR_FAIL;
  return player_->RemoveDisplayWnd(display);
}

// Flip and mirror of the main display (display null) are kept for the next player.
int CPlayServerFile::SetDisplayFlag(int CPlayServerFile::*kept, int (CPlayer::*set)(int, CVideoDisplay*),
                                    int on, CVideoDisplay* display) {
  MutexGuard hold(lock_);
  // The member pointer selects flip or mirror, so both share this body. The kept value is reduced
  // to 0 or 1.
  if (!display) this->*kept = on ? 1 : 0;
  if (player_) ((*player_).*set)(on, display);
  return 0;
}

// A player answers for the display asked about. Without one the kept value of the main display is
// returned, whichever display was given.
int CPlayServerFile::GetDisplayFlag(int CPlayServerFile::*kept, int (CPlayer::*get)(int*, CVideoDisplay*),
                                    int* on, CVideoDisplay* display) {
  MutexGuard hold(lock_);
  if (!on) return ERR_PARAM;
  if (player_) return ((*player_).*get)(on, display);
  *on = this->*kept;
  return 0;
}

int CPlayServerFile::SetVerticalFlip(int on, CVideoDisplay* display) {
  return SetDisplayFlag(&CPlayServerFile::vertical_flip_, &CPlayer::SetVerticalFlip, on, display);
}

int CPlayServerFile::GetVerticalFlip(int* on, CVideoDisplay* display) {
  return GetDisplayFlag(&CPlayServerFile::vertical_flip_, &CPlayer::GetVerticalFlip, on, display);
}

int CPlayServerFile::SetHorizontalMirror(int on, CVideoDisplay* display) {
  return SetDisplayFlag(&CPlayServerFile::horizontal_mirror_, &CPlayer::SetHorizontalMirror, on, display);
}

int CPlayServerFile::GetHorizontalMirror(int* on, CVideoDisplay* display) {
  return GetDisplayFlag(&CPlayServerFile::horizontal_mirror_, &CPlayer::GetHorizontalMirror, on, display);
}

int CPlayServerFile::SetEnhance(int on) {
  MutexGuard hold(lock_);
  // Kept for RebuildPlayer, so the choice also holds when it is made before a player exists.
  enhance_ = on ? 1 : 0;
  if (player_) player_->SetEnhance(enhance_);
  return 0;
}

int CPlayServerFile::GetEnhance(int* on) {
  MutexGuard hold(lock_);
  if (!on) return ERR_PARAM;
  *on = player_ ? player_->GetEnhance() : enhance_;
  return 0;
}

// Without a player nothing is held back, so a recording that is only saved runs as fast as it
// arrives.
bool CPlayServerFile::Throttled() {
  MutexGuard hold(lock_);
  if (!player_) return false;
  i32 queued = 0, minimum = 0, maximum = 0;
  player_->GetBuffer(&queued, &minimum, &maximum);
  return queued > kThrottleFrames;
}

void CPlayServerFile::OnSeekSatisfied() {
  MutexGuard hold(lock_);
  ResetFrames();
}

// Call with the lock held. The raised generation tells OnData and HandleFrame, which release the
// lock between steps, that the frame in their hands is out of date.
void CPlayServerFile::ResetFrames() {
  frames_.Reset();
  ++frames_generation_;
}

// Null data marks the end of the input. Other blocks may end in the middle of a frame; the cutter
// joins them.
void CPlayServerFile::OnData(const u8* data, u32 length, u32 flag) {
  if (!data) {
    OnEnd();
    return;
  }
  // Held back without the lock, so a stop is never kept waiting by it. Its waits are the
  // designed clock's, so a test says when one runs out.
  while (Throttled()) {
    if (!DesignedClock().SleepUnless(DesignedWait(kThrottleWaitMs), stop_event_) || Stopping())
      return;
  }
  // Catches a stop that came while the flow was not being throttled.
  if (stop_event_.IsSet()) return;
  bool appended = false;
  u32 generation = 0;
  {
    MutexGuard hold(lock_);
    // The header is taken off the front of the block and the remaining bytes are frame data.
    // OnHeader empties the cutter, so it has to run before Append.
    if (flag == 1 && length >= sizeof(VxrHeader)) {
      OnHeader(data);
      data += sizeof(VxrHeader);
      length -= sizeof(VxrHeader);
    }
    // Read after OnHeader may have raised it and under the same lock as Append, so the number
    // belongs to these bytes.
    generation = frames_generation_;
    appended = length && frames_.Append(data, length);
  }
  if (!appended) return;
  // Each frame is taken from the cutter under the lock and handed out from a copy without it.
  std::vector<u8> frame;
  for (;;) {
    {
      MutexGuard hold(lock_);
      // The lock was free while the last frame was handed out; a seek or restart in that time has
      // emptied the cutter.
      if (frames_generation_ != generation) return;
      FrameHead head;
      const u8* body;
      if (!frames_.Next(&head, &body)) {
        frames_.Compact();
        return;
      }
      // The body directly follows its head in the cutter's buffer, so stepping back by one head
      // yields the whole frame. It is copied because a reset may discard the buffer once the lock
      // is released.
      const u8* whole = body - sizeof(FrameHead);
      frame.assign(whole, whole + sizeof(FrameHead) + static_cast<u32>(head.video_length) +
                              head.audio_length);
    }
    if (!HandleFrame(frame, generation)) return;
  }
}

void CPlayServerFile::OnEnd() {
  MutexGuard hold(lock_);
  // From here kPlayGetPos answers -1, even while the player still has frames to show.
  end_ = true;
  // The position messages are done; the -1 follows once the player has shown what it holds
  // (at once without one).
  if (message_window_ && message_) last_second_ = -1;
  end_notice_.InputEnded(show_ ? player_.get() : nullptr);
}

void CPlayServerFile::PostPosition(i32 second) {
  PostWindowMessage(message_window_, message_, reinterpret_cast<std::uintptr_t>(handle_),
                    static_cast<std::intptr_t>(second));
  // Remembered so that HandleFrame posts once per second and not once per frame.
  last_second_ = second;
}

// Call with the lock held and at least a whole header in data. The player survives a header with
// the same video code and size, but a change from 1280 x 720 to 1920 x 1080 rebuilds it. Without
// show there is no player, so each header takes the rebuild branch and the format is sent again.
void CPlayServerFile::OnHeader(const u8* data) {
  const VxrHeader previous = header_copy_;
  const bool had = have_header_;
  std::memcpy(&header_copy_, data, sizeof header_copy_);
  have_header_ = true;
  const AvFormat& now = header_copy_.format;
  const AvFormat& was = previous.format;
  if (!player_ || !had || now.video_fourcc != was.video_fourcc || now.width != was.width ||
      now.height != was.height) {
    RebuildPlayer();
    // The play callback is told before the next frame (outside the lock: an open holds it).
    format_sent_ = false;
  }
  // Part of a frame left from before the header must not be joined to the bytes after it.
  ResetFrames();
}

void CPlayServerFile::RebuildPlayer() {
  if (!show_) return;
  // The old player goes before the new one is made on the same window. If that fails, player_
  // stays null and the flow goes on without a picture.
  player_.reset();
  std::unique_ptr<CPlayer> player;
  try {
    const EngineProfile& profile = endpoint().profile ? *endpoint().profile : NetClientProfile();
    player = std::make_unique<CPlayer>(profile, window_, CPlayer::kPacingFile);
  } catch (...) {
    return;
  }
  player->SetHandle(reinterpret_cast<std::uintptr_t>(handle_));
  end_notice_.Attach(*player);
  player->SetEnhance(enhance_);
  player->SetAvFormat(&header_copy_.format);
  player->OpenStream();
  player->SetBuffer(20, 200);
  // A new player knows nothing of earlier calls, so the kept sound, volume, flip, mirror and speed
  // are applied before it starts.
  player->EnableAudio(sound_);
  player->SetVolume(volume_);
  player->SetVerticalFlip(vertical_flip_, nullptr);
  player->SetHorizontalMirror(horizontal_mirror_, nullptr);
  if (speed_ != 1.0) player->SetSpeed(speed_);
  player->Start();
  player_ = std::move(player);
}

// Returns false when the frame has become out of date, which ends the loop in OnData. The
// generation is checked again after each callback, since a callback runs without the lock and the
// position may change meanwhile.
bool CPlayServerFile::HandleFrame(const std::vector<u8>& frame, u32 generation) {
  FrameHead head;
  std::memcpy(&head, frame.data(), sizeof head);
  const u8* data = frame.data() + sizeof head;
  const u32 video = static_cast<u32>(head.video_length);
  const u32 size = static_cast<u32>(frame.size());
  // The record callback is asked at each key frame; its answer is applied under the lock, to
  // the same saving only.
  bool ask = false;
  RecordInfo answer{};
  u32 serial = 0;
  // Asking only at key frames means that a file the callback switches to begins with a key frame.
  if (record_callback_.IsSet() && head.key_frame) {
    MutexGuard hold(lock_);
    ask = writer_ != nullptr;
    answer = record_;
    serial = save_serial_;
  }
  int refused = 0;
  if (ask)
    ask = record_callback_.Invoke([&](RecordCallback callback, std::uintptr_t user) {
      refused = callback(handle_, &answer, &head, user);
    });
  {
    MutexGuard hold(lock_);
    if (frames_generation_ != generation) return false;
    // Without a question the frame is simply written. With one, the serial must still match, so a
    // saving begun during the callback does not get this frame or the old answer.
    if (writer_ && (!ask || serial == save_serial_))
      SaveFrame(head, data, ask ? &answer : nullptr, refused);
  }
  bool stale = false;
  play_callback_.Invoke([&](PlayDataCallback callback, std::uintptr_t user) {
    bool send_format = false;
    AvFormat format;
    {
      MutexGuard hold(lock_);
      // Tested inside Invoke, immediately before the user's callback is called, as the position
      // may have changed since the last check.
      stale = frames_generation_ != generation;
      if (stale) return;
      send_format = !format_sent_;
      format = header_copy_.format;
      format_sent_ = true;
    }
    // Code 1 carries the format and code 0 the whole frame, its head included.
    if (send_format)
      callback(handle_, 1, reinterpret_cast<const u8*>(&format), sizeof format, user);
    callback(handle_, 0, frame.data(), size, user);
  });
  if (stale) return false;
  MutexGuard hold(lock_);
  if (frames_generation_ != generation) return false;
  if (show_ && player_)
    player_->InputOneFrame(head.key_frame, data, video, data + video, head.audio_length,
                           head.timestamp, head.width, head.height, 0);
  // A first frame stamped 0 is a first frame too.
  if (!have_first_) {
    have_first_ = true;
    first_timestamp_ = head.timestamp;
    return true;
  }
  // With a first frame stamped 5000, one stamped 5400 is in second 0 and one stamped 7500 gives
  // 2500 ms, so second 2. After a start last_second_ is 0, so the first of these posts nothing and
  // the second posts 2.
  played_ms_ = head.timestamp - first_timestamp_;
  const i32 second = static_cast<i32>(played_ms_ / 1000);
  if (second != last_second_ && message_window_ && message_) PostPosition(second);
  return true;
}

// Call with the lock held and a writer present. A null answer means that the callback was not
// asked about this frame.
void CPlayServerFile::SaveFrame(const FrameHead& head, const u8* data, const RecordInfo* answer,
                                int refused) {
  if (answer) {
    if (refused) {
      // A refusal ends the saving, and this frame is not written.
      writer_.reset();
      return;
    }
    // What the callback may change: a switch to the file it names.
    record_.new_file = answer->new_file;
    std::memcpy(record_.file_name, answer->file_name, sizeof record_.file_name);
    record_.file_name[sizeof record_.file_name - 1] = 0;
    if (record_.new_file) {
      // Cleared so that the next question does not start out as a request to switch. The counters
      // start again because they describe one file.
      record_.new_file = 0;
      record_.first_timestamp = 0;
      record_.bytes_written = 0;
      record_.duration = 0;
      record_.start_time = LocalTimeNow();
      writer_->CloseWrite();
      char name[sizeof record_.file_name];
      std::memcpy(name, record_.file_name, sizeof name);
      name[sizeof name - 1] = 0;
      writer_->SetStreams(&header_copy_.format);
      // The previous file is already closed here, so a failure ends the saving.
      if (writer_->OpenWrite(1, name, record_.file_name) != 0) {
        writer_.reset();
        return;
      }
    }
  }
  const u32 video = static_cast<u32>(head.video_length);
  // A failed write leaves the counters alone and the saving goes on with the next frame.
  if (writer_->WriteFrame(data, video, data + video, head.audio_length, head.timestamp,
                          head.key_frame, head.width, head.height) != 0)
    return;
  // Zero stands for no timestamp yet. With a first frame at 4000, one at 9000 gives a duration of
  // 5000.
  if (record_.first_timestamp == 0)
    record_.first_timestamp = head.timestamp;
  else
    record_.duration = head.timestamp - record_.first_timestamp;
  // Counts video and audio bytes only, not the frame heads.
  record_.bytes_written += video + head.audio_length;
}

// --- the JPEG view ---

int CPlayServerJpg::Init() {
  const int result = Open();
  if (result != 0) return result;
  return StartReceive();
}

// Blocks are collected until null data marks the end, and only then is the picture drawn.
void CPlayServerJpg::OnData(const u8* data, u32 length, u32 flag) {
  (void)flag;
  if (data)
    AppendData(data, length);
  else
    Draw();
}

void CPlayServerJpg::OnNewFile() {
  CServerJpgData::OnNewFile();
  MutexGuard hold(lock_);
  picture_.Free();
  loaded_ = false;
  // Without this reset GetInfo would no longer wait for the picture of the new file.
  loaded_event_.Reset();
  width_ = height_ = 0;
}

void CPlayServerJpg::SetWindow(WindowId window) {
  MutexGuard hold(lock_);
  window_ = window;
  // Draw takes the lock again while it is held here, so the lock has to be one that a thread can
  // take twice.
  Draw();
}

void CPlayServerJpg::Draw() {
  MutexGuard hold(lock_);
  // Only a picture that came whole is shown (and counts as loaded).
  if (!Complete()) return;
  // Decoded once; later draws, such as after a change of window, reuse the loaded picture.
  if (!picture_.loaded()) picture_.Load(image().data(), file_size(), &width_, &height_);
  PresentStretched(picture_, window_);
  // Set before the event, so a thread woken in GetInfo finds it true.
  loaded_ = true;
  loaded_event_.Set();
}

int CPlayServerJpg::GetInfo(i32* width, i32* height) {
  // Waits at most kInfoSteps times kInfoStepMs, and without the lock, which Draw needs to finish
  // the picture.
  for (int step = 0; step < kInfoSteps && !loaded_; ++step)
    loaded_event_.Wait(DesignedWait(kInfoStepMs));
  if (!loaded_) return ERR_FAIL;
  MutexGuard hold(lock_);
  if (width) *width = width_;
  if (height) *height = height_;
  return 0;
}

}  // namespace vx
