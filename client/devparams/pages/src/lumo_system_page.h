// The camera's "DEVICE" page: its identity and name, and its clock: kept, from the computer,
// typed, or by NTP in a zone of the time-zone list (west to east, the zone's bias in seconds as
// the camera keeps it).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "devparams/cam_records.h"
#include "devparams/zones.h"
#include "lumo_set_dlg.h"
#include "vx/ui/date_time.h"

namespace devparams {

void RegisterLumoSystemTemplate(vx::ui::DialogTemplate base);

class CLumoSetSystemDlg : public CLumoPage {
 public:
  enum : int {
    kDate = 1114, kTime = 1115, kKeep = 540, kComputer = 1118, kManual = 543, kNtp = 544,
    kComputerDate = 1120, kComputerTime = 1119, kZone = 1396, kServer = 1397, kApplyTime = 1117,
    kName = 1302, kSerial = 1303, kChannels = 1318, kFirmware = 1128, kWebVersion = 1129,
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
  const std::vector<ZoneEntry>& Zones() const { return zones_; }
  const CamDateTimeBlock& Time() const { return time_; }

 protected:
  void BindControls() override;

 private:
  void CheckTimeRadio(int id);
  void ShowCameraTime(vx::u32 now);
  // The zone to send: the selected one, else the one the camera holds.
  vx::i32 ZoneToSend() const;

  vx::ui::CDateTimeCtrl date_, time_picker_, computer_date_, computer_time_;
  std::vector<ZoneEntry> zones_;
  CamDateTimeBlock time_{};
  bool time_read_ = false;
};

}  // namespace devparams
