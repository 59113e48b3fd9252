#include "vx/thread.h"

#include <system_error>

namespace vx {

Thread::~Thread() {
  Stop();
  if (thread_.joinable()) thread_.detach();  // destroyed by its own body: nothing to join
}

bool Thread::Create(Body body) {
  if (thread_.joinable()) return false;
  stop_.store(false);
  stop_event_.Reset();
  gate_.Reset();
  try {
    thread_ = std::thread([this, body = std::move(body)]() mutable {
      gate_.Wait();
      if (!StopRequested()) body(*this);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Thread::Resume() { gate_.Set(); }

bool Thread::Start(Body body) {
  if (!Create(std::move(body))) return false;
  Resume();
  return true;
}

void Thread::RequestStop() {
  stop_.store(true, std::memory_order_release);
  stop_event_.Set();
  gate_.Set();  // a thread never resumed leaves without running its body
}

void Thread::Stop() {
  if (!thread_.joinable()) return;
  RequestStop();
  if (!IsCurrent()) thread_.join();
}

void Thread::Join() {
  if (thread_.joinable() && !IsCurrent()) thread_.join();
}

bool Thread::SleepOrStop(u32 ms) { return !stop_event_.Wait(ms); }

bool Thread::IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

}  // namespace vx
