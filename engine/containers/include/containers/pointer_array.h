// CPointerArray: a growable array of untyped pointers. It owns its cells, never what they point
// to. Storage comes from the large-buffer allocator, zero-filled, so unwritten cells read null.
#pragma once

#include "vx/types.h"

namespace vx {

class CPointerArray {
 public:
  CPointerArray() = default;
  virtual ~CPointerArray();
  CPointerArray(const CPointerArray&) = delete;
  CPointerArray& operator=(const CPointerArray&) = delete;

  // Sets the cells in use; grow_by -1 keeps the grow step, any other value replaces it (0 lets
  // the array choose: size / 8 within 4..1024).
  void SetSize(i32 count, i32 grow_by = -1);
  // Inserts count copies of pointer before cell index (beyond the end: the gap stays null).
  void InsertAt(i32 index, void* pointer, i32 count = 1);
  // Removes count cells from index; nothing when the range is not wholly inside the array.
  void RemoveAt(i32 index, i32 count = 1);
  // Null outside 0..size-1.
  void* GetAt(i32 index) const;
  void SetAt(i32 index, void* pointer);
  i32 GetSize() const { return size_; }
  i32 GetCapacity() const { return capacity_; }
  void RemoveAll() { SetSize(0, -1); }

 private:
  void** storage_ = nullptr;
  i32 size_ = 0;
  i32 capacity_ = 0;
  i32 grow_by_ = 0;
};

}  // namespace vx
