/*
 * Decodes the kind word that starts a camera's alarm data and reports it as a channel event.
 */
#include "devices/camera_family.h"

#include <cstring>

namespace devices {

void ReportCameraAlarm(CDevice& device, u32 channel, const void* data, u32 length) {
  if (data == nullptr || length < 4 || channel >= u32(kMaxChannels)) return;
  u32 kind;
  // The bytes are copied because data need not be aligned for a u32.
  std::memcpy(&kind, data, 4);
  const int ch = int(channel);
  if (kind == 1) {
    if (device.Channel(ch).alarm_watch.load() != 0) device.ReportChannelEvent(kEventMotion, ch, 0);
  } else if (kind == 2) {
    device.ReportChannelEvent(kEventAlarmInput, ch, 0);
  }
}

}  // namespace devices
