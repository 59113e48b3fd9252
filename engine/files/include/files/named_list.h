// CHeapString, a heap copy of a C string, and CNamedList, a list of named entries (the part
// file names of a recording, the lines of a language file section, the key names of a profile
// section).
#pragma once

#include <string>

#include "vx/types.h"

namespace vx {

class CHeapString {
 public:
  CHeapString() = default;
  explicit CHeapString(const char* text) { Assign(text); }
  CHeapString(const CHeapString& other) { CopyConstruct(other); }
  CHeapString& operator=(const CHeapString& other) {
    if (this != &other) Assign(other.text_, other.length_);
    return *this;
  }
  virtual ~CHeapString();

  // Frees the old text and keeps a copy of text; null or empty text keeps no buffer. A failed
  // allocation leaves the string empty.
  void Assign(const char* text);
  // A copy of exactly count bytes (which may hold zeros) and a terminating zero.
  void Assign(const char* bytes, i32 count);
  // Null when empty.
  const char* GetData() const { return text_; }

  i32 GetLength() const { return length_; }
  // The byte at index; 0 at or past the end.
  char GetAt(i32 index) const { return index >= 0 && index < length_ ? text_[index] : 0; }
  // Byte for byte; an empty string equals only another empty string.
  bool Equals(const CHeapString& other) const;
  // The same against a zero-terminated text; null counts as empty.
  bool Equals(const char* text) const;
  // Index of the first c, or -1.
  i32 Find(char c) const;
  // The first count bytes; a negative count gives the empty string, a count past the end all.
  CHeapString Left(i32 count) const;
  // From start to the end, or count bytes from start (negative values count as 0, a count past
  // the end stops at the end).
  CHeapString Mid(i32 start) const;
  CHeapString Mid(i32 start, i32 count) const;
  // Without the leading and trailing bytes 0x01..0x20; bytes from 0x80 up (multibyte text) stay.
  CHeapString Trim() const;
  // The concatenation; a copy of this string when the right side is empty or memory runs out.
  CHeapString operator+(const CHeapString& right) const;
  CHeapString operator+(const char* right) const;

 private:
  void CopyConstruct(const CHeapString& other) { Assign(other.text_, other.length_); }
  char* text_ = nullptr;
  i32 length_ = 0;
};

class CNamedList {
  struct Node;

 public:
  // An entry's place in the list; null past the tail.
  using Position = Node*;

  CNamedList() = default;
  CNamedList(const CNamedList&) = delete;
  CNamedList& operator=(const CNamedList&) = delete;
  virtual ~CNamedList() { RemoveAll(); }

  // Append at the tail; false when no node could be had.
  bool AddString(const CHeapString& name, u32 value);
  bool Add(const char* name, u32 value);
  // Append at the tail; the new entry, or null when no node could be had.
  Position AddTail(const CHeapString& name, u32 value);
  i32 GetCount() const { return count_; }
  // A copy of the index-th name from the head; the empty string past the end.
  void GetNameAt(CHeapString& out, i32 index) const;
  void RemoveAll();

  // Iteration: GetHeadPosition, then GetNextName or GetNextValue until the position is null.
  Position GetHeadPosition() const { return head_; }
  const CHeapString& GetNextName(Position& pos) const;
  u32 GetNextValue(Position& pos) const;

  // The first entry whose name is text exactly, or null.
  Position Find(const char* text) const;
  // The first entry whose name holds "=" with key exactly before its first "=", or null.
  Position FindKey(const char* key) const;
  // A null entry gives 0, the empty name, or no change.
  u32 GetValue(Position entry) const { return entry ? entry->value : 0; }
  const CHeapString& GetName(Position entry) const { return entry ? entry->name : empty_; }
  void SetName(Position entry, const CHeapString& name) {
    if (entry) entry->name = name;
  }

  // Every name followed by CR LF, to a file made anew (replacing one that exists). False when the
  // file cannot be written.
  bool WriteLines(const std::string& path) const;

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
  CHeapString empty_;
};

}  // namespace vx
