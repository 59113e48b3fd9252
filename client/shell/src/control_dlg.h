// The "Control" page of the left panel: the pan-tilt-zoom buttons, the speed slider, the preset
// number and the alarm-output buttons of the selected pane's device. It does not talk to devices:
// each press and release goes to the main window as WM_USER+1001 / WM_USER+1002 (button id,
// value), and the main window carries the command out.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "devices/device.h"
#include "rt_dialog.h"

namespace vx::ui {
class CRTBitmapButton;
class CRTSkinSlider;
class CRTToolTip;
class CClearStatic;
}  // namespace vx::ui

namespace shell {

class CControlDlg : public vx::ui::CParamPageDlg {
 public:
  static constexpr int kTemplateId = 207, kPresetEdit = 1332, kSpeedSlider = 945;
  // target: the window the presses and releases are sent to (the main window).
  explicit CControlDlg(vx::ui::CWnd* target);
  ~CControlDlg() override;
  std::string GetTemplateName() const override { return "IDD_CONTROL_DLG"; }

  vx::ui::BOOL OnInitDialog() override;
  void ApplyLanguage() override;
  void OnPaint(vx::ui::CDC& dc) override;
  void OnSize(vx::ui::UINT type, int cx, int cy) override;
  void OnShowWindow(vx::ui::BOOL show, vx::ui::UINT status) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

  // The buttons that suit the device's kind (-1 none or not logged in, 0 video server, 1 and 2
  // cameras); nothing changes while the kind is the one shown.
  void SetDeviceKind(int kind, devices::CDevice* device);
  // Output buttons from bits 0 to 3 of the outputs mask, 941 from the preset cycle's state.
  void RefreshStates();
  void EnablePtz(bool enable);
  void EnableOutputs(bool enable);
  // Asked by RefreshStates (the main window's answers for the selected pane).
  std::function<vx::u32()> selected_outputs;
  std::function<bool()> selected_preset_cycle_running;

  // State tests read.
  vx::ui::CRTBitmapButton* Button(int id) const;
  int Speed() const;
  vx::ui::CRTSkinSlider* SpeedSlider() const { return slider_.get(); }
  // Moves the slider to the speed (0 to 10).
  void SetSpeed(int speed);
  int ShownKind() const { return kind_; }
  vx::ui::CWnd* Label(int string_id) const;

 private:
  struct Made {
    int id;
    std::unique_ptr<vx::ui::CRTBitmapButton> button;
    vx::ui::CClearStatic* label = nullptr;
  };
  void CreateButtons();
  vx::ui::CClearStatic* AddLabel(vx::u32 string_id, const vx::ui::CRect& beside, bool left);
  int ValueFor(int id, bool release);
  void ShowIds(std::initializer_list<int> ids, bool show);
  vx::ui::CWnd* target_;
  std::vector<Made> buttons_;
  std::vector<std::pair<vx::u32, std::unique_ptr<vx::ui::CClearStatic>>> labels_;
  std::unique_ptr<vx::ui::CRTSkinSlider> slider_;
  vx::ui::CClearStatic* speed_label_ = nullptr;
  vx::ui::CClearStatic* speed_value_ = nullptr;
  std::unique_ptr<vx::ui::CRTToolTip> tips_;
  int kind_ = -2;
  int speed_ = 8;  // the slider's value as it last reported it
  bool initialised_ = false;
};

void RegisterControlTemplate();

}  // namespace shell
