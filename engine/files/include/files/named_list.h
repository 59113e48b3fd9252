// CHeapString, a heap copy of a C string, and CNamedList, a list of named entries (the part
// file names of a recording).
#pragma once

#include "vx/types.h"

namespace vx {

class CHeapString {
 public:
  CHeapString() = default;
  explicit CHeapString(const char* text) { Assign(text); }
  CHeapString(const CHeapString& other) { CopyConstruct(other); }
  CHeapString& operator=(const CHeapString& other) {
    if (this != &other) Assign(other.text_);
    return *this;
  }
  virtual ~CHeapString();

  // Frees the old text and keeps a copy of text; null or empty text keeps no buffer. A failed
  // allocation leaves the string empty.
  void Assign(const char* text);
  // Null when empty.
  const char* GetData() const { return text_; }

 private:
  void CopyConstruct(const CHeapString& other) { Assign(other.text_); }
  char* text_ = nullptr;
};

class CNamedList {
 public:
  CNamedList() = default;
  CNamedList(const CNamedList&) = delete;
  CNamedList& operator=(const CNamedList&) = delete;
  virtual ~CNamedList() { RemoveAll(); }

  // Append at the tail; false when no node could be had.
  bool AddString(const CHeapString& name, u32 value);
  bool Add(const char* name, u32 value);
  i32 GetCount() const { return count_; }
  // A copy of the index-th name from the head; the empty string past the end.
  void GetNameAt(CHeapString& out, i32 index) const;
  void RemoveAll();

 private:
  struct Node {
    Node* next;
    Node* prev;
    CHeapString name;
    u32 value;
  };
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  i32 count_ = 0;
};

}  // namespace vx
