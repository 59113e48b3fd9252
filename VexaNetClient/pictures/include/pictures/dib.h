// A packed DIB in memory: CDib, which holds one, stretches it and copies it out. The records and
// the reader are the platform's (vx/bmp.h).
#pragma once

#include <cstddef>
#include <vector>

#include "vx/bmp.h"
#include "vx/types.h"

namespace vx {

// A packed DIB in one block of its own.
class CDib {
 public:
  CDib() = default;
  virtual ~CDib() = default;

  // Copies the DIB (header, colour table, pixels; size bytes given) into a zero-filled block of
  // its total size, replacing the one held. 1, or 0 for a null or unreadable DIB.
  int Load(const void* dib, std::size_t size);
  // The DIB of a BMP file (ReadBmpFile), its pixels taken at the file's pixel offset. 1 or 0.
  int LoadBmpFile(const void* file, std::size_t size);
  // Stretches the picture to width x height by nearest neighbour (pixel centres), keeping bit
  // count and colour table; the header then gives the new sides and image size. Nothing happens
  // without a picture or for sides outside 1 .. kMaxDibSide.
  void Resize(i32 width, i32 height);
  // Copies min(*length, whole) bytes of the block, header first, and sets *length to the whole
  // block's size: header, colour table and pixels.
  void CopyOut(void* buffer, u32* length) const;

  bool loaded() const { return !block_.empty(); }
  const DibLayout& layout() const { return layout_; }
  const u8* data() const { return block_.data(); }
  std::size_t size() const { return block_.size(); }

 private:
  std::vector<u8> block_;
  DibLayout layout_;
};

}  // namespace vx
