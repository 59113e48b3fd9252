/*
 * Lets a test install a callback that ProbeWait calls; with none set, a wait costs one atomic
 * load.
 */
#include "vx/wait_probe.h"

#include <atomic>
#include <mutex>

namespace vx {
namespace {
std::mutex g_probe_lock;
WaitProbe g_probe;
std::atomic<bool> g_probing{false};
}  // namespace

void SetWaitProbeForTesting(WaitProbe probe) {
  std::lock_guard<std::mutex> guard(g_probe_lock);
  g_probe = std::move(probe);
  g_probing.store(static_cast<bool>(g_probe), std::memory_order_release);
}

void ProbeWait(const char* wait, std::uintptr_t owner) {
  if (!g_probing.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(g_probe_lock);
  // Runs under the lock, so a probe must not call ProbeWait or SetWaitProbeForTesting itself.
  if (g_probe) g_probe(wait, owner);
}

}  // namespace vx
