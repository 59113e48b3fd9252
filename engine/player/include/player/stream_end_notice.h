// The end message of a stream played from a file (remote playback): lParam -1, posted once the
// player has shown what it holds rather than when the last data arrived, and once per run to the
// end. The host keeps one per playback and attaches every player it makes.
//
// Threads: the host's threads call the members; the player's play thread posts. The object must
// outlive every player attached to it.
#pragma once

#include <atomic>
#include <cstdint>

#include "vx/types.h"
#include "vx/window_registry.h"

namespace vx {

class CPlayer;

class StreamEndNotice {
 public:
  // Where the end goes: (window, message, wparam, -1); a window or message of 0 posts nothing.
  void SetTarget(WindowId window, u32 message, std::uintptr_t wparam);
  // Makes the player tell this notice when it has played its stream out.
  void Attach(CPlayer& player);
  // A new run to an end (start, seek, another file): its end is posted again, and a player
  // still playing out the run before posts nothing for it.
  void Rearm();
  // The input has ended. With a player that plays a stream (a stream buffer and a play thread)
  // the end goes out once it has shown every frame it holds, else at once. Once per run: again
  // (a lost connection after the end of the data) posts nothing more.
  void InputEnded(CPlayer* player);
  // No end from now on until Rearm (a stop before the end). A post already under way on a play
  // thread is done once that player's thread has ended.
  void Suppress();

 private:
  enum State : int { kRunning, kWaiting, kDone };
  static void VX_STDCALL PlayedOut(std::uintptr_t self);
  void Post();

  std::atomic<int> state_{kRunning};
  std::atomic<WindowId> window_{0};
  std::atomic<u32> message_{0};
  std::atomic<std::uintptr_t> wparam_{0};
};

}  // namespace vx
