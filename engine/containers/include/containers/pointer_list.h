// CPointerList: a doubly linked list of untyped pointers whose nodes come from blocks of N
// nodes. Blocks are returned to the heap only all together, when the list becomes empty or is
// cleared. It never owns what its pointers point to.
#pragma once

#include "vx/types.h"

namespace vx {

class CPointerList {
 public:
  struct Node {
    Node* next;
    Node* prev;
    void* data;
  };
  using Position = Node*;  // null: none, or past the end

  explicit CPointerList(i32 nodes_per_block = 10) : nodes_per_block_(nodes_per_block) {}
  virtual ~CPointerList();
  CPointerList(const CPointerList&) = delete;
  CPointerList& operator=(const CPointerList&) = delete;

  // Null when no node could be had.
  Position AddTail(void* pointer);
  Position AddHead(void* pointer);
  // The list must not be empty.
  void* RemoveHead();
  void* RemoveTail();
  void RemoveAt(Position position);
  void*& GetHead() { return head_->data; }
  void*& GetTail() { return tail_->data; }
  Position GetHeadPosition() const { return head_; }
  Position GetTailPosition() const { return tail_; }
  void*& GetNext(Position& position) {
    Node* node = position;
    position = node->next;
    return node->data;
  }
  void*& GetPrev(Position& position) {
    Node* node = position;
    position = node->prev;
    return node->data;
  }
  void*& GetAt(Position position) { return position->data; }
  i32 GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  // Walks from the head; null outside 0..count-1.
  Position FindIndex(i32 index) const;
  // Searches from the node after start_after (from the head when null).
  Position Find(void* pointer, Position start_after = nullptr) const;
  void RemoveAll();

  // Node blocks currently allocated (for tests of the block rule).
  i32 BlockCount() const;

 private:
  Node* TakeNode();
  void ReturnNode(Node* node);

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  i32 count_ = 0;
  Node* free_ = nullptr;
  void* blocks_ = nullptr;  // each block: link word, then N nodes
  i32 nodes_per_block_;
};

}  // namespace vx
