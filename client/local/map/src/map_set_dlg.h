// The map settings dialog: alarm duration with its arrows, the three switches and the JPEG
// quality of converted bitmaps; OK writes MapSet.ini, Cancel leaves everything.
#pragma once

#include "elec_map/map_settings.h"
#include "rt_dialog.h"

namespace elec_map {

class CMapSetDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 213;
  enum : int { kAlarmLabel = 1147, kAlarmTime = 1148, kSecondLabel = 1149, kSpin = 1151,
               kSwitchMap = 1152, kTransToJpg = 1153, kQualityLabel = 1154, kQuality = 1155,
               kShowDevName = 1160 };
  explicit CMapSetDlg(vx::ui::CWnd* parent = nullptr);
  std::string GetTemplateName() const override { return "IDD_MAPSET_DLG"; }

  vx::ui::BOOL OnInitDialog() override;
  void DoDataExchange(vx::ui::CDataExchange* dx) override;
  vx::ui::BOOL OnCommand(vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  void OnOK() override;

  const MapSettings& values() const { return values_; }
  vx::ui::CSpinButtonCtrl& Spin() { return spin_; }

 private:
  void BindControls() override { Bind(kSpin, spin_); }
  void EnableQuality();
  MapSettings values_;
  vx::ui::CSpinButtonCtrl spin_;
};

void RegisterMapSetTemplate();

}  // namespace elec_map
