/*
 * Limits how often a dragged slider sends: moves inside the interval are only remembered, and
 * Ended reports one still owed.
 */
#include "devparams/slider_sends.h"

namespace devparams {

bool SliderSends::Moved() {
  const vx::u32 now = clock_.Now();
  if (sent_ && now - last_ < interval_) {
    pending_ = true;
    return false;
  }
  sent_ = true;
  last_ = now;
  pending_ = false;
  return true;
}

bool SliderSends::Ended() {
  const bool due = pending_;
  pending_ = false;
  // Lets the first move of the next drag go out at once.
  sent_ = false;
  return due;
}

}  // namespace devparams
