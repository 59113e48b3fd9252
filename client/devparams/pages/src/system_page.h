// The "DEVICE" page: the device's name and language (serial, channel count, version and build
// date shown), its clock (keep, the computer's, by hand, or NTP with a zone) and the video
// standard.
#pragma once

#include <functional>
#include <optional>

#include "clock_choice.h"
#include "dev_param_page.h"
#include "devparams/system_model.h"
#include "devparams/zones.h"
#include "vx/time.h"
#include "vx/ui/date_time.h"

namespace devparams {

void RegisterSystemTemplate(vx::ui::DialogTemplate base);

class CVexaSetSystemDlg : public CDevParamPage, public ClockIds {
 public:
  enum : int {
    kName = 1302, kSerial = 1303, kLanguage = 1305, kChannels = 1318, kVersion = 1128,
    kBuildDate = 1129, kApplyInfo = 1261, kVideoGroup = 302, kPal = 240, kNtsc = 241,
    kApplyVideo = 242, kManualDate = 1114, kManualTime = 1115, kTimer = 200,
  };
  explicit CVexaSetSystemDlg(CVexaSetDlg& sheet);

  BOOL OnInitDialog() override;
  void OnTimer(uintptr_t id) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;

  void ApplyTime();
  void ApplyVideoStandard();
  void ApplyDeviceInfo();

  // The computer's local time (the clock and the "Sync with computer time" path read it).
  static void SetWallClock(std::function<vx::SystemTime()> now);
  // Where the language files are (the program folder's "Language" files).
  static void SetLanguageFolder(std::string folder);
  // The zone list's instant (seconds since 1970); 0: now.
  static void SetZoneInstant(std::int64_t at);

  const std::vector<ZoneEntry>& Zones() const { return clock_.Zones(); }
  int LoadCount() const { return loads_; }

 protected:
  void BindControls() override;

 private:
  void FillLanguageList();
  void FillTimeZoneList();
  void ShowManualTime(const DateTime& t);
  void EnableInfo(bool enable);
  void NoteZone();

  CClockChoice clock_{*this};
  vx::ui::CDateTimeCtrl manual_date_, manual_time_;
  DeviceBlockModel block_;
  NtpRecord ntp_{};
  bool ntp_whole_ = false;
  FieldText ntp_server_;
  ParamWord standard_{};
  bool standard_whole_ = false;
  int loads_ = 0;
};

}  // namespace devparams
