// A callback and its user value, set and called as one pair.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "vx/mutex.h"

namespace vx {

// A call (or a run of calls) holds the slot's lock, so Set returns only once no call of the
// pair it replaces is running: after it the host may free what the old user value points to.
// Set from inside the callback returns at once (the lock is recursive). A callback must not
// wait for a thread that is setting the same slot.
template <class Fn>
class CallbackSlot {
 public:
  void Set(Fn fn, std::uintptr_t user) {
    SetWith(fn, user, [] {});
  }
  // Set, with also() run under the slot's lock first: what the callback reads of its owner is
  // replaced with the pair, never while a call reads it.
  template <class Also>
  void SetWith(Fn fn, std::uintptr_t user, Also&& also) {
    MutexGuard guard(mutex_);
    also();
    fn_ = fn;
    user_ = user;
    set_.store(fn != nullptr, std::memory_order_release);
  }

  bool IsSet() const { return set_.load(std::memory_order_acquire); }

  std::pair<Fn, std::uintptr_t> Get() {
    MutexGuard guard(mutex_);
    return {fn_, user_};
  }

  // Calls fn(args..., user) when a callback is set; true when one was called.
  template <class... Args>
  bool Call(Args... args) {
    if (!set_.load(std::memory_order_acquire)) return false;
    MutexGuard guard(mutex_);
    if (!fn_) return false;
    fn_(args..., user_);
    return true;
  }

  // Calls of one thread with several at hand (the packets of one read) under one taking of the
  // slot's lock, from the first call that finds a callback set to the end of the run (or its
  // Release): a Set waits for the run, as it waits for one call. Each call reads the pair anew,
  // so one set from inside a callback holds from the next call.
  class Run {
   public:
    explicit Run(CallbackSlot& slot) : slot_(slot) {}
    ~Run() { Release(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    template <class... Args>
    bool Call(Args... args) {
      if (!held_) {
        if (!slot_.set_.load(std::memory_order_acquire)) return false;
        slot_.mutex_.Lock();
        held_ = true;
      }
      if (!slot_.fn_) return false;
      slot_.fn_(args..., slot_.user_);
      return true;
    }
    // Lets a Set in before the run goes on: before anything that may wait for a thread that
    // could be setting the slot.
    void Release() {
      if (!held_) return;
      held_ = false;
      slot_.mutex_.Unlock();
    }

   private:
    CallbackSlot& slot_;
    bool held_ = false;
  };

  // Calls use(fn, user) under the slot's lock when a callback is set (for a callback whose
  // result counts); true when it was called.
  template <class Use>
  bool Invoke(Use&& use) {
    if (!set_.load(std::memory_order_acquire)) return false;
    MutexGuard guard(mutex_);
    if (!fn_) return false;
    use(fn_, user_);
    return true;
  }

 private:
  Mutex mutex_;
  Fn fn_ = nullptr;
  std::uintptr_t user_ = 0;
  std::atomic<bool> set_{false};  // lets frames pass without the lock while none is set
};

}  // namespace vx
