/*
 * Turns a button id and its value into at most one request per event and hands it to the steer
 * callback. A press searches only the table of move and lens buttons; a release checks the output
 * ids first, then that table, the toggles and the two preset ids. An id found in none of them
 * sends nothing.
 */
#include "ptz_part.h"

#include <tuple>

#include "devices/device.h"

namespace shell {

namespace {

struct PtzButton {
  int id;
  int press;    // -1: none
  int release;  // -1: none
  bool speed;   // the press sends the speed, else 0
};
// The device's command codes for each button; Auto, Light and Brush toggle (release: on, off).
constexpr PtzButton kPtz[] = {
    {923, 0, 1, true},   {924, 2, 3, true},   {921, 4, 5, true},   {922, 6, 7, true},
    {932, 10, 11, false}, {933, 12, 13, false}, {934, 14, 15, false}, {935, 16, 17, false},
    {936, 18, 19, false}, {937, 20, 21, false},
};
constexpr std::tuple<int, vx::u32, vx::u32> kToggles[] = {{925, 8, 9}, {929, 22, 23}, {928, 24, 25}};
constexpr vx::u32 kSetPreset = 30;
constexpr int kFirstOutput = 912, kLastOutput = 915;

}  // namespace

// With value 5, button 924 sends command 2 with 5, while 932 sends command 10 with 0, since its
// row carries no speed.
void PtzPart::Press(int channel, int id, int value) const {
  for (const PtzButton& b : kPtz)
    if (b.id == id && b.press >= 0)
      steer_({devices::kRequestPtz, channel, vx::u32(b.press), b.speed ? vx::u32(value) : 0});
}

void PtzPart::Release(int channel, int id, int value) const {
  if (id >= kFirstOutput && id <= kLastOutput) {
    // The request's channel field holds the output here, not the pane's channel: id 913 gives
    // output 1.
    steer_({devices::kRequestAlarmOutput, id - kFirstOutput, 0, vx::u32(value)});
    return;
  }
  const auto ptz = [&](vx::u32 command, vx::u32 command_value) {
    steer_({devices::kRequestPtz, channel, command, command_value});
  };
  for (const PtzButton& b : kPtz)
    if (b.id == id && b.release >= 0) ptz(vx::u32(b.release), 0);
  for (const auto& [button, on, off] : kToggles)
    if (button == id) ptz(value ? on : off, 0);
  if (id == 926) ptz(kSetPreset, vx::u32(value));
  if (id == 927) ptz(kPtzGotoPreset, vx::u32(value));
}

}  // namespace shell
