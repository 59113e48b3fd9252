// Marks the calling thread as inside an owner's host callback while the scope lives, so the
// owner can refuse what a callback may not do (stop the service whose thread is calling it).
#pragma once

namespace vx {

class CallbackScope {
 public:
  explicit CallbackScope(const void* owner);
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  // True on a thread inside a callback of owner (also one nested in another owner's).
  static bool Inside(const void* owner);

 private:
  const void* outer_;
};

}  // namespace vx
