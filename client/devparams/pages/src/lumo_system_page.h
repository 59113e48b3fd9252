// The camera's "DEVICE" page: its identity and name, and its clock: kept, from the computer,
// typed, or by NTP in a zone of the time-zone list (west to east, the zone's bias in seconds as
// the camera keeps it).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "clock_choice.h"
#include "devparams/cam_records.h"
#include "devparams/zones.h"
#include "lumo_set_dlg.h"
#include "vx/ui/date_time.h"

namespace devparams {

void RegisterLumoSystemTemplate(vx::ui::DialogTemplate base);

class CLumoSetSystemDlg : public CLumoPage, public ClockIds {
 public:
  enum : int {
    kDate = 1114, kTime = 1115, kName = 1302, kSerial = 1303, kChannels = 1318, kFirmware = 1128, kWebVersion = 1129,
    kApplyName = 1261,
  };
  enum : std::uintptr_t { kTimer = 1003 };

  explicit CLumoSetSystemDlg(CLumoSetDlg& sheet);
  BOOL OnInitDialog() override;
  void OnTimer(uintptr_t id) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void Load() override;
  void ApplyTime();
  void ApplyName();

  // The computer's clock in seconds since 1970 (tests inject one).
  static void SetEpochClock(std::function<std::int64_t()> now);
  const std::vector<ZoneEntry>& Zones() const { return clock_.Zones(); }
  const CamDateTimeBlock& Time() const { return time_; }

 protected:
  void BindControls() override;

 private:
  void ShowCameraTime(vx::u32 now);
  // The zone to send: the selected one, else the one the camera holds.
  vx::i32 ZoneToSend() const;

  CClockChoice clock_{*this};
  vx::ui::CDateTimeCtrl date_, time_picker_;
  CamDateTimeBlock time_{};
  bool time_read_ = false;
};

}  // namespace devparams
