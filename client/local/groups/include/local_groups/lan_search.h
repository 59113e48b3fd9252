// The group setup's LAN search: both families' searches started together, their finds queued
// for the open dialog, and the progress shown while the device family's search runs.
#pragma once

#include "devices/store_records.h"

namespace devices {
struct VexaNetBinding;
struct LumoNetBinding;
}  // namespace devices

namespace local_groups {

// The two client libraries, either of them absent (null).
struct SearchLibraries {
  const devices::VexaNetBinding* device_family = nullptr;
  const devices::LumoNetBinding* camera_family = nullptr;
};

class LanSearch {
 public:
  static constexpr devices::u32 kInterval = 3000;  // ms between rounds, 3 rounds
  static constexpr devices::u32 kTickMs = 500;     // the dialog's timer
  static constexpr int kStep = 5;                  // progress per tick
  static constexpr devices::u32 kFinished = 3;     // the device family's search state when done

  explicit LanSearch(SearchLibraries libraries, devices::u32 interval = kInterval)
      : libraries_(libraries), interval_(interval) {}

  // Starts both searches (their finds go to FoundDeviceQueue), progress 0. False when the device
  // family's search, which ends the progress, did not start: the search is over at once.
  bool Start();
  // The timer: progress advances; true once the device family's search has finished (progress
  // 100), after which the timer stops.
  bool Tick();
  bool Running() const { return running_; }
  int Progress() const { return progress_; }

 private:
  SearchLibraries libraries_;
  devices::u32 interval_;
  bool running_ = false;
  int progress_ = 0;
};

}  // namespace local_groups
