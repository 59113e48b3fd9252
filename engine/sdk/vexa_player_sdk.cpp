// The exports of the player library: each checks its handle and forwards to one CPlayer member.
//
// Lock order: the handle table's lock is a leaf (a call holds a share of its player, not the
// lock); the player's own locks (player/player.h) come next; the binding map's mutex_ and each
// DrawBinding's mutex_ are leaves, each taken alone: a draw reads its pair under the binding's
// lock on the display's thread, and nothing waits for a display while either is held.
#include "VexaPlayerSDK.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "player/player.h"
#include "profile/player_library_profile.h"
#include "vx/handle_table.h"

using vx::CPlayer;
using vx::CVideoDisplay;

// ToFormat and FromFormat copy these structs as raw bytes. The check covers sizes only, so two
// fields swapped on one side would still compile: change both declarations together.
static_assert(sizeof(VEXA_AVFORMAT) == sizeof(vx::AvFormat));
static_assert(sizeof(VEXA_RECT) == sizeof(vx::ScreenRect));
static_assert(sizeof(VEXA_SIZE_RECORD) == sizeof(vx::PlayerSizeRecord));
namespace {

// A host's draw callback with its user value, called through the display's own callback type.
// One per display: the pair is read and written under its lock, so a call never mixes two.
class DrawBinding {
 public:
  // Replaces both halves in one step, so a draw gets either the old callback with its old value or
  // the new one with its new value.
  void Set(VEXAPLAYER_DRAWCALLBACK callback, uintptr_t user) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    user_ = user;
  }
  // Returns a copy, so the mutex is free again before the host's code runs.
  std::pair<VEXAPLAYER_DRAWCALLBACK, uintptr_t> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {callback_, user_};
  }

 private:
  std::mutex mutex_;
  // The following fields are protected by mutex_.
  VEXAPLAYER_DRAWCALLBACK callback_ = nullptr;
  uintptr_t user_ = 0;
};

// The function the display really calls. Its last argument is not the host's value but the address
// of the DrawBinding that SetHostDrawCallback registered; the host's own value is read from there.
void VX_STDCALL CallHostDraw(const vx::DrawCanvas* canvas, std::uintptr_t frame_user,
                             const vx::PictureSize* size, std::uintptr_t binding) {
  const auto [callback, user] = reinterpret_cast<DrawBinding*>(binding)->Get();
  // Clearing a callback empties the binding before the display is told to stop, so a draw in
  // between arrives here with null and does nothing.
  if (!callback) return;
  // The host's structs are built on the stack and last only for this call. The pixels are not
  // copied: the host gets the display's own pointer.
  VEXA_CANVAS c{canvas->pixels, canvas->pitch, canvas->width, canvas->height,
                static_cast<int32_t>(canvas->kind)};
  VEXA_PICTURE_SIZE s{size->width, size->height};
  callback(&c, frame_user, &s, user);
}

// The player as the library hands it out: it also keeps the host's draw callbacks, one binding
// per display (null: the main display) for as long as the display is there.
class LibraryPlayer final : public CPlayer {
 public:
  using CPlayer::CPlayer;

  // Fills the binding before the display learns of CallHostDraw, so the first draw already finds
  // its pair. Setting again for the same display reuses the binding, and draws from then on read
  // the new pair. Clearing keeps an empty binding in the map until the display is removed.
  int SetHostDrawCallback(VEXAPLAYER_DRAWCALLBACK callback, uintptr_t user,
                          CVideoDisplay* display) {
    DrawBinding* binding = BindingFor(display);
    binding->Set(callback, user);
    // Returns once no draw of the display runs with the old pair.
    const int r = callback ? SetDrawCallBack(CallHostDraw, reinterpret_cast<std::uintptr_t>(binding),
                                             display)
                           : SetDrawCallBack(nullptr, 0, display);
    if (r != 0) Forget(display);  // no such display
    return r;
  }

  int RemoveDisplay(CVideoDisplay* display) {
    // The display goes first and its binding after it; in the other order a draw could still read
    // a binding already freed. When the removal fails the binding stays, since the display may go
    // on drawing through it.
    const int r = RemoveDisplayWnd(display);
    if (r == 0) Forget(display);  // the display is gone: nothing draws with its binding
    return r;
  }

 private:
  // Destroys the binding, so it may be called only when no draw can still hold its address. A
  // display without a binding is no error.
  void Forget(CVideoDisplay* display) {
    std::lock_guard<std::mutex> lock(mutex_);
    bindings_.erase(display);
  }

  // Makes the binding on first use. The pointer stays good after the lock is dropped, because the
  // binding has its own heap block that does not move when the map changes; it lasts until Forget
  // or the player's end.
  DrawBinding* BindingFor(CVideoDisplay* display) {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] adds an empty pointer for a display not seen before, which the next line fills.
    // Null is an ordinary key here and stands for the main display.
    auto& binding = bindings_[display];
    if (!binding) binding = std::make_unique<DrawBinding>();
    return binding.get();
  }

  std::mutex mutex_;  // never held while a display is waited for
  // The following field is protected by mutex_.
  std::map<CVideoDisplay*, std::unique_ptr<DrawBinding>> bindings_;
};

// One table for the whole process, built at the first call. C++ makes that construction happen
// once even when two threads arrive together.
vx::HandleTable<LibraryPlayer>& Players() {
  static vx::HandleTable<LibraryPlayer> players;
  return players;
}

// What fn returns becomes the export's result. Most lambdas ask for a plain CPlayer; those that
// touch draw bindings take LibraryPlayer, because only it keeps them.
template <class Fn>
int WithPlayer(VEXAPLAYER_HANDLE handle, Fn&& fn) {
  return Players().Call(handle, [&](LibraryPlayer& player) { return fn(player); });
}

// A display handle is simply the address that VEXAPLAYER_AddDisplayWnd gave out, so it is
// converted and not looked up. Null passes through as the main display.
CVideoDisplay* AsDisplay(VEXAPLAYER_DISPLAY display) { return static_cast<CVideoDisplay*>(display); }

// Copies bytes instead of casting the pointer, since reading one struct type through a pointer to
// another is undefined in C++.
vx::AvFormat ToFormat(const VEXA_AVFORMAT& in) {
  vx::AvFormat out;
  std::memcpy(&out, &in, sizeof out);
  return out;
}

void FromFormat(const vx::AvFormat& in, VEXA_AVFORMAT* out) { std::memcpy(out, &in, sizeof *out); }

}  // namespace

extern "C" {

VEXAPLAYER_API VEXAPLAYER_CreateInstance(VEXA_HWND main_window, VEXAPLAYER_HANDLE* out) {
  if (!out) return -2;
  try {
    auto player =
        std::make_shared<LibraryPlayer>(vx::PlayerLibraryProfile(), main_window, CPlayer::kPacingLive);
    // The handle exists only once the table has the player, so the player is told its handle
    // afterwards. It needs it to name itself in the messages it posts to the host's window.
    VEXAPLAYER_HANDLE handle = Players().Add(player);
    player->SetHandle(reinterpret_cast<std::uintptr_t>(handle));
    *out = handle;
    return 0;
  } catch (...) {
    // Stops every exception here, because none may cross the C interface. *out is assigned last,
    // so after a failure the host's variable is unchanged.
    return -4;
  }
}

VEXAPLAYER_API VEXAPLAYER_ReleaseInstance(VEXAPLAYER_HANDLE handle) {
  // Null is told apart from a handle the table does not know: -2 here, the table's own error
  // below.
  if (!handle) return -2;
  // found holds a share of the player, so it stays alive through Stop and Remove even if another
  // call takes the handle out meanwhile.
  auto found = Players().Find(handle);
  if (!found) return found.error;
  // From a callback the player would wait for its own thread.
  if (found->MustNotWaitForPlayThread()) return -1;
  // The thread ends here, so the player never dies on it, whichever call lets go of it last.
  found->Stop(false);
  // Of two calls at once only the one that takes the handle out succeeds.
  return Players().Remove(handle) ? 0 : -3;
}

VEXAPLAYER_API VEXAPLAYER_SetAvFormat(VEXAPLAYER_HANDLE h, const VEXA_AVFORMAT* format) {
  return WithPlayer(h, [&](CPlayer& p) {
    // Checked inside the call, so a bad handle is reported before a missing format. The player
    // then gets a local copy, and the host's const struct is never written.
    if (!format) return -2;
    vx::AvFormat f = ToFormat(*format);
    return p.SetAvFormat(&f);
  });
}

VEXAPLAYER_API VEXAPLAYER_GetAvFormat(VEXAPLAYER_HANDLE h, VEXA_AVFORMAT* format) {
  return WithPlayer(h, [&](CPlayer& p) {
    if (!format) return -2;
    FromFormat(p.GetAvFormat(), format);
    return 0;
  });
}

VEXAPLAYER_API VEXAPLAYER_SetDisplayWnd(VEXAPLAYER_HANDLE h, VEXA_HWND window,
                                        VEXAPLAYER_DISPLAY display) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SetDisplayWnd(window, AsDisplay(display)); });
}

// The unnamed int is accepted but has no effect.
VEXAPLAYER_API VEXAPLAYER_RefreshWnd(VEXAPLAYER_HANDLE h, int, VEXAPLAYER_DISPLAY display) {
  return WithPlayer(h, [&](CPlayer& p) { return p.RefreshWnd(AsDisplay(display)); });
}

VEXAPLAYER_API VEXAPLAYER_SetDisplayRect(VEXAPLAYER_HANDLE h, int on, const VEXA_RECT* rect,
                                         VEXAPLAYER_DISPLAY display) {
  return WithPlayer(h, [&](CPlayer& p) {
    vx::ScreenRect r{};
    // Only a set flag together with a rectangle counts: on = 1 with a null rect reaches the player
    // as null, just like on = 0.
    if (on && rect) r = {rect->left, rect->top, rect->right, rect->bottom};
    return p.SetDisplayRect(on && rect ? &r : nullptr, AsDisplay(display));
  });
}

VEXAPLAYER_API VEXAPLAYER_SetVerticalFlip(VEXAPLAYER_HANDLE h, int on, VEXAPLAYER_DISPLAY display) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SetVerticalFlip(on, AsDisplay(display)); });
}

VEXAPLAYER_API VEXAPLAYER_GetVerticalFlip(VEXAPLAYER_HANDLE h, int* on, VEXAPLAYER_DISPLAY display) {
  // Here the pointer is checked ahead of the handle, so null gives -2 even when the handle is bad
  // too.
  if (!on) return -2;
  return WithPlayer(h, [&](CPlayer& p) { return p.GetVerticalFlip(on, AsDisplay(display)); });
}

VEXAPLAYER_API VEXAPLAYER_SetHorizontalMirror(VEXAPLAYER_HANDLE h, int on,
                                              VEXAPLAYER_DISPLAY display) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SetHorizontalMirror(on, AsDisplay(display)); });
}

VEXAPLAYER_API VEXAPLAYER_GetHorizontalMirror(VEXAPLAYER_HANDLE h, int* on,
                                              VEXAPLAYER_DISPLAY display) {
  if (!on) return -2;
  return WithPlayer(h, [&](CPlayer& p) { return p.GetHorizontalMirror(on, AsDisplay(display)); });
}

VEXAPLAYER_API VEXAPLAYER_SetEnhance(VEXAPLAYER_HANDLE h, int on) {
  return WithPlayer(h, [&](CPlayer& p) {
    // The player's setter gives no result to pass on, so a good handle is enough for 0.
    p.SetEnhance(on);
    return 0;
  });
}

VEXAPLAYER_API VEXAPLAYER_GetEnhance(VEXAPLAYER_HANDLE h, int* on) {
  if (!on) return -2;
  return WithPlayer(h, [&](CPlayer& p) {
    *on = p.GetEnhance();
    return 0;
  });
}

VEXAPLAYER_API VEXAPLAYER_StartAudio(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.EnableAudio(1); });
}

VEXAPLAYER_API VEXAPLAYER_StopAudio(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.EnableAudio(0); });
}

VEXAPLAYER_API VEXAPLAYER_SetVolume(VEXAPLAYER_HANDLE h, int volume) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SetVolume(volume); });
}

VEXAPLAYER_API VEXAPLAYER_GetVolume(VEXAPLAYER_HANDLE h, int* volume) {
  return WithPlayer(h, [&](CPlayer& p) {
    // The value is stored through the pointer here and not in the player, so the null check
    // belongs here as well.
    if (!volume) return -2;
    *volume = p.GetVolume();
    return 0;
  });
}

VEXAPLAYER_API VEXAPLAYER_SetSpeed(VEXAPLAYER_HANDLE h, double speed) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SetSpeed(speed); });
}

VEXAPLAYER_API VEXAPLAYER_GetSpeed(VEXAPLAYER_HANDLE h, double* speed) {
  return WithPlayer(h, [&](CPlayer& p) {
    if (!speed) return -2;
    *speed = p.GetSpeed();
    return 0;
  });
}

VEXAPLAYER_API VEXAPLAYER_OpenStream(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.OpenStream(); });
}

VEXAPLAYER_API VEXAPLAYER_CloseStream(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.CloseStream(); });
}

VEXAPLAYER_API VEXAPLAYER_SetBuffer(VEXAPLAYER_HANDLE h, int minimum, int maximum) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SetBuffer(minimum, maximum); });
}

VEXAPLAYER_API VEXAPLAYER_GetBuffer(VEXAPLAYER_HANDLE h, int* queued, int* minimum, int* maximum) {
  return WithPlayer(h, [&](CPlayer& p) { return p.GetBuffer(queued, minimum, maximum); });
}

// No length is passed: it is read from the StreamPacketHeader at the start, so the memory must
// hold that header and all the data it announces. Packets and whole frames have to come from one
// feeding thread, which alone owns the half-assembled frame.
VEXAPLAYER_API VEXAPLAYER_InputOnePacket(VEXAPLAYER_HANDLE h, const void* packet, uintptr_t value) {
  return WithPlayer(h, [&](CPlayer& p) { return p.InputOnePacket(packet, value); });
}

VEXAPLAYER_API VEXAPLAYER_InputOneFrame(VEXAPLAYER_HANDLE h, int key, const void* video,
                                        int video_length, const void* audio, int audio_length,
                                        int width, int height, uint32_t timestamp, uintptr_t user) {
  return WithPlayer(h, [&](CPlayer& p) {
    // Comes before the size checks, so without an open stream the answer is -23 whatever the other
    // arguments are.
    if (!p.HasStreamBuffer()) return -23;
    // Width and height are narrowed to 16 bits below. Unchecked, 65537 would turn into 1 and -1
    // into 65535; 0 and 65535 themselves are accepted.
    if (width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF) return -2;
    // Negative lengths read as huge ones, which the buffer refuses.
    return p.InputOneFrame(key, video, static_cast<uint32_t>(video_length), audio,
                           static_cast<uint32_t>(audio_length), timestamp,
                           static_cast<uint16_t>(width), static_cast<uint16_t>(height), user);
  });
}

// The end of a played file is posted to this window with an lparam of -1; a non-zero wparam is the
// player's handle, so one window can serve several players.
VEXAPLAYER_API VEXAPLAYER_SetMsgHWnd(VEXAPLAYER_HANDLE h, uint32_t message, VEXA_HWND window) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SetNotifyWindow(message, window); });
}

VEXAPLAYER_API VEXAPLAYER_OpenFile(VEXAPLAYER_HANDLE h, const char* const* names, int count) {
  return WithPlayer(h, [&](CPlayer& p) { return p.OpenMediaFile(names, count); });
}

VEXAPLAYER_API VEXAPLAYER_CloseFile(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.CloseFile(); });
}

VEXAPLAYER_API VEXAPLAYER_Start(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.Start(); });
}

VEXAPLAYER_API VEXAPLAYER_Stop(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.Stop(true); });
}

VEXAPLAYER_API VEXAPLAYER_Pause(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.Pause(); });
}

VEXAPLAYER_API VEXAPLAYER_Resume(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.Resume(); });
}

VEXAPLAYER_API VEXAPLAYER_SeekSecond(VEXAPLAYER_HANDLE h, uint32_t seconds) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SeekSecond(seconds); });
}

VEXAPLAYER_API VEXAPLAYER_GetPlayPos(VEXAPLAYER_HANDLE h, uint32_t* seconds) {
  return WithPlayer(h, [&](CPlayer& p) { return p.GetPlayPos(seconds); });
}

VEXAPLAYER_API VEXAPLAYER_GetCurFile(VEXAPLAYER_HANDLE h, char* name, uint32_t* offset) {
  return WithPlayer(h, [&](CPlayer& p) { return p.GetCurFile(name, offset); });
}

VEXAPLAYER_API VEXAPLAYER_FrameFront(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.FrameFront(); });
}

VEXAPLAYER_API VEXAPLAYER_FrameBack(VEXAPLAYER_HANDLE h) {
  return WithPlayer(h, [&](CPlayer& p) { return p.FrameBack(); });
}

VEXAPLAYER_API VEXAPLAYER_FastBack(VEXAPLAYER_HANDLE h, uint32_t interval_ms) {
  return WithPlayer(h, [&](CPlayer& p) { return p.FastBack(interval_ms); });
}

VEXAPLAYER_API VEXAPLAYER_GetFileTime(VEXAPLAYER_HANDLE h, uint32_t* seconds) {
  return WithPlayer(h, [&](CPlayer& p) { return p.GetFileTime(seconds); });
}

VEXAPLAYER_API VEXAPLAYER_GetFileAVFormat(VEXAPLAYER_HANDLE h, VEXA_AVFORMAT* format) {
  return WithPlayer(h, [&](CPlayer& p) {
    vx::AvFormat f{};
    // A null format is passed on as null, which leaves the result to the player. The host's struct
    // is filled only on success and otherwise keeps its old contents.
    int r = p.GetFileAvFormat(format ? &f : nullptr);
    if (r == 0 && format) FromFormat(f, format);
    return r;
  });
}

VEXAPLAYER_API VEXAPLAYER_SetLoop(VEXAPLAYER_HANDLE h, int on) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SetLoop(on); });
}

VEXAPLAYER_API VEXAPLAYER_GetLoop(VEXAPLAYER_HANDLE h, int* on) {
  return WithPlayer(h, [&](CPlayer& p) { return p.GetLoop(on); });
}

VEXAPLAYER_API VEXAPLAYER_CaptureImage(VEXAPLAYER_HANDLE h, int type, int quality, uint8_t* buffer,
                                       uint32_t* size) {
  return WithPlayer(h, [&](CPlayer& p) { return p.CaptureImage(type, quality, buffer, size); });
}

VEXAPLAYER_API VEXAPLAYER_SetDrawCallBack(VEXAPLAYER_HANDLE h, VEXAPLAYER_DRAWCALLBACK callback,
                                          uintptr_t user, VEXAPLAYER_DISPLAY display) {
  // Goes through the binding because the host's callback takes the VEXA structs, while the display
  // calls with its own types.
  return WithPlayer(h, [&](LibraryPlayer& p) {
    return p.SetHostDrawCallback(callback, user, AsDisplay(display));
  });
}

VEXAPLAYER_API VEXAPLAYER_SetYUVCallBack(VEXAPLAYER_HANDLE h, VEXAPLAYER_YUVCALLBACK callback,
                                         uintptr_t user) {
  // Needs no binding: the callback and its value go to the player as they are, so the exported
  // callback type has to match the player's.
  return WithPlayer(h, [&](CPlayer& p) { return p.SetYUVCallBack(callback, user); });
}

VEXAPLAYER_API VEXAPLAYER_SetSizeChangeCallback(VEXAPLAYER_HANDLE h,
                                                VEXAPLAYER_SIZECALLBACK callback, uintptr_t user) {
  return WithPlayer(h, [&](CPlayer& p) { return p.SetSizeChangeCallback(callback, user); });
}

VEXAPLAYER_API VEXAPLAYER_AddDisplayWnd(VEXAPLAYER_HANDLE h, VEXA_HWND window,
                                        VEXAPLAYER_DISPLAY* display) {
  return WithPlayer(h, [&](CPlayer& p) {
    if (!display) return -2;
    // A typed local is needed because the player fills in a CVideoDisplay pointer, not the
    // exported handle type. It is copied out after a failure too, so the host's variable does not
    // keep a stale handle: it is null unless the player set it.
    CVideoDisplay* added = nullptr;
    int r = p.AddDisplayWnd(window, &added);
    *display = added;
    return r;
  });
}

VEXAPLAYER_API VEXAPLAYER_RemoveDisplayWnd(VEXAPLAYER_HANDLE h, VEXAPLAYER_DISPLAY display) {
  // Calls RemoveDisplay and not the player's own RemoveDisplayWnd, which knows nothing of the
  // bindings and would leave this display's entry in the map.
  return WithPlayer(h, [&](LibraryPlayer& p) { return p.RemoveDisplay(AsDisplay(display)); });
}

}  // extern "C"
