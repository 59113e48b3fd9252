// The PTZ part without the main window: each button's press and release become the device
// requests the camera's protocol names, on the pane's channel; outputs name their own number.
#include <gtest/gtest.h>

#include <vector>

#include "devices/device.h"
#include "ptz_part.h"

namespace shell {
namespace {

using devices::kRequestAlarmOutput;
using devices::kRequestPtz;

struct Steered {
  std::vector<SteerRequest> requests;
  PtzPart part{[this](const SteerRequest& r) { requests.push_back(r); }};
};

TEST(PtzPart, PressAndReleaseOfEachButtonSendItsCommands) {
  struct Case {
    int id, value;
    std::vector<SteerRequest> press, release;
  } const cases[] = {
      // Moves carry the speed on the press; their stop carries nothing.
      {923, 5, {{kRequestPtz, 2, 0, 5}}, {{kRequestPtz, 2, 1, 0}}},
      {924, 5, {{kRequestPtz, 2, 2, 5}}, {{kRequestPtz, 2, 3, 0}}},
      {921, 5, {{kRequestPtz, 2, 4, 5}}, {{kRequestPtz, 2, 5, 0}}},
      {922, 5, {{kRequestPtz, 2, 6, 5}}, {{kRequestPtz, 2, 7, 0}}},
      // The lens: zoom, focus and iris, no speed.
      {932, 5, {{kRequestPtz, 2, 10, 0}}, {{kRequestPtz, 2, 11, 0}}},
      {933, 5, {{kRequestPtz, 2, 12, 0}}, {{kRequestPtz, 2, 13, 0}}},
      {934, 5, {{kRequestPtz, 2, 14, 0}}, {{kRequestPtz, 2, 15, 0}}},
      {935, 5, {{kRequestPtz, 2, 16, 0}}, {{kRequestPtz, 2, 17, 0}}},
      {936, 5, {{kRequestPtz, 2, 18, 0}}, {{kRequestPtz, 2, 19, 0}}},
      {937, 5, {{kRequestPtz, 2, 20, 0}}, {{kRequestPtz, 2, 21, 0}}},
      // Toggles act on the release, by their check.
      {925, 1, {}, {{kRequestPtz, 2, 8, 0}}},
      {925, 0, {}, {{kRequestPtz, 2, 9, 0}}},
      {929, 1, {}, {{kRequestPtz, 2, 22, 0}}},
      {929, 0, {}, {{kRequestPtz, 2, 23, 0}}},
      {928, 1, {}, {{kRequestPtz, 2, 24, 0}}},
      {928, 0, {}, {{kRequestPtz, 2, 25, 0}}},
      // Presets: set and go to, the value their number.
      {926, 17, {}, {{kRequestPtz, 2, 30, 17}}},
      {927, 17, {}, {{kRequestPtz, 2, 31, 17}}},
      // Outputs: the output's number in place of the channel, the value on or off.
      {912, 1, {}, {{kRequestAlarmOutput, 0, 0, 1}}},
      {915, 0, {}, {{kRequestAlarmOutput, 3, 0, 0}}},
      // Buttons of other parts send nothing.
      {911, 1, {}, {}},
      {916, 1, {}, {}},
      {940, 1, {}, {}},
      {941, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Steered pressed;
    pressed.part.Press(2, c.id, c.value);
    EXPECT_EQ(pressed.requests, c.press);
    Steered released;
    released.part.Release(2, c.id, c.value);
    EXPECT_EQ(released.requests, c.release);
  }
}

}  // namespace
}  // namespace shell
