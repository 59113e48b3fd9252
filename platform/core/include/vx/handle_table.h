// Checks the handles a library hands out, in place of IsBadReadPtr.
//
// Each product library keeps its own table per object kind. A handle is an opaque id, never
// reused in the life of the process, so a stale handle is always recognised. A call looks the
// handle up and holds the object for its duration: closing the handle on another thread lets
// the object die only when the last call using it has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace vx {

constexpr int kHandleNull = -2;     // the handle is null
constexpr int kHandleUnknown = -3;  // never handed out, or already closed

namespace detail {
// One sequence for all tables of a library, so a handle names one object whatever its kind
// (some exports take the handle of any object of a library).
inline std::atomic<std::uintptr_t> g_next_handle{0x10000};
}  // namespace detail

template <class T>
class HandleTable {
 public:
  using Handle = void*;

  struct Lookup {
    int error = 0;  // 0, kHandleNull or kHandleUnknown
    std::shared_ptr<T> object;
    explicit operator bool() const { return object != nullptr; }
    T* operator->() const { return object.get(); }
  };

  Handle Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uintptr_t id = detail::g_next_handle.fetch_add(kStep) + kStep;
    Handle h = reinterpret_cast<Handle>(id);
    objects_.emplace(id, std::move(object));
    return h;
  }

  Lookup Find(Handle h) const {
    if (!h) return {kHandleNull, nullptr};
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == objects_.end()) return {kHandleUnknown, nullptr};
    return {0, it->second};
  }

  // Forgets the handle and gives the object back (null when unknown); the object dies when the
  // returned pointer and every running call have let go of it.
  std::shared_ptr<T> Remove(Handle h) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

  std::size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.size();
  }

  // Runs fn(T&) with the handle's object held alive; gives kHandleNull / kHandleUnknown for a
  // bad handle and on_exception when fn throws (no exception crosses an export).
  template <class Fn>
  int Call(Handle h, Fn&& fn, int on_exception = -1) const {
    Lookup found = Find(h);
    if (!found) return found.error;
    try {
      return fn(*found.object);
    } catch (...) {
      return on_exception;
    }
  }

 private:
  static constexpr std::uintptr_t kStep = 16;
  mutable std::mutex mutex_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<T>> objects_;
};

}  // namespace vx
