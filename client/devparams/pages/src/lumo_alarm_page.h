// The camera's "Alarm" page: what the camera does on motion or its input, and the weekly
// quarter hours in which it is armed.
#pragma once

#include "devparams/cam_records.h"
#include "lumo_set_dlg.h"
#include "schedule_grid.h"
#include "vx/ui/common_controls.h"

namespace devparams {

void RegisterLumoAlarmTemplate(vx::ui::DialogTemplate base);

class CLumoSetAlarmDlg : public CLumoPage {
 public:
  enum : int {
    kMotion = 1602, kSensitivity = 402, kInput = 1601, kInputLevel = 1604, kLinkage = 1605,
    kOutputLevel = 1606, kMail = 1362, kUpload = 1584, kInterval = 1585, kScheduler = 1610,
    kGrid = 1335, kApply = 1122,
  };

  explicit CLumoSetAlarmDlg(CLumoSetDlg& sheet);
  BOOL OnInitDialog() override;
  void ApplyLanguage() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void Load() override;
  void Apply();

  vx::ui::CScheduleGrid& Grid() { return grid_; }
  vx::ui::CSliderCtrl& Sensitivity() { return sensitivity_; }

 protected:
  void BindControls() override;

 private:
  void FillLevels();
  vx::ui::CScheduleGrid grid_;
  vx::ui::CSliderCtrl sensitivity_;
  CamAlarmBlock block_{};
  bool read_ = false;
};

}  // namespace devparams
