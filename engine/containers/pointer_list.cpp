/*
 * Links nodes taken from a free list that is refilled one calloc'd block at a time. Adding goes
 * through TakeNode and removing through ReturnNode, which between them keep count_ in step with
 * the linked nodes. When the count falls to zero, ReturnNode releases all blocks, so an empty list
 * holds no memory and every earlier Position is dead.
 */
#include "containers/pointer_list.h"

#include <cstdlib>

namespace vx {

CPointerList::~CPointerList() { RemoveAll(); }

CPointerList::Node* CPointerList::TakeNode() {
  if (!free_) {
    // A block size of zero or less can supply no nodes, so adding fails with null.
    if (nodes_per_block_ <= 0) return nullptr;
    auto* block = static_cast<void**>(
        std::calloc(1, sizeof(void*) + sizeof(Node) * std::size_t(nodes_per_block_)));
    if (!block) return nullptr;
    *block = blocks_;
    // The block's first word links to the previous block and the nodes start right after it.
    blocks_ = block;
    Node* nodes = reinterpret_cast<Node*>(block + 1);
    // Pushed in reverse so they are handed out in address order.
    for (i32 i = nodes_per_block_ - 1; i >= 0; --i) {
      nodes[i].next = free_;
      free_ = &nodes[i];
    }
  }
  Node* node = free_;
  free_ = node->next;
  node->data = nullptr;
  ++count_;
  return node;
}

void CPointerList::ReturnNode(Node* node) {
  node->next = free_;
  free_ = node;
  // The last removal frees the block that holds this very node, so callers read its data and
  // relink its neighbours before calling here.
  if (--count_ == 0) RemoveAll();
}

CPointerList::Position CPointerList::AddTail(void* pointer) {
  Node* node = TakeNode();
  if (!node) return nullptr;
  node->data = pointer;
  node->next = nullptr;
  node->prev = tail_;
  if (tail_)
    tail_->next = node;
  else
    head_ = node;
  tail_ = node;
  return node;
}

CPointerList::Position CPointerList::AddHead(void* pointer) {
  Node* node = TakeNode();
  if (!node) return nullptr;
  node->data = pointer;
  node->prev = nullptr;
  node->next = head_;
  if (head_)
    head_->prev = node;
  else
    tail_ = node;
  head_ = node;
  return node;
}

void* CPointerList::RemoveHead() {
  Node* node = head_;
  void* data = node->data;
  head_ = node->next;
  if (head_)
    head_->prev = nullptr;
  else
    tail_ = nullptr;
  ReturnNode(node);
  return data;
}

void* CPointerList::RemoveTail() {
  Node* node = tail_;
  void* data = node->data;
  tail_ = node->prev;
  if (tail_)
    tail_->next = nullptr;
  else
    head_ = nullptr;
  ReturnNode(node);
  return data;
}

void CPointerList::RemoveAt(Position node) {
  if (!node) return;
  if (node->prev)
    node->prev->next = node->next;
  else
    head_ = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    tail_ = node->prev;
  ReturnNode(node);
}

CPointerList::Position CPointerList::FindIndex(i32 index) const {
  if (index < 0 || index >= count_) return nullptr;
  Node* node = head_;
  while (index-- > 0) node = node->next;
  return node;
}

CPointerList::Position CPointerList::Find(void* pointer, Position start_after) const {
  // Passing the previous hit as start_after steps through duplicates: in 1, 2, 3, 2 the second
  // search for 2 finds index 3.
  for (Node* node = start_after ? start_after->next : head_; node; node = node->next) {
    if (node->data == pointer) return node;
  }
  return nullptr;
}

void CPointerList::RemoveAll() {
  while (blocks_) {
    // The link lies inside the block, so it is read before the block is freed.
    void* next = *static_cast<void**>(blocks_);
    std::free(blocks_);
    blocks_ = next;
  }
  head_ = tail_ = free_ = nullptr;
  count_ = 0;
}

i32 CPointerList::BlockCount() const {
  i32 n = 0;
  for (void* b = blocks_; b; b = *static_cast<void**>(b)) ++n;
  return n;
}

}  // namespace vx
