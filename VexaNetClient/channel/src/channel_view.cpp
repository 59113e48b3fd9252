// The link's own player: made from the link's view settings, fed by the receive thread, and
// reached by the caller's view, display, sound and snapshot calls.
//
// The link's lock guards the player's existence and the settings. Calls that may wait for the
// play thread (everything touching a display, which draws under its own lock, and the draw
// callback inside it) run outside the link's lock on a counted reference, so a draw callback
// may call the link without a deadlock; a dropped player is deleted once those calls are done.
#include <cstring>
#include <limits>
#include <vector>

#include "channel/net_channel.h"
#include "jpeg/bmp_snapshot.h"
#include "jpeg/jpeg_encoder.h"
#include "protocol/packet.h"
#include "vx/file.h"

namespace vx {

void VX_STDCALL CNetChannel::OnPictureSize(i32 width, i32 height, std::uintptr_t link) {
  auto* self = reinterpret_cast<CNetChannel*>(link);
  const u16 size[4] = {u16(width), u16(height), u16(self->stream_), 0};
  self->host_.PostServerMessage(MSG_PICTURE_SIZE, size, sizeof size, self->channel_);
}

namespace {

// The stored settings a new player takes, and that one made while they moved takes again.
// Called outside the link's lock: the display setters take the displays' locks.
void ApplyViewSettings(CPlayer& player, const ChannelViewSettings& view) {
  player.SetDisplayWnd(view.window, nullptr);
  player.SetEnhance(view.enhance);
  player.SetBuffer(i32(view.buffer_count), i32(view.buffer_max));
  player.EnableAudio(view.audio);
  player.SetVolume(i32(view.volume));
  player.SetVerticalFlip(view.vertical_flip, nullptr);
  player.SetHorizontalMirror(view.horizontal_mirror, nullptr);
  player.SetDisplayRect(view.use_rect ? &view.rect : nullptr, nullptr);
  player.SetDrawCallBack(view.draw, view.draw_user, nullptr);
  player.SetYUVCallBack(view.yuv, view.yuv_user);
}

bool SameViewSettings(const ChannelViewSettings& a, const ChannelViewSettings& b) {
  return a.window == b.window && a.buffer_count == b.buffer_count &&
         a.buffer_max == b.buffer_max && a.vertical_flip == b.vertical_flip &&
         a.horizontal_mirror == b.horizontal_mirror && a.enhance == b.enhance &&
         a.audio == b.audio && a.volume == b.volume && a.use_rect == b.use_rect &&
         (!a.use_rect || std::memcmp(&a.rect, &b.rect, sizeof a.rect) == 0) && a.draw == b.draw &&
         a.draw_user == b.draw_user && a.yuv == b.yuv && a.yuv_user == b.yuv_user;
}

}  // namespace

// The player is made and started outside the link's lock (its displays take their own locks,
// and a draw callback of the link's players may take the link's), then put in place under it.
// Settings changed meanwhile are passed on before; a player made while another was put in
// place, or while the view went off, is dropped again.
bool CNetChannel::EnsurePlayer() {
  ChannelViewSettings view;
  AvFormat format;
  {
    MutexGuard hold(lock_);
    if (!view_.view || player_) return true;
    view = view_;
    format = format_;
  }
  if (!IsWindow(view.window)) return false;
  // A player made here might have to be deleted again, which waits for its play thread.
  if (CVideoDisplay::InDrawCallback()) return false;
  const EngineProfile* profile = host_.PlayerProfile();
  if (!profile) return true;  // a library without a player of its own still receives
  std::shared_ptr<CPlayer> player;
  try {
    player = std::make_shared<CPlayer>(*profile, view.window, CPlayer::kPacingLive);
  } catch (...) {
    return false;
  }
  if (player->OpenStream() != 0) return false;
  if (player->SetAvFormat(&format) != 0) return false;
  ApplyViewSettings(*player, view);
  player->SetSizeChangeCallback(OnPictureSize, reinterpret_cast<std::uintptr_t>(this));
  if (player->Start() != 0) return false;
  for (int round = 0;; ++round) {
    {
      MutexGuard hold(lock_);
      if (player_ || !view_.view) break;  // another one came first, or the view went off
      if (round >= kSettleRounds || SameViewSettings(view, view_)) {
        player_ = std::move(player);
        NoteConsumers();
        return true;
      }
      view = view_;
    }
    ApplyViewSettings(*player, view);
  }
  player.reset();  // outside the lock: deleting it waits for its play thread
  return true;
}

std::shared_ptr<CPlayer> CNetChannel::Player() const {
  MutexGuard hold(lock_);
  return player_;
}

bool CNetChannel::DropPlayer() {
  std::shared_ptr<CPlayer> old;
  {
    MutexGuard hold(lock_);
    if (!player_) return true;
    // Its destructor waits for the play thread, which is the caller here.
    if (player_->IsPlayThread()) return false;
    old = std::move(player_);
    NoteConsumers();
  }
  // Calls that took it before it was dropped finish first; the last reference is this one.
  std::unique_lock<std::mutex> wait(player_users_mutex_);
  player_users_done_.wait(wait, [&] { return old.use_count() == 1; });
  wait.unlock();
  old.reset();
  return true;
}

namespace {

// A call on the player outside the link's lock; the dropping side is told when it ends.
class PlayerCall {
 public:
  PlayerCall(std::shared_ptr<CPlayer> player, std::mutex& mutex, std::condition_variable& done)
      : player_(std::move(player)), mutex_(mutex), done_(done) {}
  ~PlayerCall() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      player_.reset();
    }
    done_.notify_all();
  }
  CPlayer* operator->() const { return player_.get(); }
  CPlayer& operator*() const { return *player_; }
  explicit operator bool() const { return player_ != nullptr; }

 private:
  std::shared_ptr<CPlayer> player_;
  std::mutex& mutex_;
  std::condition_variable& done_;
};

}  // namespace

#define VX_PLAYER_CALL(name) PlayerCall name(Player(), player_users_mutex_, player_users_done_)

bool CNetChannel::HasPlayer() const {
  MutexGuard hold(lock_);
  return player_ != nullptr;
}

ChannelViewSettings CNetChannel::ViewSettings() const {
  MutexGuard hold(lock_);
  return view_;
}

int CNetChannel::StartView() {
  {
    MutexGuard hold(lock_);
    view_.view = true;
  }
  return EnsurePlayer() ? 0 : ERR_FAIL;
}

int CNetChannel::StopView() {
  // Deleting the player waits for its play thread, and for a draw under way: from a draw
  // callback (of any player's display, on whatever thread) it is refused.
  if (CVideoDisplay::InDrawCallback()) return ERR_FAIL;
  {
    MutexGuard hold(lock_);
    if (player_ && player_->IsPlayThread()) return ERR_FAIL;  // deleting it waits for the caller
    view_.view = false;
    if (IsReceiveThread()) {
      // A stream or record callback: the receive thread deletes it once the packet is done.
      drop_pending_ = true;
      return 0;
    }
  }
  return DropPlayer() ? 0 : ERR_FAIL;
}

void CNetChannel::DropPendingPlayer() {
  // Asked after a packet that found a drop asked for; the exchange takes it once.
  if (drop_pending_.load(std::memory_order_relaxed) && drop_pending_.exchange(false)) {
    {
      MutexGuard hold(lock_);
      if (view_.view) return;  // started again meanwhile: the player stays
    }
    DropPlayer();
  }
}

bool CNetChannel::IsPlayerThread() const {
  if (CVideoDisplay::InDrawCallback()) return true;
  MutexGuard hold(lock_);
  return player_ && player_->IsPlayThread();
}

int CNetChannel::SetDisplayWnd(WindowId window, CVideoDisplay* display) {
  if (!display) {
    MutexGuard hold(lock_);
    view_.window = window;
  }
  VX_PLAYER_CALL(player);
  return player ? player->SetDisplayWnd(window, display) : 0;
}

int CNetChannel::RefreshWnd(CVideoDisplay* display) {
  VX_PLAYER_CALL(player);
  if (player) player->RefreshWnd(display);
  return 0;
}

int CNetChannel::SetDisplayRect(const ScreenRect* rect, CVideoDisplay* display) {
  if (!display) {
    MutexGuard hold(lock_);
    view_.use_rect = rect != nullptr;
    if (rect) view_.rect = *rect;
  }
  VX_PLAYER_CALL(player);
  if (player) player->SetDisplayRect(rect, display);
  return 0;
}

int CNetChannel::AddDisplayWnd(WindowId window, CVideoDisplay** out) {
  if (!out) return ERR_PARAM;
  *out = nullptr;
  VX_PLAYER_CALL(player);
  if (!player) return ERR_FAIL;
  return player->AddDisplayWnd(window, out) == 0 ? 0 : ERR_FAIL;
}

int CNetChannel::RemoveDisplayWnd(CVideoDisplay* display) {
  if (!display) return ERR_PARAM;
  VX_PLAYER_CALL(player);
  if (!player) return ERR_FAIL;
  return player->RemoveDisplayWnd(display) == 0 ? 0 : ERR_FAIL;
}

int CNetChannel::SetDisplayFlag(bool ChannelViewSettings::*kept,
                               int (CPlayer::*set)(int, CVideoDisplay*), int on,
                               CVideoDisplay* display) {
  if (!display) {
    MutexGuard hold(lock_);
    view_.*kept = on != 0;
  }
  VX_PLAYER_CALL(player);
  if (player) ((*player).*set)(on != 0, display);
  return 0;
}

int CNetChannel::GetDisplayFlag(bool ChannelViewSettings::*kept,
                               int (CPlayer::*get)(int*, CVideoDisplay*), int* on,
                               CVideoDisplay* display) {
  if (!on) return ERR_PARAM;
  VX_PLAYER_CALL(player);
  if (player) return ((*player).*get)(on, display) == 0 ? 0 : ERR_FAIL;
  *on = ViewSettings().*kept;
  return 0;
}

int CNetChannel::SetVerticalFlip(int on, CVideoDisplay* display) {
  return SetDisplayFlag(&ChannelViewSettings::vertical_flip, &CPlayer::SetVerticalFlip, on, display);
}

int CNetChannel::GetVerticalFlip(int* on, CVideoDisplay* display) {
  return GetDisplayFlag(&ChannelViewSettings::vertical_flip, &CPlayer::GetVerticalFlip, on, display);
}

int CNetChannel::SetHorizontalMirror(int on, CVideoDisplay* display) {
  return SetDisplayFlag(&ChannelViewSettings::horizontal_mirror, &CPlayer::SetHorizontalMirror, on,
                        display);
}

int CNetChannel::GetHorizontalMirror(int* on, CVideoDisplay* display) {
  return GetDisplayFlag(&ChannelViewSettings::horizontal_mirror, &CPlayer::GetHorizontalMirror, on,
                        display);
}

int CNetChannel::SetEnhance(int on) {
  MutexGuard hold(lock_);
  view_.enhance = on != 0;
  if (player_) player_->SetEnhance(on);
  return 0;
}

int CNetChannel::GetEnhance(int* on) {
  if (!on) return ERR_PARAM;
  MutexGuard hold(lock_);
  *on = player_ ? player_->GetEnhance() : view_.enhance;
  return 0;
}

int CNetChannel::EnableAudio(int on) {
  MutexGuard hold(lock_);
  view_.audio = on != 0;
  if (player_) player_->EnableAudio(on);
  return 0;
}

int CNetChannel::SetVolume(i32 volume) {
  if (volume < 0 || volume > 10000) return ERR_PARAM;
  MutexGuard hold(lock_);
  view_.volume = u32(volume);
  if (player_) player_->SetVolume(volume);
  return 0;
}

i32 CNetChannel::GetVolume() const {
  MutexGuard hold(lock_);
  return i32(view_.volume);
}

int CNetChannel::SetBuffer(i32 count, i32 maximum) {
  MutexGuard hold(lock_);
  view_.buffer_count = count < 0 ? 0 : u32(count);
  view_.buffer_max = maximum < 0 ? 0 : u32(maximum);
  if (player_) player_->SetBuffer(count, maximum);
  return 0;
}

int CNetChannel::GetBuffer(i32* queued, i32* minimum, i32* maximum) {
  if (!queued || !minimum || !maximum) return ERR_PARAM;
  MutexGuard hold(lock_);
  if (player_) return player_->GetBuffer(queued, minimum, maximum);
  *queued = 0;
  *minimum = i32(view_.buffer_count);
  *maximum = i32(view_.buffer_max);
  return 0;
}

int CNetChannel::SetDrawCallback(DisplayDrawCallback callback, std::uintptr_t user,
                                 CVideoDisplay* display) {
  if (!display) {
    MutexGuard hold(lock_);
    view_.draw = callback;
    view_.draw_user = user;
  }
  VX_PLAYER_CALL(player);
  return player ? player->SetDrawCallBack(callback, user, display) : 0;
}

int CNetChannel::SetYuvCallback(PlayerYuvCallback callback, std::uintptr_t user) {
  {
    MutexGuard hold(lock_);
    view_.yuv = callback;
    view_.yuv_user = user;
  }
  VX_PLAYER_CALL(player);
  return player ? player->SetYUVCallBack(callback, user) : 0;
}

int CNetChannel::CaptureImage(int type, int quality, const char* path) {
  if (!path) return ERR_PARAM;
  VX_PLAYER_CALL(player);
  if (!player) return ERR_FAIL;
  // The buffer is sized from the current picture in 64-bit arithmetic. A JPEG is tried first
  // at 3 bytes a pixel, which any real picture fits, then at the size that holds any content.
  const AvFormat format = player->GetAvFormat();
  const i32 width = i32(format.width), height = i32(format.height);
  const bool jpeg = type == kCaptureJpeg;
  const u64 bmp = BmpSnapshotSize(width, height);
  const u64 sizes[2] = {jpeg && bmp ? bmp + 1024 : bmp, jpeg ? JpegBufferBound(width, height) : 0};
  std::vector<u8> buffer;
  u32 size = 0;
  int result = ERR_FAIL;
  for (u64 bytes : sizes) {
    if (bytes == 0 || bytes > std::numeric_limits<u32>::max()) break;
    try {
      buffer.resize(std::size_t(bytes));
    } catch (...) {
      return ERR_NOMEM;
    }
    size = u32(bytes);
    result = player->CaptureImage(type, quality, buffer.data(), &size);
    if (result == 0 || result == -20) break;
  }
  if (result != 0) return result;
  return WriteFileAtomic(path, buffer.data(), size) ? 0 : ERR_FAIL;
}

}  // namespace vx
