// The camera's "AUDIO&&VIDEO" page: its live picture while the page shows, and its picture
// settings, each sent as a camera control the moment the operator changes it.
#pragma once

#include "channel_preview.h"
#include "devparams/cam_records.h"
#include "devparams/slider_sends.h"
#include "lumo_set_dlg.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/video_wnd.h"

namespace devparams {

void RegisterLumoVideoTemplate(vx::ui::DialogTemplate base);

class CLumoSetVideoDlg : public CLumoPage {
 public:
  enum : int {
    kSize = 1059, kPreview = 1123, kBrightness = 1070, kBrightnessText = 1108, kContrast = 1072,
    kContrastText = 1110, kDefault = 1065, kFlip = 484, kMirror = 485, kPowerLine = 486,
  };
  enum : vx::u32 { kOutdoorText = 466 };
  enum : vx::u32 { kControlSize = 0, kControlBrightness = 1, kControlContrast = 2, kControlPowerLine = 3,
                   kControlOrientation = 5 };

  explicit CLumoSetVideoDlg(CLumoSetDlg& sheet);
  ~CLumoSetVideoDlg() override;

  BOOL OnInitDialog() override;
  void ApplyLanguage() override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnDestroy() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void EndWork() override { StopPreview(); }
  void Load() override;
  void StopPreview() { preview_run_.Stop(); }
  void OnDefault();

  bool PreviewRunning() const { return preview_run_.Running(); }
  vx::ui::VideoWnd& Preview() { return preview_; }
  vx::ui::CSliderCtrl& Brightness() { return brightness_; }
  vx::ui::CSliderCtrl& Contrast() { return contrast_; }

 protected:
  void BindControls() override;

 private:
  void ShowBlock();
  // One camera control, then the sheet's notice as it was.
  void Send(vx::u32 control, vx::u32 value);
  void OnScroll(vx::ui::HWND slider, UINT code);

  vx::ui::VideoWnd preview_;
  vx::ui::CSliderCtrl brightness_, contrast_;
  // A drag sends at most once a period and its last position at the end.
  SliderSends brightness_sends_{SliderClock()}, contrast_sends_{SliderClock()};
  ChannelPreview preview_run_;
  CamVideoBlock block_{};
};

}  // namespace devparams
