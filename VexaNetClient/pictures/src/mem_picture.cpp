/*
 * Decodes JPEG and BMP pictures into one common pixel form and draws them onto canvases, and
 * implements a stream over a fixed buffer. Load picks the decoder, Render samples the decoded
 * pixels into a canvas, and PresentStretched renders into a buffer of the window's client size and
 * gives that to the presenter. The stream works apart from the pictures; its calls share a
 * position that stays within 0 .. size.
 */
#include "pictures/mem_picture.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pictures/dib.h"

namespace vx {

// The standard COM identifiers of IUnknown and IStream.
const Guid kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const Guid kIidStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Hands out this object without counting a reference, so the pointer is good only as long as the
// owner keeps the stream.
i32 CMemStream::QueryInterface(const Guid& iid, void** out) {
  if (!out) return kStreamNoInterface;
  if (iid == kIidUnknown || iid == kIidStream) {
    *out = this;
    return kStreamOk;
  }
  *out = nullptr;
  return kStreamNoInterface;
}

i32 CMemStream::Read(void* destination, u32 count, u32* read) {
  // The subtraction cannot wrap, because the position never passes the size. With size 10 and
  // position 8, a read of 5 gives 2 bytes and still kStreamOk, so callers have to look at the
  // count.
  const u32 n = std::min(count, size_ - position_);
  if (n) std::memcpy(destination, buffer_ + position_, n);
  position_ += n;
  if (read) *read = n;
  return kStreamOk;
}

i32 CMemStream::Write(const void* source, u32 count, u32* written) {
  // A write past the end is cut short in the same way and also reports kStreamOk.
  const u32 n = std::min(count, size_ - position_);
  if (n) std::memcpy(buffer_ + position_, source, n);
  position_ += n;
  if (written) *written = n;
  return kStreamOk;
}

i32 CMemStream::Seek(i64 offset, u32 origin, u64* new_position) {
  // The limits also keep base + offset far from overflowing 64 bits.
  if (offset < INT32_MIN || offset > INT64_C(0xFFFFFFFF)) return kStreamNotImplemented;
  i64 base;
  switch (origin) {
    case kFromStart: base = 0; break;
    case kFromCurrent: base = position_; break;
    case kFromEnd: base = size_; break;
    default: return kStreamNotImplemented;
  }
  const i64 target = base + offset;
  // The end itself is a valid position, where reads give 0 bytes. A refused seek leaves the
  // position as it was.
  if (target < 0 || target > size_) return kStreamNotImplemented;
  position_ = static_cast<u32>(target);
  if (new_position) *new_position = position_;
  return kStreamOk;
}

namespace {

bool DecodeJpeg(const u8* data, u32 length, i32* w, i32* h, std::vector<u8>& out) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // The header is read first, so that the pixel limit applies before anything is allocated. At the
  // limit the output takes 256 MiB.
  bool ok = tjDecompressHeader3(tj, data, length, &width, &height, &subsampling, &colourspace) == 0 &&
            width > 0 && height > 0 &&
            static_cast<u64>(width) * static_cast<u64>(height) <= CMemPicture::kMaxPixels;
  if (ok) {
    try {
      out.assign(static_cast<std::size_t>(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // A picture cut short still decodes what it holds (a warning, not an error).
  ok = ok && (tjDecompress2(tj, data, length, out.data(), width, width * 4, height, TJPF_BGRX,
                            TJFLAG_ACCURATEDCT) == 0 ||
              tjGetErrorCode(tj) == TJERR_WARNING);
  // Freed only now, as tjGetErrorCode above still needs the handle.
  tjDestroy(tj);
  if (!ok) return false;
  // The decoder does not promise a value for the fourth byte, but pixels() does.
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 0;
  *w = width;
  *h = height;
  return true;
}

bool DecodeBmp(const u8* data, u32 length, i32* w, i32* h, std::vector<u8>& out) {
  DibLayout layout;
  if (ReadBmpFile(data, length, &layout) != 0) return false;
  std::vector<u8> bgr;
  if (DibToBgr24(data + sizeof(BmpFileHeader), length - sizeof(BmpFileHeader), layout, bgr) != 0)
    return false;
  const std::size_t pixels = bgr.size() / 3;
  try {
    out.assign(pixels * 4, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Widens three bytes to four; the fourth stays 0 from the assign.
  for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&out[4 * i], &bgr[3 * i], 3);
  *w = layout.width;
  *h = static_cast<i32>(layout.rows());
  return true;
}

// The 16-bit kinds keep the upper bits of each colour and store the low byte first. Pure red
// becomes 0xF800 in kRgb565 and 0x7C00 in the default case, which Render reaches only for kRgb555.
void StorePixel(u8* at, SurfaceKind kind, const u8* bgrx) {
  switch (kind) {
    case SurfaceKind::kRgb32: std::memcpy(at, bgrx, 4); break;
    case SurfaceKind::kRgb24: std::memcpy(at, bgrx, 3); break;
    case SurfaceKind::kRgb565: {
      const u16 v = static_cast<u16>((bgrx[2] >> 3) << 11 | (bgrx[1] >> 2) << 5 | bgrx[0] >> 3);
      at[0] = static_cast<u8>(v), at[1] = static_cast<u8>(v >> 8);
      break;
    }
    default: {
      const u16 v = static_cast<u16>((bgrx[2] >> 3) << 10 | (bgrx[1] >> 3) << 5 | bgrx[0] >> 3);
      at[0] = static_cast<u8>(v), at[1] = static_cast<u8>(v >> 8);
      break;
    }
  }
}

// 0 marks a kind that Render refuses to draw on.
int BytesPerPixel(SurfaceKind kind) {
  switch (kind) {
    case SurfaceKind::kRgb32: return 4;
    case SurfaceKind::kRgb24: return 3;
    case SurfaceKind::kRgb565:
    case SurfaceKind::kRgb555: return 2;
    default: return 0;
  }
}

// floor((2 d + 1) s / 2 n) in 64 bits: the source pixel whose centre covers destination d.
i64 SampleAt(i64 d, i64 n, i64 s) {
  const i64 num = (2 * d + 1) * s, den = 2 * n;
  // Integer division rounds toward zero, so a negative numerator needs its own rounding: -3 / 4
  // has to give -1, not 0.
  return num >= 0 ? num / den : -((-num + den - 1) / den);
}

}  // namespace

int CMemPicture::Load(const void* buffer, u32 length, i32* width, i32* height) {
  const u8* data = static_cast<const u8*>(buffer);
  if (!data || length < 4) return 0;
  i32 w = 0, h = 0;
  std::vector<u8> pixels;
  bool ok = false;
  // The first two bytes choose the decoder, and any other start is refused. Decoding goes into
  // locals, so a failure changes neither the picture held nor the outputs.
  if (data[0] == 0xFF && data[1] == 0xD8)
    ok = DecodeJpeg(data, length, &w, &h, pixels);
  else if (data[0] == 'B' && data[1] == 'M')
    ok = DecodeBmp(data, length, &w, &h, pixels);
  if (!ok) return 0;
  pixels_ = std::move(pixels);
  width_ = w;
  height_ = h;
  loaded_ = true;
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

int CMemPicture::Render(const DrawCanvas& canvas, i32 x, i32 y, i32 width, i32 height,
                        i32 source_x, i32 source_y, i32 source_width, i32 source_height) const {
  if (!loaded_) return 0;
  const int bpp = BytesPerPixel(canvas.kind);
  if (!bpp || !canvas.pixels) return 0;
  // An empty rectangle draws nothing but counts as success.
  if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0) return 1;
  // Clipped in 64 bits, so x + width cannot overflow. Sampling still counts from the unclipped
  // edge: with x = -10 the first column drawn is destination pixel 10 of the rectangle.
  const i64 x0 = std::max<i64>(x, 0), x1 = std::min<i64>(i64{x} + width, canvas.width);
  const i64 y0 = std::max<i64>(y, 0), y1 = std::min<i64>(i64{y} + height, canvas.height);
  for (i64 dy = y0; dy < y1; ++dy) {
    const i64 sy = source_y + SampleAt(dy - y, height, source_height);
    if (sy < 0 || sy >= height_) continue;
    u8* row = canvas.pixels + dy * canvas.pitch;
    const u8* src = pixels_.data() + static_cast<std::size_t>(sy) * width_ * 4;
    for (i64 dx = x0; dx < x1; ++dx) {
      const i64 sx = source_x + SampleAt(dx - x, width, source_width);
      if (sx < 0 || sx >= width_) continue;
      StorePixel(row + dx * bpp, canvas.kind, src + sx * 4);
    }
  }
  return 1;
}

void CMemPicture::Free() {
  pixels_.clear();
  // clear() alone would keep the memory allocated.
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
  loaded_ = false;
}

bool PresentStretched(const CMemPicture& picture, WindowId window) {
  if (!picture.loaded()) return false;
  const std::shared_ptr<VideoPresenter> presenter = FindPresenter(window);
  if (!presenter) return false;
  // Read once, so that the buffer's size and the target rectangle agree even if the window changes
  // meanwhile.
  const ScreenRect client = presenter->ClientRectOnScreen();
  const i32 w = client.Width(), h = client.Height();
  if (w <= 0 || h <= 0) return false;
  std::vector<u8> pixels(std::size_t(w) * h * 4);
  const DrawCanvas canvas{pixels.data(), w * 4, w, h, SurfaceKind::kRgb32};
  picture.Render(canvas, 0, 0, w, h, 0, 0, picture.width(), picture.height());
  SurfaceView view;
  view.kind = SurfaceKind::kRgb32;
  view.width = w;
  view.height = h;
  view.pitch = w * 4;
  // The view points into the local buffer, which lives only until this function returns.
  view.data = pixels.data();
  view.bytes = pixels.size();
  view.generation = presenter->Generation();
  return presenter->Present(view, ScreenRect{0, 0, w, h}, client) == PresentResult::kShown;
}

}  // namespace vx
