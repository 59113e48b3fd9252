/*
 * Maps window ids to the objects that take a window's messages and show its video. The registry's
 * mutex covers only the map: lookups hand out shared pointers, and posting goes on after the lock
 * is released. An unknown id gives false or null.
 */
#include "vx/window_registry.h"

#include <mutex>
#include <unordered_map>

#include "vx/presenter.h"

namespace vx {

namespace {

struct Entry {
  std::shared_ptr<WindowPoster> poster;
  std::shared_ptr<VideoPresenter> presenter;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<WindowId, Entry> windows;
  WindowId next = 0x100;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

WindowId RegisterWindow(std::shared_ptr<WindowPoster> poster,
                        std::shared_ptr<VideoPresenter> presenter) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  WindowId id = r.next;
  // Ids run 0x100, 0x104 and so on, and unregistering does not hand one back, so a stale id does
  // not soon name another window.
  r.next += 4;
  r.windows[id] = Entry{std::move(poster), std::move(presenter)};
  return id;
}

void UnregisterWindow(WindowId id) {
  // Declared outside the locked block so that it outlives the lock: a destructor that called back
  // into the registry would deadlock on the mutex.
  Entry gone;
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.windows.find(id);
    if (it == r.windows.end()) return;
    gone = std::move(it->second);
    r.windows.erase(it);
  }
  // gone's poster and presenter die here, outside the lock.
}

bool IsWindow(WindowId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.windows.count(id) != 0;
}

namespace {
std::shared_ptr<WindowPoster> FindPoster(WindowId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.windows.find(id);
  return it == r.windows.end() ? nullptr : it->second.poster;
}
}  // namespace

bool PostWindowMessage(WindowId id, u32 message, std::uintptr_t wparam, std::intptr_t lparam) {
  // The shared pointer keeps the poster alive through the call even if the window is unregistered
  // meanwhile.
  std::shared_ptr<WindowPoster> poster = FindPoster(id);
  if (!poster) return false;
  poster->Post(message, wparam, lparam);
  return true;
}

bool PostWindowRecord(WindowId id, u32 message, std::uintptr_t wparam, const void* record,
                      std::size_t size) {
  std::shared_ptr<WindowPoster> poster = FindPoster(id);
  if (!poster) return false;
  const u8* bytes = static_cast<const u8*>(record);
  // The record is copied, so the caller may reuse its memory on return; a null record is posted as
  // empty whatever its size.
  poster->PostRecord(message, wparam, std::vector<u8>(bytes, bytes + (bytes ? size : 0)));
  return true;
}

std::shared_ptr<VideoPresenter> FindPresenter(WindowId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.windows.find(id);
  return it == r.windows.end() ? nullptr : it->second.presenter;
}

}  // namespace vx
