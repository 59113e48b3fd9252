// What the camera adapter and the relay adapter (for a relayed camera) share: the camera's
// command table for PTZ and its messages.
#pragma once

#include <array>

#include "devices/device.h"

namespace devices {

constexpr u32 kCamParamCommand = 0x1065;   // u32 command, u32 value
constexpr u32 kCamAlarmOutputOn = 94;
constexpr u32 kCamAlarmOutputOff = 95;
constexpr u32 kCamMsgConnectionLost = 0x7000;
constexpr u32 kCamMsgAlarm = 0x7001;         // data: u32 kind (1 motion, 2 alarm input)

// The camera command for a PTZ command of the device interface (0 for none).
inline constexpr std::array<u8, 32> kCameraPtzCommands = {
    0, 1, 2,  3,  4, 5, 6,  7,  28, 29, 10, 11, 8, 9, 14, 15,
    12, 13, 16, 17, 18, 19, 0, 0, 0,  0,  0,  0,  0, 0, 30, 31};
inline constexpr u32 CameraPtzCommand(u32 command) {
  return command < kCameraPtzCommands.size() ? kCameraPtzCommands[command] : 0;
}

// A camera alarm (0x7001) as device events: kind 1 motion on a watched channel, kind 2 an
// alarm input on any. Short data and channels outside the table are ignored.
void ReportCameraAlarm(CDevice& device, u32 channel, const void* data, u32 length);

}  // namespace devices
