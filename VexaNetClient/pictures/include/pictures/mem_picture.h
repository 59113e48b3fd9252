// Pictures held in memory: CMemStream, a read/write stream over a fixed buffer, and
// CMemPicture, which decodes a JPEG (libjpeg-turbo) or BMP picture from memory and draws any part
// of it stretched into any rectangle of a canvas.
#pragma once

#include <cstddef>
#include <vector>

#include "vx/guid.h"
#include "vx/presenter.h"
#include "vx/types.h"
#include "vx/window_registry.h"

namespace vx {

constexpr i32 kStreamOk = 0;
constexpr i32 kStreamNotImplemented = static_cast<i32>(0x80004001u);
constexpr i32 kStreamNoInterface = static_cast<i32>(0x80004002u);

extern const Guid kIidUnknown;
extern const Guid kIidStream;

// The stream slots a picture loader uses, over a caller's buffer that it never grows. It is not
// reference counted: its owner decides its life.
class CMemStream {
 public:
  enum Origin : u32 { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

  CMemStream(void* buffer, u32 size) : buffer_(static_cast<u8*>(buffer)), size_(buffer ? size : 0) {}
  virtual ~CMemStream() = default;

  virtual i32 QueryInterface(const Guid& iid, void** out);
  virtual u32 AddRef() { return 1; }
  virtual u32 Release() { return 0; }
  // min(count, size - position) bytes from the position on; never fails.
  virtual i32 Read(void* destination, u32 count, u32* read);
  virtual i32 Write(const void* source, u32 count, u32* written);
  // offset must fit 32 bits (high word 0, or -1 with a negative low word) and the new position
  // lie in 0 .. size, else kStreamNotImplemented.
  virtual i32 Seek(i64 offset, u32 origin, u64* new_position);
  virtual i32 SetSize(u64) { return kStreamNotImplemented; }
  virtual i32 CopyTo(CMemStream*, u64, u64*, u64*) { return kStreamNotImplemented; }
  virtual i32 Commit(u32) { return kStreamNotImplemented; }
  virtual i32 Revert() { return kStreamNotImplemented; }
  virtual i32 LockRegion(u64, u64, u32) { return kStreamNotImplemented; }
  virtual i32 UnlockRegion(u64, u64, u32) { return kStreamNotImplemented; }
  virtual i32 Stat(void*, u32) { return kStreamNotImplemented; }
  virtual i32 Clone(CMemStream**) { return kStreamNotImplemented; }

  u32 position() const { return position_; }
  u32 size() const { return size_; }

 private:
  u8* buffer_;
  u32 size_;
  u32 position_ = 0;
};

class CMemPicture {
 public:
  // Pictures larger than this many pixels are not decoded.
  static constexpr u64 kMaxPixels = u64{64} << 20;

  CMemPicture() = default;
  virtual ~CMemPicture() = default;

  // Decodes a JPEG or BMP picture of length bytes: 1 with the size in pixels through the
  // non-null outputs, or 0 (the picture held before is kept only when it succeeds).
  int Load(const void* buffer, u32 length, i32* width, i32* height);
  // Draws the source rectangle (picture pixels) stretched into the destination rectangle of the
  // canvas, nearest neighbour, upright, clipped to the canvas; source pixels outside the picture
  // are left undrawn. 1, or 0 without a picture (or on a canvas of no RGB kind).
  int Render(const DrawCanvas& canvas, i32 x, i32 y, i32 width, i32 height, i32 source_x,
             i32 source_y, i32 source_width, i32 source_height) const;
  void Free();

  bool loaded() const { return loaded_; }
  i32 width() const { return width_; }
  i32 height() const { return height_; }
  // Blue, green, red, 0 per pixel, rows from the top, width x 4 bytes a row.
  const std::vector<u8>& pixels() const { return pixels_; }

 private:
  bool loaded_ = false;
  i32 width_ = 0, height_ = 0;
  std::vector<u8> pixels_;
};

// Draws the whole picture stretched over the whole client area of the window, through its
// presenter: true when it was presented.
bool PresentStretched(const CMemPicture& picture, WindowId window);

}  // namespace vx
