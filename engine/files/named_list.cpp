#include "files/named_list.h"

#include <cstring>
#include <new>

namespace vx {

CHeapString::~CHeapString() { delete[] text_; }

void CHeapString::Assign(const char* text) {
  if (text == text_) return;  // assigning our own text keeps it
  delete[] text_;
  text_ = nullptr;
  if (!text || !*text) return;
  std::size_t n = std::strlen(text);
  char* copy = new (std::nothrow) char[n + 1];
  if (!copy) return;
  std::memcpy(copy, text, n + 1);
  text_ = copy;
}

bool CNamedList::AddString(const CHeapString& name, u32 value) {
  return Add(name.GetData(), value);
}

bool CNamedList::Add(const char* name, u32 value) {
  Node* node = new (std::nothrow) Node{nullptr, tail_, CHeapString(name), value};
  if (!node) return false;
  if (tail_)
    tail_->next = node;
  else
    head_ = node;
  tail_ = node;
  ++count_;
  return true;
}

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
  tail_ = nullptr;
  count_ = 0;
}

}  // namespace vx
