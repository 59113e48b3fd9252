/*
 * Implements a heap string with a stored length and a doubly linked list of named values. The
 * string operations end in the counted Assign, which makes the copy, so strings never share a
 * buffer. The list appends at the tail and is walked from the head, so entries keep the order in
 * which they were added. Searches compare whole names or the part before "=".
 */
#include "files/named_list.h"

#include <cstring>
#include <new>

#include "vx/file.h"

namespace vx {

CHeapString::~CHeapString() { delete[] text_; }

void CHeapString::Assign(const char* text) {
  // Also covers null given to an empty string.
  if (text == text_) return;  // assigning our own text keeps it
  Assign(text, text ? static_cast<i32>(std::strlen(text)) : 0);
}

// The copy is made before the old text is freed, so bytes may point into this string's own text.
void CHeapString::Assign(const char* bytes, i32 count) {
  char* copy = nullptr;
  if (bytes && count > 0) {
    copy = new (std::nothrow) char[static_cast<std::size_t>(count) + 1];
    if (copy) {
      std::memcpy(copy, bytes, static_cast<std::size_t>(count));
      copy[count] = 0;
    }
  }
  delete[] text_;
  text_ = copy;
  length_ = copy ? count : 0;
}

bool CHeapString::Equals(const CHeapString& other) const {
  // Two empty strings have null buffers, so the length test keeps memcmp away from them.
  return length_ == other.length_ && (length_ == 0 || std::memcmp(text_, other.text_, length_) == 0);
}

bool CHeapString::Equals(const char* text) const {
  if (!text) return length_ == 0;
  const std::size_t n = std::strlen(text);
  return n == static_cast<std::size_t>(length_) && (n == 0 || std::memcmp(text_, text, n) == 0);
}

i32 CHeapString::Find(char c) const {
  for (i32 i = 0; i < length_; ++i) {
    if (text_[i] == c) return i;
  }
  return -1;
}

CHeapString CHeapString::Left(i32 count) const { return Mid(0, count); }

CHeapString CHeapString::Mid(i32 start) const { return Mid(start, length_); }

// Clamps the start first, then the count against what is left: start 3 and count 10 on "abcde"
// give "de". Comparing with length_ - start avoids the overflow that start + count could have.
CHeapString CHeapString::Mid(i32 start, i32 count) const {
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  if (start > length_) start = length_;
  if (count > length_ - start) count = length_ - start;
  CHeapString out;
  out.Assign(text_ ? text_ + start : nullptr, count);
  return out;
}

CHeapString CHeapString::Trim() const {
  auto blank = [](char c) {
    // char may be signed, and a byte such as 0xE4 would then compare as negative.
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x01 && u <= 0x20;
  };
  i32 first = 0, last = length_;
  while (first < last && blank(text_[first])) ++first;
  while (last > first && blank(text_[last - 1])) --last;
  return Mid(first, last - first);
}

CHeapString CHeapString::operator+(const CHeapString& right) const {
  if (right.length_ == 0) return *this;
  char* joined = new (std::nothrow) char[static_cast<std::size_t>(length_) + right.length_ + 1];
  if (!joined) return *this;
  if (length_) std::memcpy(joined, text_, static_cast<std::size_t>(length_));
  std::memcpy(joined + length_, right.text_, static_cast<std::size_t>(right.length_));
  CHeapString out;
  out.Assign(joined, length_ + right.length_);
  delete[] joined;
  return out;
}

CHeapString CHeapString::operator+(const char* right) const { return *this + CHeapString(right); }

bool CNamedList::AddString(const CHeapString& name, u32 value) { return AddTail(name, value) != nullptr; }

bool CNamedList::Add(const char* name, u32 value) { return AddTail(CHeapString(name), value) != nullptr; }

// The node takes the old tail as its prev when it is built, so only the forward link, or head_ for
// an empty list, remains to be set.
CNamedList::Position CNamedList::AddTail(const CHeapString& name, u32 value) {
  Node* node = new (std::nothrow) Node{nullptr, tail_, name, value};
  if (!node) return nullptr;
  if (tail_)
    tail_->next = node;
  else
    head_ = node;
  tail_ = node;
  ++count_;
  return node;
}

// The reference points into the entry and dies with it. A null position gives the empty name and
// stays null.
const CHeapString& CNamedList::GetNextName(Position& pos) const {
  if (!pos) return empty_;
  const CHeapString& name = pos->name;
  pos = pos->next;
  return name;
}

u32 CNamedList::GetNextValue(Position& pos) const {
  if (!pos) return 0;
  u32 value = pos->value;
  pos = pos->next;
  return value;
}

CNamedList::Position CNamedList::Find(const char* text) const {
  CHeapString wanted(text);
  for (Node* n = head_; n; n = n->next) {
    if (n->name.Equals(wanted)) return n;
  }
  return nullptr;
}

// Splits at the first "=", so "a=b=c" is found under "a" and not under "a=b". The comparison is
// exact, with case and spaces counting.
CNamedList::Position CNamedList::FindKey(const char* key) const {
  CHeapString wanted(key);
  for (Node* n = head_; n; n = n->next) {
    i32 eq = n->name.Find('=');
    if (eq >= 0 && n->name.Left(eq).Equals(wanted)) return n;
  }
  return nullptr;
}

bool CNamedList::WriteLines(const std::string& path) const {
  std::string text;
  for (Node* n = head_; n; n = n->next) {
    // Appended by length, because a name may hold zero bytes; an empty one has no buffer and
    // becomes a bare line end.
    if (n->name.GetLength()) text.append(n->name.GetData(), static_cast<std::size_t>(n->name.GetLength()));
    text += "\r\n";
  }
  return WriteFileAtomic(path, text.data(), text.size());
}

// Walks from the head on each call, so going through a whole list is cheaper with GetHeadPosition
// and GetNextName.
void CNamedList::GetNameAt(CHeapString& out, i32 index) const {
  if (index < 0 || index >= count_) {
    out.Assign(nullptr);
    return;
  }
  const Node* node = head_;
  for (i32 i = 0; i < index; ++i) node = node->next;
  out = node->name;
}

void CNamedList::RemoveAll() {
  while (head_) {
    Node* next = head_->next;
    delete head_;
    head_ = next;
  }
  // Without this the next AddTail would link its node to a deleted one.
  tail_ = nullptr;
  count_ = 0;
}

}  // namespace vx
