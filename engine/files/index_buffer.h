// The growing in-memory index of a record writer: a head followed by fixed-size entries. It
// starts at `initial` bytes and grows by `step` bytes, copying, when full; a failed allocation
// drops the entry being added. Emptied, it keeps its memory for the next file: a writer that
// goes on in a new file allocates nothing.
#pragma once

#include <cstdlib>
#include <cstring>

#include "vx/types.h"

namespace vx {

class CIndexBuffer {
 public:
  CIndexBuffer(u32 initial, u32 step) : initial_(initial), step_(step) {}
  ~CIndexBuffer() { std::free(data_); }
  CIndexBuffer(const CIndexBuffer&) = delete;
  CIndexBuffer& operator=(const CIndexBuffer&) = delete;

  // Appends an entry; the head is put in front first when the buffer is empty. False when the
  // memory could not be had (nothing added).
  bool Append(const void* head, u32 head_size, const void* entry, u32 entry_size) {
    if (used_ == 0) {
      if (head_size + entry_size > initial_ || !Reserve()) return false;
      std::memcpy(data_, head, head_size);
      used_ = head_size;
    }
    if (capacity_ - used_ < entry_size) {
      if (capacity_ > 0xFFFFFFFFu - step_) return false;
      auto* grown = static_cast<u8*>(std::malloc(capacity_ + step_));
      if (!grown) return false;
      std::memcpy(grown, data_, used_);
      std::free(data_);
      data_ = grown;
      capacity_ += step_;
    }
    std::memcpy(data_ + used_, entry, entry_size);
    used_ += entry_size;
    return true;
  }
  // Takes the first `initial` bytes now (a writer made ahead of use). False without memory.
  bool Reserve() {
    if (!data_) {
      data_ = static_cast<u8*>(std::malloc(initial_));
      if (!data_) return false;
      capacity_ = initial_;
    }
    return true;
  }
  void Reset() { used_ = 0; }
  // Keeps the first `used` bytes (the head and whole entries; nothing when 0).
  void Truncate(u32 used) {
    if (used == 0) Reset();
    else if (used < used_) used_ = used;
  }
  u8* Data() { return data_; }
  const u8* Data() const { return data_; }
  u32 Used() const { return used_; }
  u32 Capacity() const { return capacity_; }
  bool Empty() const { return used_ == 0; }

 private:
  u8* data_ = nullptr;
  u32 used_ = 0;
  u32 capacity_ = 0;
  u32 initial_;
  u32 step_;
};

}  // namespace vx
