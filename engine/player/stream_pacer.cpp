#include "player/stream_pacer.h"

namespace vx {

void CStreamPacer::Rebase(u32 ts, u32 now, i32 minimum, bool keep_drawn) {
  if (!keep_drawn) drawn_ = 0;
  // The 40 ms offsets make the base frame due at once and seed the interval with 25 frames/s.
  base_ts_ = ts - 40;  // a frame at 40 gives 0, no base: the next frame rebases again
  base_time_ = now - 40;
  base_minimum_ = minimum;
  n_ = 1;
  just_reset_ = true;
}

int CStreamPacer::Mode1Wait(u32 ts, u32 now) const {
  // Unsigned differences: a timestamp behind the base is far ahead, which rebases.
  double due = double(u32(ts - base_ts_)) / speed_;
  double elapsed = double(u32(now - base_time_));
  double t = due - elapsed;
  // Clamped before the conversion: a jump of 2^32 ms must still read as far ahead.
  if (t > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (t < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<int>(t);
}

i64 CStreamPacer::Correction(u32 ts, u32 now, i32 frames_left) const {
  // The lag is a small signed difference of two wrapping clocks.
  i32 behind = static_cast<i32>(u32(now - base_time_) - u32(ts - base_ts_));
  i64 lag = behind / 5;
  if (base_minimum_ == 0) return frames_left <= 10 ? 20 : 30;
  if (frames_left > base_minimum_) return (lag > 0 ? lag : 0) + (frames_left - base_minimum_) / 2;
  return lag;
}

i64 CStreamPacer::AverageInterval(u32 ts) const { return n_ ? u32(ts - base_ts_) / n_ : 0; }

int CStreamPacer::WaitBeforeShow(u32 ts, u32 now, i32 frames_left, i32 minimum) {
  minimum_ = minimum;
  if (base_ts_ == 0) Rebase(ts, now, minimum);
  if (mode_ == kTimestampClock) {
    int t = Mode1Wait(ts, now);
    if (t > 1000.0 / speed_) {
      Rebase(ts, now, minimum, true);
      t = rules_.rebase_wait_ms;
    }
    return t;
  }
  i64 c = Correction(ts, now, frames_left);
  const u32 spent = rules_.interval_base == PacingRules::IntervalBase::kLastLoop
                        ? last_loop_
                        : u32(now - round_start_);
  i64 t = AverageInterval(ts) - c - i64(spent);
  if (t > 200 || c > 200) {
    Rebase(ts, now, minimum);
    t = rules_.interval_rebase_wait_ms;
  }
  return static_cast<int>(t < -0x7FFFFFFF ? -0x7FFFFFFF : t);
}

bool CStreamPacer::DropLate(int wait, i32 frames_left) {
  const bool reset = just_reset_;
  just_reset_ = false;
  if (reset || wait >= -rules_.drop_late_ms || frames_left <= rules_.drop_frames_left) return false;
  if (rules_.drop_needs_drawn && drawn_ == 0) return false;
  base_ts_ = 0;
  n_ = 0;
  drawn_ = 0;
  return true;
}

int CStreamPacer::WaitAfterShow(u32 ts, u32 now, u32 t0, i32 frames_left) {
  if (mode_ == kTimestampClock) {
    int t = Mode1Wait(ts, now);
    if (t > 1000.0 / speed_) {
      Rebase(ts, now, minimum_, true);
      just_reset_ = false;
      t = rules_.rebase_wait_ms;
    }
    return t;
  }
  i64 c = Correction(ts, now, frames_left);
  i64 t = AverageInterval(ts) - c - i64(u32(now - t0));
  return static_cast<int>(t < -0x7FFFFFFF ? -0x7FFFFFFF : t);
}

}  // namespace vx
