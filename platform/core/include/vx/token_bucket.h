// A request rate bound: a bucket of tokens that fills at a steady rate up to its burst. A
// session takes one per request and waits for the next token when it is empty, so a peer
// sending faster than any real client is slowed to the rate (and, through its unread socket,
// held back) instead of passing every request on.
#pragma once

#include "vx/clock.h"
#include "vx/types.h"

namespace vx {

class TokenBucket {
 public:
  // Full at the start; burst >= 1 and per_second >= 1.
  TokenBucket(Clock& clock, u32 burst, u32 per_second)
      : clock_(clock), burst_(u64(burst) * kMilli), per_second_(per_second),
        milli_(burst_), last_(clock.Now()) {}

  // 0: a token was taken. Otherwise the milliseconds until one is there (nothing taken).
  u32 Take() {
    const u32 now = clock_.Now();
    // One token a second per unit of rate: per_second thousandths of a token each ms.
    milli_ += u64(now - last_) * per_second_;
    if (milli_ > burst_) milli_ = burst_;
    last_ = now;
    if (milli_ >= kMilli) {
      milli_ -= kMilli;
      return 0;
    }
    return u32((kMilli - milli_ + per_second_ - 1) / per_second_);
  }

 private:
  static constexpr u64 kMilli = 1000;
  Clock& clock_;
  const u64 burst_;
  const u64 per_second_;
  u64 milli_;
  u32 last_;
};

}  // namespace vx
