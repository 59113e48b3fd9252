/*
 * Keeps untyped pointers in one contiguous block that SetSize alone allocates, grows and frees.
 * InsertAt goes through SetSize for room and then shifts cells, while RemoveAt closes the gap and
 * leaves the capacity as it was. Failed allocations are not reported: the old contents and size
 * stay, so a caller must look at GetSize to notice.
 */
#include "containers/pointer_array.h"

#include <cstring>

#include "vx/memory.h"

namespace vx {

CPointerArray::~CPointerArray() { LargeFree(storage_); }

void CPointerArray::SetSize(i32 count, i32 grow_by) {
  // A negative count is dropped before grow_by is stored, so the grow step stays too.
  if (count < 0) return;
  if (grow_by != -1) grow_by_ = grow_by;
  if (count == 0) {
    LargeFree(storage_);
    storage_ = nullptr;
    size_ = capacity_ = 0;
    return;
  }
  if (!storage_) {
    storage_ = static_cast<void**>(LargeAlloc(sizeof(void*) * std::size_t(count)));
    if (!storage_) return;
    size_ = capacity_ = count;
    return;
  }
  if (count <= capacity_) {
    // Cells past size_ may still hold pointers left by an earlier shrink or RemoveAt, so they are
    // cleared before they come back into use.
    if (count > size_) std::memset(storage_ + size_, 0, sizeof(void*) * std::size_t(count - size_));
    size_ = count;
    return;
  }
  i32 step = grow_by_;
  if (step == 0) {
    step = size_ / 8;
    if (step < 4) step = 4;
    if (step > 1024) step = 1024;
  }
  i64 wanted = i64(capacity_) + step;
  // Room for one step beyond the old capacity, or exactly count if that is larger: capacity 9 with
  // step 4 gives 13 for count 10, but 100 for count 100.
  i32 capacity = wanted > count ? static_cast<i32>(wanted < 0x7FFFFFFF ? wanted : 0x7FFFFFFF) : count;
  auto** storage = static_cast<void**>(LargeAlloc(sizeof(void*) * std::size_t(capacity)));
  if (!storage) return;
  std::memcpy(storage, storage_, sizeof(void*) * std::size_t(size_));  // the rest is zero-filled
  LargeFree(storage_);
  storage_ = storage;
  size_ = count;
  capacity_ = capacity;
}

void CPointerArray::InsertAt(i32 index, void* pointer, i32 count) {
  if (index < 0 || count < 1) return;
  // Summed in 64 bits, since the 32-bit sums below must not overflow.
  if (i64(index) + count > 0x7FFFFFFF || i64(size_) + count > 0x7FFFFFFF) return;
  if (index < size_) {
    i32 old_size = size_;
    SetSize(size_ + count, -1);
    if (size_ != old_size + count) return;
    std::memmove(storage_ + index + count, storage_ + index,
                 sizeof(void*) * std::size_t(old_size - index));
    std::memset(storage_ + index, 0, sizeof(void*) * std::size_t(count));
  } else {
    SetSize(index + count, -1);
  }
  if (size_ < index + count) return;  // allocation failed
  for (i32 i = 0; i < count; ++i) storage_[index + i] = pointer;
}

void CPointerArray::RemoveAt(i32 index, i32 count) {
  if (index < 0 || count < 0 || i64(index) + count > size_) return;
  std::memmove(storage_ + index, storage_ + index + count,
               sizeof(void*) * std::size_t(size_ - index - count));
  size_ -= count;
}

void* CPointerArray::GetAt(i32 index) const {
  return index >= 0 && index < size_ ? storage_[index] : nullptr;
}

void CPointerArray::SetAt(i32 index, void* pointer) {
  if (index >= 0 && index < size_) storage_[index] = pointer;
}

}  // namespace vx
