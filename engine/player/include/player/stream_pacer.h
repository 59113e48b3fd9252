// Pacing of live-stream playback: how long the play thread waits around each picture.
//
// Mode 0 paces by the average frame interval, corrected by the fill of the queue, and ignores
// the speed. Mode 1 shows each frame at its timestamp on a clock scaled by the speed. Times are
// u32 milliseconds; differences wrap as timeGetTime's do.
#pragma once

#include "vx/types.h"

namespace vx {

// What a library's build of the play loop does differently (see EngineProfile).
struct PacingRules {
  u32 idle_wait_ms = 5;                // the loop's sleep while no frame may be taken
  int rebase_wait_ms = 35;             // the wait after a jump rebuilt the base (mode 1)
  int interval_rebase_wait_ms = 35;    // the same in mode 0 (a wait or correction over 200 ms)
  int drop_late_ms = 50;               // a picture later than this is dropped...
  i32 drop_frames_left = 25;           // ...while more than this many frames wait...
  bool drop_needs_drawn = false;       // ...and, when set, one was drawn since the last rebase
  u32 decoder_reset_after = 0;         // decodes in a row without a picture that make the
                                       // player apply its format again (0: never)
  // Mode 0: what the wait before a picture subtracts besides the correction.
  enum class IntervalBase {
    kLastLoop,   // the whole previous round's time
    kThisRound,  // the time spent so far in this round
  } interval_base = IntervalBase::kLastLoop;
};

class CStreamPacer {
 public:
  static constexpr int kTimestampClock = 1;  // mode 1
  static constexpr int kFrameInterval = 0;   // mode 0

  explicit CStreamPacer(int mode, double speed = 1.0, const PacingRules& rules = {})
      : mode_(mode), speed_(speed), rules_(rules) {}

  int mode() const { return mode_; }
  double speed() const { return speed_; }
  u32 frames() const { return n_; }
  bool has_base() const { return base_ts_ != 0; }

  const PacingRules& rules() const { return rules_; }

  // A frame with video bytes was taken; t0 is when its round began.
  void CountFrame(u32 t0 = 0) {
    ++n_;
    round_start_ = t0;
  }
  // A picture was drawn.
  void CountDrawn() { ++drawn_; }
  // True when the base is old enough to be rebuilt (more than 300 frames).
  bool BaseExpired() const { return n_ > 300; }
  // Drops the base and picks up the speed; the next frame rebuilds the base.
  void ResetBase(double speed) {
    speed_ = speed;
    base_ts_ = 0;
    just_reset_ = true;
  }

  // Wait before drawing the frame of timestamp ts (rebuilding the base first when there is none).
  // minimum: the player's minimum buffered frames, taken into the base.
  int WaitBeforeShow(u32 ts, u32 now, i32 frames_left, i32 minimum);
  // A picture this late while this many frames wait is dropped; the base is rebuilt from the
  // next frame. Call after WaitBeforeShow.
  bool DropLate(int wait, i32 frames_left);
  // Wait after drawing, from a fresh now; t0 is when the frame was taken.
  int WaitAfterShow(u32 ts, u32 now, u32 t0, i32 frames_left);
  // End of one loop: its duration seeds the next wait (mode 0).
  void EndLoop(u32 now, u32 t0) { last_loop_ = now - t0; }

 private:
  // keep_drawn: a jump's rebase in mode 1 leaves the drawn count.
  void Rebase(u32 ts, u32 now, i32 minimum, bool keep_drawn = false);
  int Mode1Wait(u32 ts, u32 now) const;
  i64 Correction(u32 ts, u32 now, i32 frames_left) const;
  i64 AverageInterval(u32 ts) const;

  int mode_;
  double speed_;
  PacingRules rules_;
  u32 round_start_ = 0;
  u32 drawn_ = 0;  // pictures drawn since the last rebase
  u32 last_loop_ = 20;
  u32 base_ts_ = 0;  // 0: no base
  u32 base_time_ = 0;
  i32 base_minimum_ = 0;
  u32 n_ = 0;
  i32 minimum_ = 0;
  bool just_reset_ = false;
};

}  // namespace vx
