// The view, display, sound and snapshot exports of a stream link: each checks its channel
// handle and forwards to the link, which keeps the settings and passes them to its player.
#include "VexaNetClient.h"
#include "sdk_tables.h"

#include <type_traits>

#include "player/player.h"

using vx::CVideoDisplay;
using vx::sdk::ChannelEntry;
using vx::sdk::WithChannel;

// Lets a C caller control how a stream link is shown, heard and captured. An export refuses a
// missing output pointer first, then has WithChannel turn the handle into a ChannelEntry and calls
// the link inside that call. Draw and YUV callbacks take a longer path: the caller's function and
// user value go into a slot owned by the channel entry, the engine gets a fixed function with the
// slot's address as its user value, and that function calls through the slot. Draw slots are kept
// per display and go when their display is removed.
static_assert(sizeof(VEXA_CANVAS) == sizeof(vx::DrawCanvas));
static_assert(sizeof(VEXA_PICTURE_SIZE) == sizeof(vx::PictureSize));
// CallHostYuv hands the engine's arguments to the host's function one for one, which holds only
// while both function types are identical.
static_assert(std::is_same_v<VEXANET_YUVCALLBACK, vx::PlayerYuvCallback>);

namespace {

// The public display handle is the engine object's own address, with no table between. It must be
// null or come from VEXANET_AddDisplayWnd, and must not be used once that display is removed.
CVideoDisplay* AsDisplay(VEXANET_DISPLAY display) { return static_cast<CVideoDisplay*>(display); }

using DrawSlot = vx::CallbackSlot<VEXANET_DRAWCALLBACK>;

// The engine's draw callback in this library's form: no frame user value.
void VX_STDCALL CallHostDraw(const vx::DrawCanvas* canvas, std::uintptr_t /*frame_user*/,
                             const vx::PictureSize* size, std::uintptr_t slot) {
  // The records passed to the host live on this stack, so their addresses are good only during the
  // callback. The pixels are not copied: the host draws on the engine's own canvas.
  const VEXA_CANVAS c{canvas->pixels, canvas->pitch, canvas->width, canvas->height,
                      static_cast<int32_t>(canvas->kind)};
  const VEXA_PICTURE_SIZE s{size->width, size->height};
  reinterpret_cast<DrawSlot*>(slot)->Call(&c, &s);
}

void VX_STDCALL CallHostYuv(const vx::u8* y, const vx::u8* u, const vx::u8* v, vx::i32 width,
                            vx::i32 height, vx::i32 y_pitch, std::uintptr_t slot) {
  // The integer is the address that VEXANET_SetYUVCallback registered; the cast must name the same
  // slot type as the one stored there.
  reinterpret_cast<vx::CallbackSlot<VEXANET_YUVCALLBACK>*>(slot)->Call(y, u, v, width, height,
                                                                       y_pitch);
}

// Finds the display's slot or makes it on first use. The slot sits behind a unique_ptr, so its
// address, which the engine holds, does not move when other displays are added. The lock covers
// the lookup only, not the later use of the slot.
DrawSlot& DrawSlotOf(ChannelEntry& c, VEXANET_DISPLAY display) {
  vx::sdk::ViewCallbacks& view = vx::sdk::ViewOf(c);
  std::lock_guard<std::mutex> hold(view.draws_mutex);
  auto& slot = view.draws[display];
  if (!slot) slot = std::make_unique<DrawSlot>();
  return *slot;
}

}  // namespace

namespace vx::sdk {

// Creates the callbacks on first use; own_mutex makes two simultaneous first calls agree on one
// object. The cast is right only as long as nothing else stores another type in own.
ViewCallbacks& ViewOf(ChannelEntry& entry) {
  std::lock_guard<std::mutex> hold(entry.own_mutex);
  if (!entry.own) entry.own = std::make_shared<ViewCallbacks>();
  return *static_cast<ViewCallbacks*>(entry.own.get());
}

}  // namespace vx::sdk

extern "C" {

VEXANET_API VEXANET_StartView(VEXANET_HANDLE h) {
  return WithChannel(h, [&](ChannelEntry& c) { return c.link().StartView(); });
}

VEXANET_API VEXANET_StopView(VEXANET_HANDLE h) {
  return WithChannel(h, [&](ChannelEntry& c) { return c.link().StopView(); });
}

VEXANET_API VEXANET_SetDisplayWnd(VEXANET_HANDLE h, VEXA_HWND window, VEXANET_DISPLAY display) {
  return WithChannel(h, [&](ChannelEntry& c) {
    return c.link().SetDisplayWnd(window, AsDisplay(display));
  });
}

// The window argument is ignored; the display alone selects what is redrawn.
VEXANET_API VEXANET_RefreshWnd(VEXANET_HANDLE h, VEXA_HWND, VEXANET_DISPLAY display) {
  return WithChannel(h, [&](ChannelEntry& c) { return c.link().RefreshWnd(AsDisplay(display)); });
}

VEXANET_API VEXANET_SetDisplayRect(VEXANET_HANDLE h, int on, const VEXA_RECT* rect,
                                   VEXANET_DISPLAY display) {
  // The rectangle is needed only when switching on. With on = 0 it is never read and may be null,
  // and the link is given a null rectangle.
  if (on && !rect) return vx::ERR_PARAM;
  return WithChannel(h, [&](ChannelEntry& c) {
    vx::ScreenRect r{};
    if (on) r = vx::ScreenRect{rect->left, rect->top, rect->right, rect->bottom};
    return c.link().SetDisplayRect(on ? &r : nullptr, AsDisplay(display));
  });
}

VEXANET_API VEXANET_AddDisplayWnd(VEXANET_HANDLE h, VEXA_HWND window, VEXANET_DISPLAY* display) {
  if (!display) return vx::ERR_PARAM;
  return WithChannel(h, [&](ChannelEntry& c) {
    // Starts null because *display is written even when the link reports an error; the caller then
    // gets null unless the link set something.
    CVideoDisplay* added = nullptr;
    const int r = c.link().AddDisplayWnd(window, &added);
    *display = added;
    return r;
  });
}

VEXANET_API VEXANET_RemoveDisplayWnd(VEXANET_HANDLE h, VEXANET_DISPLAY display) {
  return WithChannel(h, [&](ChannelEntry& c) {
    // The link comes first and the slot second: the other order would free a slot whose address
    // the engine still holds. If the removal fails, the slot stays for the same reason.
    const int r = c.link().RemoveDisplayWnd(AsDisplay(display));
    // The display is gone, and nothing draws with its slot any more. A later display at the
    // same address gets a fresh one.
    if (r == 0) {
      vx::sdk::ViewCallbacks& view = vx::sdk::ViewOf(c);
      std::lock_guard<std::mutex> hold(view.draws_mutex);
      view.draws.erase(display);
    }
    return r;
  });
}

VEXANET_API VEXANET_SetVerticalFlip(VEXANET_HANDLE h, int on, VEXANET_DISPLAY display) {
  return WithChannel(h, [&](ChannelEntry& c) {
    return c.link().SetVerticalFlip(on, AsDisplay(display));
  });
}

VEXANET_API VEXANET_GetVerticalFlip(VEXANET_HANDLE h, int* on, VEXANET_DISPLAY display) {
  if (!on) return vx::ERR_PARAM;
  return WithChannel(h, [&](ChannelEntry& c) {
    return c.link().GetVerticalFlip(on, AsDisplay(display));
  });
}

VEXANET_API VEXANET_SetHorizontalMirror(VEXANET_HANDLE h, int on, VEXANET_DISPLAY display) {
  return WithChannel(h, [&](ChannelEntry& c) {
    return c.link().SetHorizontalMirror(on, AsDisplay(display));
  });
}

VEXANET_API VEXANET_GetHorizontalMirror(VEXANET_HANDLE h, int* on, VEXANET_DISPLAY display) {
  if (!on) return vx::ERR_PARAM;
  return WithChannel(h, [&](ChannelEntry& c) {
    return c.link().GetHorizontalMirror(on, AsDisplay(display));
  });
}

VEXANET_API VEXANET_SetEnhance(VEXANET_HANDLE h, int on) {
  return WithChannel(h, [&](ChannelEntry& c) { return c.link().SetEnhance(on); });
}

VEXANET_API VEXANET_GetEnhance(VEXANET_HANDLE h, int* on) {
  if (!on) return vx::ERR_PARAM;
  return WithChannel(h, [&](ChannelEntry& c) { return c.link().GetEnhance(on); });
}

VEXANET_API VEXANET_StartAudio(VEXANET_HANDLE h) {
  return WithChannel(h, [&](ChannelEntry& c) { return c.link().EnableAudio(1); });
}

VEXANET_API VEXANET_StopAudio(VEXANET_HANDLE h) {
  return WithChannel(h, [&](ChannelEntry& c) { return c.link().EnableAudio(0); });
}

VEXANET_API VEXANET_SetVolume(VEXANET_HANDLE h, int volume) {
  return WithChannel(h, [&](ChannelEntry& c) { return c.link().SetVolume(volume); });
}

VEXANET_API VEXANET_GetVolume(VEXANET_HANDLE h, int* volume) {
  if (!volume) return vx::ERR_PARAM;
  return WithChannel(h, [&](ChannelEntry& c) {
    *volume = c.link().GetVolume();
    // The link returns the volume itself and not a status, so success is reported here.
    return 0;
  });
}

VEXANET_API VEXANET_SetBuffer(VEXANET_HANDLE h, int minimum, int maximum) {
  return WithChannel(h, [&](ChannelEntry& c) { return c.link().SetBuffer(minimum, maximum); });
}

VEXANET_API VEXANET_GetBuffer(VEXANET_HANDLE h, int* queued, int* minimum, int* maximum) {
  // All three pointers are required, even from a caller that wants one value.
  if (!queued || !minimum || !maximum) return vx::ERR_PARAM;
  return WithChannel(h, [&](ChannelEntry& c) {
    return c.link().GetBuffer(queued, minimum, maximum);
  });
}

VEXANET_API VEXANET_SetDrawCallback(VEXANET_HANDLE h, VEXANET_DRAWCALLBACK callback,
                                    uintptr_t user, VEXANET_DISPLAY display) {
  return WithChannel(h, [&](ChannelEntry& c) {
    DrawSlot& slot = DrawSlotOf(c, display);
    // The slot is filled before the engine gets its address, so the first draw already finds the
    // new pair.
    slot.Set(callback, user);  // returns once no draw runs with the old pair
    // A null callback takes the engine's function away as well; the emptied slot stays in the map
    // for a later call.
    return c.link().SetDrawCallback(callback ? CallHostDraw : nullptr,
                                    reinterpret_cast<std::uintptr_t>(&slot), AsDisplay(display));
  });
}

VEXANET_API VEXANET_SetYUVCallback(VEXANET_HANDLE h, VEXANET_YUVCALLBACK callback,
                                   uintptr_t user) {
  return WithChannel(h, [&](ChannelEntry& c) {
    // One slot for the whole channel, not one per display, so a second call replaces the first
    // callback.
    auto& yuv = vx::sdk::ViewOf(c).yuv;
    yuv.Set(callback, user);
    return c.link().SetYuvCallback(callback ? CallHostYuv : nullptr,
                                   reinterpret_cast<std::uintptr_t>(&yuv));
  });
}

VEXANET_API VEXANET_CaptureImage(VEXANET_HANDLE h, int type, int quality, const char* path) {
  if (!path) return vx::ERR_PARAM;
  return WithChannel(h, [&](ChannelEntry& c) {
    // An exception must not cross the C boundary into the host, so whatever is thrown here is
    // reported as ERR_NOMEM.
    try {
      return c.link().CaptureImage(type, quality, path);
    } catch (...) {
      return vx::ERR_NOMEM;
    }
  });
}

}  // extern "C"
