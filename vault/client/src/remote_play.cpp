// Playback of a remote record file in a window, and a remote picture shown in a window.
#include <sys/socket.h>

#include <cstring>
#include <new>

#include "jpeg/bmp_snapshot.h"
#include "profile/record_client_profile.h"
#include "remote_session.h"
#include "vx/designed_wait.h"

namespace vx::vault {

namespace {
// Playback holds back while its player buffers more frames than this.
constexpr i32 kHoldBackFrames = 40;
constexpr u32 kHoldBackStepMs = 100;
// Pictures larger than this are not taken (the record server serves none larger).
constexpr u32 kMaxPictureBytes = 64u << 20;
}  // namespace

// --- CRemotePlay --------------------------------------------------------------------------

CRemotePlay::~CRemotePlay() {
  // The stream thread may be sleeping in the hold-back loop of OnData, so it is woken before it is
  // stopped. The lock is taken after that, since the thread may need it to finish.
  stop_.Set();
  StopStream();
  MutexGuard hold(lock_);
  end_notice_.Suppress();
  player_.reset();
}

// Called with the lock held, at the first frame and whenever the picture size changes. Sound,
// volume and speed live in this object and are applied to each new player, so settings made
// earlier survive. If creation fails, player_ stays null, and its users test for that.
int CRemotePlay::MakePlayer() {
  player_.reset();
  try {
    player_ = std::make_unique<CPlayer>(RecordClientProfile(), window_, CPlayer::kPacingFile);
  } catch (...) {
    return ERR_NOMEM;
  }
  ++players_made_;
  player_->SetHandle(reinterpret_cast<std::uintptr_t>(handle_));
  end_notice_.Attach(*player_);
  player_->SetAvFormat(&format_);
  player_->OpenStream();
  player_->SetBuffer(20, 200);
  player_->EnableAudio(sound_ ? 1 : 0);
  player_->SetVolume(volume_);
  player_->Start();
  if (speed_ != 1.0) player_->SetSpeed(speed_);
  return 0;
}

// Runs on the stream thread. Blocking here slows the server as well, because the next read is
// requested from Frame: with 41 frames queued it waits in 100 ms steps, with 40 it goes on.
// Without a player there is nothing to wait for.
void CRemotePlay::OnData(const u8* data, u32 length, bool first) {
  // Flow control, outside the lock so that Control can run meanwhile.
  for (;;) {
    if (stop_.IsSet()) return;
    i32 queued = 0;
    {
      MutexGuard hold(lock_);
      if (!player_) break;
      i32 minimum = 0, maximum = 0;
      player_->GetBuffer(&queued, &minimum, &maximum);
    }
    if (queued <= kHoldBackFrames) break;
    if (stop_.Wait(kHoldBackStepMs)) return;
  }
  MutexGuard hold(lock_);
  // Null data marks the end of the file. The player may still hold frames, so the notice is told
  // that input has ended and is given the player.
  if (!data) {
    ended_ = true;
    end_notice_.InputEnded(player_.get());
    return;
  }
  if (broken_) return;
  if (first && length >= sizeof(FrameHead)) {
    FrameHead head;
    std::memcpy(&head, data, sizeof head);
    // The size comes from the frame head, so the player is made here and not at the start. The
    // format is updated first because MakePlayer hands it over.
    if (!size_known_ || head.width != format_.width || head.height != format_.height) {
      format_.width = head.width;
      format_.height = head.height;
      size_known_ = true;
      MakePlayer();
    }
    assembly_.Drop();  // a frame starts here
  }
  if (!assembly_.Take(data, length, [this](const FrameHead& head, const u8* video, const u8* audio) {
        Frame(head, video, audio);
      })) {
    // A frame larger than the engine takes: the session is broken.
    broken_ = true;
    ::shutdown(fd(), SHUT_RDWR);
  }
}

// Called from the assembly with the lock held. Each frame taken asks for one more read, which
// keeps data coming; without the SendRead at the end playback would stall.
void CRemotePlay::Frame(const FrameHead& head, const u8* video, const u8* audio) {
  if (player_)
    player_->InputOneFrame(head.key_frame, video, u32(head.video_length), audio, head.audio_length,
                           head.timestamp, head.width, head.height, 0);
  if (!have_first_) {
    have_first_ = true;
    first_timestamp_ = head.timestamp;
  }
  elapsed_ = head.timestamp - first_timestamp_;
  const i64 second = elapsed_ / 1000;
  // One message per change of second: 2500 ms after the first frame posts 2. last_second_ moves
  // only when a message is posted, so a window set later gets the current second with the next
  // frame.
  if (second != last_second_ && message_ && message_window_) {
    last_second_ = second;
    PostWindowMessage(message_window_, message_, reinterpret_cast<std::uintptr_t>(handle_),
                      std::intptr_t(second));
  }
  SendRead();
}

// Ends the player's input as a normal end would, but leaves ended_ alone, so code 14 keeps
// returning the last position and not -1.
void CRemotePlay::OnLost() {
  MutexGuard hold(lock_);
  end_notice_.InputEnded(player_.get());
}

int CRemotePlay::SetMsgHWnd(u32 message, WindowId window) {
  MutexGuard hold(lock_);
  message_ = message;
  message_window_ = window;
  end_notice_.SetTarget(window, message, reinterpret_cast<std::uintptr_t>(handle_));
  return 0;
}

int CRemotePlay::CaptureImage(int type, int quality, const char* file) {
  if (!file) return ERR_PARAM;
  MutexGuard hold(lock_);
  if (!player_) return ERR_FAIL;
  // A capacity of zero is refused before anything is allocated or captured.
  const std::size_t capacity = BmpSnapshotSize(int(format_.width), int(format_.height));
  if (capacity == 0) return ERR_FAIL;
  std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[capacity]);
  if (!buffer) return ERR_NOMEM;
  // Goes in as the room available and comes back as the number of bytes to write.
  u32 size = u32(capacity);
  const int captured = player_->CaptureImage(type, quality, buffer.get(), &size);
  if (captured != 0) return captured;
  File out;
  if (out.Open(file, File::kWrite, File::kShareNone, File::Disposition::CreateAlways) != FileError::Ok)
    return ERR_CONNECT;  // -8: file not created
  return out.Write(buffer.get(), size) ? 0 : ERR_CONNECT;
}

int CRemotePlay::Control(u32 code, int value, int* out) {
  if (code == 2) {
    // The stream thread may wait for the lock: it is ended before the lock is taken.
    stop_.Set();
    StopStream();
    MutexGuard hold(lock_);
    end_notice_.Suppress();  // stopped before the player had shown the end: no end message
    player_.reset();
    return 0;
  }
  MutexGuard hold(lock_);
  switch (code) {
    case 1:
      if (!assembly_.Prepare()) return ERR_NOMEM;
      elapsed_ = 0;
      // The next frame becomes the new zero point for the elapsed time.
      have_first_ = false;
      ended_ = false;
      end_notice_.Rearm();
      return SendRead();
    case 3:
      return player_ ? player_->Pause() : ERR_FAIL;
    case 4:
      return player_ ? player_->Resume() : ERR_FAIL;
    case 5:
    case 6:
      if (value <= 0) return ERR_PARAM;
      // A value of 4 gives 4.0 with code 5 and 0.25 with code 6; the test above rules out division
      // by zero. The speed is kept even without a player, and MakePlayer applies it later.
      speed_ = code == 5 ? double(value) : 1.0 / value;
      break;
    case 7:
      speed_ = 1.0;
      break;
    case 8:
      speed_ = 0.05;
      break;
    case 9:
    case 10:
      sound_ = code == 9;
      if (player_) player_->EnableAudio(sound_ ? 1 : 0);
      return 0;
    case 11:
      volume_ = value;
      if (player_) player_->SetVolume(volume_);
      return 0;
    case 12:
      if (!out) return ERR_PARAM;
      *out = volume_;
      return 0;
    case 13: {
      if (value < 0) return ERR_PARAM;
      // The lock is held throughout, so data from the new position cannot reach OnData before the
      // old partial frame is dropped. have_first_ stays set, so elapsed time still counts from the
      // first frame of playback.
      const int sought = Seek(u32(value));
      if (sought != 0) return sought;
      assembly_.Drop();
      ended_ = false;
      end_notice_.Rearm();
      if (player_) player_->ResetStream();
      return 0;
    }
    case 14:
      // Milliseconds since the first frame, or -1 once the end of data has arrived.
      if (!out) return ERR_PARAM;
      *out = ended_ ? -1 : int(elapsed_);
      return 0;
    case 15:
      if (!out) return ERR_PARAM;
      *out = int(entry_.duration / 1000);
      return 0;
    default:
      return 0;
  }
  // The speed codes.
  if (player_) player_->SetSpeed(speed_);
  return 0;
}

// --- CRemotePicture -----------------------------------------------------------------------

CRemotePicture::~CRemotePicture() { StopStream(); }

int CRemotePicture::Control(u32 code, int, int*) {
  if (code != 1) return ERR_FAIL;
  MutexGuard hold(lock_);
  // The size comes from the server, so it is limited before memory is reserved for it.
  if (entry_.size > kMaxPictureBytes) return ERR_NOMEM;
  try {
    if (buffer_.size() < entry_.size) buffer_.resize(entry_.size);
  } catch (...) {
    return ERR_NOMEM;
  }
  position_ = 0;
  done_ = false;
  return SendRead();
}

// Chunks are gathered until null data triggers the drawing.
void CRemotePicture::OnData(const u8* data, u32 length, bool first) {
  MutexGuard hold(lock_);
  if (!data) {
    Draw();
    done_ = true;
    return;
  }
  if (first) position_ = 0;
  // Extra bytes are cut off: with an entry of 100000 bytes and 99000 held, a chunk of 4096 adds
  // 1000. position_ therefore stays within the buffer and the subtraction cannot wrap.
  const std::size_t room = std::min<std::size_t>(entry_.size, buffer_.size()) - position_;
  const std::size_t n = std::min<std::size_t>(length, room);
  if (n) std::memcpy(buffer_.data() + position_, data, n);
  position_ += n;
}

// Loads the bytes that arrived, not the announced size; with none, nothing is drawn.
void CRemotePicture::Draw() {
  CMemPicture picture;
  if (position_ && picture.Load(buffer_.data(), u32(position_), nullptr, nullptr))
    PresentStretched(picture, window_);
}

}  // namespace vx::vault
