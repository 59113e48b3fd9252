// A bounded first-in first-out ring between one producing and one consuming thread, without a
// lock: a thread that must never wait (a device's receive thread) hands items to one that may
// take its time. The producer fills the free slot at the back in place and publishes it; the
// consumer uses the slot at the front in place and gives it back. Several threads may produce
// if a lock of theirs orders them (the same for consuming).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace vx {

template <class Item>
class SpscRing {
 public:
  // Room for capacity items, rounded up to a power of two (at least 2).
  explicit SpscRing(std::size_t capacity) {
    std::size_t size = 2;
    while (size < capacity) size *= 2;
    slots_ = std::make_unique<Item[]>(size);
    mask_ = size - 1;
  }
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const { return mask_ + 1; }

  // Producer: the free slot at the back, or null when the ring is full.
  Item* Back() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_seen_ > mask_) {
      tail_seen_ = tail_.load(std::memory_order_acquire);
      if (head - tail_seen_ > mask_) return nullptr;
    }
    return &slots_[head & mask_];
  }
  // Producer: publishes the slot Back gave.
  void Push() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Consumer: the oldest published slot, or null when the ring is empty.
  Item* Front() {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_seen_) {
      head_seen_ = head_.load(std::memory_order_acquire);
      if (tail == head_seen_) return nullptr;
    }
    return &slots_[tail & mask_];
  }
  // Consumer: gives the slot Front gave back to the producer.
  void Pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst); }

  // Items published so far and items given back so far (either thread; a count, not a state).
  std::size_t Pushed() const { return head_.load(std::memory_order_acquire); }
  std::size_t Popped() const { return tail_.load(std::memory_order_seq_cst); }

 private:
  std::unique_ptr<Item[]> slots_;
  std::size_t mask_ = 0;
  // Each side's index and its last look at the other's, on lines of their own: the two threads
  // share a cache line only when one looks at the other.
  alignas(64) std::atomic<std::size_t> head_{0};  // written by the producer
  std::size_t tail_seen_ = 0;                     // the producer's
  alignas(64) std::atomic<std::size_t> tail_{0};  // written by the consumer
  std::size_t head_seen_ = 0;                     // the consumer's
};

}  // namespace vx
