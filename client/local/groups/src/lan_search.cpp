#include "local_groups/lan_search.h"

#include <algorithm>

#include "devices/lumo_device.h"
#include "devices/vexa_device.h"
#include "local_groups/found_devices.h"
#include "local_groups/group_setup.h"

namespace local_groups {

bool LanSearch::Start() {
  progress_ = 0;
  running_ = false;
  if (libraries_.device_family)
    running_ = devices::CVexaDevice::SearchDevices(*libraries_.device_family, interval_, &OnDeviceFound,
                                                   kDeviceFamily) == 0;
  // The camera family lists what it finds; only the device family's state ends the search.
  if (libraries_.camera_family)
    devices::CLumoDevice::SearchDevices(*libraries_.camera_family, interval_, &OnDeviceFound, kCameraFamily);
  if (!running_) progress_ = 100;
  return running_;
}

bool LanSearch::Tick() {
  if (!running_) return true;
  progress_ = std::min(100, progress_ + kStep);
  devices::u32 state = 0;
  // A library that cannot tell the state has nothing left running either.
  if (devices::CVexaDevice::GetSearchStatus(*libraries_.device_family, &state) != 0 || state == kFinished) {
    running_ = false;
    progress_ = 100;
    return true;
  }
  return false;
}

}  // namespace local_groups
